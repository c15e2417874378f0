/*
 * A test host for LV2 plug-ins built on lilv. Open loads one bundle and sorts the plug-in's ports
 * into audio inputs, audio outputs and control inputs. The control inputs are connected to
 * FValues, so a parameter id is also its port index. It collects the presets and instantiates with
 * the options and URID features that World keeps alive. Start re-instantiates on a new rate or
 * block length and carries the state over. Process splits a block at event times. State moves as
 * lilv text and presets through the lilv world. A UI, loaded from its own library, reports writes,
 * touches and resizes into lists that tests collect.
 */
#include "hostkit/Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "platform/DynamicLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace hostkit {

// Owns the lilv world and instance, the URID tables, and the option and feature arrays. The
// plug-in and its UI get pointers into this object, so it lives on the heap, and its address stays
// fixed for the whole life of the Lv2Plugin.
struct Lv2Plugin::World {
  LilvWorld* W = lilv_world_new();
  const LilvPlugin* P = nullptr;
  LilvInstance* I = nullptr;
  // Ids maps a URI to its id and Uris[id - 1] holds the URI back. Id 0 stands for no URI.
  std::unordered_map<std::string, uint32_t> Ids;
  std::vector<std::string> Uris;
  LV2_URID_Map MapF{};
  LV2_URID_Unmap UnmapF{};
  // The plug-in reads the block length through a pointer in Options, so the value has to live
  // here.
  int32_t BlockLength = 4096;
  // Instantiate fills these, and the second entry stays all zero to end the list.
  LV2_Options_Option Options[2]{};
  LV2_Feature MapFeature{LV2_URID__map, &MapF}, UnmapFeature{LV2_URID__unmap, &UnmapF},
      OptionsFeature{LV2_OPTIONS__options, Options};
  // A null entry ends the feature list handed to the instance.
  const LV2_Feature* Features[4] = {&MapFeature, &UnmapFeature, &OptionsFeature, nullptr};
  // The UI's features, which it may keep for its lifetime.
  LV2UI_Resize UiResize{};
  LV2UI_Touch UiTouch{};

  World() {
    // The handles point at this World, which the captureless lambdas cast back.
    MapF = {this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<World*>(h)->Map(uri); }};
    UnmapF = {this, [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<World*>(h)->Unmap(id); }};
  }
  ~World() {
    // The instance is freed before the world it came from.
    if (I) lilv_instance_free(I);
    lilv_world_free(W);
  }
  uint32_t Map(const char* uri) {
    if (!uri) return 0;
    // Ids follow first use: Map("a") gives 1, Map("b") gives 2, and Map("a") again gives 1.
    auto [it, made] = Ids.emplace(uri, static_cast<uint32_t>(Uris.size() + 1));
    if (made) Uris.push_back(uri);
    return it->second;
  }
  // 0, or any id above the count handed out, gives nullptr.
  const char* Unmap(uint32_t id) { return id >= 1 && id <= Uris.size() ? Uris[id - 1].c_str() : nullptr; }
  LilvNode* Uri(const char* uri) { return lilv_new_uri(W, uri); }
  bool Is(const LilvPort* port, const char* cls) {
    // The temporary URI node is freed once the query is done.
    LilvNode* n = Uri(cls);
    const bool is = lilv_port_is_a(P, port, n);
    lilv_node_free(n);
    return is;
  }
  bool Has(const LilvPort* port, const char* property) {
    LilvNode* n = Uri(property);
    const bool has = lilv_port_has_property(P, port, n);
    lilv_node_free(n);
    return has;
  }
};

namespace {

// lilv's port-value callbacks: the host's control values by symbol.
void SetValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
  // Float, double and int atoms of matching size are taken, and any other type or size is ignored.
  // lilv calls this for each port value during state restore.
  auto* self = static_cast<Lv2Plugin*>(user);
  double v = 0;
  if (type == self->Map(LV2_ATOM__Float) && size == sizeof(float))
    v = *static_cast<const float*>(value);
  else if (type == self->Map(LV2_ATOM__Double) && size == sizeof(double))
    v = *static_cast<const double*>(value);
  else if (type == self->Map(LV2_ATOM__Int) && size == sizeof(int32_t))
    v = *static_cast<const int32_t*>(value);
  else
    return;
  self->SetBySymbol(symbol, v);
}

}  // namespace

Lv2Plugin::Lv2Plugin() : FW(std::make_unique<World>()) {}
// FW is a member, so the instance and world are freed after this body, once the UI library is
// gone.
Lv2Plugin::~Lv2Plugin() {
  UiClose();  // a host closes the UI before it frees the instance
  Stop();
  if (FUiLibrary) platform::FreeSharedLibrary(FUiLibrary);
}

uint32_t Lv2Plugin::Map(const std::string& uri) { return FW->Map(uri.c_str()); }
const char* Lv2Plugin::Unmap(uint32_t id) { return FW->Unmap(id); }

bool Lv2Plugin::Open(const std::string& bundlePath) {
  std::string path = bundlePath;
  // The file URI needs a trailing slash to name the directory, and an empty path becomes "/".
  if (path.empty() || path.back() != '/') path += '/';
  LilvNode* bundle = lilv_new_file_uri(FW->W, nullptr, path.c_str());
  lilv_world_load_bundle(FW->W, bundle);
  const LilvPlugins* all = lilv_world_get_all_plugins(FW->W);
  LILV_FOREACH(plugins, i, all) {
    const LilvPlugin* p = lilv_plugins_get(all, i);
    // If the bundle holds several plug-ins, the last one listed is used.
    if (lilv_node_equals(lilv_plugin_get_bundle_uri(p), bundle)) FW->P = p;
  }
  lilv_node_free(bundle);
  if (!FW->P) {
    FError = "no LV2 plug-in in " + bundlePath;
    return false;
  }
  const uint32_t ports = lilv_plugin_get_num_ports(FW->P);
  std::vector<float> lo(ports), hi(ports), def(ports);
  lilv_plugin_get_port_ranges_float(FW->P, lo.data(), hi.data(), def.data());
  for (uint32_t k = 0; k < ports; ++k) {
    const LilvPort* port = lilv_plugin_get_port_by_index(FW->P, k);
    const bool input = FW->Is(port, LV2_CORE__InputPort);
    if (FW->Is(port, LV2_CORE__AudioPort)) {
      (input ? FInPorts : FOutPorts).push_back(k);
    } else if (FW->Is(port, LV2_CORE__ControlPort) && input) {
      // Control inputs must be the lowest port indices, so that FValues[k] is port k. With
      // controls at ports 0, 1 and 3 and audio at 2, k = 3 meets a size of 2 and Open fails.
      if (k != FValues.size()) {
        FError = "the control inputs are not the first ports";
        return false;
      }
      ParamInfo info;
      info.Id = k;
      LilvNode* name = lilv_port_get_name(FW->P, port);
      info.Name = name ? lilv_node_as_string(name) : "";
      lilv_node_free(name);
      // Missing bounds become 0 and 1, and a missing default becomes the minimum.
      info.Min = std::isnan(lo[k]) ? 0 : lo[k];
      info.Max = std::isnan(hi[k]) ? 1 : hi[k];
      info.Default = std::isnan(def[k]) ? info.Min : static_cast<double>(def[k]);
      info.Stepped = FW->Has(port, LV2_CORE__integer);
      info.Hidden = FW->Has(port, LV2_PORT_PROPS__notOnGUI);
      FParams.push_back(info);
      FValues.push_back(static_cast<float>(info.Default));
      FSymbols.push_back(lilv_node_as_string(lilv_port_get_symbol(FW->P, port)));
    }
  }
  FAudioIn = static_cast<uint32_t>(FInPorts.size());
  FAudioOut = static_cast<uint32_t>(FOutPorts.size());
  LilvNode* presetClass = FW->Uri(LV2_PRESETS__Preset);
  LilvNodes* presets = lilv_plugin_get_related(FW->P, presetClass);
  LILV_FOREACH(nodes, i, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, i);
    // Each preset's data is loaded into the world so that SelectProgram and PresetLabel can later
    // find it there.
    lilv_world_load_resource(FW->W, preset);
    FPresets.push_back(lilv_node_as_uri(preset));
  }
  lilv_nodes_free(presets);
  lilv_node_free(presetClass);
  // The URIs are sorted so that program indices follow URI order.
  std::sort(FPresets.begin(), FPresets.end());
  // The first instance uses FRate.
  return Instantiate(FRate);
}

bool Lv2Plugin::Instantiate(double rate) {
  // The block length is set before instantiation so the plug-in sees it through the options
  // feature.
  FW->BlockLength = static_cast<int32_t>(FMaxFrames);
  FW->Options[0] = {LV2_OPTIONS_INSTANCE, 0, Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), Map(LV2_ATOM__Int),
                    &FW->BlockLength};
  FW->Options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  FW->I = lilv_plugin_instantiate(FW->P, rate, FW->Features);
  if (!FW->I) {
    FError = "the plug-in was not instantiated";
    return false;
  }
  FRate = rate;
  // Every new instance gets the control ports connected to FValues again.
  ConnectControls();
  return true;
}

void Lv2Plugin::ConnectControls() {
  // This relies on the control inputs being ports 0 to n-1.
  for (uint32_t k = 0; k < FValues.size(); ++k) lilv_instance_connect_port(FW->I, k, &FValues[k]);
}

std::string Lv2Plugin::Uri() const { return FW->P ? lilv_node_as_uri(lilv_plugin_get_uri(FW->P)) : ""; }
std::string Lv2Plugin::Name() {
  LilvNode* n = lilv_plugin_get_name(FW->P);
  std::string s = n ? lilv_node_as_string(n) : "";
  lilv_node_free(n);
  return s;
}
std::string Lv2Plugin::Vendor() {
  LilvNode* n = lilv_plugin_get_author_name(FW->P);
  std::string s = n ? lilv_node_as_string(n) : "";
  lilv_node_free(n);
  return s;
}
std::string Lv2Plugin::Version() {
  std::string v;
  // The result is "minor.micro", and a missing or non-integer part counts as 0, so minor 2 with no
  // micro gives "2.0".
  for (const char* what : {LV2_CORE__minorVersion, LV2_CORE__microVersion}) {
    LilvNode* pred = FW->Uri(what);
    LilvNode* n = lilv_world_get(FW->W, lilv_plugin_get_uri(FW->P), pred, nullptr);
    v += (v.empty() ? "" : ".") + std::to_string(n && lilv_node_is_int(n) ? lilv_node_as_int(n) : 0);
    lilv_node_free(n);
    lilv_node_free(pred);
  }
  return v;
}

// An id outside the control inputs reads as 0.
double Lv2Plugin::GetParam(uint32_t id) { return id < FValues.size() ? FValues[id] : 0; }

bool Lv2Plugin::SetParam(uint32_t id, double value) {
  if (id >= FValues.size()) return false;
  // The value is stored as a float in the connected buffer, and the plug-in reads it on its next
  // run.
  FValues[id] = static_cast<float>(value);
  return true;
}

void Lv2Plugin::SetBySymbol(const char* symbol, double value) {
  for (size_t k = 0; k < FSymbols.size(); ++k)
    if (symbol && FSymbols[k] == symbol) FValues[k] = static_cast<float>(value);
}

std::string Lv2Plugin::ParamText(uint32_t id, double value) {
  if (id >= FValues.size()) return "";
  if (std::isnan(value)) value = FValues[id];
  const LilvPort* port = lilv_plugin_get_port_by_index(FW->P, id);
  std::string text;
  if (LilvScalePoints* points = lilv_port_get_scale_points(FW->P, port)) {
    LILV_FOREACH(scale_points, i, points) {
      const LilvScalePoint* sp = lilv_scale_points_get(points, i);
      // The match uses exact float equality and the last match wins. Without a match, %g is used,
      // so 0.5 gives "0.5".
      if (lilv_node_as_float(lilv_scale_point_get_value(sp)) == static_cast<float>(value))
        text = lilv_node_as_string(lilv_scale_point_get_label(sp));
    }
    lilv_scale_points_free(points);
  }
  if (text.empty()) {
    char s[32];
    std::snprintf(s, sizeof s, "%g", value);
    text = s;
  }
  return text;
}

bool Lv2Plugin::Start(double sampleRate, uint32_t maxFrames) {
  // Start needs an instance, a positive rate (NaN fails this test) and a non-zero block length.
  if (!FW->I || !(sampleRate > 0) || maxFrames == 0) return false;
  Stop();
  if (sampleRate != FRate || maxFrames != FMaxFrames) {
    // A new rate or block length is a new instance, with the old one's state.
    std::vector<uint8_t> state;
    // If saving fails, the new instance still gets the current control values, because Instantiate
    // reconnects FValues.
    const bool saved = SaveState(state);
    lilv_instance_free(FW->I);
    FW->I = nullptr;
    FMaxFrames = maxFrames;
    if (!Instantiate(sampleRate) || (saved && !LoadState(state))) return false;
  }
  // The scratch buffer is sized to the maximum block, and Process grows it if a block is longer.
  FScratch.assign(maxFrames, 0.0f);
  lilv_instance_activate(FW->I);
  FActive = true;
  return true;
}

// Unlike Start, this activates without stopping first and without checking for an instance.
void Lv2Plugin::Activate() {
  lilv_instance_activate(FW->I);
  FActive = true;
}

void Lv2Plugin::Stop() {
  if (FActive && FW->I) lilv_instance_deactivate(FW->I);
  FActive = false;
}

void Lv2Plugin::Process(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
                        const std::vector<ParamEvent>& events) {
  // Scratch takes the outputs past the first when the host gives only one channel.
  if (FScratch.size() < frames) FScratch.assign(frames, 0.0f);
  uint32_t pos = 0;
  // Each run reconnects the audio ports offset by pos and runs from pos up to to. A target at or
  // below pos runs nothing.
  auto run = [&](uint32_t to) {
    if (to <= pos) return;
    for (size_t c = 0; c < FInPorts.size(); ++c)
      ConnectRaw(FInPorts[c], const_cast<float*>(in[channels > 1 && c > 0 ? 1 : 0]) + pos);
    for (size_t c = 0; c < FOutPorts.size(); ++c)
      ConnectRaw(FOutPorts[c], c == 0 ? out[0] + pos : channels > 1 ? out[1] + pos : FScratch.data());
    lilv_instance_run(FW->I, to - pos);
    pos = to;
  };
  for (const ParamEvent& e : events) {
    // With 256 frames and events at 64, 64 and 300, the runs cover 0 to 64 and then 64 to 256,
    // since 300 is clamped. An event earlier than pos is applied without a run.
    run(std::min(e.Time, frames));
    // A value set here takes effect from this frame on.
    SetParam(e.Id, e.Value);
  }
  run(frames);
}

void Lv2Plugin::RunRaw(uint32_t frames) { lilv_instance_run(FW->I, frames); }
void Lv2Plugin::ConnectRaw(uint32_t port, void* data) { lilv_instance_connect_port(FW->I, port, data); }
void* Lv2Plugin::Handle() { return lilv_instance_get_handle(FW->I); }
const void* Lv2Plugin::Descriptor() { return lilv_instance_get_descriptor(FW->I); }

namespace {
const void* GetValue(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
  auto* self = static_cast<Lv2Plugin*>(user);
  // Only control input symbols have a value, and any other symbol gives nullptr.
  const float* v = self->ValueBySymbol(symbol);
  if (!v) return nullptr;
  *size = sizeof(float);
  *type = self->Map(LV2_ATOM__Float);
  return v;
}
}  // namespace

const float* Lv2Plugin::ValueBySymbol(const char* symbol) const {
  for (size_t k = 0; k < FSymbols.size(); ++k)
    if (symbol && FSymbols[k] == symbol) return &FValues[k];
  return nullptr;
}

bool Lv2Plugin::SaveState(std::vector<uint8_t>& bytes) {
  LilvState* state =
      lilv_state_new_from_instance(FW->P, FW->I, &FW->MapF, nullptr, nullptr, nullptr, nullptr, &GetValue, this,
                                   LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, FW->Features);
  if (!state) return false;
  // The state becomes text with a fixed subject URI. The bytes hold that text without the
  // terminating null.
  char* text = lilv_state_to_string(FW->W, &FW->MapF, &FW->UnmapF, state, "urn:kestrune:hostkit:state", nullptr);
  lilv_state_free(state);
  if (!text) return false;
  bytes.assign(text, text + std::strlen(text));
  lilv_free(text);
  return true;
}

bool Lv2Plugin::LoadState(const std::vector<uint8_t>& bytes) {
  // The bytes need no terminator, since the string supplies one.
  const std::string text(bytes.begin(), bytes.end());
  LilvState* state = lilv_state_new_from_string(FW->W, &FW->MapF, text.c_str());
  if (!state) return false;
  // Restored port values go through SetValue into FValues.
  lilv_state_restore(state, FW->I, &SetValue, this, 0, FW->Features);
  lilv_state_free(state);
  return true;
}

bool Lv2Plugin::SelectProgram(int index) {
  if (index < 0 || index >= ProgramCount()) return false;
  LilvNode* preset = FW->Uri(FPresets[static_cast<size_t>(index)].c_str());
  // This finds the preset only because Open loaded it into the world.
  LilvState* state = lilv_state_new_from_world(FW->W, &FW->MapF, preset);
  lilv_node_free(preset);
  if (!state) return false;
  lilv_state_restore(state, FW->I, &SetValue, this, 0, FW->Features);
  lilv_state_free(state);
  return true;
}

std::string Lv2Plugin::PresetLabel(int index) {
  if (index < 0 || index >= ProgramCount()) return "";
  LilvNode* preset = FW->Uri(FPresets[static_cast<size_t>(index)].c_str());
  // The rdfs:label predicate.
  LilvNode* label = FW->Uri("http://www.w3.org/2000/01/rdf-schema#label");
  LilvNode* n = lilv_world_get(FW->W, preset, label, nullptr);
  std::string s = n ? lilv_node_as_string(n) : "";
  lilv_node_free(n);
  lilv_node_free(label);
  lilv_node_free(preset);
  return s;
}

namespace {
// The one property a restore call may hand back: its mapped key and type and a pointer to its
// bytes.
struct OneProperty {
  uint32_t Key, Type;
  const std::vector<uint8_t>* Bytes;
};
struct Stored {
  Lv2Plugin* Self;
  std::map<std::string, std::vector<uint8_t>>* Out;
};
}  // namespace

// Returns -1 without a state interface, and otherwise the plug-in's own restore status. The
// callback answers only the one key and gives nullptr for any other.
int Lv2Plugin::RestoreProperty(const std::string& key, const std::string& type, const std::vector<uint8_t>& bytes) {
  const auto* iface =
      static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(FW->I, LV2_STATE__interface));
  if (!iface) return -1;
  OneProperty one{Map(key), Map(type), &bytes};
  auto retrieve = [](LV2_State_Handle h, uint32_t asked, size_t* size, uint32_t* typeOut,
                     uint32_t* flags) -> const void* {
    const auto* p = static_cast<const OneProperty*>(h);
    if (asked != p->Key) return nullptr;
    *size = p->Bytes->size();
    *typeOut = p->Type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return p->Bytes->data();
  };
  return iface->restore(Handle(), retrieve, &one, 0, FW->Features);
}

int Lv2Plugin::SaveProperties(std::map<std::string, std::vector<uint8_t>>& properties) {
  const auto* iface =
      static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(FW->I, LV2_STATE__interface));
  if (!iface) return -1;
  Stored s{this, &properties};
  auto store = [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) {
    auto* st = static_cast<Stored*>(h);
    const auto* b = static_cast<const uint8_t*>(value);
    (*st->Out)[st->Self->Unmap(key) ? st->Self->Unmap(key) : "?"] = std::vector<uint8_t>(b, b + size);
    return LV2_STATE_SUCCESS;
  };
  return iface->save(Handle(), store, &s, 0, FW->Features);
}

bool Lv2Plugin::UiOpen(uintptr_t parent, bool instanceAccess) {
  // Only one UI can be open at a time, and it needs an instance.
  if (FUi || !FW->I) return false;
  LilvUIs* uis = lilv_plugin_get_uis(FW->P);
  std::string binary, uri;
  // When the plug-in lists several UIs, the last one is used.
  LILV_FOREACH(uis, i, uis) {
    const LilvUI* ui = lilv_uis_get(uis, i);
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    binary = path ? path : "";
    lilv_free(path);
    uri = lilv_node_as_uri(lilv_ui_get_uri(ui));
  }
  lilv_uis_free(uis);
  if (binary.empty()) return false;
  std::string error;
  // The UI library is loaded once and kept across opens, and the destructor frees it.
  if (!FUiLibrary) FUiLibrary = platform::LoadSharedLibrary(binary, error);
  auto entry =
      FUiLibrary
          ? reinterpret_cast<LV2UI_DescriptorFunction>(platform::FindLibrarySymbol(FUiLibrary, "lv2ui_descriptor"))
          : nullptr;
  const LV2UI_Descriptor* d = nullptr;
  // The descriptors are scanned until one matches the URI or the list ends. Without a match d ends
  // null.
  for (uint32_t k = 0; entry && (d = entry(k)) != nullptr; ++k)
    if (uri == d->URI) break;
  if (!d) return false;
  FW->UiResize = {this, [](LV2UI_Feature_Handle h, int w, int height) {
                    // Each resize request is recorded, and 0 tells the UI it succeeded.
                    static_cast<Lv2Plugin*>(h)->FUiResizes.emplace_back(w, height);
                    return 0;
                  }};
  FW->UiTouch = {this, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                   // A touch is recorded as Begin or End with value 0.
                   static_cast<Lv2Plugin*>(h)->FUiWrites.push_back({grabbed ? UiWrite::Begin : UiWrite::End, port, 0});
                 }};
  LV2_Feature parentF{LV2_UI__parent, reinterpret_cast<void*>(parent)};
  LV2_Feature accessF{LV2_INSTANCE_ACCESS_URI, Handle()};
  LV2_Feature resizeF{LV2_UI__resize, &FW->UiResize};
  LV2_Feature touchF{LV2_UI__touch, &FW->UiTouch};
  std::vector<const LV2_Feature*> features = {&FW->MapFeature, &FW->UnmapFeature, &parentF, &resizeF, &touchF};
  // The instance handle is offered only when the caller asks for it.
  if (instanceAccess) features.push_back(&accessF);
  features.push_back(nullptr);
  auto write = [](LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    auto* self = static_cast<Lv2Plugin*>(const_cast<void*>(c));
    // Only plain float writes (format 0) to a control input are taken. They go straight into
    // FValues, so the plug-in sees them on its next run.
    if (format != 0 || size != sizeof(float) || port >= self->FValues.size()) return;
    const float v = *static_cast<const float*>(buffer);
    self->FValues[port] = v;
    self->FUiWrites.push_back({UiWrite::Change, port, v});
  };
  LV2UI_Widget widget = nullptr;
  char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(FW->P)), nullptr);
  FUi = d->instantiate(d, Uri().c_str(), bundle, write, this, &widget, features.data());
  lilv_free(bundle);
  if (!FUi) return false;
  FUiDescriptor = d;
  FUiWidget = reinterpret_cast<uintptr_t>(widget);
  // The idle interface is optional, and RunTimers uses it only when present.
  FUiIdle = d->extension_data ? d->extension_data(LV2_UI__idleInterface) : nullptr;
  return true;
}

void Lv2Plugin::UiClose() {
  if (!FUi) return;
  static_cast<const LV2UI_Descriptor*>(FUiDescriptor)->cleanup(FUi);
  FUi = nullptr;
  FUiIdle = nullptr;
}

void Lv2Plugin::RunTimers() {
  // For LV2, RunTimers only drives the UI's idle call.
  if (FUi && FUiIdle) static_cast<const LV2UI_Idle_Interface*>(FUiIdle)->idle(FUi);
}

std::vector<Lv2Plugin::UiWrite> Lv2Plugin::TakeUiWrites() {
  std::vector<UiWrite> out;
  // The swap leaves the list empty, so each write is returned once.
  out.swap(FUiWrites);
  return out;
}

}  // namespace hostkit
