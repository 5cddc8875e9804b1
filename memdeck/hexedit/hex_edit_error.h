// The hex edit control's own exception class and its fixed messages.
#pragma once

#include <stdexcept>
#include <string>

namespace memdeck {

class EHexEdit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kCannotDeleteWholeBuffer = "Cannot delete whole buffer";
inline constexpr const char* kFontMustHaveSameWidth = "Font must have the same width";

}  // namespace memdeck
