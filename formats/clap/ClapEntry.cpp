// Talvern.clap's one export, `clap_entry`: the CLAP adapter over the
// plug-in's own VST 2.x entry. The library's load hooks (compiled into the
// binary) make the skin module at load, as for the VST 2.x library.
#include <cstring>

#include "formats/clap/ClapPlugin.h"
#include "plugin/PluginEntry.h"

namespace {

bool CLAP_ABI Init(const char*) { return true; }
void CLAP_ABI Deinit() {}
const void* CLAP_ABI GetFactory(const char* id) {
  return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? formats::clap::Factory(&KesPluginMain) : nullptr;
}

}  // namespace

extern "C" {
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
    extern const clap_plugin_entry clap_entry;
const clap_plugin_entry clap_entry = {CLAP_VERSION, Init, Deinit, GetFactory};
}
