/*
 * Implements the recursive lock as a Win32 critical section built in place in the object's own
 * storage, plus a 32-bit atomic exchange.
 */
#include <windows.h>

#include <new>

#include "platform/Sync.h"

namespace platform {

// The critical section lives in FStorage; the build fails if it would need more than 64 bytes.
static_assert(sizeof(CRITICAL_SECTION) <= 64, "lock storage too small");

RecursiveLock::RecursiveLock(unsigned spinCount) {
  auto* cs = reinterpret_cast<CRITICAL_SECTION*>(FStorage);
  InitializeCriticalSection(cs);
  // Enter spins this many times on a busy section before it waits in the kernel.
  SetCriticalSectionSpinCount(cs, spinCount);
}
RecursiveLock::~RecursiveLock() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(FStorage)); }
void RecursiveLock::Enter() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(FStorage)); }
bool RecursiveLock::TryEnter() { return TryEnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(FStorage)) != 0; }
void RecursiveLock::Leave() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(FStorage)); }

int32_t InterlockedExchange32(volatile int32_t* target, int32_t value) {
  // LONG is 32 bits on Windows; the previous value comes back.
  return static_cast<int32_t>(InterlockedExchange(reinterpret_cast<volatile LONG*>(target), value));
}

}  // namespace platform
