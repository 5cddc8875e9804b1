// libFuzzer target: icon.sys title and icon name fields.
#include <cstddef>
#include <cstdint>

#include "save_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  glyphbox::SaveContainer save;
  glyphbox::ReadIconSysFields({data, size}, save);
  for (const auto& name : save.iconNames) (void)glyphbox::IsSafeFileName(name);
  return 0;
}
