#include "memdeck/cli/copy_command.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "memdeck/card/adapter_session.h"
#include "memdeck/card/card_copy.h"
#include "memdeck/card/card_volume.h"
#include "memdeck/cli/adapter_wait.h"
#include "memdeck/cli/device_spec.h"
#include "memdeck/cli/image_commands.h"
#include "memdeck/core/safe_name.h"

namespace memdeck::cli {
namespace {

constexpr const char* kCommand = "copy";
constexpr const char* kUsage = "usage: copy --from SPEC --to SPEC [--move] NAME...";

struct CopyRequest {
  std::string from;
  std::string to;
  bool move = false;
  std::vector<std::string> names;
};

// The request, or nothing with the reason in *error.
std::optional<CopyRequest> ParseRequest(const std::vector<std::string>& args, std::string* error) {
  CopyRequest request;
  bool haveFrom = false;
  bool haveTo = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* target = nullptr;
    bool* seen = nullptr;
    std::string value;
    if (a == "--from" || a == "--to") {
      if (i + 1 >= args.size()) {
        *error = a + " needs a device, e.g. image:card.ps2";
        return std::nullopt;
      }
      value = args[++i];
      target = a == "--from" ? &request.from : &request.to;
      seen = a == "--from" ? &haveFrom : &haveTo;
    } else if (a.rfind("--from=", 0) == 0 || a.rfind("--to=", 0) == 0) {
      const bool from = a[2] == 'f';
      value = a.substr(from ? 7 : 5);
      target = from ? &request.from : &request.to;
      seen = from ? &haveFrom : &haveTo;
    } else if (a == "--move") {
      request.move = true;
      continue;
    } else if (a.rfind("--", 0) == 0) {
      *error = "unknown option " + a + " (" + kUsage + ")";
      return std::nullopt;
    } else {
      request.names.push_back(a);
      continue;
    }
    if (*seen) {
      *error = a.substr(0, a.find('=')) + " is given twice";
      return std::nullopt;
    }
    if (value.empty()) {
      *error = a.substr(0, a.find('=')) + " needs a device, e.g. image:card.ps2";
      return std::nullopt;
    }
    *seen = true;
    *target = value;
  }
  if (!haveFrom || !haveTo || request.names.empty()) {
    *error = kUsage;
    return std::nullopt;
  }
  if (SameCard(request.from, request.to)) {
    *error = "--from and --to name the same card";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < request.names.size(); ++i) {
    const std::string_view name = TrimCardText(request.names[i]);
    if (name.empty()) {
      *error = "a save name is empty";
      return std::nullopt;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (TrimCardText(request.names[j]) == name) {
        *error = "\"" + std::string(name) + "\" is named twice";
        return std::nullopt;
      }
    }
  }
  return request;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

class Copier {
 public:
  Copier(Adapter& adapter, CliHost& host, CopyRequest request)
      : adapter_(adapter), host_(host), request_(std::move(request)) {}

  int Run() {
    if (!ReadSource()) return 1;
    if (!WriteDestination()) return 1;
    if (!VerifyDestination()) return 1;
    if (request_.move && !DeleteFromSource()) return 1;
    for (const std::string& name : copied_) std::cout << (request_.move ? "moved " : "copied ") << name << '\n';
    return 0;
  }

 private:
  // One card opened for a step: the adapter session on the device and the card's volume
  // with its tables read. Closed by the step, or here when the step failed.
  struct OpenCard {
    std::unique_ptr<AdapterSession> session;
    std::unique_ptr<CardVolume> volume;
    CardKind kind = CardKind::Ps2;
  };

  // What has been done so far, for the failure line: a failure never leaves the user
  // guessing which saves reached the destination.
  std::string Summary() const {
    if (written_.empty()) return "nothing copied";
    const std::string keeps = request_.move && moved_.empty() ? "; nothing deleted from the source" : "";
    if (copied_.empty()) return "written to the destination: " + JoinNames(written_) + keeps;
    std::string text = "copied: " + JoinNames(copied_) + keeps;
    if (!moved_.empty()) text += "; deleted from the source: " + JoinNames(moved_);
    return text;
  }

  bool Fail(const std::string& reason) const {
    Failure(kCommand, reason + " (" + Summary() + ")");
    return false;
  }

  // Opens the card named by device; role ("source" / "destination") starts every reason.
  std::optional<OpenCard> Open(const std::string& device, const std::string& role) {
    setenv("CARDLINK_DEVICE", device.c_str(), 1);
    OpenCard card;
    card.session = std::make_unique<AdapterSession>(adapter_);
    if (std::string why = OpenAdapterSession(*card.session, host_); !why.empty()) {
      Fail(role + " card: " + why);
      return std::nullopt;
    }
    const std::optional<CardKind> kind = card.session->Identify();
    if (!kind) {
      Fail(role + " card: " + card.session->Error());
      card.session->Close();
      return std::nullopt;
    }
    card.kind = *kind;
    if (sourceKind_ && card.kind != *sourceKind_) {
      const std::string from = CardKindName(*sourceKind_);
      Fail(role == "source" ? "the source card is no longer a " + from + " card"
                            : "the source is a " + from + " card and the destination a " + CardKindName(card.kind) +
                                  " card: a " + from + " save cannot be written to a " + CardKindName(card.kind) + " card");
      card.session->Close();
      return std::nullopt;
    }
    std::string error;
    card.volume = OpenCardVolume(card.kind, card.session->Port(), host_, &error);
    if (card.volume) {
      host_.SetProgressRange(0, 10);
      const bool loaded = card.volume->Load();
      host_.SetProgressRange(0, 0);
      if (loaded) return card;
      error = card.volume->Error();
      if (error.empty()) error = card.kind == CardKind::Ps2 ? "cannot read the allocation table" : "cannot read the card directory";
    }
    Fail(role + " card: " + (error.empty() ? "cannot read the card" : error));
    card.volume.reset();
    card.session->Close();
    return std::nullopt;
  }

  // Closes the card after a step that went through; a failed close fails the step.
  bool Close(OpenCard& card, const std::string& role) {
    card.volume.reset();
    if (card.session->Close()) return true;
    return Fail(role + " card: " + card.session->Error() + " (CARDLINK_TRACE=1 shows why)");
  }

  // Every named save read from the source before the destination is touched.
  bool ReadSource() {
    auto card = Open(request_.from, "source");
    if (!card) return false;
    sourceKind_ = card->kind;
    std::vector<std::string> missing;
    for (const std::string& name : request_.names) {
      if (!card->volume->Contains(name)) missing.push_back("\"" + std::string(TrimCardText(name)) + "\"");
    }
    if (!missing.empty()) {
      card->session->Close();
      return Fail(std::string(missing.size() == 1 ? "no save named " : "no saves named ") + JoinNames(missing) +
                  " on the source card");
    }
    for (const std::string& name : request_.names) {
      host_.ShowNotice(host_.Text(UiText::BackingUpText), name);
      host_.SetProgressRange(0, 64);
      auto save = card->volume->Export(name);
      host_.SetProgressRange(0, 0);
      host_.CloseNotices();
      if (!save) {
        card->session->Close();
        return Fail("source card: " + std::string(TrimCardText(name)) + ": " + save.error());
      }
      saves_.push_back(std::move(save.value()));
    }
    return Close(*card, "source");
  }

  // Each save imported in turn, with the overwrite question of upload.
  bool WriteDestination() {
    auto card = Open(request_.to, "destination");
    if (!card) return false;
    for (const Save& save : saves_) {
      const std::string name(TrimCardText(SaveName(save)));
      std::string why;
      // The tables are read again for every save, so each import starts from the card as it is.
      if (!card->volume->Load()) why = card->volume->Error().empty() ? "cannot read the card" : card->volume->Error();
      if (why.empty()) {
        host_.ShowNotice(host_.Text(UiText::UploadingText), name);
        const SaveImport result = card->volume->Import(save, true, false);
        host_.SetProgressRange(0, 0);
        host_.CloseNotices();
        if (result == SaveImport::Written) {
          written_.push_back(name);
          continue;
        }
        if (result == SaveImport::Declined) {
          why = host_.QuestionRefused() ? host_.LastError() : "not overwritten";
        } else {
          why = card->volume->Error().empty() ? "the copy failed" : card->volume->Error();
        }
      }
      // What was written before stays; closing keeps it.
      card->volume.reset();
      const bool closed = card->session->Close();
      return Fail("destination card: " + name + ": " + why +
                  (closed ? "" : std::string("; ") + AdapterSession::kCloseFailed));
    }
    return Close(*card, "destination");
  }

  // The destination opened again and each copy read back: only a copy equal to what the
  // source held counts, and only counted copies are ever deleted from the source.
  bool VerifyDestination() {
    auto card = Open(request_.to, "destination");
    if (!card) return false;
    for (const Save& save : saves_) {
      const std::string name(TrimCardText(SaveName(save)));
      auto copy = card->volume->Export(name);
      if (!copy || !SameSave(save, copy.value())) {
        card->session->Close();
        return Fail("destination card: " + name + ": " +
                    (copy ? std::string("the copy differs from the source") : "the copy cannot be read back: " + copy.error()));
      }
    }
    if (!Close(*card, "destination")) return false;
    copied_ = written_;
    return true;
  }

  // The source opened again; each save deleted only while it is still the one that was copied.
  bool DeleteFromSource() {
    auto card = Open(request_.from, "source");
    if (!card) return false;
    for (const Save& save : saves_) {
      const std::string name(TrimCardText(SaveName(save)));
      auto now = card->volume->Export(name);
      if (!now || !SameSave(save, now.value())) {
        card->session->Close();
        return Fail("source card: " + name + ": " +
                    (now ? std::string("changed since it was copied; not deleted") : now.error()));
      }
      host_.ShowNotice(host_.Text(UiText::DeletingText), name);
      host_.SetProgressRange(0, 16);
      const bool deleted = card->volume->Delete(name);
      host_.SetProgressRange(0, 0);
      host_.CloseNotices();
      if (!deleted) {
        const std::string why = card->volume->Error().empty() ? "delete failed" : card->volume->Error();
        card->volume.reset();
        card->session->Close();
        return Fail("source card: " + name + ": " + why);
      }
      moved_.push_back(name);
    }
    return Close(*card, "source");
  }

  Adapter& adapter_;
  CliHost& host_;
  CopyRequest request_;
  std::optional<CardKind> sourceKind_;
  std::vector<Save> saves_;
  std::vector<std::string> written_;  // imported on the destination
  std::vector<std::string> copied_;   // read back equal from the destination
  std::vector<std::string> moved_;    // deleted from the source
};

}  // namespace

bool IsCopyCommand(const std::string& command) { return command == kCommand; }

int RunCopyCommand(Adapter& adapter, CliHost& host, const std::vector<std::string>& args) {
  std::string error;
  auto request = ParseRequest(args, &error);
  if (!request) return Failure(kCommand, error);
  return Copier(adapter, host, std::move(*request)).Run();
}

}  // namespace memdeck::cli
