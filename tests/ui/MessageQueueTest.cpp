// The posted-message ring of the X11 and headless window systems: any number
// of threads post without a lock while the owning thread takes; nothing is
// lost, duplicated or reordered per poster; a full ring refuses instead of
// waiting; a destroyed window's waiting messages are dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/MessageQueue.h"

using platform::ui::MessageQueue;
using platform::ui::PostedMessage;

namespace {

TEST(MessageQueue, PostersOnManyThreadsLoseNothingAndKeepTheirOrder) {
  MessageQueue queue;
  constexpr int kPosters = 4, kEach = 30000;  // several times the ring's size in all
  std::atomic<int> finished{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p)
    posters.emplace_back([&, p] {
      for (int i = 0; i < kEach;) {
        // A full ring refuses: the poster tries again (the owner is taking).
        if (queue.Post(PostedMessage{static_cast<platform::ui::Handle>(100 + p), 0x400, static_cast<uintptr_t>(i), p}))
          ++i;
        else
          std::this_thread::yield();
      }
      ++finished;
    });
  std::vector<int> next(kPosters, 0);
  int taken = 0;
  PostedMessage m;
  while (taken < kPosters * kEach) {
    if (!queue.Take(m)) {
      std::this_thread::yield();
      continue;
    }
    const auto p = static_cast<size_t>(m.LParam);
    ASSERT_LT(p, next.size());
    ASSERT_EQ(m.Window, static_cast<platform::ui::Handle>(100 + m.LParam));
    ASSERT_EQ(m.WParam, static_cast<uintptr_t>(next[p])) << "poster " << p;
    ++next[p];
    ++taken;
  }
  for (auto& t : posters) t.join();
  EXPECT_EQ(finished.load(), kPosters);
  EXPECT_FALSE(queue.Take(m));
  EXPECT_EQ(queue.Waiting(), 0u);
}

TEST(MessageQueue, AFullRingRefusesAndForgottenWindowsAreSkipped) {
  MessageQueue queue;
  for (size_t i = 0; i < MessageQueue::kCapacity; ++i)
    ASSERT_TRUE(queue.Post(PostedMessage{i % 2 ? 7u : 9u, 0x400, i, 0}));
  EXPECT_FALSE(queue.Post(PostedMessage{7, 0x401, 0, 0}));
  queue.Forget(7);  // window 7 is destroyed: its waiting messages go
  PostedMessage m;
  ASSERT_TRUE(queue.Take(m));
  EXPECT_EQ(m.Window, 9u);
  EXPECT_EQ(m.WParam, 0u);
  // Taking frees cells: posting works again, and the order holds.
  EXPECT_TRUE(queue.Post(PostedMessage{9, 0x402, 99, 0}));
  size_t count = 1;
  uintptr_t last = 0;
  while (queue.Take(m)) {
    ++count;
    EXPECT_EQ(m.Window, 9u);
    last = m.WParam;
  }
  EXPECT_EQ(count, MessageQueue::kCapacity / 2 + 1);
  EXPECT_EQ(last, 99u);
}

}  // namespace
