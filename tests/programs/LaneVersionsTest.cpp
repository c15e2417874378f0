// Every factory program played through the real effect sounds the same, bit
// for bit, on the engine's per-band path and on every lane version this CPU
// runs: music and drums, stereo and mono input, host blocks of uneven sizes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ProgramRig.h"
#include "dsp/LaneKernels.h"
#include "dsp/talvern.h"
#include "tests/support/Sanitizers.h"

namespace programs {
namespace {

// Host block sizes, taken in turn: small, odd, larger than the engine's
// piece and the usual 512.
constexpr size_t kBlocks[] = {32, 1, 333, 4096, 7, 512};

Stereo Play(int program, bool reference, const Stereo& in, bool mono) {
  Instance fx(program);
  fx.Module()->Engine()->UseReferencePath = reference;
  fx.Module()->SetNoiseSeed(12345);
  Stereo out;
  out.L.assign(in.Frames(), 0.0f);
  out.R.assign(in.Frames(), 0.0f);
  AEffect* e = fx.Effect();
  for (size_t pos = 0, k = 0; pos < in.Frames(); ++k) {
    const size_t n = std::min(kBlocks[k % std::size(kBlocks)], in.Frames() - pos);
    float* left = const_cast<float*>(in.L.data() + pos);
    float* ins[2] = {left, mono ? left : const_cast<float*>(in.R.data() + pos)};
    float* outs[2] = {out.L.data() + pos, out.R.data() + pos};
    e->processReplacing(e, ins, outs, static_cast<VstInt32>(n));
    pos += n;
  }
  return out;
}

bool SameBits(const Stereo& a, const Stereo& b) {
  return a.Frames() == b.Frames() && std::memcmp(a.L.data(), b.L.data(), a.Frames() * sizeof(float)) == 0 &&
         std::memcmp(a.R.data(), b.R.data(), a.Frames() * sizeof(float)) == 0;
}

class LaneVersions : public ::testing::Test {
protected:
  void TearDown() override { SelectLaneKernel(AvailableLaneKernels().front()); }
};

TEST_F(LaneVersions, EveryFactoryProgramSoundsTheSameOnEveryVersion) {
  if (testsupport::kUnderThreadSanitizer) GTEST_SKIP() << "single-threaded sweep; the other lanes run it";
  Stereo music = Signals::DemoMix(1.5);
  const Stereo& drums = TestSignals().Drums;
  music.L.insert(music.L.end(), drums.L.begin(), drums.L.begin() + static_cast<long>(kRate));
  music.R.insert(music.R.end(), drums.R.begin(), drums.R.begin() + static_cast<long>(kRate));
  const std::vector<std::string> versions = AvailableLaneKernels();
  ASSERT_FALSE(versions.empty());
  for (int program = 0; program < 17; ++program)
    for (bool mono : {false, true}) {
      const Stereo ref = Play(program, true, music, mono);
      for (const std::string& version : versions) {
        ASSERT_TRUE(SelectLaneKernel(version));
        EXPECT_TRUE(SameBits(Play(program, false, music, mono), ref))
            << kProgramNames[program] << (mono ? ", mono" : ", stereo") << ", " << version;
      }
    }
}

}  // namespace
}  // namespace programs
