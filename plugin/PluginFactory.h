#pragma once
// What the library makes: the skin module (on load) and, for every instance,
// the parameter set with the editor wired to it and the effect object over
// it. The library's `main` uses this factory; the tests, the benchmarks and
// the tools that run the plug-in in their own process use the same one.

#include "host/VSTWrapper.h"

// The skin module, for LibraryAttachWith.
TComponent* CreateSkinModule();

// The parameter set (its editor is the editor form) and the effect object, for PluginMainWith.
const TPluginFactory& PluginFactory();
