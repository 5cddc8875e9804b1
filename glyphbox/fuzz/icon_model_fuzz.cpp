// libFuzzer target: icon model decoding, and drawing what decodes on a small software device.
#include <cstddef>
#include <cstdint>

#include "icon_model.h"
#include "soft_scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  _IconPtr model;
  if (glyphbox::DecodeIconModel({data, size}, model) != glyphbox::kModelOk) return 0;
  glyphbox::SoftView view(16, 12);
  glyphbox::RenderStill(view, model, 0);
  return 0;
}
