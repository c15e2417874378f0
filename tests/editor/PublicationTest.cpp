// The numbers the editor shows while audio plays: the band levels and gains of
// the display, the RMS difference readout and the clip indicator. A real
// instance with its real editor in the headless window system; every expected
// value comes from the test signal or from the audio the plug-in put out, not
// from the analysis code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "RealEditor.h"
#include "dsp/envelopes.h"

namespace {

using platform::ui::HeadlessWindowSystem;

constexpr int kRate = 44100;
constexpr int kInterval = kRate / 15;  // samples between two display updates
constexpr int kBlock = 735;            // the host's block: four to an update
constexpr int kMainOut = 0, kMSMode = 5;
constexpr float kMSModeMid = 1.0f / 9.0f;
const int kSpeedDb[10] = {-50, -45, -40, -35, -30, -25, -20, -15, -5, -3};
constexpr int kFastest = 9;  // -3 dB: settles within a few updates

// Band centres: 25 Hz * 800^(i / 31).
double Centre(int band) { return 25.0 * std::pow(800.0, band / 31.0); }
double Db(double linear) { return 20.0 * std::log10(linear); }

// The headless window system, keeping the value last posted with each message.
class RecordingWindows : public HeadlessWindowSystem {
public:
  bool PostMessage(platform::ui::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    {
      std::lock_guard<std::mutex> g(FMutex);
      FPosts.push_back({message, lparam});
    }
    return HeadlessWindowSystem::PostMessage(window, message, wparam, lparam);
  }
  int Count(uint32_t message) {
    std::lock_guard<std::mutex> g(FMutex);
    return static_cast<int>(std::count_if(FPosts.begin(), FPosts.end(), [&](auto& p) { return p.first == message; }));
  }
  std::optional<intptr_t> Last(uint32_t message) {
    std::lock_guard<std::mutex> g(FMutex);
    for (auto p = FPosts.rbegin(); p != FPosts.rend(); ++p)
      if (p->first == message) return p->second;
    return std::nullopt;
  }
  void Forget() {
    std::lock_guard<std::mutex> g(FMutex);
    FPosts.clear();
  }

private:
  std::mutex FMutex;
  std::vector<std::pair<uint32_t, intptr_t>> FPosts;
};

class Publication : public RealEditor {
protected:
  Publication() : RealEditor(std::make_unique<RecordingWindows>()) {}
  void SetUp() override {
    RealEditor::SetUp();
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    Dispatch(effSetProgram, 0, 0);
    char name[64] = {};
    Dispatch(effGetProgramName, 0, 0, name);
    ASSERT_STREQ(name, "Default");  // the plain filter bank
    Dispatch(effMainsChanged, 0, 1);
  }
  RecordingWindows& Posted() { return static_cast<RecordingWindows&>(Ws); }
  void SetParameter(int index, float value) { E->setParameter(E, index, value); }
  // The setup page's choices, as a person makes them.
  void ChooseSpeed(int index) {
    TGraphicButton* speed = Form()->HelpForm()->SetupButtonSpeed;
    speed->SetItemIndex(index);
    speed->OnChange(speed);
    ASSERT_EQ(Module->SpectrumSpeed, index);
  }
  void SetPreOutGain(bool on) {
    TFormHelp& h = *Form()->HelpForm();
    h.Show();
    Idle();
    if (h.SwitchSetupPreOutGain->Checked() != on) Click(h.SwitchSetupPreOutGain);
    h.Hide();
    Idle();
    ASSERT_EQ(Module->PreOutGain, on);
  }

  // A sine on both channels (amplitudes of its own each), in host blocks, the
  // editor idling after each; the phase runs on across calls.
  void Play(int samples, double hz, double left, double right) {
    const size_t block = static_cast<size_t>(Block);
    std::vector<float> l(block), r(block), ol(block), or_(block);
    for (int done = 0; done < samples;) {
      const int n = std::min(Block, samples - done);
      for (int i = 0; i < n; ++i) {
        const double s = std::sin(2 * std::numbers::pi * hz * static_cast<double>(FSample++) / kRate);
        l[static_cast<size_t>(i)] = static_cast<float>(left * s);
        r[static_cast<size_t>(i)] = static_cast<float>(right * s);
      }
      float* in[2] = {l.data(), r.data()};
      float* out[2] = {ol.data(), or_.data()};
      E->processReplacing(E, in, out, n);
      auto sq = [](float v) { return static_cast<double>(v) * static_cast<double>(v); };
      for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
        Heard.In += sq(l[k]) + sq(r[k]);
        Heard.Out += sq(ol[k]) + sq(or_[k]);
        Heard.Right += sq(or_[k]);
        Heard.Peak = std::max({Heard.Peak, std::fabs(ol[k]), std::fabs(or_[k])});
      }
      Heard.Frames += n;
      done += n;
      Idle();
    }
  }
  void PlayUpdates(int updates, double hz, double amplitude) { Play(updates * kInterval, hz, amplitude, amplitude); }

  double ShownLevel(int band) { return Form()->TLScreen->SpectrumLevel[band]; }
  double PostedDifferenceDb() {
    const std::optional<intptr_t> v = Posted().Last(TFormEditor::kMsgRmsDifference);
    EXPECT_TRUE(v.has_value());
    return v ? static_cast<double>(*v) / 1000.0 : 1e9;
  }
  double LabelDifferenceDb() {
    const std::string text = Form()->LabelRMSDiff->Caption();
    EXPECT_FALSE(text.empty());
    return text.empty() ? 1e9 : std::strtod(text.c_str(), nullptr);
  }
  // What the audio heard since Heard was cleared says: output over input level.
  double HeardDifferenceDb() const { return 10.0 * std::log10(Heard.Out / Heard.In); }
  double HeardRightRms() const { return std::sqrt(Heard.Right / static_cast<double>(Heard.Frames)); }

  // Every band but one is panned hard left, so the right output is that band's
  // filter output alone (pan centre passes a band unchanged). The display's
  // detector sits in the dynamics stage, before the pan.
  void IsolateOnTheRight(int band) {
    TEnvelope pan;
    {
      TSyncLock lock(*Module->Lock());
      pan = *Engine().EnvelopeRecord(ekPan);
    }
    auto at = [](int i) { return static_cast<float>(i / 31.0); };  // a band's place on the curve
    pan.PointCount = 5;
    pan.Points[0] = {0.0f, 1.0f};
    pan.Points[1] = {at(band - 1), 1.0f};
    pan.Points[2] = {at(band), 0.5f};
    pan.Points[3] = {at(band + 1), 1.0f};
    pan.Points[4] = {1.0f, 1.0f};
    Engine().StoreEnvelope(ekPan, pan);
    Engine().SetOrdering(2, scPan);
  }
  void SetFlatEnvelope(int kind, float v) {
    TEnvelope e;
    {
      TSyncLock lock(*Module->Lock());
      e = *Engine().EnvelopeRecord(kind);
    }
    e.PointCount = 2;
    e.Points[0] = {0.0f, v};
    e.Points[1] = {1.0f, v};
    Engine().StoreEnvelope(kind, e);
  }

  struct {
    double In = 0, Out = 0, Right = 0;
    float Peak = 0;
    int64_t Frames = 0;
  } Heard;
  int Block = kBlock;  // the host's block size

private:
  int64_t FSample = 0;
};

TEST_F(Publication, ABandsSettledLevelIsItsOutputRmsTenDecibelsUp) {
  Open();
  ChooseSpeed(kFastest);
  const struct {
    int Band;
    double Amplitude;
  } cases[] = {{17, 0.1}, {17, 0.2}, {25, 0.05}, {25, 0.1}};
  double previous = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    IsolateOnTheRight(c.Band);
    PlayUpdates(5, Centre(c.Band), c.Amplitude);
    Heard = {};
    PlayUpdates(2, Centre(c.Band), c.Amplitude);
    // Default: weighting off, neutral slope, so the band's level is its RMS (+10 dB).
    EXPECT_NEAR(ShownLevel(c.Band), Db(HeardRightRms()) + 10.0, 0.03) << c.Band << " " << c.Amplitude;
    // The shown level follows the amplitude: +6.02 dB for each doubling.
    if (i > 0 && cases[i - 1].Band == c.Band) {
      EXPECT_NEAR(ShownLevel(c.Band) - previous, Db(c.Amplitude / cases[i - 1].Amplitude), 0.02) << c.Band;
    }
    previous = ShownLevel(c.Band);
  }
}

// The weighting curves of the display, from their defining formulas.
double WeightingDb(int code, double f) {
  const double f2 = f * f;
  const double ra =
      1.4884e8 * f2 * f2 /
      ((f2 + 20.6 * 20.6) * (f2 + 1.4884e8) * std::sqrt(f2 + 107.7 * 107.7) * std::sqrt(f2 + 737.9 * 737.9));
  const double rc = 1.4884e8 * f2 / ((f2 + 1.4884e8) * (f2 + 20.6 * 20.6));
  const double a = -Db(ra), c = -Db(rc);
  switch (code) {
    case 2: return a;
    case 3: return c;
    case 4: return 0.15 * a + 0.85 * c;
    default: return 0.0;
  }
}

TEST_F(Publication, ABandsLevelCarriesTheChosenWeighting) {
  constexpr int kBand = 4;  // 58 Hz, where the weightings part most
  Open();
  ChooseSpeed(kFastest);
  TGraphicButton* weighting = Form()->ButtonWeighting;
  for (int code : {0, 2, 3, 4}) {
    weighting->SetItemIndex(code);  // as chosen from the button's list
    weighting->OnChange(weighting);
    IsolateOnTheRight(kBand);
    PlayUpdates(8, Centre(kBand), 0.1);
    Heard = {};
    PlayUpdates(2, Centre(kBand), 0.1);
    EXPECT_NEAR(ShownLevel(kBand), Db(HeardRightRms()) + 10.0 + WeightingDb(code, Centre(kBand)), 0.05)
        << "weighting " << code;
  }
}

TEST_F(Publication, InStereoABandsLevelIsTheMeanOfBothChannelsEnergies) {
  constexpr int kBand = 17;
  Open();
  ChooseSpeed(kFastest);
  SetFlatEnvelope(ekStereoLink, 0.0f);  // each channel detects on its own
  const struct {
    double Left, Right, Db;  // the shown level against both channels at 0.2
  } cases[] = {{0.2, 0.0, -3.01}, {0.0, 0.2, -3.01}, {0.2, 0.2, 0.0}, {0.1, 0.0, -9.03}, {0.0, 0.1, -9.03}};
  PlayUpdates(8, Centre(kBand), 0.2);
  const double both = ShownLevel(kBand);
  for (const auto& c : cases) {
    Play(8 * kInterval, Centre(kBand), c.Left, c.Right);
    EXPECT_NEAR(ShownLevel(kBand) - both, c.Db, 0.05) << c.Left << " " << c.Right;
  }
}

TEST_F(Publication, TheDisplayUpdatesFifteenTimesASecondWhateverTheHostsBlock) {
  Open();
  for (int block : {1000, 441, 2048, 2940}) {
    Block = block;
    Play(block * 7, 1000.0, 0.1, 0.1);  // the updates fall at any phase of the blocks
    Posted().Forget();
    Play(10 * kRate, 1000.0, 0.1, 0.1);
    // Ten seconds hold exactly 150 intervals: what a block leaves over counts towards the next update.
    EXPECT_EQ(Posted().Count(TFormEditor::kMsgRepaintDisplay), 10 * 15) << "blocks of " << block;
  }
}

// A host that passes a negative frame count gets no frames processed: the
// count does not push the display's interval back (the spectrum would freeze),
// nor overflow it when repeated, and the output buffers stay as they were.
TEST_F(Publication, NegativeFrameCountsAreNoFramesAndTheDisplayKeepsUpdating) {
  Open();
  Block = 980;
  Play(980 * 2, 1000.0, 0.1, 0.1);  // two thirds of an interval
  std::vector<float> l(64, 0.5f), r(64, 0.5f), ol(64, 7.0f), or_(64, 7.0f);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), or_.data()};
  for (VstInt32 frames : {-1, INT32_MIN, INT32_MIN, -980, INT32_MIN}) {
    E->processReplacing(E, in, out, frames);
    E->process(E, in, out, frames);
  }
  EXPECT_EQ(ol, std::vector<float>(64, 7.0f));
  EXPECT_EQ(or_, std::vector<float>(64, 7.0f));
  Posted().Forget();
  Play(980, 1000.0, 0.1, 0.1);  // completes the interval
  EXPECT_EQ(Posted().Count(TFormEditor::kMsgRepaintDisplay), 1);
  Play(10 * kRate, 1000.0, 0.1, 0.1);
  EXPECT_EQ(Posted().Count(TFormEditor::kMsgRepaintDisplay), 1 + 10 * 15);
}

TEST_F(Publication, AfterAStepFromSilenceTheLevelRisesAtTheChosenSpeed) {
  constexpr int kBand = 25;
  Open();
  ChooseSpeed(kFastest);
  PlayUpdates(8, Centre(kBand), 0.2);
  const double settled = ShownLevel(kBand);
  for (int speed = 0; speed < 10; ++speed) {
    // The host stops and restarts the stream: the display starts from nothing.
    Dispatch(effMainsChanged, 0, 0);
    Dispatch(effMainsChanged, 0, 1);
    ChooseSpeed(speed);
    PlayUpdates(1, Centre(kBand), 0.0);
    const double c = std::pow(10.0, kSpeedDb[speed] / 20.0);
    for (int n = 1; n <= 3; ++n) {
      PlayUpdates(1, Centre(kBand), 0.2);
      // Each update moves the shown level the fraction c of the way to the band's level.
      EXPECT_NEAR(ShownLevel(kBand) - settled, Db(1.0 - std::pow(1.0 - c, n)), 0.05)
          << kSpeedDb[speed] << " dB, update " << n;
    }
  }
}

TEST_F(Publication, WithPreOutGainOffTheGainsIncludeTheOutputGains) {
  Open();
  const struct {
    bool PreOutGain;
    float MainOut;    // host value: 0.5 + dB / 24 above 0.5, (1 - 2x) * -48 dB below
    float BandGain;   // "Out Gain" envelope value: (v - 0.5) * 36 dB
    bool OGainStage;  // "O.Gain" in the processing order
    double ShownDb;
  } cases[] = {
      {true, 0.75f, 0.5f, true, 0.0},       {false, 0.75f, 0.5f, true, 6.0},
      {true, 0.375f, 0.75f, true, 0.0},     {false, 0.375f, 0.75f, true, -12.0 + 9.0},
      {false, 0.375f, 0.75f, false, -12.0}, {false, 1.0f, 0.25f, true, 12.0 - 9.0},
  };
  for (const auto& c : cases) {
    SetPreOutGain(c.PreOutGain);
    SetParameter(kMainOut, c.MainOut);
    SetFlatEnvelope(ekOutGain, c.BandGain);
    Engine().SetOrdering(1, c.OGainStage ? scOutGain : scOff);
    PlayUpdates(2, 1000.0, 0.25);
    for (int i = 0; i < TGraphicTLScreen::kBands; ++i)
      EXPECT_NEAR(Form()->TLScreen->SpectrumGain[i], c.ShownDb, 0.01)
          << "band " << i << ", pre out gain " << c.PreOutGain << ", main out " << c.MainOut << ", band gain "
          << c.BandGain << ", O.Gain " << c.OGainStage;
  }
}

TEST_F(Publication, TheRmsDifferenceIsTheOutputOverInputLevelInThousandthsOfADecibel) {
  Open();
  const struct {
    float MainOut;
    double Db;
  } cases[] = {{0.75f, 6.0}, {0.375f, -12.0}, {1.0f, 12.0}, {0.5f, 0.0}};
  for (const auto& c : cases) {
    SetParameter(kMainOut, c.MainOut);
    Click(Form()->LabelRMSDiff);  // the meters restart
    Heard = {};
    PlayUpdates(3, 1000.0, 0.25);
    const double posted = PostedDifferenceDb();
    EXPECT_NEAR(posted, HeardDifferenceDb(), 0.02) << c.Db;
    EXPECT_NEAR(posted, c.Db, 0.5) << "the filter bank itself is within a fraction of a dB at 1 kHz";
    EXPECT_NEAR(LabelDifferenceDb(), HeardDifferenceDb(), 0.05 + 0.02) << Form()->LabelRMSDiff->Caption();
  }
}

TEST_F(Publication, TheClipIndicatorLightsForAClipOnEitherChannelAndItsClickClearsIt) {
  Open();
  TFormEditor& f = *Form();
  const struct {
    double Left, Right;
    bool Lit;
  } cases[] = {{0.25, 1.5, true}, {1.5, 0.25, true}, {0.8, 0.8, false}};
  for (const auto& c : cases) {
    Click(f.ClipButton);
    Play(2 * kInterval, 1000.0, c.Left, c.Right);
    EXPECT_EQ(f.ClipButton->Color(), c.Lit ? TFormEditor::kClipLit : TFormEditor::kFace) << c.Left << " " << c.Right;
    if (!c.Lit) continue;
    // The indicator holds while the audio is quiet again, until it is clicked.
    PlayUpdates(2, 1000.0, 0.1);
    EXPECT_EQ(f.ClipButton->Color(), TFormEditor::kClipLit);
    Click(f.ClipButton);
    PlayUpdates(1, 1000.0, 0.1);
    EXPECT_EQ(f.ClipButton->Color(), TFormEditor::kFace) << c.Left << " " << c.Right;
  }
}

// While a band is auditioned (Ctrl held on the display) the clip indicator
// judges the band 6.02 dB up: a 1 kHz band at 0.7 lights it though the output
// itself stays below full scale.
TEST_F(Publication, WhileABandIsAuditionedTheClipIndicatorJudgesItSixDecibelsUp) {
  Open();
  TFormEditor& f = *Form();
  TGraphicTLScreen& d = *f.TLScreen;
  Click(f.ClipButton);
  Play(2 * kInterval, 1000.0, 0.7, 0.7);
  ASSERT_EQ(f.ClipButton->Color(), TFormEditor::kFace);
  // Ctrl-press low on the display at 1 kHz, away from the curve, and hold.
  const auto at =
      At(&d, d.PositionToColumn(static_cast<float>(std::log(1000.0 / 25.0) / std::log(800.0))), d.ValueToRow(0.03f));
  Ws.SetKeys(platform::ui::keys::Control);
  Ws.MouseMove(at.first, at.second);
  Ws.MouseDown(0, at.first, at.second);
  Heard = {};
  Play(2 * kInterval, 1000.0, 0.7, 0.7);
  EXPECT_GT(Heard.Peak, 0.5f);  // the band is heard
  EXPECT_LT(Heard.Peak, 1.0f);  // and does not clip
  EXPECT_EQ(f.ClipButton->Color(), TFormEditor::kClipLit);
  Ws.MouseUp(0, at.first, at.second);
  Ws.SetKeys(0);
  Idle();
  // Back to the whole signal: the same level does not light it again.
  Click(f.ClipButton);
  Play(2 * kInterval, 1000.0, 0.7, 0.7);
  EXPECT_EQ(f.ClipButton->Color(), TFormEditor::kFace);
}

TEST_F(Publication, TheRmsDifferenceStartsOverOnOpeningOnItsClickAndOnAnMSChange) {
  Open();
  const struct {
    const char* Name;
    std::function<void()> Restart;
  } cases[] = {
      {"reopening the editor",
       [&] {
         Dispatch(effEditClose);
         PlayUpdates(1, 1000.0, 0.25);  // not metered while closed
         Heard = {};
         Open();
       }},
      {"a click on the readout", [&] { Click(Form()->LabelRMSDiff); }},
      {"an M/S change", [&] { SetParameter(kMSMode, kMSModeMid); }},
  };
  for (const auto& c : cases) {
    SetParameter(kMainOut, 1.0f);  // +12 dB
    Click(Form()->LabelRMSDiff);
    PlayUpdates(10, 1000.0, 0.25);
    ASSERT_NEAR(PostedDifferenceDb(), 12.0, 0.5) << c.Name;
    SetParameter(kMainOut, 0.5f);  // 0 dB
    Posted().Forget();
    Heard = {};
    c.Restart();
    PlayUpdates(1, 1000.0, 0.25);
    // The first difference shown reflects only the audio since the restart.
    EXPECT_NEAR(PostedDifferenceDb(), HeardDifferenceDb(), 0.02) << c.Name;
    EXPECT_NEAR(PostedDifferenceDb(), 0.0, 0.5) << c.Name;
    EXPECT_NEAR(LabelDifferenceDb(), 0.0, 0.5) << c.Name;
  }
}

TEST_F(Publication, AfterAnMSChangeTheNextUpdateWeighsOnlyTheAudioSinceTheChange) {
  constexpr int kBand = 25;
  Open();
  ChooseSpeed(kFastest);
  PlayUpdates(8, Centre(kBand), 0.2);
  const double before = ShownLevel(kBand);
  // A third into an update interval the mode changes; the engine starts afresh there.
  Play(kInterval / 3, Centre(kBand), 0.2, 0.2);
  SetParameter(kMSMode, kMSModeMid);
  Play(kInterval - kInterval / 3, Centre(kBand), 0.2, 0.2);
  const double first = ShownLevel(kBand);
  PlayUpdates(8, Centre(kBand), 0.2);
  const double mid = ShownLevel(kBand);
  // Equal channels: the mid signal is the channels' own, so its level too.
  EXPECT_NEAR(mid, before, 0.05);
  // The first update after the change averages its energy over the samples since the change.
  const double c = std::pow(10.0, kSpeedDb[kFastest] / 20.0);
  EXPECT_NEAR(first, Db(c * std::pow(10.0, mid / 20.0) + (1.0 - c) * std::pow(10.0, before / 20.0)), 0.1);
}

TEST_F(Publication, TheFirstUpdateAfterOpeningMidIntervalWeighsOnlyTheAudioSinceOpening) {
  // Audio plays with the editor closed; it opens halfway into an update interval.
  PlayUpdates(3, 1000.0, 0.25);
  Play(kInterval / 2, 1000.0, 0.25, 0.25);
  Open();
  ChooseSpeed(kFastest);
  Play(kInterval - kInterval / 2, 1000.0, 0.25, 0.25);
  // "Default" changes no band's gain: 0 dB from the first update on.
  for (int i = 0; i < TGraphicTLScreen::kBands; ++i) EXPECT_NEAR(Form()->TLScreen->SpectrumGain[i], 0.0, 0.01) << i;
  const double first = ShownLevel(17);
  PlayUpdates(8, 1000.0, 0.25);
  // The display rose from nothing by the fraction c of the band's full level.
  EXPECT_NEAR(first - ShownLevel(17), Db(std::pow(10.0, kSpeedDb[kFastest] / 20.0)), 0.05);
}

}  // namespace
