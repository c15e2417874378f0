#pragma once
// The CLAP adapter: one CLAP plug-in (id "com.kestrune.talvern") over the
// VST 2.x effect through the shared EffectAdapter. The binary's entry
// (ClapEntry.cpp) hands the plug-in's own VST 2.x entry to ClapFactory; the
// fuzz targets and tests hand theirs.
//
// What a host gets: one stereo input and output (in place allowed; a mono
// configuration through the effect's mono path); the effect's parameters by
// index as stable ids, steps as stepped values, fillers hidden; parameter
// events applied at their sample; the effect's edits as gestures and values,
// through request_flush when no processing runs; the state marked dirty when
// the user changed it in the editor (a gesture ended, a program chosen from
// its menu), never for loads the host asked for; state as the effect's bank
// chunk behind a header of ours; latency 0; the editor embedded in an X11 or
// Win32 parent, idled by a host timer; programs by index and .fxp/.fxb files
// through preset-load.

#include "formats/EffectAdapter.h"
#include "formats/clap/ClapAbi.h"

namespace formats::clap {

constexpr const char kPluginId[] = "com.kestrune.talvern";

// The factory of one plug-in whose instances wrap the effect `entry` makes.
const clap_plugin_factory* Factory(PluginEntry entry);
const clap_plugin_descriptor* Descriptor();

}  // namespace formats::clap
