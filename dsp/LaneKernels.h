#pragma once
// The engine's band processing, all bands of a block in one call, several
// bands per SIMD register: the band filter, then the stages in the block's
// order (dynamics with its detector, "Env" smoothing, link, metering,
// inversion and gain computer; width; pan; the band output gain), then the
// main output gain, and the sum of the bands in band order. Each lane does
// exactly the arithmetic the per-band kernels (bandkernels.h, VecOps.h) do,
// in the same order, so the results are the same bit for bit; only the
// independent recursions of different channels overlap, in SIMD registers
// (SSE2 everywhere, AVX2 or AVX-512 chosen once per process on x86-64).
// Every version is faster than the per-band path, SSE2 on a 32-bit build
// included, so engines run the lanes.
//
// The lanes are planar: a register holds one channel of consecutive bands,
// so the two channels of a band meet lane for lane (L/R to M/S, the link, a
// linked pair's shared gain) without shuffles. The signals of a stretch of
// samples are kept sample-major in a scratch block and summed at the end of
// each stretch.
// Audio thread only; no allocation, no locks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/bandkernels.h"

constexpr int kLaneBands = 64;   // bands per call at most
constexpr int kLaneBlock = 128;  // samples per call at most

struct TBandPipeline {
  int32_t Codes[4];  // the stages in order, "O.Gain" left out
  bool GainNext[4];  // "O.Gain" follows the stage
  int StageCount;
  bool Stereo, MidSide, Env, Metering, Inverted, Squared;
  int32_t MSMode;       // 1 mid, 2 side
  bool MainOutPending;  // the main output gain is still to apply at the end
  bool FoldGain;        // "O.Gain" leads: the band gain is folded into the filter input coefficient
  double OutputGain;
};

// The enabled bands of a block, in band order.
struct TBandLanes {
  TBandChannelState* A[kLaneBands];           // left, mono, or the mid/side carrier
  TBandChannelState* B[kLaneBands];           // right (unused in mono)
  float Link[kLaneBands];                     // the band's stereo link
  double OutGain[kLaneBands];                 // the band's output gain
  double Width[kLaneBands];                   // the band's width
  double PanA[kLaneBands], PanB[kLaneBands];  // pan gains
};

// Bytes of working memory the lanes need (their state and signal block),
// zeroed before first use.
size_t LaneWorkSize();

// The instruction set the lanes run on in this process: "SSE2", "AVX2" or
// "AVX-512", the best the CPU has, chosen when the library is loaded.
const char* LaneKernelName();
// For tests and benchmarks, which compare the versions: the ones this CPU
// runs (best first), and a switch to one of them (false: not available).
// Not for use while another thread processes.
std::vector<std::string> AvailableLaneKernels();
bool SelectLaneKernel(const std::string& name);

// The lanes keep the loaded bands' settings and states in their working
// memory from one call to the next.
// Loads count (1 .. kLaneBands) bands with pipeline p: their settings and
// channel states. Needed again after anything but RunBandLanes changed either
// (settings, pipeline, a reset, the per-band path running), and whenever
// BandLanesCurrent is false.
void LoadBandLanes(const TBandLanes& l, int count, const TBandPipeline& p, void* work);
// Loaded, and for the version this process now runs.
bool BandLanesCurrent(const void* work);
// Runs the loaded bands over n (1 .. kLaneBlock) samples of in0 (and in1 in
// stereo and M/S) and writes the sum of their outputs to out0 (and out1). The
// states advance in the lanes, flushed at the end as FlushChannelState does;
// the channel states keep their values until SyncBandLanes.
void RunBandLanes(int n, const double* in0, const double* in1, double* out0, double* out1, void* work);
// Writes the states of the loaded bands back to their channel states, as the
// per-band path would have left them.
void SyncBandLanes(void* work);
// Zeroes the loaded bands' detector and gain energies (the display's
// snapshot zeroed them in the channel states).
void ClearBandLaneEnergies(void* work);
