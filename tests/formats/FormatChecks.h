#pragma once
// What every format of the plug-in must show the same way, through the
// format-neutral plug-in of hostkit: the VST 2.x plug-in's sound for the same
// programs, blocks and automation; a change inside a block at its sample;
// state carried from one instance to another; the hostile states the shared
// state header refuses. Each format's suite runs them on its plug-in and adds
// what is its own.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FormatsFixture.h"

namespace formats_test {

using NewPlugin = std::function<std::unique_ptr<hostkit::Plugin>()>;

// Programs, blocks and automation (plain values: steps for the list
// parameters, at block edges and inside blocks) as a VST 2.x host gives them:
// the same output, as two VST 2.x instances give it (their input noise starts
// apart: the last bit of a sample, or anything below -180 dBFS, may differ,
// as the end-to-end suites allow), and the same values after it.
inline void ExpectRendersAsTheVst2PlugIn(const NewPlugin& make) {
  struct Case {
    int Program;
    uint32_t Block;
    bool Mono;
  };
  const std::vector<hostkit::ParamEvent> automation = {
      {1000, kMainOut, 0.8}, {4096, kInSlope, 0.6}, {7000, kFluffy, 1},      {12289, kMSMode, 1},
      {20000, kMSMode, 0},   {20000, kCMode, 3},    {30001, kMainOut, 0.35}, {33333, kDetectr, 1}};
  for (const Case& c : {Case{0, 512, false}, Case{3, 256, false}, Case{9, 1000, false}, Case{16, 64, true}}) {
    SCOPED_TRACE("program " + std::to_string(c.Program) + ", blocks of " + std::to_string(c.Block));
    auto vst = NewVst();
    auto p = make();
    ASSERT_TRUE(vst && p);
    ASSERT_TRUE(vst->Start(kRate, c.Block));
    ASSERT_TRUE(p->Start(kRate, c.Block));
    ASSERT_TRUE(vst->SelectProgram(c.Program));
    ASSERT_TRUE(p->SelectProgram(c.Program));
    const auto params = p->Params();
    std::vector<hostkit::ParamEvent> normalized = automation;  // what the VST 2.x host takes
    for (hostkit::ParamEvent& e : normalized) e.Value /= params[e.Id].Max;
    const Rendered a = RenderThrough(*vst, Input().L, Input().R, c.Block, normalized, c.Mono);
    const Rendered b = RenderThrough(*p, Input().L, Input().R, c.Block, automation, c.Mono);
    EXPECT_TRUE(Finite(b));
    EXPECT_GT(e2e::Rms(b.L), 0.01);
    EXPECT_LE(e2e::MaxUlpDiff(a.L, b.L), 1);
    EXPECT_LE(e2e::MaxUlpDiff(a.R, b.R), 1);
    for (uint32_t i = 0; i < 9; ++i)
      EXPECT_FLOAT_EQ(static_cast<float>(p->GetParam(i) / params[i].Max), static_cast<float>(vst->GetParam(i))) << i;
  }
}

// One second through the plug-in in blocks of `block`, the first block cut at
// `at` and `change` made between its two pieces: what a change at that sample
// inside the block must sound like.
inline Rendered RenderChangedBetween(hostkit::Plugin& p, uint32_t block, uint32_t at,
                                     const std::function<void()>& change) {
  Rendered cut;
  cut.L.assign(kFrames, 0);
  cut.R.assign(kFrames, 0);
  for (size_t pos = 0; pos < kFrames;) {
    const size_t piece = pos == 0 ? at : pos == at ? block - at : block;
    const uint32_t n = static_cast<uint32_t>(std::min(piece, kFrames - pos));
    if (pos == at) change();
    const float* in[2] = {Input().L.data() + pos, Input().R.data() + pos};
    float* out[2] = {cut.L.data() + pos, cut.R.data() + pos};
    p.Process(in, out, 2, n, {});
    pos += n;
  }
  return cut;
}

// A state saved by one instance (a program, then values changed) loaded into
// another by `load`: the same values, the same state saved again, the same
// sound. The state, for the format's own checks.
inline std::vector<uint8_t> ExpectStateRestoresAnother(hostkit::Plugin& a, hostkit::Plugin& b,
                                                       const std::function<bool(const std::vector<uint8_t>&)>& load) {
  std::vector<uint8_t> state;
  EXPECT_TRUE(a.SelectProgram(5));
  a.SetParam(kMainOut, 0.7);
  a.SetParam(kMSMode, 2);
  a.SetParam(kDetectr, 1);
  EXPECT_TRUE(a.SaveState(state));
  EXPECT_TRUE(load(state));
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(b.GetParam(i), a.GetParam(i)) << i;
  std::vector<uint8_t> again;
  EXPECT_TRUE(b.SaveState(again));
  EXPECT_EQ(again, state);
  EXPECT_TRUE(a.Start(kRate, 512));
  EXPECT_TRUE(b.Start(kRate, 512));
  const Rendered ra = RenderThrough(a, Input().L, Input().R, 512);
  const Rendered rb = RenderThrough(b, Input().L, Input().R, 512);
  EXPECT_LE(e2e::MaxUlpDiff(ra.L, rb.L), 1);
  EXPECT_LE(e2e::MaxUlpDiff(ra.R, rb.R), 1);
  return state;
}

// States a host may hand over that the shared state header refuses, made from
// a good state of ours and another plug-in's (the VST 2.x plug-in's bare bank
// chunk).
struct StateCase {
  const char* What;
  std::vector<uint8_t> Bytes;
};
inline std::vector<StateCase> HostileStates(const std::vector<uint8_t>& good, const std::vector<uint8_t>& other) {
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
    return b;
  };
  std::vector<uint8_t> garbage = good;
  for (size_t k = 24; k < garbage.size(); ++k) garbage[k] = static_cast<uint8_t>(k * 31);
  return {
      {"empty", {}},
      {"a header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"a chunk cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"another plug-in's state", other},
      {"another effect's id", with(8, 0x41424344)},
      {"a newer header version", with(4, 2)},
      {"a program that does not exist", with(16, 17)},
      {"a negative program", with(16, 0xFFFFFFFF)},
      {"a chunk size past any state", with(20, 0x7FFFFFFF)},
      {"a zero chunk size", with(20, 0)},
      {"a damaged chunk", garbage},
      {"more than any state (16 MiB and a byte)", std::vector<uint8_t>((size_t{16} << 20) + 1, 0x4B)},
  };
}

}  // namespace formats_test
