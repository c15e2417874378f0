#pragma once
// The LV2 adapter: one LV2 plug-in over the VST 2.x effect through the shared
// EffectAdapter, and the bundle's description written from the effect's own
// parameter table and factory bank.
//
// Ports: the effect's parameters by index (0..N-1) as control inputs, with
// plain values (0..1, or 0..Steps for the list parameters, which are
// enumerations), fillers not shown; then audio in L/R and out L/R. run()
// applies every control port whose value changed since the last block at the
// block's start. State: the effect's state (bank chunk behind our header) as
// one atom:Chunk property; a restore moves the values the ports are compared
// against, so only the host's later writes count as changes. Presets: the
// factory programs, each with its port values and its state.

#include <string>

#include "formats/EffectAdapter.h"

struct LV2_Descriptor;
struct LV2UI_Descriptor;

namespace formats::lv2 {

#define KES_LV2_URI "https://kestrune.com/plugins/talvern"
constexpr const char kPluginUri[] = KES_LV2_URI;
constexpr const char kUiUri[] = KES_LV2_URI "#ui";
constexpr const char kStateKey[] = KES_LV2_URI "#state";

const LV2_Descriptor* Descriptor(PluginEntry entry);
const LV2UI_Descriptor* UiDescriptor();

// Writes manifest.ttl, talvern.ttl and presets.ttl into `dir` for the
// library file `binary` (its name inside the bundle); false with `why`.
bool WriteBundle(PluginEntry entry, const std::string& dir, const std::string& binary, std::string& why);

// A port's symbol for the parameter named `name` at `index`.
std::string PortSymbol(const std::string& name, int32_t index);

}  // namespace formats::lv2
