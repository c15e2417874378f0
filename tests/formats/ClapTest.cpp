// Talvern.clap through hostkit's CLAP host, beside the VST 2.x library in
// the same process: what the host is told, the same audio as the VST 2.x
// plug-in for the same program, blocks and automation, parameter events at
// their samples, state across instances, texts and typed values, and bad
// input from the host.
#include <cmath>
#include <cstring>
#include <limits>

#include "FormatChecks.h"
#include "platform/DynamicLibrary.h"

namespace formats_test {
namespace {

using e2e::MaxUlpDiff;
using hostkit::ParamEvent;

TEST(Clap, TheLibraryExportsOnlyItsEntryAndDescribesThePlugIn) {
  std::string why;
  void* clap = platform::LoadSharedLibrary(ClapPath(), why);
  ASSERT_NE(clap, nullptr) << why;
  EXPECT_NE(platform::FindLibrarySymbol(clap, "clap_entry"), nullptr);
  EXPECT_EQ(platform::FindLibrarySymbol(clap, "main"), nullptr);
  EXPECT_EQ(platform::FindLibrarySymbol(clap, "VSTPluginMain"), nullptr);
  void* vst = platform::LoadSharedLibrary(hostkit::DefaultPluginPath(), why);
  ASSERT_NE(vst, nullptr) << why;
  EXPECT_EQ(platform::FindLibrarySymbol(vst, "clap_entry"), nullptr);
  EXPECT_NE(platform::FindLibrarySymbol(vst, "main"), nullptr);
  platform::FreeSharedLibrary(vst);
  platform::FreeSharedLibrary(clap);

  auto p = NewClap();
  ASSERT_TRUE(p);
  EXPECT_STREQ(p->Descriptor()->id, "com.kestrune.talvern");
  EXPECT_EQ(p->Name(), "Kestrune Talvern");
  EXPECT_EQ(p->Vendor(), "Kestrune");
  EXPECT_EQ(p->Version(), "2.5.1");
  EXPECT_EQ(p->Features(), (std::vector<std::string>{"audio-effect", "stereo", "compressor", "expander", "equalizer"}));
  EXPECT_EQ(p->Inputs(), 2);
  EXPECT_EQ(p->Outputs(), 2);
  EXPECT_EQ(p->Latency(), 0u);
  const auto* ports = p->Extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
  ASSERT_NE(ports, nullptr);
  clap_audio_port_info info{};
  ASSERT_TRUE(ports->get(p->Raw(), 0, true, &info));
  EXPECT_EQ(info.in_place_pair, 0u);
  EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
}

TEST(Clap, TheNineParametersKeepTheirIdsNamesAndStepsAndTheFillersAreHidden) {
  auto p = NewClap();
  ASSERT_TRUE(p);
  const auto params = p->Params();
  ASSERT_EQ(params.size(), 9u);
  struct Want {
    const char* Name;
    double Max;
    bool Stepped, Hidden;
  };
  const Want want[] = {{"MainOut", 1, false, false}, {"InSlope", 1, false, false}, {"unused0", 10, true, true},
                       {"Fluffy", 1, true, false},   {"Detectr", 10, true, false}, {"MSMode", 9, true, false},
                       {"unused1", 1, true, true},   {"CDisabl", 1, true, true},   {"CMode", 10, true, false}};
  for (uint32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(want[i].Name);
    EXPECT_EQ(params[i].Id, i);
    EXPECT_EQ(params[i].Name, want[i].Name);
    EXPECT_EQ(params[i].Min, 0.0);
    EXPECT_EQ(params[i].Max, want[i].Max);
    EXPECT_EQ(params[i].Stepped, want[i].Stepped);
    EXPECT_EQ(params[i].Hidden, want[i].Hidden);
    EXPECT_EQ(p->GetParam(i), params[i].Default);
  }
  EXPECT_EQ(p->ParamText(kMainOut, 0.5), "0.0 dB");
  EXPECT_EQ(p->ParamText(kMainOut, 0.0), "-48.0 dB");
  EXPECT_EQ(p->ParamText(kMainOut, 1.0), "12.0 dB");
  EXPECT_EQ(p->ParamText(kInSlope, 0.3), "3.0 dB/o");
  EXPECT_EQ(p->ParamText(kDetectr, 0), "Peak");
  EXPECT_EQ(p->ParamText(kDetectr, 7), "Env");
  EXPECT_EQ(p->ParamText(kMSMode, 2), "Side");
  // Asking for texts changes nothing the host or the audio sees.
  EXPECT_EQ(p->GetParam(kMainOut), 0.5);
}

// Every visible parameter's texts, over all its steps or across its range:
// the typed text comes back as a value that shows the same text.
TEST(Clap, EveryParameterTextAndTypedValueRoundTrips) {
  auto p = NewClap();
  ASSERT_TRUE(p);
  for (const hostkit::ParamInfo& d : p->Params()) {
    std::vector<double> values;
    if (d.Stepped) {
      for (double k = d.Min; k <= d.Max; ++k) values.push_back(k);
    } else {
      for (int k = 0; k <= 40; ++k) values.push_back(k / 40.0);
      values.push_back(0.123457);
    }
    for (double v : values) {
      const std::string text = p->ParamText(d.Id, v);
      ASSERT_FALSE(text.empty()) << d.Name << " at " << v;
      double back = -1;
      ASSERT_TRUE(p->TextToValue(d.Id, text, back)) << d.Name << " \"" << text << "\"";
      EXPECT_EQ(p->ParamText(d.Id, back), text) << d.Name << " at " << v;
    }
  }
  // What users type: without the unit, another letter case, between texts.
  struct Typed {
    uint32_t Id;
    const char* Text;
    const char* Shows;  // null: refused
  };
  const Typed typed[] = {
      {kMainOut, "-12", "-12.0 dB"},
      {kMainOut, " -12.0 DB ", "-12.0 dB"},
      {kMainOut, "99", "12.0 dB"},
      {kMainOut, "-1000 dB", "-48.0 dB"},
      {kMainOut, "loud", nullptr},
      {kInSlope, "2.5", "2.5 dB/o"},
      {kDetectr, "env", "Env"},
      {kCMode, "INVERTED", "Inverted"},
      {kMSMode, "side", "Side"},
      {kMSMode, "both", nullptr},
      {2, "7", "7"},
      {2, "11", nullptr},
      {kFluffy, "", nullptr},
  };
  for (const Typed& t : typed) {
    double v = -1;
    const bool ok = p->TextToValue(t.Id, t.Text, v);
    EXPECT_EQ(ok, t.Shows != nullptr) << t.Text;
    if (ok && t.Shows) {
      EXPECT_EQ(p->ParamText(t.Id, v), t.Shows) << t.Text;
    }
  }
  double v = 0;
  EXPECT_TRUE(p->TextToValue(kMainOut, "-12", v));
  EXPECT_NEAR((v <= 0.5 ? -48.0 * (1 - v / 0.5) : (v - 0.5) * 24), -12.0, 0.001) << "typed values land mid-text";
}

TEST(Clap, RendersTheSameBitsAsTheVst2PlugInForTheSameProgramBlocksAndAutomation) {
  ExpectRendersAsTheVst2PlugIn([] { return NewClap(); });
}

// A parameter event inside a block takes effect at its sample: the output
// equals a render that cuts the block there and changes the parameter in
// between; not the one that changes it at the block's start.
TEST(Clap, ParameterEventsInsideABlockActAtTheirSample) {
  auto split = NewClap();
  auto events = NewClap();
  auto early = NewClap();
  ASSERT_TRUE(split && events && early);
  for (auto* p : {split.get(), events.get(), early.get()}) ASSERT_TRUE(p->Start(kRate, 4096));
  const uint32_t block = 4096, at = 1234;
  const Rendered withEvent = RenderThrough(*events, Input().L, Input().R, block, {{at, kMainOut, 0.9}});
  // The same change by cutting the first block at the event's sample.
  const Rendered cut = RenderChangedBetween(*split, block, at, [&] { split->SetParam(kMainOut, 0.9); });
  EXPECT_LE(MaxUlpDiff(withEvent.L, cut.L), 1);
  EXPECT_LE(MaxUlpDiff(withEvent.R, cut.R), 1);
  const Rendered atStart = RenderThrough(*early, Input().L, Input().R, block, {{0, kMainOut, 0.9}});
  EXPECT_GT(e2e::MaxDiff(withEvent.L, atStart.L), 1e-3) << "the event did not wait for its sample";
}

TEST(Clap, StateSavedByOneInstanceRestoresAnotherAndSoundsTheSame) {
  auto a = NewClap();
  auto b = NewClap();
  ASSERT_TRUE(a && b);
  // The host's stream hands out a few bytes at a time.
  ExpectStateRestoresAnother(*a, *b, [&](const std::vector<uint8_t>& state) { return b->LoadStateBytes(state, 7); });
  EXPECT_GT(b->Rescans(), 0) << "the host was not told to read the values again";
  EXPECT_EQ(a->DirtyMarks() + b->DirtyMarks(), 0) << "loads the host asked for are no change of the user's";
  EXPECT_EQ(a->OffMainThreadCalls() + b->OffMainThreadCalls(), 0);
}

// Blobs a host may hand over: each is refused, and the state before stays.
TEST(Clap, HostileStateBlobsAreRefusedAndThePreviousStateKept) {
  auto p = NewClap();
  auto other = NewVst();
  ASSERT_TRUE(p && other);
  ASSERT_TRUE(p->SelectProgram(2));
  p->SetParam(kMainOut, 0.25);
  std::vector<uint8_t> good, before;
  ASSERT_TRUE(p->SaveState(good));
  before = good;
  std::vector<uint8_t> vstChunk;
  ASSERT_TRUE(other->SaveState(vstChunk));  // the VST 2.x plug-in's own bank chunk, without our header
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<StateCase> cases = HostileStates(good, vstChunk);
  cases.push_back({"a byte too many", longer});
  for (const StateCase& c : cases) {
    EXPECT_FALSE(p->LoadStateBytes(c.Bytes, 65536)) << c.What;
    std::vector<uint8_t> now;
    ASSERT_TRUE(p->SaveState(now));
    EXPECT_EQ(now, before) << c.What;
  }
}

// Values and events a host should not send: nothing breaks, the output stays
// finite, a value out of range is clamped and NaN or an unknown id ignored.
TEST(Clap, BadValuesAndEventsAreHandled) {
  auto p = NewClap();
  ASSERT_TRUE(p);
  // Before activation there is nothing to process.
  std::vector<float> l(600, 0.25f), r(600, 0.25f), ol(600, 7.0f), orr(600, 7.0f);
  const float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  EXPECT_EQ(p->ProcessRaw(in, out, 2, 600, {}), CLAP_PROCESS_ERROR);
  EXPECT_EQ(ol[0], 7.0f);
  ASSERT_TRUE(p->Start(kRate, 256));
  EXPECT_FALSE(p->Raw()->activate(p->Raw(), kRate, 1, 256)) << "activated twice";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Out of order, past the block, NaN, huge, negative, unknown ids; a block
  // larger than announced.
  const std::vector<ParamEvent> bad = {{500, kMainOut, 0.9},  {100, kInSlope, 0.1},
                                       {9999, kMainOut, 0.6}, {50, kMSMode, nan},
                                       {60, kCMode, 1e9},     {70, kDetectr, -5},
                                       {80, 99, 0.5},         {90, kFluffy, std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(p->ProcessRaw(in, out, 2, 600, bad), CLAP_PROCESS_CONTINUE);
  for (size_t i = 0; i < 600; ++i) ASSERT_TRUE(std::isfinite(ol[i]) && std::isfinite(orr[i])) << i;
  EXPECT_FLOAT_EQ(static_cast<float>(p->GetParam(kMainOut)), 0.6f) << "the last event for a parameter wins";
  EXPECT_FLOAT_EQ(static_cast<float>(p->GetParam(kInSlope)), 0.1f) << "an event before the last one's time";
  EXPECT_EQ(p->GetParam(kMSMode), 0.0) << "NaN is ignored";
  EXPECT_EQ(p->GetParam(kCMode), 10.0) << "clamped to the top";
  EXPECT_EQ(p->GetParam(kDetectr), 0.0) << "clamped to the bottom";
  EXPECT_EQ(p->GetParam(kFluffy), 1.0);
  // Texts of values out of range or NaN, and unknown ids.
  char buf[8];
  const auto* params = p->Extension<clap_plugin_params>(CLAP_EXT_PARAMS);
  EXPECT_FALSE(params->value_to_text(p->Raw(), kMainOut, nan, buf, sizeof buf));
  EXPECT_FALSE(params->value_to_text(p->Raw(), 9, 0.5, buf, sizeof buf));
  EXPECT_TRUE(params->value_to_text(p->Raw(), kMainOut, 0.0, buf, 5));
  EXPECT_STREQ(buf, "-48.");
  double v = 0;
  EXPECT_FALSE(params->get_value(p->Raw(), 9, &v));
  EXPECT_FALSE(params->text_to_value(p->Raw(), 9, "1", &v));
  // A program or program file that does not exist.
  EXPECT_FALSE(p->SelectProgram(17));
  EXPECT_FALSE(p->LoadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "3x"));
  EXPECT_FALSE(p->LoadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/nonexistent/file.fxp", nullptr));
  EXPECT_EQ(p->PresetErrors().size(), 3u);
}

// A program file the VST 2.x plug-in saved loads into the CLAP plug-in and
// sounds as it does there.
TEST(Clap, AProgramFileOfTheVst2PlugInLoadsThroughPresetLoad) {
  auto vst = NewVst();
  auto clap = NewClap();
  ASSERT_TRUE(vst && clap);
  const std::string fxp = std::string(KES_E2E_GOLDEN_DIR) + "/edited.fxp";
  ASSERT_TRUE(clap->LoadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, fxp.c_str(), nullptr))
      << (clap->PresetErrors().empty() ? "" : clap->PresetErrors()[0]);
  EXPECT_GT(clap->Rescans(), 0);
  std::vector<uint8_t> bytes;
  {
    FILE* f = std::fopen(fxp.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t b[65536];
    size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    bytes.assign(b, b + n);
  }
  ASSERT_GT(bytes.size(), 60u);
  const uint32_t size = uint32_t(bytes[56]) << 24 | uint32_t(bytes[57]) << 16 | uint32_t(bytes[58]) << 8 | bytes[59];
  ASSERT_NE(vst->Vst().SetChunk(bytes.data() + 60, static_cast<VstInt32>(size), true), 0);
  ASSERT_TRUE(vst->Start(kRate, 512));
  ASSERT_TRUE(clap->Start(kRate, 512));
  const Rendered a = RenderThrough(*vst, Input().L, Input().R, 512);
  const Rendered b = RenderThrough(*clap, Input().L, Input().R, 512);
  EXPECT_LE(MaxUlpDiff(a.L, b.L), 1);
  EXPECT_LE(MaxUlpDiff(a.R, b.R), 1);
}

}  // namespace
}  // namespace formats_test
