// Many threads encode and decode programs and banks at once through the
// shared buffers: every chunk must equal its single-threaded encoding and
// decode to the same contents.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "state/PresetMan.h"
#include "tests/state/StateTestUtil.h"

using namespace statetest;

namespace {

// Seeds 0 to 11. A seed sets how many extra entries a program gets and how many programs its bank
// holds, so the chunks differ in size from seed to seed.
constexpr int kSeeds = 12;

void fillBank(TBankObject& b, uint32_t seed) {
  // A bank gets 1 + seed % 4 programs. For example, seed 5 gives two, "P5.0" and "P5.1", filled
  // from seeds 50 and 51, so every program in a bank differs.
  for (uint32_t i = 0; i < 1 + seed % 4; ++i) {
    TBankObjectItem* item = b.Add(nullptr, true);
    item->Name = "P" + std::to_string(seed) + "." + std::to_string(i);
    FillSample(*item->Program(), seed * 10 + i);
  }
}

TEST(ChunkThreads, ConcurrentEncodeAndDecodeGiveCorrectChunks) {
  std::vector<Bytes> programRef, bankRef, bankTree;
  std::vector<std::vector<Entry>> programEntries;
  for (uint32_t s = 0; s < kSeeds; ++s) {
    TPresetObject p;
    FillSample(p, s);
    // Seed s adds s*40 Single entries named "V" with indices 0 to s*40-1. Seed 11 adds 440 of them
    // on top of the sample entries.
    for (uint32_t k = 0; k < s * 40; ++k) p.SetSingle("V", static_cast<int>(k), static_cast<float>(k));
    programRef.push_back(Encode(p));
    programEntries.push_back(Snapshot(p));
    TBankObject b;
    fillBank(b, s);
    bankRef.push_back(Encode(b));
    bankTree.push_back(Describe(b));
  }

  // Twice the core count, clamped to 4..8. A zero from hardware_concurrency gives 4, 2 cores give
  // 4, and 16 cores give 8.
  const int threads = std::max(4u, std::min(8u, std::thread::hardware_concurrency() * 2));
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // The reference vectors are filled before any thread starts and are only read here. t is
    // copied so each thread keeps its own number.
    pool.emplace_back([&, t] {
      for (int iter = 0; iter < 60; ++iter) {
        // Threads start at different seeds and each walks through all of them. For example, thread
        // 1 at iter 0 uses (7 + 0) % 12 = 7.
        uint32_t s = static_cast<uint32_t>(t * 7 + iter) % kSeeds;
        TPresetObject p;
        FillSample(p, s);
        for (uint32_t k = 0; k < s * 40; ++k) p.SetSingle("V", static_cast<int>(k), static_cast<float>(k));
        if (Encode(p) != programRef[s]) ++failures;
        TPresetObject back;
        // It decodes the single-threaded reference chunk, not the one just built, so a wrong
        // encode does not hide a decode check.
        if (!back.ReadChunk(programRef[s].data(), programRef[s].size()) || Snapshot(back) != programEntries[s])
          ++failures;

        TBankObject b;
        fillBank(b, s);
        if (Encode(b) != bankRef[s]) ++failures;
        TBankObject bb;
        if (!bb.ReadChunk(bankRef[s].data(), bankRef[s].size()) || Describe(bb) != bankTree[s]) ++failures;
      }
    });
  }
  for (auto& th : pool) th.join();
  // Workers only count mismatches, and the count is checked once after every thread has joined.
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
