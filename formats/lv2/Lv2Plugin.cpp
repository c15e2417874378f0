/*
 * Implements the LV2 plug-in's callbacks, each working on one Instance. Instantiate makes the
 * Instance and its EffectAdapter from the entry that Descriptor stored, and reads the URID map and
 * the host's maximum block length when they are given. Connect files each port pointer by its
 * index. Run applies the control ports that moved since the last block and then processes the
 * audio. Save and Restore pass the adapter's state blob through the LV2 state interface.
 * Descriptor must be called before any Instantiate, because the entry travels only through a
 * global.
 */
#include "formats/lv2/Lv2Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "formats/lv2/Lv2Instance.h"

namespace formats::lv2 {

// Outside a running block, applies each connected port whose value differs from Last and that
// ToEffect accepts; a rejected value leaves Last as it was, so it is tried again at the next call.
void Instance::SyncPorts() {
  for (size_t i = 0; i < Controls.size(); ++i) {
    float effect = 0;
    const int32_t index = static_cast<int32_t>(i);
    if (Controls[i] && *Controls[i] != Last[i] && A->ToEffect(index, *Controls[i], effect)) {
      Last[i] = *Controls[i];
      A->SetPlain(index, Last[i]);
    }
  }
}

// After this, a port counts as changed only when its value differs from what the effect now holds.
void Instance::TakeEffectValues() {
  for (size_t i = 0; i < Last.size(); ++i) Last[i] = static_cast<float>(A->GetPlain(static_cast<int32_t>(i)));
}

namespace {

// Set by Descriptor and read by Instantiate; while it is null, Instantiate returns null.
std::atomic<PluginEntry> gEntry{nullptr};

// Runs f and turns any exception into fallback, so no exception leaves a callback that the host
// calls through the C interface.
template <class R, class F>
R Guarded(R fallback, F&& f) {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

// Walks the host's null-terminated feature array; a null array or an unknown URI gives null.
const void* Feature(const LV2_Feature* const* features, const char* uri) {
  for (; features && *features; ++features)
    if ((*features)->URI && std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
  return nullptr;
}

Instance& Of(LV2_Handle h) { return *static_cast<Instance*>(h); }

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  return Guarded<LV2_Handle>(nullptr, [&]() -> LV2_Handle {
    const PluginEntry entry = gEntry.load();
    // !(rate > 0) also rejects NaN, because every comparison with NaN is false.
    if (!entry || !(rate > 0) || !std::isfinite(rate)) return nullptr;
    auto s = std::make_unique<Instance>();
    s->Rate = rate;
    s->A = EffectAdapter::Create(entry, s.get(), "", "LV2 host");
    // Returning here frees the Instance through the unique_ptr; it is released to the host only on
    // success.
    if (!s->A) return nullptr;
    auto* map = static_cast<const LV2_URID_Map*>(Feature(features, LV2_URID__map));
    // Without a URID map, StateKey and ChunkType stay 0, so Save and Restore report a missing
    // feature, and MaxBlock keeps 4096.
    if (map && map->map) {
      s->StateKey = map->map(map->handle, kStateKey);
      s->ChunkType = map->map(map->handle, LV2_ATOM__Chunk);
      LV2_URID maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
      LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
      // The options array ends at a zero key; only an Int atom of four bytes is read as the
      // maximum block length.
      for (auto* o = static_cast<const LV2_Options_Option*>(Feature(features, LV2_OPTIONS__options)); o && o->key; ++o)
        if (o->key == maxBlock && o->type == intType && o->size == sizeof(int32_t) && o->value) {
          const int32_t n = *static_cast<const int32_t*>(o->value);
          // A length of zero or less is ignored, and a larger one is capped at 65536, so 100000
          // gives 65536.
          if (n > 0) s->MaxBlock = static_cast<uint32_t>(std::min(n, 1 << 16));
        }
    }
    const size_t n = s->A->Params().size();
    s->Controls.assign(n, nullptr);
    s->Last.assign(n, 0);
    s->TakeEffectValues();
    // Run pushes at most one change per parameter, so this reserve keeps Run from allocating.
    s->Changes.reserve(n);
    return s.release();
  });
}

// With n parameters, ports 0..n-1 are controls, n and n+1 the inputs, and n+2 and n+3 the outputs;
// with n = 10, port 12 is Out[0]. Higher ports are ignored.
void Connect(LV2_Handle h, uint32_t port, void* data) {
  Instance& s = Of(h);
  const uint32_t n = static_cast<uint32_t>(s.Controls.size());
  if (port < n)
    s.Controls[port] = static_cast<const float*>(data);
  else if (port < n + 2)
    s.In[port - n] = static_cast<const float*>(data);
  else if (port < n + 4)
    s.Out[port - n - 2] = static_cast<float*>(data);
}

void Activate(LV2_Handle h) {
  Guarded(0, [&] {
    Instance& s = Of(h);
    // An instance that is already active is not activated again, so a repeated activate keeps the
    // effect's running state.
    if (!s.A->Active()) s.A->Activate(s.Rate, s.MaxBlock);
    return 0;
  });
}

void Deactivate(LV2_Handle h) {
  Guarded(0, [&] {
    Of(h).A->Deactivate();
    return 0;
  });
}

void Run(LV2_Handle h, uint32_t frames) {
  Instance& s = Of(h);
  if (!s.A->Active()) {  // a host's fault: silence, nothing applied
    for (float* o : s.Out)
      if (o) std::fill(o, o + frames, 0.0f);
    return;
  }
  // Returning before the comparison leaves Last untouched, so ports changed now are found at the
  // next block that has frames.
  if (frames == 0) return;  // changes wait for a block that plays them
  s.Changes.clear();
  for (size_t i = 0; i < s.Controls.size(); ++i) {
    const float* port = s.Controls[i];
    float effect = 0;
    if (!port || *port == s.Last[i] || !s.A->ToEffect(static_cast<int32_t>(i), *port, effect)) continue;
    s.Last[i] = *port;
    // Every change is placed at sample 0, the start of the block.
    s.Changes.push_back({0, static_cast<int32_t>(i), *port});
  }
  // Unconnected inputs are silence, unconnected outputs the adapter's scratch.
  EffectAdapter::DrainScope scope(*s.A);
  s.A->Process(s.In, 2, s.Out, 2, frames, s.Changes.data(), s.Changes.size());
}

void Cleanup(LV2_Handle h) {
  Guarded(0, [&] {
    // Deleting the Instance also destroys its adapter, through the unique_ptr.
    delete &Of(h);
    return 0;
  });
}

LV2_State_Status Save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
  return Guarded(LV2_STATE_ERR_UNKNOWN, [&]() -> LV2_State_Status {
    Instance& s = Of(h);
    if (!s.StateKey || !store) return LV2_STATE_ERR_NO_FEATURE;
    // The state holds what the ports show. While active, run() owns the
    // compared values and applies the ports at every block (save may run
    // concurrently with it); otherwise ports set since the last block are
    // taken here.
    if (!s.A->Active()) s.SyncPorts();
    const std::vector<uint8_t> blob = s.A->SaveState();
    // An empty blob is reported as a failure instead of being stored.
    if (blob.empty()) return LV2_STATE_ERR_UNKNOWN;
    return store(handle, s.StateKey, blob.data(), blob.size(), s.ChunkType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  });
}

LV2_State_Status Restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
  return Guarded(LV2_STATE_ERR_UNKNOWN, [&]() -> LV2_State_Status {
    Instance& s = Of(h);
    if (!s.StateKey || !retrieve) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* bytes = retrieve(handle, s.StateKey, &size, &type, &flags);
    if (!bytes) return LV2_STATE_ERR_NO_PROPERTY;
    // Only a value stored with the atom:Chunk type URID is accepted.
    if (type != s.ChunkType) return LV2_STATE_ERR_BAD_TYPE;
    std::string why;
    if (!s.A->LoadState(static_cast<const uint8_t*>(bytes), size, why)) return LV2_STATE_ERR_UNKNOWN;
    s.TakeEffectValues();
    // The editor's Idle sees this flag and writes every port back from the effect.
    s.ValuesMoved.store(true);
    return LV2_STATE_SUCCESS;
  });
}

const LV2_State_Interface kState = {Save, Restore};

const void* ExtensionData(const char* uri) {
  // Only the state interface is offered; any other URI, or null, gives null.
  return uri && std::strcmp(uri, LV2_STATE__interface) == 0 ? &kState : nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, Instantiate, Connect, Activate,
                                    Run,        Deactivate,  Cleanup, ExtensionData};

}  // namespace

const LV2_Descriptor* Descriptor(PluginEntry entry) {
  // Stored on every call, so later instances wrap the entry given last.
  gEntry.store(entry);
  return &kDescriptor;
}

}  // namespace formats::lv2
