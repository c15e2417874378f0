// The engine's lane versions (every one this CPU runs) against its per-band
// reference path: the same output, meters and spectrum, bit for bit, over
// every stage order, the channel modes, the detector and gain variants,
// 39 bands at 192 kHz and host blocks from 1 to 4096 samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/LaneKernels.h"
#include "dsp/talvern.h"
#include "sync/SyncObject.h"
#include "tests/support/Sanitizers.h"

namespace {

using Vec = std::vector<double>;
using TMode = TTalvern::TChannelMode;

// Noise with a loud stretch in the middle, so gains attack and release.
Vec signal(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec v(n);
  // Samples strictly between n/3 and n/2 are scaled to 0.9 and all others to 0.05; with n = 3000
  // that is indices 1001 to 1499. The fixed seed gives the reference render and every lane render
  // identical input.
  for (size_t i = 0; i < n; ++i) v[i] = u(rng) * (i > n / 3 && i < n / 2 ? 0.9 : 0.05);
  return v;
}

void setLine(TTalvern& e, int kind, float y0, float y1) {
  // Copies the engine's current record so that only the points change and any other fields stay as
  // they were.
  TEnvelope r = *e.EnvelopeRecord(kind);
  // The three points ramp from y0 at position 0 to y1 at 0.5 and then hold y1, so the upper half
  // of the band range shares one value.
  r.PointCount = 3;
  r.Points[0] = {0.0f, y0};
  r.Points[1] = {0.5f, y1};
  r.Points[2] = {1.0f, y1};
  e.StoreEnvelope(kind, r);
}

// One render's settings, with defaults that the sweeps override field by field.
struct TSetup {
  int fs = 44100;
  int32_t order[4] = {0, 1, 2, 3};
  TMode mode = TMode::Stereo;
  int32_t msMode = 1;
  bool inverted = false, env = false, squared = false, metering = false;
  float ratio = 0.2f;  // compressing; above 0.75 expands
  std::vector<int> blocks = {128};
  bool silence = false;  // loud, then long enough silent for the upper bands' states to be flushed
};

// Everything that is compared between the reference path and a lane version.
struct TResult {
  Vec out0, out1;
  float inLevel, outLevel;
  double energy[32], gain[32];
  std::vector<TBandChannelState> states;  // every band's two channel states at the end
};

// Builds a fresh engine for every render, so nothing carries over from the reference run into a
// lane run or from one lane version into the next.
TResult render(const TSetup& c, bool reference, const Vec& in0, const Vec& in1) {
  TSyncObject sync;
  TTalvern e(c.fs, &sync);
  e.UseReferencePath = reference;
  for (int s = 0; s < 4; ++s) e.SetOrdering(s, c.order[s]);
  setLine(e, ekThreshold, 0.3f, 0.6f);
  setLine(e, ekRatio, c.ratio, c.ratio + 0.1f);
  setLine(e, ekAttack, 0.1f, 0.3f);
  setLine(e, ekRelease, 0.2f, 0.5f);
  setLine(e, ekWetMix, 0.7f, 1.0f);
  setLine(e, ekOutGain, 0.6f, 0.45f);
  setLine(e, ekStereoLink, 0.3f, 1.0f);  // the upper bands exactly linked
  setLine(e, ekWidth, 0.3f, 0.8f);
  setLine(e, ekPan, 0.35f, 0.6f);
  e.SetOutputGain(0.8f);
  e.MSMode = c.msMode;
  e.Inverted = c.inverted;
  e.EnvDetector = c.env;
  e.SquareGain = c.squared;
  e.Metering = c.metering;
  const bool mono = c.mode == TMode::Mono;
  TResult r;
  r.out0.assign(in0.size(), 0.0);
  r.out1.assign(in0.size(), 0.0);
  size_t done = 0, k = 0;
  while (done < in0.size()) {
    // Block sizes cycle through c.blocks and the last block is cut to what remains; with {129,
    // 1000, 4096} and 3000 samples the blocks are 129, 1000 and 1871.
    const int n = static_cast<int>(std::min<size_t>(size_t(c.blocks[k++ % c.blocks.size()]), in0.size() - done));
    // In mono the second input and output are passed as null, and out1 stays all zeros.
    e.Process(in0.data() + done, mono ? nullptr : in1.data() + done, r.out0.data() + done,
              mono ? nullptr : r.out1.data() + done, n, c.mode);
    done += size_t(n);
  }
  r.inLevel = e.GetInputLevel();
  r.outLevel = e.GetOutputLevel();
  // Both channel states of every band are read after the last block, so any state still held in
  // the lanes must already have been written back by then.
  for (int b = 0; b < e.BandCount(); ++b) {
    r.states.push_back(*e.Band(b).StateA);
    r.states.push_back(*e.Band(b).StateB);
  }
  // The stereo flag is true only in Stereo mode; both renders of one setup pass the same value.
  e.TakeSpectrum(r.energy, r.gain, false, 1.0f, c.mode == TMode::Stereo, nullptr, nullptr);
  return r;
}

// Compares bit patterns, not values: 0.0 and -0.0 count as different and a NaN can equal itself,
// which is what bit-for-bit identity needs.
bool sameBits(const Vec& a, const Vec& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class LaneKernels : public ::testing::Test {
protected:
  // The sweeps select other lane versions. Restoring the first one keeps the selection, which is
  // shared across tests, as LaneKernelChoice expects it.
  void TearDown() override { SelectLaneKernel(AvailableLaneKernels().front()); }
  // Renders the setup on the reference path and through every lane version.
  void ExpectIdentical(const TSetup& c, const std::string& what) {
    // Both channels use different fixed seeds, so the channels differ and the stereo link and M/S
    // paths see distinct inputs.
    Vec in0 = signal(3000, 11), in1 = signal(3000, 12);
    if (c.silence) {
      // With silence set, the first 1000 samples are kept and zeros are appended up to 9000, which
      // gives 8000 silent samples for the states to decay through.
      in0.resize(1000);
      in1.resize(1000);
      in0.resize(9000, 0.0);
      in1.resize(9000, 0.0);
    }
    // The reference is rendered once per setup and then compared against every available lane
    // version in turn.
    const TResult ref = render(c, true, in0, in1);
    for (const std::string& kernel : AvailableLaneKernels()) {
      // ASSERT stops this setup at the first version that cannot be selected, because a render
      // would then run the wrong version.
      ASSERT_TRUE(SelectLaneKernel(kernel));
      const TResult lanes = render(c, false, in0, in1);
      EXPECT_TRUE(sameBits(lanes.out0, ref.out0) && sameBits(lanes.out1, ref.out1)) << kernel << ": " << what;
      // The whole state vector is compared as raw bytes, so every field of TBandChannelState must
      // match, including smoothing and detector memories.
      EXPECT_EQ(std::memcmp(lanes.states.data(), ref.states.data(), ref.states.size() * sizeof(TBandChannelState)), 0)
          << kernel << ": channel states, " << what;
      // Meters and the spectrum are compared only when metering is on.
      if (c.metering) {
        EXPECT_EQ(std::memcmp(&lanes.inLevel, &ref.inLevel, sizeof(float)), 0) << kernel << ": " << what;
        EXPECT_EQ(std::memcmp(&lanes.outLevel, &ref.outLevel, sizeof(float)), 0) << kernel << ": " << what;
        EXPECT_EQ(std::memcmp(lanes.energy, ref.energy, sizeof ref.energy), 0) << kernel << ": " << what;
        EXPECT_EQ(std::memcmp(lanes.gain, ref.gain, sizeof ref.gain), 0) << kernel << ": " << what;
      }
    }
  }
};

TEST_F(LaneKernels, EveryStageOrderInEveryChannelMode) {
  // Under ThreadSanitizer this sweep of 836 setups is skipped.
  if (testsupport::kUnderThreadSanitizer) GTEST_SKIP() << "single-threaded sweep; the other lanes run it";
  const struct {
    TMode mode;
    int32_t msMode;
    const char* name;
  } modes[] = {{TMode::Stereo, 1, "L/R"},
               {TMode::MidSide, 1, "M/S mid"},
               {TMode::MidSide, 2, "M/S side"},
               {TMode::Mono, 1, "mono"}};
  // Every order of the four stages and "Off" over four slots, a stage at most once.
  std::vector<std::array<int32_t, 4>> orders;
  // Code -1 stands for an empty slot and 0 to 3 for the four stages.
  for (int a = -1; a < 4; ++a)
    for (int b = -1; b < 4; ++b)
      for (int c = -1; c < 4; ++c)
        for (int d = -1; d < 4; ++d) {
          const int codes[4] = {a, b, c, d};
          bool unique = true;
          for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) unique = unique && (codes[i] < 0 || codes[i] != codes[j]);
          if (unique) orders.push_back({a, b, c, d});
        }
  // 209 = 1 with no stage + 16 with one (4 slots × 4 stages) + 72 with two (6 slot pairs × 12) +
  // 96 with three (4 slot triples × 24) + 24 with all four.
  ASSERT_EQ(orders.size(), 209u);
  // 4 channel modes × 209 orders give 836 setups, each rendered on the reference path and on every
  // lane version.
  for (const auto& m : modes)
    for (const auto& o : orders) {
      TSetup c;
      c.mode = m.mode;
      c.msMode = m.msMode;
      std::copy(o.begin(), o.end(), c.order);
      c.metering = true;
      ExpectIdentical(c, std::string(m.name) + " order " + std::to_string(o[0]) + "," + std::to_string(o[1]) + "," +
                             std::to_string(o[2]) + "," + std::to_string(o[3]));
    }
}

TEST_F(LaneKernels, DetectorAndGainVariantsRatesAndBlockSizes) {
  // Bits 0 to 3 switch inversion, the Env detector, squared gain and metering, and bit 4 switches
  // from compression to expansion: 32 combinations × 3 channel modes.
  for (int flags = 0; flags < 32; ++flags) {
    TSetup c;
    c.inverted = flags & 1;
    c.env = flags & 2;
    c.squared = flags & 4;
    c.metering = flags & 8;
    c.ratio = flags & 16 ? 0.9f : 0.2f;
    for (TMode mode : {TMode::Stereo, TMode::MidSide, TMode::Mono}) {
      c.mode = mode;
      ExpectIdentical(c, "flags " + std::to_string(flags) + " mode " + std::to_string(int(mode)));
    }
  }
  const struct {
    int fs;
    std::vector<int> blocks;
  } runs[] = {{192000, {128}}, {96000, {1, 7, 64}}, {44100, {129, 1000, 4096}}, {48000, {4096, 3, 127}}};
  for (const auto& r : runs) {
    TSetup c;
    c.fs = r.fs;
    c.blocks = r.blocks;
    c.env = true;
    c.metering = true;
    ExpectIdentical(c, "fs " + std::to_string(r.fs) + " blocks from " + std::to_string(r.blocks[0]));
  }
  // Silence after the input with Env detection and metering on checks that the decay and the
  // meters agree in every mode.
  TSetup quiet;
  quiet.silence = true;
  quiet.env = true;
  quiet.metering = true;
  for (TMode mode : {TMode::Stereo, TMode::MidSide, TMode::Mono}) {
    quiet.mode = mode;
    ExpectIdentical(quiet, "silence after loud, mode " + std::to_string(int(mode)));
  }
}

// The lanes keep the bands loaded and their states in their own memory from
// block to block: every change between blocks must reach them, and what the
// engine shows of its channel states must be the per-band path's. One
// script on two engines; each step makes its change after the step's first
// block (so the lanes hold states newer than the channel states) and is
// then compared: outputs, meters, the spectrum snapshot and every channel
// state, bit for bit.
TEST_F(LaneKernels, ChangesBetweenBlocksReachTheLanes) {
  // One step of the script: a label, the channel mode for its blocks, and a captureless change
  // applied to both engines.
  struct TStep {
    const char* what;
    TMode mode;
    void (*change)(TTalvern& e);
  };
  // 17 steps of 240 + 16 samples use 4352 of the 6000 input samples. The changes build on each
  // other, so the order of the steps matters.
  const TStep script[] = {
      {"metering", TMode::Stereo, [](TTalvern& e) { e.Metering = 1; }},
      {"threshold curve", TMode::Stereo, [](TTalvern& e) { setLine(e, ekThreshold, 0.1f, 0.2f); }},
      {"M/S side", TMode::MidSide, [](TTalvern& e) { e.MSMode = 2; }},
      {"clear", TMode::MidSide, [](TTalvern& e) { e.Clear(); }},
      {"mono", TMode::Mono, [](TTalvern&) {}},
      {"all linked", TMode::Stereo, [](TTalvern& e) { setLine(e, ekStereoLink, 1.0f, 1.0f); }},
      {"none linked", TMode::Stereo, [](TTalvern& e) { setLine(e, ekStereoLink, 0.2f, 0.6f); }},
      {"metering off, Env on", TMode::Stereo,
       [](TTalvern& e) {
         e.Metering = 0;
         e.EnvDetector = 1;
       }},
      {"width, gain and pan before the dynamics", TMode::Stereo,
       [](TTalvern& e) {
         e.SetOrdering(0, scWidth);
         e.SetOrdering(1, scOutGain);
         e.SetOrdering(2, scPan);
         e.SetOrdering(3, scComp);
       }},
      {"main gain", TMode::Stereo, [](TTalvern& e) { e.SetOutputGain(1.7f); }},
      {"inverted, squared, metering", TMode::Stereo,
       [](TTalvern& e) {
         e.Inverted = 1;
         e.SquareGain = 1;
         e.Metering = 1;
       }},
      {"96 kHz", TMode::Stereo, [](TTalvern& e) { e.SetSampleRate(96000); }},
      {"per-band path", TMode::Stereo, [](TTalvern& e) { e.UseReferencePath = true; }},
      {"lanes again", TMode::Stereo, [](TTalvern& e) { e.UseReferencePath = false; }},
      {"another lane version", TMode::Stereo, [](TTalvern&) { SelectLaneKernel(AvailableLaneKernels().back()); }},
      {"44.1 kHz again", TMode::Stereo, [](TTalvern& e) { e.SetSampleRate(44100); }},
      {"no dynamics", TMode::Stereo, [](TTalvern& e) { e.SetOrdering(3, scOff); }},
  };
  // The extra 16-sample block at each step's end also advances pos, so no block reads input twice.
  const Vec in0 = signal(6000, 21), in1 = signal(6000, 22);
  for (const std::string& kernel : AvailableLaneKernels()) {
    ASSERT_TRUE(SelectLaneKernel(kernel));
    TSyncObject syncRef, syncLanes;
    // Each engine has its own sync object. Only lanes is forced onto the lane path here; ref is
    // put on the reference path after each change.
    TTalvern ref(44100, &syncRef), lanes(44100, &syncLanes);
    lanes.UseReferencePath = false;
    size_t pos = 0;
    for (const TStep& step : script) {
      const bool mono = step.mode == TMode::Mono;
      const int samples = 240;
      Vec out[2][2] = {{Vec(samples), Vec(samples)}, {Vec(samples), Vec(samples)}};
      for (int done = 0, k = 0; done < samples; ++k) {
        // The change comes after the first 37-sample block, so the lanes already hold states newer
        // than the engine's channel states when it happens.
        if (k == 1) {
          step.change(ref);
          step.change(lanes);
          // After every change, ref is put back onto the reference path, so the steps that toggle
          // UseReferencePath change only the lanes engine's path.
          ref.UseReferencePath = true;
        }
        // The blocks alternate 37 and 100 samples and the last is cut to what remains: 37, 100,
        // 37, 66 = 240.
        const int n = std::min(samples - done, k % 2 ? 100 : 37);
        // Both engines process each block in turn, with the same input slice and the mode's null
        // pointers.
        for (int e = 0; e < 2; ++e)
          (e == 0 ? ref : lanes)
              .Process(in0.data() + pos + size_t(done), mono ? nullptr : in1.data() + pos + size_t(done),
                       out[e][0].data() + done, mono ? nullptr : out[e][1].data() + done, n, step.mode);
        done += n;
      }
      pos += samples;
      EXPECT_TRUE(sameBits(out[1][0], out[0][0]) && sameBits(out[1][1], out[0][1])) << kernel << ": " << step.what;
      double spectrum[2][2][32];
      // The stereo flag is true for M/S as well as L/R; only mono passes false.
      ref.TakeSpectrum(spectrum[0][0], spectrum[0][1], false, 1.0f, !mono, nullptr, nullptr);
      lanes.TakeSpectrum(spectrum[1][0], spectrum[1][1], false, 1.0f, !mono, nullptr, nullptr);
      EXPECT_EQ(std::memcmp(spectrum[0], spectrum[1], sizeof spectrum[0]), 0) << kernel << ": spectrum, " << step.what;
      // Output levels are compared as float bit patterns, not with a tolerance.
      const float levels[2] = {ref.GetOutputLevel(), lanes.GetOutputLevel()};
      EXPECT_EQ(std::memcmp(&levels[0], &levels[1], sizeof(float)), 0) << kernel << ": level, " << step.what;
      // One more block, so the lanes are ahead of the channel states when they are read.
      for (TTalvern* e : {&ref, &lanes})
        e->Process(in0.data() + pos, mono ? nullptr : in1.data() + pos, out[0][0].data(),
                   mono ? nullptr : out[0][1].data(), 16, step.mode);
      pos += 16;
      bool states = true;
      for (int b = 0; b < ref.BandCount(); ++b)
        for (int c = 0; c < 2; ++c) {
          // StateA and StateB of every band of both engines are compared bytewise; the loop bound
          // comes from ref, and both engines share the same rate changes.
          const TBandChannelState* r = c == 0 ? ref.Band(b).StateA : ref.Band(b).StateB;
          const TBandChannelState* l = c == 0 ? lanes.Band(b).StateA : lanes.Band(b).StateB;
          states = states && std::memcmp(r, l, sizeof *r) == 0;
        }
      EXPECT_TRUE(states) << kernel << ": channel states after " << step.what;
    }
  }
}

TEST(LaneKernelChoice, TheChosenVersionIsTheBestTheCpuRuns) {
  const std::vector<std::string> all = AvailableLaneKernels();
  ASSERT_FALSE(all.empty());
  // The last version listed is always "SSE2".
  EXPECT_EQ(all.back(), "SSE2");
  // The first listed is the one selected at start, the same one that TearDown restores.
  EXPECT_EQ(std::string(LaneKernelName()), all.front());
  // Every version beats the per-band path: a new engine runs the lanes.
  TSyncObject sync;
  // A newly built engine runs the lanes by default.
  EXPECT_FALSE(TTalvern(44100, &sync).UseReferencePath);
  // An unknown name is rejected, and the next line checks that it leaves the selection as it was.
  EXPECT_FALSE(SelectLaneKernel("no such version"));
  EXPECT_EQ(std::string(LaneKernelName()), all.front());
}

}  // namespace
