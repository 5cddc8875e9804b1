// TPS2Lib: a save from the card as a PSU archive.
#include "memdeck/core/safe_name.h"
#include "memdeck/ps2card/tps2lib.h"

namespace memdeck {

Outcome<Ps2Save> TPS2Lib::ExportSaveArchive(std::string_view saveName) {
  using R = Outcome<Ps2Save>;
  auto fail = [this]() {
    Report();
    return R::Fail(lastError_);
  };
  auto root = ReadRoot();
  if (!root) return fail();
  std::optional<Ps2DirEntry> header;
  for (uint32_t i = RootDir::kFirstSave; i < root->count && !header; ++i) {
    auto e = DirEntryAt(root->clusters, i);
    if (!e) return fail();
    // Only saves in use: a deleted entry of the same name points at freed clusters.
    if (e->InUse() && e->IsDirectory() && TrimCardText(e->Name()) == TrimCardText(saveName)) header = e.value();
  }
  if (!header) {
    Note("no save named \"" + std::string(saveName) + "\" on the card");
    return fail();
  }
  host_.StepProgress();
  auto chain = fat_.Chain(header->Cluster(), 1024);
  if (fat_.LoadFailed()) {
    NoteCard("the allocation table could not be read");
    return fail();
  }
  if (!chain) {
    NoteCard("directory " + chain.error());
    return fail();
  }
  const uint32_t count = header->Length();
  if (count < 2 || count > 2 * chain->size()) {
    NoteCard("save " + header->Name() + " claims " + std::to_string(count) + " entries");
    return fail();
  }
  Ps2Save a;
  a.header = *header;
  std::vector<Ps2DirEntry> entries;
  for (uint32_t j = 0; j < count; ++j) {
    auto e = DirEntryAt(chain.value(), j);
    if (!e) return fail();
    entries.push_back(e.value());
  }
  a.dot = entries[0];
  a.dotdot = entries[1];
  for (uint32_t j = 2; j < count; ++j) {
    Ps2SaveFile f;
    f.entry = entries[j];
    // A deleted file's clusters are free and may belong to another save by now.
    if (!f.entry.InUse()) continue;
    if (!f.entry.NameStartsWithDot()) {
      auto data = ReadFileData(f.entry.Cluster(), f.entry.Length());
      if (!data) return fail();
      f.data = std::move(data).value();
      host_.StepProgress();
      host_.StepProgress();
    }
    a.files.push_back(std::move(f));
  }
  return a;
}

Outcome<std::vector<uint8_t>> TPS2Lib::ExportSave(uint32_t /*saveCluster*/, std::string_view saveName) {
  auto a = ExportSaveArchive(saveName);
  if (!a) return Outcome<std::vector<uint8_t>>::Fail(a.error());
  return SerializePsu(a.value());
}

}  // namespace memdeck
