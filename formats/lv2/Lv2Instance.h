#pragma once
// One instance of the LV2 plug-in: the adapter and its ports, shared by the
// plug-in (Lv2Plugin.cpp) and its editor, which reaches it through instance
// access (Lv2Ui.cpp).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "formats/EffectAdapter.h"

namespace formats::lv2 {

class Instance final : public Listener {
public:
  static constexpr uint32_t kMagic = 0x4B4C5632;  // tells our instance from a stranger's handle

  uint32_t Magic = kMagic;
  std::unique_ptr<EffectAdapter> A;
  std::vector<const float*> Controls;  // one per parameter, null until connected
  std::vector<float> Last;             // the value each port was last applied at
  const float* In[2] = {nullptr, nullptr};
  float* Out[2] = {nullptr, nullptr};
  std::vector<ParamChange> Changes;
  double Rate = 44100;
  uint32_t MaxBlock = 4096;
  uint32_t StateKey = 0, ChunkType = 0;  // 0 without a URID map: no state
  // Values changed beyond the ports (a state was restored, the editor chose
  // a program): the editor writes every port back.
  std::atomic<bool> ValuesMoved{false};

  // The editor's size requests, while an editor with a host's resize is open.
  std::function<bool(int, int)> OnResize;

  void DisplayChanged() override { ValuesMoved.store(true); }
  bool ResizeRequested(int width, int height) override { return OnResize && OnResize(width, height); }
  // Applies the ports' changes now (outside processing), as run() would.
  void SyncPorts();
  // Takes the effect's values as the ports' applied ones.
  void TakeEffectValues();
};

}  // namespace formats::lv2
