#include "render_job.h"

#include <cstring>

#include "byte_reader.h"
#include "icon_model.h"
#include "save_container.h"
#include "soft_scene.h"

namespace glyphbox {

RenderOutcome RenderSaveIcon(const RenderRequest& request) {
  RenderOutcome outcome;
  auto bytes = ReadWholeFile(request.savePath);
  if (!bytes) {
    outcome.error = "cannot read the file";
    return outcome;
  }
  SaveContainer save;
  uint32_t mode = 0;
  if (ReadU32(*bytes, 0, mode) && (mode == 0x8427 || mode == 0x842F)) {
    ReadPsu(*bytes, save);
  } else if (bytes->size() >= 4 && std::memcmp(bytes->data(), "PS2D", 4) == 0) {
    LoadIconSysFile(request.savePath, save);
  } else {
    outcome.error = "neither a PSU archive nor an icon.sys";
    return outcome;
  }
  if (save.iconNames[0].empty()) {
    outcome.error = "no icon.sys naming an icon";
    return outcome;
  }
  auto model = IconFileData(save, 0);
  if (!model) {
    outcome.error = "icon file \"" + save.iconNames[0] + "\" is missing";
    return outcome;
  }
  _IconPtr decoded;
  if (DecodeIconModel(*model, decoded) != kModelOk) {
    outcome.error = "icon file \"" + save.iconNames[0] + "\" is not a valid icon model";
    return outcome;
  }
  SoftView view(request.width, request.height);
  RenderStill(view, decoded, request.frame);
  outcome.pixels = view.device.Pixels();
  outcome.ok = true;
  return outcome;
}

}  // namespace glyphbox
