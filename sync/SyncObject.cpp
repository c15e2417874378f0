#include "sync/SyncObject.h"

#include <chrono>

namespace {

constexpr unsigned kSpinCount = 4000;
constexpr unsigned kYields = 64;
constexpr int kLongestNapUs = 1000;

thread_local uint64_t tWaits = 0;

inline void cpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

TSyncObject::TSyncObject(TLockWaiting waiting) : FWaiting(waiting), FLock(kSpinCount) {}

uint64_t TSyncObject::WaitsOnThisThread() { return tWaits; }

bool TSyncObject::tryPolling() {
  const std::thread::id self = std::this_thread::get_id();
  if (FOwner.load(std::memory_order_relaxed) == self) {
    ++FDepth;
    return true;
  }
  std::thread::id none;
  if (!FOwner.compare_exchange_strong(none, self, std::memory_order_acquire, std::memory_order_relaxed)) return false;
  FDepth = 1;
  return true;
}

bool TSyncObject::TryEnter() { return FWaiting == TLockWaiting::Polling ? tryPolling() : FLock.TryEnter(); }

void TSyncObject::Enter() {
  if (TryEnter()) return;
  ++tWaits;
  if (FWaiting == TLockWaiting::Kernel) {
    FLock.Enter();
    return;
  }
  // The holder keeps it for microseconds (the audio side) or for one
  // user-interface operation: spin first, then yield, then nap in growing steps.
  int napUs = 50;
  for (unsigned round = 0;; ++round) {
    if (tryPolling()) return;
    if (round < kSpinCount) {
      cpuRelax();
    } else if (round < kSpinCount + kYields) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(napUs));
      if (napUs < kLongestNapUs) napUs *= 2;
    }
  }
}

void TSyncObject::Leave() {
  if (FWaiting == TLockWaiting::Kernel) {
    FLock.Leave();
    return;
  }
  if (--FDepth == 0) FOwner.store(std::thread::id(), std::memory_order_release);
}
