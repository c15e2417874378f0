#include "sync/SyncObject.h"

#include <algorithm>
#include <chrono>

// Under the race detector every lock tells it what it is (a reentrant mutex,
// entered, tried, left) through the address of FOwner. Its lock-order check
// then sees every Enter as a blocking lock: the polling lock is no mutex it
// knows, and a kernel lock entered by a successful try (how an Enter counts its
// waits) would otherwise add no edge to the order graph.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define KES_TSAN_LOCK(call) call
#else
#define KES_TSAN_LOCK(call) ((void)0)
#endif

namespace {

constexpr unsigned kSpinCount = 4000;
constexpr unsigned kYields = 64;
// Windows sleeps in whole milliseconds (a shorter request may not sleep at
// all, which would turn the naps into a busy loop): there the first nap is one.
#if defined(_WIN32)
constexpr int kFirstNapUs = 1000;
#else
constexpr int kFirstNapUs = 50;
#endif
constexpr int kLongestNapUs = 1000;

thread_local uint64_t tWaits = 0;

inline void cpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

TSyncObject::TSyncObject(TLockWaiting waiting) : FWaiting(waiting), FLock(kSpinCount) {
  KES_TSAN_LOCK(__tsan_mutex_create(&FOwner, __tsan_mutex_write_reentrant | __tsan_mutex_not_static));
}

TSyncObject::~TSyncObject() { KES_TSAN_LOCK(__tsan_mutex_destroy(&FOwner, 0)); }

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

bool TSyncObject::TryEnter() {
  KES_TSAN_LOCK(__tsan_mutex_pre_lock(&FOwner, __tsan_mutex_try_lock));
  const bool entered = FWaiting == TLockWaiting::Kernel ? FLock.TryEnter() : tryPolling();
  KES_TSAN_LOCK(__tsan_mutex_post_lock(
      &FOwner, entered ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0));
  return entered;
}

void TSyncObject::Enter() {
  KES_TSAN_LOCK(__tsan_mutex_pre_lock(&FOwner, 0));
  if (FWaiting == TLockWaiting::Kernel) {
    if (!FLock.TryEnter()) {
      ++tWaits;
      FLock.Enter();
    }
  } else if (!tryPolling()) {
    ++tWaits;
    // The holder keeps it for microseconds (the audio side) or for one
    // user-interface operation: spin first, then yield, then nap in growing
    // steps, so a waiter never keeps a core busy for long.
    int napUs = kFirstNapUs;
    for (unsigned round = 0; !tryPolling(); ++round) {
      if (round < kSpinCount) {
        cpuRelax();
      } else if (round < kSpinCount + kYields) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(napUs));
        napUs = std::min(2 * napUs, kLongestNapUs);
      }
    }
  }
  KES_TSAN_LOCK(__tsan_mutex_post_lock(&FOwner, 0, 0));
}

void TSyncObject::Leave() {
  KES_TSAN_LOCK(__tsan_mutex_pre_unlock(&FOwner, 0));
  if (FWaiting == TLockWaiting::Kernel) {
    FLock.Leave();
  } else if (--FDepth == 0) {
    // One atomic store when the outermost entry ends: nobody sleeps in the
    // kernel on this lock, so there is nobody to wake.
    FOwner.store(std::thread::id(), std::memory_order_release);
  }
  KES_TSAN_LOCK(__tsan_mutex_post_unlock(&FOwner, 0));
}
