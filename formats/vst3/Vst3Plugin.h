#pragma once
// The VST3 adapter: one class per instance that is both the processor
// component and the edit controller (a single-component effect) over the
// VST 2.x effect through the shared EffectAdapter, its editor view, and the
// factory of that one class. The binary's entry (Vst3Entry.cpp) hands the
// plug-in's own VST 2.x entry to Factory; the fuzz targets and tests hand
// theirs.
//
// What a host gets: one stereo input and output bus (mono in and out through
// the effect's mono path when the host asks for it); 32-bit samples; the
// effect's parameters with their indexes as ids, normalized values 0..1
// (list parameters with their step counts), titles, units and value texts
// both ways, the fillers hidden; changes applied at their sample offsets; the
// 17 programs as the root unit's program list with a program-change
// parameter; the editor's gestures as begin, perform and end edit on the
// host's component handler; state as the effect's bank chunk behind a header
// of ours; latency 0; the editor in an X11 or Win32 parent, idled by the
// host's run loop on Linux.
//
// Threads: everything but process runs on the host's UI thread; process on
// the audio thread.

#include "formats/EffectAdapter.h"
#include "formats/vst3/Vst3Abi.h"

namespace formats::vst3 {

// The class id of the plug-in (the component and the controller are one).
constexpr ::vst3::Tuid kClassId = ::vst3::MakeTuid(0x4B657354, 0x616C7665, 0x726E5633, 0x46784479);
// The program-change parameter's id, apart from the effect's indexes.
constexpr ::vst3::ParamID kProgramParamId = 0x10000;
// The id of the root unit's program list.
constexpr ::vst3::ProgramListID kProgramListId = 1;
constexpr const char kPluginName[] = "Kestrune Talvern";
constexpr const char kVendor[] = "Kestrune";

// The factory (a new reference) whose instances wrap the effect `entry` makes.
::vst3::IPluginFactory* Factory(PluginEntry entry);

}  // namespace formats::vst3
