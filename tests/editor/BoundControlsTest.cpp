// A knob and a value text bound to the parameters of a real effect instance,
// on a form in the headless window system: drags, wheel turns and double
// clicks reach the host as automation and come back as the value shown; the
// synced parameter; host values out of range; sources and hosts that go away.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effect/EffParams.h"
#include "gfx/GraphicKnob.h"
#include "gfx/GraphicText.h"
#include "host/VSTEffectBase.h"
#include "platform/ui/HeadlessWindows.h"
#include "tests/gfx/FormFixture.h"
#include "tests/gfx/SpriteSheet.h"
#include "tests/support/InProcessPlugin.h"

namespace {

// One host callback of audioMasterAutomate: the parameter index and the normalized value the host
// received in the float argument.
struct Automation {
  VstInt32 index;
  float value;
};
// Globals, because RecordingHost is a plain function with no context pointer; SetUp clears both so
// each test sees only its own calls.
std::vector<Automation> gAutomation;
std::vector<VstInt32> gOpcodes;

// Records every opcode in call order, so tests can check whole gestures (begin, automate, end). It
// answers 2400 to audioMasterVersion and 0 to everything else.
VstIntPtr RecordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
  gOpcodes.push_back(opcode);
  if (opcode == audioMasterAutomate) gAutomation.push_back({index, opt});
  return opcode == audioMasterVersion ? 2400 : 0;
}

// The form sits at (60, 40) on screen and the knob at (20, 30) in the form, so knob-local (24,
// 24), the centre of the 48x48 knob, is screen (104, 94).
constexpr int32_t kHostX = 60, kHostY = 40, kKnobX = 20, kKnobY = 30;
constexpr VstInt32 kMainOut = 0, kInSlope = 1;

// The canvas in its own white.
class BoundKnob : public FormFixture<kHostX, kHostY, 300, 200, 0x00FFFFFF> {
protected:
  void SetUp() override {
    FormFixture::SetUp();
    gAutomation.clear();
    gOpcodes.clear();
  }
  // Builds a real plug-in whose host is RecordingHost, fills the sprite sheet, and binds the knob
  // to MainOut through the proxy; InSlope is bound but only used as a sync source.
  void AddControls() override {
    const testsupport::PluginParts plugin = testsupport::NewPlugin(RecordingHost);
    Params = plugin.Module->ParamHost;
    Effect = plugin.Effect;
    E = plugin.E;
    Sheet = new TGraphicContainer(Form);
    testsheet::Fill(*Sheet, new TGraphicContainer(Form));
    Proxy = new TVSTParameterHostProxy(Form);
    Proxy->SetHost(Params);
    Source = Bind("MainOut");
    SyncSource = Bind("InSlope");
    Knob = new TGraphicKnob(Form);
    Knob->SetBounds(kKnobX, kKnobY, 48, 48);
    Knob->SetParent(Form);
    Knob->SetGfxCanvas(Canvas);
    Knob->SetContainer(Sheet);
    Knob->SetIsTransparent(true);
    Knob->SetParamSrc(Source);
    Knob->OnEndDrag = [this](TObject*) { ++EndDrags; };
  }
  // The effect is closed only if a test has not already closed it and set E to null.
  void TearDown() override {
    // The form's parameter sources first: they hold on to the parameter set.
    delete Form;
    Form = nullptr;
    if (E) E->dispatcher(E, effClose, 0, 0, nullptr, 0);
    FormFixture::TearDown();
  }
  // Each source is owned by the form and finds its parameter by name through the proxy.
  TVSTParameterSource* Bind(const char* name) {
    auto* s = new TVSTParameterSource(Form);
    s->SetProxy(Proxy);
    s->SetVSTParamName(name);
    return s;
  }
  TVSTParameter* P(VstInt32 i) { return Params->Parameters().Items(i); }
  int32_t SX(int32_t x) { return kHostX + kKnobX + x; }
  int32_t SY(int32_t y) { return kHostY + kKnobY + y; }
  // Advancing one tick lets pending paints run before the knob's centre pixel is read.
  uint32_t KnobPixel() {
    Ws.Advance(1);
    return Ws.ScreenPixel(SX(24), SY(24));
  }
  // Press, a single move and release, all at the same dy; a negative dy moves up, which raises the
  // value.
  void Drag(int32_t dy) {
    Ws.MouseDown(0, SX(24), SY(24));
    Ws.MouseMove(SX(24), SY(24) + dy);
    Ws.MouseUp(0, SX(24), SY(24) + dy);
  }

  TVSTParameterHost* Params = nullptr;
  TVSTEffectBase* Effect = nullptr;
  AEffect* E = nullptr;
  TGraphicContainer* Sheet = nullptr;
  TVSTParameterHostProxy* Proxy = nullptr;
  TVSTParameterSource* Source = nullptr;
  TVSTParameterSource* SyncSource = nullptr;
  TGraphicKnob* Knob = nullptr;
  int EndDrags = 0;
};

// The knob spans 0..1000000 and starts at the default 500000. Host values map to 135 frames
// (0..134): 0.5 gives 67, 0.25 gives 33.5, which rounds to the even frame 34. Values above 1 show
// the last frame, and values below 0 or NaN show frame 0.
TEST_F(BoundKnob, MirrorsTheParameterAndShowsTheHostsValue) {
  EXPECT_EQ(Knob->Minimum(), 0);
  EXPECT_EQ(Knob->Maximum(), 1000000);
  EXPECT_EQ(Knob->Value(), 500000);
  struct Case {
    float host;
    int32_t frame;
  } cases[] = {
      {0.0f, 0},   {1.0f, 134},
      {0.5f, 67},  {1.5f, 134},  // out of range: clamped
      {-0.3f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0},
      {0.25f, 34},  // 33.5 -> 34 (even)
  };
  for (const Case& c : cases) {
    E->setParameter(E, kMainOut, c.host);
    EXPECT_EQ(KnobPixel(), testsheet::FrameColor(c.frame)) << c.host;
  }
}

// One pixel is 700 units, so one pixel up gives 500700, sent as 0.5007. The next move is measured
// from the press point: 11 pixels give 507700. The cursor is hidden while dragging and put back at
// the press point on release.
TEST_F(BoundKnob, DragRequestsAutomationAndTheKnobFollowsTheAcceptedValue) {
  Ws.MouseDown(0, SX(24), SY(24));
  Ws.MouseMove(SX(24), SY(23));  // one pixel up
  ASSERT_EQ(gAutomation.size(), 1u);
  EXPECT_EQ(gAutomation[0].index, kMainOut);
  EXPECT_FLOAT_EQ(gAutomation[0].value, 0.5007f);
  EXPECT_EQ(P(kMainOut)->CurValue(), 500700);
  EXPECT_EQ(Knob->Value(), 500700);
  Ws.MouseMove(SX(24), SY(14));  // ten more, measured from the press point
  ASSERT_EQ(gAutomation.size(), 2u);
  EXPECT_EQ(P(kMainOut)->CurValue(), 507700);
  EXPECT_TRUE(Ws.CursorHidden());
  Ws.MouseUp(0, SX(24), SY(14));
  EXPECT_EQ(EndDrags, 1);
  EXPECT_FALSE(Ws.CursorHidden());
  int32_t x = 0, y = 0;
  Ws.GetCursorPos(x, y);
  EXPECT_EQ(x, SX(24));
  EXPECT_EQ(y, SY(24));
  EXPECT_EQ(gAutomation.size(), 2u);  // the release requests nothing
  // The whole drag is one touch of the parameter for the host.
  const std::vector<VstInt32> gesture = {audioMasterBeginEdit, audioMasterAutomate, audioMasterAutomate,
                                         audioMasterEndEdit};
  EXPECT_EQ(gOpcodes, gesture);
}

// With a step scale of 3, one pixel is a third of a step and rounds to none, so nothing is
// requested. Two pixels round to one step of 700.
TEST_F(BoundKnob, StepScaleRoundingRequestsNothingForLessThanHalfAStep) {
  Knob->SetStepScaleV(3);
  Drag(-1);
  EXPECT_TRUE(gAutomation.empty());  // unchanged value: the parameter asks nothing
  EXPECT_EQ(P(kMainOut)->CurValue(), 500000);
  Drag(-2);
  ASSERT_EQ(gAutomation.size(), 1u);
  EXPECT_EQ(P(kMainOut)->CurValue(), 500700);
}

// One notch of 120 counts as 20 pixels of 700 units each, which is 14000. Up once and down twice
// gives 500000 + 14000 - 28000 = 486000, sent as 0.486.
TEST_F(BoundKnob, WheelNotchRequestsTwentyPixelsOfFastSteps) {
  Ws.MouseMove(SX(24), SY(24));
  Ws.Wheel(120, SX(24), SY(24));
  EXPECT_EQ(P(kMainOut)->CurValue(), 514000);
  Ws.Wheel(-120, SX(24), SY(24));
  Ws.Wheel(-120, SX(24), SY(24));
  EXPECT_EQ(P(kMainOut)->CurValue(), 486000);
  ASSERT_EQ(gAutomation.size(), 3u);
  // Each notch is a whole gesture: begin, automate, end.
  ASSERT_EQ(gOpcodes.size(), 9u);
  const VstInt32 notch[3] = {audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit};
  for (size_t i = 0; i < gOpcodes.size(); ++i) EXPECT_EQ(gOpcodes[i], notch[i % 3]) << i;
  EXPECT_FLOAT_EQ(gAutomation[2].value, 0.486f);
  Ws.MouseDown(0, SX(24), SY(24));
  Ws.Wheel(120, SX(24), SY(24));  // ignored while dragging
  Ws.MouseUp(0, SX(24), SY(24));
  EXPECT_EQ(P(kMainOut)->CurValue(), 486000);
}

// The default is 0.5. The second double click requests nothing because the parameter already holds
// that value.
TEST_F(BoundKnob, DoubleClickRequestsTheDefault) {
  E->setParameter(E, kMainOut, 0.9f);
  Ws.DoubleClick(0, SX(24), SY(24));
  ASSERT_EQ(gAutomation.size(), 1u);
  EXPECT_FLOAT_EQ(gAutomation[0].value, 0.5f);
  EXPECT_EQ(Knob->Value(), 500000);
  EXPECT_FALSE(Knob->Dragging());
  EXPECT_FALSE(Ws.CursorHidden());
  Ws.DoubleClick(0, SX(24), SY(24));  // already there: the parameter ignores it
  EXPECT_EQ(gAutomation.size(), 1u);
}

// Each drag of 3 pixels moves MainOut from 200000 to 202100. Ctrl sets InSlope to MainOut's value
// before the step (200000), or 1000000 - 200000 = 800000 when inverted. Alt adds the 2100 step to
// InSlope's own 300000, or subtracts it when inverted.
TEST_F(BoundKnob, CtrlAndAltMoveTheSyncedParameterAlong) {
  Knob->SetSyncParamSrc(SyncSource);
  struct Case {
    const char* what;
    uint32_t keys;
    bool invert;
    int32_t syncAfter;
  } cases[] = {
      {"Ctrl: the main value before the step", platform::ui::keys::Control, false, 200000},
      {"Ctrl, inverted: maximum minus that", platform::ui::keys::Control, true, 800000},
      {"Alt: its own value plus the step", platform::ui::keys::Alt, false, 302100},
      {"Alt, inverted: minus the step", platform::ui::keys::Alt, true, 297900},
      {"no key: left alone", 0, false, 300000},
  };
  for (const Case& c : cases) {
    E->setParameter(E, kMainOut, 0.2f);
    E->setParameter(E, kInSlope, 0.3f);
    Knob->SetInvertSync(c.invert);
    Ws.SetKeys(c.keys);
    Drag(-3);
    Ws.SetKeys(0);
    EXPECT_EQ(P(kMainOut)->CurValue(), 202100) << c.what;
    EXPECT_EQ(P(kInSlope)->CurValue(), c.syncAfter) << c.what;
  }
  // When the sync source is the knob's own source, Ctrl has no effect: a one-pixel drag only adds
  // 700.
  Knob->SetSyncParamSrc(Source);  // the same parameter: never synced
  E->setParameter(E, kMainOut, 0.2f);
  Ws.SetKeys(platform::ui::keys::Control);
  Drag(-1);
  Ws.SetKeys(0);
  EXPECT_EQ(P(kMainOut)->CurValue(), 200700);
}

// Deleting a source clears the knob's pointer to it. The drag and wheel that follow then reach no
// parameter, so nothing is automated.
TEST_F(BoundKnob, ASourceThatGoesAwayIsForgotten) {
  Knob->SetSyncParamSrc(SyncSource);
  delete SyncSource;
  EXPECT_EQ(Knob->SyncParamSrc(), nullptr);
  delete Source;
  EXPECT_EQ(Knob->ParamSrc(), nullptr);
  Ws.SetKeys(platform::ui::keys::Control);
  Drag(-5);  // now an unbound knob with its last range
  Ws.SetKeys(0);
  Ws.Wheel(120, SX(24), SY(24));
  EXPECT_TRUE(gAutomation.empty());
  EXPECT_EQ(P(kMainOut)->CurValue(), 500000);
}

// Once the effect is closed, the source's parameter is gone and a press starts no drag. The final
// paint runs with no parameter behind the knob.
TEST_F(BoundKnob, AKnobWhoseHostWentAwayTakesNoPress) {
  E->dispatcher(E, effClose, 0, 0, nullptr, 0);
  E = nullptr;
  EXPECT_EQ(Source->Param(), nullptr);
  Ws.MouseDown(0, SX(24), SY(24));
  EXPECT_FALSE(Knob->Dragging());
  Ws.MouseMove(SX(24), SY(10));
  Ws.MouseUp(0, SX(24), SY(10));
  EXPECT_FALSE(Ws.CursorHidden());
  KnobPixel();
}

// The text is the parameter model's value text plus a space and the unit. "Fluffy" has no unit, so
// its text "Off" has nothing appended.
TEST_F(BoundKnob, ValueTextEqualsTheParameterModelsText) {
  auto* text = new TGraphicText(Form);
  text->SetParent(Form);
  text->SetGfxCanvas(Canvas);
  text->SetParamSrc(Source);
  E->setParameter(E, kMainOut, 0.5f);
  EXPECT_EQ(P(kMainOut)->ValueText(), "0.0");
  EXPECT_EQ(text->Text(), "0.0 dB");
  E->setParameter(E, kMainOut, 0.0f);
  EXPECT_EQ(text->Text(), P(kMainOut)->ValueText() + " dB");
  text->SetParamSrc(Bind("Fluffy"));
  EXPECT_EQ(text->Text(), "Off");  // no unit: no trailing space
  Ws.Advance(1);
}

}  // namespace
