// The PS1 card volume over TPS1Lib.
#include <algorithm>

#include "memdeck/card/card_volume_kinds.h"
#include "memdeck/card/volume_host.h"
#include "memdeck/ps1card/ps1_card_lib.h"

namespace memdeck {
namespace {

class Ps1Volume final : public CardVolume {
 public:
  Ps1Volume(CardPort& port, CardHost& host) : port_(port), keeper_(host, error_), lib_(port, keeper_) {}

  CardKind Kind() const override { return CardKind::Ps1; }
  std::optional<int> SizeClass() const override { return std::nullopt; }

  bool Load() override {
    error_.clear();
    return lib_.LoadDirectory();
  }

  std::optional<std::vector<VolumeSave>> List() override {
    error_.clear();
    auto records = lib_.ListSaves();
    if (!records) return std::nullopt;
    std::vector<VolumeSave> saves;
    saves.reserve(records->size());
    for (Ps1SaveRecord& record : *records) {
      VolumeSave save;
      save.name = record.name;
      save.titleRaw = record.titleRaw;
      save.titleOneLine = record.fullTitle;
      save.titleTwoLines = record.fullTitle;
      save.kilobytes = record.kilobytes;
      save.ps1IconData = std::move(record.iconData);
      save.ps1IconFlag = record.iconFlag;
      saves.push_back(std::move(save));
    }
    return saves;
  }

  bool Contains(std::string_view name) override { return lib_.FindSave(name).has_value(); }
  int64_t FreeKBytes() const override { return lib_.FreeKBytes(); }

  Outcome<Save> Export(std::string_view name) override {
    error_.clear();
    int blocks = 0;
    const auto image = lib_.ExportSave(name, blocks);
    // The image is the directory frame followed by the save's blocks in chain order.
    const std::size_t length = kPs1FrameBytes + static_cast<std::size_t>(std::max(blocks, 0)) * kPs1BlockBytes;
    if (!image || blocks <= 0 || image->size() < length) {
      return Outcome<Save>::Fail(error_.empty() ? "cannot read the save" : error_);
    }
    // Built in place: moving a Ps1Save into the variant draws a false uninitialised warning
    // from GCC in the sanitizer build.
    Outcome<Save> result(std::in_place, std::in_place_type<Ps1Save>);
    Ps1Save& save = std::get<Ps1Save>(result.value());
    std::copy_n(image->begin(), kPs1FrameBytes, save.frame.bytes.begin());
    save.data.assign(image->begin() + kPs1FrameBytes, image->begin() + static_cast<std::ptrdiff_t>(length));
    return result;
  }

  SaveImport Import(const Save& save, bool checkName, bool silent) override {
    error_.clear();
    if (!std::holds_alternative<Ps1Save>(save)) {
      error_ = "a PS2 save cannot be written to a PS1 card";
      return SaveImport::Failed;
    }
    if (lib_.ImportSaveFile(std::get<Ps1Save>(save), checkName, silent)) return SaveImport::Written;
    return lib_.LastImportDeclined() ? SaveImport::Declined : SaveImport::Failed;
  }

  bool ImportNeedsRoomForBoth() const override { return lib_.LastImportNeedsRoomForBoth(); }

  bool Delete(std::string_view name) override {
    error_.clear();
    return lib_.DeleteSave(name);
  }

  bool CanErase() const override { return false; }
  bool Erase() override {
    error_ = "PS1 cards are not erased here; format the card in a console";
    return false;
  }

  Outcome<VolumeCheck> Check() override {
    error_.clear();
    const auto result = lib_.CheckCard();
    if (!result) return Outcome<VolumeCheck>::Fail(error_);
    VolumeCheck check;
    check.problems = result->problems;
    check.freeKb = 8 * result->freeBlocks;
    check.what = "card directory";
    return check;
  }

  Outcome<VolumeRepair> Repair() override {
    error_.clear();
    auto report = RepairPs1Card(port_, keeper_);
    if (!report) {
      error_ = report.error();
      return Outcome<VolumeRepair>::Fail(error_);
    }
    // The repair wrote the directory round this volume's copy of it.
    if (!Load()) return Outcome<VolumeRepair>::Fail(error_.empty() ? "cannot read the card directory" : error_);
    VolumeRepair result;
    result.repaired = std::move(report->repaired);
    result.remaining = std::move(report->remaining);
    return result;
  }

 private:
  CardPort& port_;
  ReasonKeepingHost keeper_;
  TPS1Lib lib_;
};

}  // namespace

std::unique_ptr<CardVolume> OpenPs1Volume(CardPort& port, CardHost& host) {
  return std::make_unique<Ps1Volume>(port, host);
}

}  // namespace memdeck
