#include "clock.h"

#include <chrono>
#include <thread>

namespace cardlink {

int64_t RealClock::NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void RealClock::SleepUs(int64_t us) {
  if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void RealClock::Yield() { std::this_thread::yield(); }

RealClock& RealClock::Instance() {
  static RealClock clock;
  return clock;
}

}  // namespace cardlink
