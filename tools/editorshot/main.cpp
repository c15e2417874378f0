// talvern-editorshot: pictures of the plug-in's editor as a user sees it
// while a sound file plays through a program. It runs the plug-in's own code
// in this process with the headless window system: sets the file's sample
// rate, loads the program, opens the editor, plays the file through
// processReplacing while the editor idles as a host would drive it, selects
// the "Thresh" curve, and writes the editor and the knob-mode view as PNG.
//
// Usage: talvern-editorshot --in FILE [--program NAME] --editor PNG [--knobs PNG]

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/EffDataModule.h"
#include "editor/FrmEditor.h"
#include "host/VSTEditorBase.h"
#include "platform/testing/PngWriter.h"
#include "platform/testing/RecordingMessageBox.h"
#include "platform/testing/TestRegistry.h"
#include "platform/ui/HeadlessWindows.h"
#include "tests/support/InProcessPlugin.h"

namespace {

// The host window sits at the screen's origin and is exactly the headless screen's size. kBlock is
// both the block size announced to the plug-in and the number of frames read per processReplacing
// call.
constexpr int32_t kHostX = 0, kHostY = 0, kWidth = 600, kHeight = 480, kBlock = 512;

// Returns 2, the exit status for bad arguments; failures while running return 1 instead.
int Usage() {
  std::fprintf(stderr,
               "usage: talvern-editorshot --in FILE [--program NAME] --editor PNG [--preset-menu PNG] [--copy-to PNG] "
               "[--knobs PNG]\n");
  return 2;
}

// Copies the host window's rectangle out of the headless screen row by row, indexing the screen by
// its own width, then writes it as a kWidth by kHeight PNG. False means the PNG could not be
// written.
bool Snapshot(platform::ui::HeadlessWindowSystem& ws, const std::string& path) {
  const std::vector<uint32_t> screen = ws.Screen();
  std::vector<uint32_t> px(static_cast<size_t>(kWidth) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      px[static_cast<size_t>(y * kWidth + x)] =
          screen[static_cast<size_t>((kHostY + y) * ws.ScreenWidth() + kHostX + x)];
  return platform::testing::WritePng(path, px.data(), kWidth, kHeight);
}

}  // namespace

int main(int argc, char** argv) {
  std::string in, program = "Default", editorPng, knobsPng, presetPng, copyPng;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Every option takes a value, so an option in last place with nothing after it is a usage
    // error.
    if (i + 1 >= argc) return Usage();
    if (a == "--in")
      in = argv[++i];
    else if (a == "--program")
      program = argv[++i];
    else if (a == "--editor")
      editorPng = argv[++i];
    else if (a == "--knobs")
      knobsPng = argv[++i];
    else if (a == "--preset-menu")
      presetPng = argv[++i];
    else if (a == "--copy-to")
      copyPng = argv[++i];
    else
      return Usage();
  }
  // Only the input file and the editor picture are required; the program name defaults to
  // "Default".
  if (in.empty() || editorPng.empty()) return Usage();

  SF_INFO info{};
  SNDFILE* file = sf_open(in.c_str(), SFM_READ, &info);
  if (!file) {
    std::fprintf(stderr, "talvern-editorshot: cannot read %s: %s\n", in.c_str(), sf_strerror(nullptr));
    return 1;
  }
  // A file that opens but reports no channels or no sample rate is refused, because the rate is
  // handed to the plug-in and divides the idle timing below.
  if (info.channels < 1 || info.samplerate < 1) {
    std::fprintf(stderr, "talvern-editorshot: %s has no audio\n", in.c_str());
    sf_close(file);
    return 1;
  }

  // The user's settings stay untouched: the plug-in sees an empty registry.
  platform::testing::TestRegistry registry;
  platform::testing::RecordingMessageBox boxes;
  platform::ui::HeadlessWindowSystem ws(kWidth, kHeight);
  // The previous window system is kept and restored only after the plug-in's block has ended, so
  // the editor's windows are made and destroyed within the headless one.
  platform::ui::WindowSystem* previous = platform::ui::SetWindowSystem(&ws);
  // Corners are inclusive, so {0, 0, 599, 479} spans exactly 600 by 480 pixels.
  const platform::ui::Handle host = ws.CreateHostWindow({kHostX, kHostY, kHostX + kWidth - 1, kHostY + kHeight - 1});
  // 0 on success, 1 after any failure from here on.
  int status = 0;
  {
    TEffectDataModule skin(nullptr);
    const testsupport::PluginParts plugin = testsupport::NewPlugin();
    TVSTEffectBase* effect = plugin.Effect;
    AEffect* e = plugin.E;
    // Forwards to the plug-in's own dispatcher with zero defaults, as a host's opcode call would.
    auto dispatch = [e](VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0) {
      return e->dispatcher(e, op, index, value, ptr, opt);
    };
    // Advances the headless clock first, so the editor's timers see the elapsed time when the idle
    // opcode arrives.
    auto idle = [&](int ms) {
      ws.Advance(static_cast<uint64_t>(ms));
      dispatch(effEditIdle);
    };
    // The host's order: sample rate and block size first, then switching on, before a program is
    // chosen.
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(info.samplerate));
    dispatch(effSetBlockSize, 0, kBlock);
    dispatch(effMainsChanged, 0, 1);
    bool found = false;
    // Walks the programs by index and selects the first whose name equals the requested one
    // exactly; the zeroed buffer keeps the name terminated.
    for (int p = 0; p < e->numPrograms && !found; ++p) {
      char name[64] = {};
      dispatch(effGetProgramNameIndexed, p, -1, name);
      if (program == name) {
        dispatch(effSetProgram, 0, p);
        found = true;
      }
    }
    if (!found) {
      std::fprintf(stderr, "talvern-editorshot: no program called \"%s\"\n", program.c_str());
      status = 1;
    } else if (dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(host)) != 1) {
      std::fprintf(stderr, "talvern-editorshot: the editor did not open\n");
      status = 1;
    } else {
      // One idle pass, with 20 ms on the clock, before the first click.
      idle(20);
      // The form is reached through the editor object to read the live positions of its controls.
      auto* form = dynamic_cast<TFormEditor*>(dynamic_cast<TVSTEditorBase*>(effect->getEditor())->Form());
      // The "Thresh" curve, chosen as a user would.
      const int32_t x = kHostX + form->GroupCurEnv->Left() + 28, y = kHostY + form->GroupCurEnv->Top() + 8;
      // Moving before pressing gives the editor the hover event a real mouse would send first.
      ws.MouseMove(x, y);
      ws.MouseDown(0, x, y);
      ws.MouseUp(0, x, y);
      ws.MouseMove(kHostX + kWidth - 1, kHostY + kHeight - 1);  // out of the way
      idle(20);
      // Play the file; the editor idles about every 20 ms of audio, as a host's timer would.
      std::vector<float> interleaved(static_cast<size_t>(kBlock) * static_cast<size_t>(info.channels));
      std::vector<float> l(kBlock), r(kBlock), ol(kBlock), or_(kBlock);
      double sinceIdle = 0;
      for (;;) {
        // sf_readf_float counts frames, not samples. The final read may be short, and a result of
        // 0 or less ends playback.
        const sf_count_t n = sf_readf_float(file, interleaved.data(), kBlock);
        if (n <= 0) break;
        for (sf_count_t i = 0; i < n; ++i) {
          l[static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i * info.channels)];
          // A mono file feeds its one channel to both inputs; a file with more than two channels
          // contributes only its first two.
          r[static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i * info.channels + (info.channels > 1 ? 1 : 0))];
        }
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), or_.data()};
        // A last, partial block is processed with its true length n; the output buffers are not
        // inspected.
        e->processReplacing(e, ins, outs, static_cast<VstInt32>(n));
        // Milliseconds of audio since the last idle: at 44100 Hz a 512-frame block adds about
        // 11.6, so the second block reaches 23.2 and idles with 23. The fraction is dropped when
        // the count resets.
        sinceIdle += 1000.0 * static_cast<double>(n) / info.samplerate;
        if (sinceIdle >= 20) {
          idle(static_cast<int>(sinceIdle));
          sinceIdle = 0;
        }
      }
      // Two further 60 ms idles after the last block give the editor time to repaint before the
      // screen is read.
      idle(60);
      idle(60);
      if (!Snapshot(ws, editorPng)) {
        std::fprintf(stderr, "talvern-editorshot: cannot write %s\n", editorPng.c_str());
        status = 1;
      } else {
        std::printf("editor (\"%s\", Thresh): %s\n", program.c_str(), editorPng.c_str());
      }
      // The two generated popups, opened as a user opens them, and closed again.
      auto press = [&](int32_t px, int32_t py) {
        ws.MouseMove(kHostX + px, kHostY + py);
        ws.MouseDown(0, kHostX + px, kHostY + py);
        ws.MouseUp(0, kHostX + px, kHostY + py);
        idle(60);
      };
      // Each entry refers to its path option. A popup is skipped when its option was not given or
      // an earlier step failed.
      const struct {
        const std::string& Path;
        TGraphicButton* Button;
        const char* What;
      } popups[] = {{presetPng, form->ButtonPreset, "preset menu"}, {copyPng, form->ButtonCopy, "\"Copy to\" popup"}};
      for (const auto& p : popups) {
        if (status != 0 || p.Path.empty()) continue;
        // Presses the button's centre, given relative to the host window; press offsets it by the
        // host's origin.
        press(p.Button->Left() + p.Button->Width() / 2, p.Button->Top() + p.Button->Height() / 2);
        idle(60);
        // The popup counts as open only if the button now reports a popup list.
        if (!p.Button->PopupList()) {
          std::fprintf(stderr, "talvern-editorshot: the %s did not open\n", p.What);
          status = 1;
        } else if (!Snapshot(ws, p.Path)) {
          std::fprintf(stderr, "talvern-editorshot: cannot write %s\n", p.Path.c_str());
          status = 1;
        } else {
          std::printf("%s: %s\n", p.What, p.Path.c_str());
        }
        // The point lies in the bottom strip of the 480-pixel-high host window, so each popup is
        // closed before the next one opens.
        press(300, 472);  // elsewhere: closes it
      }
      if (status == 0 && !knobsPng.empty()) {
        // The answer is queued before the click because the knob button's confirmation box, shown
        // during the click, takes its answer from this queue.
        boxes.QueueAnswer(platform::MB_ANSWER_YES);  // "Entering knob mode"
        const int32_t kx = kHostX + form->ButtonKnobs->Left() + 10, ky = kHostY + form->ButtonKnobs->Top() + 8;
        ws.MouseMove(kx, ky);
        ws.MouseDown(0, kx, ky);
        ws.MouseUp(0, kx, ky);
        // The pointer leaves the knob button so no hover state shows in the picture.
        ws.MouseMove(kHostX + kWidth - 1, kHostY + kHeight - 1);
        idle(60);
        idle(60);
        if (!Snapshot(ws, knobsPng)) {
          std::fprintf(stderr, "talvern-editorshot: cannot write %s\n", knobsPng.c_str());
          status = 1;
        } else {
          std::printf("knob mode: %s\n", knobsPng.c_str());
        }
      }
      // The editor closes before the plug-in itself, and both happen before the window system is
      // restored.
      dispatch(effEditClose);
    }
    dispatch(effClose);
  }
  // The sound file stays open through every failure path above and is closed only here.
  sf_close(file);
  platform::ui::SetWindowSystem(previous);
  return status;
}
