/*
 * Builds the editor form from the shared skin: a background canvas, parameter sources bound
 * through a host proxy, the envelope display with its axis labels, and buttons and knobs placed at
 * fixed pixel positions. CreateIn must follow construction, to create the native window and the
 * help and knob-mode child forms. FormMessage turns posted messages into display updates or into
 * calls on Refresh, the object the destructor deletes first. Curve edits such as undo, reset,
 * invert and scale go straight to the display. Knob mode asks for confirmation, then calls
 * OnKnobMode before showing the knob form.
 */
#include "editor/FrmEditor.h"

#include <cmath>
#include <cstdio>

#include "classlib/Dialogs.h"
#include "editor/SkinForm.h"
#include "platform/MessageBox.h"

// Shown by KnobsClick; its lines are separated by carriage returns.
const char* const kKnobModeQuestion =
    "Please note that switching to the knob mode may destroy the original\r"
    "envelope information. Knob mode works with 3 control points in each\r"
    "envelope and so original envelopes will be converted to contain 3 control\r"
    "points only. This conversion cannot be undone (if you have not saved\r"
    "a preset)! Are you sure you want to switch?";

namespace {

constexpr uint32_t kOrderFace = 0x00C4A2C0;
// The order sets the envelope indices: GroupCurEnv item i is envelope i, and ButtonOvrEnv item i +
// 1 is the same envelope.
const std::initializer_list<const char*> kEnvelopeNames = {"Thresh",   "Attack",   "Release", "Ratio", "Wet Mix",
                                                           "Out Gain", "St. Link", "Width",   "Pan"};
// Item 0 is "Off", so an order button's item index is the stage + 1.
const std::initializer_list<const char*> kStages = {"Off", "Comp", "O.Gain", "Width", "Pan"};

TStringList Strings(std::initializer_list<const char*> texts) {
  TStringList l;
  for (const char* t : texts) l.Add(t);
  return l;
}

}  // namespace

TFormEditor::TFormEditor(TComponent* owner) : TVCLForm(owner) {
  // The form is sized 600 x 480, the size the skin module enforces for the background picture.
  TEffectDataModule& skin = PrepareSkinForm(*this, 600, 480);

  // The proxy is created first because AddSource binds every source to HostProxy.
  HostProxy = new TVSTParameterHostProxy(this);
  HostProxy->SetName("HostProxy");
  VSTParameterSource6 = AddSource("VSTParameterSource6", "MainOut");
  VSTParameterSource1 = AddSource("VSTParameterSource1", "InSlope");
  VSTParameterSource2 = AddSource("VSTParameterSource2", "Fluffy");
  VSTParameterSource3 = AddSource("VSTParameterSource3", "Detectr");
  VSTParameterSource4 = AddSource("VSTParameterSource4", "MSMode");
  VSTParameterSource5 = AddSource("VSTParameterSource5", "CMode");

  // The canvas must exist before place and AddButton run, since every element draws on it.
  GraphicCanvas1 = AddSkinCanvas(*this, skin.Background, 50);

  // Names, positions and parents an element and puts it on the background canvas.
  auto place = [this](TGraphicElement* e, const char* name, int32_t l, int32_t t, int32_t w, int32_t h) {
    e->SetName(name);
    e->SetBounds(l, t, w, h);
    e->SetParent(this);
    e->SetGfxCanvas(GraphicCanvas1);
  };
  const TFont regular{"Tahoma", 11, false, 0x00000000};

  TLScreen = new TGraphicTLScreen(this);
  place(TLScreen, "TLScreen", 44, 52, 512, 286);
  TLScreen->SetColor(0x00415C69);
  TLScreen->SetGfxColour(0x00EA1515);
  TLScreen->SetGfxColour2(0x00DF9C20);
  TLScreen->SetLineColour(0x001580EA);
  TLScreen->SetLineOvrColour(0x000000FF);
  TLScreen->SetMaxGain(1.0);
  TLScreen->SetMaxFreq(1.0);
  TLScreen->SetMaxFreqPoint(1.0);
  TLScreen->SetDisplayMode(0);
  TLScreen->SetSampleRate(44100);
  TLScreen->SetIsDiscreteRefresh(true);
  // The display reports undo and redo availability here, and SetUndoRedo defers the button update
  // to a posted message.
  TLScreen->OnSetUndoRedo = TOnSetUndoRedo::Bind(this, &TFormEditor::SetUndoRedo);

  FreqLabel = new TGraphicLabel(this);
  place(FreqLabel, "FreqLabel", 424, 36, 111, 16);
  FreqLabel->SetAlignment(taRightJustify);
  FreqLabel->SetFont(regular);
  TLScreen->SetFreqLabel(FreqLabel);

  // Bottom, left and right scales of the display; each entry's Field receives the label built for
  // it.
  const struct {
    TGraphicTLLabel** Field;
    const char* Name;
    int32_t L, T, W, H;
    bool Horizontal;
    TAlignment Align;
  } axes[] = {{&GraphicTLLabel1, "GraphicTLLabel1", 44, 339, 512, 16, true, taLeftJustify},
              {&GraphicTLLabel2, "GraphicTLLabel2", 9, 52, 28, 286, false, taRightJustify},
              {&GraphicTLLabel3, "GraphicTLLabel3", 561, 52, 34, 286, false, taLeftJustify}};
  for (const auto& a : axes) {
    auto* label = new TGraphicTLLabel(this);
    place(label, a.Name, a.L, a.T, a.W, a.H);
    // Regular weight: the widest scale texts ("1.89:1" of "Ratio") fit the
    // 34-pixel strip at the right with a pixel to spare.
    label->SetFont(regular);
    label->SetIsHorizontal(a.Horizontal);
    label->SetAlignment(a.Align);
    label->SetScreen(TLScreen);
    *a.Field = label;
  }

  // Nine envelope names at 57 pixels each fill the 513-pixel strip.
  GroupCurEnv = new TGraphicGroup(this);
  place(GroupCurEnv, "GroupCurEnv", 44, 359, 513, 16);
  GroupCurEnv->SetValues(Strings(kEnvelopeNames));
  GroupCurEnv->SetItemWidth(57);
  GroupCurEnv->SetColor(kFace);

  // GenPopup builds the menu at each opening, through OnGenPopup, which the glue binds to the
  // host's preset functions.
  ButtonPreset = AddButton("ButtonPreset", 20, 12, 60, 16, {"Preset..."});
  ButtonPreset->ShowPopup = true;
  ButtonPreset->GenPopup = true;
  ButtonPreset->PopupWidth = 86;
  ButtonPreset->ShowPopupItemCount = 8;
  ButtonPreset->PopupDown = true;
  ButtonXchg = AddButton("ButtonXchg", 80, 12, 60, 16, {"A | B"});
  ButtonCpy = AddButton("ButtonCpy", 140, 12, 60, 16, {"Copy"});
  ButtonReset = AddButton("ButtonReset", 200, 12, 60, 16, {"Reset"});

  // Knob and text share the same parameter source, so the text follows the knob's value.
  GraphicKnob4 = new TGraphicKnob(this);
  place(GraphicKnob4, "GraphicKnob4", 448, 403, 48, 48);
  GraphicKnob4->SetContainer(skin.KnobGray);
  GraphicKnob4->SetStepSlow(100);
  GraphicKnob4->SetStepFast(400);
  GraphicKnob4->SetIsTransparent(true);
  GraphicKnob4->SetParamSrc(VSTParameterSource6);
  GraphicText4 = new TGraphicText(this);
  place(GraphicText4, "GraphicText4", 448, 451, 48, 16);
  GraphicText4->SetAlignment(taCenter);
  GraphicText4->SetParamSrc(VSTParameterSource6);
  GraphicKnob1 = new TGraphicKnob(this);
  place(GraphicKnob1, "GraphicKnob1", 366, 403, 48, 48);
  GraphicKnob1->SetContainer(skin.KnobGray);
  GraphicKnob1->SetStepSlow(100);
  GraphicKnob1->SetStepFast(700);
  GraphicKnob1->SetIsTransparent(true);
  GraphicKnob1->SetParamSrc(VSTParameterSource1);
  GraphicText1 = new TGraphicText(this);
  place(GraphicText1, "GraphicText1", 362, 451, 56, 16);
  GraphicText1->SetAlignment(taCenter);
  GraphicText1->SetParamSrc(VSTParameterSource1);

  OrderButton0 = AddButton("OrderButton0", 76, 452, 48, 16, kStages, kOrderFace);
  GraphicButton1 = AddButton("GraphicButton1", 260, 386, 60, 16, {"Off", "On"}, 0x00B4AB8B);
  GraphicButton1->SetParamSrc(VSTParameterSource2);
  GraphicButton3 = AddButton("GraphicButton3", 260, 408, 60, 16, {"Peak", "Env"}, 0x008C8BB4);
  GraphicButton3->SetParamSrc(VSTParameterSource3);
  // The single "---" value is replaced below by "---" followed by every envelope name, so item 0
  // means no overlay.
  ButtonOvrEnv = AddButton("ButtonOvrEnv", 97, 36, 60, 16, {"---"});
  {
    TStringList overlay = Strings({"---"});
    for (const char* n : kEnvelopeNames) overlay.Add(n);
    ButtonOvrEnv->SetValues(overlay);
    ButtonOvrEnv->Switching = true;
  }
  ButtonUndo = AddButton("ButtonUndo", 285, 36, 45, 16, {"Undo"});
  ButtonUndo->OnAltClick = TNotifyEvent::Bind(this, &TFormEditor::UndoClick);
  ButtonRedo = AddButton("ButtonRedo", 330, 36, 45, 16, {"Redo"});
  ButtonRedo->OnAltClick = TNotifyEvent::Bind(this, &TFormEditor::RedoClick);
  ButtonResetEnv = AddButton("ButtonResetEnv", 375, 36, 45, 16, {"Reset"});
  ButtonResetEnv->OnAltClick = TNotifyEvent::Bind(this, &TFormEditor::ResetEnvClick);
  ButtonMon = AddButton("ButtonMon", 109, 386, 60, 16, {"In+Out", "Input", "Output", "Gains"});
  ButtonMon->ShowPopup = true;

  LabelVersion = new TGraphicLabel(this);
  place(LabelVersion, "LabelVersion", 516, 12, 41, 16);
  LabelVersion->SetCaption("ver");
  // Bold and underlined in the form's font; the toolkit's fonts have no underline, so bold it stays.

  GraphicImage1 = new TGraphicImage(this);
  place(GraphicImage1, "GraphicImage1", 582, 1, 15, 21);
  GraphicImage1->OnMouseDown = TMouseEvent::Bind(this, &TFormEditor::HotSpotMouseDown);

  // Its menu is generated on each opening by the glue's CopyPopup, with up to nine items visible.
  ButtonCopy = AddButton("ButtonCopy", 157, 36, 53, 16, {"Copy to"});
  ButtonCopy->ShowPopup = true;
  ButtonCopy->GenPopup = true;
  ButtonCopy->PopupWidth = 60;
  ButtonCopy->ShowPopupItemCount = 9;
  ButtonInvert = AddButton("ButtonInvert", 210, 36, 45, 16, {"Invert"});
  ButtonInvert->OnAltClick = TNotifyEvent::Bind(this, &TFormEditor::InvertClick);
  const TFont symbols{"Marlett", 11, true, 0x00000000};
  ButtonAmplif = AddButton("ButtonAmplif", 270, 36, 15, 16, {"5"});
  ButtonAmplif->SetFont(symbols);
  // ScaleClick reads the Tag: 1 on this button, 0 on ButtonAtten.
  ButtonAmplif->Tag = 1;
  ButtonAmplif->OnAltClick = TNotifyEvent::Bind(this, &TFormEditor::ScaleClick);
  ButtonAtten = AddButton("ButtonAtten", 255, 36, 15, 16, {"6"});
  ButtonAtten->SetFont(symbols);
  ButtonAtten->Tag = 0;
  ButtonAtten->OnAltClick = TNotifyEvent::Bind(this, &TFormEditor::ScaleClick);
  // Five items, matching the weighting values the glue reads through ItemIndex.
  ButtonWeighting = AddButton("ButtonWeighting", 260, 430, 60, 16, {"Off", "Internal", "A", "C", "A+C"}, 0x008BB49B);
  ButtonWeighting->ShowPopup = true;
  GraphicButton4 = AddButton("GraphicButton4", 109, 408, 60, 16, {"Off", "Mid", "Side"}, 0x00B48B8B);
  GraphicButton4->ShowPopup = true;
  GraphicButton4->SetParamSrc(VSTParameterSource4);
  OrderButton1 = AddButton("OrderButton1", 146, 452, 48, 16, kStages, kOrderFace);

  LabelRMSDiff = new TGraphicLabel(this);
  place(LabelRMSDiff, "LabelRMSDiff", 528, 444, 37, 15);
  LabelRMSDiff->SetAlignment(taCenter);
  LabelRMSDiff->SetFont(regular);

  ClipButton = AddButton("ClipButton", 554, 388, 13, 13, {""});
  ClipButton->SetFont({"Tahoma", 9, true, 0x00000000});
  ButtonKnobs = AddButton("ButtonKnobs", 6, 35, 35, 16, {"Knob"}, 0x0085C47B);
  ButtonKnobs->OnAltClick = TNotifyEvent::Bind(this, &TFormEditor::KnobsClick);
  OrderButton2 = AddButton("OrderButton2", 216, 452, 48, 16, kStages, kOrderFace);
  OrderButton3 = AddButton("OrderButton3", 286, 452, 48, 16, kStages, kOrderFace);
  GraphicButton2 = AddButton("GraphicButton2", 109, 430, 60, 16, {"Normal", "Inverted"}, 0x00C4A2C0);
  GraphicButton2->SetParamSrc(VSTParameterSource5);

  // The array lets OrderButton(i) index the buttons, and the loop gives each one Tag i, the slot
  // the glue's OrderChange uses.
  FOrderButtons[0] = OrderButton0;
  FOrderButtons[1] = OrderButton1;
  FOrderButtons[2] = OrderButton2;
  FOrderButtons[3] = OrderButton3;
  for (int i = 0; i < 4; ++i) {
    FOrderButtons[i]->Switching = true;
    FOrderButtons[i]->Tag = i;
  }
}

TFormEditor::~TFormEditor() {
  // The glue first: it unlinks the processing side while the whole form still exists.
  TEditorRefresh* glue = Refresh;
  // Refresh is cleared before the delete, so FormMessage skips refresh calls from this point on.
  Refresh = nullptr;
  delete glue;
  // The dialogs are dropped before the help and knob forms they were built with are deleted.
  FDialogs.reset();
  delete FKnobs;
  FKnobs = nullptr;
  delete FHelp;
  FHelp = nullptr;
}

// Each step throws on failure, leaving cleanup to the caller. The help form's height comes from
// the help picture, whose size the skin module checks.
void TFormEditor::CreateIn(platform::ui::Handle parent) {
  if (!CreateWindowIn(parent)) throw Exception("The editor window could not be created");
  FHelp = new TFormHelp(nullptr);
  FHelp->SetBounds(0, 0, 600, EffectDataModule()->HelpImage->Picture().Height());
  if (!FHelp->CreateWindowIn(Handle())) throw Exception("The help window could not be created");
  FKnobs = new TFormKnobs(nullptr);
  // Placed 32 pixels down, with the knob-mode picture's height of 348.
  FKnobs->SetBounds(0, 32, FKnobs->Width(), 348);
  if (!FKnobs->CreateWindowIn(Handle())) throw Exception("The knob-mode window could not be created");
  FDialogs = std::make_unique<TInEditorDialogs>(this, std::vector<TVCLForm*>{FHelp, FKnobs});
}

// Buttons are built the same way place builds other elements, plus colour, centred text and their
// value list.
TGraphicButton* TFormEditor::AddButton(const char* name, int32_t l, int32_t t, int32_t w, int32_t h,
                                       std::initializer_list<const char*> values, uint32_t color) {
  auto* b = new TGraphicButton(this);
  b->SetName(name);
  b->SetBounds(l, t, w, h);
  b->SetParent(this);
  b->SetGfxCanvas(GraphicCanvas1);
  b->SetColor(color);
  b->SetAlignment(taCenter);
  b->SetValues(Strings(values));
  return b;
}

TVSTParameterSource* TFormEditor::AddSource(const char* name, const char* param) {
  auto* s = new TVSTParameterSource(this);
  s->SetName(name);
  s->SetProxy(HostProxy);
  s->SetVSTParamName(param);
  return s;
}

// Converts thousandths to one decimal: 1234 gives "1.2". Magnitudes of 96 or more give "n/a"; for
// example, 96000 gives "n/a".
std::string TFormEditor::RmsDifferenceText(intptr_t thousandths) {
  const float x = static_cast<float>(static_cast<double>(thousandths) * 0.001);
  if (std::fabs(x) >= 96.0f) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(x));
  return text;
}

// Returns false for messages not handled here. Refresh calls are skipped while Refresh is null.
bool TFormEditor::FormMessage(TMessage& m) {
  switch (m.Msg) {
    case kMsgRepaintDisplay: TLScreen->RequestRedraw(); return true;
    case kMsgRefreshColours:
      if (Refresh) Refresh->RefreshColours();
      return true;
    case kMsgRefreshModes:
      if (Refresh) Refresh->RefreshModes();
      return true;
    case kMsgUndoRedo:
      // Reads the flags stored by SetUndoRedo, so the buttons change on the form's own thread.
      ButtonUndo->SetEnabled(FUndoAvailable);
      ButtonRedo->SetEnabled(FRedoAvailable);
      return true;
    case kMsgRmsDifference: LabelRMSDiff->SetCaption(RmsDifferenceText(m.LParam)); return true;
    case kMsgClearRms: LabelRMSDiff->SetCaption(""); return true;
    case kMsgSampleRate: TLScreen->SetSampleRate(static_cast<int32_t>(m.LParam)); return true;
    case kMsgClip: ClipButton->SetColor(m.LParam != 0 ? kClipLit : kFace); return true;
    case kMsgRefreshOrder:
      if (Refresh) Refresh->RefreshOrder();
      return true;
    case kMsgRefreshKnobs:
      if (Refresh) Refresh->RefreshKnobs();
      return true;
    case kMsgShowEnvelopes:
      if (Refresh) Refresh->ShowEnvelopes(true);
      return true;
    default: return false;
  }
}

void TFormEditor::SetUndoRedo(bool undoEnabled, bool redoEnabled) {
  FUndoAvailable = undoEnabled;
  FRedoAvailable = redoEnabled;
  // The flags are stored before posting, so the message handler sees the latest pair.
  PostToHelper(kMsgUndoRedo, reinterpret_cast<intptr_t>(this));
}

void TFormEditor::UndoClick(TObject*) { TLScreen->Undo(); }
void TFormEditor::RedoClick(TObject*) { TLScreen->Redo(); }
void TFormEditor::ResetEnvClick(TObject*) { TLScreen->ResetCurve(); }
void TFormEditor::InvertClick(TObject*) { TLScreen->InvertCurve(); }

void TFormEditor::ScaleClick(TObject* sender) {
  auto* b = dynamic_cast<TGraphicButton*>(sender);
  // A non-button sender or Tag 0 (ButtonAtten) passes true; ButtonAmplif passes false.
  TLScreen->ScaleCurve(!b || b->Tag == 0);
}

void TFormEditor::KnobsClick(TObject*) {
  // Anything other than Yes leaves the envelopes untouched.
  if (platform::ShowMessageBox("Entering knob mode", kKnobModeQuestion, platform::MB_ICON_WARNING,
                               platform::MB_BUTTONS_YESNO) != platform::MB_ANSWER_YES)
    return;
  // The glue switches the engine to knob mode before the knob form appears.
  OnKnobMode(this);
  if (FKnobs) FKnobs->Show();
}

void TFormEditor::HotSpotMouseDown(TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
  // Clicking the hot-spot image shows the help form, if CreateIn has built it.
  if (FHelp) FHelp->Show();
}
