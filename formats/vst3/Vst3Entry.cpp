// Talvern.vst3's exports: the factory and the module entry and exit each
// platform's hosts call (ModuleEntry/ModuleExit on Linux, InitDll/ExitDll on
// Windows), over the plug-in's own VST 2.x entry. The library's load hooks
// (compiled into the binary) make the skin module at load, as for the VST 2.x
// library; the entry and exit functions have nothing more to do.
#include "formats/vst3/Vst3Plugin.h"
#include "plugin/PluginEntry.h"

#if defined(_WIN32)
#define KES_VST3_EXPORT extern "C"
#else
#define KES_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Hosts call it with the interface's convention; without arguments the
// standard and the C convention are the same call.
KES_VST3_EXPORT vst3::IPluginFactory* GetPluginFactory() { return formats::vst3::Factory(&KesPluginMain); }

#if defined(_WIN32)
KES_VST3_EXPORT bool InitDll() { return true; }
KES_VST3_EXPORT bool ExitDll() { return true; }
#else
KES_VST3_EXPORT bool ModuleEntry(void*) { return true; }
KES_VST3_EXPORT bool ModuleExit() { return true; }
#endif
