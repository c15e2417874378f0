#pragma once
// A real form with one canvas filling a host window, for the toolkit's
// control tests, and the controls the real-window suites (X11 and Win32) put
// on one. FormFixture runs in the headless window system: the host window's
// client area lies at (kX, kY) on the screen, so form point (x, y) is screen
// point (kX + x, kY + y).

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "gfx/GraphicButton.h"
#include "gfx/GraphicCanvas.h"
#include "gfx/GraphicKnob.h"
#include "platform/ui/HeadlessWindows.h"

// A form of w x h in the host window with one canvas of the background
// colour over all of it (the caller shows it); false when the host window
// cannot take the form, which is then the caller's to delete all the same.
inline bool PutFormWithCanvas(platform::ui::Handle host, int32_t w, int32_t h, uint32_t background, TVCLForm*& form,
                              TGraphicCanvas*& canvas) {
  form = new TVCLForm(nullptr);
  form->SetBounds(0, 0, w, h);
  if (!form->CreateWindowIn(host)) return false;
  canvas = new TGraphicCanvas(form);
  canvas->SetParent(form);
  canvas->SetBounds(0, 0, w, h);
  canvas->SetColor(background);
  return true;
}

// A control of the form, drawn on its canvas.
template <class T>
T* AddControl(TVCLForm* form, TGraphicCanvas* canvas, int32_t l, int32_t t, int32_t w, int32_t h) {
  auto* c = new T(form);
  c->SetBounds(l, t, w, h);
  c->SetParent(form);
  c->SetGfxCanvas(canvas);
  return c;
}

// The knob the real-window suites drag: 48 x 48 at (l, t), over 0 .. 1000 at
// 500, a step a pixel; counts the drags' ends in endDrags.
inline TGraphicKnob* AddDragKnob(TVCLForm* form, TGraphicCanvas* canvas, int32_t l, int32_t t, int& endDrags) {
  auto* knob = AddControl<TGraphicKnob>(form, canvas, l, t, 48, 48);
  knob->SetStepFast(1);
  knob->SetOnGetParamRange([](TObject*, int32_t& lo, int32_t& hi, int32_t& def, int32_t& cur) {
    lo = 0;
    hi = 1000;
    def = 0;
    cur = 500;
  });
  knob->OnEndDrag = [&endDrags](TObject*) { ++endDrags; };
  return knob;
}

inline TStringList Strings(std::initializer_list<const char*> texts) {
  TStringList l;
  for (const char* t : texts) l.Add(t);
  return l;
}

// The button the real-window suites open: 80 x 20 at (20, 0), grey, with the
// values a .. e in a popup on its own base form (five rows of 20 pixels).
inline TGraphicButton* AddPopupButton(TVCLForm* form, TGraphicCanvas* canvas) {
  auto* button = AddControl<TGraphicButton>(form, canvas, 20, 0, 80, 20);
  button->SetColor(0x00646464);
  button->SetValues(Strings({"a", "b", "c", "d", "e"}));
  button->ShowPopup = true;
  button->PopupUseBase = true;
  return button;
}

// The form and canvas of kW x kH at (kX, kY) in the headless window system,
// with the controls AddControls puts there, shown and painted once.
template <int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Background>
class FormFixture : public ::testing::Test {
protected:
  static constexpr int32_t kX = X, kY = Y, kW = W, kH = H;
  static constexpr uint32_t kBackground = Background;  // 0x00BBGGRR

  void SetUp() override {
    FPrevious = platform::ui::SetWindowSystem(&Ws);
    Host = Ws.CreateHostWindow({kX, kY, kX + kW - 1, kY + kH - 1});
    ASSERT_TRUE(PutFormWithCanvas(Host, kW, kH, kBackground, Form, Canvas));
    AddControls();
    Form->Show();
    Ws.Advance(1);
  }
  void TearDown() override {
    delete Form;
    platform::ui::SetWindowSystem(FPrevious);
  }
  // The fixture's own controls, put on the form before it is shown.
  virtual void AddControls() {}
  template <class T>
  T* Add(int32_t l, int32_t t, int32_t w, int32_t h) {
    return AddControl<T>(Form, Canvas, l, t, w, h);
  }
  // Mouse at a point of the form, in screen coordinates.
  void Down(int32_t x, int32_t y, int button = 0) { Ws.MouseDown(button, kX + x, kY + y); }
  void Up(int32_t x, int32_t y, int button = 0) { Ws.MouseUp(button, kX + x, kY + y); }
  void Move(int32_t x, int32_t y) { Ws.MouseMove(kX + x, kY + y); }
  void Click(int32_t x, int32_t y, int button = 0) {
    Move(x, y);
    Down(x, y, button);
    Up(x, y, button);
  }
  // The screen's pixel at a point of the form.
  uint32_t At(int32_t x, int32_t y) { return Ws.ScreenPixel(kX + x, kY + y); }

  platform::ui::HeadlessWindowSystem Ws;
  platform::ui::Handle Host = 0;
  TVCLForm* Form = nullptr;
  TGraphicCanvas* Canvas = nullptr;

private:
  platform::ui::WindowSystem* FPrevious = nullptr;
};

// The selector controls' tests: a 300 x 300 form at (100, 150).
using ButtonFixture = FormFixture<100, 150, 300, 300, 0x00202020>;
