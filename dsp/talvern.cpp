/*
 * Runs mono or stereo audio through a bank of band-pass bands, each with dynamics, output gain,
 * width and pan stages in a user-chosen order, and sums the bands into the outputs. Editing calls
 * change FEnvelopeSet under FSync and set FDirtyMask bits; at the start of each Process call
 * UpdateParameters try-locks, rebuilds FActiveOrder, re-applies each dirty envelope to every band
 * and sets FLaneReload. Pieces of at most kTalvernBlock samples then run through the lane kernels,
 * reloaded from the band states after any change, or band by band. SyncLanes runs before band
 * states are redesigned, processed one by one, read for the spectrum or reloaded.
 */
#include "dsp/talvern.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "dsp/LaneKernels.h"
#include "dsp/VecOps.h"
#include "sync/SyncObject.h"

namespace {

// The constructor stops adding bands once a centre would exceed this, whatever the sample rate;
// DesignBand later disables the ones too close to Nyquist.
constexpr double kMaxBandCentre = 95040.0;
// Band-pass gain normalisation of the two-step filter.
constexpr double kBandGain = 0.44514346292011275;
constexpr double kPi = std::numbers::pi;
constexpr double kLn2 = 0.69314718055994530942;

// The gain computers by [squared][metering].
constexpr TGainSingleProc kGainSingle[2][2] = {{&GainSingle<false, false>, &GainSingle<false, true>},
                                               {&GainSingle<true, false>, &GainSingle<true, true>}};
constexpr TGainLinkedProc kGainLinked[2][2] = {{&GainLinked<false, false>, &GainLinked<false, true>},
                                               {&GainLinked<true, false>, &GainLinked<true, true>}};
constexpr TGainPairProc kGainPair[2][2] = {{&GainPair<false, false>, &GainPair<false, true>},
                                           {&GainPair<true, false>, &GainPair<true, true>}};

// 1 - 0.01^(1 / (fs * t)): the one-pole coefficient that closes 99 % of a step in t seconds.
double SettlingCoef(int32_t fs, double t) { return 1.0 - std::pow(0.01, 1.0 / (static_cast<double>(fs) * t)); }

}  // namespace

static_assert(kLaneBlock == kTalvernBlock && kLaneBands >= kMaxTalvernBands,
              "the lanes take one engine piece at a time");

TTalvern::TTalvern(int32_t sampleRate, TSyncObject* sync) : UseReferencePath(false), FSync(sync) {
  const double ln25 = std::log(25.0);
  // Band i has centre 25 · 800^(i / 31): band 0 at 25 Hz, band 31 at 20000 Hz, each about a factor
  // of 1.2407 above the one before.
  const double spacing = std::log(800.0) / 31.0;  // natural-log step between bands
  // In octaves: 1.5 times the band spacing, about 0.467 octave.
  const float bandwidth = static_cast<float>(1.5 * std::log2(800.0) / 31.0);
  // FreeAll frees only non-null pointers, so a throw midway undoes just the allocations already
  // made before it rethrows.
  try {
    for (int i = 0; i < kMaxTalvernBands; ++i) {
      const double f = std::exp(ln25 + i * spacing);
      if (f > kMaxBandCentre) break;
      TTalvernBand& band = FBands[i];
      band.Centre = static_cast<float>(f);
      band.Bandwidth = bandwidth;
      // Band 31 sits at position 1, the envelope's right end; bands from kEnvelopeBands upward are
      // not evaluated on the curve but copied by CopyBand31.
      band.Position = static_cast<float>(i / 31.0);
      AlignedAlloc(band.StateA, sizeof(TBandChannelState));
      std::memset(band.StateA, 0, sizeof(TBandChannelState));
      ++FBandCount;
      AlignedAlloc(band.StateB, sizeof(TBandChannelState));
      std::memset(band.StateB, 0, sizeof(TBandChannelState));
    }
    AlignedAlloc(FWorkBuffer, 4 * kTalvernBlock * sizeof(double));
    AlignedAlloc(FBandBuffers, 2 * kMaxTalvernBands * kTalvernBlock * sizeof(double));
    AlignedAlloc(FLaneScratch, LaneWorkSize());
  } catch (...) {
    FreeAll();
    throw;
  }
  std::memset(FLaneScratch, 0, LaneWorkSize());
  std::memset(FWorkBuffer, 0, 4 * kTalvernBlock * sizeof(double));
  std::memset(FBandBuffers, 0, 2 * kMaxTalvernBands * kTalvernBlock * sizeof(double));
  // The third and fourth blocks of the work buffer are the detector scratch of DynamicsLR and
  // DynamicsMS.
  FDetA = FWorkBuffer + 2 * kTalvernBlock;
  FDetB = FWorkBuffer + 3 * kTalvernBlock;
  // ResetAll fills the set with defaults and marks every envelope dirty; the copy in FDefaultSet
  // is what program and legacy loading start from.
  ResetAll();
  FDefaultSet = FEnvelopeSet;
  // The weights are computed with the first block, so no band ever runs with
  // a zero weight before the slope parameter first arrives.
  FDirtyMask |= kWeightingDirty;
  SetSampleRate(sampleRate);
}

TTalvern::~TTalvern() { FreeAll(); }

void TTalvern::FreeAll() {
  for (int i = 0; i < kMaxTalvernBands; ++i) {
    if (FBands[i].StateA) AlignedFree(FBands[i].StateA);
    if (FBands[i].StateB) AlignedFree(FBands[i].StateB);
    FBands[i].StateA = FBands[i].StateB = nullptr;
  }
  if (FWorkBuffer) AlignedFree(FWorkBuffer);
  FWorkBuffer = nullptr;
  if (FBandBuffers) AlignedFree(FBandBuffers);
  FBandBuffers = nullptr;
  if (FLaneScratch) AlignedFree(FLaneScratch);
  FLaneScratch = nullptr;
}

void TTalvern::MarkDirty(uint32_t bits) {
  TSyncLock lock(FSync);
  FDirtyMask |= bits;
}

int32_t TTalvern::DirtyMask() {
  TSyncLock lock(FSync);
  return static_cast<int32_t>(FDirtyMask.load());
}

float TTalvern::Slope() { return FSlope.load(std::memory_order_relaxed); }

int TTalvern::EnabledBandCount() const {
  int count = 0;
  for (int i = 0; i < FBandCount; ++i) count += FBands[i].Enabled;
  return count;
}

// ---- band filters and settings ---------------------------------------------

void TTalvern::DesignBand(TTalvernBand& band) {
  const double fs = band.SampleRate;
  const double centre = band.Centre;
  // Written as a negated comparison so a NaN rate or centre also disables the band. At 44100 Hz
  // the limit is 21829.5 Hz: band 31 (20000 Hz) stays enabled, band 32 (about 24800 Hz) does not.
  if (!(fs * 0.5 * 0.99 > centre)) {
    band.Enabled = 0;
    return;
  }
  band.Enabled = 1;
  // The filter runs at twice the sample rate.
  const double w = 2.0 * kPi * centre / (2.0 * fs);
  const double sw = std::sin(w);
  const double alpha = sw * std::sinh(kLn2 / 2.0 * static_cast<double>(band.Bandwidth) * w / sw);
  const double b0 = alpha / (1.0 + alpha) * kBandGain;
  const double k1 = 2.0 * std::cos(w) / (1.0 + alpha);
  const double k2 = (1.0 - alpha) / (1.0 + alpha);
  // Same form as SettlingCoef with t = 1 / (2 · centre), half a period of the centre: 0.5 ms for a
  // 1000 Hz band.
  const double detCoef = 1.0 - std::pow(0.01, 2.0 * centre / fs);
  for (TBandChannelState* s : {band.StateA, band.StateB}) {
    s->B0 = b0;
    s->K1 = k1;
    s->K2 = k2;
    s->DetCoef = detCoef;
    ResetChannelState(*s);
  }
}

void TTalvern::SetSampleRate(int32_t sampleRate) {
  // Pending lane work is synced before DesignBand rewrites and resets the band states.
  SyncLanes();
  FSampleRate = sampleRate;
  for (int i = 0; i < FBandCount; ++i) {
    FBands[i].SampleRate = sampleRate;
    DesignBand(FBands[i]);
  }
  // Attack and release coefficients depend on the sample rate.
  MarkDirty((1u << ekAttack) | (1u << ekRelease));
  FLaneReload = true;
}

// Clears the pending flag without SyncLanes; FLaneReload then makes the next lane piece sync
// nothing and load afresh from the reset states.
void TTalvern::Clear() {
  // Every state the lanes hold is reset here.
  FLanesPending = false;
  for (int i = 0; i < FBandCount; ++i) {
    if (!FBands[i].Enabled) continue;
    ResetChannelState(*FBands[i].StateA);
    ResetChannelState(*FBands[i].StateB);
  }
  FLaneReload = true;
  ResetMeters();
}

void TTalvern::ResetMeters() {
  FInEnergy = 0.0;
  FOutEnergy = 0.0;
  FMeterCount = 0;
}

// v arrives clamped to 0 .. 1 by ApplyEnvelope; the setting table turns it into the kind's unit,
// and this converts that into the field the kernels use.
void TTalvern::SetBandValue(int kind, int b, double v) {
  TTalvernBand& band = FBands[b];
  TBandChannelState& a = *band.StateA;
  TBandChannelState& c = *band.StateB;
  const double setting = kEnvelopeKindInfo[kind].Setting(v);
  switch (kind) {
    case ekThreshold: {
      // The detector runs 10 dB below the displayed threshold.
      const float t = static_cast<float>(setting);
      // At v = 1 the threshold is 0 dB, stored as 10^(-10 / 20) ≈ 0.316; at v = 0 it is -50 dB,
      // stored as 0.001.
      band.Threshold = static_cast<float>(std::pow(10.0, (static_cast<double>(t) - 10.0) / 20.0));
      break;
    }
    // An attack of v = 0.5 is 0.02 s; at 48000 Hz the coefficient is 1 - 0.01^(1 / 960) ≈ 0.0048.
    case ekAttack: a.AttackCoef = c.AttackCoef = SettlingCoef(band.SampleRate, static_cast<float>(setting)); break;
    case ekRelease: a.ReleaseCoef = c.ReleaseCoef = SettlingCoef(band.SampleRate, static_cast<float>(setting)); break;
    case ekRatio: a.Ratio = c.Ratio = static_cast<float>(setting); break;
    case ekWetMix: band.WetMix = static_cast<float>(setting); break;
    case ekOutGain: {
      const float g = static_cast<float>(setting);
      // v = 0.75 gives +9 dB, a factor of about 2.818.
      band.OutGain = static_cast<float>(std::pow(10.0, static_cast<double>(g) / 20.0));
      break;
    }
    case ekStereoLink: band.StereoLink = static_cast<float>(setting); break;
    case ekWidth: band.Width = static_cast<float>(setting); break;
    case ekPan: {
      band.Pan = static_cast<float>(setting);
      const double p = band.Pan;
      // One channel rises by up to 3 dB (10^0.15 ≈ 1.413) while the other falls linearly to 0: p =
      // 0.75 gives A ≈ 1.189 and B = 0.5, and p = 0.5 gives 1 and 1.
      if (p >= 0.5) {
        const double d = 2.0 * (p - 0.5);
        band.PanGainA = static_cast<float>(std::pow(10.0, 0.15 * d));
        band.PanGainB = static_cast<float>(1.0 - d);
      } else {
        const double d = 2.0 * (0.5 - p);
        band.PanGainB = static_cast<float>(std::pow(10.0, 0.15 * d));
        band.PanGainA = static_cast<float>(1.0 - d);
      }
      break;
    }
    default: break;
  }
}

void TTalvern::CopyBand31(int kind, int b) {
  // Bands at and above kEnvelopeBands repeat the last envelope band's values; ApplyEnvelope sets
  // that band earlier in the same loop, so the copy is current.
  const TTalvernBand& src = FBands[kEnvelopeBands - 1];
  TTalvernBand& dst = FBands[b];
  switch (kind) {
    case ekThreshold: dst.Threshold = src.Threshold; break;
    case ekAttack:
      dst.StateA->AttackCoef = src.StateA->AttackCoef;
      dst.StateB->AttackCoef = src.StateB->AttackCoef;
      break;
    case ekRelease:
      dst.StateA->ReleaseCoef = src.StateA->ReleaseCoef;
      dst.StateB->ReleaseCoef = src.StateB->ReleaseCoef;
      break;
    case ekRatio:
      dst.StateA->Ratio = src.StateA->Ratio;
      dst.StateB->Ratio = src.StateB->Ratio;
      break;
    case ekWetMix: dst.WetMix = src.WetMix; break;
    case ekOutGain: dst.OutGain = src.OutGain; break;
    case ekStereoLink: dst.StereoLink = src.StereoLink; break;
    case ekWidth: dst.Width = src.Width; break;
    case ekPan:
      dst.Pan = src.Pan;
      dst.PanGainA = src.PanGainA;
      dst.PanGainB = src.PanGainB;
      break;
    default: break;
  }
}

void TTalvern::ApplyEnvelope(int kind) {
  const TEnvelope& e = FEnvelopeSet.Envelopes[kind];
  // One fresh curve per call: band positions rise with b, as the forward-only cursor requires.
  TEnvelopeCurve curve(e);
  for (int b = 0; b < FBandCount; ++b) {
    if (b >= kEnvelopeBands) {
      CopyBand31(kind, b);
      continue;
    }
    double v = curve.ValueAt(FBands[b].Position);
    // A curve whose points are not finite numbers gives the kind's default;
    // a value the end segments extrapolate past 0 .. 1 (a steep segment near
    // an end) is held at the range's end.
    if (!std::isfinite(v)) v = std::isfinite(e.DefValue) ? e.DefValue : kEnvelopeDefaults[kind];
    SetBandValue(kind, b, std::clamp(v, 0.0, 1.0));
  }
}

// Returns a dB offset that ComputeWeighting adds to its slope term; any code other than 1 .. 4
// gives 0.
double TTalvern::WeightingDb(int code, double f, double slope) {
  auto weightA = [](double hz) {
    const double f2 = hz * hz;
    const double r =
        1.4884e8 * f2 * f2 /
        ((f2 + 20.6 * 20.6) * (f2 + 1.4884e8) * std::sqrt(f2 + 107.7 * 107.7) * std::sqrt(f2 + 737.9 * 737.9));
    // Negated, so a response below unity gives a positive dB value.
    return -20.0 * std::log10(r);
  };
  auto weightC = [](double hz) {
    const double f2 = hz * hz;
    const double r = 1.4884e8 * f2 / ((f2 + 1.4884e8) * (f2 + 20.6 * 20.6));
    return -20.0 * std::log10(r);
  };
  switch (code) {
    case 1: {
      const double g = std::log2(f / 700.0);
      // Least-squares quadratic through (-5, 1), (0, 0), (5, 1).
      const double p = 0.04 * g * g;
      const double k = 5.0 * kLn2 * (slope + 3.0);
      // At 700 Hz g = 0 and the result is 0; at 22400 Hz, five octaves up, g = 5, p = 1 and the
      // result is k. With a stored slope of 0, k = 15 ln 2 ≈ 10.4.
      return 0.5 * k * (p + p * p * p * p);
    }
    case 2: return weightA(f);
    case 3: return weightC(f);
    // A mix of the two curves in dB: 15 % A and 85 % C.
    case 4: return 0.15 * weightA(f) + 0.85 * weightC(f);
    default: return 0.0;
  }
}

// Runs inside UpdateParameters on the audio thread while the lock is held; the slope is read
// atomically.
void TTalvern::ComputeWeighting() {
  const int code = FEnvelopeSet.Weighting;
  const double slope = FSlope.load(std::memory_order_relaxed);
  for (int b = 0; b < FBandCount; ++b) {
    TTalvernBand& band = FBands[b];
    const double f = band.Centre;
    const double w = WeightingDb(code, f, slope);
    // The weight in dB is slope · ln(f / 700) plus the offset, so with code 0 the band at 700 Hz
    // gets 1; InvWeight lets PrepareBand scale the threshold without a division.
    band.Weight = static_cast<float>(std::pow(10.0, (slope * std::log(f / 700.0) + w) / 20.0));
    band.InvWeight = 1.0f / band.Weight;
  }
}

// Stored as (dB per octave - 3) / ln 2, so that times ln(f / 700) it gives dB: 4.5 dB per octave
// stores about 2.164, and at 1400 Hz ComputeWeighting adds 1.5 dB.
void TTalvern::SetSlope(float dbPerOctave) {
  // Automation calls this on the audio thread: no lock. The slope is stored
  // before the dirty bit, so the block that sees the bit sees the slope.
  FSlope.store(static_cast<float>((static_cast<double>(dbPerOctave) - 3.0) / kLn2), std::memory_order_relaxed);
  FDirtyMask.fetch_or(kWeightingDirty, std::memory_order_release);
}

void TTalvern::MarkWeightingChanged() { MarkDirty(kWeightingDirty); }

void TTalvern::MarkEnvelopeChanged(int kind) {
  if (kind < 0 || kind >= kEnvelopeKinds) return;
  MarkDirty(1u << kind);
}

void TTalvern::UpdateParameters() {
  if (FDirtyMask.load(std::memory_order_acquire) == 0) return;
  // The audio thread never waits for the user interface: while it holds the
  // lock (in the middle of a change), this block runs with the settings it
  // has, and the change, still marked, is taken at the next block.
  TSyncTryLock lock(*FSync);
  if (!lock.Held()) return;
  // Each stage runs at most once: a code that is unknown or already used by
  // an earlier slot counts as "Off".
  bool used[4] = {};
  for (int j = 0; j < kStageSlots; ++j) {
    int32_t c = FEnvelopeSet.Ordering[j];
    // Ordering {0, 0, 2, 5} becomes {0, Off, 2, Off}: the repeated compressor and the unknown code
    // 5 are dropped.
    if (c < 0 || c > 3 || used[c])
      c = scOff;
    else
      used[c] = true;
    FActiveOrder[j] = c;
  }
  // Taken only once the lock is held, so bits set after this stay for the next block. The acquire
  // pairs with SetSlope's release, so the new slope is seen.
  const uint32_t dirty = FDirtyMask.exchange(0, std::memory_order_acquire);
  for (int k = 0; k < kEnvelopeKinds; ++k)
    if (dirty & (1u << k)) ApplyEnvelope(k);
  if (dirty & kWeightingDirty) ComputeWeighting();
  // Any taken bit reloads the lanes; this is how kOrderDirty takes effect without a branch of its
  // own.
  FLaneReload = true;
}

// ---- processing ------------------------------------------------------------

void TTalvern::Process(const double* in0, const double* in1, double* out0, double* out1, int n, TChannelMode mode) {
  // A missing second input or output forces mono for the whole call.
  if (!in1 || !out1) mode = TChannelMode::Mono;
  const bool mono = mode == TChannelMode::Mono;
  UpdateParameters();
  // Settings are captured once per call, after UpdateParameters, so every piece of the call runs
  // with the same ones.
  TBlockSettings s;
  s.OutputGain = static_cast<float>(OutputGain);
  s.SquareGain = SquareGain != 0;
  s.EnvDetector = EnvDetector != 0;
  s.MSMode = MSMode;
  s.Metering = Metering != 0;
  s.Inverted = Inverted != 0;
  s.Stereo = !mono;
  s.MSActive = mode == TChannelMode::MidSide;
  for (int done = 0; done < n; done += kTalvernBlock) {
    const int piece = std::min(kTalvernBlock, n - done);
    ProcessPiece(in0 + done, mono ? nullptr : in1 + done, out0 + done, mono ? nullptr : out1 + done, piece, s);
  }
}

void TTalvern::ProcessPiece(const double* in0, const double* in1, double* out0, double* out1, int n,
                            const TBlockSettings& s) {
  const bool stereo = s.Stereo;
  if (s.Metering) {
    FInEnergy += VecSumSquares(in0, n);
    if (stereo) FInEnergy += VecSumSquares(in1, n);
  }
  bool silent;
  if (!UseReferencePath) {
    // The lanes sum the bands themselves and flush the states they change;
    // every other state was left flushed by the piece before (or reset).
    ProcessBandsInLanes(in0, in1, out0, out1, n, s);
    silent = FLaneCount == 0;
  } else {
    // The first enabled band writes straight into the outputs, every later band
    // into its own pair of buffers that is added to them in band order.
    int firstBand = -1;
    for (int b = 0; b < FBandCount && firstBand < 0; ++b)
      if (FBands[b].Enabled) firstBand = b;
    // Lane work still pending must reach the band states before they are run one by one.
    SyncLanes();
    ProcessBandsOneByOne(in0, in1, out0, out1, n, s, firstBand);
    for (int b = 0; b < FBandCount; ++b) {
      TTalvernBand& band = FBands[b];
      if (!band.Enabled) continue;
      if (b != firstBand) {
        VecAdd(BandBuffer(b, 0, firstBand, out0, out1), out0, n);
        if (stereo) VecAdd(BandBuffer(b, 1, firstBand, out0, out1), out1, n);
      }
      FlushChannelState(*band.StateA);
      FlushChannelState(*band.StateB);
    }
    silent = firstBand < 0;
    FLaneReload = true;
  }
  if (silent) {
    // No band below the Nyquist limit: silence.
    VecZero(out0, n);
    if (stereo) VecZero(out1, n);
  }
  if (s.Metering) {
    FOutEnergy += VecSumSquares(out0, n);
    if (stereo) FOutEnergy += VecSumSquares(out1, n);
    // Counts samples of both channels, so GetInputLevel and GetOutputLevel give the mean energy
    // per channel sample.
    FMeterCount += stereo ? 2 * n : n;
  }
}

void TTalvern::ProcessBandsInLanes(const double* in0, const double* in1, double* out0, double* out1, int n,
                                   const TBlockSettings& s) {
  // The stage order changes only with the settings taken over, which set FLaneReload.
  const bool loaded = !FLaneReload && s == FLaneSettings && BandLanesCurrent(FLaneScratch);
  if (!loaded) {
    SyncLanes();
    LoadLanes(s);
  }
  if (FLaneCount > 0) {
    RunBandLanes(n, in0, in1, out0, out1, FLaneScratch);
    // SyncLanes will call SyncBandLanes before the band states are next redesigned, read or
    // reloaded.
    FLanesPending = true;
  }
}

void TTalvern::SyncLanes() const {
  if (!FLanesPending) return;
  SyncBandLanes(FLaneScratch);
  FLanesPending = false;
}

void TTalvern::LoadLanes(const TBlockSettings& s) {
  TBandPipeline p{};
  bool compGainNext = false, hasComp = false;
  // Slots holding output gain become the GainNext flag of the stage before them. Order {0, 1, 2,
  // 3} gives stages {comp, width, pan} with GainNext {true, false, false}.
  for (int j = 0; j < kStageSlots; ++j) {
    const int32_t code = FActiveOrder[j];
    if (code == scOutGain) continue;
    const bool gainNext = j < kStageSlots - 1 && FActiveOrder[j + 1] == scOutGain;
    p.Codes[p.StageCount] = code;
    p.GainNext[p.StageCount] = gainNext;
    ++p.StageCount;
    if (code == scComp) {
      hasComp = true;
      compGainNext = gainNext;
    }
  }
  p.Stereo = s.Stereo;
  p.MidSide = s.MSActive;
  p.Env = s.EnvDetector;
  p.Metering = s.Metering;
  p.Inverted = s.Inverted;
  p.Squared = s.SquareGain;
  p.MSMode = s.MSMode;
  // The L/R gain computers apply the main output gain themselves.
  p.MainOutPending = !hasComp || s.MSActive;
  // An output gain in the first slot has no stage before it, so it is folded in instead.
  p.FoldGain = FActiveOrder[0] == scOutGain;
  p.OutputGain = s.OutputGain;

  TBandLanes lanes;
  int count = 0;
  for (int b = 0; b < FBandCount; ++b) {
    TTalvernBand& band = FBands[b];
    if (!band.Enabled) continue;
    // Compressor coefficients are prepared once per load; the band's own output gain folds into
    // them only in L/R mode.
    if (hasComp) PrepareBand(band, compGainNext && !s.MSActive, !s.MSActive, s);
    lanes.A[count] = band.StateA;
    lanes.B[count] = band.StateB;
    lanes.Link[count] = band.StereoLink;
    lanes.OutGain[count] = band.OutGain;
    lanes.Width[count] = band.Width;
    lanes.PanA[count] = band.PanGainA;
    lanes.PanB[count] = band.PanGainB;
    ++count;
  }
  // With no enabled band the kernels are not loaded, and FLaneCount 0 makes ProcessPiece write
  // silence.
  if (count > 0) LoadBandLanes(lanes, count, p, FLaneScratch);
  FLaneCount = count;
  FLaneReload = false;
  FLaneSettings = s;
}

void TTalvern::ProcessBandsOneByOne(const double* in0, const double* in1, double* out0, double* out1, int n,
                                    const TBlockSettings& s, int firstBand) {
  const bool stereo = s.Stereo;
  const int32_t first = FActiveOrder[0];
  auto target = [&](int b, int ch) { return BandBuffer(b, ch, firstBand, out0, out1); };

  // Band filters, up to eight channel recursions side by side. "O.Gain" in the
  // first slot is folded into the input coefficient.
  TFilterLanes lanes;
  int laneCount = 0;
  for (int b = 0; b < FBandCount; ++b) {
    TTalvernBand& band = FBands[b];
    if (!band.Enabled) continue;
    const bool fold = first == scOutGain;
    lanes.State[laneCount] = band.StateA;
    // Multiplying b0 applies the band's output gain at the filter input, as an output gain in slot
    // 0 requires.
    lanes.B0[laneCount] = fold ? band.StateA->B0 * static_cast<double>(band.OutGain) : band.StateA->B0;
    lanes.In[laneCount] = in0;
    lanes.Out[laneCount] = target(b, 0);
    ++laneCount;
    if (stereo) {
      lanes.State[laneCount] = band.StateB;
      lanes.B0[laneCount] = fold ? band.StateB->B0 * static_cast<double>(band.OutGain) : band.StateB->B0;
      lanes.In[laneCount] = in1;
      lanes.Out[laneCount] = target(b, 1);
      ++laneCount;
    }
    // Runs once the lane arrays are full; a stereo band adds two lanes at a time.
    if (laneCount == kMaxFilterLanes) {
      BandFilterRunLanes(lanes, laneCount, n);
      laneCount = 0;
    }
  }
  if (laneCount > 0) BandFilterRunLanes(lanes, laneCount, n);

  for (int b = 0; b < FBandCount; ++b) {
    TTalvernBand& band = FBands[b];
    if (!band.Enabled) continue;
    double* t0 = target(b, 0);
    double* t1 = stereo ? target(b, 1) : nullptr;
    // Cleared only by a compressor stage; otherwise the main output gain is applied after all
    // stages.
    bool mainOutPending = true;
    for (int j = 0; j < kStageSlots; ++j) {
      const int32_t code = FActiveOrder[j];
      if (code == scOutGain) continue;
      const bool gainNext = j < kStageSlots - 1 && FActiveOrder[j + 1] == scOutGain;
      RunStage(band, code, gainNext, t0, t1, n, s, mainOutPending);
    }
    if (mainOutPending) {
      VecScale(t0, n, s.OutputGain);
      if (stereo) VecScale(t1, n, s.OutputGain);
    }
  }
}

void TTalvern::RunStage(TTalvernBand& band, int code, bool gainNext, double* t0, double* t1, int n,
                        const TBlockSettings& s, bool& mainOutPending) {
  const double outGain = band.OutGain;
  switch (code) {
    case scComp:
      PrepareBand(band, gainNext && !s.MSActive, !s.MSActive, s);
      if (!s.MSActive) {
        DynamicsLR(band, t0, t1, n, s);
      } else {
        DynamicsMS(band, t0, t1, n, s);
        if (gainNext) {
          VecScale(t0, n, outGain);
          VecScale(t1, n, outGain);
        }
      }
      // The L/R gain computers already applied the main output gain.
      mainOutPending = s.MSActive;
      break;
    case scWidth:
      if (!s.Stereo) {
        if (gainNext) VecScale(t0, n, outGain);
        break;
      }
      // LR to MS gives mid (l + r) / 2 and side (l - r) / 2; with l = 1, r = 0 and width 2 the
      // side grows from 0.5 to 1.
      VecLRToMS(t0, t1, n);
      VecScale(t1, n, band.Width);
      // With factor 2 · outGain, (m, s) become outGain · (m + s) and outGain · (m - s), the MS to
      // LR step with the gain included: 1.5 and -0.5 in the example for outGain 1.
      if (gainNext)
        VecLRToMSGain(t0, t1, n, 2.0 * outGain);
      else
        VecMSToLR(t0, t1, n);
      break;
    case scPan:
      if (!s.Stereo) {
        if (gainNext) VecScale(t0, n, outGain);
        break;
      }
      VecScale(t0, n, gainNext ? static_cast<double>(band.PanGainA) * outGain : static_cast<double>(band.PanGainA));
      VecScale(t1, n, gainNext ? static_cast<double>(band.PanGainB) * outGain : static_cast<double>(band.PanGainB));
      break;
    // An Off slot still applies an output gain that follows it.
    default:
      if (gainNext) {
        VecScale(t0, n, outGain);
        if (s.Stereo) VecScale(t1, n, outGain);
      }
      break;
  }
}

void TTalvern::PrepareBand(TTalvernBand& band, bool useOutGain, bool withMainOut, const TBlockSettings& s) {
  TBandChannelState& a = *band.StateA;
  TBandChannelState& b = *band.StateB;
  a.OutFactor = useOutGain ? static_cast<double>(band.OutGain) : 1.0;
  if (withMainOut) a.OutFactor = a.OutFactor * s.OutputGain;
  a.Dry = 1.0 - static_cast<double>(band.WetMix);
  a.Wet = band.WetMix;
  // A band with weight above 1 gets a lower effective threshold; in inverted mode the detector is
  // turned into reciprocals, so the threshold is inverted too.
  const double thresh = static_cast<double>(band.Threshold) * static_cast<double>(band.InvWeight);
  a.Thresh = s.Inverted ? 1.0 / thresh : thresh;
  if (!s.Metering) {
    // The non-metering gain computers leave the output factor to Dry and Wet.
    a.Dry = a.Dry * a.OutFactor;
    a.Wet = a.Wet * a.OutFactor;
  }
  b.OutFactor = a.OutFactor;
  b.Dry = a.Dry;
  b.Wet = a.Wet;
  b.Thresh = a.Thresh;
  // With a Ratio below 1 the attack and release coefficients swap between the rise and fall roles.
  if (a.Ratio >= 1.0) {
    a.RiseCoef = a.AttackCoef;
    a.FallCoef = a.ReleaseCoef;
  } else {
    a.RiseCoef = a.ReleaseCoef;
    a.FallCoef = a.AttackCoef;
  }
  b.RiseCoef = a.RiseCoef;
  b.FallCoef = a.FallCoef;
  band.GainSingle = kGainSingle[s.SquareGain][s.Metering];
  band.GainLinked = kGainLinked[s.SquareGain][s.Metering];
  band.GainPair = kGainPair[s.SquareGain][s.Metering];
}

// The band signals are already filtered: the detector is their magnitude.
void TTalvern::DynamicsLR(TTalvernBand& band, double* t0, double* t1, int n, const TBlockSettings& s) {
  TBandChannelState& a = *band.StateA;
  TBandChannelState& b = *band.StateB;
  double* d0 = FDetA;
  double* d1 = FDetB;
  if (!s.Stereo) {
    VecAbs(t0, d0, n);
    if (s.EnvDetector) SmoothDetector(a, d0, n);
    if (s.Metering) a.DetEnergy += SumOfSquares(d0, n);
    if (s.Inverted) ReciprocalDetector(d0, n);
    band.GainSingle(a, t0, d0, n);
    return;
  }
  VecAbs(t0, d0, n);
  VecAbs(t1, d1, n);
  if (s.EnvDetector) {
    SmoothDetector(a, d0, n);
    SmoothDetector(b, d1, n);
  }
  const float link = band.StereoLink;
  // Each detector moves towards the larger of the two by the link fraction: link 0.5 with 0.2 and
  // 0.8 gives 0.5 and 0.8. Metering records the linked detector, before any reciprocal.
  if (link != 1.0f) {
    const double l = link, rest = 1.0 - l;
    for (int i = 0; i < n; ++i) {
      const double v0 = d0[i], v1 = d1[i];
      const double m = v0 > v1 ? v0 : v1;
      d0[i] = l * m + rest * v0;
      d1[i] = l * m + rest * v1;
    }
    if (s.Metering) {
      a.DetEnergy += SumOfSquares(d0, n);
      b.DetEnergy += SumOfSquares(d1, n);
    }
    if (s.Inverted) {
      ReciprocalDetector(d0, n);
      ReciprocalDetector(d1, n);
    }
    band.GainPair(a, t0, d0, b, t1, d1, n);
  } else {
    // Full link: d0 becomes the per-sample maximum of both magnitudes, one detector and one gain
    // for both channels.
    VecPeakHold(d1, d0, n);
    if (s.Metering) a.DetEnergy += SumOfSquares(d0, n);
    if (s.Inverted) ReciprocalDetector(d0, n);
    band.GainLinked(a, t0, d0, t1, n);
    // Both channels carry the shared detector and gain, so the display's
    // two-channel average shows the same level as when unlinked.
    b.DetEnergy = a.DetEnergy;
    b.GainEnergy = a.GainEnergy;
  }
}

void TTalvern::DynamicsMS(TTalvernBand& band, double* t0, double* t1, int n, const TBlockSettings& s) {
  TBandChannelState& a = *band.StateA;
  VecLRToMS(t0, t1, n);
  // MSMode 1 detects and compresses the mid signal, any other value the side.
  double* x = s.MSMode == 1 ? t0 : t1;
  double* d0 = FDetA;
  VecAbs(x, d0, n);
  if (s.EnvDetector) SmoothDetector(a, d0, n);
  if (s.Metering) a.DetEnergy += SumOfSquares(d0, n);
  if (s.Inverted) ReciprocalDetector(d0, n);
  band.GainSingle(a, x, d0, n);
  // The round trip returns (m + s, m - s) = (l, r), so a channel the stage left unchanged comes
  // back as it went in.
  VecMSToLR(t0, t1, n);
}

// ---- meters and display ------------------------------------------------------

namespace {
float LevelDb(double energy, int64_t count) {
  // -1000 dB stands for no data: no samples counted, or energy zero or not a number. A full-scale
  // sine, mean square 0.5, reads about -3.01 dB.
  if (count <= 0 || !(energy > 0.0)) return -1000.0f;
  return static_cast<float>(10.0 * std::log10(energy / static_cast<double>(count)));
}
}  // namespace

float TTalvern::GetInputLevel() const { return LevelDb(FInEnergy, FMeterCount); }
float TTalvern::GetOutputLevel() const { return LevelDb(FOutEnergy, FMeterCount); }

// Reads and then clears each band's detector and gain energy, so each call reports the energy
// since the previous one; SyncLanes first brings the band states up to date.
void TTalvern::TakeSpectrum(double* energy, double* gainPow, bool preGain, float scale, bool stereoSum,
                            double* outFactor, double* weight) {
  SyncLanes();
  bool anyOutGain = false;
  for (int j = 0; j < kStageSlots; ++j) anyOutGain = anyOutGain || FActiveOrder[j] == scOutGain;
  const double mainOut = static_cast<float>(OutputGain);
  const int bands = std::min(kEnvelopeBands, FBandCount);
  for (int b = 0; b < bands; ++b) {
    const TTalvernBand& band = FBands[b];
    const TBandChannelState& a = *band.StateA;
    const TBandChannelState& c = *band.StateB;
    double e, g;
    if (stereoSum) {
      e = 0.5 * static_cast<double>(scale) * (a.DetEnergy + c.DetEnergy);
      g = 0.5 * static_cast<double>(scale) * (a.GainEnergy + c.GainEnergy);
    } else {
      e = static_cast<double>(scale) * a.DetEnergy;
      g = static_cast<double>(scale) * a.GainEnergy;
    }
    // A gain energy of 0, as when nothing was metered, reads as unity.
    if (g == 0.0) g = 1.0;
    if (energy) energy[b] = e;
    if (gainPow) gainPow[b] = g;
    // preGain reports 1; otherwise the main output gain, times the band's output gain when some
    // slot uses it.
    if (outFactor) outFactor[b] = preGain ? 1.0 : anyOutGain ? mainOut * static_cast<double>(band.OutGain) : mainOut;
    if (weight) weight[b] = band.Weight;
  }
  for (int b = 0; b < FBandCount; ++b) {
    for (TBandChannelState* st : {FBands[b].StateA, FBands[b].StateB}) {
      st->DetEnergy = 0.0;
      st->GainEnergy = 0.0;
    }
  }
  if (FLaneCount > 0) ClearBandLaneEnergies(FLaneScratch);
}

void TTalvern::FormatEnvelopeValue(int kind, bool withUnit, float v, std::string& text) {
  if (kind < 0 || kind >= kEnvelopeKinds) return;
  char buf[64];
  const TEnvelopeKindInfo& info = kEnvelopeKindInfo[kind];
  info.Text(info.Setting(v), withUnit, buf, sizeof buf);
  // A value that rounds to zero reads "0", never "-0".
  if (buf[0] == '-') {
    // Only the number part is checked, up to the first space: output gain v = 0.499 gives -0.036
    // dB, printed "-0.0 dB", which becomes "0.0 dB".
    bool zero = true;
    for (const char* p = buf + 1; *p && *p != ' '; ++p)
      if (*p >= '1' && *p <= '9') zero = false;
    // strlen(buf) bytes from buf + 1 move the rest of the text and its terminator one place left.
    if (zero) std::memmove(buf, buf + 1, std::strlen(buf));
  }
  text = buf;
}

// ---- envelope set -------------------------------------------------------------

void TTalvern::ResetAll() {
  TSyncLock lock(FSync);
  ResetEnvelopeSet(FEnvelopeSet);
  FDirtyMask |= kAllEnvelopesDirty;
}

void TTalvern::ResetEnvelope(int kind) {
  if (kind < 0 || kind >= kEnvelopeKinds) return;
  TSyncLock lock(FSync);
  ResetEnvelopeRecord(FEnvelopeSet.Envelopes[kind], kind);
  FDirtyMask |= 1u << kind;
}

TEnvelope* TTalvern::EnvelopeRecord(int kind) {
  if (kind < 0 || kind >= kEnvelopeKinds) return nullptr;
  return &FEnvelopeSet.Envelopes[kind];
}

void TTalvern::StoreEnvelope(int kind, const TEnvelope& record) {
  if (kind < 0 || kind >= kEnvelopeKinds) return;
  TSyncLock lock(FSync);
  StoreEnvelopeRecord(FEnvelopeSet.Envelopes[kind], record);
  // The stored record keeps the live record's limits and default, then has its points brought into
  // range.
  ClampEnvelopeRecord(FEnvelopeSet.Envelopes[kind], kind);
  FDirtyMask |= 1u << kind;
}

void TTalvern::SimplifyForKnobs() {
  TSyncLock lock(FSync);
  for (int k = 0; k < kEnvelopeKinds; ++k) SimplifyEnvelopeRecord(FEnvelopeSet.Envelopes[k]);
  FDirtyMask |= kAllEnvelopesDirty;
}

bool TTalvern::LoadLegacy(const void* data, size_t size) {
  // Read without the lock; only the swap holds it. "Pan" took the default
  // curve as well, so it is re-applied with the rest.
  TEnvelopeSet set;
  if (!LoadLegacyEnvelopeSet(set, FDefaultSet, data, size)) return false;
  SanitizeEnvelopeSetIndices(set);
  UseSet(set);
  return true;
}

int32_t TTalvern::DisplayMode() {
  TSyncLock lock(FSync);
  return FEnvelopeSet.DisplayMode;
}
void TTalvern::SetDisplayMode(int32_t v) {
  TSyncLock lock(FSync);
  FEnvelopeSet.DisplayMode = v;
}
int32_t TTalvern::CurEnv() {
  TSyncLock lock(FSync);
  return FEnvelopeSet.CurEnv;
}
void TTalvern::SetCurEnv(int32_t v) {
  TSyncLock lock(FSync);
  FEnvelopeSet.CurEnv = std::clamp<int32_t>(v, 0, kEnvelopeKinds - 1);
}
int32_t TTalvern::OvrEnv() {
  TSyncLock lock(FSync);
  return FEnvelopeSet.OvrEnv;
}
void TTalvern::SetOvrEnv(int32_t v) {
  TSyncLock lock(FSync);
  FEnvelopeSet.OvrEnv = std::clamp<int32_t>(v, 0, kEnvelopeKinds);
}
int32_t TTalvern::Weighting() {
  TSyncLock lock(FSync);
  return FEnvelopeSet.Weighting;
}
void TTalvern::SetWeighting(int32_t v) {
  TSyncLock lock(FSync);
  FEnvelopeSet.Weighting = v;
  FDirtyMask |= kWeightingDirty;
}
int32_t TTalvern::Ordering(int slot) {
  if (slot < 0 || slot >= kStageSlots) return scOff;
  TSyncLock lock(FSync);
  return FEnvelopeSet.Ordering[slot];
}
void TTalvern::SetOrdering(int slot, int32_t code) {
  if (slot < 0 || slot >= kStageSlots) return;
  TSyncLock lock(FSync);
  FEnvelopeSet.Ordering[slot] = code;
  FDirtyMask |= kOrderDirty;
}
// The slot that held the code receives this slot's old code: {0, 1, 2, 3} with ChooseStage(0, 2)
// gives {2, 1, 0, 3}. A negative code just turns the slot off.
void TTalvern::ChooseStage(int slot, int32_t code) {
  if (slot < 0 || slot >= kStageSlots) return;
  TSyncLock lock(FSync);
  int32_t* order = FEnvelopeSet.Ordering;
  FDirtyMask |= kOrderDirty;
  if (code < 0) {
    order[slot] = scOff;
    return;
  }
  for (int i = 0; i < kStageSlots; ++i)
    if (i != slot && order[i] == code) order[i] = order[slot];
  order[slot] = code;
}
int32_t TTalvern::GraphVisible() {
  TSyncLock lock(FSync);
  return FEnvelopeSet.GraphVisible;
}
void TTalvern::SetGraphVisible(int32_t v) {
  TSyncLock lock(FSync);
  FEnvelopeSet.GraphVisible = v;
}
// Returns a copy taken under the lock, which callers may then use without it.
TEnvelopeSet TTalvern::CurrentSet() {
  TSyncLock lock(FSync);
  return FEnvelopeSet;
}
