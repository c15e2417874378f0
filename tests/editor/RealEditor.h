#pragma once
// A real effect instance, made as the library entry makes it, whose editor
// (the real editor form and glue) opens in a 600 x 480 host window of the
// headless window system, with a test registry and recorded message boxes.
// Fixtures derive from it and drive the editor with the mouse and the host's
// calls.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/EffDataModule.h"
#include "editor/FrmEditor.h"
#include "host/VSTEditorBase.h"
#include "platform/Shell.h"
#include "platform/testing/RecordingMessageBox.h"
#include "platform/testing/TestRegistry.h"
#include "platform/ui/HeadlessWindows.h"
#include "tests/support/InProcessPlugin.h"

// Takes the documents the editor opens (the help file) instead of the desktop.
class RecordingOpener : public platform::DocumentOpener {
public:
  RecordingOpener() { FPrevious = platform::SetDocumentOpener(this); }
  ~RecordingOpener() override { platform::SetDocumentOpener(FPrevious); }
  bool Open(const std::string& path) override {
    Opened.push_back(path);
    return true;
  }
  std::vector<std::string> Opened;

private:
  platform::DocumentOpener* FPrevious;
};

class RealEditor : public ::testing::Test {
protected:
  static constexpr int32_t kHostX = 40, kHostY = 24;

  // windows: the headless window system to run in (a recording one, say).
  explicit RealEditor(std::unique_ptr<platform::ui::HeadlessWindowSystem> windows =
                          std::make_unique<platform::ui::HeadlessWindowSystem>())
      : FWindows(std::move(windows)), Ws(*FWindows) {}

  void SetUp() override {
    FPrevious = platform::ui::SetWindowSystem(&Ws);
    Host = Ws.CreateHostWindow({kHostX, kHostY, kHostX + 599, kHostY + 479});
    Skin = std::make_unique<TEffectDataModule>(nullptr);
    const testsupport::PluginParts plugin = testsupport::NewPlugin();
    Module = plugin.Module;
    Effect = plugin.Effect;
    E = plugin.E;
  }
  void TearDown() override {
    if (E) Dispatch(effClose);
    Skin.reset();
    platform::ui::SetWindowSystem(FPrevious);
  }

  VstIntPtr Dispatch(VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0) {
    return E->dispatcher(E, op, index, value, ptr, opt);
  }
  void Open() {
    ASSERT_EQ(Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(Host)), 1);
    Idle(2);
    ASSERT_NE(Form(), nullptr);
  }
  TFormEditor* Form() {
    auto* ed = dynamic_cast<TVSTEditorBase*>(Effect->getEditor());
    return ed ? dynamic_cast<TFormEditor*>(ed->Form()) : nullptr;
  }
  TTalvern& Engine() { return *Module->Engine(); }
  // The host's idle calls, 20 ms apart.
  void Idle(int times = 1) {
    for (int i = 0; i < times; ++i) {
      Ws.Advance(20);
      Dispatch(effEditIdle);
    }
  }
  // Screen point of a point inside a control of the editor form or of one of
  // its embedded forms (formTop: the embedded form's top in the editor).
  static std::pair<int32_t, int32_t> At(const TControl* c, int32_t dx, int32_t dy, int32_t formTop = 0) {
    return {kHostX + c->Left() + dx, kHostY + formTop + c->Top() + dy};
  }
  void ClickAt(std::pair<int32_t, int32_t> p, int button = 0) {
    Ws.MouseMove(p.first, p.second);
    Ws.MouseDown(button, p.first, p.second);
    Ws.MouseUp(button, p.first, p.second);
    Idle();
  }
  void Click(const TControl* c, int32_t formTop = 0) { ClickAt(At(c, c->Width() / 2, c->Height() / 2, formTop)); }

  platform::testing::TestRegistry Reg;
  platform::testing::RecordingMessageBox Boxes;

private:
  std::unique_ptr<platform::ui::HeadlessWindowSystem> FWindows;

protected:
  platform::ui::HeadlessWindowSystem& Ws;
  platform::ui::Handle Host = 0;
  std::unique_ptr<TEffectDataModule> Skin;
  TEffParameters* Module = nullptr;
  TVSTEffectBase* Effect = nullptr;
  AEffect* E = nullptr;

private:
  platform::ui::WindowSystem* FPrevious = nullptr;
};
