#include "memdeck/cli/card_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "cardlink/src/image_codec.h"
#include "memdeck/card/adapter_session.h"
#include "memdeck/card/card_image.h"
#include "memdeck/card/card_volume.h"
#include "memdeck/cli/adapter_wait.h"
#include "memdeck/cli/device_spec.h"
#include "memdeck/cli/image_commands.h"
#include "memdeck/cli/output_file.h"
#include "memdeck/core/safe_name.h"
#include "memdeck/ps2card/ps2_layout.h"
#include "memdeck/saves/ps1_icon_bitmap.h"

namespace memdeck::cli {
namespace {

namespace fs = std::filesystem;

struct CommandSpec {
  const char* name;
  std::size_t minArgs;
  std::size_t maxArgs;
  const char* usage;
};

constexpr std::size_t kMany = 100000;

constexpr CommandSpec kCommands[] = {
    {"info", 0, 0, "info"},
    {"list", 0, 0, "list"},
    {"backup", 2, 2, "backup NAME OUT [--format ID]"},
    {"upload", 1, kMany, "upload [--no-backup] FILE..."},
    {"delete", 1, 1, "delete NAME"},
    {"erase", 0, 0, "erase"},
    {"check", 0, 0, "check [--repair]"},
    {"dump", 1, 1, "dump OUT"},
    {"restore", 1, 1, "restore IN"},
    {"icon", 2, 2, "icon NAME OUT.bmp"},
};

const CommandSpec* FindCommand(const std::string& command) {
  for (const CommandSpec& spec : kCommands)
    if (command == spec.name) return &spec;
  return nullptr;
}

// The largest card image a restore reads: 128 MB of 528-byte pages.
constexpr std::uintmax_t kMaxImageBytes = (std::uintmax_t{16384} << 4) * 528;

// Takes every flag out of words; true when there was one.
bool TakeFlag(std::vector<std::string>& words, const char* flag) {
  const auto end = std::remove(words.begin(), words.end(), flag);
  const bool found = end != words.end();
  words.erase(end, words.end());
  return found;
}

// The local time as YYYYMMDD-HHMMSS, for the names of the files kept before a change.
std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// The image file a device name holds the card in; empty for a real adapter.
fs::path ImageOfDevice() {
  const char* device = std::getenv("CARDLINK_DEVICE");
  if (device == nullptr) return {};
  const std::string_view spec = device;
  for (std::string_view prefix : {"image:", "image-parallel:", "sim-ps3mca:", "sim-memcarduino:", "sim-dexdrive:"}) {
    if (spec.substr(0, prefix.size()) == prefix && spec.size() > prefix.size()) return fs::path(spec.substr(prefix.size()));
  }
  return {};
}

// A dump's image file, written a unit at a time into a temporary file beside out and moved
// into place once the whole card is in it, so a failed dump leaves nothing under out's name
// and no card is ever held in memory whole. PS2: a .ps2 image carries the ECC of every page,
// as the emulators keep it; other names get the bare pages. PS1: the container out's
// extension names (DexDrive .gme, VGS .vgs/.mem, raw otherwise).
class ImageFileSink final : public CardImageSink {
 public:
  ImageFileSink(CardKind kind, fs::path out, bool replace) : kind_(kind), out_(std::move(out)), replace_(replace) {}

  std::string Begin(std::size_t cardBytes) override {
    cardlink::ImageFormat format;
    if (kind_ == CardKind::Ps2) {
      std::string ext = out_.extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      format = cardlink::Ps2Format(static_cast<uint32_t>(cardBytes / kPs2PageSize), ext == ".ps2");
      unit_ = kPs2PageSize;
    } else {
      format = cardlink::Ps1Format(cardlink::Ps1ContainerForPath(out_.string()));
      unit_ = kPs1FrameBytes;
    }
    if (std::string error; !writer_.Begin(out_.string(), format, {}, replace_, &error)) return Failed(error);
    return {};
  }

  std::string Put(std::span<const uint8_t> bytes) override {
    for (std::size_t at = 0; at < bytes.size(); at += unit_) {
      if (std::string error; !writer_.Add(bytes.subspan(at, std::min(unit_, bytes.size() - at)), &error)) return Failed(error);
    }
    return {};
  }

  // Moves the finished image into place. Empty, or the reason.
  std::string Finish() {
    if (std::string error; !writer_.Finish(&error)) return Failed(error);
    return {};
  }

  // True when the read stopped because the file could not be written (not the card read).
  bool WriteFailed() const { return writeFailed_; }

 private:
  std::string Failed(const std::string& error) {
    writeFailed_ = true;
    return "cannot write " + error;
  }

  CardKind kind_;
  fs::path out_;
  bool replace_;
  std::size_t unit_ = kPs2PageSize;
  cardlink::ImageFileWriter writer_;
  bool writeFailed_ = false;
};

// A restore's image file, read a unit at a time as the card is written.
class ImageFileSource final : public CardImageSource {
 public:
  explicit ImageFileSource(cardlink::ImageFileReader& reader)
      : reader_(reader), unit_(reader.Format().kind == cardlink::CardKind::Ps2 ? kPs2PageSize : kPs1FrameBytes) {}

  std::size_t Bytes() const override { return std::size_t{reader_.Format().units} * unit_; }

  std::string Read(std::size_t offset, std::span<uint8_t> out) override {
    if (offset % unit_ != 0 || out.size() % unit_ != 0 || offset > Bytes() || out.size() > Bytes() - offset)
      return "the image holds no bytes " + std::to_string(offset) + " to " + std::to_string(offset + out.size());
    for (std::size_t done = 0; done < out.size(); done += unit_) {
      const auto unit = static_cast<uint32_t>((offset + done) / unit_);
      if (std::string error; !reader_.ReadUnit(unit, out.subspan(done, unit_), &error)) return "cannot read " + error;
    }
    return {};
  }

 private:
  cardlink::ImageFileReader& reader_;
  std::size_t unit_;
};

// A file no card image can come from: only its size is known, and the card write refuses
// that before it reads a byte.
class RefusedImageSource final : public CardImageSource {
 public:
  explicit RefusedImageSource(std::size_t bytes) : bytes_(bytes) {}
  std::size_t Bytes() const override { return bytes_; }
  std::string Read(std::size_t, std::span<uint8_t>) override { return "not a card image"; }

 private:
  std::size_t bytes_;
};

// A file the command keeps before it changes the card is never written over.
std::string NewFileRefusal(const fs::path& path) {
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return path.string() + " exists already";
  return {};
}

class CardCommands {
 public:
  CardCommands(AdapterSession& session, CliHost& host, CardKind kind, std::string command)
      : session_(session), host_(host), kind_(kind), command_(std::move(command)) {}

  void SetRepair(bool repair) { repair_ = repair; }
  void SetNoBackup(bool noBackup) { noBackup_ = noBackup; }

  int Run(const std::vector<std::string>& args, const std::string& formatId) {
    if (command_ == "check" && repair_) return Repair();
    if (command_ == "dump") return Dump(args[0]);
    if (command_ == "restore") return Restore(args[0]);
    if (command_ == "upload") return Upload(args);
    if (command_ == "backup") {
      // Settled before the card is read: a folder or an unwritable format is refused; the
      // question about an existing file comes after the read.
      if (std::string why = FolderRefusal(args[1]); !why.empty()) return Fail(why);
      auto format = OutputFormat(args[1], kind_, formatId);
      if (!format) return Fail(format.error());
      if (!OpenVolume()) return 1;
      return Backup(args[0], args[1], *format.value());
    }
    if (!OpenVolume()) return 1;
    if (command_ == "erase") return Erase();
    if (!Load()) return 1;
    if (command_ == "info") return Info();
    if (command_ == "list") return List();
    if (command_ == "delete") return Delete(args[0]);
    if (command_ == "check") return Check();
    if (command_ == "icon") return Icon(args[0], args[1]);
    return Fail("unknown command (see --help)");
  }

 private:
  int Fail(const std::string& line) const { return Failure(command_, line); }
  int FailFromVolume(const std::string& fallback) const {
    return Fail(volume_ && !volume_->Error().empty() ? volume_->Error() : fallback);
  }

  bool OpenVolume() {
    std::string error;
    volume_ = OpenCardVolume(kind_, session_.Port(), host_, &error);
    if (volume_) return true;
    Fail(error.empty() ? "cannot read the card" : error);
    return false;
  }

  // Empty when the card's tables are read, else the reason.
  std::string LoadReason() {
    host_.SetProgressRange(0, 10);
    const bool ok = volume_->Load();
    host_.SetProgressRange(0, 0);
    if (ok) return {};
    if (!volume_->Error().empty()) return volume_->Error();
    return kind_ == CardKind::Ps2 ? "cannot read the allocation table" : "cannot read the card directory";
  }

  bool Load() {
    const std::string why = LoadReason();
    if (!why.empty()) Fail(why);
    return why.empty();
  }

  int Info() {
    const char* device = std::getenv("CARDLINK_DEVICE");
    std::cout << "kind: " << (kind_ == CardKind::Ps2 ? "ps2" : "ps1")
              << "\nadapter: " << AdapterKindName(device != nullptr ? device : "", session_.IsUsb()) << '\n';
    if (const auto sizeClass = volume_->SizeClass()) std::cout << "class: " << *sizeClass << '\n';
    std::cout << "free_kb: " << volume_->FreeKBytes() << '\n';
    return 0;
  }

  int List() {
    host_.SetProgressRange(0, 10);
    const auto saves = volume_->List();
    host_.SetProgressRange(0, 0);
    if (!saves) return FailFromVolume("cannot read the saves");
    for (const VolumeSave& save : *saves) {
      std::cout << TrimCardText(save.name) << '\t' << save.kilobytes << '\t' << save.titleOneLine << '\n';
    }
    return 0;
  }

  int Backup(const std::string& name, const fs::path& out, const SaveFormat& format) {
    if (!Load()) return 1;
    host_.ShowNotice(host_.Text(UiText::BackingUpText), name);
    host_.SetProgressRange(0, 64);
    auto save = volume_->Export(name);
    host_.SetProgressRange(0, 0);
    host_.CloseNotices();
    if (!save) return Fail(save.error());
    auto bytes = WriteSaveBytes(save.value(), format);
    if (!bytes) return Fail(bytes.error());
    if (std::string why = OutputRefusal(host_, out); !why.empty()) return Fail(why);
    if (std::string why = WriteOutput(out, bytes.value()); !why.empty()) return Fail(why);
    return 0;
  }

  // One file to upload, read and checked: its save, or the one-line reason.
  Outcome<Save> ReadUpload(const std::string& file) const {
    if (std::string why = InputRefusal(file); !why.empty()) return Outcome<Save>::Fail(why);
    auto read = ReadSaveFile(file);
    if (!read) return Outcome<Save>::Fail(read.error());
    const CardKind kind = KindOf(read->save);
    if (kind != kind_) {
      return Outcome<Save>::Fail(file + ": a " + CardKindName(kind) + " save cannot be written to a " +
                                 CardKindName(kind_) + " card");
    }
    return std::move(read.value().save);
  }

  int Upload(const std::vector<std::string>& files) {
    // Every file is read and checked before the first save is written. The saves are not
    // kept from the check: each is read again when its turn comes, so memory holds one save
    // however many are named.
    for (const std::string& file : files) {
      if (auto checked = ReadUpload(file); !checked) return Fail(checked.error());
    }
    if (!OpenVolume()) return 1;
    std::vector<std::string> written;
    auto failWithWritten = [&](const std::string& reason) {
      if (written.empty()) return Fail(reason);
      std::string names;
      for (const std::string& n : written) names += (names.empty() ? "" : ", ") + n;
      return Fail(reason + " (written before it: " + names + ")");
    };
    for (const std::string& file : files) {
      auto save = ReadUpload(file);
      if (!save) return failWithWritten(save.error());
      const std::string name(TrimCardText(SaveName(save.value())));
      // The tables are read again for every save, so each import starts from the card as it is.
      if (std::string why = LoadReason(); !why.empty()) return failWithWritten(why);
      host_.ShowNotice(host_.Text(UiText::UploadingText), name);
      const SaveImport result = volume_->Import(save.value(), true, false);
      host_.SetProgressRange(0, 0);
      host_.CloseNotices();
      if (result == SaveImport::Written) {
        written.push_back(name);
        continue;
      }
      if (result == SaveImport::Declined) {
        return failWithWritten(host_.QuestionRefused() ? host_.LastError() : name + ": not overwritten");
      }
      if (volume_->ImportNeedsRoomForBoth()) {
        if (noBackup_) {
          return failWithWritten(name + ": the card cannot hold the old and the new " + name +
                                 " at once, and with --no-backup the old one is not deleted first; nothing written");
        }
        if (std::string why = ReplaceWithBackup(save.value(), name, fs::path(file).parent_path()); !why.empty())
          return failWithWritten(why);
        written.push_back(name);
        continue;
      }
      return failWithWritten(name + ": " + (volume_->Error().empty() ? "upload failed" : volume_->Error()));
    }
    return 0;
  }

  // The overwrite the card has no room for while it holds both saves: the old save is kept
  // in a new file beside the upload (read back and compared), then deleted, then the new one
  // written (the old one is written back when the new one fails). Empty on success.
  std::string ReplaceWithBackup(const Save& save, const std::string& name, const fs::path& folder) {
    const auto safe = SafeFileComponent(name);
    if (!safe) return name + ": the old save's name cannot be a file name, so it is not backed up or replaced";
    const fs::path backup = folder / (*safe + "-old-" + TimeStamp() + (kind_ == CardKind::Ps2 ? ".psu" : ".ps1"));
    if (std::string why = NewFileRefusal(backup); !why.empty()) return name + ": not replaced: " + why;
    if (std::string why = LoadReason(); !why.empty()) return name + ": " + why;
    auto old = volume_->Export(name);
    if (!old) return name + ": the old save could not be read for its backup: " + old.error();
    auto format = OutputFormat(backup, kind_, "");
    if (!format) return name + ": " + format.error();
    auto bytes = WriteSaveBytes(old.value(), *format.value());
    if (!bytes) return name + ": the old save could not be backed up: " + bytes.error();
    if (std::string why = WriteOutput(backup, bytes.value()); !why.empty()) return name + ": the old save could not be backed up: " + why;
    if (auto back = ReadInput(backup, bytes->size() + 1); !back || back.value() != bytes.value()) {
      return name + ": the backup " + backup.string() + " does not read back as written; the old save stays";
    }
    std::cout << "backed up the old " << name << " to " << backup.string() << std::endl;
    host_.ShowNotice(host_.Text(UiText::UploadingText), name);
    const SaveImport result = volume_->ReplaceOldFirst(save, old.value());
    host_.SetProgressRange(0, 0);
    host_.CloseNotices();
    if (result == SaveImport::Written) return {};
    return name + ": " + volume_->Error() + " (the old save is in " + backup.string() + ")";
  }

  int Delete(const std::string& name) {
    if (!volume_->Contains(name)) return Fail("no save named \"" + name + "\" on the card");
    host_.ShowNotice(host_.Text(UiText::DeletingText), name);
    host_.SetProgressRange(0, 16);
    const bool ok = volume_->Delete(name);
    host_.SetProgressRange(0, 0);
    host_.CloseNotices();
    return ok ? 0 : FailFromVolume("delete failed");
  }

  int Erase() {
    if (!volume_->CanErase()) {
      volume_->Erase();  // gives the reason
      return FailFromVolume("this card cannot be erased here");
    }
    if (!host_.AssumeYes()) return Fail("erasing the whole card needs --yes");
    host_.SetProgressRange(0, 1024);
    const bool ok = volume_->Erase();
    host_.SetProgressRange(0, 0);
    if (!ok) return FailFromVolume("erase failed");
    std::cout << host_.Text(UiText::FormatDone) << '\n';
    return 0;
  }

  int Check() {
    auto check = volume_->Check();
    if (!check) return Fail(check.error().empty() ? "cannot read the card" : check.error());
    for (const std::string& problem : check->problems) std::cout << problem << '\n';
    if (!check->ok()) return Fail(std::to_string(check->problems.size()) + " " + check->what + " problem(s) found");
    std::cout << "no problems found; free_kb: " << check->freeKb << '\n';
    return 0;
  }

  // check --repair: a copy of the whole card as found first (no copy, no repair), then the
  // repair, a line per change, then the check again.
  int Repair() {
    const fs::path image = ImageOfDevice();
    const std::string stem = image.empty() ? std::string("card") : image.stem().string();
    const fs::path copy = (image.empty() ? fs::path() : image.parent_path()) /
                          (stem + "-before-repair-" + TimeStamp() + (kind_ == CardKind::Ps2 ? ".ps2" : ".mcd"));
    if (std::string why = NewFileRefusal(copy); !why.empty()) return Fail("not repaired: " + why);
    ImageFileSink sink(kind_, copy, false);
    auto read = ReadWholeCardAsFoundInto(kind_, session_.Port(), host_, sink);
    if (!read && !sink.WriteFailed()) return Fail("not repaired: the card could not be read for its copy: " + read.error());
    std::string why = read ? sink.Finish() : read.error();
    if (!why.empty()) return Fail("not repaired: the copy of the card could not be written: " + why);
    std::cout << "the card as it was: " << copy.string() << std::endl;
    if (!OpenVolume()) return 1;
    auto repair = volume_->Repair();
    if (!repair) return Fail(repair.error().empty() ? "the card could not be repaired" : repair.error());
    for (const std::string& line : repair->repaired) std::cout << "repaired: " << line << '\n';
    if (repair->repaired.empty()) std::cout << "nothing to repair\n";
    return Check();
  }

  int Icon(const std::string& name, const fs::path& out) {
    if (kind_ != CardKind::Ps1) return Fail("PS2 saves have 3D icons; icon writes the list bitmap of a PS1 save");
    if (std::string why = FolderRefusal(out); !why.empty()) return Fail(why);
    const auto saves = volume_->List();
    if (!saves) return FailFromVolume("cannot read the saves");
    const std::string_view wanted = TrimCardText(name);
    const auto save = std::find_if(saves->begin(), saves->end(),
                                   [&](const VolumeSave& s) { return TrimCardText(s.name) == wanted; });
    if (save == saves->end()) return Fail("no save named \"" + name + "\" on the card");
    const auto bitmap = Ps1IconToBitmap(save->ps1IconData);
    if (!bitmap) return Fail("the icon of \"" + name + "\" is incomplete");
    if (std::string why = OutputRefusal(host_, out); !why.empty()) return Fail(why);
    if (std::string why = WriteOutput(out, *bitmap); !why.empty()) return Fail(why);
    return 0;
  }

  int Dump(const fs::path& out) {
    if (std::string why = FolderRefusal(out); !why.empty()) return Fail(why);
    if (std::string why = OutputRefusal(host_, out); !why.empty()) return Fail(why);
    ImageFileSink sink(kind_, out, true);
    auto read = ReadWholeCardInto(kind_, session_.Port(), host_, sink);
    if (!read) return Fail(read.error());
    if (std::string why = sink.Finish(); !why.empty()) return Fail(why);
    return 0;
  }

  // The image is opened and checked whole (its kind and size, and against the card) before
  // the question; it is then read a unit at a time as the card is written.
  int Restore(const fs::path& in) {
    if (std::string why = InputRefusal(in); !why.empty()) return Fail(why);
    cardlink::ImageFileReader reader;
    std::string error;
    const bool opened = reader.Open(in.string(), &error);
    std::unique_ptr<CardImageSource> source;
    if (kind_ == CardKind::Ps2) {
      if (!opened) return Fail(error);
      if (reader.Format().kind != cardlink::CardKind::Ps2) return Fail(in.string() + ": a PS1 card image, not a PS2 one");
      source = std::make_unique<ImageFileSource>(reader);
    } else if (opened && reader.Format().kind == cardlink::CardKind::Ps1) {
      source = std::make_unique<ImageFileSource>(reader);
    } else {
      std::error_code ec;
      const std::uintmax_t size = fs::file_size(in, ec);
      if (ec) return Fail("cannot open " + in.string() + ": " + ec.message());
      if (size > kMaxImageBytes) return Fail(in.string() + " is " + std::to_string(size) + " bytes; too large");
      if (size == kPs1CardBytes) return Fail(error);  // the right size, but it cannot be read now
      source = std::make_unique<RefusedImageSource>(static_cast<std::size_t>(size));
    }
    const std::string question = "Replace everything on the card with " + in.string() + "?";
    auto written = WriteWholeCardFrom(kind_, session_.Port(), host_, *source, [&] { return host_.AskYesNo(question); });
    if (written) return 0;
    if (host_.QuestionRefused()) return Fail(host_.LastError());
    return Fail(in.string() + ": " + written.error());
  }

  AdapterSession& session_;
  CliHost& host_;
  CardKind kind_;
  std::string command_;
  bool repair_ = false;
  bool noBackup_ = false;
  std::unique_ptr<CardVolume> volume_;
};

}  // namespace

bool IsCardCommand(const std::string& command) { return FindCommand(command) != nullptr; }

int RunCardCommand(Adapter& adapter, CliHost& host, const std::string& command, const std::vector<std::string>& args) {
  const CommandSpec* spec = FindCommand(command);
  if (spec == nullptr) return Failure(command, "unknown command (see --help)");
  // --format ID belongs to backup; every other word is positional.
  std::vector<std::string> words;
  std::string formatId;
  if (command != "backup") {
    words = args;
  } else if (std::string error; !SplitFormatOption(args, &words, &formatId, &error)) {
    return Failure(command, error);
  }
  const bool repair = command == "check" && TakeFlag(words, "--repair");
  const bool noBackup = command == "upload" && TakeFlag(words, "--no-backup");
  if (words.size() < spec->minArgs || words.size() > spec->maxArgs) {
    return Failure(command, std::string("usage: ") + spec->usage);
  }
  AdapterSession session(adapter);
  if (std::string why = OpenAdapterSession(session, host); !why.empty()) return Failure(command, why);
  const std::optional<CardKind> kind = session.Identify();
  int code = 1;
  if (kind) {
    CardCommands commands(session, host, *kind, command);
    commands.SetRepair(repair);
    commands.SetNoBackup(noBackup);
    code = commands.Run(words, formatId);
  } else {
    code = Failure(command, session.Error());
  }
  // The virtual adapter writes its image back here: changes that do not reach the file are
  // lost, so the command has failed.
  if (!session.Close() && code == 0) {
    code = Failure(command, session.Error() + " (CARDLINK_TRACE=1 shows why)");
  }
  return code;
}

}  // namespace memdeck::cli
