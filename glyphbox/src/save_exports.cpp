#include <QCoreApplication>

#include <cstdlib>
#include <cstring>

#include "glyphbox.h"
#include "slot_tables.h"

namespace glyphbox {

SlotTables::~SlotTables() {
  // Widgets and GL contexts may only be released while Qt is still there; after the
  // application object is gone, whatever is left goes with the process.
  const bool qtAlive = QCoreApplication::instance() != nullptr;
  for (auto& icon : icons) {
    if (qtAlive) {
      icon.reset();
    } else {
      (void)icon.release();
    }
  }
  for (auto& save : saves) save.reset();
}

SlotTables& Tables() {
  static SlotTables tables;
  return tables;
}

SaveContainer* SaveAt(int32_t slot) {
  if (slot < 0 || slot >= GLYPHBOX_SLOTS) return nullptr;
  return Tables().saves[static_cast<std::size_t>(slot)].get();
}

CPS2Icon* IconAt(int32_t slot) {
  if (slot < 0 || slot >= GLYPHBOX_SLOTS) return nullptr;
  return Tables().icons[static_cast<std::size_t>(slot)].get();
}

namespace {

// Takes the lowest free slot for a new container and fills it; -1 when all are taken.
using FillSave = void (*)(const std::string& path, SaveContainer& save);

int32_t NewSave(const char* path, FillSave fill) {
  auto& saves = Tables().saves;
  for (std::size_t i = 0; i < saves.size(); ++i) {
    if (saves[i]) continue;
    auto save = std::make_unique<SaveContainer>();
    try {
      if (path != nullptr && fill != nullptr) fill(path, *save);
    } catch (...) {
      *save = SaveContainer{};  // out of memory while reading: an empty container
    }
    saves[i] = std::move(save);
    return static_cast<int32_t>(i);
  }
  return -1;
}

const char kEmpty[] = "";

}  // namespace
}  // namespace glyphbox

using glyphbox::SaveAt;

extern "C" {

int32_t Save_LoadKDRPSU(const char* path) {
  return glyphbox::NewSave(path, glyphbox::LoadPsuFile);
}

int32_t Save_LoadSysFile(const char* path) {
  return glyphbox::NewSave(path, glyphbox::LoadIconSysFile);
}

int32_t Save_LoadFile(int32_t, int32_t) {
  return glyphbox::NewSave(nullptr, nullptr);
}

void Save_Destroy(int32_t slot) {
  if (SaveAt(slot) != nullptr) glyphbox::Tables().saves[static_cast<std::size_t>(slot)].reset();
}

int32_t Save_GetFileCount(int32_t slot) {
  const auto* save = SaveAt(slot);
  return save ? static_cast<int32_t>(save->files.size()) : GLYPHBOX_ERR_SLOT;
}

const char* Save_GetFileName(int32_t slot, int32_t index) {
  const auto* save = SaveAt(slot);
  if (!save || index < 0 || static_cast<std::size_t>(index) >= save->files.size()) return glyphbox::kEmpty;
  return save->files[static_cast<std::size_t>(index)].name.c_str();
}

int32_t Save_GetFileSize(int32_t slot, int32_t index) {
  const auto* save = SaveAt(slot);
  if (!save || index < 0 || static_cast<std::size_t>(index) >= save->files.size()) return GLYPHBOX_ERR_SLOT;
  return static_cast<int32_t>(save->files[static_cast<std::size_t>(index)].data.size());
}

uint8_t* Save_GetFileData(int32_t slot, int32_t kind) {
  const auto* save = SaveAt(slot);
  if (!save) return nullptr;
  try {
    auto bytes = glyphbox::IconFileData(*save, kind);
    if (!bytes) return nullptr;
    auto* out = static_cast<uint8_t*>(std::malloc(bytes->empty() ? 1 : bytes->size()));
    if (out != nullptr && !bytes->empty()) std::memcpy(out, bytes->data(), bytes->size());
    return out;
  } catch (...) {
    return nullptr;
  }
}

int32_t Save_GetIconFileSize(int32_t slot, int32_t kind) {
  const auto* save = SaveAt(slot);
  if (!save) return GLYPHBOX_ERR_SLOT;
  try {
    auto bytes = glyphbox::IconFileData(*save, kind);
    return bytes ? static_cast<int32_t>(bytes->size()) : GLYPHBOX_ERR_SLOT;
  } catch (...) {
    return GLYPHBOX_ERR_SLOT;
  }
}

void Save_FreeFileData(void* data) { std::free(data); }

uint8_t Save_SaveFileData(int32_t slot, int32_t index, const char* prefix) {
  const auto* save = SaveAt(slot);
  if (!save || prefix == nullptr) return 0;
  try {
    return glyphbox::WriteSaveFile(*save, index, prefix) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

const char* Save_GetTitle(int32_t slot) {
  const auto* save = SaveAt(slot);
  return save ? save->title.c_str() : glyphbox::kEmpty;
}

const char* Save_GetSysIconFile(int32_t slot, int32_t kind) {
  const auto* save = SaveAt(slot);
  if (!save || kind < 0 || kind > 2) return glyphbox::kEmpty;
  return save->iconNames[static_cast<std::size_t>(kind)].c_str();
}

}  // extern "C"
