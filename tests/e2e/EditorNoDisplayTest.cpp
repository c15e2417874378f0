// Without a display (a Linux host started without X) the editor is refused
// and the audio goes on. Runs in a fresh copy of the test binary, so neither
// this process's display nor the plug-in's connection to it is involved.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "E2EFixture.h"
#include "HostWindow.h"

namespace e2e {
namespace {

TEST(EditorX11NoDisplay, OpenIsRefusedAndAudioGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        int failures = 0;
        auto check = [&](bool ok, const char* what) {
          if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
          }
        };
        {
          auto h = NewInstance();
          check(h != nullptr, "instance");
          if (h) {
            ERect* rect = nullptr;
            check(h->Dispatch(effEditGetRect, 0, 0, &rect) == 1 && rect, "effEditGetRect");
            check(h->Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x200001})) == 0,
                  "effEditOpen returns 0");
            h->Dispatch(effEditIdle);
            h->Dispatch(effVendorSpecific, kStCA, kWhee, nullptr, 1.0f);
            h->Dispatch(effEditClose);
            check(ProcessesFinite(*h), "finite output");
          }
        }
        std::fflush(stderr);
        std::_Exit(failures ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace e2e
