// memdeck-cli copy, end to end: the built program between two card images of each kind, with
// the virtual adapters' fault injection for a card pulled at any point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "memdeck/cli/tests/cli_test_support.h"
#include "memdeck/saves/ps1_save_file.h"
#include "memdeck/saves/psu.h"

namespace memdeck {
namespace {

namespace fs = std::filesystem;

using Result = clitest::CliRun;
using clitest::Bytes;
using clitest::Put;
using clitest::Sh;

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

struct KindCase {
  const char* kind;   // format-image --kind
  const char* other;  // the other kind
  const char* image;  // image file extension
  const char* save;   // save file extension
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.kind; }

// Saves of one kind, all made from one real save under other names, with their data changed
// where a test needs two saves of one name to differ.
class CliCopy : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override { dir_ = clitest::FreshTestDir("cli_copy_"); }
  void TearDown() override { fs::remove_all(dir_); }

  bool Ps2() const { return std::string(GetParam().kind) == "ps2"; }

  Result Run(const std::string& args, const std::string& env = "") {
    return clitest::RunInShell("env -u CARDLINK_DEVICE -u CARDLINK_SIM_FAULT " + env + " " + Sh(MEMDECK_CLI_PATH) + " " + args,
                               dir_);
  }

  // A formatted card image of the kind (or of the other kind).
  fs::path Card(const std::string& name, bool otherKind = false) {
    const fs::path path = dir_ / (name + (otherKind ? (Ps2() ? ".mcd" : ".ps2") : GetParam().image));
    const Result r = Run("format-image " + Sh(path.string()) + " --kind " + (otherKind ? GetParam().other : GetParam().kind));
    EXPECT_EQ(r.code, 0) << r.err;
    return path;
  }
  static std::string Spec(const fs::path& card) { return Sh("image:" + card.string()); }

  // The real save of the kind renamed (PS1 names keep their 20 bytes), its data marked with
  // mark when nonzero, written as a save file. extraKb adds a file of that size (PS2 only).
  fs::path SaveFile(const std::string& name, uint8_t mark = 0, uint32_t extraKb = 0) {
    const fs::path out = dir_ / (name + GetParam().save);
    if (Ps2()) {
      auto save = ParsePsu(Bytes(fs::path(MEMDECK_SAMPLES_DIR) / "BESCES-50501REZ.psu"));
      EXPECT_TRUE(save.ok()) << save.error();
      if (!save) return out;
      save->header.SetName(name);
      if (mark != 0) save->files.back().data.back() = mark;
      if (extraKb != 0) {
        Ps2SaveFile file;
        file.entry = Ps2DirEntry::Make(kPs2ModeFile, extraKb * 1024, "fill.bin");
        file.data.assign(extraKb * 1024u, 0x5A);
        save->files.push_back(file);
        save->header.SetLength(static_cast<uint32_t>(save->files.size() + 2));
      }
      Put(out, SerializePsu(save.value()));
      return out;
    }
    std::string error;
    auto save = ParsePs1SaveFile(Bytes(fs::path(MEMDECK_SAVE_SAMPLES) / "BASLUS-006620000000A.ps1"), &error);
    EXPECT_TRUE(save.has_value()) << error;
    if (!save) return out;
    EXPECT_EQ(name.size(), 20u);
    std::copy(name.begin(), name.end(), save->frame.bytes.begin() + 0x0A);
    save->frame.UpdateChecksum();
    if (mark != 0) save->data.back() = mark;
    Put(out, save->Serialize());
    return out;
  }

  // Save names of the kind: PS1 names are as long as the real save's.
  std::string Name(int n) const {
    const std::string digits = std::to_string(100 + n);
    return Ps2() ? "BESCES-50501R" + digits : "BASLUS-00662000000" + digits.substr(1);
  }

  void Upload(const fs::path& card, const std::vector<fs::path>& files) {
    std::string args = "--yes --device " + Spec(card) + " upload";
    for (const fs::path& f : files) args += " " + Sh(f.string());
    const Result r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
  }

  std::vector<std::string> List(const fs::path& card) {
    const Result r = Run("--device " + Spec(card) + " list");
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < r.out.size()) {
      const std::size_t end = r.out.find('\n', at);
      const std::string line = r.out.substr(at, end - at);
      names.push_back(line.substr(0, line.find('\t')));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return names;
  }

  // The save as the card holds it, written out as a save file of the kind. A PSU keeps the
  // card's cluster and directory numbers, which are the card's own: they are cleared for
  // comparing.
  std::vector<uint8_t> Backup(const fs::path& card, const std::string& name) {
    const fs::path out = dir_ / ("backup" + std::string(GetParam().save));
    fs::remove(out);
    const Result r = Run("--device " + Spec(card) + " backup " + name + " " + Sh(out.string()));
    EXPECT_EQ(r.code, 0) << r.err;
    if (!Ps2()) return Bytes(out);
    auto save = ParsePsu(Bytes(out));
    EXPECT_TRUE(save.ok()) << save.error();
    if (!save) return {};
    auto clear = [](Ps2DirEntry& e) { std::fill_n(e.bytes.begin() + Ps2DirEntry::kCluster, 8, uint8_t{0}); };
    for (Ps2DirEntry* e : {&save->header, &save->dot, &save->dotdot}) clear(*e);
    for (Ps2SaveFile& f : save->files) clear(f.entry);
    return SerializePsu(save.value());
  }

  void ExpectSound(const fs::path& card) {
    const Result r = Run("--device " + Spec(card) + " check");
    EXPECT_EQ(r.code, 0) << card << ": " << r.out << r.err;
  }

  fs::path dir_;
};

TEST_P(CliCopy, CopiesThenMovesSavesUnchanged) {
  const fs::path src = Card("src");
  const fs::path dst = Card("dst");
  const fs::path dst2 = Card("dst2");
  const std::string a = Name(1);
  const std::string b = Name(2);
  Upload(src, {SaveFile(a, 0x11), SaveFile(b, 0x22)});
  const auto savedA = Backup(src, a);
  const auto savedB = Backup(src, b);
  ASSERT_FALSE(savedA.empty());

  Result r = Run("copy --from " + Spec(src) + " --to " + Spec(dst) + " " + a + " " + b);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "copied " + a + "\ncopied " + b + "\n");
  EXPECT_EQ(List(src), (std::vector<std::string>{a, b}));
  EXPECT_EQ(List(dst), (std::vector<std::string>{a, b}));
  EXPECT_EQ(Backup(dst, a), savedA);
  EXPECT_EQ(Backup(dst, b), savedB);
  ExpectSound(dst);

  // Moved through the virtual parallel adapter, one save of two.
  r = Run("copy --move --from=" + Sh("image-parallel:" + src.string()) + " --to=" + Spec(dst2) + " " + b);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "moved " + b + "\n");
  EXPECT_EQ(List(src), (std::vector<std::string>{a}));
  EXPECT_EQ(List(dst2), (std::vector<std::string>{b}));
  EXPECT_EQ(Backup(dst2, b), savedB);
  ExpectSound(src);
  ExpectSound(dst2);
}

TEST_P(CliCopy, OverwriteOnlyWhenAnswered) {
  const fs::path src = Card("src");
  const fs::path dst = Card("dst");
  const std::string a = Name(1);
  Upload(src, {SaveFile(a, 0x11)});
  Upload(dst, {SaveFile(a, 0x77)});
  const auto fromSrc = Backup(src, a);
  const auto onDst = Backup(dst, a);
  ASSERT_NE(fromSrc, onDst);

  // Without --yes and no terminal the question is refused: nothing changes anywhere.
  Result r = Run("copy --move --from " + Spec(src) + " --to " + Spec(dst) + " " + a);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("use --yes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(nothing copied)"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(Backup(dst, a), onDst);
  EXPECT_EQ(Backup(src, a), fromSrc);

  r = Run("--yes copy --move --from " + Spec(src) + " --to " + Spec(dst) + " " + a);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "moved " + a + "\n");
  EXPECT_EQ(Backup(dst, a), fromSrc);
  EXPECT_TRUE(List(src).empty());
  ExpectSound(dst);
}

TEST_P(CliCopy, NoSpaceStopsAndSaysWhatWasWritten) {
  const fs::path src = Card("src");
  const fs::path dst = Card("dst");
  const std::string a = Name(1);
  const std::string b = Name(2);
  Upload(src, {SaveFile(a, 0x11), SaveFile(b, 0x22)});
  // The destination keeps room for one save of the two.
  if (Ps2()) {
    Upload(dst, {SaveFile(Name(50), 0, 8000)});
  } else {
    std::vector<fs::path> fill;
    for (int n = 50; n < 64; ++n) fill.push_back(SaveFile(Name(n)));
    Upload(dst, fill);
  }
  const Result info = Run("--device " + Spec(dst) + " info");
  const std::size_t at = info.out.find("free_kb: ");
  ASSERT_NE(at, std::string::npos) << info.out << info.err;
  const int freeKb = std::stoi(info.out.substr(at + 9));
  ASSERT_GE(freeKb, Ps2() ? 54 : 8);
  ASSERT_LT(freeKb, Ps2() ? 108 : 16);

  const Result r = Run("copy --move --from " + Spec(src) + " --to " + Spec(dst) + " " + a + " " + b);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("destination card: " + b + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(written to the destination: " + a + "; nothing deleted from the source)"), std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(List(src), (std::vector<std::string>{a, b}));
  EXPECT_TRUE(Has(List(dst), a));
  EXPECT_FALSE(Has(List(dst), b));
  ExpectSound(dst);
}

// Refused before anything is written: both cards stay byte for byte as they were.
TEST_P(CliCopy, RefusalsTouchNoCard) {
  const fs::path src = Card("src");
  const fs::path dst = Card("dst");
  const fs::path other = Card("other", true);
  const std::string a = Name(1);
  Upload(src, {SaveFile(a)});
  const std::string from = " --from " + Spec(src);
  struct Case {
    std::string args;
    std::string reason;
  };
  const Case cases[] = {
      {"copy" + from + " --to " + Spec(dst) + " " + a + " " + Name(9), "no save named \"" + Name(9) + "\" on the source card (nothing copied)"},
      {"copy" + from + " --to " + Spec(dst) + " " + Name(8) + " " + Name(9),
       "no saves named \"" + Name(8) + "\", \"" + Name(9) + "\" on the source card (nothing copied)"},
      {"copy" + from + " --to " + Spec(other) + " " + a,
       std::string("a ") + (Ps2() ? "PS2" : "PS1") + " save cannot be written to a " + (Ps2() ? "PS1" : "PS2") +
           " card (nothing copied)"},
      {"copy --move" + from + " --to " + Spec(src) + " " + a, "--from and --to name the same card"},
      {"copy --move" + from + " --to " + Sh("image-parallel:" + (dir_ / "." / src.filename()).string()) + " " + a,
       "--from and --to name the same card"},
      {"copy" + from + " --to " + Spec(dst) + " " + a + " " + a, "\"" + a + "\" is named twice"},
      {"copy" + from + " " + a, "usage: copy --from SPEC --to SPEC [--move] NAME..."},
      {"copy" + from + " --to " + Spec(dst), "usage: copy --from SPEC --to SPEC [--move] NAME..."},
      {"copy" + from + " --to", "--to needs a device"},
      {"copy" + from + from + " --to " + Spec(dst) + " " + a, "--from is given twice"},
      {"copy" + from + " --to " + Spec(dst) + " --force " + a, "unknown option --force"},
      {"copy" + from + " --to " + Sh("image:" + (dir_ / "missing.img").string()) + " " + a, "destination card: "},
  };
  const auto srcBytes = Bytes(src);
  const auto dstBytes = Bytes(dst);
  const auto otherBytes = Bytes(other);
  for (const Case& c : cases) {
    const Result r = Run("--yes " + c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err.rfind("memdeck-cli: copy: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Bytes(src), srcBytes) << c.args;
    EXPECT_EQ(Bytes(dst), dstBytes) << c.args;
    EXPECT_EQ(Bytes(other), otherBytes) << c.args;
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing.img"));
}

// A card pulled at every point of a move in turn (each open of a virtual adapter counts its
// operations from 1, so one number strikes the source's read, the destination's writes, the
// read-back or the deletion): whatever fails, a save gone from the source is on the
// destination, and the failure line says what was done.
TEST_P(CliCopy, PulledCardNeverLosesASave) {
  const fs::path src = Card("src");
  const fs::path dst = Card("dst");
  const std::string a = Name(1);
  const std::string b = Name(2);
  Upload(src, {SaveFile(a, 0x11), SaveFile(b, 0x22)});
  const auto srcImage = Bytes(src);
  const auto dstImage = Bytes(dst);

  bool sourceFailed = false;
  bool halfway = false;
  bool moved = false;
  const int step = Ps2() ? 9 : 7;
  for (int n = 1; n < 4000 && !moved; n += step) {
    Put(src, srcImage);
    Put(dst, dstImage);
    const Result r = Run("--yes copy --move --from " + Spec(src) + " --to " + Spec(dst) + " " + a + " " + b,
                         "CARDLINK_SIM_FAULT=pull:" + std::to_string(n));
    const auto onSrc = List(src);
    const auto onDst = List(dst);
    SCOPED_TRACE("pull:" + std::to_string(n) + " " + r.err);
    if (r.code == 0) {
      EXPECT_EQ(r.out, "moved " + a + "\nmoved " + b + "\n");
      EXPECT_TRUE(onSrc.empty());
      EXPECT_EQ(onDst, (std::vector<std::string>{a, b}));
      moved = true;
      continue;
    }
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    for (const std::string& name : {a, b}) {
      if (Has(onSrc, name)) continue;
      EXPECT_TRUE(Has(onDst, name)) << name << " is on neither card";
      EXPECT_NE(r.err.find("deleted from the source: "), std::string::npos);
    }
    if (r.err.find("source card: ") != std::string::npos && r.err.find("(nothing copied)") != std::string::npos) {
      sourceFailed = true;
      EXPECT_EQ(Bytes(dst), dstImage);
    }
    if (r.err.find("destination card: " + b + ": ") != std::string::npos &&
        r.err.find("(written to the destination: " + a + "; nothing deleted from the source)") != std::string::npos) {
      halfway = true;
      EXPECT_EQ(onSrc, (std::vector<std::string>{a, b}));
      EXPECT_TRUE(Has(onDst, a));
    }
  }
  EXPECT_TRUE(sourceFailed);
  EXPECT_TRUE(halfway);
  EXPECT_TRUE(moved);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CliCopy,
                         ::testing::Values(KindCase{"ps2", "ps1", ".ps2", ".psu"}, KindCase{"ps1", "ps2", ".mcd", ".ps1"}),
                         [](const ::testing::TestParamInfo<KindCase>& param) { return std::string(param.param.kind); });

}  // namespace
}  // namespace memdeck
