#pragma once
// TFormEditor: the plug-in's main editor window, 600 x 480 and borderless,
// built inside the host's window. One canvas with the skin background holds
// the spectral envelope display with its axis strips, the envelope selector,
// the program and compare buttons, the envelope editing buttons, two
// parameter knobs and the mode selectors. It owns the knob-mode form and the
// help overlay.
//
// Other threads reach the form only through its posted messages (5120-5129);
// everything else runs on the window's thread. The editor glue wires the
// selectors, the copy menu, the order buttons and the readouts.

#include <cstdint>
#include <memory>

#include "editor/FrmHelp.h"
#include "editor/FrmKnobs.h"
#include "gfx/FrmDialogOverlay.h"
#include "gfx/GraphicButton.h"
#include "gfx/GraphicCanvas.h"
#include "gfx/GraphicGroup.h"
#include "gfx/GraphicImage.h"
#include "gfx/GraphicKnob.h"
#include "gfx/GraphicLabel.h"
#include "gfx/GraphicTLScreen.h"
#include "gfx/GraphicText.h"
#include "params/VSTParameterHost.h"

// What the form's messages ask of the editor glue.
class TEditorRefresh {
public:
  virtual ~TEditorRefresh() = default;
  virtual void RefreshColours() = 0;
  virtual void RefreshModes() = 0;
  virtual void RefreshOrder() = 0;
  virtual void RefreshKnobs() = 0;
  virtual void ShowEnvelopes(bool full) = 0;
};

class TFormEditor : public TVCLForm {
public:
  // The form's messages.
  enum : uint32_t {
    kMsgRepaintDisplay = 5120,
    kMsgRefreshColours = 5121,
    kMsgRefreshModes = 5122,
    kMsgUndoRedo = 5123,
    kMsgRmsDifference = 5124,
    kMsgClearRms = 5125,
    kMsgSampleRate = 5126,
    kMsgClip = 5127,
    kMsgRefreshOrder = 5128,
    kMsgRefreshKnobs = 5129,
    // A program was loaded on another thread: show its envelopes here, on the window's thread.
    kMsgShowEnvelopes = 5130,
  };
  static constexpr uint32_t kFace = 0x00A1B9C4;  // buttons without a colour of their own
  static constexpr uint32_t kClipLit = 0x002B2BFF;

  explicit TFormEditor(TComponent* owner);
  ~TFormEditor() override;
  // Creates the window as a hidden child of the host's window, then the
  // embedded forms as hidden children of it; throws when a window cannot be made.
  void CreateIn(platform::ui::Handle parent);

  TGraphicCanvas* GraphicCanvas1 = nullptr;
  TGraphicTLScreen* TLScreen = nullptr;
  TGraphicLabel* FreqLabel = nullptr;
  TGraphicTLLabel* GraphicTLLabel1 = nullptr;
  TGraphicTLLabel* GraphicTLLabel2 = nullptr;
  TGraphicTLLabel* GraphicTLLabel3 = nullptr;
  TGraphicGroup* GroupCurEnv = nullptr;
  TGraphicButton* ButtonPreset = nullptr;
  TGraphicButton* ButtonXchg = nullptr;
  TGraphicButton* ButtonCpy = nullptr;
  TGraphicButton* ButtonReset = nullptr;
  TGraphicKnob* GraphicKnob4 = nullptr;
  TGraphicText* GraphicText4 = nullptr;
  TGraphicKnob* GraphicKnob1 = nullptr;
  TGraphicText* GraphicText1 = nullptr;
  TGraphicButton* OrderButton0 = nullptr;
  TGraphicButton* GraphicButton1 = nullptr;
  TGraphicButton* GraphicButton3 = nullptr;
  TGraphicButton* ButtonOvrEnv = nullptr;
  TGraphicButton* ButtonUndo = nullptr;
  TGraphicButton* ButtonRedo = nullptr;
  TGraphicButton* ButtonResetEnv = nullptr;
  TGraphicButton* ButtonMon = nullptr;
  TGraphicLabel* LabelVersion = nullptr;
  TGraphicImage* GraphicImage1 = nullptr;
  TGraphicButton* ButtonCopy = nullptr;
  TGraphicButton* ButtonInvert = nullptr;
  TGraphicButton* ButtonAmplif = nullptr;
  TGraphicButton* ButtonAtten = nullptr;
  TGraphicButton* ButtonWeighting = nullptr;
  TGraphicButton* GraphicButton4 = nullptr;
  TGraphicButton* OrderButton1 = nullptr;
  TGraphicLabel* LabelRMSDiff = nullptr;
  TGraphicButton* ClipButton = nullptr;
  TGraphicButton* ButtonKnobs = nullptr;
  TGraphicButton* OrderButton2 = nullptr;
  TGraphicButton* OrderButton3 = nullptr;
  TGraphicButton* GraphicButton2 = nullptr;
  TVSTParameterHostProxy* HostProxy = nullptr;
  TVSTParameterSource* VSTParameterSource1 = nullptr;  // "InSlope"
  TVSTParameterSource* VSTParameterSource2 = nullptr;  // "Fluffy"
  TVSTParameterSource* VSTParameterSource3 = nullptr;  // "Detectr"
  TVSTParameterSource* VSTParameterSource4 = nullptr;  // "MSMode"
  TVSTParameterSource* VSTParameterSource5 = nullptr;  // "CMode"
  TVSTParameterSource* VSTParameterSource6 = nullptr;  // "MainOut"

  TGraphicButton* OrderButton(int slot) const { return FOrderButtons[slot]; }
  TFormHelp* HelpForm() const { return FHelp; }
  TFormKnobs* KnobsForm() const { return FKnobs; }
  // The message boxes and file dialogs shown in the editor where the OS has
  // no dialog program of its own.
  TInEditorDialogs* Dialogs() const { return FDialogs.get(); }
  bool UndoAvailable() const { return FUndoAvailable; }
  bool RedoAvailable() const { return FRedoAvailable; }

  // Fired (Sender: the form) when the user confirmed knob mode, before the knobs form shows.
  TNotifyEvent OnKnobMode;
  // The glue the refresh messages call (none: they do nothing); the form owns
  // it and frees it before anything else of the form goes.
  TEditorRefresh* Refresh = nullptr;

  // "n/a" for |x| >= 96 dB, else x with one decimal, from thousandths of a dB.
  static std::string RmsDifferenceText(intptr_t thousandths);
  const char* ClassName() const override { return "TFormEditor"; }

protected:
  bool FormMessage(TMessage& m) override;

private:
  TGraphicButton* AddButton(const char* name, int32_t l, int32_t t, int32_t w, int32_t h,
                            std::initializer_list<const char*> values, uint32_t color = kFace);
  TVSTParameterSource* AddSource(const char* name, const char* param);
  void SetUndoRedo(bool undoEnabled, bool redoEnabled);
  void UndoClick(TObject*);
  void RedoClick(TObject*);
  void ResetEnvClick(TObject*);
  void InvertClick(TObject*);
  void ScaleClick(TObject* sender);
  void KnobsClick(TObject*);
  void HotSpotMouseDown(TObject*, TMouseButton, TShiftState, int32_t, int32_t);

  bool FUndoAvailable = false;
  bool FRedoAvailable = false;
  TFormHelp* FHelp = nullptr;
  TFormKnobs* FKnobs = nullptr;
  std::unique_ptr<TInEditorDialogs> FDialogs;
  TGraphicButton* FOrderButtons[4] = {};
};

// The knob-mode confirmation's text (CR between lines, no line feed).
extern const char* const kKnobModeQuestion;
