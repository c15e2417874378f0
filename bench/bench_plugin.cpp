// The plug-in as a host runs it: processReplacing on an instance built as
// the library entry builds it, at host block sizes from 32 to 512 samples,
// with the factory default program and with all four stages compressing.
// per_frame is the time per stereo frame; at the end a table gives each
// block size's cost per frame relative to 512-sample blocks.
//
// BM_PluginBlocksVs512 measures the same relation side by side: two
// instances, one fed small blocks and one 512-sample blocks, take turns on
// the same 512 frames in every iteration, so a machine busy with other work
// slows both alike; vs_512 is the small blocks' time over the large ones'.
//
// BM_PluginBlockTimes times every block on its own while another thread
// leaves the instance alone (churn 0) or, like a user interface, switches
// programs, loads program and bank chunks and takes chunks every millisecond
// (churn 1): median_us, p99_us and max_us of the single blocks. The audio
// side never waits for the other thread, so the 99th percentile stays near
// the median.
//
// BM_LoadStoredDefaultProgram (Linux): what every new instance does first when
// a default program is stored, read from the settings file store in 512 and
// 4096 pieces of 4096 bytes (the largest allowed), and taken as a program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/RecordingMessageBox.h"
#include "platform/testing/TestRegistry.h"
#include "state/PresetMan.h"
#include "tests/support/InProcessPlugin.h"

namespace {

// An instance as the library entry builds it, at 44.1 kHz with one program.
class TInstance {
public:
  TInstance(int block, int64_t program) {
    const testsupport::PluginParts parts = testsupport::NewPlugin();
    FBase = parts.Effect;
    FEffect = parts.E;
    FEffect->dispatcher(FEffect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    FEffect->dispatcher(FEffect, effSetBlockSize, 0, block, nullptr, 0);
    FEffect->dispatcher(FEffect, effMainsChanged, 0, 1, nullptr, 0);
    FEffect->dispatcher(FEffect, effSetProgram, 0, static_cast<VstIntPtr>(program), nullptr, 0);
  }
  ~TInstance() { FEffect->dispatcher(FEffect, effClose, 0, 0, nullptr, 0); }
  TInstance(const TInstance&) = delete;
  TInstance& operator=(const TInstance&) = delete;

  void Process(float* l, float* r, float* outL, float* outR, int n) {
    float* in[2] = {l, r};
    float* out[2] = {outL, outR};
    FEffect->processReplacing(FEffect, in, out, n);
  }
  VstIntPtr Dispatch(VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr) {
    return FEffect->dispatcher(FEffect, op, index, value, ptr, 0);
  }
  std::vector<uint8_t> Chunk(bool program) {
    void* data = nullptr;
    const VstIntPtr size = Dispatch(effGetChunk, program ? 1 : 0, 0, &data);
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }

  TVSTEffectBase& Base() { return *FBase; }

private:
  TVSTEffectBase* FBase;
  AEffect* FEffect;
};

// About a second of white noise per channel, a whole number of blocks long.
struct TSignal {
  std::vector<float> L, R;
  explicit TSignal(size_t block) : L(44100 / block * block), R(L.size()) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (size_t i = 0; i < L.size(); ++i) {
      L[i] = u(rng);
      R[i] = u(rng);
    }
  }
};

// args: block size, program (0 "Default", 14 "Overcompression")
void BM_PluginBlocks(benchmark::State& state) {
  platform::testing::TestRegistry reg;
  platform::testing::RecordingMessageBox boxes;
  const int block = static_cast<int>(state.range(0));
  TInstance instance(block, state.range(1));
  TSignal s(static_cast<size_t>(block));
  std::vector<float> ol(static_cast<size_t>(block)), orr(ol.size());
  size_t pos = 0;
  for (auto _ : state) {
    instance.Process(s.L.data() + pos, s.R.data() + pos, ol.data(), orr.data(), block);
    benchmark::DoNotOptimize(ol.data());
    pos = (pos + static_cast<size_t>(block)) % s.L.size();
  }
  state.counters["per_frame"] =
      benchmark::Counter(double(state.iterations()) * block, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PluginBlocks)->ArgNames({"block", "program"})->ArgsProduct({{32, 64, 128, 512}, {0, 14}})->MinTime(0.5);

// args: small block size, program. The two take turns going first.
void BM_PluginBlocksVs512(benchmark::State& state) {
  using TClock = std::chrono::steady_clock;
  platform::testing::TestRegistry reg;
  platform::testing::RecordingMessageBox boxes;
  constexpr int kLarge = 512;
  const int block = static_cast<int>(state.range(0));
  TInstance small(block, state.range(1)), large(kLarge, state.range(1));
  TSignal s(kLarge);
  std::vector<float> ol(kLarge), orr(kLarge);
  double smallTime = 0, largeTime = 0;
  size_t pos = 0;
  bool smallFirst = true;
  for (auto _ : state) {
    float* l = s.L.data() + pos;
    float* r = s.R.data() + pos;
    auto runSmall = [&] {
      const TClock::time_point t0 = TClock::now();
      for (int done = 0; done < kLarge; done += block)
        small.Process(l + done, r + done, ol.data() + done, orr.data() + done, block);
      smallTime += std::chrono::duration<double>(TClock::now() - t0).count();
    };
    auto runLarge = [&] {
      const TClock::time_point t0 = TClock::now();
      large.Process(l, r, ol.data(), orr.data(), kLarge);
      largeTime += std::chrono::duration<double>(TClock::now() - t0).count();
    };
    if (smallFirst) {
      runSmall();
      runLarge();
    } else {
      runLarge();
      runSmall();
    }
    smallFirst = !smallFirst;
    benchmark::DoNotOptimize(ol.data());
    pos = (pos + kLarge) % s.L.size();
  }
  state.counters["vs_512"] = largeTime > 0 ? smallTime / largeTime : 0.0;
}
BENCHMARK(BM_PluginBlocksVs512)->ArgNames({"block", "program"})->ArgsProduct({{32, 64}, {0, 14}})->MinTime(0.5);

// args: block size, churn (0: the instance alone, 1: a user interface at work
// on another thread every millisecond).
void BM_PluginBlockTimes(benchmark::State& state) {
  using TClock = std::chrono::steady_clock;
  platform::testing::TestRegistry reg;
  platform::testing::RecordingMessageBox boxes;
  const int block = static_cast<int>(state.range(0));
  TInstance instance(block, 1);
  TSignal s(static_cast<size_t>(block));
  std::vector<float> ol(static_cast<size_t>(block)), orr(ol.size());
  instance.Dispatch(effSetProgram, 0, 4, nullptr);
  const std::vector<uint8_t> program = instance.Chunk(true), bank = instance.Chunk(false);
  instance.Dispatch(effSetProgram, 0, 1, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<long> changes{0};
  std::thread churn;
  if (state.range(1) != 0)
    churn = std::thread([&] {
      for (int i = 0; !stop.load(); ++i) {
        switch (i % 4) {
          case 0: instance.Dispatch(effSetProgram, 0, i % 17, nullptr); break;
          case 1:
            instance.Dispatch(effSetChunk, 1, static_cast<VstIntPtr>(program.size()),
                              const_cast<uint8_t*>(program.data()));
            break;
          case 2:
            instance.Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bank.size()), const_cast<uint8_t*>(bank.data()));
            break;
          case 3: instance.Chunk(i % 8 == 3); break;
        }
        ++changes;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  std::vector<double> times;
  times.reserve(1 << 20);
  size_t pos = 0;
  for (auto _ : state) {
    const TClock::time_point t0 = TClock::now();
    instance.Process(s.L.data() + pos, s.R.data() + pos, ol.data(), orr.data(), block);
    const double us = std::chrono::duration<double, std::micro>(TClock::now() - t0).count();
    if (times.size() < times.capacity()) times.push_back(us);
    benchmark::DoNotOptimize(ol.data());
    pos = (pos + static_cast<size_t>(block)) % s.L.size();
  }
  stop = true;
  if (churn.joinable()) churn.join();
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<size_t>(q * double(times.size())))]; };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = times.back();
  state.counters["ui_changes"] = static_cast<double>(changes.load());
}
BENCHMARK(BM_PluginBlockTimes)->ArgNames({"block", "churn"})->ArgsProduct({{64, 256}, {0, 1}})->MinTime(2.0);

#if !defined(_WIN32)
// args: pieces of 4096 bytes. The settings file is written directly in the
// store's format (one line per value: type, hex name, hex data).
void BM_LoadStoredDefaultProgram(benchmark::State& state) {
  const size_t pieces = static_cast<size_t>(state.range(0));
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kes-bench-settings";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "Software" / "Kestrune");
  setenv("KESTRUNE_CONFIG_DIR", dir.c_str(), 1);
  // An incompressible program entry makes the chunk as long as asked.
  TPresetObject program;
  std::vector<uint8_t> pad(pieces * 4096 - 8192);
  std::mt19937 rng(3);
  for (uint8_t& b : pad) b = static_cast<uint8_t>(rng());
  program.SetBlock("Pad", 0, pad.data(), static_cast<uint32_t>(pad.size()));
  uint32_t size = 0;
  uint8_t* chunk = program.WriteChunk(size);
  auto hex = [](const void* data, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    h.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
      const auto c = static_cast<const uint8_t*>(data)[i];
      h += digits[c >> 4];
      h += digits[c & 15];
    }
    return h;
  };
  {
    std::ofstream f(dir / "Software" / "Kestrune" / "Kestrune Talvern VST.reg", std::ios::binary);
    f << "KESREG 1\n";
    const std::string len = "KsEfDefaultPresetLen", text = std::to_string(size);
    f << "1 " << hex(len.data(), len.size()) << " " << hex(text.c_str(), text.size() + 1) << "\n";
    for (uint32_t off = 0, n = 0; off < size; off += 4096, ++n) {
      const std::string name = "KsEfDefaultPreset" + std::to_string(n);
      f << "3 " << hex(name.data(), name.size()) << " " << hex(chunk + off, std::min<uint32_t>(4096, size - off))
        << "\n";
    }
  }
  FreeChunk(chunk);
  {
    platform::testing::RecordingMessageBox boxes;
    TInstance instance(512, 0);
    for (auto _ : state) {
      TPresetObject loaded;
      if (!instance.Base().LoadDefaultProgram(loaded)) state.SkipWithError("the stored program did not load");
      uint32_t got = 0;
      if (!loaded.GetBlock("Pad", 0, got) || got != pad.size()) state.SkipWithError("the stored program is not whole");
    }
  }
  state.counters["pieces"] = static_cast<double>((size + 4095) / 4096);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  unsetenv("KESTRUNE_CONFIG_DIR");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadStoredDefaultProgram)->ArgName("pieces")->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
#endif

// The tables take the medians when the runs are repeated (--benchmark_repetitions).
class TBlockReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = r.run_name.str();
      if (name.find("program:") == std::string::npos) continue;  // not a table's run
      const int block = std::stoi(name.substr(name.find("block:") + 6));
      const int program = std::stoi(name.substr(name.find("program:") + 8));
      for (TTable* t : {&FPerFrame, &FSideBySide}) {
        const auto it = r.counters.find(t->Counter);
        if (it == r.counters.end()) continue;
        if (!median && t->Median[program][block]) continue;
        t->Value[program][block] = it->second.value;
        t->Median[program][block] = median;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nCost per frame relative to 512-sample blocks:\n");
    for (const auto& [program, blocks] : FPerFrame.Value) {
      const auto ref = blocks.find(512);
      if (ref == blocks.end() || ref->second <= 0) continue;
      std::printf("program %2d:", program);
      for (const auto& [block, t] : blocks) std::printf("  %4d: %.2fx", block, t / ref->second);
      std::printf("\n");
    }
    if (FSideBySide.Value.empty()) return;
    std::printf("\nThe same, side by side in one loop:\n");
    for (const auto& [program, blocks] : FSideBySide.Value) {
      std::printf("program %2d:", program);
      for (const auto& [block, ratio] : blocks) std::printf("  %4d: %.2fx", block, ratio);
      std::printf("\n");
    }
  }

private:
  struct TTable {
    const char* Counter;
    std::map<int, std::map<int, double>> Value;
    std::map<int, std::map<int, bool>> Median;
  };
  TTable FPerFrame{"per_frame", {}, {}};
  TTable FSideBySide{"vs_512", {}, {}};
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TBlockReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
