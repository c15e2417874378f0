#pragma once
// The one wait of the window tests: turns a host's event loop until what the
// test waits for holds. A window system delivers in its own time (a server
// round trip, a timer, a paint after an invalidation), so a test never
// expects a result right after its input; it pumps until the result shows,
// and fails only when it has not shown within the timeout.

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// How long a test waits for what it expects by default: far more than any
// delivery takes, even under Wine on a busy machine.
constexpr int kPumpTimeoutMs = 3000;

// Runs one turn of the loop (`turn`: the host's events, the plug-in's idle
// call, the toolkit's queue) every few milliseconds until `done` holds or
// `ms` pass; whether it held. `done` is checked after each turn.
inline bool PumpUntil(const std::function<void()>& turn, const std::function<bool()>& done, int ms = kPumpTimeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    turn();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs the loop for `ms`, for what has no state to wait for (a hover, a settle).
inline void PumpFor(const std::function<void()>& turn, int ms) {
  PumpUntil(
      turn, [] { return false; }, ms);
}

}  // namespace testsupport
