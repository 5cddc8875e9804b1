// Shared body of the card fuzz targets: a card is opened, checked, listed and every save
// exported, then repaired and opened afresh. Traps on what must never happen:
// - a card the check calls clean that fails to list or export a save, or that the repair
//   changes;
// - a repair that says nothing remains while a fresh check still finds problems (of those the
//   repair's report covers), or the card then fails to open, list or export;
// - a second repair that still finds something to change;
// - a save that exported before the repair and is missing or different after it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "memdeck/card/card_volume.h"
#include "memdeck/core/recording_host.h"
#include "memdeck/core/safe_name.h"

namespace memdeck::fuzz {

// Says why before trapping, so a crash log reads on its own.
[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "card fuzz: %s%s%.*s\n", what, detail.empty() ? "" : ": ", static_cast<int>(detail.size()),
               detail.data());
  __builtin_trap();
}

// MEMDECK_FUZZ_VERBOSE set: every step's findings on stderr, for reading a reproducer.
inline void Tell(const char* step, const std::vector<std::string>& lines) {
  static const bool verbose = std::getenv("MEMDECK_FUZZ_VERBOSE") != nullptr;
  if (!verbose) return;
  std::fprintf(stderr, "card fuzz: %s (%zu)\n", step, lines.size());
  for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
}

// What a save must keep through a repair: its name, its files' names and their data (the
// entries' cluster numbers and times are the card's business).
inline std::vector<std::string> SaveContent(const Save& save) {
  std::vector<std::string> parts{SaveName(save)};
  if (const auto* ps2 = std::get_if<Ps2Save>(&save)) {
    for (const Ps2SaveFile& f : ps2->files) {
      parts.push_back(f.entry.Name());
      parts.emplace_back(f.data.begin(), f.data.end());
    }
  } else {
    const auto& ps1 = std::get<Ps1Save>(save);
    parts.emplace_back(ps1.data.begin(), ps1.data.end());
  }
  return parts;
}

// Lines a repair may give for a clean card: the open's own recovery of an interrupted
// rewrite is not a change the check could have found.
inline bool OnlyOpenRecovery(const std::vector<std::string>& repaired) {
  for (const std::string& line : repaired)
    if (line.rfind("finished the interrupted rewrite", 0) != 0) return false;
  return true;
}

// covered: of a fresh check's problems, those a repair's `remaining` speaks for.
inline void FuzzVolume(CardKind kind, CardPort& port,
                       const std::function<std::vector<std::string>(const VolumeCheck&)>& covered) {
  RecordingHost host;
  auto volume = OpenCardVolume(kind, port, host);
  if (!volume || !volume->Load()) return;
  auto check = volume->Check();
  if (!check) return;
  const bool clean = check->ok();
  Tell("check", check->problems);
  auto listed = volume->List();
  if (clean && !listed) Fail("a clean card fails to list", volume->Error());

  std::map<std::string, int> uses;
  if (listed)
    for (const VolumeSave& s : *listed) ++uses[std::string(TrimCardText(s.name))];
  std::map<std::string, std::vector<std::string>> before;
  if (listed) {
    for (const VolumeSave& s : *listed) {
      const std::string key(TrimCardText(s.name));
      if (key.empty() || key == "." || key == "..") continue;
      auto save = volume->Export(s.name);
      if (!save) {
        if (clean) Fail("a save of a clean card fails to export", volume->Error());
        continue;
      }
      if (uses[key] == 1) before[key] = SaveContent(save.value());
    }
  }

  auto repair = volume->Repair();
  if (!repair) {
    if (clean) Fail("the repair of a clean card fails", volume->Error());
    return;
  }
  Tell("repaired", repair->repaired);
  Tell("remaining", repair->remaining);
  if (clean && !OnlyOpenRecovery(repair->repaired)) Fail("the repair changed a clean card", repair->repaired.front());

  RecordingHost host2;
  auto again = OpenCardVolume(kind, port, host2);
  // It opened and checked before the repair: it must after it.
  if (!again || !again->Load()) Fail("a repaired card fails to open", again ? again->Error() : "");
  auto recheck = again->Check();
  if (!recheck) Fail("a repaired card fails to check", again->Error());
  Tell("check after the repair", recheck->problems);
  if (const auto left = covered(recheck.value()); repair->ok() && !left.empty())
    Fail("a repaired card still has findings", left.front());
  auto relisted = again->List();
  if (recheck->ok() && !relisted) Fail("a repaired clean card fails to list", again->Error());
  if (recheck->ok()) {
    for (const VolumeSave& s : *relisted) {
      const std::string_view key = TrimCardText(s.name);
      if (key.empty() || key == "." || key == "..") continue;
      if (!again->Export(s.name)) Fail("a save of a repaired clean card fails to export", again->Error());
    }
  }
  for (const auto& [name, content] : before) {
    auto save = again->Export(name);
    if (!save) Fail("a save that exported before the repair is gone", name);
    if (SaveContent(save.value()) != content) Fail("a save changed in the repair", name);
  }
  auto second = again->Repair();
  if (!second) Fail("a second repair fails", again->Error());
  if (!OnlyOpenRecovery(second->repaired)) Fail("a second repair still changes the card", second->repaired.front());
}

}  // namespace memdeck::fuzz
