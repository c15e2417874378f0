// What a host expects of the plug-in on its audio thread, with the real editor
// open in the headless window system: the audio thread never waits for the
// user interface (no lock wait, and on Linux x86-64 no system call at all)
// while it processes and automates every parameter, and the user interface
// switches programs and loads chunks every millisecond. Values automated on
// the audio thread reach the editor's controls on the editor's own thread, at
// its next idle, and look as if they had been set there.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "RealEditor.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/SyscallWatch.h"

namespace {

constexpr VstInt32 kMainOut = 0;

class AudioThread : public RealEditor {
protected:
  void SetUp() override {
    RealEditor::SetUp();
    Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Dispatch(effSetBlockSize, 0, 64);
    Dispatch(effMainsChanged, 0, 1);
  }
  std::vector<uint8_t> Chunk(bool program) {
    void* data = nullptr;
    const VstIntPtr size = Dispatch(effGetChunk, program ? 1 : 0, 0, &data);
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }
  // The pixels of the "MainOut" knob and its value text.
  std::vector<uint32_t> MainOutPixels() {
    std::vector<uint32_t> pixels;
    const std::vector<uint32_t> screen = Ws.Screen();
    const TGraphicKnob* knob = Form()->GraphicKnob4;
    const TGraphicText* text = Form()->GraphicText4;
    for (int32_t y = knob->Top(); y < text->Top() + text->Height(); ++y)
      for (int32_t x = knob->Left(); x < knob->Left() + knob->Width(); ++x)
        pixels.push_back(screen[static_cast<size_t>((kHostY + y) * Ws.ScreenWidth() + kHostX + x)]);
    return pixels;
  }
};

TEST_F(AudioThread, NeverWaitsForTheUserInterface) {
  Open();
  Dispatch(effSetProgram, 0, 4);
  const std::vector<uint8_t> program = Chunk(true), bank = Chunk(false);
  // Under the race detector everything runs many times slower: fewer rounds.
  const int rounds = testsupport::kUnderThreadSanitizer ? 80 : 400;
  std::atomic<bool> stop{false}, started{false};
  std::atomic<long> blocks{0}, lockWaits{-1}, syscalls{-1};
  std::atomic<bool> finite{true};
#if defined(KES_CAN_WATCH_SYSCALLS)
  testsupport::SyscallWatch watch;
#endif
  std::thread audio([&] {
    std::vector<float> in(128), outL(64), outR(64);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i)));
#if defined(KES_CAN_WATCH_SYSCALLS)
    const bool watching = watch.WatchThisThread();
    const long syscallsBefore = watch.Count();
#endif
    const uint64_t waitsBefore = TSyncObject::WaitsOnThisThread();
    started = true;
    // The host automates every parameter between blocks (program changes and
    // chunks set them on the other thread meanwhile).
    for (long b = 0; !stop.load() && b < 5000000; ++b) {
      float* inputs[2] = {in.data(), in.data() + 64};
      float* outputs[2] = {outL.data(), outR.data()};
      E->processReplacing(E, inputs, outputs, 64);
      if (!std::isfinite(outL[0]) || !std::isfinite(outR[63])) finite = false;
      E->setParameter(E, static_cast<VstInt32>(b % 9), static_cast<float>(b % 11) / 10.0f);
      ++blocks;
    }
    E->setParameter(E, kMainOut, 1.0f);  // the last automation: +12 dB
    lockWaits = static_cast<long>(TSyncObject::WaitsOnThisThread() - waitsBefore);
#if defined(KES_CAN_WATCH_SYSCALLS)
    if (watching) syscalls = watch.Count() - syscallsBefore;
#endif
  });
  while (!started.load()) std::this_thread::yield();
  for (int i = 0; i < rounds; ++i) {
    switch (i % 4) {
      case 0: Dispatch(effSetProgram, 0, i % kProgramCount); break;
      case 1:
        Dispatch(effSetChunk, 1, static_cast<VstIntPtr>(program.size()), const_cast<uint8_t*>(program.data()));
        break;
      case 2: Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bank.size()), const_cast<uint8_t*>(bank.data())); break;
      case 3: Chunk(i % 8 == 3); break;
    }
    Idle();  // the editor's refreshes and paints
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  audio.join();
  EXPECT_GT(blocks.load(), rounds);
  EXPECT_TRUE(finite.load());
  EXPECT_EQ(lockWaits.load(), 0) << "the audio thread waited for a lock";
#if defined(KES_CAN_WATCH_SYSCALLS)
  if (syscalls.load() < 0) std::printf("system calls not watched: no seccomp notifications here\n");
  EXPECT_LE(syscalls.load(), 0) << "the audio thread made system call " << watch.Last();
#endif
  // The last automated value reaches the knob at the editor's next idle.
  Idle();
  EXPECT_EQ(Form()->GraphicText4->Text(), "12.0 dB");
}

// A value automated on another thread changes nothing on screen until the
// editor's thread idles; then the knob and its text show exactly what the
// same value set on the editor's thread shows.
TEST_F(AudioThread, AutomatedValuesReachTheKnobAtTheEditorsNextIdle) {
  Open();
  E->setParameter(E, kMainOut, 0.5f);
  Idle(3);
  const std::vector<uint32_t> before = MainOutPixels();
  std::thread([&] { E->setParameter(E, kMainOut, 0.75f); }).join();
  Idle(0);
  Ws.Advance(200);  // timers and paints run, the idle has not come
  Ws.Pump();
  EXPECT_EQ(MainOutPixels(), before);
  Idle(3);
  const std::vector<uint32_t> automated = MainOutPixels();
  EXPECT_NE(automated, before);
  EXPECT_EQ(Form()->GraphicText4->Text(), "6.0 dB");
  E->setParameter(E, kMainOut, 0.5f);
  Idle(3);
  EXPECT_EQ(MainOutPixels(), before);
  E->setParameter(E, kMainOut, 0.75f);  // on the editor's thread
  Idle(3);
  EXPECT_EQ(MainOutPixels(), automated);
}

}  // namespace
