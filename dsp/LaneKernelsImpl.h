// The lane kernel, included once per instruction set by LaneKernels.cpp with
// KES_LANE_WIDTH (doubles per vector register: 2 SSE2, 4 AVX2, 8 AVX-512)
// and KES_LANE_NS (the namespace of that version) defined. Every version
// does the same element-wise IEEE arithmetic; only the register width
// differs.
//
// The per-lane state stays in TLaneState between samples: a loop over
// samples runs every register of bands in turn, so the recursions of all
// registers overlap instead of waiting on one another.
// No include guard: meant to be included several times.

// Lane permutations, spelled the way each compiler takes them.
#ifndef KES_MERGE
#if defined(__clang__)
#define KES_MERGE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define KES_MERGE(a, b, ...) __builtin_shuffle(a, b, TMask{__VA_ARGS__})
#endif
#endif

namespace KES_LANE_NS {

constexpr int L = KES_LANE_WIDTH;
static_assert(kLaneBands % L == 0, "whole registers");

// L lanes as one value; every operation is element-wise IEEE arithmetic.
using TLanes = double __attribute__((vector_size(L * sizeof(double))));
using TMask = long long __attribute__((vector_size(L * sizeof(long long))));

KES_ALWAYS_INLINE TLanes load(const double* p) {
  TLanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
KES_ALWAYS_INLINE void store(double* p, TLanes v) { __builtin_memcpy(p, &v, sizeof v); }
KES_ALWAYS_INLINE TLanes splat(double x) {
#if KES_LANE_WIDTH == 2
  return TLanes{x, x};
#elif KES_LANE_WIDTH == 4
  return TLanes{x, x, x, x};
#else
  return TLanes{x, x, x, x, x, x, x, x};
#endif
}
KES_ALWAYS_INLINE TMask loadMask(const long long* p) {
  TMask m;
  __builtin_memcpy(&m, p, sizeof m);
  return m;
}

// The magnitude as fabs has it: the sign bit cleared (so -0 gives +0).
KES_ALWAYS_INLINE TLanes absLanes(TLanes v) {
  TMask bits;
  __builtin_memcpy(&bits, &v, sizeof bits);
  bits &= 0x7FFFFFFFFFFFFFFFLL;
  __builtin_memcpy(&v, &bits, sizeof v);
  return v;
}

// Whether a > b in any lane.
KES_ALWAYS_INLINE bool anyGreater(TLanes a, TLanes b) {
#if KES_LANE_WIDTH == 8
  return _mm512_cmp_pd_mask(reinterpret_cast<__m512d>(a), reinterpret_cast<__m512d>(b), _CMP_GT_OQ) != 0;
#elif KES_LANE_WIDTH == 4
  return _mm256_movemask_pd(_mm256_cmp_pd(reinterpret_cast<__m256d>(a), reinterpret_cast<__m256d>(b), _CMP_GT_OQ)) != 0;
#else
  return _mm_movemask_pd(_mm_cmpgt_pd(reinterpret_cast<__m128d>(a), reinterpret_cast<__m128d>(b))) != 0;
#endif
}

// v[k] := lane k of every v[j], lane j: L samples of L bands become L bands of L samples.
KES_ALWAYS_INLINE void transpose(TLanes* v) {
#if KES_LANE_WIDTH == 2
  const TLanes c0 = KES_MERGE(v[0], v[1], 0, 2), c1 = KES_MERGE(v[0], v[1], 1, 3);
  v[0] = c0;
  v[1] = c1;
#elif KES_LANE_WIDTH == 4
  const TLanes t0 = KES_MERGE(v[0], v[1], 0, 4, 2, 6), t1 = KES_MERGE(v[0], v[1], 1, 5, 3, 7);
  const TLanes t2 = KES_MERGE(v[2], v[3], 0, 4, 2, 6), t3 = KES_MERGE(v[2], v[3], 1, 5, 3, 7);
  v[0] = KES_MERGE(t0, t2, 0, 1, 4, 5);
  v[1] = KES_MERGE(t1, t3, 0, 1, 4, 5);
  v[2] = KES_MERGE(t0, t2, 2, 3, 6, 7);
  v[3] = KES_MERGE(t1, t3, 2, 3, 6, 7);
#else
  TLanes t[8], u[8];
  for (int j = 0; j < 8; j += 2) {
    t[j] = KES_MERGE(v[j], v[j + 1], 0, 8, 2, 10, 4, 12, 6, 14);
    t[j + 1] = KES_MERGE(v[j], v[j + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
  for (int j = 0; j < 8; j += 4) {
    u[j] = KES_MERGE(t[j], t[j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[j + 1] = KES_MERGE(t[j + 1], t[j + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[j + 2] = KES_MERGE(t[j], t[j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[j + 3] = KES_MERGE(t[j + 1], t[j + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int j = 0; j < 4; ++j) {
    v[j] = KES_MERGE(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    v[j + 4] = KES_MERGE(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
#endif
}

// ---- one register of bands at one sample --------------------------------------

// The band filter of lanes k for input in.
KES_ALWAYS_INLINE TLanes filterStep(TLaneState& st, int k, TLanes in) {
  const TLanes k1 = load(st.K1 + k), k2 = load(st.K2 + k);
  const TLanes x = load(st.B0 + k) * in;
  const TLanes y1 = x + load(st.S1 + k);
  const TLanes t1 = k1 * y1 + load(st.S2 + k);
  const TLanes t2 = -x - k2 * y1;
  store(st.S1 + k, k1 * t1 + t2);
  store(st.S2 + k, -(k2 * t1));
  return y1 + t1;
}

KES_ALWAYS_INLINE TLanes smooth(TLaneState& st, int k, TLanes d) {
  TLanes s = load(st.DetState + k);
  s = s + (d - s) * load(st.DetCoef + k);
  store(st.DetState + k, s);
  return s;
}

KES_ALWAYS_INLINE void addSquare(double* sum, TLanes d) { store(sum, load(sum) + d * d); }

// Detector reciprocal for the inverted mode, floored at 1e-15.
KES_ALWAYS_INLINE TLanes reciprocal(TLanes d) {
  const TLanes floor = splat(1e-15);
  return 1.0 / (d > 1e-15 ? d : floor);
}

// One gain step of lanes k for detector d; returns the factor to apply.
template <bool Metering>
KES_ALWAYS_INLINE TLanes gainStep(TLaneState& st, int k, TLanes d, bool squared) {
  const TLanes thresh = load(st.Thresh + k), one = splat(1.0);
  TLanes target = one;
  // The quotient counts only where the detector is above the threshold, so
  // the division is left out when it is nowhere.
  if (anyGreater(d, thresh)) {
    TLanes q = (thresh + (d - thresh) * load(st.Ratio + k)) / d;
    if (squared) q = q * q;
    target = d > thresh ? q : one;
  }
  TLanes gain = load(st.Gain + k);
  gain = gain + (target - gain) * (target >= gain ? load(st.Rise + k) : load(st.Fall + k));
  store(st.Gain + k, gain);
  TLanes f = gain * load(st.Wet + k) + load(st.Dry + k);
  if constexpr (Metering) {
    store(st.Energy + k, load(st.Energy + k) + f * f);
    f = f * load(st.OutFactor + k);
  }
  return f;
}

// Dynamics, L/R stereo, band register g (first-channel lanes a, second b):
// each channel's magnitude (smoothed with "Env"); a linked band's first
// channel holds the louder of the two and its gain goes to both, an
// unlinked band's channels each heed the louder by the link weight and run
// their own gain computers.
template <bool Env, bool Metering>
KES_ALWAYS_INLINE void dynamicsLR(TLaneState& st, int g, int a, int b, TLanes& xa, TLanes& xb, bool squared,
                                  bool inverted) {
  TLanes da = absLanes(xa), db = absLanes(xb);
  if constexpr (Env) {
    da = smooth(st, a, da);
    db = smooth(st, b, db);
  }
  const uint8_t linkMode = st.GroupLink[g];
  if (linkMode == kAllLinked) {
    TLanes d = db > da ? db : da;
    if constexpr (Metering) addSquare(st.DetSum + a, d);
    if (inverted) d = reciprocal(d);
    const TLanes f = gainStep<Metering>(st, a, d, squared);
    xa = xa * f;
    xb = xb * f;
    return;
  }
  const TLanes louder = da > db ? da : db;
  const TLanes link = load(st.Link + a), rest = load(st.Rest + a);
  TLanes dA = link * louder + rest * da, dB = link * louder + rest * db;
  if (linkMode == kSomeLinked) {
    const TMask linked = loadMask(st.Linked + a);
    const TLanes held = db > da ? db : da;
    dA = linked ? held : dA;
    dB = linked ? held : dB;
  }
  if constexpr (Metering) {
    addSquare(st.DetSum + a, dA);
    addSquare(st.DetSum + b, dB);
  }
  if (inverted) {
    dA = reciprocal(dA);
    dB = reciprocal(dB);
  }
  const TLanes fA = gainStep<Metering>(st, a, dA, squared);
  const TLanes fB = gainStep<Metering>(st, b, dB, squared);
  xa = xa * fA;
  xb = xb * fB;
}

// Dynamics, M/S: to M/S, the gain computer on the mid or side signal with
// the first channel's state (lanes a), back to L/R, the band gain when
// "O.Gain" follows.
template <bool Env, bool Metering>
KES_ALWAYS_INLINE void dynamicsMS(TLaneState& st, int a, TLanes& xa, TLanes& xb, bool squared, bool inverted,
                                  bool onMid, bool gainNext) {
  const TLanes d = (xb - xa) * -0.5;
  TLanes mid = xb + d, side = d;
  TLanes det = absLanes(onMid ? mid : side);
  if constexpr (Env) det = smooth(st, a, det);
  if constexpr (Metering) addSquare(st.DetSum + a, det);
  if (inverted) det = reciprocal(det);
  const TLanes f = gainStep<Metering>(st, a, det, squared);
  if (onMid)
    mid = mid * f;
  else
    side = side * f;
  const TLanes e = (side - mid) * -0.5;
  xa = 2.0 * (side + e);
  xb = 2.0 * e;
  if (gainNext) {
    const TLanes og = load(st.OutGain + a);
    xa = xa * og;
    xb = xb * og;
  }
}

// Dynamics, one channel.
template <bool Env, bool Metering>
KES_ALWAYS_INLINE void dynamicsMono(TLaneState& st, int a, TLanes& x, bool squared, bool inverted) {
  TLanes d = absLanes(x);
  if constexpr (Env) d = smooth(st, a, d);
  if constexpr (Metering) addSquare(st.DetSum + a, d);
  if (inverted) d = reciprocal(d);
  x = x * gainStep<Metering>(st, a, d, squared);
}

// The row-wise stages on Rows samples of one band register (first-channel
// lanes a; the second channel's only in stereo).
template <int Rows, bool Stereo>
KES_ALWAYS_INLINE void rowStages(const TLaneState& st, const TRowStage* stages, int count, int a, int P, TLanes* xa,
                                 TLanes* xb) {
  for (int j = 0; j < count; ++j) {
    const TRowStage& op = stages[j];
    if (Stereo && op.Kind == kRowWidth) {
      // To M/S, the side times the width, back to L/R, with the band gain
      // when "O.Gain" follows.
      const TLanes w = load(st.Width + a), g = op.GainNext ? load(st.WidthGain + a) : splat(2.0);
      for (int k = 0; k < Rows; ++k) {
        const TLanes d = (xb[k] - xa[k]) * -0.5;
        const TLanes mid = xb[k] + d, side = w * d;
        const TLanes e = (side - mid) * -0.5;
        xa[k] = g * (side + e);
        xb[k] = g * e;
      }
    } else if (op.Kind == kRowScale) {
      const TLanes fa = load(op.Factors + a);
      for (int k = 0; k < Rows; ++k) xa[k] = fa * xa[k];
      if constexpr (Stereo) {
        const TLanes fb = load(op.Factors + P + a);
        for (int k = 0; k < Rows; ++k) xb[k] = fb * xb[k];
      }
    } else if (op.Kind == kRowMain) {
      const TLanes f = splat(st.Pipe.OutputGain);
      for (int k = 0; k < Rows; ++k) xa[k] = f * xa[k];
      if constexpr (Stereo)
        for (int k = 0; k < Rows; ++k) xb[k] = f * xb[k];
    }
  }
}

// ---- passes over a stretch of samples -----------------------------------------

enum { kMono, kLR, kMS };

// Over samples i0 .. i0 + m - 1: the band filters (Filter) or the block,
// then the dynamics (Dyn), into the block.
template <int Mode, bool Filter, bool Dyn, bool Env, bool Metering>
void bandPass(TLaneState& st, const TLaneCall& c, int i0, int m, bool gainNext) {
  const TBandPipeline& p = st.Pipe;
  const bool squared = p.Squared, inverted = p.Inverted, onMid = p.MSMode == 1;
  for (int i = 0; i < m; ++i) {
    double* r = c.Block + i * c.Stride;
    const TLanes inA = splat(c.In0[i0 + i]), inB = splat(c.In1[i0 + i]);
    for (int g = 0, a = 0; g < c.Vecs; ++g, a += L) {
      const int b = c.P + a;
      TLanes xa = Filter ? filterStep(st, a, inA) : load(r + a);
      if constexpr (Mode == kMono) {
        if constexpr (Dyn) dynamicsMono<Env, Metering>(st, a, xa, squared, inverted);
      } else {
        TLanes xb = Filter ? filterStep(st, b, inB) : load(r + b);
        if constexpr (Dyn && Mode == kLR) dynamicsLR<Env, Metering>(st, g, a, b, xa, xb, squared, inverted);
        if constexpr (Dyn && Mode == kMS) dynamicsMS<Env, Metering>(st, a, xa, xb, squared, inverted, onMid, gainNext);
        store(r + b, xb);
      }
      store(r + a, xa);
    }
  }
}

template <bool Filter>
KES_ALWAYS_INLINE void runBandPass(TLaneState& st, const TLaneCall& c, int i0, int m, bool dyn, bool gainNext) {
  const TBandPipeline& p = st.Pipe;
  const int mode = p.MidSide ? kMS : p.Stereo ? kLR : kMono;
  if (!dyn) {
    if constexpr (Filter) {
      if (mode == kMono)
        bandPass<kMono, true, false, false, false>(st, c, i0, m, gainNext);
      else
        bandPass<kLR, true, false, false, false>(st, c, i0, m, gainNext);
    }
    return;
  }
  switch (mode * 4 + (p.Env ? 2 : 0) + (p.Metering ? 1 : 0)) {
    case kMono * 4 + 0: bandPass<kMono, Filter, true, false, false>(st, c, i0, m, gainNext); break;
    case kMono * 4 + 1: bandPass<kMono, Filter, true, false, true>(st, c, i0, m, gainNext); break;
    case kMono * 4 + 2: bandPass<kMono, Filter, true, true, false>(st, c, i0, m, gainNext); break;
    case kMono * 4 + 3: bandPass<kMono, Filter, true, true, true>(st, c, i0, m, gainNext); break;
    case kLR * 4 + 0: bandPass<kLR, Filter, true, false, false>(st, c, i0, m, gainNext); break;
    case kLR * 4 + 1: bandPass<kLR, Filter, true, false, true>(st, c, i0, m, gainNext); break;
    case kLR * 4 + 2: bandPass<kLR, Filter, true, true, false>(st, c, i0, m, gainNext); break;
    case kLR * 4 + 3: bandPass<kLR, Filter, true, true, true>(st, c, i0, m, gainNext); break;
    case kMS * 4 + 0: bandPass<kMS, Filter, true, false, false>(st, c, i0, m, gainNext); break;
    case kMS * 4 + 1: bandPass<kMS, Filter, true, false, true>(st, c, i0, m, gainNext); break;
    case kMS * 4 + 2: bandPass<kMS, Filter, true, true, false>(st, c, i0, m, gainNext); break;
    default: bandPass<kMS, Filter, true, true, true>(st, c, i0, m, gainNext); break;
  }
}

// One row-wise stage over the block, between the dynamics stages.
template <bool Stereo>
void rowPass(const TLaneState& st, const TLaneCall& c, int m, const TRowStage& op) {
  for (int i = 0; i < m; ++i) {
    double* r = c.Block + i * c.Stride;
    for (int a = 0; a < c.P; a += L) {
      TLanes xa = load(r + a), xb{};
      if constexpr (Stereo) xb = load(r + c.P + a);
      rowStages<1, Stereo>(st, &op, 1, a, c.P, &xa, &xb);
      store(r + a, xa);
      if constexpr (Stereo) store(r + c.P + a, xb);
    }
  }
}

// Adds the valid bands of a transposed register to acc in band order (the
// very first band starts it).
KES_ALWAYS_INLINE void addBands(TLanes& acc, const TLanes* v, int g, int valid) {
  int k = 0;
  if (g == 0) {
    acc = v[0];
    k = 1;
  }
  if (valid >= L) {
    for (; k < L; ++k) acc = acc + v[k];
  } else {
    for (; k < valid; ++k) acc = acc + v[k];
  }
}

// The trailing row-wise stages, then the bands' sum in band order, L
// samples at a time: each register of bands is turned into one register per
// band over L samples. Samples past the last whole L are summed one by one.
template <bool Stereo>
void finishPass(const TLaneState& st, const TLaneCall& c, int i0, int m) {
  const TRowStage* tail = st.Rows + st.TailFrom;
  const int tailCount = st.RowCount - st.TailFrom;
  const int P = c.P, S = c.Stride;
  double* const outA = c.Out0 + i0;
  double* const outB = Stereo ? c.Out1 + i0 : nullptr;  // no second output in mono
  int i = 0;
  for (; i + L <= m; i += L) {
    TLanes accA{}, accB{};
    for (int g = 0, a = 0; g < c.Vecs; ++g, a += L) {
      TLanes va[L], vb[L];
      for (int k = 0; k < L; ++k) {
        va[k] = load(c.Block + (i + k) * S + a);
        if constexpr (Stereo) vb[k] = load(c.Block + (i + k) * S + P + a);
      }
      rowStages<L, Stereo>(st, tail, tailCount, a, P, va, vb);
      const int valid = c.Count - a;
      transpose(va);
      addBands(accA, va, g, valid);
      if constexpr (Stereo) {
        transpose(vb);
        addBands(accB, vb, g, valid);
      }
    }
    store(outA + i, accA);
    if constexpr (Stereo) store(outB + i, accB);
  }
  for (; i < m; ++i) {
    double* r = c.Block + i * S;
    for (int a = 0; a < P; a += L) {
      TLanes xa = load(r + a), xb{};
      if constexpr (Stereo) xb = load(r + P + a);
      rowStages<1, Stereo>(st, tail, tailCount, a, P, &xa, &xb);
      store(r + a, xa);
      if constexpr (Stereo) store(r + P + a, xb);
    }
    double acc = r[0];
    for (int b = 1; b < c.Count; ++b) acc = acc + r[b];
    outA[i] = acc;
    if constexpr (Stereo) {
      acc = r[P];
      for (int b = 1; b < c.Count; ++b) acc = acc + r[P + b];
      outB[i] = acc;
    }
  }
}

// The end of a piece, as FlushChannelState has it: filter states whose both
// values are below kStateFlushLevel and detector states below it become 0;
// the detector's sum of the piece goes to the channel's total (metering).
void settle(TLaneState& st, const TLaneCall& c) {
  const TBandPipeline& p = st.Pipe;
  const TLanes level = splat(kStateFlushLevel), zero = splat(0.0);
  for (int k = 0; k < c.Stride; k += L) {
    const TLanes s1 = load(st.S1 + k), s2 = load(st.S2 + k);
    const TMask tiny = (absLanes(s1) < level) & (absLanes(s2) < level);
    store(st.S1 + k, tiny ? zero : s1);
    store(st.S2 + k, tiny ? zero : s2);
  }
  if (!st.HasComp) return;
  if (p.Env)
    for (int k = 0; k < c.Stride; k += L) {
      const TLanes s = load(st.DetState + k);
      store(st.DetState + k, absLanes(s) < level ? zero : s);
    }
  if (p.Metering)
    for (int k = 0; k < c.Stride; k += L) {
      store(st.DetEnergy + k, load(st.DetEnergy + k) + load(st.DetSum + k));
      store(st.DetSum + k, zero);
    }
}

// The stages in order: the band filters, with the dynamics in the same pass
// when they come first; the stages up to the last dynamics each in a pass of
// their own; the rest while summing.
void bandKernel(TLaneState& st, const TLaneCall& c) {
  const bool stereo = c.Channels == 2;
  for (int i0 = 0; i0 < c.N; i0 += kStretch) {
    const int m = c.N - i0 < kStretch ? c.N - i0 : kStretch;
    const bool fused = st.RowCount > 0 && st.Rows[0].Kind == kRowDynamics;
    runBandPass<true>(st, c, i0, m, fused, fused && st.Rows[0].GainNext);
    for (int j = fused ? 1 : 0; j < st.TailFrom; ++j) {
      const TRowStage& op = st.Rows[j];
      if (op.Kind == kRowDynamics)
        runBandPass<false>(st, c, i0, m, true, op.GainNext);
      else if (stereo)
        rowPass<true>(st, c, m, op);
      else
        rowPass<false>(st, c, m, op);
    }
    if (stereo)
      finishPass<true>(st, c, i0, m);
    else
      finishPass<false>(st, c, i0, m);
  }
  settle(st, c);
}

}  // namespace KES_LANE_NS
