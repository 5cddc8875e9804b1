#include "memdeck/card/card_volume.h"

#include "memdeck/card/card_volume_kinds.h"
#include "memdeck/core/safe_name.h"

namespace memdeck {

std::unique_ptr<CardVolume> OpenCardVolume(CardKind kind, CardPort& port, CardHost& host, std::string* error) {
  if (kind == CardKind::Ps2) return OpenPs2Volume(port, host, error);
  return OpenPs1Volume(port, host);
}

SaveImport CardVolume::ReplaceOldFirst(const Save& save, const Save& old) {
  const std::string name(TrimCardText(SaveName(save)));
  if (!Load() || !Delete(name)) {
    if (error_.empty()) error_ = "the old save could not be deleted";
    return SaveImport::Failed;
  }
  if (Load() && Import(save, true, true) == SaveImport::Written) return SaveImport::Written;
  const std::string why = error_.empty() ? "the new save could not be written" : error_;
  // The tables are read again: the failed write may have left its clusters half taken.
  const bool restored = Load() && Import(old, true, true) == SaveImport::Written;
  error_ = why + (restored ? "; the old save was written back" : "; the old save could not be written back either");
  return SaveImport::Failed;
}

}  // namespace memdeck

namespace memdeck {

Outcome<VolumeIconFiles> CardVolume::ReadIconFiles(std::string_view name) {
  error_ = "\"" + std::string(name) + "\": only PS2 saves have icon files";
  return Outcome<VolumeIconFiles>::Fail(error_);
}

}  // namespace memdeck
