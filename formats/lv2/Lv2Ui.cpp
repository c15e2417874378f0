// The editor as an LV2 X11 UI: the effect's own editor, opened in the host's
// parent window on the instance it reaches through instance access, idled by
// the host through the idle interface. The effect's edits go back to the
// host as control port writes (with touch, when the host gives it), so the
// host shows and records them.
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <vector>

#include "formats/lv2/Lv2Instance.h"
#include "formats/lv2/Lv2Plugin.h"
#include "platform/ui/ChildWindow.h"

namespace formats::lv2 {
namespace {

const void* Feature(const LV2_Feature* const* features, const char* uri) {
  for (; features && *features; ++features)
    if ((*features)->URI && std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
  return nullptr;
}

struct Ui {
  Instance* S = nullptr;
  LV2UI_Write_Function Write = nullptr;
  LV2UI_Controller Controller = nullptr;
  const LV2UI_Resize* Resize = nullptr;
  const LV2UI_Touch* Touch = nullptr;

  void WritePort(int32_t index, float value) {
    Write(Controller, static_cast<uint32_t>(index), sizeof value, 0, &value);
  }
  void WriteAll() {
    for (const ParamDesc& d : S->A->Params()) WritePort(d.Index, static_cast<float>(S->A->GetPlain(d.Index)));
  }
};

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char* uri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
  try {
    auto* s = static_cast<Instance*>(const_cast<void*>(Feature(features, LV2_INSTANCE_ACCESS_URI)));
    void* parent = const_cast<void*>(Feature(features, LV2_UI__parent));
    // Without instance access or a parent there is nothing to show: the host
    // falls back to its own controls.
    if (!s || s->Magic != Instance::kMagic || !parent || !write || !widget || !uri || std::strcmp(uri, kPluginUri) != 0)
      return nullptr;
    auto ui = std::make_unique<Ui>();
    ui->S = s;
    ui->Write = write;
    ui->Controller = controller;
    ui->Resize = static_cast<const LV2UI_Resize*>(Feature(features, LV2_UI__resize));
    ui->Touch = static_cast<const LV2UI_Touch*>(Feature(features, LV2_UI__touch));
    if (!s->A->OpenEditor(parent)) return nullptr;
    int w = 0, h = 0;
    if (ui->Resize && ui->Resize->ui_resize && s->A->EditorSize(w, h)) ui->Resize->ui_resize(ui->Resize->handle, w, h);
    if (ui->Resize && ui->Resize->ui_resize) {
      const LV2UI_Resize* r = ui->Resize;
      s->OnResize = [r](int width, int height) { return r->ui_resize(r->handle, width, height) == 0; };
    }
    const uintptr_t child = platform::ui::LastChildWindow(reinterpret_cast<uintptr_t>(parent));
    *widget = reinterpret_cast<LV2UI_Widget>(child ? child : reinterpret_cast<uintptr_t>(parent));
    s->ValuesMoved.store(false);
    return ui.release();
  } catch (...) {
    return nullptr;
  }
}

void Cleanup(LV2UI_Handle h) {
  auto* ui = static_cast<Ui*>(h);
  ui->S->OnResize = nullptr;
  ui->S->A->CloseEditor();
  delete ui;
}

// The host's values reach the effect through the ports at its next block.
void PortEvent(LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {}

int Idle(LV2UI_Handle h) {
  auto* ui = static_cast<Ui*>(h);
  EffectAdapter& a = *ui->S->A;
  a.IdleEditor();
  bool overflowed = false;
  std::vector<ParamEdit> edits;
  a.Edits().TryDrain([&](const ParamEdit& e) { edits.push_back(e); }, overflowed);
  for (const ParamEdit& e : edits) {
    if (!a.ValidParam(e.Index)) continue;
    if (e.What == ParamEdit::Change)
      ui->WritePort(e.Index, static_cast<float>(a.ToPlain(e.Index, e.Value)));
    else if (ui->Touch && ui->Touch->touch)
      ui->Touch->touch(ui->Touch->handle, static_cast<uint32_t>(e.Index), e.What == ParamEdit::Begin);
  }
  if (overflowed || ui->S->ValuesMoved.exchange(false)) ui->WriteAll();
  return 0;
}

const LV2UI_Idle_Interface kIdle = {Idle};

const void* ExtensionData(const char* uri) {
  return uri && std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr;
}

const LV2UI_Descriptor kUi = {kUiUri, Instantiate, Cleanup, PortEvent, ExtensionData};

}  // namespace

const LV2UI_Descriptor* UiDescriptor() { return &kUi; }

}  // namespace formats::lv2
