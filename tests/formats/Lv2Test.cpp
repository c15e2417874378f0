// Talvern.lv2 through hostkit's LV2 host on lilv, beside the VST 2.x library
// and the CLAP plug-in: its description, its sound and presets against the
// VST 2.x plug-in's programs, its state across instances, and what a host
// may get wrong (hostile state properties, values out of range, ports left
// unconnected, blocks of no frames, run before activate).
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <cmath>
#include <limits>
#include <map>

#include "FormatChecks.h"
#include "formats/lv2/Lv2Plugin.h"

namespace formats_test {
namespace {

using hostkit::Lv2Plugin;
const std::string kStateKey = formats::lv2::kStateKey;

// What save stores: the one state property.
std::vector<uint8_t> Property(Lv2Plugin& p) {
  std::map<std::string, std::vector<uint8_t>> props;
  EXPECT_EQ(p.SaveProperties(props), LV2_STATE_SUCCESS);
  EXPECT_EQ(props.size(), 1u);
  return props[kStateKey];
}

// The ports as the CLAP plug-in describes the same parameters (both from the
// effect itself): names, ranges, defaults, steps, fillers; presets named as
// the VST 2.x plug-in's programs.
TEST(Lv2, DescribesTheEffectsParametersProgramsAndChannels) {
  auto p = NewLv2();
  auto clap = NewClap();
  ASSERT_TRUE(p && clap);
  EXPECT_EQ(p->Uri(), "https://kestrune.com/plugins/talvern");
  EXPECT_EQ(p->Name(), "Kestrune Talvern");
  EXPECT_EQ(p->Vendor(), "Kestrune");
  EXPECT_EQ(p->Inputs(), 2);
  EXPECT_EQ(p->Outputs(), 2);
  const auto ours = p->Params();
  const auto theirs = clap->Params();
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(theirs[i].Name);
    EXPECT_EQ(ours[i].Id, i);
    EXPECT_EQ(ours[i].Name, theirs[i].Name);
    EXPECT_EQ(ours[i].Min, theirs[i].Min);
    EXPECT_EQ(ours[i].Max, theirs[i].Max);
    EXPECT_FLOAT_EQ(float(ours[i].Default), float(theirs[i].Default));
    EXPECT_EQ(ours[i].Stepped, theirs[i].Stepped && !theirs[i].Hidden);
    EXPECT_EQ(ours[i].Hidden, theirs[i].Hidden);
    if (ours[i].Stepped) {
      for (double v : {ours[i].Min, ours[i].Max}) EXPECT_EQ(p->ParamText(ours[i].Id, v), clap->ParamText(i, v));
    }
  }
  ASSERT_EQ(p->ProgramCount(), 17);
  auto vst = NewVst();
  ASSERT_TRUE(vst);
  for (int k = 0; k < 17; ++k) {
    ASSERT_TRUE(vst->SelectProgram(k));
    EXPECT_EQ(p->PresetLabel(k), vst->Vst().ProgramName()) << k;
  }
}

TEST(Lv2, RendersAsTheVst2PlugInForProgramsBlocksAndPortChanges) {
  ExpectRendersAsTheVst2PlugIn([] { return NewLv2(); });
}

// Every preset, applied as a host applies it (its state, then its port
// values), sounds as the same VST 2.x program and sets the ports to it.
TEST(Lv2, EveryPresetSoundsAsItsVst2Program) {
  for (int k = 0; k < 17; ++k) {
    SCOPED_TRACE("program " + std::to_string(k));
    auto vst = NewVst();
    auto p = NewLv2();
    ASSERT_TRUE(vst && p);
    ASSERT_TRUE(vst->Start(kRate, 512) && p->Start(kRate, 512));
    ASSERT_TRUE(p->SelectProgram(k));
    ASSERT_TRUE(vst->SelectProgram(k));
    const auto params = p->Params();
    for (uint32_t i = 0; i < params.size(); ++i)
      EXPECT_FLOAT_EQ(float(p->GetParam(i) / params[i].Max), float(vst->GetParam(i))) << params[i].Name;
    const Rendered a = RenderThrough(*vst, Input().L, Input().R, 512);
    const Rendered b = RenderThrough(*p, Input().L, Input().R, 512);
    EXPECT_GT(e2e::Rms(b.L), 0.01);
    EXPECT_LE(e2e::MaxUlpDiff(a.L, b.L), 1);
    EXPECT_LE(e2e::MaxUlpDiff(a.R, b.R), 1);
  }
}

// lilv's state (the plug-in's property and the port values) saved by one
// instance and restored into another.
TEST(Lv2, StateSavedByOneInstanceRestoresAnotherAndSoundsTheSame) {
  auto a = NewLv2();
  auto b = NewLv2();
  ASSERT_TRUE(a && b);
  ExpectStateRestoresAnother(*a, *b, [&](const std::vector<uint8_t>& state) { return b->LoadState(state); });
  EXPECT_EQ(Property(*a), Property(*b));
}

// Properties a host may hand to restore: each is refused, and the state
// before stays.
TEST(Lv2, HostileStatePropertiesAreRefusedAndThePreviousStateKept) {
  auto p = NewLv2();
  auto other = NewVst();
  ASSERT_TRUE(p && other);
  ASSERT_TRUE(p->SelectProgram(2));
  p->SetParam(kMainOut, 0.25);
  const std::vector<uint8_t> good = Property(*p);
  std::vector<uint8_t> vstChunk;
  ASSERT_TRUE(other->SaveState(vstChunk));  // the VST 2.x plug-in's own bank chunk, without our header
  for (const StateCase& c : HostileStates(good, vstChunk)) {
    EXPECT_NE(p->RestoreProperty(kStateKey, LV2_ATOM__Chunk, c.Bytes), LV2_STATE_SUCCESS) << c.What;
    EXPECT_EQ(Property(*p), good) << c.What;
  }
  EXPECT_EQ(p->RestoreProperty(kStateKey, LV2_ATOM__String, good), LV2_STATE_ERR_BAD_TYPE);
  EXPECT_EQ(p->RestoreProperty("urn:kestrune:not-ours", LV2_ATOM__Chunk, good), LV2_STATE_ERR_NO_PROPERTY);
  EXPECT_EQ(Property(*p), good);
  EXPECT_FALSE(p->LoadState({'@', 'p', 'r', 'e'})) << "not a state lilv reads";
  EXPECT_EQ(Property(*p), good);
}

// Port values a host should not write: NaN is ignored, anything out of range
// (infinities too) is the nearest end of the range, and the sound stays finite.
TEST(Lv2, PortValuesOutOfRangeAreClampedAndNaNIgnored) {
  struct Case {
    uint32_t Port;
    float Value;
    float Same;  // the value it must act as; NaN: the value before
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const Case cases[] = {{kMainOut, nan, nan}, {kMainOut, inf, 1},  {kMainOut, -inf, 0}, {kMainOut, 7, 1},
                        {kMainOut, -3, 0},    {kMSMode, nan, nan}, {kMSMode, 1e9f, 9},  {kMSMode, -1, 0},
                        {kMSMode, 2.4f, 2},   {kDetectr, inf, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE("port " + std::to_string(c.Port) + " = " + std::to_string(c.Value));
    auto p = NewLv2();
    auto ref = NewLv2();
    ASSERT_TRUE(p && ref && p->Start(kRate, 256) && ref->Start(kRate, 256));
    p->SetParam(kMainOut, 0.3);  // a value before, applied
    ref->SetParam(kMainOut, 0.3);
    RenderThrough(*p, Input().L, Input().R, 256);
    RenderThrough(*ref, Input().L, Input().R, 256);
    p->SetParam(c.Port, c.Value);
    if (!std::isnan(c.Same)) ref->SetParam(c.Port, c.Same);
    const Rendered out = RenderThrough(*p, Input().L, Input().R, 256);
    const Rendered want = RenderThrough(*ref, Input().L, Input().R, 256);
    EXPECT_TRUE(Finite(out));
    EXPECT_LE(e2e::MaxUlpDiff(out.L, want.L), 1);
    EXPECT_LE(e2e::MaxUlpDiff(out.R, want.R), 1);
    EXPECT_EQ(Property(*p), Property(*ref));
  }
}

// run() as a host may call it: before activate (silence), with no frames
// (the change waits for the next block), with the audio ports unconnected
// (the changes still apply), a control port unconnected (its value stays).
// Afterwards it sounds as an instance that got the same changes in order.
TEST(Lv2, RunBeforeActivateWithNoFramesOrUnconnectedPortsIsHarmless) {
  auto p = NewLv2();
  auto ref = NewLv2();
  ASSERT_TRUE(p && ref);
  std::vector<float> in(64, 0.5f), outL(64, 7.0f), outR(64, 7.0f);
  p->ConnectRaw(9, in.data());
  p->ConnectRaw(10, in.data());
  p->ConnectRaw(11, outL.data());
  p->ConnectRaw(12, outR.data());
  p->RunRaw(64);  // not activated
  EXPECT_EQ(outL, std::vector<float>(64, 0.0f));
  EXPECT_EQ(outR, std::vector<float>(64, 0.0f));

  ASSERT_TRUE(p->Start(kRate, 4096) && ref->Start(kRate, 4096));
  p->SetParam(kMSMode, 1);
  p->RunRaw(0);
  p->SetParam(kMainOut, 0.7);
  ref->SetParam(kMSMode, 1);
  ref->SetParam(kMainOut, 0.7);
  for (Lv2Plugin* x : {p.get(), ref.get()}) {
    for (uint32_t port = 9; port <= 12; ++port) x->ConnectRaw(port, nullptr);
    x->RunRaw(300);
  }
  p->ConnectRaw(kCMode, nullptr);
  p->RunRaw(64);
  ref->RunRaw(64);
  const Rendered a = RenderThrough(*p, Input().L, Input().R, 256);
  const Rendered b = RenderThrough(*ref, Input().L, Input().R, 256);
  EXPECT_LE(e2e::MaxUlpDiff(a.L, b.L), 1) << "a change was lost or an unconnected port read";
  EXPECT_LE(e2e::MaxUlpDiff(a.R, b.R), 1);
  EXPECT_EQ(Property(*p), Property(*ref));
}

}  // namespace
}  // namespace formats_test
