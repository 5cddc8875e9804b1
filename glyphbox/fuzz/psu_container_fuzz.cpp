// libFuzzer target: PSU archives read into save containers, and their icon models decoded.
#include <cstddef>
#include <cstdint>

#include "icon_model.h"
#include "save_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  glyphbox::SaveContainer save;
  glyphbox::ReadPsu({data, size}, save);
  for (int kind = 0; kind < 3; ++kind) {
    if (auto icon = glyphbox::IconFileData(save, kind)) {
      _IconPtr model;
      glyphbox::DecodeIconModel(*icon, model);
    }
  }
  return 0;
}
