#pragma once
// TFormHelp: the help overlay. It covers the whole editor with a picture
// that explains the controls and carries the setup controls (spectrum speed
// and three switches, bound by the editor glue) and a "Help" button that
// opens the user's help document. A press on the picture outside its
// controls hides it.

#include "gfx/GraphicButton.h"
#include "gfx/GraphicCanvas.h"
#include "gfx/GraphicSwitch.h"

class TFormHelp : public TVCLForm {
public:
  explicit TFormHelp(TComponent* owner);

  TGraphicCanvas* GraphicCanvas1 = nullptr;
  TGraphicButton* ButtonHelp = nullptr;
  TGraphicButton* SetupButtonSpeed = nullptr;
  TGraphicSwitch* SwitchSetupSnapping = nullptr;
  TGraphicSwitch* SwitchSetupAutoOverlay = nullptr;
  TGraphicSwitch* SwitchSetupPreOutGain = nullptr;
  const char* ClassName() const override { return "TFormHelp"; }

private:
  void CanvasMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  void ButtonHelpClick(TObject* sender);
};
