// Locks and change notification.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "classlib/Classes.h"
#include "sync/GraphicNotifyHost.h"
#include "sync/InterlockedValue.h"
#include "sync/SyncObject.h"
#include "tests/support/Sanitizers.h"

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

// The processor time the calling thread has used so far, in seconds.
double ThreadCpuSeconds() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
#else
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
#endif
}

// A thread that waits while another holds the lock for a long time (a user
// interface operation) does not keep a core busy meanwhile: after a short spin
// it yields and sleeps, and it still enters once the lock is left.
TEST_P(SyncObjectKinds, AWaiterDoesNotBurnACoreWhileTheLockIsHeld) {
  TSyncObject sync(GetParam());
  std::atomic<bool> held{false}, entered{false};
  std::thread holder([&] {
    sync.Enter();
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(entered.load());
    sync.Leave();
  });
  while (!held.load()) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  const double cpuBefore = ThreadCpuSeconds();
  sync.Enter();
  const double cpu = ThreadCpuSeconds() - cpuBefore;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  entered = true;
  sync.Leave();
  holder.join();
  EXPECT_GT(wall, 0.2);  // it did wait for the holder
  EXPECT_LT(cpu, 0.25 * wall) << "the waiter used " << cpu << " s of processor time in " << wall << " s";
}

#if defined(KES_UNDER_THREAD_SANITIZER)
// The race detector's lock-order check sees both kinds of lock: one thread
// that enters two locks in one order and another in the other order is
// reported as a potential deadlock, for every pair of kinds (the kernel lock
// is entered by a successful try when it is free, and the polling lock is no
// mutex the detector knows by itself).
[[noreturn]] void EnterInBothOrders(TLockWaiting kindA, TLockWaiting kindB) {
  TSyncObject a(kindA), b(kindB);
  std::thread([&] {
    TSyncLock first(a);
    TSyncLock second(b);
  }).join();
  std::thread([&] {
    TSyncLock first(b);
    TSyncLock second(a);
  }).join();
  std::_Exit(0);  // when the detector does not end the process itself
}

TEST(SyncObjectOrder, AnInversionIsReportedForEveryPairOfKinds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TLockWaiting kinds[][2] = {{TLockWaiting::Polling, TLockWaiting::Kernel},
                                   {TLockWaiting::Kernel, TLockWaiting::Polling},
                                   {TLockWaiting::Kernel, TLockWaiting::Kernel},
                                   {TLockWaiting::Polling, TLockWaiting::Polling}};
  for (const auto& pair : kinds) {
    EXPECT_EXIT(
        EnterInBothOrders(pair[0], pair[1]), [](int) { return true; }, "lock-order-inversion");
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Lock, SyncObjectKinds, ::testing::Values(TLockWaiting::Kernel, TLockWaiting::Polling),
                         [](const auto& p) {
                           return std::string(p.param == TLockWaiting::Kernel ? "Kernel" : "Polling");
                         });

}  // namespace
