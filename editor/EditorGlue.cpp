/*
 * Connects the editor form's controls to the module's engine, settings and host program functions,
 * and serves as the module's editor link. CreateEditorForm builds the form and creates the glue,
 * which wires every handler and installs itself as the form's Refresh. It then links the glue to
 * the module under the lock and runs each refresh once. Processing-side calls either write the
 * spectrum arrays directly or post messages, and the form turns those messages back into the
 * Refresh methods here. Knob handlers decode a knob's Tag as envelope kind (tens) and point
 * (units).
 */
#include "editor/EditorGlue.h"

#include <cmath>

#include "host/RegUtils.h"
#include "host/VSTWrapper.h"

namespace {

// Knob positions run from 0 to kKnobRange, so a level of 0.25 becomes position 250000.
constexpr int32_t kKnobRange = 1000000;
// Knobs of this envelope kind run inverted: position = (1 - level) * kKnobRange, in both KnobRange
// and KnobChange.
constexpr int kPanKind = 8;
constexpr uint32_t kFace = TFormEditor::kFace;

// Nearest integer, ties to even (the FPU's default rounding).
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

TEditorGlue::TEditorGlue(TFormEditor* form, TEffParameters* module) : TComponent(form), FForm(form), FModule(module) {
  SetName("EditorGlue");
  TFormEditor& f = *form;
  TVSTParameterHost* host = module->ParamHost;

  // The display: the module lock, the edited envelope, snapping and the audition filter.
  f.TLScreen->SetLock(module->Lock());
  // Curve edits made on the display are stored into the engine's current envelope by
  // EnvelopeEdited.
  f.TLScreen->OnUpdateEnvelope = TOnUpdateEnvelope::Bind(this, &TEditorGlue::EnvelopeEdited);
  f.TLScreen->SnapToBands = module->Snapping;
  f.TLScreen->OnChangeBandpassFilter = TOnChangeBandpassFilter::Bind(this, &TEditorGlue::FilterChanged);

  // Parameter-bound controls.
  f.HostProxy->SetHost(host);
  f.LabelVersion->SetCaption(FormatVersion(static_cast<uint32_t>(kPluginVersion)));

  // Program and compare buttons go to the host's functions as they are bound when clicked.
  f.ButtonXchg->OnAltClick = [host](TObject* s) { host->CompareExchangeClick(s); };
  f.ButtonCpy->OnAltClick = [host](TObject* s) { host->CompareCopyClick(s); };
  f.ButtonReset->OnAltClick = [host](TObject* s) { host->CompareResetClick(s); };
  f.ButtonPreset->OnGenPopup = [host](TObject* s, TStringList* items) { host->OnPresetMenuFill(s, items); };
  f.ButtonPreset->OnGenPopupCommand = [host](TObject* s, intptr_t cmd) { host->OnPresetMenuCommand(s, cmd); };
  // Each of these handlers writes the control's item index into the engine under the module lock.
  f.GroupCurEnv->OnChange = TNotifyEvent::Bind(this, &TEditorGlue::CurEnvChange);
  f.ButtonOvrEnv->OnChange = TNotifyEvent::Bind(this, &TEditorGlue::OvrEnvChange);
  f.ButtonMon->OnChange = TNotifyEvent::Bind(this, &TEditorGlue::MonChange);
  f.ButtonWeighting->OnChange = TNotifyEvent::Bind(this, &TEditorGlue::WeightingChange);

  // The setup page.
  TFormHelp& help = *f.HelpForm();
  TStringList speeds;
  // One entry per speed, so the item index equals the speed index that SpeedChange stores and
  // range-checks.
  for (int i = 0; i < kSpectrumSpeeds; ++i) speeds.Add(std::to_string(kSpectrumSpeedDb[i]) + " dB");
  help.SetupButtonSpeed->SetValues(speeds);
  help.SetupButtonSpeed->OnChange = TNotifyEvent::Bind(this, &TEditorGlue::SpeedChange);
  // Each switch starts from the module's stored value; its handler writes changes back to the
  // module and to the registry.
  help.SwitchSetupSnapping->SetChecked(module->Snapping);
  help.SwitchSetupSnapping->OnChange = TNotifyEvent::Bind(this, &TEditorGlue::SnappingChange);
  help.SwitchSetupPreOutGain->SetChecked(module->PreOutGain);
  help.SwitchSetupPreOutGain->OnChange = TNotifyEvent::Bind(this, &TEditorGlue::PreOutGainChange);
  help.SwitchSetupAutoOverlay->SetChecked(module->AutoOverlay);
  help.SwitchSetupAutoOverlay->OnChange = TNotifyEvent::Bind(this, &TEditorGlue::AutoOverlayChange);

  f.ButtonCopy->OnGenPopup = TGenPopupEvent::Bind(this, &TEditorGlue::CopyPopup);
  f.ButtonCopy->OnGenPopupCommand = TGenPopupCommandEvent::Bind(this, &TEditorGlue::CopyCommand);
  // Selects the module's stored speed among the kSpectrumSpeeds entries built above.
  help.SetupButtonSpeed->SetItemIndex(module->SpectrumSpeed);
  f.LabelRMSDiff->OnClick = TNotifyEvent::Bind(this, &TEditorGlue::RmsClick);
  f.ClipButton->OnAltClick = TNotifyEvent::Bind(this, &TEditorGlue::ClipClick);
  // All four order buttons share one handler; OrderChange tells them apart by the Tag the form
  // gives them (0 to 3).
  for (int i = 0; i < 4; ++i) f.OrderButton(i)->OnChange = TNotifyEvent::Bind(this, &TEditorGlue::OrderChange);
  f.OnKnobMode = TNotifyEvent::Bind(this, &TEditorGlue::KnobMode);
  f.KnobsForm()->OnGraphMode = TNotifyEvent::Bind(this, &TEditorGlue::GraphMode);
  // The form's FormMessage routes its refresh messages through this pointer, and the form's
  // destructor deletes the glue through it.
  f.Refresh = this;
}

// Clears the module's link only if it still points at this glue, so a link set to another editor
// stays intact.
TEditorGlue::~TEditorGlue() {
  // The module must not reach a form that is going away.
  if (FModule->EditorLink() == this) FModule->SetEditorLink(nullptr);
}

// ---------------------------------------------------------------------------
// The processing side's link

void TEditorGlue::PostToEditor(int message, intptr_t value) {
  // Posted rather than handled here, so the form acts on it on its own thread.
  FForm->PostToHelper(static_cast<uint32_t>(message), value);
}

// Copies TGraphicTLScreen::kBands entries from each array, so both arrays must hold at least that
// many.
void TEditorGlue::SetSpectrum(const double* levelDb, const double* gainDb) {
  for (int i = 0; i < TGraphicTLScreen::kBands; ++i) {
    FForm->TLScreen->SpectrumLevel[i] = levelDb[i];
    FForm->TLScreen->SpectrumGain[i] = gainDb[i];
  }
}

void TEditorGlue::ClearSpectrum() { FForm->TLScreen->ClearSpectrum(); }

void TEditorGlue::ProgramLoaded() {
  // Programs load on the host's threads; the display is only touched on its own.
  PostToEditor(TFormEditor::kMsgShowEnvelopes, 0);
  // Each refresh arrives as a separate message. The last post decides whether the knob form is
  // shown or hidden from the loaded program's GraphVisible.
  PostToEditor(emRefreshColours, 0);
  PostToEditor(emRefreshModes, 0);
  PostToEditor(emRefreshOrder, 0);
  PostToEditor(emRefreshKnobs, 0);
  FForm->KnobsForm()->PostToHelper(FModule->Engine()->GraphVisible() ? TFormKnobs::kMsgShow : TFormKnobs::kMsgHide, 0);
}

// ---------------------------------------------------------------------------
// Refreshes

void TEditorGlue::ShowEnvelopes(bool full) {
  TSyncLock lock(*FModule->Lock());
  TTalvern& e = *FModule->Engine();
  const int32_t cur = e.CurEnv();
  // With full false the current curve is left as it is and only the overlay is updated.
  if (full) FForm->TLScreen->EditEnvelope(*e.EnvelopeRecord(cur), cur);
  const int32_t ovr = e.OvrEnv();
  // OvrEnv 0 means no overlay (the "---" entry); any other value n shows envelope n - 1. For
  // example, OvrEnv 3 shows record 2.
  if (ovr != 0)
    FForm->TLScreen->SetOverlay(*e.EnvelopeRecord(ovr - 1));
  else
    FForm->TLScreen->HideOverlay();
}

void TEditorGlue::RefreshColours() {
  TSyncLock lock(*FModule->Lock());
  TTalvern& e = *FModule->Engine();
  // Each button takes its lit colour while its mode is active and the plain face colour otherwise.
  FForm->GraphicButton1->SetColor(e.SquareGain ? 0x00B4AB8B : kFace);
  FForm->ButtonWeighting->SetColor(e.Weighting() != 0 ? 0x008BB49B : kFace);
  FForm->GraphicButton4->SetColor(FModule->RequestedMSMode() > 0 ? 0x00B48B8B : kFace);
}

void TEditorGlue::RefreshModes() {
  TSyncLock lock(*FModule->Lock());
  TTalvern& e = *FModule->Engine();
  FForm->TLScreen->SetDisplayMode(e.DisplayMode());
  FForm->ButtonMon->SetItemIndex(e.DisplayMode());
  FForm->GroupCurEnv->SetItemIndex(e.CurEnv());
  FForm->ButtonOvrEnv->SetItemIndex(e.OvrEnv());
  FForm->ButtonWeighting->SetItemIndex(e.Weighting());
}

void TEditorGlue::RefreshOrder() {
  TSyncLock lock(*FModule->Lock());
  TTalvern& e = *FModule->Engine();
  for (int n = 0; n < 4; ++n) {
    // Stage -1 means off. The button's items start with "Off", so the item is stage + 1: stage 2
    // selects item 3.
    const int32_t stage = e.Ordering(n);
    FForm->OrderButton(n)->SetItemIndex(stage + 1);
    FForm->OrderButton(n)->SetColor(stage == -1 ? kFace : 0x00957BC4);
  }
}

void TEditorGlue::RefreshKnobs() {
  TSyncLock lock(*FModule->Lock());
  // Knob bindings and labels are only refreshed in knob mode (GraphVisible 1).
  if (FModule->Engine()->GraphVisible() != 1) return;
  TFormKnobs& k = *FForm->KnobsForm();
  for (int env = 0; env < TFormKnobs::kEnvelopes; ++env)
    for (int p = 0; p < TFormKnobs::kPoints; ++p) {
      TGraphicKnob* knob = k.Knob(env, p);
      // The handlers are bound again on every refresh, so each knob in the grid uses this glue's
      // range, change and end-drag handlers.
      knob->SetOnGetParamRange(TOnGetParamRange::Bind(this, &TEditorGlue::KnobRange));
      knob->OnChange = TNotifyEvent::Bind(this, &TEditorGlue::KnobChange);
      knob->OnEndDrag = TNotifyEvent::Bind(this, &TEditorGlue::KnobEndDrag);
      UpdateKnobLabel(knob->Tag);
    }
}

// ---------------------------------------------------------------------------
// Envelope selection, overlay, copy, modes

void TEditorGlue::CurEnvChange(TObject*) {
  TSyncLock lock(*FModule->Lock());
  TTalvern& e = *FModule->Engine();
  // With auto overlay, the envelope being left becomes the overlay. It is read before SetCurEnv;
  // for example, leaving envelope 2 sets OvrEnv 3.
  if (FModule->AutoOverlay) {
    e.SetOvrEnv(e.CurEnv() + 1);
    FForm->ButtonOvrEnv->SetItemIndex(e.OvrEnv());
  }
  // The new current envelope is the group's item index, which follows the form's envelope name
  // order.
  e.SetCurEnv(FForm->GroupCurEnv->ItemIndex());
  ShowEnvelopes(true);
}

void TEditorGlue::OvrEnvChange(TObject*) {
  TSyncLock lock(*FModule->Lock());
  // The button's item index is used as OvrEnv directly, since its item 0 is "---".
  FModule->Engine()->SetOvrEnv(FForm->ButtonOvrEnv->ItemIndex());
  ShowEnvelopes(false);
}

void TEditorGlue::MonChange(TObject*) {
  TSyncLock lock(*FModule->Lock());
  FModule->Engine()->SetDisplayMode(FForm->ButtonMon->ItemIndex());
  // The display mode goes to both the engine and the display, keeping RefreshModes' later reads
  // consistent.
  FForm->TLScreen->SetDisplayMode(FForm->ButtonMon->ItemIndex());
}

void TEditorGlue::WeightingChange(TObject*) {
  TSyncLock lock(*FModule->Lock());
  FModule->Engine()->SetWeighting(FForm->ButtonWeighting->ItemIndex());  // also marks it changed
  // Redraws the button colours so the weighting button lights when the weighting is not off.
  RefreshColours();
}

void TEditorGlue::EnvelopeEdited(TObject*, TEnvelope& env) {
  TSyncLock lock(*FModule->Lock());
  TTalvern& e = *FModule->Engine();
  // The edited curve always goes to whichever envelope is current at the time of the edit.
  e.StoreEnvelope(e.CurEnv(), env);
}

void TEditorGlue::CopyPopup(TObject*, TStringList* items) {
  TSyncLock lock(*FModule->Lock());
  const int32_t cur = FModule->Engine()->CurEnv();
  // Names come from the overlay button. Entry 0 ("---") is skipped, as is entry cur + 1 (the
  // current envelope itself). Each item carries envelope index i - 1; for example, with cur 0 the
  // list holds entries 2 to 9 with indices 1 to 8.
  const TStringList& names = FForm->ButtonOvrEnv->Values();
  for (int i = 1; i < names.Count(); ++i)
    if (i != cur + 1) items->AddObject(names.Strings(i), i - 1);
}

void TEditorGlue::CopyCommand(TObject*, intptr_t envelope) {
  TSyncLock lock(*FModule->Lock());
  TTalvern& e = *FModule->Engine();
  const int32_t target = static_cast<int32_t>(envelope);
  // Rejects commands outside the envelope range before any record is touched.
  if (target < 0 || target >= TFormKnobs::kEnvelopes) return;
  // A local copy of the source record is taken before StoreEnvelope writes the target.
  const TEnvelope source = *e.EnvelopeRecord(e.CurEnv());
  e.StoreEnvelope(target, source);
  // The display only needs the overlay redrawn when the copy landed on the overlaid envelope.
  if (e.OvrEnv() == target + 1) ShowEnvelopes(false);
}

void TEditorGlue::OrderChange(TObject* sender) {
  auto* button = dynamic_cast<TGraphicButton*>(sender);
  // The slot is the button's Tag; item - 1 is the stage, so item 0 ("Off") passes -1.
  if (!button) return;
  {
    TSyncLock lock(*FModule->Lock());
    FModule->Engine()->ChooseStage(button->Tag, button->ItemIndex() - 1);
  }
  // Runs after the inner lock scope has closed; RefreshOrder takes the lock itself.
  RefreshOrder();
}

// ---------------------------------------------------------------------------
// Setup page (the settings writes run outside the lock)

void TEditorGlue::SpeedChange(TObject*) {
  const int32_t index = FForm->HelpForm()->SetupButtonSpeed->ItemIndex();
  // Indexes outside the speed table are ignored, so neither the module nor the registry changes.
  if (index < 0 || index >= kSpectrumSpeeds) return;
  FModule->SpectrumSpeed = index;
  // Stored as decimal text under a key made of RegistryRoot and the host's product name.
  RegWriteString(RegistryRoot + FModule->ParamHost->ProductName, "SpectrumSpeed", std::to_string(index));
}

void TEditorGlue::SnappingChange(TObject*) {
  FModule->Snapping = FForm->HelpForm()->SwitchSetupSnapping->Checked();
  RegWriteBool(RegistryRoot + FModule->ParamHost->ProductName, "Snapping", FModule->Snapping);
  // Snapping takes effect on the display at once, as well as being saved.
  FForm->TLScreen->SnapToBands = FModule->Snapping;
}

void TEditorGlue::AutoOverlayChange(TObject*) {
  FModule->AutoOverlay = FForm->HelpForm()->SwitchSetupAutoOverlay->Checked();
  RegWriteBool(RegistryRoot + FModule->ParamHost->ProductName, "AutoOverlay", FModule->AutoOverlay);
}

void TEditorGlue::PreOutGainChange(TObject*) {
  FModule->PreOutGain = FForm->HelpForm()->SwitchSetupPreOutGain->Checked();
  RegWriteBool(RegistryRoot + FModule->ParamHost->ProductName, "PreOutGain", FModule->PreOutGain);
}

// ---------------------------------------------------------------------------
// Readouts and the audition filter

void TEditorGlue::RmsClick(TObject*) { FModule->RequestMeterReset(); }
void TEditorGlue::ClipClick(TObject*) { FModule->RequestClipReset(); }

void TEditorGlue::FilterChanged(bool enabled, float frequency, float bandwidth) {
  // Forwards the display's audition filter settings to the module unchanged.
  FModule->RequestFilter(enabled, frequency, bandwidth);
}

// ---------------------------------------------------------------------------
// Knob mode

void TEditorGlue::KnobMode(TObject*) {
  TSyncLock lock(*FModule->Lock());
  TTalvern& e = *FModule->Engine();
  // GraphVisible 1 is what lets RefreshKnobs run. The envelopes are simplified before
  // ShowEnvelopes, so the display shows the reduced curves the knobs will edit.
  e.SetGraphVisible(1);
  e.SimplifyForKnobs();
  ShowEnvelopes(true);
  RefreshKnobs();
}

void TEditorGlue::GraphMode(TObject*) {
  TSyncLock lock(*FModule->Lock());
  // With GraphVisible 0, later RefreshKnobs calls return early.
  FModule->Engine()->SetGraphVisible(0);
}

namespace {

// The point a knob edits; null when the record has no such point (a damaged program).
TEnvelopePoint* KnobPoint(TTalvern& e, int32_t tag, TEnvelope*& record) {
  // Tag 53, for example, is kind 5, point 3.
  const int kind = tag / 10, point = tag % 10;
  record = e.EnvelopeRecord(kind);
  // Returns null for a missing point, but record is still set whenever the envelope exists, so
  // callers can fall back to DefValue.
  if (!record || point >= record->PointCount) return nullptr;
  return &record->Points[point];
}

}  // namespace

// The range is always set to 0..kKnobRange. aDef and aCur are only written when the envelope
// record exists, and a missing point reads as the record's DefValue.
void TEditorGlue::KnobRange(TObject* sender, int32_t& aMin, int32_t& aMax, int32_t& aDef, int32_t& aCur) {
  auto* knob = dynamic_cast<TGraphicKnob*>(sender);
  if (!knob) return;
  TSyncLock lock(*FModule->Lock());
  TEnvelope* record = nullptr;
  TEnvelopePoint* point = KnobPoint(*FModule->Engine(), knob->Tag, record);
  aMin = 0;
  aMax = kKnobRange;
  if (!record) return;
  const bool inverted = knob->Tag / 10 == kPanKind;
  const double level = point ? point->y : record->DefValue;
  // The default is scaled without the pan inversion; only the current position is inverted.
  aDef = RoundEven(static_cast<double>(record->DefValue) * kKnobRange);
  // For example, a pan level of 0.3 gives round(0.7 * 1000000) = 700000.
  aCur = RoundEven((inverted ? 1 - level : level) * kKnobRange);
}

void TEditorGlue::KnobChange(TObject* sender) {
  auto* knob = dynamic_cast<TGraphicKnob*>(sender);
  if (!knob) return;
  TSyncLock lock(*FModule->Lock());
  TEnvelope* record = nullptr;
  TEnvelopePoint* point = KnobPoint(*FModule->Engine(), knob->Tag, record);
  if (!point) return;
  // For example, position 250000 gives 0.25, stored as 0.75 for the pan kind.
  const double v = static_cast<double>(knob->Value()) / kKnobRange;
  point->y = static_cast<float>(knob->Tag / 10 == kPanKind ? 1 - v : v);
  UpdateKnobLabel(knob->Tag);
  // Marks only the edited envelope kind as changed; the display is redrawn later, on end of drag.
  FModule->Engine()->MarkEnvelopeChanged(knob->Tag / 10);
}

void TEditorGlue::KnobEndDrag(TObject* sender) {
  auto* knob = dynamic_cast<TGraphicKnob*>(sender);
  if (!knob) return;
  TSyncLock lock(*FModule->Lock());
  TTalvern& e = *FModule->Engine();
  const int32_t kind = knob->Tag / 10;
  // Redraws only when the edited envelope is the current one or the overlaid one (OvrEnv = kind +
  // 1).
  if (kind == e.CurEnv() || kind + 1 == e.OvrEnv()) ShowEnvelopes(true);
}

void TEditorGlue::UpdateKnobLabel(int32_t tag) {
  TGraphicLabel* label = FForm->KnobsForm()->LabelOfTag(tag);
  if (!label) return;
  TEnvelope* record = nullptr;
  TEnvelopePoint* point = KnobPoint(*FModule->Engine(), tag, record);
  // A label whose point is missing shows the record's DefValue; a label with no record is left
  // unchanged.
  if (!record) return;
  std::string text;
  TTalvern::FormatEnvelopeValue(tag / 10, true, point ? point->y : record->DefValue, text);
  label->SetCaption(text);
}

// ---------------------------------------------------------------------------
// Creation

TComponent* CreateEditorForm(TEffParameters* module, void* sysWindow) {
  // The form has no owner, so the catch below is what frees it on failure.
  auto* form = new TFormEditor(nullptr);
  try {
    form->CreateIn(reinterpret_cast<platform::ui::Handle>(sysWindow));
    auto* glue = new TEditorGlue(form, module);
    TSyncLock lock(*module->Lock());
    // The link is set and the first refreshes run while the same lock is held.
    module->SetEditorLink(glue);  // also restarts the meters at the next block
    glue->ShowEnvelopes(true);
    glue->RefreshColours();
    glue->RefreshModes();
    glue->RefreshOrder();
    glue->RefreshKnobs();
    form->KnobsForm()->PostToHelper(module->Engine()->GraphVisible() ? TFormKnobs::kMsgShow : TFormKnobs::kMsgHide, 0);
    // The host's sample rate reaches the display through a posted message, like the processing
    // side's updates.
    form->PostToHelper(emSampleRate, module->ParamHost->SampleRate());
  } catch (...) {
    delete form;  // the glue goes first and unlinks itself
    throw;
  }
  return form;
}
