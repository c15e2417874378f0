// The format adapters' shared part over effects the plug-in's own factory
// makes in this process: however many adapters there are, they describe
// parameters through one probe, which goes with the last of them.
#include <gtest/gtest.h>

#include <memory>

#include "formats/EffectAdapter.h"
#include "tests/support/InProcessPlugin.h"

namespace {

// The plug-in's instances as `main` makes them, counted.
int gMade = 0;
AEffect* CountingEntry(audioMasterCallback host) {
  ++gMade;
  return testsupport::NewPlugin(host).E;
}

std::unique_ptr<formats::EffectAdapter> NewAdapter() {
  return formats::EffectAdapter::Create(&CountingEntry, nullptr, "Kestrune", "adapter test");
}

TEST(EffectAdapter, AdaptersOverOneEntryShareOneProbeThatClosesWithTheLastOfThem) {
  gMade = 0;
  auto a = NewAdapter();
  auto b = NewAdapter();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(gMade, 3) << "two live effects and one probe";
  ASSERT_EQ(b->Params().size(), 9u);
  EXPECT_EQ(b->Params()[0].Name, "MainOut");
  EXPECT_EQ(b->Params()[4].Steps, 10);
  a.reset();
  // The one that stays describes values through the probe the first one made.
  EXPECT_EQ(b->ValueText(0, 0.5), "0.0 dB");
  double plain = 0;
  EXPECT_TRUE(b->ParseText(4, "Peak", plain));
  EXPECT_EQ(plain, 0.0);
  b.reset();
  auto c = NewAdapter();
  ASSERT_TRUE(c);
  EXPECT_EQ(gMade, 5) << "the probe outlived its last adapter, or the new adapter made none";
  EXPECT_EQ(c->ValueText(0, 0.5), "0.0 dB");
}

}  // namespace
