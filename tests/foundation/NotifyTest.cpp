// Locks and change notification.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "classlib/Classes.h"
#include "sync/GraphicNotifyHost.h"
#include "sync/InterlockedValue.h"
#include "sync/SyncObject.h"

namespace {

struct Log {
  std::vector<std::pair<int, uint32_t>> calls;  // (subscriber tag, code)
};

TNotifyCallback Recorder(Log& log, int tag) {
  return [&log, tag](TObject*, uint32_t code, int32_t) { log.calls.push_back({tag, code}); };
}

TEST(NotifyHost, SubscribeTwiceKeepsFirstCallbackAndOrderIsArrayOrder) {
  TObject owner;
  Log log;
  int a, b, c;
  {
    TGraphicNotifyHost host(&owner);
    host.Subscribe(&a, Recorder(log, 1));
    host.Subscribe(&a, Recorder(log, 99));  // ignored: a already has an entry
    host.Subscribe(&b, Recorder(log, 2));
    host.Subscribe(&c, Recorder(log, 3));
    EXPECT_EQ(host.Count(), 3);
    host.Notify(5, 7);
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[0].first, 1);
    EXPECT_EQ(log.calls[1].first, 2);
    EXPECT_EQ(log.calls[2].first, 3);

    // Removing the first entry moves the last one into its place.
    host.Unsubscribe(&a);
    host.Unsubscribe(&a);  // unknown now: ignored
    log.calls.clear();
    host.Notify(5, 0);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].first, 3);
    EXPECT_EQ(log.calls[1].first, 2);
    log.calls.clear();
  }
  // Destruction sends code 0 once to each remaining subscriber.
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[0].second, 0u);
  EXPECT_EQ(log.calls[1].second, 0u);
}

TEST(NotifyHost, SenderIsTheOwnerAndParamIsPassed) {
  TObject owner;
  TGraphicNotifyHost host(&owner);
  TObject* seen = nullptr;
  int32_t param = 0;
  int s;
  host.Subscribe(&s, [&](TObject* sender, uint32_t, int32_t p) {
    seen = sender;
    param = p;
  });
  host.Notify(4, -12);
  EXPECT_EQ(seen, &owner);
  EXPECT_EQ(param, -12);
}

TEST(NotifyHost, CallbacksMayUnsubscribeAndSubscribeDuringNotify) {
  std::vector<int> order;  // outlives the host: its destruction notifies too
  TObject owner;
  TGraphicNotifyHost host(&owner);
  int a, b, c, d;
  host.Subscribe(&a, [&](TObject*, uint32_t, int32_t) {
    order.push_back(1);
    host.Unsubscribe(&a);  // itself
    host.Unsubscribe(&b);  // a later one: must not be called any more
    host.Subscribe(&d, [&](TObject*, uint32_t, int32_t) { order.push_back(4); });
  });
  host.Subscribe(&b, [&](TObject*, uint32_t, int32_t) { order.push_back(2); });
  host.Subscribe(&c, [&](TObject*, uint32_t, int32_t) { order.push_back(3); });
  host.Notify(1, 0);
  EXPECT_EQ(order, (std::vector<int>{1, 3}));  // d was added during the walk: not visited
  order.clear();
  host.Notify(1, 0);
  ASSERT_EQ(order.size(), 2u);  // c and d
}

TEST(InterlockedValue, ExchangeReturnsPrevious) {
  TInterlockedValue v(1);
  EXPECT_EQ(v.Exchange(0), 1);
  EXPECT_EQ(v.Exchange(0), 0);
  EXPECT_EQ(v.Exchange(-5), 0);
  EXPECT_EQ(v.Exchange(0), -5);
}

class SyncObjectKinds : public ::testing::TestWithParam<TLockWaiting> {};

TEST_P(SyncObjectKinds, IsRecursiveAndExcludesOtherThreads) {
  TSyncObject sync(GetParam());
  long counter = 0;
  {
    TSyncLock outer(sync);
    TSyncLock inner(sync);  // the same thread enters again
    ++counter;
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        TSyncLock lock(sync);
        long v = counter;
        counter = v + 1;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 1 + 4 * 20000);
}

// TryEnter never waits: it fails while another thread holds the lock, enters
// again on the holding thread, and counts no wait. A blocking Enter that finds
// the lock held counts one wait on its thread, and none when the lock is free.
TEST_P(SyncObjectKinds, TryEnterNeverWaitsAndEnterCountsItsWaits) {
  TSyncObject sync(GetParam());
  std::atomic<int> stage{0};
  std::thread holder([&] {
    sync.Enter();
    EXPECT_TRUE(sync.TryEnter());  // recursive
    sync.Leave();
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    // Long after this thread's Enter below has found the lock held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sync.Leave();
  });
  while (stage.load() != 1) std::this_thread::yield();
  const uint64_t before = TSyncObject::WaitsOnThisThread();
  EXPECT_FALSE(sync.TryEnter());
  EXPECT_EQ(TSyncObject::WaitsOnThisThread(), before);
  stage = 2;
  sync.Enter();  // held: waits until the holder leaves
  EXPECT_EQ(TSyncObject::WaitsOnThisThread(), before + 1);
  sync.Leave();
  holder.join();
  ASSERT_TRUE(sync.TryEnter());  // free again
  sync.Enter();
  sync.Leave();
  sync.Leave();
  EXPECT_EQ(TSyncObject::WaitsOnThisThread(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Lock, SyncObjectKinds, ::testing::Values(TLockWaiting::Kernel, TLockWaiting::Polling),
                         [](const auto& p) {
                           return std::string(p.param == TLockWaiting::Kernel ? "Kernel" : "Polling");
                         });

}  // namespace
