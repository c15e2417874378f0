// The parameter model: setter rules, host values, requests, loading,
// binding of sources through proxies, destruction order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "params/VSTParameterHost.h"

namespace {

// Records notifications and handler calls in one ordered log.
struct EventLog {
  // Each entry reads "who:code/param", so one vector holds both the order and the content of the
  // notifications.
  std::vector<std::string> items;
  void Listen(TGraphicNotifyHost& n, const std::string& who) {
    // The lambda captures this and keys the subscription on this, so the log must stay alive and
    // be unsubscribed before the notifier outlives it.
    n.Subscribe(this, [this, who](TObject*, uint32_t code, int32_t param) {
      items.push_back(who + ":" + std::to_string(code) + "/" + std::to_string(param));
    });
  }
};

class ParameterTest : public ::testing::Test {
protected:
  TVSTParameterHost host{nullptr};
  // Sets the maximum before the minimum. The new parameter starts at 0..0 (see the first test),
  // and SetMaxValue never goes below the current minimum.
  TVSTParameter* Add(const std::string& name, int32_t min, int32_t max) {
    TVSTParameter* p = host.Parameters().Add();
    p->SetName(name);
    p->SetMaxValue(max);
    p->SetMinValue(min);
    return p;
  }
};

// A fresh parameter is named "param" plus its running count. Raising the maximum alone changes
// nothing else: min 0, max 10, and current and default both stay 0.
TEST_F(ParameterTest, MaxBeforeMinKeepsValuesAndDefaultNamesCountIds) {
  TVSTParameter* p = host.Parameters().Add();
  EXPECT_EQ(p->Name(), "param1");
  EXPECT_EQ(host.Parameters().Add()->Name(), "param2");
  p->SetMaxValue(10);
  EXPECT_EQ(p->MinValue(), 0);
  EXPECT_EQ(p->MaxValue(), 10);
  EXPECT_EQ(p->CurValue(), 0);
  EXPECT_EQ(p->DefValue(), 0);
}

// The handler reads RealValue inside OnParamChange, so the log proves the real-value handler has
// already run when the change handler fires.
TEST_F(ParameterTest, SetterRulesAndNotificationOrder) {
  TVSTParameter* p = Add("Gain", 0, 100);
  p->SetCurValue(20);
  p->SetDefValue(30);
  p->Active = true;
  EventLog log;
  p->OnParamChange = [&](TVSTParameter* q) {
    log.items.push_back("change:" + std::to_string(q->CurValue()) + " real " + std::to_string(q->RealValue()));
  };
  p->SetOnGetRealValue([](TVSTParameter* q) { return q->CurValue() * 0.5; });
  log.Listen(p->Notifier(), "n");

  p->SetCurValue(20);  // unchanged: nothing
  EXPECT_TRUE(log.items.empty());

  // One call moves the minimum to 50, lifts both the current and the default value to 50, and
  // gives RealValue 50 * 0.5 = 25. That yields three log entries, in the order range notification,
  // change handler, value notification.
  p->SetMinValue(50);  // above CurValue and DefValue
  EXPECT_EQ(log.items, (std::vector<std::string>{"n:4/0", "change:50 real 25.000000", "n:5/0"}));
  EXPECT_EQ(p->CurValue(), 50);
  EXPECT_EQ(p->DefValue(), 50);

  log.items.clear();
  // Asking for 40 yields 50 because the maximum is kept at least at MinValue. CurValue 50 stays in
  // range, so only the range notification is logged.
  p->SetMaxValue(40);  // limited to at least MinValue: the range closes at 50, the value stays
  EXPECT_EQ(p->MaxValue(), 50);
  EXPECT_EQ(log.items, (std::vector<std::string>{"n:4/0"}));
  log.items.clear();

  // The default value is clamped into 50..50 and notifies nobody.
  p->SetDefValue(1000);  // clamped, silent
  EXPECT_EQ(p->DefValue(), 50);
  EXPECT_TRUE(log.items.empty());
  p->Notifier().Unsubscribe(&log);
}

// NormalizedValue is a cached image refreshed on value changes, not on range changes.
TEST_F(ParameterTest, RangeChangeAloneKeepsNormalizedValue) {
  TVSTParameter* p = Add("X", 0, 100);
  p->SetCurValue(50);
  EXPECT_FLOAT_EQ(p->NormalizedValue(), 0.5f);
  p->SetMaxValue(200);  // CurValue stays 50; the cached image is not recomputed
  EXPECT_FLOAT_EQ(p->NormalizedValue(), 0.5f);
  // Within the new range 0..200, the value 100 is again 100 / 200 = 0.5.
  p->SetCurValue(100);
  EXPECT_FLOAT_EQ(p->NormalizedValue(), 0.5f);
}

// The value is MinValue plus x times (max - min), rounded half to even. For -5..5 at 0.55: 10 *
// 0.55 as a float is a little above 5.5, which gives 6 steps and -5 + 6 = 1. NaN maps to the
// minimum, and out-of-range or infinite inputs clamp to the ends.
TEST_F(ParameterTest, HostValuesMapByTiesToEvenAndClamp) {
  struct Case {
    int32_t min, max;
    float x;
    int32_t expected;
  } cases[] = {
      {0, 9, 0.5f, 4},  // 4.5 rounds to the even 4
      {0, 1000000, 0.5f, 500000},
      {0, 1000000, 2.0f, 1000000},
      {0, 1000000, -0.1f, 0},
      {0, 1000000, std::numeric_limits<float>::quiet_NaN(), 0},
      {10, 20, -std::numeric_limits<float>::infinity(), 10},
      {10, 20, std::numeric_limits<float>::infinity(), 20},
      {0, 10, 0.25f, 2},  // 2.5 -> 2
      {0, 10, 0.35f, 3},  // 3.4999999 -> 3 (single 0.35 is below 0.35)
      {-5, 5, 0.55f, 1},  // 0.55 * 10 = 5.5000001 -> 6 steps
      {7, 7, 0.9f, 7},
  };
  for (const Case& c : cases) {
    TVSTParameter* p = host.Parameters().Add();
    p->SetMaxValue(c.max);
    // The maximum goes first so that a minimum such as 10 is not held below by a maximum still at
    // 0.
    p->SetMinValue(c.min);
    p->SetNormalized(c.x);
    EXPECT_EQ(p->CurValue(), c.expected) << c.min << ".." << c.max << " x=" << c.x;
  }
}

// Each of the 1,000,001 values must pass through NormalizedValue and SetNormalized to another
// parameter over the same range and come back unchanged.
TEST_F(ParameterTest, EveryIntegerSurvivesTheNormalizedRoundTrip) {
  TVSTParameter* p = Add("Big", 0, 1000000);
  TVSTParameter* q = Add("Copy", 0, 1000000);
  for (int32_t v = 0; v <= 1000000; ++v) {
    p->SetCurValue(v);
    q->SetNormalized(p->NormalizedValue());
    // FAIL ends the test at the first mismatch instead of logging up to a million failures.
    if (q->CurValue() != v) FAIL() << "value " << v << " came back as " << q->CurValue();
  }
}

// ValueText stays empty while only OnGetStrValue is bound. It gives the handler's text once
// OnGetRealValue is bound too.
TEST_F(ParameterTest, ValueTextNeedsBothHandlers) {
  TVSTParameter* p = Add("T", 0, 10);
  p->OnGetStrValue = [](TVSTParameter*) { return std::string("text"); };
  EXPECT_EQ(p->ValueText(), "");
  p->SetOnGetRealValue([](TVSTParameter* q) { return q->CurValue() + 0.25; });
  EXPECT_EQ(p->ValueText(), "text");
  // The handler runs once when it is bound, so RealValue is 0 + 0.25 without any value change.
  EXPECT_DOUBLE_EQ(p->RealValue(), 0.25);  // binding computes the first reading
}

// Names are unique without regard to case. A rename that changes only the case is taken silently,
// and a clash throws and leaves the name as it was.
TEST_F(ParameterTest, RenamingRules) {
  TVSTParameter* ms = Add("MSMode", 0, 9);
  Add("Fluffy", 0, 1);
  EventLog log;
  log.Listen(ms->Notifier(), "n");
  ms->SetName("msmode");
  EXPECT_EQ(ms->Name(), "msmode");
  EXPECT_TRUE(log.items.empty());
  try {
    ms->SetName("FLUFFY");
    FAIL() << "duplicate accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Duplicate parameter name 'FLUFFY' in TVSTParameters");
  }
  EXPECT_EQ(ms->Name(), "msmode");
  // A real rename notifies once, with param 0.
  ms->SetName("Mode");
  EXPECT_EQ(log.items, (std::vector<std::string>{"n:3/0"}));
  // IndexOfName and FindByName also ignore case. A name no parameter has yields nullptr.
  EXPECT_EQ(host.Parameters().IndexOfName("MODE"), 0);
  EXPECT_EQ(host.Parameters().FindByName("fluffy"), host.Parameters().Items(1));
  EXPECT_EQ(host.Parameters().FindByName("nothing"), nullptr);
  ms->Notifier().Unsubscribe(&log);
}

// A request only tells the host's OnRequestValue the wanted normalized value. The parameter's own
// value stays as it is.
TEST_F(ParameterTest, RequestsGoThroughTheHostHook) {
  TVSTParameter* p = Add("R", 0, 4);
  p->SetCurValue(1);
  std::vector<float> requests;
  p->RequestValue(3);  // no hook bound: nothing
  host.OnRequestValue = [&](TVSTParameter* q, float v) {
    EXPECT_EQ(q, p);
    requests.push_back(v);
  };
  // With the range 0..4, the value 3 is sent as 3 / 4 = 0.75.
  p->RequestValue(3);
  p->RequestValue(1);           // equal to CurValue: nothing
  // The 99 is clamped to 4, so 1.0 is sent.
  p->RequestValue(99);          // clamped to 4
  // CurValue 1 is 1 / 4 = 0.25 normalized, the same as the request, so nothing is sent.
  p->RequestNormalized(0.25f);  // equals NormalizedValue: nothing
  // NaN is sent as 0.0, and 7.0 is clamped to 1.0.
  p->RequestNormalized(std::numeric_limits<float>::quiet_NaN());
  p->RequestNormalized(7.0f);
  EXPECT_EQ(requests, (std::vector<float>{0.75f, 1.0f, 0.0f, 1.0f}));
  EXPECT_EQ(p->CurValue(), 1);  // requests never change the value themselves

  // A parameter in a collection without a host reaches no hook, so the request count stays at 4.
  TVSTParameters loose(nullptr);  // a collection without host
  TVSTParameter* orphan = loose.Add();
  orphan->RequestValue(5);
  EXPECT_EQ(requests.size(), 4u);
}

TEST_F(ParameterTest, HostPropertiesClampAndRateChangesFireOnce) {
  // Channel counts are clamped to 1..32 and the program count to at least 1.
  host.SetInChannelCount(0);
  host.SetOutChannelCount(99);
  host.SetProgramCount(-3);
  EXPECT_EQ(host.InChannelCount(), 1);
  EXPECT_EQ(host.OutChannelCount(), 32);
  EXPECT_EQ(host.ProgramCount(), 1);
  int rates = 0, blocks = 0;
  host.OnNewSamplingFrequency = [&](TObject* s) {
    EXPECT_EQ(s, &host);
    ++rates;
  };
  host.OnNewBlockSize = [&](TObject*) { ++blocks; };
  // The handlers fire only when the value actually changes, and the sample rate starts at 44100.
  host.SetSampleRate(44100);  // the initial value: nothing
  host.SetSampleRate(48000);
  host.SetSampleRate(48000);
  host.SetBlockSize(1024);
  host.SetBlockSize(512);
  EXPECT_EQ(rates, 1);
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(host.DoDelayGet(), 0);  // unbound dispatchers give 0 / none
  EXPECT_EQ(host.DoCreateEditor(nullptr), nullptr);
}

// EndLoading activates the host, runs OnCreate, then activates the parameters in order, and each
// activation runs that parameter's change handler. Deletion runs OnDestroy before the host is
// unbound from proxies and sources.
TEST(ParameterHostLifecycle, LoadingActivatesAfterOnCreateAndDestroyRunsOnDestroyFirst) {
  std::vector<std::string> log;
  auto* host = new TVSTParameterHost(nullptr);
  host->BeginLoading();
  for (const char* name : {"A", "B"}) {
    TVSTParameter* p = host->Parameters().Add();
    p->SetName(name);
    p->SetCurValue(3);
    p->OnParamChange = [&log](TVSTParameter* q) { log.push_back("change " + q->Name()); };
  }
  // Before activation, changes reach the stored value only and call no handler.
  host->Parameters().Items(0)->SetCurValue(4);  // not active yet: no handler
  host->OnCreate = [&](TObject*) {
    EXPECT_TRUE(host->Active);
    EXPECT_FALSE(host->Parameters().Items(0)->Active);
    log.push_back("create");
  };
  host->OnDestroy = [&](TObject*) { log.push_back("destroy"); };
  EXPECT_TRUE(log.empty());
  host->EndLoading();
  EXPECT_EQ(log, (std::vector<std::string>{"create", "change A", "change B"}));

  // Editor side bound to both parameters.
  int rebounds = 0;
  TVSTParameterHostProxy proxy(nullptr);
  TVSTParameterSource a(nullptr), b(nullptr), none(nullptr);
  proxy.SetHost(host);
  for (TVSTParameterSource* s : {&a, &b, &none}) {
    s->SetProxy(&proxy);
    s->Notifier().Subscribe(&rebounds, [&](TObject*, uint32_t code, int32_t) {
      if (code == pnSourceRebound) ++rebounds;
    });
  }
  // Binding ignores case, so "a" finds parameter "A". Each successful bind notifies the source
  // once.
  a.SetVSTParamName("a");
  b.SetVSTParamName("B");
  none.SetVSTParamName("nothing");  // names no parameter: stays unbound, silent
  EXPECT_EQ(rebounds, 2);
  EXPECT_EQ(a.Param(), host->Parameters().Items(0));
  EXPECT_EQ(none.Param(), nullptr);

  log.clear();
  rebounds = 0;
  // Deleting the host clears the proxy's host and unbinds every bound source. The sources
  // themselves outlive it on the stack.
  delete host;
  EXPECT_EQ(log, (std::vector<std::string>{"destroy"}));
  EXPECT_EQ(proxy.Host(), nullptr);
  EXPECT_EQ(a.Param(), nullptr);
  EXPECT_EQ(b.Param(), nullptr);
  EXPECT_EQ(rebounds, 2);  // one per source that was bound
}

// Without an OnCreate handler, EndLoading leaves the host and its parameters inactive, so changes
// call no handler.
TEST(ParameterHostLifecycle, WithoutOnCreateNothingIsActivated) {
  TVSTParameterHost host(nullptr);
  int changes = 0, destroys = 0;
  host.BeginLoading();
  host.Parameters().Add()->OnParamChange = [&](TVSTParameter*) { ++changes; };
  host.OnDestroy = [&](TObject*) { ++destroys; };
  host.EndLoading();
  host.Parameters().Items(0)->SetCurValue(5);
  EXPECT_FALSE(host.Active);
  EXPECT_EQ(changes, 0);
  // OnDestroy is not delivered to a host that never became active (checked
  // implicitly when host leaves scope; a delivery would bump destroys after
  // the assertion, so test it on a heap host).
  auto* h2 = new TVSTParameterHost(nullptr);
  h2->OnDestroy = [&](TObject*) { ++destroys; };
  delete h2;
  // A host that never became active is deleted without calling OnDestroy.
  EXPECT_EQ(destroys, 0);
}

// A source looks up its parameter by name through the proxy's current host and forwards that
// parameter's notifications as its own.
TEST(ParameterSource, ForwardsValuesFollowsRenamesAndRebindsOnHostChange) {
  std::vector<std::string> seen;  // outlives the source, whose destruction notifies
  TVSTParameterHost h1(nullptr), h2(nullptr);
  TVSTParameter* p1 = h1.Parameters().Add();
  p1->SetName("Gain");
  TVSTParameter* p2 = h2.Parameters().Add();
  p2->SetName("gain");
  // h2's parameter gets range 0..50, so the clamp test below is done on h1 only.
  h2.Parameters().Items(0)->SetMaxValue(50);

  TVSTParameterHostProxy proxy(nullptr);
  TVSTParameterSource src(nullptr);
  src.Notifier().Subscribe(&seen, [&](TObject*, uint32_t code, int32_t param) {
    seen.push_back(std::to_string(code) + "/" + std::to_string(param));
  });
  // The name is stored before any proxy exists, and binding waits until a host is available.
  src.SetVSTParamName("GAIN");
  src.SetProxy(&proxy);
  EXPECT_TRUE(seen.empty());  // no host yet
  proxy.SetHost(&h1);
  EXPECT_EQ(src.Param(), p1);
  p1->SetCurValue(7);
  p1->SetMaxValue(5);  // range change, then the value follows
  // The four entries come in this order: the bind, the value 7, the range change, then the value
  // clamped from 7 down to 5.
  EXPECT_EQ(seen, (std::vector<std::string>{"6/0", "5/0", "4/0", "5/0"}));

  seen.clear();
  src.SetVSTParamName("Gain");  // case only: new spelling, no rebind
  EXPECT_EQ(src.VSTParamName(), "Gain");
  EXPECT_TRUE(seen.empty());
  // A rename of the bound parameter is copied into the source's name without rebinding.
  p1->SetName("Level");
  EXPECT_EQ(src.VSTParamName(), "Level");  // adopted, no rebind
  EXPECT_TRUE(seen.empty());
  // Renamed back so that h2's "gain" matches when the host changes.
  p1->SetName("Gain");

  // Switching hosts rebinds to the parameter of the same name in h2 and notifies once. The old
  // subscription is dropped.
  proxy.SetHost(&h2);
  EXPECT_EQ(src.Param(), p2);
  EXPECT_EQ(seen, (std::vector<std::string>{"6/0"}));
  p1->SetCurValue(1);  // the old parameter is no longer heard
  EXPECT_EQ(seen.size(), 1u);
  // Clearing the host unbinds the source, with one more notification.
  proxy.SetHost(nullptr);
  EXPECT_EQ(src.Param(), nullptr);
  EXPECT_EQ(seen.size(), 2u);
}

// While the source is loading, the parameter's changes are not forwarded, and ending the load
// replays none of them. Forwarding resumes after EndLoading.
TEST(ParameterSource, LoadingSourceDoesNotForwardValues) {
  int values = 0;
  TVSTParameterHost host(nullptr);
  TVSTParameter* p = host.Parameters().Add();
  TVSTParameterHostProxy proxy(nullptr);
  proxy.SetHost(&host);
  TVSTParameterSource src(nullptr);
  src.Notifier().Subscribe(&values, [&](TObject*, uint32_t code, int32_t) { values += code == pnValueChanged; });
  src.BeginLoading();
  src.SetProxy(&proxy);
  src.SetVSTParamName(p->Name());
  p->SetCurValue(9);
  src.EndLoading();
  EXPECT_EQ(values, 0);
  p->SetCurValue(10);
  EXPECT_EQ(values, 1);
}

// Deleting the proxy clears the proxy and the parameter in every source bound through it. Deleting
// a parameter unbinds its source with one rebound notification.
TEST(ParameterSource, DestroyingProxyOrParameterUnbinds) {
  int rebound = 0;
  TVSTParameterHost host(nullptr);
  TVSTParameter* p = host.Parameters().Add();
  auto* proxy = new TVSTParameterHostProxy(nullptr);
  proxy->SetHost(&host);
  TVSTParameterSource s1(nullptr), s2(nullptr);
  s1.SetProxy(proxy);
  s1.SetVSTParamName(p->Name());
  s2.SetProxy(proxy);
  s2.SetVSTParamName(p->Name());
  delete proxy;
  EXPECT_EQ(s1.Proxy(), nullptr);
  EXPECT_EQ(s1.Param(), nullptr);

  TVSTParameterHostProxy proxy2(nullptr);
  proxy2.SetHost(&host);
  // s2 lost its proxy with the first one, so it is given proxy2 and binds again by its stored
  // name.
  s2.SetProxy(&proxy2);
  ASSERT_EQ(s2.Param(), p);
  s2.Notifier().Subscribe(&rebound, [&](TObject*, uint32_t code, int32_t) { rebound += code == pnSourceRebound; });
  delete p;
  EXPECT_EQ(s2.Param(), nullptr);
  EXPECT_EQ(rebound, 1);
}

}  // namespace
