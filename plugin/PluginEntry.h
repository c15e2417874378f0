#pragma once
// The plug-in's entry and load hooks as the static library kes_plugin gives
// them to every binary that carries the effect: Talvern.so/.dll exports the
// entry as `main`; the format adapters' binaries (formats/) call it with a
// host callback of their own. Each binary compiles the OS's load hook
// (KES_LOADHOOK_SOURCE), which runs KesLibraryAttach/KesLibraryDetach.

#include "host/DAEffect.h"

// The whole `main` sequence of the plug-in: one new instance per call, or
// null (host without a version answer, no skin module, creation failed).
extern "C" AEffect* KesPluginMain(audioMasterCallback audioMaster);
