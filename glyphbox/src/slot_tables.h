// The process-wide tables of save containers and icons behind the C interface.
#pragma once

#include <array>
#include <memory>

#include "glyphbox.h"
#include "ps2icon.h"
#include "save_container.h"

namespace glyphbox {

struct SlotTables {
  SlotTables() = default;
  SlotTables(const SlotTables&) = delete;
  SlotTables& operator=(const SlotTables&) = delete;
  // At unload: icons first, then the containers they may have been loaded from.
  ~SlotTables();
  std::array<std::unique_ptr<CPS2Icon>, GLYPHBOX_SLOTS> icons;
  std::array<std::unique_ptr<SaveContainer>, GLYPHBOX_SLOTS> saves;
};

SlotTables& Tables();
SaveContainer* SaveAt(int32_t slot);
CPS2Icon* IconAt(int32_t slot);

}  // namespace glyphbox
