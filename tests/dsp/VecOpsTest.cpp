// Every vector operation against its plain element-wise loop, bit for bit, at
// lengths 0..16 and odd sizes, on shifted pointers, inside guard zones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "dsp/VecOps.h"

namespace {

// Elements reserved before each data region; each array gets n + 2 * kGuard + 4 elements, so with
// shift at most 3 at least 9 trailing elements remain after the data, enough for the 3-element pad
// of VecCopySinglePad.
constexpr int kGuard = 8;
// Every length from 0 to 17 is listed, so each possible tail length is exercised, and 31, 33, 127
// and 128 are added around larger block sizes.
const int kLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 31, 33, 127, 128};

// Two double and three single arrays with guard zones, filled from a seed.
struct TVecCtx {
  // n is the element count. shift moves every data start past the guard by 0 to 3 elements, so the
  // operations also see misaligned pointers.
  int n, shift;
  std::vector<double> a, b;
  std::vector<float> f, g, h;
  // Each accessor returns the data start. Elements before it and from index n on belong to the
  // guard, which the reference loops never write except for the pad.
  double* A() { return a.data() + kGuard + shift; }
  double* B() { return b.data() + kGuard + shift; }
  float* F() { return f.data() + kGuard + shift; }
  float* G() { return g.data() + kGuard + shift; }
  float* H() { return h.data() + kGuard + shift; }

  // The contents depend only on n, shift and seed. Contexts built with equal arguments are
  // therefore bit-identical, which is what the comparison in the test relies on.
  TVecCtx(int n_, int shift_, unsigned seed) : n(n_), shift(shift_) {
    // For example, n = 5 gives 25 elements, with data at [8 + shift, 13 + shift) and the guard
    // filled with random values.
    const size_t size = static_cast<size_t>(n + 2 * kGuard + 4);
    a.resize(size);
    b.resize(size);
    f.resize(size);
    g.resize(size);
    h.resize(size);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (size_t i = 0; i < size; ++i) {
      a[i] = u(rng);
      b[i] = u(rng);
      f[i] = static_cast<float>(u(rng));
      g[i] = static_cast<float>(u(rng));
      h[i] = static_cast<float>(u(rng));
    }
    // Ties and signed zeros for the comparisons.
    for (size_t i = 0; i < size; i += 5) b[i] = std::fabs(a[i]);
    if (size > 3) {
      // Index kGuard + 1 is data element 1 at shift 0, element 0 at shift 1 and guard at shift 3.
      // It places +0.0 in a against -0.0 in b.
      a[kGuard + 1] = 0.0;
      b[kGuard + 1] = -0.0;
    }
  }
};

// Whole vectors are compared, guards included, so a stray write outside [0, n) fails. memcmp also
// distinguishes -0.0 from 0.0 and NaN payloads, which == would not.
bool sameBits(const TVecCtx& x, const TVecCtx& y) {
  auto eqD = [](const std::vector<double>& p, const std::vector<double>& q) {
    return std::memcmp(p.data(), q.data(), p.size() * sizeof(double)) == 0;
  };
  auto eqF = [](const std::vector<float>& p, const std::vector<float>& q) {
    return std::memcmp(p.data(), q.data(), p.size() * sizeof(float)) == 0;
  };
  return eqD(x.a, y.a) && eqD(x.b, y.b) && eqF(x.f, y.f) && eqF(x.g, y.g) && eqF(x.h, y.h);
}

// impl calls the library operation. ref is the plain loop whose result defines what impl must
// produce bit for bit.
struct TVecCase {
  const char* name;
  std::function<void(TVecCtx&)> impl;
  std::function<void(TVecCtx&)> ref;
};

// kG is passed where a double gain is taken, and kGs where a single-precision gain is taken.
const double kG = 0.7071067811865476;
const float kGs = 1.3f;

std::vector<TVecCase> vecCases() {
  return {
      {"VecAdd", [](TVecCtx& c) { VecAdd(c.B(), c.A(), c.n); },
       [](TVecCtx& c) {
         // The argument order is source first and destination second: B is added into A.
         for (int i = 0; i < c.n; ++i) c.A()[i] = c.A()[i] + c.B()[i];
       }},
      {"VecAddSelf", [](TVecCtx& c) { VecAdd(c.A(), c.A(), c.n); },
       [](TVecCtx& c) {
         // Source and destination are the same pointer, so the operation must handle full
         // aliasing.
         for (int i = 0; i < c.n; ++i) c.A()[i] = c.A()[i] + c.A()[i];
       }},
      {"VecScale", [](TVecCtx& c) { VecScale(c.A(), c.n, kG); },
       [](TVecCtx& c) {
         for (int i = 0; i < c.n; ++i) c.A()[i] = kG * c.A()[i];
       }},
      {"VecZero", [](TVecCtx& c) { VecZero(c.A(), c.n); },
       [](TVecCtx& c) {
         for (int i = 0; i < c.n; ++i) c.A()[i] = 0.0;
       }},
      {"VecFillSingle", [](TVecCtx& c) { VecFillSingle(c.F(), c.n, kGs); },
       [](TVecCtx& c) {
         for (int i = 0; i < c.n; ++i) c.F()[i] = kGs;
       }},
      {"VecSingleToSanitizedDouble", [](TVecCtx& c) { VecSingleToSanitizedDouble(c.F(), c.A(), c.n); },
       [](TVecCtx& c) {
         // The reference is a plain widening. For these inputs in [-2, 2] the sanitizing
         // conversion must therefore leave every value unchanged; special values are covered by a
         // separate test.
         for (int i = 0; i < c.n; ++i) c.A()[i] = c.F()[i];
       }},
      {"VecDoubleToSingle", [](TVecCtx& c) { VecDoubleToSingle(c.A(), c.F(), c.n); },
       [](TVecCtx& c) {
         for (int i = 0; i < c.n; ++i) c.F()[i] = static_cast<float>(c.A()[i]);
       }},
      {"VecDoubleToSingleGain", [](TVecCtx& c) { VecDoubleToSingleGain(c.A(), c.F(), c.n, kG); },
       [](TVecCtx& c) {
         // The gain is applied in double, and the product is rounded to float only once.
         for (int i = 0; i < c.n; ++i) c.F()[i] = static_cast<float>(kG * c.A()[i]);
       }},
      {"VecDoubleToSingle2", [](TVecCtx& c) { VecDoubleToSingle2(c.A(), c.F(), c.G(), c.n); },
       [](TVecCtx& c) {
         // A single rounded value is stored into both outputs.
         for (int i = 0; i < c.n; ++i) c.F()[i] = c.G()[i] = static_cast<float>(c.A()[i]);
       }},
      {"VecDoubleToSingle2Gain", [](TVecCtx& c) { VecDoubleToSingle2Gain(c.A(), c.F(), c.G(), c.n, kGs); },
       [](TVecCtx& c) {
         // kGs is widened first so the multiplication happens in double, not in float.
         for (int i = 0; i < c.n; ++i) c.F()[i] = c.G()[i] = static_cast<float>(double(kGs) * c.A()[i]);
       }},
      {"VecAddToSingle", [](TVecCtx& c) { VecAddToSingle(c.A(), c.F(), c.n); },
       [](TVecCtx& c) {
         // The float accumulator is widened, summed in double and rounded once. Summing in float
         // would round twice and give different bits.
         for (int i = 0; i < c.n; ++i) c.F()[i] = static_cast<float>(double(c.F()[i]) + c.A()[i]);
       }},
      {"VecAddToSingleGain", [](TVecCtx& c) { VecAddToSingleGain(c.A(), c.F(), c.n, kG); },
       [](TVecCtx& c) {
         for (int i = 0; i < c.n; ++i) c.F()[i] = static_cast<float>(double(c.F()[i]) + kG * c.A()[i]);
       }},
      {"VecAddToSingle2", [](TVecCtx& c) { VecAddToSingle2(c.A(), c.F(), c.G(), c.n); },
       [](TVecCtx& c) {
         for (int i = 0; i < c.n; ++i) {
           c.F()[i] = static_cast<float>(double(c.F()[i]) + c.A()[i]);
           c.G()[i] = static_cast<float>(double(c.G()[i]) + c.A()[i]);
         }
       }},
      {"VecAddToSingle2Gain", [](TVecCtx& c) { VecAddToSingle2Gain(c.A(), c.F(), c.G(), c.n, kGs); },
       [](TVecCtx& c) {
         for (int i = 0; i < c.n; ++i) {
           c.F()[i] = static_cast<float>(double(c.F()[i]) + double(kGs) * c.A()[i]);
           c.G()[i] = static_cast<float>(double(c.G()[i]) + double(kGs) * c.A()[i]);
         }
       }},
      {"VecCopySinglePad", [](TVecCtx& c) { VecCopySinglePad(c.F(), c.G(), c.n, 3); },
       [](TVecCtx& c) {
         for (int i = 0; i < c.n; ++i) c.G()[i] = c.F()[i];
         // The three zeros are written even when n is 0, into G()[0..2], which lie inside the
         // trailing guard.
         for (int i = 0; i < 3; ++i) c.G()[c.n + i] = 0.0f;
       }},
      {"VecAbs", [](TVecCtx& c) { VecAbs(c.A(), c.B(), c.n); },
       [](TVecCtx& c) {
         for (int i = 0; i < c.n; ++i) c.B()[i] = std::fabs(c.A()[i]);
       }},
      {"VecPeakHold", [](TVecCtx& c) { VecPeakHold(c.A(), c.B(), c.n); },
       [](TVecCtx& c) {
         // The test uses a strict greater-than, so ties keep B. With a = +0.0 and b = -0.0, fabs
         // gives 0.0, which is not > -0.0, so b keeps its -0.0 bits.
         for (int i = 0; i < c.n; ++i)
           if (std::fabs(c.A()[i]) > c.B()[i]) c.B()[i] = std::fabs(c.A()[i]);
       }},
      {"VecLRToMS", [](TVecCtx& c) { VecLRToMS(c.A(), c.B(), c.n); },
       [](TVecCtx& c) {
         for (int i = 0; i < c.n; ++i) {
           // d equals (l - r) / 2. B receives the side value and A receives r + d, which is the
           // mid value. For example, l = 1, r = 3 gives d = -1, B = -1 and A = 2.
           double l = c.A()[i], r = c.B()[i], d = (r - l) * -0.5;
           c.B()[i] = d;
           c.A()[i] = r + d;
         }
       }},
      {"VecMSToLR", [](TVecCtx& c) { VecMSToLR(c.A(), c.B(), c.n); },
       [](TVecCtx& c) {
         for (int i = 0; i < c.n; ++i) {
           double m = c.A()[i], s = c.B()[i], d = (s - m) * -0.5;
           // Here d equals (m - s) / 2, so B = m - s and A = m + s. For example, m = 2, s = -1
           // gives d = 1.5, B = 3 and A = 1, restoring the pair from the mid/side example.
           c.B()[i] = 2.0 * d;
           c.A()[i] = 2.0 * (s + d);
         }
       }},
      {"VecLRToMSGain", [](TVecCtx& c) { VecLRToMSGain(c.A(), c.B(), c.n, kG); },
       [](TVecCtx& c) {
         for (int i = 0; i < c.n; ++i) {
           double l = c.A()[i], r = c.B()[i], d = (r - l) * -0.5;
           // The gain multiplies both outputs after the mid/side split.
           c.B()[i] = kG * d;
           c.A()[i] = kG * (r + d);
         }
       }},
  };
}

// Three contexts built from the same seed start bit-identical: one runs the library call, one runs
// the reference loop, and one stays unchanged as a baseline.
TEST(VecOps, EveryOperationEqualsItsElementwiseLoop) {
  for (const TVecCase& vc : vecCases()) {
    for (int n : kLengths) {
      for (int shift : {0, 1, 3}) {
        // The seed depends only on n, so the three shifts of one length share the same random
        // values.
        TVecCtx impl(n, shift, 1234u + static_cast<unsigned>(n));
        TVecCtx ref(n, shift, 1234u + static_cast<unsigned>(n));
        TVecCtx untouched(n, shift, 1234u + static_cast<unsigned>(n));
        vc.impl(impl);
        vc.ref(ref);
        EXPECT_TRUE(sameBits(impl, ref)) << vc.name << " n=" << n << " shift=" << shift;
        // At length 0 every operation except the padding copy must leave all arrays, guards
        // included, exactly as built.
        if (n == 0 && std::strcmp(vc.name, "VecCopySinglePad") != 0) {  // the pad is written even then
          EXPECT_TRUE(sameBits(impl, untouched)) << vc.name << " changed something at n=0";
        }
      }
    }
  }
}

TEST(VecOps, SumSquaresAccumulatesInIndexOrderInExtendedPrecision) {
  for (int n : kLengths) {
    TVecCtx c(n, 1, 99u);
    long double sum = 0.0L;
    // The reference sums in long double in index order and rounds to double once at the end.
    // Equality is exact, so a different order or precision would fail.
    for (int i = 0; i < n; ++i) sum += static_cast<long double>(c.A()[i]) * c.A()[i];
    EXPECT_EQ(VecSumSquares(c.A(), n), static_cast<double>(sum)) << n;
  }
  // Length 0 must return 0.0 without reading through the null pointer.
  EXPECT_EQ(VecSumSquares(nullptr, 0), 0.0);
}

// Host samples as the engine takes them: every lane of the wide loop and of
// the tail against SanitizeSample, on the values at and around each limit.
TEST(VecOps, SanitizedStagingMatchesSanitizeSampleOnEverySpecialValue) {
  const float inf = std::numeric_limits<float>::infinity(), big = std::numeric_limits<float>::max();
  const float denormal = std::numeric_limits<float>::denorm_min();
  const float values[] = {0.0f,
                          -0.0f,
                          0.25f,
                          -0.75f,
                          kMaxSampleMagnitude,
                          -kMaxSampleMagnitude,
                          std::nextafter(kMaxSampleMagnitude, inf),
                          -std::nextafter(kMaxSampleMagnitude, inf),
                          std::nextafter(kMaxSampleMagnitude, 0.0f),
                          big,
                          -big,
                          inf,
                          -inf,
                          std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::signaling_NaN(),
                          denormal,
                          -denormal,
                          std::numeric_limits<float>::min()};
  const int count = static_cast<int>(std::size(values));
  for (int shift = 0; shift < 4; ++shift)
    for (int n : {1, 3, 4, 7, 8, count + 3}) {
      std::vector<float> src(static_cast<size_t>(n + shift));
      // Since 7 and count (19) are coprime, the first 19 indices reach every special value once. n
      // = 22 repeats some, and the shift changes which value lands in which lane.
      for (int i = 0; i < n; ++i) src[static_cast<size_t>(shift + i)] = values[(i * 7 + shift) % count];
      // The extra element holds the sentinel 123.0, which the call must not overwrite.
      std::vector<double> dst(static_cast<size_t>(n + 1), 123.0);
      VecSingleToSanitizedDouble(src.data() + shift, dst.data(), n);
      for (int i = 0; i < n; ++i) {
        const double want = SanitizeSample(src[static_cast<size_t>(shift + i)]);
        // Results are compared as bytes so that NaN results and signed zeros are checked exactly;
        // EXPECT_EQ would report any NaN as unequal.
        EXPECT_EQ(std::memcmp(&dst[static_cast<size_t>(i)], &want, sizeof want), 0)
            << "value " << src[static_cast<size_t>(shift + i)] << " at " << i << " of " << n;
      }
      EXPECT_EQ(dst[static_cast<size_t>(n)], 123.0) << "wrote past " << n;
    }
}

TEST(VecOps, MidSideRoundTripReturnsTheInputPair) {
  TVecCtx c(33, 1, 7u);
  std::vector<double> l(c.A(), c.A() + 33), r(c.B(), c.B() + 33);
  VecLRToMS(c.A(), c.B(), 33);
  for (int i = 0; i < 33; ++i) {
    // After conversion, A holds (l + r) / 2 and B holds (l - r) / 2.
    EXPECT_NEAR(c.A()[i], (l[i] + r[i]) / 2, 1e-15);
    EXPECT_NEAR(c.B()[i], (l[i] - r[i]) / 2, 1e-15);
  }
  VecMSToLR(c.A(), c.B(), 33);
  for (int i = 0; i < 33; ++i) {
    // The inverse reproduces l and r within a few ulps, which is looser than the forward check.
    EXPECT_NEAR(c.A()[i], l[i], 4e-16 * 4);
    EXPECT_NEAR(c.B()[i], r[i], 4e-16 * 4);
  }
}

TEST(VecOps, NoiseTouchesEverySixteenthSampleAndCarriesItsState) {
  // The scale maps a signed 32-bit value, at most 2^31 in magnitude, to at most 1e-14 in
  // magnitude.
  const double c = -1e-14 / 2147483648.0;
  std::vector<double> buf(128 + 16, 0.5);
  uint32_t state = 12345u, ref = 12345u;
  // With 8 samples at a stride of 16, indices 0, 16, …, 112 are touched. Everything from 128 on
  // and every other index must stay at 0.5.
  VecAddNoise(buf.data(), 8, state, 16);
  for (int i = 0; i < 128 + 16; ++i) {
    if (i % 16 == 0 && i < 128) {
      // The state advances by one linear congruential step per touched sample, wrapping modulo
      // 2^32, and the new state is cast to signed before scaling.
      ref = ref * 2207u + 2879u;
      EXPECT_EQ(buf[i], 0.5 + static_cast<int32_t>(ref) * c) << i;
    } else {
      EXPECT_EQ(buf[i], 0.5) << i;
    }
  }
  // The caller's state is updated in place to the last value generated.
  EXPECT_EQ(state, ref);

  // Split calls give the same sequence as one call.
  std::vector<double> one(40, 0.0), split(40, 0.0);
  uint32_t s1 = 777u, s2 = 777u;
  VecAddNoise(one.data(), 40, s1, 1);
  VecAddNoise(split.data(), 13, s2, 1);
  // The second call continues from the state left by the first call, so 13 plus 27 samples
  // reproduce the single 40-sample run.
  VecAddNoise(split.data() + 13, 27, s2, 1);
  EXPECT_EQ(one, split);
  EXPECT_EQ(s1, s2);
  // Peak amplitude 1e-14.
  for (double v : one) EXPECT_LE(std::fabs(v), 1e-14);
}

// Sizes include 0 and values that are not multiples of the alignment. Every block must report its
// requested size back.
TEST(AlignedBuffer, DataIsAlignedAndSizedAsRequested) {
  std::vector<void*> blocks;
  for (size_t size : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(24), size_t(1000), size_t(4096)}) {
    for (int rep = 0; rep < 5; ++rep) {
      void* p = nullptr;
      // The block is returned through p, and the test requires it to be non-null even for size 0.
      AlignedAlloc(p, size);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kAlignedBufferAlignment, 0u);
      EXPECT_EQ(AlignedSize(p), size);
      std::memset(p, 0xA5, size);  // the whole block is writable (checked under ASan)
      blocks.push_back(p);
      // Unaligned heap blocks in between shift the next raw start.
      blocks.push_back(nullptr);
      // These are 1 to 5 byte allocations made between the aligned requests.
      void* q = new char[static_cast<size_t>(rep) + 1];
      delete[] static_cast<char*>(q);
    }
  }
  // Null placeholders are skipped, and every aligned block is released with AlignedFree.
  for (void* p : blocks)
    if (p) AlignedFree(p);
}

}  // namespace
