#include "dsp/LaneKernels.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/envelopes.h"

#define KES_ALWAYS_INLINE inline __attribute__((always_inline))

// The lane values never cross a call boundary that is not inlined, so the
// note that their passing convention differs between instruction sets does
// not apply here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

constexpr int kLanes = 2 * kLaneBands;
// Samples per stretch: the signal block of one stretch stays in the first-level cache.
constexpr int kStretch = 32;

// How the bands of one register are linked (L/R stereo).
enum : uint8_t { kNoneLinked, kAllLinked, kSomeLinked };

struct TLaneState;
struct TLaneCall;
using TBandKernel = void (*)(TLaneState& st, const TLaneCall& call);

// The stages as the kernel runs them: the dynamics, and the row-wise ones
// (each sample's lanes on their own): width, a factor per lane (pan, band
// gain), the main output gain.
enum : uint8_t { kRowDynamics, kRowWidth, kRowScale, kRowMain };
struct TRowStage {
  uint8_t Kind;
  bool GainNext;          // dynamics (M/S) and width: "O.Gain" follows
  const double* Factors;  // scale: per lane
};

// Lane c * P + b holds channel c of band b, P being the band count rounded
// up to whole registers; per-band fields are indexed by b.
struct alignas(64) TLaneState {
  // Band filter.
  double B0[kLanes], K1[kLanes], K2[kLanes], S1[kLanes], S2[kLanes];
  // Detector smoothing ("Env").
  double DetState[kLanes], DetCoef[kLanes];
  // Gain computer; a linked band's second channel runs on a copy of the first's.
  double Thresh[kLanes], Ratio[kLanes], Rise[kLanes], Fall[kLanes], Wet[kLanes], Dry[kLanes], OutFactor[kLanes],
      Gain[kLanes], Energy[kLanes];
  // The detector's sum of squares over this call, and the channel's total (metering).
  double DetSum[kLanes], DetEnergy[kLanes];
  // Stage factors.
  double OutGain[kLanes], Pan[kLanes], PanOutGain[kLanes];
  // Per band: link weight and 1 - weight, exactly linked as a mask, width.
  double Link[kLaneBands], Rest[kLaneBands], Width[kLaneBands], WidthGain[kLaneBands];
  long long Linked[kLaneBands];
  // Per register of bands (L/R stereo): none, all or some of its bands linked.
  uint8_t GroupLink[kLaneBands];
  // What is loaded: the channel states, the pipeline, the version and the
  // lane geometry (see TLaneCall).
  TBandChannelState* A[kLaneBands];
  TBandChannelState* B[kLaneBands];
  TBandPipeline Pipe;
  TBandKernel Kernel;
  int Count, P, Vecs, Channels;
  bool HasComp;
  // The stages in order, the main output gain last; those from TailFrom on
  // (after the last dynamics) are applied while summing.
  TRowStage Rows[kStageSlots + 1];
  int RowCount, TailFrom;
};

// One call: its signals and the lane geometry.
struct TLaneCall {
  const double* In0;
  const double* In1;
  double* Out0;
  double* Out1;
  int N;          // samples
  int Count;      // bands
  int P;          // lanes per channel (Count rounded up to whole registers)
  int Vecs;       // registers per channel
  int Channels;   // 1 mono, 2 otherwise
  int Stride;     // doubles per sample in the block: Channels * P
  double* Block;  // kStretch samples
};

}  // namespace

// The SSE2 version: the baseline of every build.
#define KES_LANE_WIDTH 2
#define KES_LANE_NS lanes_sse2
#include "dsp/LaneKernelsImpl.h"
#undef KES_LANE_WIDTH
#undef KES_LANE_NS

// On x86-64, built with GCC, AVX2 and AVX-512 versions as well, one chosen
// once per process from what the CPU has. (The 32-bit build keeps to the
// baseline. On 64-bit Windows the stack is aligned for SSE2 only and GCC does
// not realign it for the wider registers it may spill, so dsp/CMakeLists.txt
// has the assembler encode every aligned vector move as an unaligned one.)
#if defined(__x86_64__) && (defined(__linux__) || defined(_WIN32)) && defined(__GNUC__) && !defined(__clang__)
#define KES_LANE_DISPATCH 1
#pragma GCC push_options
#pragma GCC target("avx2")
#define KES_LANE_WIDTH 4
#define KES_LANE_NS lanes_avx2
#include "dsp/LaneKernelsImpl.h"
#undef KES_LANE_WIDTH
#undef KES_LANE_NS
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f")
#define KES_LANE_WIDTH 8
#define KES_LANE_NS lanes_avx512
#include "dsp/LaneKernelsImpl.h"
#undef KES_LANE_WIDTH
#undef KES_LANE_NS
#pragma GCC pop_options
#endif

namespace {

struct TKernelChoice {
  const char* Name;
  TBandKernel Kernel;
  int Width;  // bands per register
};

// The versions this CPU runs, best first.
int availableKernels(TKernelChoice* out) {
  int n = 0;
#if defined(KES_LANE_DISPATCH)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) out[n++] = {"AVX-512", &lanes_avx512::bandKernel, lanes_avx512::L};
  if (__builtin_cpu_supports("avx2")) out[n++] = {"AVX2", &lanes_avx2::bandKernel, lanes_avx2::L};
#endif
  out[n++] = {"SSE2", &lanes_sse2::bandKernel, lanes_sse2::L};
  return n;
}

TKernelChoice chooseKernel() {
  TKernelChoice all[3];
  availableKernels(all);
  return all[0];
}

// Chosen once, when the library is loaded; only tests and benchmarks change it.
TKernelChoice gKernel = chooseKernel();

constexpr size_t kBlockBytes = sizeof(double) * kStretch * kLanes;

}  // namespace

size_t LaneWorkSize() { return sizeof(TLaneState) + kBlockBytes + alignof(TLaneState); }

const char* LaneKernelName() { return gKernel.Name; }

std::vector<std::string> AvailableLaneKernels() {
  TKernelChoice all[3];
  const int n = availableKernels(all);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(all[i].Name);
  return names;
}

bool SelectLaneKernel(const std::string& name) {
  TKernelChoice all[3];
  const int n = availableKernels(all);
  for (int i = 0; i < n; ++i)
    if (name == all[i].Name) {
      gKernel = all[i];
      return true;
    }
  return false;
}

namespace {

TLaneState& laneState(void* work) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(work);
  return *reinterpret_cast<TLaneState*>((base + alignof(TLaneState) - 1) & ~uintptr_t(alignof(TLaneState) - 1));
}

// The gain computer's settings and state of one channel into lane k.
void setGainLane(TLaneState& st, int k, const TBandChannelState& g) {
  st.Thresh[k] = g.Thresh;
  st.Ratio[k] = g.Ratio;
  st.Rise[k] = g.RiseCoef;
  st.Fall[k] = g.FallCoef;
  st.Wet[k] = g.Wet;
  st.Dry[k] = g.Dry;
  st.OutFactor[k] = g.OutFactor;
  st.Gain[k] = g.Gain;
  st.Energy[k] = g.GainEnergy;
}

}  // namespace

void LoadBandLanes(const TBandLanes& l, int count, const TBandPipeline& p, void* work) {
  const TKernelChoice kernel = gKernel;
  TLaneState& st = laneState(work);
  const bool stereo = p.Stereo;
  const bool lr = stereo && !p.MidSide;
  st.Pipe = p;
  st.Kernel = kernel.Kernel;
  st.Count = count;
  st.Vecs = (count + kernel.Width - 1) / kernel.Width;
  st.P = st.Vecs * kernel.Width;
  st.Channels = stereo ? 2 : 1;
  st.HasComp = false;
  for (int j = 0; j < p.StageCount; ++j) st.HasComp = st.HasComp || p.Codes[j] == scComp;

  const int P = st.P;
  for (int b = 0; b < count; ++b) {
    st.A[b] = l.A[b];
    st.B[b] = l.B[b];
  }
  for (int c = 0; c < st.Channels; ++c) {
    for (int b = 0; b < count; ++b) {
      const int k = c * P + b;
      const TBandChannelState& own = c == 0 ? *l.A[b] : *l.B[b];
      st.B0[k] = p.FoldGain ? own.B0 * l.OutGain[b] : own.B0;
      st.K1[k] = own.K1;
      st.K2[k] = own.K2;
      st.S1[k] = own.S1;
      st.S2[k] = own.S2;
      // In M/S the dynamics act on one signal per band, with the first channel's state.
      st.DetState[k] = own.DetState;
      st.DetCoef[k] = own.DetCoef;
      // A linked band's second channel computes with the first's state.
      const bool linked = lr && l.Link[b] == 1.0f;
      setGainLane(st, k, c == 1 && linked ? *l.A[b] : own);
      st.DetSum[k] = 0.0;
      st.DetEnergy[k] = own.DetEnergy;
      st.OutGain[k] = l.OutGain[b];
      st.Pan[k] = c == 0 ? l.PanA[b] : l.PanB[b];
      st.PanOutGain[k] = st.Pan[k] * l.OutGain[b];
    }
    // Lanes past the last band compute on zeros (a zero detector never
    // passes a zero threshold) and are neither summed nor stored.
    for (int b = count; b < P; ++b) {
      const int k = c * P + b;
      st.B0[k] = st.K1[k] = st.K2[k] = st.S1[k] = st.S2[k] = 0.0;
      st.DetState[k] = st.DetCoef[k] = 0.0;
      st.Thresh[k] = st.Ratio[k] = st.Rise[k] = st.Fall[k] = st.Wet[k] = st.Dry[k] = 0.0;
      st.OutFactor[k] = st.Gain[k] = st.Energy[k] = st.DetSum[k] = st.DetEnergy[k] = 0.0;
      st.OutGain[k] = st.Pan[k] = st.PanOutGain[k] = 0.0;
    }
  }
  for (int b = 0; b < P; ++b) {
    const bool valid = b < count;
    st.Link[b] = valid ? static_cast<double>(l.Link[b]) : 0.0;
    st.Rest[b] = valid ? 1.0 - static_cast<double>(l.Link[b]) : 0.0;
    st.Width[b] = valid ? l.Width[b] : 0.0;
    st.WidthGain[b] = valid ? 2.0 * l.OutGain[b] : 0.0;
    st.Linked[b] = valid && lr && l.Link[b] == 1.0f ? -1 : 0;
  }
  st.RowCount = 0;
  st.TailFrom = 0;
  auto add = [&](uint8_t kind, bool gainNext, const double* factors) {
    st.Rows[st.RowCount++] = {kind, gainNext, factors};
  };
  for (int j = 0; j < p.StageCount; ++j) {
    const bool gainNext = p.GainNext[j];
    switch (p.Codes[j]) {
      case scComp:
        add(kRowDynamics, gainNext, nullptr);
        st.TailFrom = st.RowCount;
        break;
      case scWidth:
        if (stereo)
          add(kRowWidth, gainNext, nullptr);
        else if (gainNext)
          add(kRowScale, false, st.OutGain);
        break;
      case scPan:
        if (stereo)
          add(kRowScale, false, gainNext ? st.PanOutGain : st.Pan);
        else if (gainNext)
          add(kRowScale, false, st.OutGain);
        break;
      default:
        if (gainNext) add(kRowScale, false, st.OutGain);
        break;
    }
  }
  if (p.MainOutPending) add(kRowMain, false, nullptr);
  for (int g = 0; g < st.Vecs; ++g) {
    int linked = 0, bands = 0;
    for (int b = g * kernel.Width; b < count && b < (g + 1) * kernel.Width; ++b, ++bands) linked += st.Linked[b] != 0;
    st.GroupLink[g] = linked == 0 ? kNoneLinked : linked == bands ? kAllLinked : kSomeLinked;
  }
}

bool BandLanesCurrent(const void* work) { return laneState(const_cast<void*>(work)).Kernel == gKernel.Kernel; }

void RunBandLanes(int n, const double* in0, const double* in1, double* out0, double* out1, void* work) {
  TLaneState& st = laneState(work);
  TLaneCall call;
  call.In0 = in0;
  call.In1 = st.Pipe.Stereo ? in1 : in0;
  call.Out0 = out0;
  call.Out1 = out1;
  call.N = n;
  call.Count = st.Count;
  call.P = st.P;
  call.Vecs = st.Vecs;
  call.Channels = st.Channels;
  call.Stride = st.Channels * st.P;
  call.Block = reinterpret_cast<double*>(reinterpret_cast<char*>(&st) + sizeof(TLaneState));
  st.Kernel(st, call);
}

void ClearBandLaneEnergies(void* work) {
  TLaneState& st = laneState(work);
  const int lanes = st.Channels * st.P;
  std::memset(st.Energy, 0, sizeof(double) * static_cast<size_t>(lanes));
  std::memset(st.DetEnergy, 0, sizeof(double) * static_cast<size_t>(lanes));
  std::memset(st.DetSum, 0, sizeof(double) * static_cast<size_t>(lanes));
}

void SyncBandLanes(void* work) {
  TLaneState& st = laneState(work);
  const TBandPipeline& p = st.Pipe;
  const bool lr = p.Stereo && !p.MidSide;
  const int P = st.P;
  for (int b = 0; b < st.Count; ++b) {
    TBandChannelState& a = *st.A[b];
    a.S1 = st.S1[b];
    a.S2 = st.S2[b];
    if (p.Stereo) {
      st.B[b]->S1 = st.S1[P + b];
      st.B[b]->S2 = st.S2[P + b];
    }
    if (!st.HasComp) continue;
    if (p.Env) a.DetState = st.DetState[b];
    a.Gain = st.Gain[b];
    if (p.Metering) {
      a.GainEnergy = st.Energy[b];
      a.DetEnergy = st.DetEnergy[b];
    }
    if (!lr) continue;  // in M/S the pair's state is the first channel's
    TBandChannelState& c = *st.B[b];
    if (p.Env) c.DetState = st.DetState[P + b];
    if (st.Linked[b]) {
      // Both channels carry the shared detector and gain, so the display's
      // two-channel average shows the same level as when unlinked.
      c.DetEnergy = a.DetEnergy;
      c.GainEnergy = a.GainEnergy;
      continue;
    }
    c.Gain = st.Gain[P + b];
    if (p.Metering) {
      c.GainEnergy = st.Energy[P + b];
      c.DetEnergy = st.DetEnergy[P + b];
    }
  }
}
