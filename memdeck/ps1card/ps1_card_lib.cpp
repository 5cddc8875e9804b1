#include "memdeck/ps1card/ps1_card_lib.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "memdeck/core/safe_name.h"
#include "memdeck/ps1card/ps1_check.h"
#include "memdeck/saves/shift_jis.h"

namespace memdeck {
namespace {

constexpr int kFramesPerBlock = static_cast<int>(kPs1FramesPerBlock);
constexpr int kFrameBytes = static_cast<int>(kPs1FrameBytes);
constexpr int kSaveBlocks = static_cast<int>(kPs1SaveBlocks);
constexpr int kCardKBytes = kSaveBlocks * 8;
// The adapter's read transfer takes up to 512 bytes and delivers the frame's 128 first.
constexpr int kReadTransfer = 512;

int32_t BlockFirstFrame(int index) { return (index + 1) * kFramesPerBlock; }

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Titles are padded to their 64 bytes with full-width spaces (0x81 0x40) as often as with
// blanks. Only whole characters are taken off: 0x40 is also the second byte of other glyphs.
std::string TrimFullWidthSpaces(std::string title) {
  auto endsOnBoundary = [&](std::size_t at) {
    std::size_t i = 0;
    while (i < at) {
      const auto c = static_cast<unsigned char>(title[i]);
      i += ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
    }
    return i == at;
  };
  for (;;) {
    while (!title.empty() && static_cast<unsigned char>(title.back()) <= 0x20) title.pop_back();
    const std::size_t n = title.size();
    if (n < 2 || static_cast<unsigned char>(title[n - 2]) != 0x81 || title[n - 1] != 0x40 || !endsOnBoundary(n - 2))
      return title;
    title.resize(n - 2);
  }
}

}  // namespace

TPS1Lib::TPS1Lib(CardPort& port, CardHost& host) : port_(port), host_(host) {}

bool TPS1Lib::ReadFrame(int32_t frame, uint8_t* out) {
  std::array<uint8_t, kReadTransfer> work{};
  const int32_t result = port_.Ps1Read(frame, work.data(), kReadTransfer);
  if (result < kFrameBytes) {
    host_.ShowError("PS1 card read failed at frame " + std::to_string(frame) + " (result " + std::to_string(result) +
                    ")");
    return false;
  }
  std::memcpy(out, work.data(), kPs1FrameBytes);
  return true;
}

std::optional<Ps1CheckResult> TPS1Lib::CheckCard() {
  // Only the first frame of each save is read: the check looks at nothing else past the directory.
  Ps1FirstBytes first{};
  for (int i = 0; i < static_cast<int>(kPs1SaveBlocks); ++i) {
    if (!DirectoryFrame(i).InUseFirst()) continue;
    std::array<uint8_t, kPs1FrameBytes> frame;
    if (!ReadFrame((i + 1) * static_cast<int>(kPs1FramesPerBlock), frame.data())) return std::nullopt;
    first[static_cast<std::size_t>(i)] = {frame[0], frame[1]};
  }
  return Ps1Check(directory_, first);
}

bool TPS1Lib::WriteFrame(int32_t frame, const uint8_t* data) {
  std::array<uint8_t, kPs1FrameBytes> copy{};
  std::memcpy(copy.data(), data, kPs1FrameBytes);
  const int32_t result = port_.Ps1Write(frame, copy.data(), kFrameBytes);
  if (result < kFrameBytes) {
    host_.ShowError("PS1 card write failed at frame " + std::to_string(frame) + " (result " +
                    std::to_string(result) + "); the card was left part-written");
    return false;
  }
  return true;
}

bool TPS1Lib::LoadDirectory() {
  std::array<uint8_t, kDirectoryFrames * kPs1FrameBytes> fresh{};
  for (int f = 0; f < kDirectoryFrames; ++f) {
    if (!ReadFrame(f, fresh.data() + f * kFrameBytes)) return false;
    host_.ProcessEvents();
  }
  directory_ = fresh;
  RecountFree();
  return true;
}

Ps1DirectoryFrame TPS1Lib::DirectoryFrame(int index) const {
  Ps1DirectoryFrame frame;
  const auto at = static_cast<std::size_t>(index + 1) * kPs1FrameBytes;
  std::copy_n(directory_.begin() + static_cast<std::ptrdiff_t>(at), kPs1FrameBytes, frame.bytes.begin());
  return frame;
}

void TPS1Lib::SetDirectoryFrame(int index, const Ps1DirectoryFrame& frame) {
  const auto at = static_cast<std::size_t>(index + 1) * kPs1FrameBytes;
  std::copy(frame.bytes.begin(), frame.bytes.end(), directory_.begin() + static_cast<std::ptrdiff_t>(at));
}

bool TPS1Lib::WriteDirectoryFrame(int index, const Ps1DirectoryFrame& frame) {
  if (!WriteFrame(index + 1, frame.bytes.data())) return false;
  SetDirectoryFrame(index, frame);
  return true;
}

void TPS1Lib::RecountFree() {
  int used = 0;
  for (int i = 0; i < kSaveBlocks; ++i) {
    const Ps1DirectoryFrame frame = DirectoryFrame(i);
    if (frame.InUseFirst()) used += static_cast<int>(frame.SizeBytes() / kPs1BlockBytes) * 8;
  }
  freeKBytes_ = std::max(0, kCardKBytes - used);
}

std::optional<int> TPS1Lib::FindSave(std::string_view name) const {
  const std::string_view wanted = TrimCardText(name);
  for (int i = 0; i < kSaveBlocks; ++i) {
    const Ps1DirectoryFrame frame = DirectoryFrame(i);
    if (frame.InUseFirst() && TrimCardText(frame.Name()) == wanted) return i;
  }
  return std::nullopt;
}

std::vector<int> TPS1Lib::FollowChain(int index, std::size_t limit) const {
  std::vector<int> chain{index};
  while (chain.size() < limit) {
    const uint16_t next = DirectoryFrame(chain.back()).Next();
    if (next == kPs1NoNext || next >= kSaveBlocks) break;
    const int n = next;
    if (std::find(chain.begin(), chain.end(), n) != chain.end()) break;
    // Only the middle and last blocks of a save in use belong to it: a link into a free block
    // or another save's first block is a broken chain, and that block is left alone.
    const uint8_t state = DirectoryFrame(n).State();
    if (state != kPs1StateMiddle && state != kPs1StateLast) break;
    chain.push_back(n);
  }
  return chain;
}

std::vector<int> TPS1Lib::SaveChain(int index) const {
  const uint32_t size = DirectoryFrame(index).SizeBytes();
  const std::size_t blocks = size / kPs1BlockBytes;
  const bool usable = size % kPs1BlockBytes == 0 && blocks >= 1 && blocks <= kPs1SaveBlocks;
  return FollowChain(index, usable ? blocks : kPs1SaveBlocks);
}

std::vector<int> TPS1Lib::ExportChain(int index, std::string* why) const {
  const uint32_t size = DirectoryFrame(index).SizeBytes();
  const std::size_t count = size / kPs1BlockBytes;
  if (size % kPs1BlockBytes != 0 || count == 0 || count > kPs1SaveBlocks) {
    if (why != nullptr) *why = " has a size field of " + std::to_string(size) + " bytes, not 1 to 15 whole blocks";
    return {};
  }
  std::vector<int> chain = FollowChain(index, count);
  if (chain.size() != count) {
    if (why != nullptr)
      *why = " has " + std::to_string(count) + " blocks but its block chain ends after " + std::to_string(chain.size());
    return {};
  }
  return chain;
}

std::vector<int> TPS1Lib::AvailableBlocks() const {
  std::vector<int> blocks;
  for (int i = 0; i < kSaveBlocks; ++i) {
    if (DirectoryFrame(i).Available()) blocks.push_back(i);
  }
  return blocks;
}

std::optional<std::vector<Ps1SaveRecord>> TPS1Lib::ListSaves() {
  names_.clear();
  titles_.clear();
  sizes_.clear();
  std::vector<Ps1SaveRecord> saves;
  int used = 0;
  for (int i = 0; i < kSaveBlocks; ++i) {
    const Ps1DirectoryFrame frame = DirectoryFrame(i);
    names_.push_back(frame.Name());
    if (!frame.InUseFirst()) continue;
    Ps1SaveRecord record;
    record.name = frame.Name();
    record.directoryIndex = i;
    record.blocks = static_cast<int>(frame.SizeBytes() / kPs1BlockBytes);
    record.kilobytes = 8 * record.blocks;
    sizes_.push_back(std::to_string(record.kilobytes));
    // The title and the first icon frame sit in the block's first 512 bytes.
    std::array<uint8_t, kHeaderFramesRead * kPs1FrameBytes> head{};
    for (int f = 0; f < kHeaderFramesRead; ++f) {
      if (!ReadFrame(BlockFirstFrame(i) + f, head.data() + f * kFrameBytes)) return std::nullopt;
      host_.ProcessEvents();
    }
    const Ps1SaveHeader header = ParsePs1SaveHeader(head, 32);
    record.titleRaw = header.titleRaw;
    record.title = ShiftJisToUtf8(header.titleRaw);
    record.fullTitle = ShiftJisToUtf8(TrimFullWidthSpaces(ParsePs1SaveHeader(head, 64).titleRaw));
    titles_.push_back(header.titleRaw);
    used += record.kilobytes;
    record.iconData = header.iconData;
    record.iconFlag = header.iconFlag;
    record.iconBitmap = Ps1IconToBitmap(record.iconData);
    saves.push_back(std::move(record));
    host_.StepProgress();
  }
  host_.SetProgressPosition(10);
  freeKBytes_ = std::max(0, kCardKBytes - used);
  host_.SetProgressPosition(0);
  return saves;
}

bool TPS1Lib::ReadFrames(uint8_t* buffer, int32_t cardOffset, bool wholeBlock) {
  const int32_t first = cardOffset / kFrameBytes;
  const int32_t count = wholeBlock ? kFramesPerBlock : 16;
  if (cardOffset < 0 || first + count > static_cast<int32_t>(kPs1CardFrames)) {
    host_.ShowError("PS1 card read outside the card at byte " + std::to_string(cardOffset));
    return false;
  }
  for (int32_t f = first; f < first + count; ++f) {
    if (!ReadFrame(f, buffer + (f - first) * kFrameBytes)) return false;
    host_.StepProgress();
    host_.ProcessEvents();
  }
  return true;
}

std::optional<std::vector<uint8_t>> TPS1Lib::ExportSave(std::string_view name, int& blocks) {
  blocks = 0;
  const std::optional<int> index = FindSave(name);
  if (!index) {
    host_.ShowError("No save named " + Quoted(TrimCardText(name)) + " on the PS1 card");
    return std::nullopt;
  }
  const Ps1DirectoryFrame frame = DirectoryFrame(*index);
  std::string why;
  const std::vector<int> chain = ExportChain(*index, &why);
  if (chain.empty()) {
    host_.ShowError("Save " + Quoted(TrimCardText(name)) + why);
    return std::nullopt;
  }
  const std::size_t count = chain.size();
  std::vector<uint8_t> image(kPs1FrameBytes + count * kPs1BlockBytes);
  std::copy(frame.bytes.begin(), frame.bytes.end(), image.begin());
  host_.SetProgressPosition(1);
  for (std::size_t k = 0; k < count; ++k) {
    uint8_t* out = image.data() + kPs1FrameBytes + k * kPs1BlockBytes;
    if (!ReadFrames(out, BlockFirstFrame(chain[k]) * kFrameBytes, true)) return std::nullopt;
    host_.StepProgress();
  }
  blocks = static_cast<int>(count);
  return image;
}

bool TPS1Lib::DeleteSave(std::string_view name) {
  const std::optional<int> index = FindSave(name);
  if (!index) {
    host_.ShowError("No save named " + Quoted(TrimCardText(name)) + " on the PS1 card");
    return false;
  }
  const std::vector<int> chain = SaveChain(*index);
  for (std::size_t k = 0; k < chain.size(); ++k) {
    Ps1DirectoryFrame frame = DirectoryFrame(chain[k]);
    frame.SetState(k == 0 ? kPs1StateDeletedFirst
                          : (k + 1 == chain.size() ? kPs1StateDeletedLast : kPs1StateDeletedMiddle));
    frame.UpdateChecksum();
    if (!WriteDirectoryFrame(chain[k], frame)) {
      RecountFree();
      return false;
    }
  }
  RecountFree();
  return true;
}

bool TPS1Lib::ImportSaveFile(const Ps1Save& save, bool checkName, bool silent) {
  lastImportDeclined_ = false;
  lastImportNeedsRoomForBoth_ = false;
  const std::size_t count = save.Blocks();
  if (count == 0 || count > kPs1SaveBlocks || save.data.size() != count * kPs1BlockBytes ||
      save.frame.SizeBytes() != save.data.size()) {
    host_.ShowError("PS1 save " + Quoted(save.Name()) + " does not hold 1 to 15 whole blocks matching its size field");
    return false;
  }
  const std::string name = save.Name();

  // Choose every block before writing anything. The new save goes to free blocks only and
  // the old one is freed once the new one is linked: a failure part way leaves the old save
  // as it was. Without room for both nothing is written and LastImportNeedsRoomForBoth()
  // tells, so the old save can be backed up and deleted first.
  std::vector<int> chain;
  std::vector<int> released;
  int oldIndex = -1;
  if (checkName) {
    if (const std::optional<int> found = FindSave(name)) oldIndex = *found;
  }
  const std::vector<int> available = AvailableBlocks();
  if (oldIndex >= 0) {
    if (!silent && !host_.AskYesNo(host_.Text(UiText::OverwritePrefix) + std::string(TrimCardText(name)) +
                                   host_.Text(UiText::OverwriteSuffix))) {
      lastImportDeclined_ = true;
      return false;
    }
    released = SaveChain(oldIndex);
    if (available.size() < count) {
      lastImportNeedsRoomForBoth_ = available.size() + released.size() >= count;
      host_.ShowMessage(host_.Text(UiText::NoSpaceWarning));
      return false;
    }
  } else if (freeKBytes_ - 8 * static_cast<int>(count) < 0 || available.size() < count) {
    host_.ShowMessage(host_.Text(UiText::NoSpaceWarning));
    return false;
  }
  chain.assign(available.begin(), available.begin() + static_cast<std::ptrdiff_t>(count));

  host_.ShowNotice(host_.Text(UiText::UploadingText), host_.Text(UiText::PleaseWaitText));
  auto fail = [this] {
    RecountFree();
    host_.CloseNotices();
    return false;
  };

  // Frames are written one at a time, so their order alone keeps the card sound: the data,
  // the new chain's later frames (unlinked until its first frame is written), the old save
  // marked as superseded, the new first frame, then the old save's frames freed, its first
  // frame first. A failure part way leaves the old save whole; after the new first frame the
  // two saves of one name are told apart by the mark (see RepairPs1Card).
  for (std::size_t k = 0; k < count; ++k) {
    for (int f = 0; f < kFramesPerBlock; ++f) {
      const uint8_t* src = save.data.data() + k * kPs1BlockBytes + static_cast<std::size_t>(f) * kPs1FrameBytes;
      if (!WriteFrame(BlockFirstFrame(chain[k]) + f, src)) return fail();
      host_.StepProgress();
      host_.ProcessEvents();
    }
  }
  auto nextOf = [&](std::size_t k) {
    return k + 1 < count ? static_cast<uint16_t>(chain[k + 1]) : kPs1NoNext;
  };
  for (std::size_t k = count; k-- > 1;) {
    Ps1DirectoryFrame link;  // middle and last frames carry only their state and link
    link.SetState(k + 1 == count ? kPs1StateLast : kPs1StateMiddle);
    link.SetNext(nextOf(k));
    link.UpdateChecksum();
    if (!WriteDirectoryFrame(chain[k], link)) return fail();
  }
  if (oldIndex >= 0) {
    Ps1DirectoryFrame old = DirectoryFrame(oldIndex);
    old.bytes[kPs1SupersededByte] = kPs1SupersededMark;
    old.UpdateChecksum();
    if (!WriteDirectoryFrame(oldIndex, old)) return fail();
  }
  Ps1DirectoryFrame first = save.frame;
  first.SetState(kPs1StateFirst);
  first.SetNext(nextOf(0));
  if (first.bytes[kPs1SupersededByte] == kPs1SupersededMark) first.bytes[kPs1SupersededByte] = 0;
  first.UpdateChecksum();
  if (!WriteDirectoryFrame(chain[0], first)) return fail();
  for (const int index : released) {
    if (!WriteDirectoryFrame(index, Ps1DirectoryFrame::Free())) return fail();
  }
  RecountFree();
  host_.CloseNotices();
  return true;
}

Outcome<Ps1RepairReport> RepairPs1Card(CardPort& port, CardHost& host) {
  using R = Outcome<Ps1RepairReport>;
  TPS1Lib lib(port, host);
  if (!lib.LoadDirectory()) return R::Fail("the PS1 card directory could not be read");
  Ps1RepairReport report;
  std::array<Ps1DirectoryFrame, kPs1SaveBlocks> dir;
  for (int i = 0; i < kSaveBlocks; ++i) dir[i] = lib.DirectoryFrame(i);
  std::array<int, kPs1SaveBlocks> owner;
  owner.fill(-1);
  std::vector<std::pair<int, Ps1DirectoryFrame>> changes;  // in the order they are written
  std::vector<std::pair<int, Ps1DirectoryFrame>> linkFixes;
  // Blocks a save that exports now reads: never freed, and when a save reads on past one, its
  // link stays too. Cross-linked saves share blocks; which one is right is not the repair's to
  // guess, so every save that exports before it still does after it.
  std::array<bool, kPs1SaveBlocks> read{};
  std::array<bool, kPs1SaveBlocks> readPast{};
  for (int i = 0; i < kSaveBlocks; ++i) {
    if (!dir[i].InUseFirst()) continue;
    const std::vector<int> chain = lib.ExportChain(i);
    for (std::size_t k = 0; k < chain.size(); ++k) {
      read[chain[k]] = true;
      if (k + 1 < chain.size()) readPast[chain[k]] = true;
    }
  }

  for (int i = 0; i < kSaveBlocks; ++i) {
    if (!dir[i].InUseFirst()) continue;
    owner[i] = i;
    const uint32_t size = dir[i].SizeBytes();
    const std::size_t blocks = size % kPs1BlockBytes == 0 ? size / kPs1BlockBytes : 0;
    std::vector<int> chain{i};
    while (chain.size() < (blocks == 0 ? kPs1SaveBlocks : blocks)) {
      const uint16_t next = dir[chain.back()].Next();
      if (next >= kPs1SaveBlocks || owner[next] != -1) break;
      const uint8_t state = dir[next].State();
      if (state != kPs1StateMiddle && state != kPs1StateLast) break;
      owner[next] = i;
      chain.push_back(next);
    }
    // The chain holds what the size says but does not end there: end it.
    if (blocks != 0 && chain.size() == blocks && !readPast[chain.back()]) {
      Ps1DirectoryFrame last = dir[chain.back()];
      const uint8_t want = chain.size() == 1 ? kPs1StateFirst : kPs1StateLast;
      if (last.Next() != kPs1NoNext || last.State() != want) {
        last.SetState(want);
        last.SetNext(kPs1NoNext);
        last.UpdateChecksum();
        dir[chain.back()] = last;
        linkFixes.emplace_back(chain.back(), last);
        report.repaired.push_back("save \"" + dir[i].Name() + "\": its chain ends at block " + std::to_string(chain.back() + 1) +
                                  " as its size says");
      }
    }
  }
  int orphans = 0;
  for (int i = 0; i < kSaveBlocks; ++i) {
    const uint8_t state = dir[i].State();
    if ((state != kPs1StateMiddle && state != kPs1StateLast) || owner[i] != -1 || read[i]) continue;
    dir[i] = Ps1DirectoryFrame::Free();
    changes.emplace_back(i, dir[i]);
    ++orphans;
  }
  if (orphans > 0) report.repaired.push_back("freed " + std::to_string(orphans) + " blocks no save links to");
  changes.insert(changes.end(), linkFixes.begin(), linkFixes.end());

  // Two saves of one name: the one not marked superseded keeps it (else the first). A new name
  // is one no save answers to, as saves are found by name: blanks around it do not count.
  std::set<std::string, std::less<>> taken;
  for (int i = 0; i < kSaveBlocks; ++i)
    if (dir[i].InUseFirst()) taken.emplace(TrimCardText(dir[i].Name()));
  std::map<std::string, std::vector<int>> byName;
  for (int i = 0; i < kSaveBlocks; ++i)
    if (dir[i].InUseFirst()) byName[dir[i].Name()].push_back(i);
  for (auto& [name, indexes] : byName) {
    int keep = indexes.front();
    for (int i : indexes)
      if (dir[i].bytes[kPs1SupersededByte] != kPs1SupersededMark) {
        keep = i;
        break;
      }
    for (int i : indexes) {
      if (i == keep) continue;
      std::string renamed;
      for (int k = 1; k < 100; ++k) {
        const std::string suffix = "~" + std::to_string(k);
        renamed = name.substr(0, std::min<std::size_t>(name.size(), 20 - suffix.size())) + suffix;
        if (!taken.contains(TrimCardText(renamed))) break;
      }
      taken.emplace(TrimCardText(renamed));
      std::fill_n(dir[i].bytes.begin() + 0x0A, 21, uint8_t{0});
      std::copy(renamed.begin(), renamed.end(), dir[i].bytes.begin() + 0x0A);
      dir[i].bytes[kPs1SupersededByte] = 0;
      dir[i].UpdateChecksum();
      changes.emplace_back(i, dir[i]);
      report.repaired.push_back("two saves named \"" + name + "\": the older one (directory frame " + std::to_string(i + 1) +
                                ") is now \"" + renamed + "\"");
    }
  }
  // A mark left by an import cut short before its new save was linked.
  for (int i = 0; i < kSaveBlocks; ++i) {
    if (!dir[i].InUseFirst() || dir[i].bytes[kPs1SupersededByte] != kPs1SupersededMark) continue;
    dir[i].bytes[kPs1SupersededByte] = 0;
    dir[i].UpdateChecksum();
    changes.emplace_back(i, dir[i]);
  }
  for (const auto& [index, frame] : changes)
    if (!lib.PutDirectoryFrame(index, frame)) return R::Fail("the PS1 card directory could not be written");
  // What remains is what the whole check finds, the saves' first blocks included (a repair
  // does not rewrite save data).
  if (auto after = lib.CheckCard()) {
    report.remaining = std::move(after->problems);
  } else {
    report.remaining = Ps1Check(lib.Directory()).problems;
    report.remaining.push_back("the saves' first blocks could not be read to check them again");
  }
  return report;
}

}  // namespace memdeck
