#include "card_identity.h"

namespace cardlink {
namespace {

bool Set(uint8_t b) { return b != 0x00 && b != 0xFF; }

bool IsPs2Reply(const uint8_t* r) { return r[0] == 0x00 && Set(r[2]) && Set(r[5]); }

bool AllPs1Marks(const uint8_t* r) {
  for (int i = 0; i < kIdentifyBytes; ++i) {
    if (r[i] != 0x5A) return false;
  }
  return true;
}

}  // namespace

int32_t UsbCardKind(const uint8_t* r) {
  if (r[0] == 0x00) return IsPs2Reply(r) ? 2 : 0;
  return AllPs1Marks(r) ? 1 : 0;
}

int32_t ParallelCardKind(const uint8_t* r, bool* ps2ByOtherForm) {
  *ps2ByOtherForm = false;
  if (IsPs2Reply(r)) return 2;
  if (r[0] == 0x5A) return AllPs1Marks(r) ? 1 : 0;
  if (r[0] != 0xFF && Set(r[1]) && r[2] != 0xFF) {
    *ps2ByOtherForm = true;
    return 2;
  }
  return 0;
}

}  // namespace cardlink
