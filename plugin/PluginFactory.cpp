/*
 * Supplies the plug-in's factory: for each instance a fresh parameter module whose host builds the
 * editor on request, and an effect object over that host and module; the skin module is made
 * separately.
 */
#include "plugin/PluginFactory.h"

#include "editor/EditorGlue.h"
#include "editor/EffDataModule.h"
#include "effect/EffParams.h"
#include "host/DAudioEffect.h"
#include "host/VSTEffectBase.h"
#include "params/VSTParameterHost.h"

namespace {

TComponent* CreateParameters(TVSTParameterHost*& host) {
  auto* module = new TEffParameters(nullptr);
  host = module->ParamHost;
  // The lambda captures the module, so each editor the host asks for is built over this same
  // parameter set.
  host->OnCreateEditor = [module](void* parent) -> TComponent* { return CreateEditorForm(module, parent); };
  return module;
}

AudioEffect* CreateEffect(audioMasterCallback audioMaster, TVSTParameterHost* host, TComponent*& module) {
  return new TVSTEffectBase(audioMaster, host, module);
}

const TPluginFactory kFactory{CreateParameters, CreateEffect};

}  // namespace

TComponent* CreateSkinModule() { return new TEffectDataModule(nullptr); }

const TPluginFactory& PluginFactory() { return kFactory; }
