// The plug-in's entry and its load hooks (see PluginEntry.h).
#include "classlib/Dialogs.h"
#include "host/VSTWrapper.h"
#include "platform/LibraryHooks.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginFactory.h"

// The title is set before LibraryAttachWith runs the skin module maker.
extern "C" void KesLibraryAttach() {
  SetApplicationTitle("Kestrune Talvern VST");
  LibraryAttachWith(CreateSkinModule);
}

extern "C" void KesLibraryDetach() { LibraryDetach(); }

// Each call builds one new instance through the shared factory, or returns null.
extern "C" AEffect* KesPluginMain(audioMasterCallback audioMaster) {
  return PluginMainWith(audioMaster, PluginFactory());
}
