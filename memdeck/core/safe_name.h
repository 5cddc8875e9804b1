// Turning names read from cards and archives into file-name components that cannot leave
// the folder they are joined to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace memdeck {

// Trims leading and trailing bytes up to 0x20, as names and titles on cards are stored.
std::string_view TrimCardText(std::string_view text);

// True when name is usable as one file-name component as it stands: not empty, not "." or
// "..", no '/', '\\' or control bytes, at most 255 bytes.
bool IsSafeFileComponent(std::string_view name);

// The trimmed name as one safe component, or nothing when it cannot be made one.
std::optional<std::string> SafeFileComponent(std::string_view name);

}  // namespace memdeck
