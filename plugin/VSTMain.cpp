// The exported entry of the plug-in library and its load hooks.
#include "classlib/Dialogs.h"
#include "host/VSTWrapper.h"
#include "platform/LibraryHooks.h"
#include "plugin/PluginFactory.h"

extern "C" void KesLibraryAttach() {
  SetApplicationTitle("Kestrune Talvern VST");
  LibraryAttachWith(CreateSkinModule);
}

extern "C" void KesLibraryDetach() { LibraryDetach(); }

// Exported as `main` (a .def file on Windows, an assembler name on Linux):
// C++ does not allow a function called main with this signature.
#if defined(_WIN32)
extern "C" AEffect* KesPluginMain(audioMasterCallback audioMaster);
#else
extern "C" __attribute__((visibility("default"))) AEffect* KesPluginMain(audioMasterCallback audioMaster) __asm__(
    "main");
#endif

extern "C" AEffect* KesPluginMain(audioMasterCallback audioMaster) {
  return PluginMainWith(audioMaster, PluginFactory());
}
