#pragma once
// What the formats' editor suites share on every window system (X11 and
// Win32): where the host's window sits, each format's plug-in on a host
// fixture, the drag on the "Output" knob as the user makes it, and what the
// host must have got from it, whether the format hands gestures over as CLAP
// events or as VST3 edits. The window system's side (the display, the
// pointer, the button, the host's loop) comes from tests/support.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "FormatsFixture.h"
#include "tests/e2e/InProcessEditor.h"

namespace formats_test {

using e2e::kEditorH;
using e2e::kEditorW;

constexpr uint32_t kDisplayColour = 0x00695C41;  // the envelope display's background on the screen
// Where the host's window sits on the screen: not at the origin, so window
// and screen coordinates differ.
constexpr int kParentX = 70, kParentY = 50;

// A format's plug-in on a window system's host fixture (`Host`: its window,
// loop and input, with RunHostTimers for the plug-in's timers): made before
// each test, destroyed after it, its timers run in the host's loop.
template <class Host, class Plugin, std::unique_ptr<Plugin> (*Make)()>
class WithPlugin : public Host {
protected:
  void SetUp() override {
    Host::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    P = Make();
    ASSERT_TRUE(P);
  }
  void TearDown() override {
    P.reset();
    Host::TearDown();
  }
  void RunHostTimers() override {
    if (P) P->RunTimers();
  }
  std::unique_ptr<Plugin> P;
};

// A host's input and loop as a suite drives them: the pointer to a point of
// the host window's client area, the left button, the loop for some
// milliseconds.
struct HostInput {
  std::function<void(int, int)> MoveTo;
  std::function<void(bool)> Button;
  std::function<void(int)> Pump;
};

// A drag up a knob with the real pointer: pressed at its centre, 40 pixels up
// in eight steps, released.
inline void DragUp(const HostInput& in, e2e::EditorPoint knob) {
  in.MoveTo(knob.X, knob.Y);
  in.Pump(50);
  in.Button(true);
  in.Pump(50);
  for (int i = 1; i <= 8; ++i) {
    in.MoveTo(knob.X, knob.Y - 5 * i);
    in.Pump(30);
  }
  in.Button(false);
  in.Pump(100);
}

// A gesture step as either format hands it to its host.
struct GestureStep {
  enum Kind { Begin, Change, End } What = Change;
  uint32_t Id = 0;
  double Value = 0;
};
inline std::vector<GestureStep> StepsOf(const std::vector<hostkit::ClapOutEvent>& events) {
  std::vector<GestureStep> out;
  for (const auto& e : events) {
    if (e.Type == CLAP_EVENT_PARAM_GESTURE_BEGIN) out.push_back({GestureStep::Begin, e.Id, 0});
    if (e.Type == CLAP_EVENT_PARAM_VALUE) out.push_back({GestureStep::Change, e.Id, e.Value});
    if (e.Type == CLAP_EVENT_PARAM_GESTURE_END) out.push_back({GestureStep::End, e.Id, 0});
  }
  return out;
}
inline std::vector<GestureStep> StepsOf(const std::vector<hostkit::Vst3Edit>& edits) {
  std::vector<GestureStep> out;
  for (const auto& e : edits) {
    const auto kind = e.What == hostkit::Vst3Edit::Begin ? GestureStep::Begin
                      : e.What == hostkit::Vst3Edit::End ? GestureStep::End
                                                         : GestureStep::Change;
    out.push_back({kind, e.Id, e.Value});
  }
  return out;
}

#if KES_HAVE_LV2
inline std::vector<GestureStep> StepsOf(const std::vector<hostkit::Lv2Plugin::UiWrite>& writes) {
  std::vector<GestureStep> out;
  for (const auto& w : writes) {
    const auto kind = w.What == hostkit::Lv2Plugin::UiWrite::Begin ? GestureStep::Begin
                      : w.What == hostkit::Lv2Plugin::UiWrite::End ? GestureStep::End
                                                                   : GestureStep::Change;
    out.push_back({kind, w.Port, w.Value});
  }
  return out;
}
#endif

// One drag on the "Output" knob reached the host as one gesture on MainOut:
// its begin first, its end last, values between them in one direction, the
// last of them the plug-in's value now and not the one before the drag.
inline void ExpectOneGestureOnMainOut(const std::vector<GestureStep>& steps, double before, double now) {
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.front().What, GestureStep::Begin);
  EXPECT_EQ(steps.back().What, GestureStep::End);
  std::vector<double> values;
  size_t begins = 0;
  for (const GestureStep& s : steps) {
    EXPECT_EQ(s.Id, kMainOut);
    begins += s.What == GestureStep::Begin;
    if (s.What == GestureStep::Change) values.push_back(s.Value);
  }
  EXPECT_EQ(begins, 1u) << "one drag is one gesture";
  ASSERT_FALSE(values.empty());
  EXPECT_NE(values.back(), before) << "the knob did not move";
  EXPECT_FLOAT_EQ(static_cast<float>(values.back()), static_cast<float>(now))
      << "the host's last value is the plug-in's";
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()) || std::is_sorted(values.rbegin(), values.rend()))
      << "one direction of drag, one direction of values";
}

// A drag on the "Output" knob of an open editor, and what each format's host
// got: CLAP asks for a flush (no processing runs), marks the state the host
// saved before as stale and, flushed, hands over one gesture; VST3 hands it
// to the component handler as begin, perform and end.
inline void ExpectDragReachesTheHost(hostkit::ClapPlugin& p, const HostInput& in, e2e::EditorPoint knob) {
  const double start = p.GetParam(kMainOut);
  p.TakeEvents();
  const int flushesBefore = p.FlushRequests(), dirtyBefore = p.DirtyMarks();
  DragUp(in, knob);
  EXPECT_GT(p.FlushRequests(), flushesBefore) << "no flush was asked for while no processing runs";
  EXPECT_GT(p.DirtyMarks(), dirtyBefore) << "the state the host saved before the drag is not marked stale";
  p.Flush();
  ExpectOneGestureOnMainOut(StepsOf(p.TakeEvents()), start, p.GetParam(kMainOut));
  EXPECT_EQ(p.OffMainThreadCalls(), 0);
}
inline void ExpectDragReachesTheHost(hostkit::Vst3Plugin& p, const HostInput& in, e2e::EditorPoint knob) {
  const double start = p.Controller()->getParamNormalized(kMainOut);
  p.TakeEdits();
  DragUp(in, knob);
  ExpectOneGestureOnMainOut(StepsOf(p.TakeEdits()), start, p.Controller()->getParamNormalized(kMainOut));
}

#if KES_HAVE_LV2
// LV2: the UI writes the MainOut port (the host's value) between touches,
// from the host's idle calls.
inline void ExpectDragReachesTheHost(hostkit::Lv2Plugin& p, const HostInput& in, e2e::EditorPoint knob) {
  const double start = p.GetParam(kMainOut);
  p.TakeUiWrites();
  DragUp(in, knob);
  ExpectOneGestureOnMainOut(StepsOf(p.TakeUiWrites()), start, p.GetParam(kMainOut));
}
#endif

}  // namespace formats_test
