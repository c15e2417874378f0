#pragma once
// The edits the effect reports to its host (audioMasterBeginEdit, Automate,
// EndEdit), carried from the thread that reports them (the editor's thread,
// or the audio thread) to the thread where the format hands them to its host.
//
// Any number of threads push, one drains at a time. A short spin lock guards
// a fixed ring: pushing and draining never allocate, and the drain never
// waits (TryDrain gives up when a pusher holds the lock, and the edits stay
// for the next drain). When the ring is full, the edit is dropped and the
// queue remembers it; the next drain reports the overflow so the format can
// send every parameter's current value instead.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace formats {

struct ParamEdit {
  enum Kind : uint8_t { Begin, Change, End };
  Kind What = Change;
  int32_t Index = 0;
  float Value = 0;  // the effect's normalized value (Change only)
};

class EditQueue {
public:
  static constexpr size_t kCapacity = 1024;

  // Any thread. False when the ring was full (the edit is dropped).
  bool Push(const ParamEdit& e) {
    Guard g(FLock, true);
    if (FCount == kCapacity) {
      FOverflow = true;
      return false;
    }
    FRing[(FHead + FCount) % kCapacity] = e;
    ++FCount;
    return true;
  }

  // Calls sink(edit) for each waiting edit in order; `overflowed` tells that
  // edits were lost since the last drain. False (nothing taken) when a pusher
  // held the lock at that moment. sink runs under the lock: it must not push.
  template <class Sink>
  bool TryDrain(Sink&& sink, bool& overflowed) {
    Guard g(FLock, false);
    if (!g.Held) return false;
    overflowed = FOverflow;
    FOverflow = false;
    for (; FCount > 0; --FCount, FHead = (FHead + 1) % kCapacity) sink(FRing[FHead]);
    return true;
  }

  bool Empty() const {
    Guard g(FLock, true);
    return FCount == 0 && !FOverflow;
  }

private:
  struct Guard {
    Guard(std::atomic_flag& lock, bool wait) : Lock(lock) {
      while (Lock.test_and_set(std::memory_order_acquire)) {
        if (!wait) {
          Held = false;
          return;
        }
      }
    }
    ~Guard() {
      if (Held) Lock.clear(std::memory_order_release);
    }
    std::atomic_flag& Lock;
    bool Held = true;
  };

  mutable std::atomic_flag FLock = ATOMIC_FLAG_INIT;
  std::array<ParamEdit, kCapacity> FRing{};
  size_t FHead = 0;
  size_t FCount = 0;
  bool FOverflow = false;
};

}  // namespace formats
