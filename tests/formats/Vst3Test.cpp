// Talvern.vst3 through hostkit's VST3 host, beside the VST 2.x library in the
// same process: what the host is told, the same audio as the VST 2.x plug-in
// for the same program, blocks and automation, parameter points at their
// samples, the program list and its parameter, state across instances,
// texts both ways, reference counting over a host's whole cycle, and bad
// input from the host.
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "FormatChecks.h"
#include "platform/DynamicLibrary.h"

namespace formats_test {
namespace {

using e2e::MaxUlpDiff;
using hostkit::ParamEvent;
using hostkit::Vst3Point;
namespace v3 = vst3;

constexpr uint32_t kProgramParam = 0x10000;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Vst3, TheBundleExportsItsEntriesOnlyAndDescribesThePlugIn) {
  std::string why;
  void* lib = platform::LoadSharedLibrary(hostkit::Vst3Plugin::BinaryPath(Vst3Path()), why);
  ASSERT_NE(lib, nullptr) << why;
#if defined(_WIN32)
  const char* const entries[] = {"GetPluginFactory", "InitDll", "ExitDll"};
#else
  const char* const entries[] = {"GetPluginFactory", "ModuleEntry", "ModuleExit"};
#endif
  for (const char* e : entries) EXPECT_NE(platform::FindLibrarySymbol(lib, e), nullptr) << e;
  for (const char* e : {"main", "VSTPluginMain", "clap_entry"}) EXPECT_EQ(platform::FindLibrarySymbol(lib, e), nullptr);
  platform::FreeSharedLibrary(lib);

  auto p = NewVst3();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->SingleComponent()) << "the component is its own edit controller";
  EXPECT_EQ(p->Name(), "Kestrune Talvern");
  EXPECT_EQ(p->Vendor(), "Kestrune");
  EXPECT_EQ(p->Version(), "2.5.1");
  EXPECT_STREQ(p->ClassInfo().category, "Audio Module Class");
  EXPECT_STREQ(p->ClassInfo().subCategories, "Fx|Dynamics|EQ");
  v3::IPluginFactory3* f3 = nullptr;
  ASSERT_EQ(p->Factory()->queryInterface(v3::IPluginFactory3::iid, reinterpret_cast<void**>(&f3)), v3::kResultOk);
  v3::PClassInfoW w{};
  ASSERT_EQ(f3->getClassInfoUnicode(0, &w), v3::kResultOk);
  EXPECT_EQ(std::u16string(w.name), u"Kestrune Talvern");
  EXPECT_EQ(std::u16string(w.vendor), u"Kestrune");
  EXPECT_EQ(std::memcmp(w.cid, p->ClassInfo().cid, 16), 0);
  f3->release();
  EXPECT_EQ(p->Inputs(), 2);
  EXPECT_EQ(p->Outputs(), 2);
  EXPECT_EQ(p->Latency(), 0u);
  v3::IAudioProcessor* a = p->Processor();
  EXPECT_EQ(a->canProcessSampleSize(v3::kSample32), v3::kResultTrue);
  EXPECT_EQ(a->canProcessSampleSize(v3::kSample64), v3::kResultFalse);
  EXPECT_GT(a->getTailSamples(), 0u);
  // Stereo and mono (the effect's mono path) each way; nothing else.
  v3::SpeakerArrangement mono = v3::kArrMono, stereo = v3::kArrStereo, arr = 0;
  EXPECT_EQ(a->setBusArrangements(&mono, 1, &stereo, 1), v3::kResultFalse);
  EXPECT_TRUE(p->SetMono(true));
  EXPECT_EQ(p->Inputs(), 1);
  ASSERT_EQ(a->getBusArrangement(v3::kOutput, 0, arr), v3::kResultOk);
  EXPECT_EQ(arr, v3::kArrMono);
  EXPECT_TRUE(p->SetMono(false));
  EXPECT_EQ(p->Outputs(), 2);
  EXPECT_EQ(p->Component()->getBusCount(v3::kEvent, v3::kInput), 0);
}

// The bundle's moduleinfo.json tells hosts what the factory tells them, so a
// host that reads it instead of loading the binary lists the same class.
TEST(Vst3, TheModuleInfoDescribesTheFactorysClass) {
  auto p = NewVst3();
  ASSERT_TRUE(p);
  std::FILE* f = std::fopen((Vst3Path() + "/Contents/Resources/moduleinfo.json").c_str(), "rb");
  ASSERT_NE(f, nullptr) << "no Contents/Resources/moduleinfo.json";
  std::string json(65536, '\0');
  json.resize(std::fread(json.data(), 1, json.size(), f));
  std::fclose(f);
  // The class id as four 32-bit numbers in hexadecimal (the same text on
  // every platform, whatever the byte order of the id's bytes).
  const uint8_t* b = reinterpret_cast<const uint8_t*>(p->ClassInfo().cid);
#if defined(_WIN32)
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
#else
  const int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#endif
  std::string cid;
  char hex[3];
  for (int i : order) {
    std::snprintf(hex, sizeof hex, "%02X", b[i]);
    cid += hex;
  }
  for (const std::string& want : {"\"CID\": \"" + cid + "\"", std::string("\"Name\": \"Kestrune Talvern\""),
                                  std::string("\"Vendor\": \"Kestrune\""), "\"Version\": \"" + p->Version() + "\"",
                                  std::string("\"Category\": \"Audio Module Class\""),
                                  std::string("\"Sub Categories\": [\"Fx\", \"Dynamics\", \"EQ\"]"),
                                  std::string("\"SDKVersion\": \"") + p->ClassInfo().sdkVersion + "\""})
    EXPECT_NE(json.find(want), std::string::npos) << want;
}

TEST(Vst3, TheNineParametersAndTheProgramParameterAreDescribed) {
  auto p = NewVst3();
  ASSERT_TRUE(p);
  const auto raw = p->RawParams();
  ASSERT_EQ(raw.size(), 10u);
  struct Want {
    const char* Name;
    const char16_t* Units;
    int32_t Steps;
    bool Hidden, List;
  };
  const Want want[] = {
      {"MainOut", u"dB", 0, false, false}, {"InSlope", u"dB/o", 0, false, false}, {"unused0", u"", 10, true, false},
      {"Fluffy", u"", 1, false, false},    {"Detectr", u"", 10, false, true},     {"MSMode", u"", 9, false, true},
      {"unused1", u"", 1, true, false},    {"CDisabl", u"", 1, true, false},      {"CMode", u"", 10, false, true}};
  for (uint32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(want[i].Name);
    const v3::ParameterInfo& r = raw[i];
    EXPECT_EQ(r.id, i);
    EXPECT_EQ(p->Params()[i].Name, want[i].Name);
    EXPECT_EQ(std::u16string(r.units), want[i].Units);
    EXPECT_EQ(r.stepCount, want[i].Steps);
    EXPECT_EQ((r.flags & v3::ParameterInfo::kIsHidden) != 0, want[i].Hidden);
    EXPECT_EQ((r.flags & v3::ParameterInfo::kCanAutomate) != 0, !want[i].Hidden);
    EXPECT_EQ((r.flags & v3::ParameterInfo::kIsList) != 0, want[i].List);
    EXPECT_EQ(r.unitId, v3::kRootUnitId);
    EXPECT_EQ(p->Controller()->getParamNormalized(i), r.defaultNormalizedValue);
  }
  const v3::ParameterInfo& prog = raw[9];
  EXPECT_EQ(prog.id, kProgramParam);
  EXPECT_EQ(std::u16string(prog.title), u"Program");
  EXPECT_EQ(prog.stepCount, 16);
  EXPECT_EQ(prog.flags & v3::ParameterInfo::kIsProgramChange, v3::ParameterInfo::kIsProgramChange);
  EXPECT_EQ(prog.unitId, v3::kRootUnitId);
  // Texts without the unit (hosts show it apart), through the host with it.
  EXPECT_EQ(p->StringByValue(kMainOut, 0.5), "0.0");
  EXPECT_EQ(p->ParamText(kMainOut, 0.0), "-48.0 dB");
  EXPECT_EQ(p->ParamText(kInSlope, 0.3), "3.0 dB/o");
  EXPECT_EQ(p->ParamText(kDetectr, 7), "Env");
  EXPECT_EQ(p->ParamText(kMSMode, 2), "Side");
  // Plain and normalized values: list parameters count their items.
  EXPECT_EQ(p->Controller()->normalizedParamToPlain(kDetectr, 0.7), 7.0);
  EXPECT_EQ(p->Controller()->plainParamToNormalized(kMSMode, 3), 3.0 / 9);
  EXPECT_EQ(p->Controller()->normalizedParamToPlain(kProgramParam, 1.0), 16.0);
}

// The root unit's program list holds the VST 2.x plug-in's programs by name,
// and the program parameter's texts are their names.
TEST(Vst3, TheProgramsAreTheRootUnitsProgramList) {
  auto p = NewVst3();
  auto vst = NewVst();
  ASSERT_TRUE(p && vst);
  v3::IUnitInfo* u = p->Units();
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(u->getUnitCount(), 1);
  v3::UnitInfo unit{};
  ASSERT_EQ(u->getUnitInfo(0, unit), v3::kResultOk);
  EXPECT_EQ(unit.id, v3::kRootUnitId);
  EXPECT_EQ(unit.parentUnitId, v3::kNoParentUnitId);
  v3::ProgramListInfo list{};
  ASSERT_EQ(u->getProgramListInfo(0, list), v3::kResultOk);
  EXPECT_EQ(unit.programListId, list.id);
  const std::vector<std::string> names = p->ProgramNames();
  ASSERT_EQ(names.size(), 17u);
  for (int i = 0; i < 17; ++i) {
    ASSERT_TRUE(vst->SelectProgram(i));
    EXPECT_EQ(names[static_cast<size_t>(i)], vst->Vst().Text(effGetProgramName, 0, 256)) << i;
    EXPECT_EQ(p->StringByValue(kProgramParam, i / 16.0), names[static_cast<size_t>(i)]);
    double v = -1;
    EXPECT_EQ(p->ValueByString(kProgramParam, names[static_cast<size_t>(i)], v), v3::kResultOk);
    EXPECT_DOUBLE_EQ(v, i / 16.0);
  }
  // A program chosen through the parameter: the host is told to read the
  // values again, and the values are the program's.
  const int before = p->Restarts(v3::kParamValuesChanged);
  ASSERT_TRUE(p->SelectProgram(9));
  EXPECT_GT(p->Restarts(v3::kParamValuesChanged), before);
  EXPECT_DOUBLE_EQ(p->GetParam(kProgramParam), 9);
  ASSERT_TRUE(vst->SelectProgram(9));
  for (uint32_t i = 0; i < 9; ++i)
    EXPECT_FLOAT_EQ(static_cast<float>(p->GetParam(i) / p->Params()[i].Max), static_cast<float>(vst->GetParam(i)));
  EXPECT_FALSE(p->SelectProgram(17));
}

// Every visible parameter's text, over all its steps or across its range:
// the text read back gives a value that shows the same text.
TEST(Vst3, EveryParameterTextRoundTrips) {
  auto p = NewVst3();
  ASSERT_TRUE(p);
  for (const v3::ParameterInfo& d : p->RawParams()) {
    if (d.flags & v3::ParameterInfo::kIsHidden) continue;
    std::vector<double> values;
    if (d.stepCount > 0) {
      for (int k = 0; k <= d.stepCount; ++k) values.push_back(static_cast<double>(k) / d.stepCount);
    } else {
      for (int k = 0; k <= 40; ++k) values.push_back(k / 40.0);
      values.push_back(0.123457);
    }
    for (double v : values) {
      const std::string text = p->StringByValue(d.id, v);
      ASSERT_FALSE(text.empty()) << d.id << " at " << v;
      double back = -1;
      ASSERT_EQ(p->ValueByString(d.id, text, back), v3::kResultOk) << d.id << " \"" << text << "\"";
      EXPECT_EQ(p->StringByValue(d.id, back), text) << d.id << " at " << v;
    }
  }
  double v = -1;
  EXPECT_EQ(p->ValueByString(kMainOut, "-12 dB", v), v3::kResultOk) << "the unit may be typed";
  EXPECT_EQ(p->StringByValue(kMainOut, v), "-12.0");
  EXPECT_EQ(p->ValueByString(kMSMode, "both", v), v3::kResultFalse);
  EXPECT_EQ(p->ValueByString(kProgramParam, "no such program", v), v3::kResultFalse);
}

TEST(Vst3, RendersTheSameBitsAsTheVst2PlugInForTheSameProgramBlocksAndAutomation) {
  ExpectRendersAsTheVst2PlugIn([] { return NewVst3(); });
}

// A point inside a block takes effect at its sample: the output equals a
// render that cuts the block there and changes the value in between, and
// differs from one that changes it at the block's start. The same for a
// program change through the program parameter.
TEST(Vst3, ParameterPointsInsideABlockActAtTheirSample) {
  struct Case {
    uint32_t Id;
    double Plain;
  };
  for (const Case& c : {Case{kMainOut, 0.9}, Case{kProgramParam, 6}}) {
    SCOPED_TRACE(c.Id);
    auto split = NewVst3();
    auto points = NewVst3();
    auto early = NewVst3();
    ASSERT_TRUE(split && points && early);
    const uint32_t block = 4096, at = 1234;
    for (auto* p : {split.get(), points.get(), early.get()}) ASSERT_TRUE(p->Start(kRate, block));
    const Rendered withPoint = RenderThrough(*points, Input().L, Input().R, block, {{at, c.Id, c.Plain}});
    const Rendered cut = RenderChangedBetween(*split, block, at, [&] { split->SetParam(c.Id, c.Plain); });
    EXPECT_LE(MaxUlpDiff(withPoint.L, cut.L), 1);
    EXPECT_LE(MaxUlpDiff(withPoint.R, cut.R), 1);
    const Rendered atStart = RenderThrough(*early, Input().L, Input().R, block, {{0, c.Id, c.Plain}});
    EXPECT_GT(e2e::MaxDiff(withPoint.L, atStart.L), 1e-4) << "the point did not wait for its sample";
    EXPECT_FLOAT_EQ(static_cast<float>(points->GetParam(c.Id)), static_cast<float>(c.Plain));
  }
}

TEST(Vst3, StateSavedByOneInstanceRestoresAnotherAndSoundsTheSame) {
  auto a = NewVst3();
  auto b = NewVst3();
  auto clap = NewClap();
  ASSERT_TRUE(a && b && clap);
  // The host's stream hands out a few bytes at a time.
  const std::vector<uint8_t> state = ExpectStateRestoresAnother(
      *a, *b, [&](const std::vector<uint8_t>& bytes) { return b->LoadStateBytes(bytes, 7) == v3::kResultOk; });
  EXPECT_EQ(b->GetParam(kProgramParam), 5);
  // A host's stream that goes on past the state: only the state is read.
  std::vector<uint8_t> longer = state;
  longer.insert(longer.end(), {1, 2, 3});
  EXPECT_EQ(b->LoadStateBytes(longer), v3::kResultOk);
  // The CLAP plug-in keeps the same state.
  ASSERT_TRUE(clap->LoadState(state));
  EXPECT_EQ(clap->GetParam(kMainOut), a->GetParam(kMainOut));
}

// Streams a host may hand over: each is refused, and the state before stays.
TEST(Vst3, HostileStateStreamsAreRefusedAndThePreviousStateKept) {
  auto p = NewVst3();
  auto other = NewVst();
  ASSERT_TRUE(p && other);
  ASSERT_TRUE(p->SelectProgram(2));
  p->SetParam(kMainOut, 0.25);
  std::vector<uint8_t> good;
  ASSERT_TRUE(p->SaveState(good));
  std::vector<uint8_t> vstChunk;
  ASSERT_TRUE(other->SaveState(vstChunk));  // the VST 2.x plug-in's bank chunk, without our header
  for (const StateCase& c : HostileStates(good, vstChunk)) {
    EXPECT_EQ(p->LoadStateBytes(c.Bytes, 65536), v3::kResultFalse) << c.What;
    std::vector<uint8_t> now;
    ASSERT_TRUE(p->SaveState(now));
    EXPECT_EQ(now, good) << c.What;
  }
  EXPECT_EQ(p->Component()->setState(nullptr), v3::kInvalidArgument);
  EXPECT_EQ(p->Component()->getState(nullptr), v3::kInvalidArgument);
}

// Values, ids and blocks a host should not send: nothing breaks, the output
// stays finite, values out of range are clamped and NaN or unknown ids
// ignored, a refused value keeps the one before.
TEST(Vst3, BadValuesIdsAndBlocksAreHandled) {
  auto p = NewVst3();
  ASSERT_TRUE(p);
  v3::IEditController* c = p->Controller();
  std::vector<float> l(600, 0.25f), r(600, 0.25f), ol(600, 7.0f), orr(600, 7.0f);
  const float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  EXPECT_EQ(p->ProcessRaw(in, 2, out, 2, 600, {}), v3::kNotInitialized) << "processed before setActive";
  EXPECT_EQ(ol[0], 7.0f);
  // Unknown ids and NaN from the controller side.
  EXPECT_EQ(c->setParamNormalized(99, 0.5), v3::kInvalidArgument);
  EXPECT_EQ(c->setParamNormalized(kMainOut, kNaN), v3::kResultFalse);
  EXPECT_EQ(c->getParamNormalized(kMainOut), 0.5);
  EXPECT_EQ(c->setParamNormalized(kMainOut, 7), v3::kResultOk);
  EXPECT_EQ(c->getParamNormalized(kMainOut), 1.0) << "clamped";
  EXPECT_EQ(c->setParamNormalized(kMainOut, -1), v3::kResultOk);
  EXPECT_EQ(c->getParamNormalized(kMainOut), 0.0);
  v3::tresult res = v3::kResultOk;
  p->StringByValue(kMainOut, kNaN, &res);
  EXPECT_EQ(res, v3::kResultFalse);
  p->StringByValue(99, 0.5, &res);
  EXPECT_EQ(res, v3::kInvalidArgument);
  double v = 0;
  EXPECT_EQ(p->ValueByString(99, "1", v), v3::kInvalidArgument);
  v3::ParameterInfo info{};
  EXPECT_EQ(c->getParameterInfo(10, info), v3::kInvalidArgument);
  EXPECT_EQ(c->getParameterInfo(-1, info), v3::kInvalidArgument);
  EXPECT_EQ(c->createView("no such view"), nullptr);
  v3::ProcessSetup wide{v3::kRealtime, v3::kSample64, 256, kRate};
  EXPECT_EQ(p->Processor()->setupProcessing(wide), v3::kResultFalse);

  ASSERT_TRUE(p->Start(kRate, 256));
  EXPECT_EQ(p->ProcessRaw(in, 2, out, 2, 100, {{10, kProgramParam, 7}}), v3::kResultOk);
  EXPECT_EQ(p->GetParam(kProgramParam), 16.0) << "clamped to the last program";
  // Points out of order, past the block, NaN, out of range, unknown ids, and
  // a block larger than announced.
  const std::vector<Vst3Point> bad = {{500, kMainOut, 0.9}, {9999, kMainOut, 0.6}, {-5, kInSlope, 0.1},
                                      {50, kMSMode, kNaN},  {60, kCMode, 1e9},     {70, kDetectr, -5},
                                      {80, 99, 0.5}};
  EXPECT_EQ(p->ProcessRaw(in, 2, out, 2, 600, bad), v3::kResultOk);
  for (size_t i = 0; i < 600; ++i) ASSERT_TRUE(std::isfinite(ol[i]) && std::isfinite(orr[i])) << i;
  EXPECT_FLOAT_EQ(static_cast<float>(p->GetParam(kMainOut)), 0.6f) << "the last point wins";
  EXPECT_FLOAT_EQ(static_cast<float>(p->GetParam(kInSlope)), 0.1f);
  EXPECT_EQ(p->GetParam(kCMode), 10.0) << "clamped to the top";
  EXPECT_EQ(p->GetParam(kDetectr), 0.0) << "clamped to the bottom";
  // Null buffers, missing channels, zero samples (a parameter flush), and a
  // negative count.
  float* none[2] = {nullptr, nullptr};
  EXPECT_EQ(p->ProcessRaw(nullptr, 2, nullptr, 2, 300, {}), v3::kResultOk);
  EXPECT_EQ(p->ProcessRaw(none, 2, none, 2, 300, {}), v3::kResultOk);
  EXPECT_EQ(p->ProcessRaw(in, 0, out, 1, 300, {}), v3::kResultOk);
  EXPECT_EQ(p->ProcessRaw(in, 2, out, 2, 0, {{0, kMainOut, 0.25}}), v3::kResultOk);
  EXPECT_EQ(p->GetParam(kMainOut), 0.25) << "a block of no samples still carries its changes";
  EXPECT_EQ(p->ProcessRaw(in, 2, out, 2, -4, {}), v3::kResultOk);
  for (size_t i = 0; i < 300; ++i) ASSERT_TRUE(std::isfinite(ol[i]) && std::isfinite(orr[i])) << i;
}

// A host's audio thread processes with parameter points while its UI thread
// changes values, programs and the state, as a DAW does during playback: the
// output stays finite, and the sanitizer lanes watch the threads.
TEST(Vst3, ProcessingOnTheAudioThreadWhileTheUiThreadChangesValuesProgramsAndState) {
  auto p = NewVst3();
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Start(kRate, 256));
  std::vector<uint8_t> state;
  ASSERT_TRUE(p->SaveState(state));
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    std::vector<float> l(256), r(256);
    for (int block = 0; block < 300; ++block) {
      for (size_t i = 0; i < 256; ++i) l[i] = r[i] = static_cast<float>(0.3 * std::sin(0.05 * (block * 256 + i)));
      const float* in[2] = {l.data(), r.data()};
      float* out[2] = {l.data(), r.data()};
      p->ProcessRaw(in, 2, out, 2, 256, {{static_cast<int32_t>(block % 256), kInSlope, (block % 10) / 10.0}});
      for (float v : l) finite = finite && std::isfinite(v);
    }
  });
  v3::IEditController* c = p->Controller();
  for (int k = 0; k < 60; ++k) {
    c->setParamNormalized(kMainOut, (k % 7) / 7.0);
    if (k % 10 == 0) p->SelectProgram(k / 10);
    if (k % 15 == 0) p->LoadStateBytes(state);
    c->getParamNormalized(kMSMode);
    p->StringByValue(kMainOut, 0.25);
  }
  audio.join();
  EXPECT_TRUE(finite);
}

// A host's whole cycle without the editor: every reference the plug-in took
// on the host's objects is given back, and each of the plug-in's objects is
// gone at the host's last release (the editor's cycle is in the editor
// suites).
TEST(Vst3, EveryObjectIsReleasedExactlyOnceInAHostCycle) {
  auto p = NewVst3();
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Start(kRate, 512));
  std::vector<float> l(512, 0.1f), r(512, 0.1f);
  const float* in[2] = {l.data(), r.data()};
  float* out[2] = {l.data(), r.data()};
  p->Process(in, out, 2, 512, {{100, kMainOut, 0.3}, {200, kProgramParam, 4}});
  std::vector<uint8_t> state;
  ASSERT_TRUE(p->SaveState(state));
  ASSERT_TRUE(p->LoadState(state));
  ASSERT_TRUE(p->CreateView());
  p->ReleaseView();
  p->Stop();
  p->Close();
  EXPECT_EQ(p->HeldHostReferences(), 0);
  EXPECT_FALSE(p->OverReleased());
  const auto finals = p->FinalReleases();
  ASSERT_EQ(finals.size(), 3u);  // view, component, factory
  for (const auto& f : finals) EXPECT_EQ(f.second, 0u) << f.first << " still has references";
}

}  // namespace
}  // namespace formats_test
