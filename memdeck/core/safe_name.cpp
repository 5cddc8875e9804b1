#include "memdeck/core/safe_name.h"

namespace memdeck {

std::string_view TrimCardText(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsSafeFileComponent(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::optional<std::string> SafeFileComponent(std::string_view name) {
  const std::string_view trimmed = TrimCardText(name);
  if (!IsSafeFileComponent(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace memdeck
