// x86-64 (Linux and 64-bit Windows): SSE does double and single, the x87 unit
// still does long double, and both ABIs keep the x87 stack empty across calls,
// so the x87 control word and MXCSR are the whole state a host can hand us.
// The guard saves both, clears pending x87 exception flags (an unmasked one
// would fire at our next x87 instruction) and loads the plug-in's values;
// restoring puts both back. 64-bit Windows hosts start with 53-bit x87
// precision (0x027F); the plug-in's long double code expects 64-bit.
#include <cstring>

#include "platform/Fpu.h"

#if !defined(__x86_64__)
#error "FpuX86_64.cpp is the 64-bit x86 guard"
#endif

namespace platform {

namespace {

// Clears pending x87 exception flags (and the summary, stack-fault and busy
// bits that go with them) only when some are set: FNCLEX is microcoded and
// every host call passes through here twice.
void ClearPendingX87Exceptions() {
  uint16_t sw;
  __asm__ __volatile__("fnstsw %0" : "=m"(sw));
  if (sw & 0x80FF) __asm__ __volatile__("fnclex");
}

// Bit 6 of the x87 control word is reserved and reads back as 1 whatever was
// loaded, so comparisons leave it out.
bool SameControlWord(uint16_t a, uint16_t b) { return ((a ^ b) & ~0x40) == 0; }

}  // namespace

// Loading a control register is what costs; it is skipped when the register
// already holds the value, which leaves the state exactly as a load would.
void SaveFPUState(FPUStateArea& area) {
  std::memset(area.X87, 0, sizeof area.X87);
  const uint16_t cw = GetX87ControlWord();
  std::memcpy(area.X87, &cw, sizeof cw);
  area.Mxcsr = GetMxcsr();
  ClearPendingX87Exceptions();
  if (!SameControlWord(cw, kPluginFpuControlWord)) SetX87ControlWord(kPluginFpuControlWord);
  if (area.Mxcsr != kPluginMxcsr) SetMxcsr(kPluginMxcsr);
}

void RestoreFPUState(const FPUStateArea& area) {
  uint16_t cw;
  std::memcpy(&cw, area.X87, sizeof cw);
  ClearPendingX87Exceptions();
  if (!SameControlWord(GetX87ControlWord(), cw)) SetX87ControlWord(cw);
  if (GetMxcsr() != area.Mxcsr) SetMxcsr(area.Mxcsr);
}

}  // namespace platform
