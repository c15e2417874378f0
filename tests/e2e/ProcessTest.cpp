// Audio through the built library: block-size independence, mono, the
// accumulating entry, M/S changes, no allocation and no system call while
// processing, and processing concurrent with parameter, program and chunk
// changes.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include "E2EFixture.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/SyscallWatch.h"

namespace e2e {
namespace {

TEST(Process, HostBlockSizeDoesNotChangeTheOutput) {
  std::vector<float> l, r;
  TestSignal(l, r, 44100);
  std::vector<float> refL, refR;
  {
    auto h = NewInstance();
    h->Dispatch(effSetProgram, 0, 1);  // "Radio Mix": dynamics with state everywhere
    Render(*h, l, r, refL, refR, 512);
  }
  ASSERT_GT(Rms(refL), 1e-3);
  for (size_t block : {size_t(1), size_t(127), size_t(128), size_t(129), size_t(300), size_t(4096)}) {
    auto h = NewInstance();
    h->Dispatch(effSetProgram, 0, 1);
    std::vector<float> outL, outR;
    Render(*h, l, r, outL, outR, block);
    // Only the sparse input noise (about -280 dBFS) may differ, which can
    // flip the last bit of a stored sample and nothing more.
    EXPECT_LE(MaxUlpDiff(refL, outL), 1) << "block " << block;
    EXPECT_LE(MaxUlpDiff(refR, outR), 1) << "block " << block;
  }
}

TEST(Process, MonoFeedsBothOutputsAndAccumulatingAdds) {
  std::vector<float> l, r, ml, mr;
  TestSignal(l, r, 8192);
  auto mono = NewInstance();
  Render(*mono, l, r, ml, mr, 512, /*mono=*/true);
  EXPECT_EQ(ml, mr);
  EXPECT_GT(Rms(ml), 1e-3);

  auto rep = NewInstance();
  auto acc = NewInstance();
  std::vector<float> repL(512), repR(512), accL(512, 0.25f), accR(512, -0.5f);
  for (size_t pos = 0; pos + 512 <= l.size(); pos += 512) {
    float* in[2] = {l.data() + pos, r.data() + pos};
    float* outRep[2] = {repL.data(), repR.data()};
    float* outAcc[2] = {accL.data(), accR.data()};
    std::fill(accL.begin(), accL.end(), 0.25f);
    std::fill(accR.begin(), accR.end(), -0.5f);
    rep->ProcessReplacing(in, outRep, 512);
    acc->Process(in, outAcc, 512);
    for (size_t i = 0; i < 512; ++i) {
      ASSERT_NEAR(accL[i], 0.25f + repL[i], 1e-6f);
      ASSERT_NEAR(accR[i], -0.5f + repR[i], 1e-6f);
    }
  }
}

TEST(Process, MSChangeClearsTheEngineAtTheNextBlock) {
  std::vector<float> l, r;
  TestSignal(l, r, 16384);
  std::vector<float> tailL(l.begin() + 8192, l.end()), tailR(r.begin() + 8192, r.end());
  // A: runs, then switches to "Mid" and goes on. B: starts fresh in "Mid" at
  // the switch point. A cleared engine means both continue identically.
  auto a = NewInstance();
  a->Dispatch(effSetProgram, 0, 11);
  std::vector<float> headL(l.begin(), l.begin() + 8192), headR(r.begin(), r.begin() + 8192), oL, oR;
  Render(*a, headL, headR, oL, oR, 512);
  a->SetParameter(5, 1 / 9.0f);
  std::vector<float> aL, aR;
  Render(*a, tailL, tailR, aL, aR, 512);

  auto b = NewInstance();
  b->Dispatch(effSetProgram, 0, 11);
  b->SetParameter(5, 1 / 9.0f);
  std::vector<float> bL, bR;
  Render(*b, tailL, tailR, bL, bR, 512);
  EXPECT_LE(MaxUlpDiff(aL, bL), 1);
  EXPECT_LE(MaxUlpDiff(aR, bR), 1);
  // Without the switch the states would differ from a fresh start.
  auto c = NewInstance();
  c->Dispatch(effSetProgram, 0, 11);
  std::vector<float> cL, cR;
  Render(*c, headL, headR, oL, oR, 512);
  Render(*c, tailL, tailR, cL, cR, 512);
  auto d = NewInstance();
  d->Dispatch(effSetProgram, 0, 11);
  std::vector<float> dL, dR;
  Render(*d, tailL, tailR, dL, dR, 512);
  EXPECT_GT(MaxDiff(cL, dL), 1e-4);
}

// A broken host's negative frame count is no frames, in the built library:
// nothing is written, nothing overflows (the sanitizer lane watches the
// counters), and the stream goes on as if the calls had not been made.
TEST(Process, NegativeFrameCountsAreNoFrames) {
  std::vector<float> l, r;
  TestSignal(l, r, 8192);
  std::vector<float> refL, refR;
  auto plain = NewInstance();
  plain->Dispatch(effSetProgram, 0, 1);
  Render(*plain, l, r, refL, refR, 512);
  auto h = NewInstance();
  h->Dispatch(effSetProgram, 0, 1);
  std::vector<float> outL(l.size()), outR(l.size()), spare(512, 7.0f), spare2(512, 7.0f);
  for (size_t pos = 0; pos < l.size(); pos += 512) {
    float* bad[2] = {spare.data(), spare2.data()};
    for (VstInt32 frames : {-1, INT32_MIN, INT32_MIN, -512}) {
      h->ProcessReplacing(bad, bad, frames);
      h->Process(bad, bad, frames);
    }
    float* in[2] = {l.data() + pos, r.data() + pos};
    float* out[2] = {outL.data() + pos, outR.data() + pos};
    h->ProcessReplacing(in, out, 512);
  }
  EXPECT_EQ(spare, std::vector<float>(512, 7.0f));
  EXPECT_EQ(spare2, std::vector<float>(512, 7.0f));
  EXPECT_LE(MaxUlpDiff(refL, outL), 1);
  EXPECT_LE(MaxUlpDiff(refR, outR), 1);
}

TEST(Process, NoAllocationWhileProcessing) {
#if defined(_WIN32)
  GTEST_SKIP() << "the DLL's C++ runtime is its own; counted in the Linux lanes";
#else
  auto h = NewInstance();
  h->Dispatch(effSetProgram, 0, 14);
  std::vector<float> l, r, ol, orr(4096), olb(4096);
  TestSignal(l, r, 4096);
  for (VstInt32 n : {1, 64, 128, 300, 4096}) {
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {olb.data(), orr.data()};
    TAllocCountScope scope;
    h->ProcessReplacing(in, out, n);
    h->Process(in, out, n);
    EXPECT_EQ(scope.Count(), 0) << "block " << n;
  }
  // The counter sees the plug-in's own allocations: encoding a chunk allocates.
  void* chunk = nullptr;
  long chunkAllocations = 0;
  {
    TAllocCountScope scope;
    h->Dispatch(effGetChunk, 1, 0, &chunk);
    chunkAllocations = scope.Count();
  }
  EXPECT_GT(chunkAllocations, 0);
#endif
}

TEST(Process, NoSystemCallWhileProcessingWithTheEditorClosed) {
#if !defined(KES_CAN_WATCH_SYSCALLS)
  GTEST_SKIP() << "system calls are watched with seccomp on Linux x86-64";
#else
  auto h = NewInstance();
  h->Dispatch(effSetProgram, 0, 2);
  std::vector<float> l, r, ol(4096), orr(4096);
  TestSignal(l, r, 4096);
  std::atomic<bool> installed{false};
  std::atomic<long> callsWhileProcessing{-1};
  testsupport::SyscallWatch watch;
  std::thread audio([&] {
    if (!watch.WatchThisThread()) return;
    installed = true;
    const long before = watch.Count();
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    for (int i = 0; i < 50; ++i) h->ProcessReplacing(in, out, 4096);  // also crosses analysis updates
    callsWhileProcessing = watch.Count() - before;
  });
  audio.join();
  ASSERT_TRUE(installed) << "seccomp notifications not available";
  EXPECT_EQ(callsWhileProcessing.load(), 0) << "system call " << watch.Last();
#endif
}

TEST(Process, ConcurrentChangesStayCorrectAndCrashFree) {
  auto h = NewInstance();
  auto donor = NewInstance();
  donor->Dispatch(effSetProgram, 0, 4);
  std::vector<uint8_t> program = donor->GetChunk(true);
  std::vector<uint8_t> bank = donor->GetChunk(false);
  std::vector<float> l, r;
  TestSignal(l, r, 4096);
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    std::vector<float> ol(512), orr(512);
    size_t pos = 0;
    while (!stop) {
      float* in[2] = {l.data() + pos, r.data() + pos};
      float* out[2] = {ol.data(), orr.data()};
      h->ProcessReplacing(in, out, 512);
      for (size_t i = 0; i < 512; ++i)
        if (!std::isfinite(ol[i]) || !std::isfinite(orr[i]) || std::fabs(ol[i]) > 100.0f) finite = false;
      pos = (pos + 512) % (l.size() - 512);
      ++blocks;
    }
  });
  uint32_t s = 99;
  auto rnd = [&] {
    s = s * 1103515245u + 12345u;
    return s >> 8;
  };
  for (int i = 0; i < 400; ++i) {
    switch (rnd() % 5) {
      case 0: h->SetParameter(static_cast<int>(rnd() % 9), static_cast<float>(rnd() % 1000) / 999.0f); break;
      case 1: h->Dispatch(effSetProgram, 0, static_cast<VstIntPtr>(rnd() % 17)); break;
      case 2: h->SetChunk(program.data(), static_cast<VstInt32>(program.size()), true); break;
      case 3: h->GetChunk(rnd() % 2 == 0); break;
      case 4: h->SetChunk(bank.data(), static_cast<VstInt32>(bank.size()), false); break;
    }
    if (i % 50 == 0) std::this_thread::yield();
  }
  stop = true;
  audio.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_TRUE(finite.load());
  // The last chunk load wins: the instance now holds the donor's program state.
  h->SetChunk(program.data(), static_cast<VstInt32>(program.size()), true);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(h->GetParameter(i), donor->GetParameter(i)) << i;
}

}  // namespace
}  // namespace e2e
