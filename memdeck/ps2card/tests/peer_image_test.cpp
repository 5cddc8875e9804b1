// Card images made by a peer tool (mymcplus, see tests/data/images/README.md): our formatter
// agrees with the peer's output, and our library reads, checks and backs up a save the peer
// imported.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "memdeck/ps2card/ps2_check.h"
#include "memdeck/ps2card/ps2_image.h"
#include "memdeck/ps2card/tps2lib.h"
#include "memdeck/saves/psu.h"
#include "test_host.h"

namespace memdeck {
namespace {

namespace fs = std::filesystem;
using testing::TestHost;

// The image's bytes (gzip through zlib); empty when the file cannot be read.
std::vector<uint8_t> Gunzip(const fs::path& path) {
  std::vector<uint8_t> out;
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return out;
  std::vector<uint8_t> chunk(1 << 16);
  for (;;) {
    const int n = gzread(in, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (n < 0) {
      out.clear();
      break;
    }
    if (n == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
  gzclose(in);
  return out;
}

// The 512 data bytes of each 528-byte page.
std::vector<uint8_t> DataPages(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> pages;
  pages.reserve(raw.size() / 528 * 512);
  for (std::size_t off = 0; off + 528 <= raw.size(); off += 528) pages.insert(pages.end(), raw.begin() + off, raw.begin() + off + 512);
  return pages;
}

std::vector<uint8_t> PeerCard(const std::string& name) {
  const auto raw = Gunzip(fs::path(MEMDECK_PEER_IMAGES) / name);
  EXPECT_EQ(raw.size(), 16384u * 528) << name;
  return DataPages(raw);
}

std::span<const uint8_t> Page(const std::vector<uint8_t>& pages, uint32_t p) {
  return std::span(pages).subspan(std::size_t{p} * kPs2PageSize, kPs2PageSize);
}

TEST(PeerImage, OurFormatAgreesWithThePeers) {
  const auto peer = PeerCard("mymcplus-formatted-8mb-ecc.ps2.gz");
  ASSERT_EQ(peer.size(), 16384u * 512);
  const auto ours = MakeFormattedPs2Card(1);
  ASSERT_EQ(ours.size(), peer.size());

  // Superblock: every field (magic, version, sizes, table places, backup blocks, bad-block
  // list, card type and flags).
  const auto sbPeer = Page(peer, 0).first(Ps2Superblock::kSize);
  const auto sbOurs = Page(ours, 0).first(Ps2Superblock::kSize);
  for (std::size_t i = 0; i < Ps2Superblock::kSize; ++i) EXPECT_EQ(sbOurs[i], sbPeer[i]) << "superblock byte " << i;
  const auto parsed = Ps2Superblock::Parse(Page(peer, 0));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->allocOffset, 41u);
  EXPECT_EQ(parsed->allocEnd, 8135u);
  EXPECT_EQ(parsed->indirectClusters[0], 8u);

  // The indirect table and the allocation table, byte for byte.
  for (uint32_t p = 16; p < 82; ++p) {
    if (p == 17) continue;  // the indirect cluster's second page: unused (the peer leaves it zero)
    const auto a = Page(peer, p);
    const auto b = Page(ours, p);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "table page " << p;
  }
  // Root "." and "..": everything but the two times.
  for (uint32_t p : {82u, 83u}) {
    const auto a = Page(peer, p);
    const auto b = Page(ours, p);
    for (std::size_t i = 0; i < kPs2PageSize; ++i) {
      const bool time = (i >= 0x08 && i < 0x10) || (i >= 0x18 && i < 0x20);
      if (!time) {
        EXPECT_EQ(b[i], a[i]) << "root page " << p << " byte " << i;
      }
    }
  }
  // Free space: the peer's df says 8329216 bytes (8134 clusters).
  for (const auto* card : {&peer, &ours}) {
    MemoryPs2Card port(*card);
    TestHost host;
    TPS2Lib lib(port, host);
    ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat()) << lib.LastError();
    EXPECT_EQ(lib.FreeKb(), 8134u);
    auto report = CheckPs2Card(port, host);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->problems, std::vector<std::string>{});
  }
}

TEST(PeerImage, ASaveThePeerImportedIsListedCheckedAndBackedUp) {
  const auto peer = PeerCard("mymcplus-rez-8mb-ecc.ps2.gz");
  ASSERT_EQ(peer.size(), 16384u * 512);
  MemoryPs2Card port(peer);
  TestHost host;
  auto report = CheckPs2Card(port, host);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->problems, std::vector<std::string>{});

  TPS2Lib lib(port, host);
  ASSERT_TRUE(lib.DetectCardSize() && lib.LoadFat()) << lib.LastError();
  EXPECT_EQ(lib.FreeKb(), 8080u);  // the peer's df: 8273920 bytes
  auto saves = lib.ScanSaves();
  ASSERT_TRUE(saves.ok()) << saves.error();
  ASSERT_EQ(saves->size(), 1u);
  EXPECT_EQ(saves->front().dir.Name, "BESCES-50501REZ");
  ASSERT_TRUE(lib.ReadTitles(saves.value()));
  EXPECT_EQ(saves->front().titleUtf8, "Ｒｅｚ");
  EXPECT_EQ(saves->front().ListedKb(), 53u);

  auto archive = lib.ExportSaveArchive("BESCES-50501REZ");
  ASSERT_TRUE(archive.ok()) << archive.error();
  std::vector<std::string> names;
  for (const auto& f : archive->files) names.push_back(f.entry.Name());
  EXPECT_EQ(names, (std::vector<std::string>{"icon.sys", "rez.ico", "BESCES-50501REZ"}));
  // Byte for byte the archive the peer imported, where the samples are at hand.
  const fs::path psu = fs::path(MEMDECK_SAMPLES_DIR) / "BESCES-50501REZ.psu";
  if (!fs::exists(psu)) GTEST_SKIP() << psu << " is absent: the archive's bytes are not compared";
  std::ifstream in(psu, std::ios::binary);
  const std::vector<uint8_t> want((std::istreambuf_iterator<char>(in)), {});
  auto bytes = lib.ExportSave(saves->front().dir.Cluster, "BESCES-50501REZ");
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  auto wantSave = ParsePsu(want);
  auto gotSave = ParsePsu(bytes.value());
  ASSERT_TRUE(wantSave.ok() && gotSave.ok());
  ASSERT_EQ(gotSave->files.size(), wantSave->files.size());
  for (std::size_t i = 0; i < wantSave->files.size(); ++i) {
    EXPECT_EQ(gotSave->files[i].entry.Name(), wantSave->files[i].entry.Name());
    EXPECT_TRUE(gotSave->files[i].data == wantSave->files[i].data) << wantSave->files[i].entry.Name();
  }
}

}  // namespace
}  // namespace memdeck
