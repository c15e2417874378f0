/*
 * Posted messages go through a fixed ring of sequence-numbered cells. Post reserves a ticket by
 * advancing FTail with compare-exchange, writes the message, then publishes it by setting the
 * cell's Seq to ticket + 1. Take runs on the owner thread only: it reads the cell at FHead once it
 * is published, and sets Seq to ticket + kCapacity so the poster one lap later can reuse it.
 * Forget sets the window of published entries to 0 so Take skips them. Timers live in a plain
 * vector that is scanned linearly.
 */
#include "platform/ui/MessageQueue.h"

#include <algorithm>

namespace platform::ui {

static_assert((MessageQueue::kCapacity & (MessageQueue::kCapacity - 1)) == 0, "the ring's size is a power of two");
constexpr size_t kMask = MessageQueue::kCapacity - 1;

MessageQueue::MessageQueue() : FRing(new Cell[kCapacity]) {
  // Cell i starts out waiting for ticket i, so every poster on the first lap finds a lag of 0.
  for (size_t i = 0; i < kCapacity; ++i) FRing[i].Seq.store(i, std::memory_order_relaxed);
}

bool MessageQueue::Post(const PostedMessage& m) {
  size_t ticket = FTail.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = FRing[ticket & kMask];
    const size_t seq = cell.Seq.load(std::memory_order_acquire);
    // A signed difference keeps the comparison right after size_t wraps around.
    const auto lag = static_cast<std::ptrdiff_t>(seq - ticket);
    if (lag == 0) {
      // The cell is free for this ticket: claim it (another poster may be quicker).
      if (FTail.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) {
        cell.Message = m;
        cell.Seq.store(ticket + 1, std::memory_order_release);
        return true;
      }
    } else if (lag < 0) {
      return false;  // the cell still holds a message a whole ring ago: full
    } else {
      // Another poster already took this ticket, so reload the tail and try again.
      ticket = FTail.load(std::memory_order_relaxed);
    }
  }
}

bool MessageQueue::Take(PostedMessage& m) {
  for (;;) {
    const size_t ticket = FHead.load(std::memory_order_relaxed);
    Cell& cell = FRing[ticket & kMask];
    if (cell.Seq.load(std::memory_order_acquire) != ticket + 1) return false;
    m = cell.Message;
    cell.Seq.store(ticket + kCapacity, std::memory_order_release);
    FHead.store(ticket + 1, std::memory_order_relaxed);
    // Forgotten entries are consumed and skipped, and the loop moves on to the next ticket.
    if (m.Window != 0) return true;  // forgotten entries have window 0
  }
}

void MessageQueue::Forget(Handle window) {
  // Published cells are left alone by the posters until taken.
  for (size_t ticket = FHead.load(std::memory_order_relaxed);; ++ticket) {
    Cell& cell = FRing[ticket & kMask];
    if (cell.Seq.load(std::memory_order_acquire) != ticket + 1) break;
    if (cell.Message.Window == window) cell.Message.Window = 0;
  }
  FTimers.erase(std::remove_if(FTimers.begin(), FTimers.end(), [&](const TimerEntry& t) { return t.Window == window; }),
                FTimers.end());
}

// Counts reserved tickets, including ones still being written and forgotten ones.
size_t MessageQueue::Waiting() { return FTail.load(std::memory_order_acquire) - FHead.load(std::memory_order_relaxed); }

void MessageQueue::SetTimer(Handle window, uintptr_t id, uint32_t ms, uint64_t now) {
  // A zero interval would divide by zero in TakeDueTimer.
  if (ms == 0) ms = 1;
  for (TimerEntry& t : FTimers)
    if (t.Window == window && t.Id == id) {
      t.Interval = ms;
      t.Due = now + ms;
      return;
    }
  FTimers.push_back({window, id, ms, now + ms});
}

void MessageQueue::KillTimer(Handle window, uintptr_t id) {
  FTimers.erase(std::remove_if(FTimers.begin(), FTimers.end(),
                               [&](const TimerEntry& t) { return t.Window == window && t.Id == id; }),
                FTimers.end());
}

bool MessageQueue::TakeDueTimer(uint64_t now, Handle& window, uintptr_t& id) {
  TimerEntry* first = nullptr;
  for (TimerEntry& t : FTimers)
    if (t.Due <= now && (!first || t.Due < first->Due)) first = &t;
  if (!first) return false;
  window = first->Window;
  id = first->Id;
  // Like WM_TIMER, expiries missed while busy fold into one tick.
  first->Due += first->Interval * ((now - first->Due) / first->Interval + 1);
  return true;
}

uint64_t MessageQueue::NextDue(uint64_t now) {
  uint64_t best = UINT64_MAX;
  // An overdue timer gives 0.
  for (const TimerEntry& t : FTimers) best = std::min(best, t.Due <= now ? 0 : t.Due - now);
  return best;
}

}  // namespace platform::ui
