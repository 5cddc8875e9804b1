#include "usb_transport.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "cardlink.h"
#include "clock.h"

namespace cardlink {
namespace {

using Bytes = std::vector<uint8_t>;

// A USB pipe that records what goes out and answers from a script.
class RecordingLink final : public UsbLink {
 public:
  struct Log {
    std::vector<Bytes> sent;
    std::vector<int32_t> receiveLengths;
    std::deque<int32_t> sendResults;  // results of the next Sends; otherwise the length
    Bytes reply;                      // what a Receive delivers (up to the length asked)
    int32_t receiveResult = 0;        // used when reply is empty
    bool open = true;
    uint32_t reach = 0x10000;  // pages the adapter at the other end addresses
  };
  explicit RecordingLink(Log* log) : log_(log) {}

  int32_t Send(const uint8_t* data, int32_t length) override {
    log_->sent.emplace_back(data, data + length);
    if (log_->sendResults.empty()) return length;
    const int32_t result = log_->sendResults.front();
    log_->sendResults.pop_front();
    return result;
  }
  int32_t Receive(uint8_t* data, int32_t length) override {
    log_->receiveLengths.push_back(length);
    if (log_->reply.empty()) return log_->receiveResult;
    const auto n = std::min<size_t>(log_->reply.size(), static_cast<size_t>(length));
    std::copy_n(log_->reply.begin(), n, data);
    return static_cast<int32_t>(n);
  }
  bool IsOpen() const override { return log_->open; }
  intptr_t Handle() const override { return log_->open ? 7 : -1; }
  uint32_t Ps2PageReach() const override { return log_->reach; }
  bool Close() override {
    log_->open = false;
    return true;
  }

 private:
  Log* log_;
};

Bytes Packet(std::initializer_list<uint8_t> head) {
  Bytes packet(16, 0x00);
  std::copy(head.begin(), head.end(), packet.begin());
  return packet;
}

struct UsbRigForTest {
  RecordingLink::Log log;
  CountedClock clock;
  UsbTransport transport{std::make_unique<RecordingLink>(&log), clock};
};

struct PacketCase {
  const char* name;
  std::function<int32_t(UsbTransport&, uint8_t*)> call;
  Bytes packet;
  int64_t pauseUs;
};

TEST(UsbTransport, CommandPacketsCarryTheirBytesInOrder) {
  const PacketCase cases[] = {
      {"PS2 read page 0x1234", [](UsbTransport& t, uint8_t* b) { return t.PS2CardRead(0x1234, b, 512); },
       Packet({0xA5, 0x69, 0x34, 0x12}), 10'000},
      {"PS2 write page 0x1234", [](UsbTransport& t, uint8_t* b) { return t.PS2CardWrite(0x1234, b, 512); },
       Packet({0xC8, 0xA2, 0x34, 0x12}), 10'000},
      {"PS2 erase page 0x0230", [](UsbTransport& t, uint8_t*) { return t.PS2CardErasure(0x0230); },
       Packet({0x8C, 0x67, 0x30, 0x02}), 0},
      {"PS1 read frame 0x0123", [](UsbTransport& t, uint8_t* b) { return t.PS1CardRead(0x0123, b, 128); },
       Packet({0xE3, 0xA4, 0x01, 0x23}), 20'000},
      {"PS1 write frame 0x0123", [](UsbTransport& t, uint8_t* b) { return t.PS1CardWrite(0x0123, b, 128); },
       Packet({0xE9, 0xDC, 0x01, 0x23}), 20'000},
      {"page above 65535 keeps its low 16 bits", [](UsbTransport& t, uint8_t* b) { return t.PS2CardRead(0x11234, b, 512); },
       Packet({0xA5, 0x69, 0x34, 0x12}), 10'000},
      {"release", [](UsbTransport& t, uint8_t*) { return t.ReleaseReSource(); },
       Packet({0xCA, 0x59, 0x02, 0x00}), 0},
  };
  for (const PacketCase& c : cases) {
    UsbRigForTest rig;
    rig.log.reply = Bytes(512, 0x42);
    uint8_t buffer[512] = {};
    c.call(rig.transport, buffer);
    ASSERT_FALSE(rig.log.sent.empty()) << c.name;
    EXPECT_EQ(rig.log.sent[0], c.packet) << c.name;
    EXPECT_EQ(rig.clock.NowUs(), c.pauseUs) << c.name;
  }
}

// An adapter that reaches past page 65535 (the virtual one) gets bits 16-31 in the two bytes
// after the address; PS1 frames stay 16 bits.
TEST(UsbTransport, WidePageNumbersOnlyToAnAdapterThatReachesThem) {
  const PacketCase cases[] = {
      {"read page 0x11234", [](UsbTransport& t, uint8_t* b) { return t.PS2CardRead(0x11234, b, 512); },
       Packet({0xA5, 0x69, 0x34, 0x12, 0x01, 0x00}), 10'000},
      {"write page 0x1FFFF", [](UsbTransport& t, uint8_t* b) { return t.PS2CardWrite(0x1FFFF, b, 512); },
       Packet({0xC8, 0xA2, 0xFF, 0xFF, 0x01, 0x00}), 10'000},
      {"erase page 0x10230", [](UsbTransport& t, uint8_t*) { return t.PS2CardErasure(0x10230); },
       Packet({0x8C, 0x67, 0x30, 0x02, 0x01, 0x00}), 0},
      {"low page as ever", [](UsbTransport& t, uint8_t* b) { return t.PS2CardRead(0x1234, b, 512); },
       Packet({0xA5, 0x69, 0x34, 0x12}), 10'000},
      {"PS1 frame as ever", [](UsbTransport& t, uint8_t* b) { return t.PS1CardRead(0x0123, b, 128); },
       Packet({0xE3, 0xA4, 0x01, 0x23}), 20'000},
  };
  for (const PacketCase& c : cases) {
    UsbRigForTest rig;
    rig.log.reach = 0x20000;
    rig.log.reply = Bytes(512, 0x42);
    uint8_t buffer[512] = {};
    c.call(rig.transport, buffer);
    ASSERT_FALSE(rig.log.sent.empty()) << c.name;
    EXPECT_EQ(rig.log.sent[0], c.packet) << c.name;
  }
  UsbRigForTest real;
  EXPECT_EQ(real.transport.PS2PageReach(), 0x10000);
  UsbRigForTest wide;
  wide.log.reach = 0x20000;
  EXPECT_EQ(wide.transport.PS2PageReach(), 0x20000);
}

TEST(UsbTransport, ResourceTakesTwoPacketsAndDependsOnTheSecond) {
  UsbRigForTest rig;
  EXPECT_EQ(rig.transport.GetReSource(), 1);
  ASSERT_EQ(rig.log.sent.size(), 2u);
  EXPECT_EQ(rig.log.sent[0], Packet({0xCA, 0x59, 0x02, 0x00}));
  EXPECT_EQ(rig.log.sent[1], Packet({0xCA, 0x59, 0x03, 0x00}));

  UsbRigForTest second;
  second.log.sendResults = {CARDLINK_ERR_TRANSFER, 16};
  EXPECT_EQ(second.transport.GetReSource(), 1);
  UsbRigForTest third;
  third.log.sendResults = {16, CARDLINK_ERR_TRANSFER};
  EXPECT_EQ(third.transport.GetReSource(), 0);
}

struct LengthCase {
  const char* name;
  std::function<int32_t(UsbTransport&, uint8_t*, int32_t)> call;
  int32_t length;
  int32_t result;  // the count the link moves, or -2
};

TEST(UsbTransport, LengthsAreCheckedBeforeAnythingIsSent) {
  const auto ps2Read = [](UsbTransport& t, uint8_t* b, int32_t n) { return t.PS2CardRead(1, b, n); };
  const auto ps1Read = [](UsbTransport& t, uint8_t* b, int32_t n) { return t.PS1CardRead(1, b, n); };
  const auto ps2Write = [](UsbTransport& t, uint8_t* b, int32_t n) { return t.PS2CardWrite(1, b, n); };
  const auto ps1Write = [](UsbTransport& t, uint8_t* b, int32_t n) { return t.PS1CardWrite(1, b, n); };
  const LengthCase cases[] = {
      {"PS2 read 512", ps2Read, 512, 512}, {"PS2 read 513", ps2Read, 513, -2},
      {"PS2 read -1", ps2Read, -1, -2},    {"PS1 read 512", ps1Read, 512, 512},
      {"PS1 read 513", ps1Read, 513, -2},  {"PS2 write 512", ps2Write, 512, 512},
      {"PS2 write 513", ps2Write, 513, -2}, {"PS1 write 128", ps1Write, 128, 128},
      {"PS1 write 129", ps1Write, 129, -2}, {"PS1 write -5", ps1Write, -5, -2},
  };
  for (const LengthCase& c : cases) {
    UsbRigForTest rig;
    rig.log.reply = Bytes(1024, 0x42);
    uint8_t buffer[1024] = {};
    EXPECT_EQ(c.call(rig.transport, buffer, c.length), c.result) << c.name;
    if (c.result == -2) {
      EXPECT_TRUE(rig.log.sent.empty()) << c.name;
      EXPECT_TRUE(rig.log.receiveLengths.empty()) << c.name;
    }
  }
}

TEST(UsbTransport, ReadSendsOnePacketAndOneTransferOfTheLength) {
  UsbRigForTest rig;
  rig.log.reply = Bytes(512, 0x42);
  uint8_t buffer[512] = {};
  EXPECT_EQ(rig.transport.PS2CardRead(3, buffer, 512), 512);
  EXPECT_EQ(rig.log.sent.size(), 1u);
  EXPECT_EQ(rig.log.receiveLengths, std::vector<int32_t>{512});
  EXPECT_EQ(buffer[511], 0x42);
}

TEST(UsbTransport, WriteSendsThePacketThenTheCallersBytes) {
  UsbRigForTest rig;
  Bytes frame(128);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(rig.transport.PS1CardWrite(2, frame.data(), 128), 128);
  ASSERT_EQ(rig.log.sent.size(), 2u);
  EXPECT_EQ(rig.log.sent[1], frame);
}

TEST(UsbTransport, PacketFailureStopsTheOperation) {
  UsbRigForTest rig;
  rig.log.sendResults = {15};
  uint8_t buffer[512] = {};
  EXPECT_EQ(rig.transport.PS2CardRead(0, buffer, 512), CARDLINK_ERR_PACKET);
  EXPECT_TRUE(rig.log.receiveLengths.empty());
  EXPECT_EQ(rig.clock.NowUs(), 0);
  rig.log.sendResults = {CARDLINK_ERR_TRANSFER};
  EXPECT_EQ(rig.transport.PS2CardErasure(0), 0);
}

TEST(UsbTransport, ShortAndFailedDataPhasesAreReported) {
  UsbRigForTest rig;
  rig.log.reply = Bytes(100, 0x42);
  uint8_t buffer[512] = {};
  EXPECT_EQ(rig.transport.PS2CardRead(0, buffer, 512), 100);
  rig.log.reply.clear();
  rig.log.receiveResult = CARDLINK_ERR_TIMEOUT;
  EXPECT_EQ(rig.transport.PS2CardRead(0, buffer, 512), CARDLINK_ERR_TIMEOUT);
}

struct IdCase {
  Bytes reply;
  int32_t kind;
  bool staysOpen;
};

TEST(UsbTransport, IdentificationReplies) {
  const IdCase cases[] = {
      {Bytes(8, 0x5A), 1, true},
      {{0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00}, 2, true},
      {Bytes(8, 0xFF), 0, false},
      {{0x00, 0x02, 0xFF, 0x00, 0x00, 0x40, 0x00, 0x00}, 0, false},
      {{0x00, 0x02, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, false},
      {{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x00}, 0, false},
      // The other PS2 form is the parallel adapter's only.
      {{0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, false},
      // Only the first eight bytes count.
      {{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x00, 0x11}, 1, true},
  };
  for (const IdCase& c : cases) {
    UsbRigForTest rig;
    rig.log.reply = c.reply;
    EXPECT_EQ(rig.transport.GetCard(), c.kind) << testing::PrintToString(c.reply);
    EXPECT_EQ(rig.transport.IsHandleOpen(), c.staysOpen) << testing::PrintToString(c.reply);
    EXPECT_EQ(rig.log.sent[0], Packet({0x51, 0x26, 0x00, 0x00}));
    EXPECT_EQ(rig.log.receiveLengths, std::vector<int32_t>{32});
  }
}

TEST(UsbTransport, EmptyIdentificationReplyLeavesTheDeviceOpen) {
  UsbRigForTest rig;
  rig.log.receiveResult = 0;
  EXPECT_EQ(rig.transport.GetCard(), -1);
  EXPECT_TRUE(rig.transport.IsHandleOpen());
  rig.log.sendResults = {CARDLINK_ERR_TRANSFER};
  EXPECT_EQ(rig.transport.GetCard(), 0);
  EXPECT_FALSE(rig.transport.IsHandleOpen());
}

TEST(UsbTransport, CardTypeAndDeleteSendNothing) {
  UsbRigForTest rig;
  rig.transport.SetCardType(2);
  uint8_t buffer[128] = {};
  EXPECT_EQ(rig.transport.PS1CardDelete(4, buffer, 128), 1);
  EXPECT_TRUE(rig.log.sent.empty());
}

}  // namespace
}  // namespace cardlink
