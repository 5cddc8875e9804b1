// What both virtual adapters share: the card slot (a card image or a card in memory), the
// counted clock, the fault plan and the counters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "card_image.h"
#include "clock.h"
#include "sim_faults.h"
#include "virtual_card.h"

namespace cardlink {

struct SimStats {
  uint64_t packets = 0;        // USB command packets, or parallel command bytes
  uint64_t pagesRead = 0;
  uint64_t pagesWritten = 0;
  uint64_t erases = 0;
  uint64_t framesRead = 0;
  uint64_t framesWritten = 0;
  uint64_t refused = 0;        // commands refused or failed by the adapter
};

class SimDevice {
 public:
  explicit SimDevice(std::unique_ptr<CardImage> image);
  explicit SimDevice(std::unique_ptr<VirtualCard> card);

  // Null once the card was pulled out.
  VirtualCard* Card();
  CardImage* Image() { return image_.get(); }
  CountedClock& Clock() { return clock_; }
  FaultPlan& Faults() { return faults_; }
  SimStats& Stats() { return stats_; }
  const SimStats& Stats() const { return stats_; }
  // Adapter time so far, in microseconds.
  int64_t AdapterTimeUs() { return clock_.NowUs(); }

  // The eight identification bytes the adapter answers for the card in the slot.
  std::array<uint8_t, 8> IdentifyReply();
  // Test hook: answer this instead (an adapter that reports another card).
  void SetIdentifyReply(const std::array<uint8_t, 8>& reply) { replyOverride_ = reply; }

  bool IsOpen() const { return open_; }
  intptr_t Handle() const { return open_ ? handle_ : -1; }
  // Writes an image back; false (and still open) when that failed.
  bool Close();

 private:
  std::unique_ptr<CardImage> image_;
  std::unique_ptr<VirtualCard> ownCard_;
  VirtualCard* card_;
  CountedClock clock_;
  FaultPlan faults_;
  SimStats stats_;
  std::optional<std::array<uint8_t, 8>> replyOverride_;
  bool open_ = true;
  intptr_t handle_;
};

}  // namespace cardlink
