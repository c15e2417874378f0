#pragma once
// The plug-in made in this process by its own factory (plugin/PluginFactory.h,
// what the library's `main` uses), for the tests, the benchmarks and the tools
// that drive an instance directly: no library to load, and the test sees the
// parameter set and the effect object behind the AEffect. Link kes_plugin.

#include <cstdint>

#include "effect/EffParams.h"
#include "host/VSTEffectBase.h"
#include "host/VSTWrapper.h"
#include "plugin/PluginFactory.h"

namespace testsupport {

// A host that answers only its version.
inline VstIntPtr QuietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

// The process-wide state `main` sets before it makes an instance: the
// registry root and maker the settings live under, the host's version.
inline void SetEntryState(int32_t hostVersion = 2400) {
  RegistryRoot = "Software\\Kestrune\\";
  MakerName = "Kestrune";
  HostVersion = hostVersion;
}

// One instance's parts. The effect owns the parameter set; effClose deletes both.
struct PluginParts {
  TEffParameters* Module = nullptr;
  TVSTEffectBase* Effect = nullptr;
  AEffect* E = nullptr;
};

// An instance as `main` makes it (the editor wired to the parameter set),
// talking to `host`, after SetEntryState. The caller closes it with effClose.
inline PluginParts NewPlugin(audioMasterCallback host = QuietHost) {
  SetEntryState();
  TVSTParameterHost* params = nullptr;
  TComponent* module = PluginFactory().CreateParameters(params);
  PluginParts p;
  p.Module = static_cast<TEffParameters*>(module);
  p.Effect = static_cast<TVSTEffectBase*>(PluginFactory().CreateEffect(host, params, module));
  p.E = p.Effect->getAeffect();
  return p;
}

}  // namespace testsupport
