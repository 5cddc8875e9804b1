// The PS2 card volume over TPS2Lib.
#include <algorithm>
#include <array>
#include <cstring>

#include "memdeck/card/card_volume_kinds.h"
#include "memdeck/card/volume_host.h"
#include "memdeck/core/safe_name.h"
#include "memdeck/ps2card/ps2_check.h"
#include "memdeck/ps2card/tps2lib.h"
#include "memdeck/saves/icon_sys.h"
#include "memdeck/saves/ps2_save_parts.h"
#include "memdeck/saves/shift_jis.h"

namespace memdeck {
namespace {

std::string FieldAt(std::span<const uint8_t> page, std::size_t offset, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(page.data() + offset), size);
  if (const auto nul = s.find('\0'); nul != std::string_view::npos) s = s.substr(0, nul);
  return std::string(s);
}

class Ps2Volume final : public CardVolume {
 public:
  Ps2Volume(CardPort& port, CardHost& host) : port_(port), keeper_(host, error_), lib_(port, keeper_) {}

  bool Open() { return lib_.DetectCardSize(); }

  CardKind Kind() const override { return CardKind::Ps2; }
  std::optional<int> SizeClass() const override { return lib_.CardSizeClass(); }

  bool Load() override {
    error_.clear();
    if (lib_.LoadFat()) return true;
    if (error_.empty()) error_ = lib_.LastError();
    return false;
  }

  std::optional<std::vector<VolumeSave>> List() override {
    error_.clear();
    auto scanned = lib_.ScanSaves();
    if (!scanned) return std::nullopt;
    std::vector<VolumeSave> saves;
    saves.reserve(scanned->size());
    std::optional<Outcome<TPS2Lib::RootDir>> root;
    for (const Ps2SaveNode& node : scanned.value()) {
      VolumeSave save;
      save.name = node.dir.Name;
      save.kilobytes = static_cast<int>(node.ListedKb());
      save.cluster = node.dir.Cluster;
      if (!ReadTitle(node, save)) return std::nullopt;
      // The entry and the save's directory were read by the scan: these read no new page.
      if (!root) root.emplace(lib_.ReadRoot());
      if (root->ok()) {
        if (auto entry = lib_.DirEntryAt(root->value().clusters, node.rootIndex)) save.modified = EntryModified(entry.value());
      }
      if (auto key = IconKey(node)) save.iconKey = std::move(key.value());
      saves.push_back(std::move(save));
    }
    return saves;
  }

  bool Contains(std::string_view name) override {
    error_.clear();
    const auto saves = lib_.ScanSaves();
    return saves && TPS2Lib::SaveExists(saves.value(), name);
  }

  int64_t FreeKBytes() const override { return lib_.FreeKb(); }

  Outcome<Save> Export(std::string_view name) override {
    error_.clear();
    // The root directory holds "." and ".." too: they name the root, not a save.
    const std::string_view trimmed = TrimCardText(name);
    if (trimmed.empty() || trimmed == "." || trimmed == "..") {
      error_ = "\"" + std::string(name) + "\" is not a save";
      return Outcome<Save>::Fail(error_);
    }
    auto archive = lib_.ExportSaveArchive(name);
    if (!archive) {
      error_ = archive.error();
      return Outcome<Save>::Fail(error_);
    }
    return Save(std::move(archive.value()));
  }

  SaveImport Import(const Save& save, bool checkName, bool silent) override {
    error_.clear();
    if (!std::holds_alternative<Ps2Save>(save)) {
      error_ = "a PS1 save cannot be written to a PS2 card";
      return SaveImport::Failed;
    }
    switch (lib_.ImportSave(std::get<Ps2Save>(save), checkName, silent)) {
      case ImportResult::Written: return SaveImport::Written;
      case ImportResult::Declined: return SaveImport::Declined;
      case ImportResult::Failed: break;
    }
    if (error_.empty()) error_ = lib_.LastError();
    return SaveImport::Failed;
  }

  bool ImportNeedsRoomForBoth() const override { return lib_.ImportNeedsRoomForBoth(); }

  bool Delete(std::string_view name) override {
    error_.clear();
    if (lib_.DeleteSave(name)) return true;
    if (error_.empty()) error_ = lib_.LastError();
    return false;
  }

  bool CanErase() const override { return true; }
  bool Erase() override {
    error_.clear();
    if (lib_.EraseCard()) return true;
    if (error_.empty()) error_ = lib_.LastError();
    return false;
  }

  Outcome<VolumeCheck> Check() override {
    const Ps2CheckReport report = Ps2Check(lib_);
    VolumeCheck check;
    check.problems = report.problems;
    check.freeKb = report.freeClusters;
    check.what = "file system";
    return check;
  }

  Outcome<VolumeRepair> Repair() override {
    error_.clear();
    VolumeRepair result;
    // This volume's open already finished a rewrite a power loss interrupted, so the
    // repair's own open finds none: the volume tells of it.
    if (const auto block = lib_.FinishedRewriteBlock()) {
      result.repaired.push_back("finished the interrupted rewrite of block " + std::to_string(*block) +
                                " from its backup copy");
    }
    auto report = RepairPs2Card(port_, keeper_);
    if (!report) {
      error_ = report.error();
      return Outcome<VolumeRepair>::Fail(error_);
    }
    result.repaired.insert(result.repaired.end(), report->repaired.begin(), report->repaired.end());
    result.remaining = report->remaining;
    // The repair went round this volume's library: its cached pages and table are stale.
    if (!lib_.DetectCardSize() || !Load()) {
      if (error_.empty()) error_ = lib_.LastError();
      return Outcome<VolumeRepair>::Fail(error_.empty() ? "cannot read the card after the repair" : error_);
    }
    return result;
  }

  Outcome<VolumeIconFiles> ReadIconFiles(std::string_view name) override {
    using R = Outcome<VolumeIconFiles>;
    error_.clear();
    auto fail = [this](std::string why) {
      error_ = std::move(why);
      return R::Fail(error_);
    };
    auto scanned = lib_.ScanSaves();
    if (!scanned) return fail(error_.empty() ? lib_.LastError() : error_);
    const std::string_view wanted = TrimCardText(name);
    const auto node = std::find_if(scanned->begin(), scanned->end(),
                                   [&](const Ps2SaveNode& n) { return TrimCardText(n.dir.Name) == wanted; });
    if (node == scanned->end()) return fail("no save named \"" + std::string(name) + "\" on the card");
    auto key = IconKey(*node);
    if (!key) return fail(error_.empty() ? lib_.LastError() : error_);
    if (key->empty()) return fail(std::string(wanted) + " has no icon.sys");
    VolumeIconFiles files;
    files.iconKey = std::move(key.value());
    const TPS2Dir* sys = ChildNamed(*node, "icon.sys");
    // icon.sys is 964 bytes; what a console writes is never much more.
    auto sysData = lib_.ReadFileData(sys->Cluster, std::min<uint32_t>(sys->Size, 4096));
    if (!sysData) return fail(sysData.error());
    files.iconSys = std::move(sysData.value());
    // A save whose icon.sys names no icon file it has is read, with no model: it has no icon.
    const auto parsed = ParseIconSys(files.iconSys);
    if (!parsed || parsed->iconFile[0].empty()) return files;
    const TPS2Dir* model = ChildNamed(*node, parsed->iconFile[0]);
    // No icon model is larger than a few hundred KB; a larger length is damage, not an icon.
    if (model == nullptr || model->Size == 0 || model->Size > (16u << 20)) return files;
    auto modelData = lib_.ReadFileData(model->Cluster, model->Size);
    if (!modelData) return fail(modelData.error());
    files.model = std::move(modelData.value());
    return files;
  }

 private:
  static const TPS2Dir* ChildNamed(const Ps2SaveNode& node, std::string_view name) {
    for (const TPS2Dir& child : node.children) {
      if (child.Name == name) return &child;
    }
    return nullptr;
  }

  // The save's file entries as stored (names, lengths, clusters, times) and the first page
  // of its icon.sys: any rewrite of a file changes them. Empty without an icon.sys. Every
  // page was read by the listing before, so it comes from the page cache.
  std::optional<std::string> IconKey(const Ps2SaveNode& node) {
    const TPS2Dir* sys = ChildNamed(node, "icon.sys");
    if (sys == nullptr || sys->Size == 0 || !lib_.FatCache().InRange(sys->Cluster)) return std::string();
    auto chain = lib_.FatCache().Chain(node.dir.Cluster, 1024);
    if (!chain) return std::nullopt;
    std::string key = node.dir.Name;
    key += '\0';
    for (uint32_t j = 0; j < node.children.size(); ++j) {
      auto entry = lib_.DirEntryAt(chain.value(), j);
      if (!entry) return std::nullopt;
      // Everything but the unused tail of the record.
      key.append(reinterpret_cast<const char*>(entry->bytes.data()), 0x40 + 32);
    }
    std::array<uint8_t, kPs2PageSize> page{};
    if (!lib_.ReadPages(lib_.Layout().ClusterPage(sys->Cluster), page)) return std::nullopt;
    key.append(reinterpret_cast<const char*>(page.data()), page.size());
    return key;
  }

  // The title as the console's browser shows it: from the save's icon.sys ("PS2D"), the first
  // file that has one; a PS1 save header ("SC" and an icon flag 0x11 to 0x13) only when the
  // save has no icon.sys. A data file that merely starts with "SC" is not a title. Only the
  // first page of each file is read.
  bool ReadTitle(const Ps2SaveNode& node, VolumeSave& save) {
    std::array<uint8_t, kPs2PageSize> page{};
    std::optional<std::string> ps1Title;
    std::optional<IconSys> iconSys;
    for (const auto& child : node.children) {
      if (child.Name.empty() || child.Name.front() == '.' || child.Size == 0) continue;
      if (!lib_.FatCache().InRange(child.Cluster)) continue;
      if (!lib_.ReadPages(lib_.Layout().ClusterPage(child.Cluster), page)) {
        if (error_.empty()) error_ = lib_.LastError();
        return false;
      }
      if (std::memcmp(page.data(), "PS2D", 4) == 0) {
        IconSys s;
        s.lineBreak = ReadLe16(page, 0x06);
        s.titleRaw = FieldAt(page, 0xC0, 68);
        iconSys = std::move(s);
        if (page[0xC0] != 0) break;
      } else if (!ps1Title && page[0] == 'S' && page[1] == 'C' && page[2] >= 0x11 && page[2] <= 0x13) {
        ps1Title = std::string(TrimCardText(FieldAt(page, 4, 64)));
      }
    }
    if (iconSys) {
      save.titleRaw = std::string(TrimCardText(iconSys->titleRaw.substr(0, 64)));
      save.titleOneLine = iconSys->TitleOneLine();
      save.titleTwoLines = iconSys->TitleTwoLines();
    } else if (ps1Title) {
      save.titleRaw = *ps1Title;
      save.titleOneLine = save.titleTwoLines = ShiftJisToUtf8(*ps1Title);
    }
    return true;
  }

  CardPort& port_;
  ReasonKeepingHost keeper_;
  TPS2Lib lib_;
};

}  // namespace

std::unique_ptr<CardVolume> OpenPs2Volume(CardPort& port, CardHost& host, std::string* error) {
  auto volume = std::make_unique<Ps2Volume>(port, host);
  if (volume->Open()) return volume;
  if (error != nullptr) *error = volume->Error();
  return nullptr;
}

}  // namespace memdeck
