#include "memdeck/cli/adapter_wait.h"

#include <iostream>
#include <string_view>
#include <thread>

#include "memdeck/cli/image_commands.h"

namespace memdeck::cli {

std::string OpenAdapterSession(AdapterSession& session, const CliHost& host) {
  using Clock = std::chrono::steady_clock;
  constexpr std::string_view kInUse = " is in use by another program";
  const auto deadline = Clock::now() + kCardWaitLimit;
  bool waiting = false;
  int reopens = 0;
  for (;;) {
    if (session.Open()) return {};
    bool looksFine = false;
    const std::string why = AdapterOpenFailure(&looksFine);
    // The program that held the image let go between the failed open and the look at it: the
    // card is free, so open it rather than fail with a reason that no longer holds.
    if (looksFine && ++reopens <= 3) continue;
    const bool inUse = why.size() > kInUse.size() && why.ends_with(kInUse);
    if (!host.WaitForCard() || Clock::now() >= deadline) {
      return waiting && inUse ? why + " (waited " + std::to_string(kCardWaitLimit.count()) + " s)" : why;
    }
    if (!inUse) return why;
    if (!waiting) {
      std::cerr << "waiting for " << why.substr(0, why.size() - kInUse.size()) << "..." << std::endl;
      waiting = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace memdeck::cli
