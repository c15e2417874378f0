// The editor's cost on the user-interface thread while audio plays: a real
// instance with its editor open in the headless window system, fed a tone
// through processReplacing in host blocks of 512 (not timed), the editor
// idled after every block as a host's timer would (timed): the posted
// spectrum updates, the refresh timer and the repaints. One iteration is one
// second of audio at 44.1 kHz, so the time per iteration is the share of one
// core the editor takes. Opening the editor is measured on its own.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "editor/EffDataModule.h"
#include "platform/testing/TestRegistry.h"
#include "platform/ui/HeadlessWindows.h"
#include "tests/support/InProcessPlugin.h"

namespace {

struct Instance {
  platform::testing::TestRegistry Registry;
  platform::ui::HeadlessWindowSystem Ws;
  platform::ui::WindowSystem* Previous;
  platform::ui::Handle Host;
  TEffectDataModule Skin{nullptr};
  AEffect* E = nullptr;

  Instance() {
    Previous = platform::ui::SetWindowSystem(&Ws);
    Host = Ws.CreateHostWindow({0, 0, 599, 479});
    E = testsupport::NewPlugin().E;
    E->dispatcher(E, effMainsChanged, 0, 1, nullptr, 0);
  }
  ~Instance() {
    E->dispatcher(E, effClose, 0, 0, nullptr, 0);
    platform::ui::SetWindowSystem(Previous);
  }
  bool Open() { return E->dispatcher(E, effEditOpen, 0, 0, reinterpret_cast<void*>(Host), 0) == 1; }
  void Close() { E->dispatcher(E, effEditClose, 0, 0, nullptr, 0); }
  void Idle(int ms) {
    Ws.Advance(static_cast<uint64_t>(ms));
    E->dispatcher(E, effEditIdle, 0, 0, nullptr, 0);
  }
};

void BM_EditorIdleWhileAudioPlays(benchmark::State& state) {
  Instance in;
  if (!in.Open()) {
    state.SkipWithError("the editor did not open");
    return;
  }
  constexpr int kBlock = 512, kBlocks = 44100 / kBlock;
  std::vector<float> l(kBlock), r(kBlock), ol(kBlock), orr(kBlock);
  int64_t phase = 0;
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b) {
      state.PauseTiming();
      for (int i = 0; i < kBlock; ++i)
        l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = static_cast<float>(
            0.25 * std::sin(2 * 3.141592653589793 * 1000.0 * static_cast<double>(phase + i) / 44100.0));
      phase += kBlock;
      float* ins[2] = {l.data(), r.data()};
      float* outs[2] = {ol.data(), orr.data()};
      in.E->processReplacing(in.E, ins, outs, kBlock);
      state.ResumeTiming();
      in.Idle(12);
      in.Idle(11);
    }
  }
  state.SetLabel("per second of audio");
  in.Close();
}
BENCHMARK(BM_EditorIdleWhileAudioPlays)->Unit(benchmark::kMillisecond);

void BM_EditorOpenAndClose(benchmark::State& state) {
  Instance in;
  for (auto _ : state) {
    if (!in.Open()) {
      state.SkipWithError("the editor did not open");
      return;
    }
    in.Idle(20);  // the first paint
    in.Close();
  }
}
BENCHMARK(BM_EditorOpenAndClose)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
