// The exported C interface, loaded as the shared library, over virtual adapters.
#include <cardlink.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Filled(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

constexpr size_t kSmallPs2 = 1024 * 528;
constexpr size_t kPs1 = 131072;

class CardlinkApi : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"CARDLINK_DEVICE", "CARDLINK_SIM_FAULT", "CARDLINK_TRACE", "CARDLINK_USB"}) {
      ::unsetenv(name);
    }
    std::string templ = (fs::temp_directory_path() / "cardlink-api-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    CloseDevice();
    ::unsetenv("CARDLINK_TRACE");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path NewImage(const std::string& name, size_t size, uint8_t fill = 0xFF) {
    const fs::path path = dir_ / name;
    WriteFile(path, Bytes(size, fill));
    return path;
  }
  static void Use(const std::string& kind, const fs::path& path) {
    ::setenv("CARDLINK_DEVICE", (kind + ":" + path.string()).c_str(), 1);
  }
  // Runs `body` with trace lines on and returns them.
  template <typename F>
  static std::string Traced(F body) {
    ::setenv("CARDLINK_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    body();
    std::string lines = testing::internal::GetCapturedStderr();
    ::unsetenv("CARDLINK_TRACE");
    return lines;
  }

  fs::path dir_;
};

// Names of the defined, default-visibility symbols in an ELF file's dynamic symbol table.
std::set<std::string> ExportedSymbols(const fs::path& library) {
  const Bytes file = ReadFile(library);
  std::set<std::string> names;
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    return names;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i) {
    const size_t at = header.e_shoff + i * header.e_shentsize;
    if (at + sizeof(Elf64_Shdr) > file.size()) return names;
    std::memcpy(&sections[i], file.data() + at, sizeof(Elf64_Shdr));
  }
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[section.sh_link];
    for (size_t off = 0; off + sizeof(Elf64_Sym) <= section.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, file.data() + section.sh_offset + off, sizeof symbol);
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0) continue;
      if (ELF64_ST_BIND(symbol.st_info) == STB_LOCAL) continue;
      if (ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT) continue;
      names.insert(reinterpret_cast<const char*>(file.data() + strings.sh_offset + symbol.st_name));
    }
  }
  return names;
}

TEST(CardlinkExports, OnlyTheInterfaceFunctionsAreExported) {
  const std::set<std::string> expected = {
      "OpenDevice",   "CloseDevice",  "IsOpen",         "IsUSB",       "DriverHandle",
      "SetCardType",  "GetCard",      "PS2CardRead",    "PS2CardWrite", "PS2CardErasure",
      "PS1CardRead",  "PS1CardWrite", "PS1CardDelete",  "PS2PageReach"};
  EXPECT_EQ(ExportedSymbols(CARDLINK_LIBRARY_PATH), expected);
}

TEST_F(CardlinkApi, VirtualUsbAdapterOverAnImage) {
  const fs::path image = NewImage("card.ps2", kSmallPs2);
  Use("image", image);
  EXPECT_EQ(IsOpen(), 0);
  EXPECT_EQ(DriverHandle(), -1);
  ASSERT_EQ(OpenDevice(), 1);
  EXPECT_EQ(IsOpen(), 1);
  EXPECT_EQ(IsUSB(), 1);
  EXPECT_NE(DriverHandle(), -1);
  EXPECT_EQ(GetCard(), CARDLINK_CARD_PS2);
  Bytes page = Filled(512, 3);
  EXPECT_EQ(PS2CardWrite(600, page.data(), 512), 512);
  EXPECT_EQ(PS2CardRead(600, Bytes(512).data(), 513), CARDLINK_ERR_LENGTH);
  EXPECT_EQ(CloseDevice(), 1);
  EXPECT_EQ(IsOpen(), 0);
  EXPECT_EQ(DriverHandle(), -1);
  EXPECT_EQ(PS2CardRead(600, page.data(), 512), CARDLINK_ERR_NOT_OPEN);
  EXPECT_EQ(PS2CardErasure(0), 0);
  EXPECT_EQ(GetCard(), 0);

  const Bytes saved = ReadFile(image);
  ASSERT_EQ(saved.size(), kSmallPs2);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), saved.begin() + 600 * 528));
}

// A 64 MB card image: the virtual USB adapter reaches its upper half; the parallel one, like
// both real adapters, stops at page 65535.
TEST_F(CardlinkApi, PageReachOfTheVirtualAdapters) {
  constexpr size_t kPages = 131072;
  const fs::path image = NewImage("big.ps2", kPages * 512);
  EXPECT_EQ(PS2PageReach(), 0);
  Use("image", image);
  ASSERT_EQ(OpenDevice(), 1);
  EXPECT_EQ(PS2PageReach(), 131072);
  const Bytes high = Filled(512, 5);
  const Bytes low = Filled(512, 77);
  EXPECT_EQ(PS2CardWrite(0x1FFF0, const_cast<uint8_t*>(high.data()), 512), 512);
  EXPECT_EQ(PS2CardWrite(0xFFF0, const_cast<uint8_t*>(low.data()), 512), 512);
  Bytes read(512);
  EXPECT_EQ(PS2CardRead(0x1FFF0, read.data(), 512), 512);
  EXPECT_EQ(read, high);
  EXPECT_EQ(PS2CardErasure(0x1FFF0), 1);  // a 16-page block of the upper half only
  EXPECT_EQ(PS2CardRead(0xFFF0, read.data(), 512), 512);
  EXPECT_EQ(read, low);
  EXPECT_EQ(PS2CardRead(0x1FFF0, read.data(), 512), 512);
  EXPECT_EQ(read, Bytes(512, 0xFF));
  EXPECT_EQ(PS2CardWrite(0x1FFF1, const_cast<uint8_t*>(high.data()), 512), 512);
  EXPECT_LT(PS2CardRead(0x20000, read.data(), 512), 0);  // past the card
  ASSERT_EQ(CloseDevice(), 1);
  const Bytes saved = ReadFile(image);
  ASSERT_EQ(saved.size(), kPages * 512);
  EXPECT_TRUE(std::equal(high.begin(), high.end(), saved.begin() + 0x1FFF1 * 512));
  EXPECT_TRUE(std::equal(low.begin(), low.end(), saved.begin() + 0xFFF0 * 512));

  Use("image-parallel", image);
  ASSERT_EQ(OpenDevice(), 1);
  EXPECT_EQ(PS2PageReach(), 65536);
  ASSERT_EQ(CloseDevice(), 1);
  EXPECT_EQ(PS2PageReach(), 0);
}

TEST_F(CardlinkApi, ClosedDeviceClosesAgainWithoutAdapterTraffic) {
  const std::string lines = Traced([] { EXPECT_EQ(CloseDevice(), 1); });
  EXPECT_EQ(lines, "CloseDevice\n");
}

TEST_F(CardlinkApi, VirtualParallelAdapterOverAPs1Image) {
  const fs::path image = NewImage("card.mcr", kPs1, 0x00);
  Use("image-parallel", image);
  ASSERT_EQ(OpenDevice(), 1);
  EXPECT_EQ(IsUSB(), 0);
  EXPECT_EQ(GetCard(), CARDLINK_CARD_PS1);
  Bytes frame = Filled(128, 9);
  EXPECT_EQ(PS1CardWrite(64, frame.data(), 128), 128);
  EXPECT_EQ(PS1CardWrite(64, frame.data(), 129), CARDLINK_ERR_LENGTH);
  EXPECT_EQ(PS1CardDelete(64, frame.data(), 128), 1);
  Bytes read(512, 0x00);
  EXPECT_EQ(PS1CardRead(64, read.data(), 512), 128);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), read.begin()));
  EXPECT_EQ(CloseDevice(), 1);
  const Bytes saved = ReadFile(image);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), saved.begin() + 64 * 128));
}

TEST_F(CardlinkApi, Ps1DeleteSendsNothingAndNeedsNoDevice) {
  Bytes frame(128, 0);
  EXPECT_EQ(PS1CardDelete(0, frame.data(), 128), 1);
  EXPECT_EQ(PS1CardDelete(5, nullptr, -1), 1);
}

TEST_F(CardlinkApi, OpenWhileOpenKeepsTheDevice) {
  const fs::path first = NewImage("a.ps2", kSmallPs2);
  Use("image", first);
  ASSERT_EQ(OpenDevice(), 1);
  const intptr_t handle = DriverHandle();
  Use("image", NewImage("b.ps2", kSmallPs2));
  EXPECT_EQ(OpenDevice(), 1);
  EXPECT_EQ(DriverHandle(), handle);
}

TEST_F(CardlinkApi, AClosedImageIsFreeForAnotherProgram) {
  const fs::path image = NewImage("held.ps2", kSmallPs2);
  Use("image", image);
  ASSERT_EQ(OpenDevice(), 1);
  const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the session holds the image";
  ASSERT_EQ(CloseDevice(), 1);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "a closed session still holds the image";
  ::flock(fd, LOCK_UN);
  ::close(fd);
  ASSERT_EQ(OpenDevice(), 1);
  EXPECT_EQ(GetCard(), CARDLINK_CARD_PS2);
}

TEST_F(CardlinkApi, LaterOpenOnAnotherImageWorks) {
  const fs::path first = NewImage("a.ps2", kSmallPs2);
  const fs::path second = NewImage("b.ps2", kSmallPs2);
  Bytes one = Filled(512, 1);
  Bytes two = Filled(512, 2);
  Use("image", first);
  ASSERT_EQ(OpenDevice(), 1);
  ASSERT_EQ(PS2CardWrite(0, one.data(), 512), 512);
  ASSERT_EQ(CloseDevice(), 1);
  Use("image", second);
  ASSERT_EQ(OpenDevice(), 1);
  ASSERT_EQ(PS2CardWrite(0, two.data(), 512), 512);
  ASSERT_EQ(CloseDevice(), 1);
  EXPECT_TRUE(std::equal(one.begin(), one.end(), ReadFile(first).begin()));
  EXPECT_TRUE(std::equal(two.begin(), two.end(), ReadFile(second).begin()));
}

TEST_F(CardlinkApi, ParallelOpenNeedsACardUsbOpenDoesNot) {
  ::setenv("CARDLINK_SIM_FAULT", "pull:1", 1);
  Use("image-parallel", NewImage("p.ps2", kSmallPs2));
  EXPECT_EQ(OpenDevice(), 0);
  EXPECT_EQ(IsOpen(), 0);
  Use("image", NewImage("u.ps2", kSmallPs2));
  EXPECT_EQ(OpenDevice(), 1);
  EXPECT_EQ(GetCard(), 0);
  EXPECT_EQ(IsOpen(), 0);
}

struct BadOpenCase {
  const char* name;
  std::string device;  // %s is the test folder
  std::string fault;
  std::string traceNeedle;
};

TEST_F(CardlinkApi, OpenFailuresSayWhy) {
  WriteFile(dir_ / "odd.ps2", Bytes(1000, 0));
  WriteFile(dir_ / "ok.ps2", Bytes(kSmallPs2, 0xFF));
  const BadOpenCase cases[] = {
      {"missing image", "image:" + (dir_ / "none.ps2").string(), "", "none.ps2: no such file"},
      {"unknown size", "image:" + (dir_ / "odd.ps2").string(), "", "odd.ps2: 1,000 bytes is not the size of a PS1 or PS2 card image"},
      {"folder", "image-parallel:" + dir_.string(), "", ": is a folder, not a card image"},
      {"bad fault", "image:" + (dir_ / "ok.ps2").string(), "jam:1", "CARDLINK_SIM_FAULT"},
      {"bad device", "floppy", "", "CARDLINK_DEVICE"},
      {"bad usb ids", "usb:12345:1", "", "CARDLINK_DEVICE"},
  };
  for (const BadOpenCase& c : cases) {
    ::setenv("CARDLINK_DEVICE", c.device.c_str(), 1);
    if (c.fault.empty()) {
      ::unsetenv("CARDLINK_SIM_FAULT");
    } else {
      ::setenv("CARDLINK_SIM_FAULT", c.fault.c_str(), 1);
    }
    int32_t opened = -1;
    const std::string lines = Traced([&] { opened = OpenDevice(); });
    EXPECT_EQ(opened, 0) << c.name;
    EXPECT_EQ(IsOpen(), 0) << c.name;
    EXPECT_NE(lines.find(c.traceNeedle), std::string::npos) << c.name << ": " << lines;
  }
  // An image another program holds.
  ::unsetenv("CARDLINK_SIM_FAULT");
  Use("image", dir_ / "ok.ps2");
  const int held = ::open((dir_ / "ok.ps2").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::string lines = Traced([] { EXPECT_EQ(OpenDevice(), 0); });
  EXPECT_NE(lines.find("ok.ps2 is in use by another program"), std::string::npos) << lines;
  ::close(held);
  EXPECT_EQ(OpenDevice(), 1);
  EXPECT_EQ(CloseDevice(), 1);
}

TEST_F(CardlinkApi, CardTypeIsKeptAcrossFailedOpensAndAppliedLater) {
  Use("image-parallel", dir_ / "missing.ps2");
  SetCardType(2);  // opens the device first: that fails
  EXPECT_EQ(IsOpen(), 0);
  Use("image-parallel", NewImage("p.ps2", kSmallPs2));
  std::string lines = Traced([] { EXPECT_EQ(OpenDevice(), 1); });
  EXPECT_NE(lines.find("Read:88\n"), std::string::npos) << lines;  // command set B
  CloseDevice();
  lines = Traced([] { SetCardType(0x101); });  // low byte 1: command set A
  EXPECT_EQ(IsOpen(), 1);
  EXPECT_NE(lines.find("SetCardType:1\n"), std::string::npos) << lines;
  lines = Traced([] { EXPECT_EQ(GetCard(), 2); });
  EXPECT_NE(lines.find("Read:26\n"), std::string::npos) << lines;
  SetCardType(1);
}

TEST_F(CardlinkApi, TraceLinesOfAnOpenAndClose) {
  Use("image", NewImage("t.ps2", kSmallPs2));
  const std::string lines = Traced([] {
    IsOpen();
    OpenDevice();
    CloseDevice();
  });
  const std::string path = (dir_ / "t.ps2").string();
  EXPECT_EQ(lines, "IsOpen:0\nOpenDevice\n" + path + "\n\nUSB接口\nCloseDevice\nClose successed.\n");
}

TEST_F(CardlinkApi, FaultsFromTheEnvironment) {
  ::setenv("CARDLINK_SIM_FAULT", "erase-fail:2,nak:3", 1);
  Use("image", NewImage("f.ps2", kSmallPs2));
  ASSERT_EQ(OpenDevice(), 1);
  EXPECT_EQ(GetCard(), 2);                    // 1
  EXPECT_EQ(PS2CardErasure(0), 0);            // 2
  Bytes page(512, 0);
  EXPECT_EQ(PS2CardRead(0, page.data(), 512), CARDLINK_ERR_PACKET);  // 3
  EXPECT_EQ(PS2CardRead(0, page.data(), 512), 512);                  // 4
  EXPECT_EQ(PS2CardErasure(0), 1);                                   // 5
}

TEST_F(CardlinkApi, UnwrittenChangesReachTheImageWhenTheProcessExits) {
  const fs::path image = NewImage("exit.ps2", kSmallPs2);
  Use("image", image);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Bytes page(512, 0x5C);
    if (OpenDevice() != 1 || PS2CardWrite(3, page.data(), 512) != 512) ::_exit(2);
    std::exit(0);  // no CloseDevice: unloading the library writes the card back
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Bytes saved = ReadFile(image);
  ASSERT_EQ(saved.size(), kSmallPs2);
  EXPECT_EQ(saved[3 * 528], 0x5C);
  EXPECT_EQ(saved[3 * 528 + 511], 0x5C);
}

// When the card cannot be written back, CloseDevice reports it and the device stays open
// with the changes, so a later CloseDevice can still save them.
// Changes reach the image file at once, in place; a change the file refuses fails the write
// itself and leaves the image as it was.
TEST_F(CardlinkApi, WritesReachTheImageAtOnceOrFail) {
  const fs::path image = NewImage("keep.ps2", kSmallPs2);
  Use("image", image);
  ASSERT_EQ(OpenDevice(), 1);
  Bytes page(512, 0x3C);
  ASSERT_EQ(PS2CardWrite(2, page.data(), 512), 512);
  EXPECT_EQ(ReadFile(image)[2 * 528], 0x3C);  // before CloseDevice

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int32_t written = PS2CardWrite(20, page.data(), 512);  // past the limit
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_LT(written, 0);
  EXPECT_EQ(IsOpen(), 1);
  EXPECT_EQ(CloseDevice(), 1);
  const Bytes after = ReadFile(image);
  ASSERT_EQ(after.size(), static_cast<size_t>(kSmallPs2));
  EXPECT_EQ(after[2 * 528], 0x3C);
  EXPECT_EQ(after[20 * 528], 0xFF);
}

TEST_F(CardlinkApi, SampleCardThroughBothVirtualAdapters) {
  const fs::path sample = fs::path(MEMDECK_SAMPLES_DIR) / "mc01.ps2";
  if (!fs::exists(sample)) GTEST_SKIP() << "sample card absent: " << sample;
  const fs::path copy = dir_ / "mc01.ps2";
  fs::copy_file(sample, copy);
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  const Bytes original = ReadFile(copy);
  for (const char* kind : {"image", "image-parallel"}) {
    Use(kind, copy);
    ASSERT_EQ(OpenDevice(), 1) << kind;
    EXPECT_EQ(GetCard(), CARDLINK_CARD_PS2) << kind;
    Bytes page(528, 0);
    ASSERT_EQ(PS2CardRead(0, page.data(), 512), 512) << kind;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data()), 27),
              "Sony PS2 Memory Card Format") << kind;
    EXPECT_EQ(CloseDevice(), 1) << kind;
  }
  EXPECT_EQ(ReadFile(copy), original);
}

}  // namespace
