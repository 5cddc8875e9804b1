// Both transports against both virtual adapters: the same card operations must give the same
// card, and each injected fault must show up as a failed result.
#include <gtest/gtest.h>

#include <vector>

#include "cardlink.h"
#include "common/ps2_ecc.h"
#include "test_support.h"

namespace cardlink {
namespace {

using test::Pattern;
using test::Rig;
using Bytes = std::vector<uint8_t>;

enum class Wire { Usb, Parallel };

Rig MakeRig(Wire wire, std::unique_ptr<VirtualCard> card) {
  return wire == Wire::Usb ? test::UsbRig(std::move(card)) : test::ParallelRig(std::move(card));
}

class BothTransports : public testing::TestWithParam<Wire> {};

TEST_P(BothTransports, Ps2WriteEraseReadRoundTrip) {
  Rig rig = MakeRig(GetParam(), VirtualCard::NewPs2(1024));
  EXPECT_EQ(rig.transport->GetReSource(), 1);
  EXPECT_EQ(rig.transport->GetCard(), 2);
  const Bytes first = Pattern(512, 31);
  const Bytes second = Pattern(512, 32);
  EXPECT_EQ(rig.transport->PS2CardWrite(1000, first.data(), 512), 512);
  Bytes read(512);
  EXPECT_EQ(rig.transport->PS2CardRead(1000, read.data(), 512), 512);
  EXPECT_EQ(read, first);

  // A second write into the same page breaks the flash rule and must be seen.
  EXPECT_LT(rig.transport->PS2CardWrite(1000, second.data(), 512), 0);
  EXPECT_EQ(rig.transport->PS2CardRead(1000, read.data(), 512), 512);
  EXPECT_EQ(read, first);

  EXPECT_EQ(rig.transport->PS2CardErasure(1000), 1);
  EXPECT_EQ(rig.transport->PS2CardRead(1000, read.data(), 512), 512);
  EXPECT_EQ(read, Bytes(512, 0xFF));
  EXPECT_EQ(rig.transport->PS2CardWrite(1000, second.data(), 512), 512);
  EXPECT_EQ(rig.transport->PS2CardRead(1000, read.data(), 512), 512);
  EXPECT_EQ(read, second);

  const SimStats& stats = rig.device->Stats();
  EXPECT_EQ(stats.pagesWritten, 2u);
  EXPECT_EQ(stats.pagesRead, 4u);
  EXPECT_EQ(stats.erases, 1u);
  EXPECT_GT(rig.device->AdapterTimeUs(), 0);
}

TEST_P(BothTransports, Ps1FramesRoundTrip) {
  Rig rig = MakeRig(GetParam(), VirtualCard::NewPs1());
  EXPECT_EQ(rig.transport->GetCard(), 1);
  const Bytes frame = Pattern(128, 33);
  EXPECT_EQ(rig.transport->PS1CardWrite(1023, frame.data(), 128), 128);
  Bytes read(512, 0x00);
  EXPECT_EQ(rig.transport->PS1CardRead(1023, read.data(), 512), 128);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), read.begin()));
  // PS2 commands find no PS2 card.
  EXPECT_LT(rig.transport->PS2CardRead(0, read.data(), 512), 0);
}

TEST_P(BothTransports, AddressesPastTheCardFail) {
  Rig rig = MakeRig(GetParam(), VirtualCard::NewPs2(1024));
  Bytes page(512, 0x00);
  EXPECT_LT(rig.transport->PS2CardRead(1024, page.data(), 512), 0);
  EXPECT_LT(rig.transport->PS2CardWrite(1024, page.data(), 512), 0);
  EXPECT_EQ(rig.transport->PS2CardErasure(1024), 0);
  // The adapter still answers afterwards.
  EXPECT_EQ(rig.transport->PS2CardRead(1023, page.data(), 512), 512);
}

struct FaultCase {
  const char* name;
  FaultKind kind;
  CardOp op;
};

// Every fault, struck at operation 2 (operation 1 is the identification), turns that
// operation into a failure the caller can see, and the card is left as it was.
TEST_P(BothTransports, InjectedFaultsAreVisible) {
  const FaultCase cases[] = {
      {"nak on read", FaultKind::Nak, CardOp::Read},
      {"nak on write", FaultKind::Nak, CardOp::Write},
      {"nak on erase", FaultKind::Nak, CardOp::Erase},
      {"short read", FaultKind::Short, CardOp::Read},
      {"short write", FaultKind::Short, CardOp::Write},
      {"timeout on read", FaultKind::Timeout, CardOp::Read},
      {"timeout on write", FaultKind::Timeout, CardOp::Write},
      {"timeout on erase", FaultKind::Timeout, CardOp::Erase},
      {"erase fails", FaultKind::EraseFail, CardOp::Erase},
      {"card pulled before a read", FaultKind::Pull, CardOp::Read},
      {"card pulled before a write", FaultKind::Pull, CardOp::Write},
  };
  for (const FaultCase& c : cases) {
    auto card = VirtualCard::NewPs2(1024);
    const Bytes old = Pattern(512, 34);
    ASSERT_EQ(card->ProgramPage(16, old.data(), 512), FlashResult::Ok);
    Rig rig = MakeRig(GetParam(), std::move(card));
    rig.device->Faults().Add(c.kind, 2);
    ASSERT_EQ(rig.transport->GetCard(), 2) << c.name;
    Bytes page(512, 0x00);
    switch (c.op) {
      case CardOp::Read:
        // A short read moves fewer bytes than asked; every other fault is an error.
        EXPECT_LT(rig.transport->PS2CardRead(16, page.data(), 512), 512) << c.name;
        break;
      case CardOp::Write:
        EXPECT_LT(rig.transport->PS2CardWrite(20, old.data(), 512), 512) << c.name;
        break;
      default:
        EXPECT_EQ(rig.transport->PS2CardErasure(16), 0) << c.name;
        break;
    }
    EXPECT_EQ(rig.device->Stats().pagesWritten, 0u) << c.name;
    EXPECT_EQ(rig.device->Stats().erases, 0u) << c.name;
    // Faults strike once; a pulled card stays out.
    const int32_t next = rig.transport->PS2CardRead(16, page.data(), 512);
    if (c.kind == FaultKind::Pull) {
      EXPECT_LT(next, 0) << c.name;
    } else {
      EXPECT_EQ(next, 512) << c.name;
      EXPECT_EQ(page, old) << c.name;
    }
  }
}

TEST_P(BothTransports, PulledCardIsNotIdentified) {
  Rig rig = MakeRig(GetParam(), VirtualCard::NewPs2(1024));
  rig.device->Faults().Add(FaultKind::Pull, 1);
  EXPECT_EQ(rig.transport->GetCard(), 0);
  EXPECT_FALSE(rig.transport->IsHandleOpen());
}

INSTANTIATE_TEST_SUITE_P(Wires, BothTransports, testing::Values(Wire::Usb, Wire::Parallel),
                         [](const testing::TestParamInfo<Wire>& wire) {
                           return wire.param == Wire::Usb ? "Usb" : "Parallel";
                         });

TEST(SimUsbAdapter, IdentificationFaults) {
  // A timeout leaves the reply empty (-1, device open); a short reply still names the card
  // only when its first eight bytes do.
  Rig timeout = test::UsbRig(VirtualCard::NewPs2(1024));
  timeout.device->Faults().Add(FaultKind::Timeout, 1);
  EXPECT_EQ(timeout.transport->GetCard(), CARDLINK_CARD_EMPTY_REPLY);
  EXPECT_TRUE(timeout.transport->IsHandleOpen());
  Rig nak = test::UsbRig(VirtualCard::NewPs1());
  nak.device->Faults().Add(FaultKind::Nak, 1);
  EXPECT_EQ(nak.transport->GetCard(), 0);
  EXPECT_FALSE(nak.transport->IsHandleOpen());
}

}  // namespace
}  // namespace cardlink
