/*
 * Process-wide state and entry points for a VST 2 plug-in. LibraryAttachWith builds the shared
 * skin module and LibraryDetach deletes it. PluginMainWith then asks the host for its version and
 * refuses to go on without both a version and that module. It builds the parameters through the
 * factory and reads two per-product start-up options. Last it creates the effect and hands its
 * AEffect to the host. Every failure shows a message and returns nullptr.
 */
#include "host/VSTWrapper.h"

#include <exception>

#include "classlib/Dialogs.h"
#include "classlib/SysUtils.h"
#include "host/DAudioEffect.h"
#include "host/RegUtils.h"
#include "params/VSTParameterHost.h"
#include "platform/Fpu.h"

TComponent* SkinModule = nullptr;
int32_t HostVersion = 0;
std::string RegistryRoot;
std::string MakerName;
bool ForceVST23 = false;
bool DisableVST23 = false;

// DisableVST23 wins over both other inputs: HostVersion 2400 with DisableVST23 set gives false,
// while HostVersion 2000 with ForceVST23 set gives true.
bool VST23Mode() { return (HostVersion >= 2300 || ForceVST23) && !DisableVST23; }

// A start-up option: a parse failure (missing, empty, not a number) gives 0,
// above 1 gives 1, negative gives 0.
static bool ReadOption(const std::string& key, const char* name) {
  int v;
  if (!TryStrToInt(RegReadString(key, name), v)) v = 0;
  if (v > 1) v = 1;
  if (v < 0) v = 0;
  return v != 0;
}

static platform::FPUStateArea gLoadFpuArea;

void LibraryAttachWith(TComponent* (*createSkin)()) {
  // The FPU state is saved before the module's creation and restored after it, on success and on
  // failure, so nothing the creation does to it stays behind.
  platform::SaveFPUState(gLoadFpuArea);
  SkinModule = nullptr;
  try {
    SkinModule = createSkin();
  } catch (const std::exception& e) {
    ShowMessage(std::string("Exception during creation of plug-in data module: ") + e.what());
    SkinModule = nullptr;
  } catch (...) {
    ShowMessage("Exception during creation of plug-in data module: unknown exception");
    SkinModule = nullptr;
  }
  platform::RestoreFPUState(gLoadFpuArea);
}

void LibraryDetach() {
  delete SkinModule;
  SkinModule = nullptr;
}

AEffect* PluginMainWith(audioMasterCallback audioMaster, const TPluginFactory& factory) {
  platform::FpuGuard guard;
  if (!audioMaster) return nullptr;
  // A host version of 0 is treated as a host that cannot run the plug-in.
  HostVersion = static_cast<int32_t>(audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f));
  if (HostVersion == 0) return nullptr;
  RegistryRoot = "Software\\Kestrune\\";
  MakerName = "Kestrune";
  // Only a successful LibraryAttachWith leaves SkinModule set, so it has to run before this.
  if (!SkinModule) {
    ShowMessage("Cannot initialize plug-in because its data module was not created");
    return nullptr;
  }

  TComponent* module = nullptr;
  TVSTParameterHost* host = nullptr;
  try {
    module = factory.CreateParameters(host);
  } catch (const std::exception& e) {
    ShowMessage(std::string("Exception during plug-in's params creation: ") + e.what());
    return nullptr;
  } catch (...) {
    ShowMessage("Exception during plug-in's params creation: unknown exception");
    return nullptr;
  }

  // The options are read per product: under the registry root followed by the parameter host's
  // product name.
  const std::string key = RegistryRoot + host->ProductName;
  ForceVST23 = ReadOption(key, "ForceVST23");
  DisableVST23 = ReadOption(key, "DisableVST23");

  std::string failure;
  try {
    AudioEffect* effect = factory.CreateEffect(audioMaster, host, module);
    return effect->getAeffect();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  ShowMessage("Exception during plug-in creation: " + failure);
  delete module;  // still ours when the effect never took it
  return nullptr;
}
