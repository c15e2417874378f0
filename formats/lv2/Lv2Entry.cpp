// Talvern.lv2's library exports: `lv2_descriptor` and `lv2ui_descriptor`,
// the LV2 adapter over the plug-in's own VST 2.x entry. The library's load
// hooks (compiled into the binary) make the skin module at load.
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include "formats/lv2/Lv2Plugin.h"
#include "plugin/PluginEntry.h"

extern "C" {

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? formats::lv2::Descriptor(&KesPluginMain) : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? formats::lv2::UiDescriptor() : nullptr;
}
}
