#include "parallel_transport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "cardlink.h"
#include "common/ps2_ecc.h"
#include "test_support.h"

namespace cardlink {
namespace {

using test::ParallelRig;
using test::Pattern;
using test::Rig;
using Bytes = std::vector<uint8_t>;
using Sets = SimParallelAdapter::Sets;

class TraceOn {
 public:
  TraceOn() { ::setenv("CARDLINK_TRACE", "1", 1); }
  ~TraceOn() { ::unsetenv("CARDLINK_TRACE"); }
};

Rig Ps2Rig(Sets sets = Sets::Both) { return ParallelRig(VirtualCard::NewPs2(1024), sets); }

struct SetCase {
  int32_t cardType;
  Bytes commands;  // identify, erase, write, read
};

TEST(ParallelTransport, CardTypeSelectsTheCommandSet) {
  const SetCase cases[] = {
      {1, {0x51, 0x8C, 0xC8, 0xA5}},
      {2, {0x2C, 0x37, 0xBA, 0xA9}},
      {0, {0x2C, 0x37, 0xBA, 0xA9}},
      {3, {0x2C, 0x37, 0xBA, 0xA9}},
  };
  for (const SetCase& c : cases) {
    Rig rig = Ps2Rig();
    rig.transport->SetCardType(static_cast<uint8_t>(c.cardType & 0xFF));
    Bytes page(512, 0x00);
    EXPECT_EQ(rig.transport->GetCard(), 2) << c.cardType;
    EXPECT_EQ(rig.transport->PS2CardErasure(0), 1) << c.cardType;
    EXPECT_EQ(rig.transport->PS2CardWrite(0, page.data(), 512), 512) << c.cardType;
    EXPECT_EQ(rig.transport->PS2CardRead(0, page.data(), 512), 512) << c.cardType;
    EXPECT_EQ(rig.parallel->Commands(), c.commands) << c.cardType;
  }
}

TEST(ParallelTransport, Ps2PagesGoLowByteFirstPs1FramesHighByteFirst) {
  Rig ps2 = ParallelRig(VirtualCard::NewPs2(65536));
  Bytes buffer(528);
  EXPECT_EQ(ps2.transport->PS2CardRead(0x1234, buffer.data(), 512), 512);
  EXPECT_EQ(ps2.parallel->HostBytes(), (Bytes{0x34, 0x12}));
  EXPECT_EQ(ps2.transport->PS2CardRead(0x11234, buffer.data(), 512), 512);
  EXPECT_EQ(ps2.parallel->HostBytes(), (Bytes{0x34, 0x12}));
  EXPECT_EQ(ps2.transport->PS2CardErasure(0x0230), 1);
  EXPECT_EQ(ps2.parallel->HostBytes(), (Bytes{0x30, 0x02}));

  Rig ps1 = ParallelRig(VirtualCard::NewPs1());
  EXPECT_EQ(ps1.transport->PS1CardRead(0x0123, buffer.data(), 128), 128);
  EXPECT_EQ(ps1.parallel->HostBytes(), (Bytes{0x01, 0x23}));
}

// Every byte moves with the same register sequence; the release command shows it for a byte
// sent (the command), a byte received (the acknowledge) and the bytes after it.
TEST(ParallelTransport, HandshakeRegisterSequence) {
  Rig rig = Ps2Rig();
  std::vector<SimParallelAdapter::Access> log;
  rig.parallel->RecordAccesses(&log);
  EXPECT_EQ(rig.transport->ReleaseReSource(), 1);
  using R = PortRegister;
  const std::vector<std::tuple<R, bool, uint8_t>> expected = {
      {R::Status, false, 0x80},   // ready before the command
      {R::Control, true, 0x0C},   // select
      // send 0x63
      {R::Status, false, 0x80}, {R::Control, true, 0x0C}, {R::Data, true, 0x63},
      {R::Control, true, 0x0E}, {R::Status, false, 0x00}, {R::Control, true, 0x2E},
      {R::Control, true, 0x2C},
      // receive the acknowledge 0x24
      {R::Status, false, 0x80}, {R::Control, true, 0x2E}, {R::Status, false, 0x00},
      {R::Data, false, 0x24}, {R::Control, true, 0x2C},
      // send 0x53
      {R::Status, false, 0x80}, {R::Control, true, 0x0C}, {R::Data, true, 0x53},
      {R::Control, true, 0x0E}, {R::Status, false, 0x00}, {R::Control, true, 0x2E},
      {R::Control, true, 0x2C},
      // send 0xBA
      {R::Status, false, 0x80}, {R::Control, true, 0x0C}, {R::Data, true, 0xBA},
      {R::Control, true, 0x0E}, {R::Status, false, 0x00}, {R::Control, true, 0x2E},
      {R::Control, true, 0x2C},
      {R::Control, true, 0x24},   // deselect
  };
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].reg, std::get<0>(expected[i])) << i;
    EXPECT_EQ(log[i].write, std::get<1>(expected[i])) << i;
    EXPECT_EQ(log[i].value, std::get<2>(expected[i])) << i;
  }
}

TEST(ParallelTransport, InitPortWritesTheExtendedControlOnlyWhenNotInByteMode) {
  const std::pair<uint8_t, int> cases[] = {{0x15, 1}, {0x35, 1}, {0x00, 1}, {0x20, 0}, {0x2F, 0}};
  for (const auto& [ecr, writes] : cases) {
    auto adapter = std::make_unique<SimParallelAdapter>(
        std::make_unique<SimDevice>(VirtualCard::NewPs2(1024)));
    adapter->SetExtendedControl(ecr);
    SimParallelAdapter* sim = adapter.get();
    ParallelTransport transport(std::move(adapter), sim->Device().Clock());
    EXPECT_EQ(sim->ExtendedControlWrites(), writes) << int{ecr};
  }
}

struct IdCase {
  std::array<uint8_t, 8> reply;
  int32_t kind;
  bool otherFormTrace;
};

TEST(ParallelTransport, IdentificationReplies) {
  const IdCase cases[] = {
      {{0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00}, 2, false},
      {{0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00}, 2, true},
      {{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}, 1, false},
      {{0x5A, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, false},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, false},
      {{0x12, 0x00, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, false},
      {{0x12, 0x34, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, false},
  };
  TraceOn trace;
  for (const IdCase& c : cases) {
    Rig rig = Ps2Rig();
    rig.device->SetIdentifyReply(c.reply);
    testing::internal::CaptureStderr();
    const int32_t kind = rig.transport->GetCard();
    const std::string lines = testing::internal::GetCapturedStderr();
    const std::string text = testing::PrintToString(c.reply);
    EXPECT_EQ(kind, c.kind) << text;
    EXPECT_EQ(lines.find("CardID:PS2\n") != std::string::npos, c.otherFormTrace) << text;
    EXPECT_NE(lines.find("Read:26\n"), std::string::npos) << lines;
    EXPECT_EQ(rig.transport->IsHandleOpen(), c.kind != 0) << text;
  }
}

TEST(ParallelTransport, RefusedIdentificationFindsNoCard) {
  Rig rig = Ps2Rig(Sets::A);
  rig.transport->SetCardType(2);
  TraceOn trace;
  testing::internal::CaptureStderr();
  EXPECT_EQ(rig.transport->GetCard(), 0);
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("ID:00 00 00 00 00 00 00 00\n"), std::string::npos) << lines;
  EXPECT_FALSE(rig.transport->IsHandleOpen());
}

TEST(ParallelTransport, RefusedCommandsAreReportedNotSkippedSilently) {
  Rig rig = Ps2Rig(Sets::A);
  rig.transport->SetCardType(2);
  Bytes page(528, 0x00);
  TraceOn trace;
  testing::internal::CaptureStderr();
  EXPECT_EQ(rig.transport->PS2CardRead(0, page.data(), 512), CARDLINK_ERR_REFUSED);
  EXPECT_EQ(rig.transport->PS2CardWrite(0, page.data(), 512), CARDLINK_ERR_REFUSED);
  EXPECT_EQ(rig.transport->PS2CardErasure(0), 0);
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("PS2CardRead:00\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("PS2CardWrite:00\n"), std::string::npos) << lines;
  EXPECT_EQ(rig.device->Stats().pagesWritten, 0u);
}

TEST(ParallelTransport, ShortWriteIsPaddedWithErasedBytes) {
  Rig rig = Ps2Rig();
  const Bytes data = Pattern(100, 21);
  EXPECT_EQ(rig.transport->PS2CardWrite(9, data.data(), 100), 100);
  const Bytes& sent = rig.parallel->HostBytes();
  ASSERT_EQ(sent.size(), 2u + 528u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), sent.begin() + 2));
  EXPECT_TRUE(std::all_of(sent.begin() + 102, sent.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST(ParallelTransport, ReadOf528BytesBringsTheSpareArea) {
  Rig rig = Ps2Rig();
  const Bytes data = Pattern(512, 22);
  ASSERT_EQ(rig.transport->PS2CardWrite(4, data.data(), 512), 512);
  Bytes raw(528, 0x00);
  EXPECT_EQ(rig.transport->PS2CardRead(4, raw.data(), 528), 528);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), raw.begin()));
  EXPECT_TRUE(ps2ecc::EccMatches(raw.data()));
  Bytes only(528, 0x33);
  EXPECT_EQ(rig.transport->PS2CardRead(4, only.data(), 512), 512);
  EXPECT_TRUE(std::all_of(only.begin() + 512, only.end(), [](uint8_t b) { return b == 0x33; }));
}

TEST(ParallelTransport, Ps1ReadDeliversOneFrameWhateverTheLength) {
  Rig rig = ParallelRig(VirtualCard::NewPs1());
  const Bytes frame = Pattern(128, 23);
  ASSERT_EQ(rig.transport->PS1CardWrite(7, frame.data(), 128), 128);
  Bytes buffer(512, 0x33);
  EXPECT_EQ(rig.transport->PS1CardRead(7, buffer.data(), 512), 128);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin()));
  EXPECT_TRUE(std::all_of(buffer.begin() + 128, buffer.end(), [](uint8_t b) { return b == 0x33; }));
  Bytes small(16, 0x33);
  EXPECT_EQ(rig.transport->PS1CardRead(7, small.data(), 16), 16);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), frame.begin()));
}

struct LengthCase {
  const char* name;
  bool ps1;
  int op;  // 0 read, 1 write
  int32_t length;
  int32_t result;
};

TEST(ParallelTransport, LengthsAreCheckedBeforeAnythingIsSent) {
  const LengthCase cases[] = {
      {"PS2 read 528", false, 0, 528, 528}, {"PS2 read 529", false, 0, 529, -2},
      {"PS2 read -1", false, 0, -1, -2},    {"PS2 write 528", false, 1, 528, 528},
      {"PS2 write 529", false, 1, 529, -2}, {"PS2 write -1", false, 1, -1, -2},
      {"PS1 read 512", true, 0, 512, 128},  {"PS1 read 513", true, 0, 513, -2},
      {"PS1 write 128", true, 1, 128, 128}, {"PS1 write 129", true, 1, 129, -2},
      {"PS1 write -1", true, 1, -1, -2},
  };
  for (const LengthCase& c : cases) {
    Rig rig = c.ps1 ? ParallelRig(VirtualCard::NewPs1()) : Ps2Rig();
    Bytes buffer(1024, 0x00);
    int32_t result = 0;
    if (c.ps1) {
      result = c.op == 0 ? rig.transport->PS1CardRead(1, buffer.data(), c.length)
                         : rig.transport->PS1CardWrite(1, buffer.data(), c.length);
    } else {
      result = c.op == 0 ? rig.transport->PS2CardRead(1, buffer.data(), c.length)
                         : rig.transport->PS2CardWrite(1, buffer.data(), c.length);
    }
    EXPECT_EQ(result, c.result) << c.name;
    if (c.result == -2) {
      EXPECT_TRUE(rig.parallel->Commands().empty()) << c.name;
    }
  }
}

TEST(ParallelTransport, SilentAdapterIsBusyAndEveryWaitEnds) {
  Rig rig = Ps2Rig();
  rig.parallel->SetSilent(true);
  EXPECT_EQ(rig.transport->GetReSource(), 0);
  const auto start = std::chrono::steady_clock::now();
  Bytes page(512);
  EXPECT_EQ(rig.transport->PS2CardRead(0, page.data(), 512), CARDLINK_ERR_TIMEOUT);
  EXPECT_EQ(rig.transport->PS2CardWrite(0, page.data(), 512), CARDLINK_ERR_TIMEOUT);
  EXPECT_EQ(rig.transport->PS2CardErasure(0), 0);
  EXPECT_EQ(rig.transport->ReleaseReSource(), 0);
  // Counted, not slept.
  EXPECT_GE(rig.device->Clock().NowUs(), 4 * 3'000'000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  TraceOn trace;
  testing::internal::CaptureStderr();
  EXPECT_EQ(rig.transport->GetCard(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Busy\n");
  EXPECT_FALSE(rig.transport->IsHandleOpen());
}

TEST(ParallelTransport, ProgrammingTimeIsAwaitedOnTheCountedClock) {
  Rig rig = Ps2Rig();
  const Bytes data = Pattern(512, 24);
  const int64_t before = rig.device->Clock().NowUs();
  ASSERT_EQ(rig.transport->PS2CardWrite(0, data.data(), 512), 512);
  EXPECT_GE(rig.device->Clock().NowUs() - before, SimParallelAdapter::kPs2ProgramUs);
  // Right after a write the adapter is ready for the next command.
  EXPECT_EQ(rig.transport->GetReSource(), 1);
}

}  // namespace
}  // namespace cardlink
