#pragma once
// TSyncObject: a recursive lock (spin count 4000) shared by the effect, the
// parameter module, the engine, the presets and the editor. The same thread may
// enter again while it holds the lock; each Enter needs its own Leave.
// Any thread may enter.
//
// A lock that the audio thread shares with the user interface is made with
// TLockWaiting::Polling: the audio side only ever tries it (TryEnter), and a
// thread that waits for it spins, yields and sleeps in short steps instead of
// sleeping in the kernel, so the audio thread's Leave never has a sleeper to
// wake (no system call on the audio thread, whoever was waiting). A waiter
// spins for a few microseconds' worth, then yields, then naps (up to a
// millisecond at a time), so it never keeps a core busy while the lock is held
// for long. The other
// locks wait in the kernel after their spin (a critical section).
//
// Every Enter that finds the lock held by another thread counts one wait on
// the calling thread (WaitsOnThisThread), so a test can show that a thread
// never waited.

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/Sync.h"

enum class TLockWaiting { Kernel, Polling };

class TSyncObject {
public:
  explicit TSyncObject(TLockWaiting waiting = TLockWaiting::Kernel);
  ~TSyncObject();
  TSyncObject(const TSyncObject&) = delete;
  TSyncObject& operator=(const TSyncObject&) = delete;
  void Enter();
  // Enters when the lock is free or already held by this thread; never waits.
  bool TryEnter();
  void Leave();

  // Enters that found the lock held by another thread, on the calling thread.
  static uint64_t WaitsOnThisThread();

private:
  bool tryPolling();
  TLockWaiting FWaiting;
  platform::RecursiveLock FLock;          // Kernel
  std::atomic<std::thread::id> FOwner{};  // Polling: the holder, or none
  int FDepth = 0;                         // Polling: entries of the holder
  static_assert(std::atomic<std::thread::id>::is_always_lock_free, "the polling lock needs a lock-free owner word");
};

// Scope guard: enters on construction, leaves on every exit path.
class TSyncLock {
public:
  explicit TSyncLock(TSyncObject& s) : FSync(s) { FSync.Enter(); }
  explicit TSyncLock(TSyncObject* s) : TSyncLock(*s) {}
  ~TSyncLock() { FSync.Leave(); }
  TSyncLock(const TSyncLock&) = delete;
  TSyncLock& operator=(const TSyncLock&) = delete;

private:
  TSyncObject& FSync;
};

// Scope guard that only tries: Held() says whether it entered.
class TSyncTryLock {
public:
  explicit TSyncTryLock(TSyncObject& s) : FSync(s), FHeld(s.TryEnter()) {}
  ~TSyncTryLock() {
    if (FHeld) FSync.Leave();
  }
  TSyncTryLock(const TSyncTryLock&) = delete;
  TSyncTryLock& operator=(const TSyncTryLock&) = delete;
  bool Held() const { return FHeld; }

private:
  TSyncObject& FSync;
  bool FHeld;
};
