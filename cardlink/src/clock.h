// Time as the transports see it: real time on hardware, counted time on the virtual adapter.
#pragma once

#include <cstdint>

namespace cardlink {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since an arbitrary start.
  virtual int64_t NowUs() = 0;
  // The fixed pauses of the protocols.
  virtual void SleepUs(int64_t us) = 0;
  // One turn of a polling loop.
  virtual void Yield() = 0;
};

// Wall-clock time and real sleeps.
class RealClock final : public Clock {
 public:
  int64_t NowUs() override;
  void SleepUs(int64_t us) override;
  void Yield() override;
  static RealClock& Instance();
};

// Time that only moves when somebody says so: pauses and polls are added up, never slept.
class CountedClock final : public Clock {
 public:
  static constexpr int64_t kYieldUs = 10;

  int64_t NowUs() override { return now_us_; }
  void SleepUs(int64_t us) override {
    if (us > 0) now_us_ += us;
  }
  void Yield() override { now_us_ += kYieldUs; }
  void Advance(int64_t us) { SleepUs(us); }

 private:
  int64_t now_us_ = 0;
};

}  // namespace cardlink
