#include "memdeck/saves/ps1_save_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "memdeck/core/safe_name.h"

namespace memdeck {
namespace {

constexpr std::size_t kSizeOffset = 0x04;
constexpr std::size_t kNextOffset = 0x08;
constexpr std::size_t kNameOffset = 0x0A;
constexpr std::size_t kTitleOffset = 0x04;
constexpr std::size_t kIconOffset = 0x60;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// Shift-JIS lead bytes: each starts a two-byte character.
bool ShiftJisLead(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Drops a last character whose second byte was cut off (by the listing's byte limit or the
// NUL), so the title does not end in half a character.
std::string_view WholeShiftJisCharacters(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!ShiftJisLead(text[i])) {
      ++i;
    } else if (i + 1 < text.size()) {
      i += 2;
    } else {
      return text.substr(0, i);
    }
  }
  return text;
}

bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

}  // namespace

uint8_t Ps1FrameChecksum(std::span<const uint8_t, kPs1FrameBytes> frame) {
  uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < kPs1FrameBytes; ++i) sum = static_cast<uint8_t>(sum ^ frame[i]);
  return sum;
}

uint32_t Ps1DirectoryFrame::SizeBytes() const {
  return static_cast<uint32_t>(bytes[kSizeOffset]) | (static_cast<uint32_t>(bytes[kSizeOffset + 1]) << 8) |
         (static_cast<uint32_t>(bytes[kSizeOffset + 2]) << 16) | (static_cast<uint32_t>(bytes[kSizeOffset + 3]) << 24);
}

void Ps1DirectoryFrame::SetSizeBytes(uint32_t size) {
  for (std::size_t i = 0; i < 4; ++i) bytes[kSizeOffset + i] = static_cast<uint8_t>(size >> (8 * i));
}

uint16_t Ps1DirectoryFrame::Next() const {
  return static_cast<uint16_t>(bytes[kNextOffset] | (bytes[kNextOffset + 1] << 8));
}

void Ps1DirectoryFrame::SetNext(uint16_t next) {
  bytes[kNextOffset] = static_cast<uint8_t>(next & 0xFF);
  bytes[kNextOffset + 1] = static_cast<uint8_t>(next >> 8);
}

std::string Ps1DirectoryFrame::Name() const {
  const auto* begin = reinterpret_cast<const char*>(bytes.data() + kNameOffset);
  const std::size_t limit = std::min(kPs1NameLimit, kPs1FrameBytes - 1 - kNameOffset);
  std::size_t length = 0;
  while (length < limit && begin[length] != '\0') ++length;
  return std::string(begin, length);
}

bool Ps1DirectoryFrame::ChecksumOk() const { return Ps1FrameChecksum(bytes) == Checksum(); }

void Ps1DirectoryFrame::UpdateChecksum() { bytes[kPs1FrameBytes - 1] = Ps1FrameChecksum(bytes); }

Ps1DirectoryFrame Ps1DirectoryFrame::Free() {
  Ps1DirectoryFrame frame;
  frame.SetState(kPs1StateFree);
  frame.SetNext(kPs1NoNext);
  frame.UpdateChecksum();
  return frame;
}

Ps1SaveHeader ParsePs1SaveHeader(std::span<const uint8_t> firstBlock, std::size_t titleBytes) {
  Ps1SaveHeader header;
  header.hasMagic = firstBlock.size() >= 2 && firstBlock[0] == 'S' && firstBlock[1] == 'C';
  if (firstBlock.size() > 2) header.iconFlag = firstBlock[2];
  if (firstBlock.size() > kTitleOffset) {
    const std::size_t available = std::min(titleBytes, firstBlock.size() - kTitleOffset);
    std::string_view title(reinterpret_cast<const char*>(firstBlock.data() + kTitleOffset), available);
    if (const auto nul = title.find('\0'); nul != std::string_view::npos) title = title.substr(0, nul);
    header.titleRaw = std::string(TrimCardText(WholeShiftJisCharacters(title)));
  }
  if (firstBlock.size() > kIconOffset) {
    const std::size_t available = std::min(kPs1IconDataBytes, firstBlock.size() - kIconOffset);
    header.iconData.assign(firstBlock.begin() + kIconOffset, firstBlock.begin() + kIconOffset + available);
  }
  return header;
}

std::vector<uint8_t> Ps1Save::Serialize() const {
  std::vector<uint8_t> out;
  out.reserve(kPs1FrameBytes + data.size());
  out.insert(out.end(), frame.bytes.begin(), frame.bytes.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::optional<Ps1Save> ParsePs1SaveFile(std::span<const uint8_t> bytes, std::string* error) {
  if (bytes.size() < kPs1FrameBytes) {
    Fail(error, "PS1 save file is " + std::to_string(bytes.size()) + " bytes, shorter than its 128-byte directory frame");
    return std::nullopt;
  }
  Ps1Save save;
  std::copy_n(bytes.begin(), kPs1FrameBytes, save.frame.bytes.begin());
  const uint32_t size = save.frame.SizeBytes();
  if (size == 0 || size % kPs1BlockBytes != 0) {
    Fail(error, "PS1 save file's size field (" + std::to_string(size) + ") is not a whole number of 8192-byte blocks");
    return std::nullopt;
  }
  if (size / kPs1BlockBytes > kPs1SaveBlocks) {
    Fail(error, "PS1 save file's size field (" + std::to_string(size) + ") is larger than a whole card");
    return std::nullopt;
  }
  if (bytes.size() != kPs1FrameBytes + size) {
    Fail(error, "PS1 save file is " + std::to_string(bytes.size()) + " bytes but its size field gives " +
                    std::to_string(kPs1FrameBytes + size));
    return std::nullopt;
  }
  const std::string name = save.frame.Name();
  if (!SafeFileComponent(name)) {
    Fail(error, TrimCardText(name).empty() ? std::string("PS1 save file has an empty save name")
                             : "PS1 save file's save name \"" + name + "\" is not usable as a file name");
    return std::nullopt;
  }
  save.data.assign(bytes.begin() + kPs1FrameBytes, bytes.end());
  return save;
}

Outcome<Ps1Save> MakePs1Save(std::string_view name, std::span<const uint8_t> blocks, std::string_view label) {
  using R = Outcome<Ps1Save>;
  const std::string prefix = std::string(label) + ": ";
  if (blocks.empty() || blocks.size() % kPs1BlockBytes != 0)
    return R::Fail(prefix + "the save data (" + std::to_string(blocks.size()) +
                   " bytes) is not a whole number of 8192-byte blocks");
  if (blocks.size() / kPs1BlockBytes > kPs1SaveBlocks)
    return R::Fail(prefix + "the save data (" + std::to_string(blocks.size()) + " bytes) is larger than a whole card");
  if (!SafeFileComponent(name))
    return R::Fail(prefix + (TrimCardText(name).empty() ? std::string("empty save name")
                                                        : "save name \"" + std::string(name) + "\" is not usable as a file name"));
  if (name.size() > kPs1NameLimit) return R::Fail(prefix + "save name \"" + std::string(name) + "\" is too long");
  Ps1Save save;
  save.frame.SetState(kPs1StateFirst);
  save.frame.SetSizeBytes(static_cast<uint32_t>(blocks.size()));
  save.frame.SetNext(kPs1NoNext);
  std::copy(name.begin(), name.end(), save.frame.bytes.begin() + kNameOffset);
  save.frame.UpdateChecksum();
  save.data.assign(blocks.begin(), blocks.end());
  return save;
}

std::optional<Ps1Save> ReadPs1SaveFile(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail(error, "cannot open " + path.string() + ": " + std::strerror(errno));
    return std::nullopt;
  }
  // A save is never larger than a card; reading one byte more tells an oversized file apart.
  std::vector<uint8_t> bytes(kPs1FrameBytes + kPs1SaveBlocks * kPs1BlockBytes + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) {
    Fail(error, "cannot read " + path.string());
    return std::nullopt;
  }
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kPs1FrameBytes + kPs1SaveBlocks * kPs1BlockBytes) {
    Fail(error, path.string() + " is larger than any PS1 save");
    return std::nullopt;
  }
  std::string why;
  auto save = ParsePs1SaveFile(bytes, &why);
  if (!save) Fail(error, path.string() + ": " + why);
  return save;
}

std::optional<Ps1FileSummary> ReadPs1FileSummary(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail(error, "cannot open " + path.string() + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::vector<uint8_t> head(kPs1FrameBytes + 0x60 + kPs1IconDataBytes);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (in.bad()) {
    Fail(error, "cannot read " + path.string());
    return std::nullopt;
  }
  head.resize(static_cast<std::size_t>(in.gcount()));
  Ps1FileSummary summary;
  summary.wellFormed = !head.empty() && head[0] == kPs1StateFirst;
  if (head.size() > kNameOffset) {
    std::string_view name(reinterpret_cast<const char*>(head.data() + kNameOffset),
                          std::min<std::size_t>(32, head.size() - kNameOffset));
    if (const auto nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
    summary.name = std::string(TrimCardText(name));
  }
  if (head.size() > kPs1FrameBytes) {
    const Ps1SaveHeader header = ParsePs1SaveHeader(std::span(head).subspan(kPs1FrameBytes), 64);
    summary.titleRaw = header.titleRaw;
    summary.iconData = header.iconData;
  }
  return summary;
}

bool IsPs1SaveFileName(const std::filesystem::path& path) {
  const std::string extension = Lower(path.extension().string());
  return extension == ".ps1" || extension == ".mcs";
}

bool WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string* error) {
  std::filesystem::path temp = path;
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return Fail(error, "cannot create " + temp.string() + ": " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return Fail(error, "cannot write " + temp.string());
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return Fail(error, "cannot write " + path.string() + ": " + ec.message());
  }
  return true;
}

}  // namespace memdeck
