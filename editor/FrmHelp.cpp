/*
 * Builds the help overlay on the skin's help picture: one full-size canvas that never refreshes on
 * a timer, then five controls in a single right-hand column at x 492. From the top they are the
 * speed selector at 346, three switches at 364, 382 and 400, and the Help button at 426. The
 * constructor only lays the controls out and gives them captions; their values are set elsewhere.
 * A press on the bare canvas hides the form, and the Help button opens a document whose path comes
 * from the registry.
 */
#include "editor/FrmHelp.h"

#include "editor/SkinForm.h"
#include "host/RegUtils.h"
#include "host/VSTWrapper.h"
#include "platform/Shell.h"

namespace {
constexpr uint32_t kFace = 0x00A1B9C4;
}

TFormHelp::TFormHelp(TComponent* owner) : TVCLForm(owner) {
  // PrepareSkinForm throws when there is no skin module, so construction stops before any control
  // exists.
  TEffectDataModule& skin = PrepareSkinForm(*this, 600, 480);
  GraphicCanvas1 = AddSkinCanvas(*this, skin.HelpImage, 0);
  GraphicCanvas1->OnMouseDown = TMouseEvent::Bind(this, &TFormHelp::CanvasMouseDown);

  // Every control shares this column, size and canvas; only its top differs, in steps of 18
  // pixels.
  auto place = [this](TGraphicElement* e, const char* name, int32_t top) {
    e->SetName(name);
    e->SetBounds(492, top, 90, 18);
    e->SetParent(this);
    e->SetGfxCanvas(GraphicCanvas1);
    e->SetColor(kFace);
  };
  ButtonHelp = new TGraphicButton(this);
  place(ButtonHelp, "ButtonHelp", 426);
  ButtonHelp->SetAlignment(taCenter);
  TStringList help;
  help.Add("Help");
  ButtonHelp->SetValues(help);
  ButtonHelp->OnAltClick = TNotifyEvent::Bind(this, &TFormHelp::ButtonHelpClick);

  SetupButtonSpeed = new TGraphicButton(this);
  place(SetupButtonSpeed, "SetupButtonSpeed", 346);
  SetupButtonSpeed->SetAlignment(taCenter);
  // Index -1 leaves no speed selected until a value is set on the control.
  SetupButtonSpeed->SetItemIndex(-1);
  SetupButtonSpeed->ShowPopup = true;

  // Each row holds the address of its member, so the loop below stores every new switch in its own
  // field.
  const struct {
    TGraphicSwitch** Field;
    const char* Name;
    const char* Caption;
    int32_t Top;
  } switches[] = {{&SwitchSetupSnapping, "SwitchSetupSnapping", "Snapping", 364},
                  {&SwitchSetupAutoOverlay, "SwitchSetupAutoOverlay", "Auto Overlay", 382},
                  {&SwitchSetupPreOutGain, "SwitchSetupPreOutGain", "Pre Out Gain", 400}};
  for (const auto& s : switches) {
    auto* sw = new TGraphicSwitch(this);
    place(sw, s.Name, s.Top);
    sw->SetCaption(s.Caption);
    *s.Field = sw;
  }
}

// Presses on the setup controls go to the controls; one on the picture itself hides the overlay.
void TFormHelp::CanvasMouseDown(TObject*, TMouseButton, TShiftState, int32_t, int32_t) { Hide(); }

void TFormHelp::ButtonHelpClick(TObject*) {
  // The product name is fixed here: the document belongs to this product's installation.
  const std::string document = RegReadString(RegistryRoot + "Kestrune Talvern VST", "HelpIndex");
  if (!document.empty()) platform::OpenDocument(document);
}
