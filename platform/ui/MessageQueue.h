#pragma once
// The posted-message queue and timer list of the backends that have no
// message loop of their own (X11, headless). Posting never waits and never
// allocates: messages live in a fixed ring that any number of threads fill
// without a lock (each claims a cell with one atomic step, then publishes
// it), so the audio thread may post. Taking messages, forgetting a window's
// messages and the timers run on the one thread that owns the windows.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/UiTypes.h"

namespace platform::ui {

struct PostedMessage {
  Handle Window = 0;
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
};

class MessageQueue {
public:
  static constexpr size_t kCapacity = 8192;  // a power of two
  MessageQueue();

  // Any thread; never waits. False when the ring is full.
  bool Post(const PostedMessage& m);
  // The oldest posted message; false when none is waiting (a message still
  // being written by its poster counts as not yet posted).
  bool Take(PostedMessage& m);
  // Drops the waiting messages and timers of a window (it is being destroyed).
  void Forget(Handle window);
  // Messages claimed so far and not taken (an upper bound of what Take gives).
  size_t Waiting();

  // Timers, in milliseconds of the caller's clock.
  void SetTimer(Handle window, uintptr_t id, uint32_t ms, uint64_t now);
  void KillTimer(Handle window, uintptr_t id);
  // The first timer due at now (its next expiry moves on by whole periods);
  // false when none is due. Call repeatedly to get them all.
  bool TakeDueTimer(uint64_t now, Handle& window, uintptr_t& id);
  // Milliseconds until the next timer is due (UINT64_MAX: none).
  uint64_t NextDue(uint64_t now);

private:
  struct TimerEntry {
    Handle Window;
    uintptr_t Id;
    uint32_t Interval;
    uint64_t Due;
  };
  // A cell holds the message of ticket Seq - 1 once published; a free cell
  // waits for ticket Seq.
  struct Cell {
    std::atomic<size_t> Seq{0};
    PostedMessage Message;
  };
  std::unique_ptr<Cell[]> FRing;    // sized once, never grown
  std::atomic<size_t> FTail{0};     // the next ticket a poster claims
  std::atomic<size_t> FHead{0};     // the next ticket the owner takes (written by the owner only)
  std::vector<TimerEntry> FTimers;  // editor thread only
};

}  // namespace platform::ui
