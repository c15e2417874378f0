/*
 * Models plug-in parameters as clamped integer ranges with a normalized 0..1 mirror, grouped in a
 * collection owned by a parameter host. Setting a value clamps it, recomputes the normalized and
 * real values, calls OnParamChange while Active, and tells subscribers with pnValueChanged. When
 * the change comes from a thread other than the registered editor thread, that notification is
 * flagged instead and sent later by EditorIdle. The Request methods never change a value
 * themselves: they pass requests and edit gestures to the host's handlers, and only while
 * OnRequestValue is bound. A proxy follows one host through its notifier, and a source follows one
 * parameter by name through a proxy, rebinding whenever the proxy, the host or the name changes.
 */
#include "params/VSTParameterHost.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// TVSTParameter

TVSTParameter::TVSTParameter(TCollection* collection) : TCollectionItem(collection), FNotifier(this) {}

TVSTParameter::~TVSTParameter() = default;  // the notifier's destruction sends pnFreeing

TVSTParameterHost* TVSTParameter::OwnerHost() const {
  // Null when the parameter is not in a TVSTParameters or that collection's owner is not a
  // parameter host.
  auto* params = dynamic_cast<TVSTParameters*>(Collection());
  return params ? dynamic_cast<TVSTParameterHost*>(params->Owner()) : nullptr;
}

TVSTParameterHost* TVSTParameter::RequestHost() const {
  TVSTParameterHost* host = OwnerHost();
  // Without a bound OnRequestValue this returns null, which turns every Request method and edit
  // gesture into a no-op.
  return host && host->OnRequestValue.Bound() ? host : nullptr;
}

void TVSTParameter::SetCurValue(int32_t v) {
  if (v > FMaxValue)
    v = FMaxValue;
  else if (v < FMinValue)
    v = FMinValue;
  // Comparing after clamping means a value outside the range that clamps to the current one sends
  // nothing.
  if (v == FCurValue) return;
  FCurValue = v;
  if (FMaxValue == FMinValue) {
    FNormalizedValue = 0.0f;
  } else {
    // The subtraction is done in 64 bits so that a range such as -2^31..2^31-1 does not overflow.
    // For example, min -10, max 10 and value 5 give 15/20 = 0.75.
    long double num = static_cast<long double>(static_cast<int64_t>(FCurValue) - FMinValue);
    long double den = static_cast<long double>(static_cast<int64_t>(FMaxValue) - FMinValue);
    FNormalizedValue = static_cast<float>(num / den);
  }
  ValueChanged();
}

void TVSTParameter::ValueChanged() {
  FRealValue = FOnGetRealValue.Bound() ? FOnGetRealValue(this) : 0.0;
  if (Active && OnParamChange.Bound()) OnParamChange(this);
  TVSTParameterHost* host = OwnerHost();
  // OnParamChange has already run on this thread. Only the subscriber notification waits, behind
  // release stores that EditorIdle's acquire exchanges pair with.
  if (host && host->OffEditorThread()) {
    FChangePending.store(true, std::memory_order_release);
    host->FChangesPending.store(true, std::memory_order_release);
    return;
  }
  FNotifier.Notify(pnValueChanged, Index());
}

void TVSTParameter::SetMinValue(int32_t v) {
  if (v > FMaxValue) v = FMaxValue;
  if (v == FMinValue) return;
  FMinValue = v;
  // pnRangeChanged goes out before any clamp of the current value, so subscribers see the new
  // range before the value change. A default moved by the clamp sends nothing.
  FNotifier.Notify(pnRangeChanged, Index());
  if (FCurValue < FMinValue) SetCurValue(FMinValue);
  if (FDefValue < FMinValue) FDefValue = FMinValue;
}

void TVSTParameter::SetMaxValue(int32_t v) {
  if (v < FMinValue) v = FMinValue;
  if (v == FMaxValue) return;
  FMaxValue = v;
  FNotifier.Notify(pnRangeChanged, Index());
  if (FCurValue > FMaxValue) SetCurValue(FMaxValue);
  if (FDefValue > FMaxValue) FDefValue = FMaxValue;
}

void TVSTParameter::SetDefValue(int32_t v) {
  if (v > FMaxValue)
    v = FMaxValue;
  else if (v < FMinValue)
    v = FMinValue;
  FDefValue = v;
}

void TVSTParameter::SetName(const std::string& n) {
  // A name that differs only in ASCII case skips the duplicate check and pnRenamed, but Changed
  // still runs. A duplicate throws before FName is touched.
  bool caseOnly = SameTextAscii(n, FName);
  if (!n.empty() && !caseOnly) {
    if (auto* params = dynamic_cast<TVSTParameters*>(Collection())) {
      for (int i = 0; i < params->Count(); ++i) {
        TVSTParameter* other = params->Items(i);
        if (other != this && SameTextAscii(other->Name(), n))
          throw Exception(Format("Duplicate parameter name '%s' in %s", n.c_str(), params->ClassName()));
      }
    }
  }
  FName = n;
  if (!caseOnly) FNotifier.Notify(pnRenamed, 0);
  Changed();
}

void TVSTParameter::SetOnGetRealValue(TVSTParamOnGetRealValue h) {
  FOnGetRealValue = std::move(h);
  // The real value is recomputed at once, and is 0 when the handler is unbound.
  FRealValue = FOnGetRealValue.Bound() ? FOnGetRealValue(this) : 0.0;
}

void TVSTParameter::SetNormalized(float x) {
  // The negated comparison also sends NaN to 0.
  if (x > 1.0f)
    x = 1.0f;
  else if (!(x >= 0.0f))
    x = 0.0f;
  // Extended precision product, rounded to nearest with ties to even (the
  // rounding mode the floating-point guard keeps during host calls).
  long double range = static_cast<long double>(static_cast<int64_t>(FMaxValue) - FMinValue);
  // With min 0 and max 10, x = 0.25 gives 2.5, which rounds to 2, and x = 0.75 gives 7.5, which
  // rounds to 8.
  long double steps = std::nearbyint(range * static_cast<long double>(x));
  SetCurValue(static_cast<int32_t>(static_cast<int64_t>(FMinValue) + static_cast<int64_t>(steps)));
}

double TVSTParameter::NormalizedDefault() const {
  if (FMaxValue == FMinValue) return 0.0;
  return static_cast<double>(static_cast<int64_t>(FDefValue) - FMinValue) /
         static_cast<double>(static_cast<int64_t>(FMaxValue) - FMinValue);
}

std::string TVSTParameter::ValueText() const {
  // Text is produced only when both the string handler and the real-value handler are bound;
  // otherwise it is empty.
  if (OnGetStrValue.Bound() && FOnGetRealValue.Bound()) return OnGetStrValue(const_cast<TVSTParameter*>(this));
  return std::string();
}

void TVSTParameter::RequestValue(int32_t v) {
  TVSTParameterHost* host = RequestHost();
  if (!host) return;
  if (v > FMaxValue)
    v = FMaxValue;
  else if (v < FMinValue)
    v = FMinValue;
  // The normalized value sent comes from the clamped value, and nothing is sent for the current
  // value.
  if (v == FCurValue) return;
  float n = 0.0f;
  if (FMaxValue != FMinValue)
    n = static_cast<float>(static_cast<long double>(static_cast<int64_t>(v) - FMinValue) /
                           static_cast<long double>(static_cast<int64_t>(FMaxValue) - FMinValue));
  host->OnRequestValue(this, n);
}

void TVSTParameter::BeginEdit() {
  if (TVSTParameterHost* host = RequestHost()) host->OnEditGesture(this, true);
}

void TVSTParameter::EndEdit() {
  if (TVSTParameterHost* host = RequestHost()) host->OnEditGesture(this, false);
}

void TVSTParameter::RequestEdit(int32_t v) {
  // The gesture is skipped whole when the clamped target equals the current value; otherwise
  // Begin, the request and End follow in that order.
  if (std::clamp(v, FMinValue, FMaxValue) == FCurValue) return;
  BeginEdit();
  RequestValue(v);
  EndEdit();
}

void TVSTParameter::RequestNormalized(float x) {
  TVSTParameterHost* host = RequestHost();
  if (!host) return;
  if (!(x >= 0.0f))
    x = 0.0f;
  else if (x > 1.0f)
    x = 1.0f;
  // The exact float comparison skips a request for the normalized value already held.
  if (x != FNormalizedValue) host->OnRequestValue(this, x);
}

// ---------------------------------------------------------------------------
// TVSTParameters

TVSTParameter* TVSTParameters::Add() {
  auto* p = new TVSTParameter(this);
  if (p->Name().empty()) {
    try {
      // The default name is "param" plus ID+1. If it clashes with an existing name, the new item
      // is deleted and the exception passed on.
      p->SetName("param" + std::to_string(p->ID() + 1));
    } catch (...) {
      delete p;
      throw;
    }
  }
  return p;
}

int TVSTParameters::IndexOfName(const std::string& name) const {
  // The match ignores ASCII case and returns the first hit, or -1 when there is none.
  for (int i = 0; i < Count(); ++i)
    if (SameTextAscii(Items(i)->Name(), name)) return i;
  return -1;
}

TVSTParameter* TVSTParameters::FindByName(const std::string& name) const {
  int i = IndexOfName(name);
  return i < 0 ? nullptr : Items(i);
}

void TVSTParameters::Assign(const TVSTParameters& other) {
  Clear();
  for (int i = 0; i < other.Count(); ++i) {
    const TVSTParameter* src = other.Items(i);
    TVSTParameter* p = new TVSTParameter(this);
    p->Tag = src->Tag;
    p->DisplayLabel = src->DisplayLabel;
    p->SetName(src->Name());
    // Each setter clamps against the other bound, so the order max, min, default, current decides
    // what the copy holds. Handlers are copied after the value, so setting it fires none of them;
    // SetOnGetRealValue then computes the real value once.
    p->SetMaxValue(src->MaxValue());
    p->SetMinValue(src->MinValue());
    p->SetDefValue(src->DefValue());
    p->SetCurValue(src->CurValue());
    p->OnGetStrValue = src->OnGetStrValue;
    p->SetOnGetRealValue(src->OnGetRealValue());
    p->OnParamChange = src->OnParamChange;
    p->IsPackaged = src->IsPackaged;
  }
}

// ---------------------------------------------------------------------------
// TVSTParameterHost

TVSTParameterHost::TVSTParameterHost(TComponent* owner)
    : TComponent(owner),
      FNotifier(std::make_unique<TGraphicNotifyHost>(this)),
      FParameters(std::make_unique<TVSTParameters>(this)) {}

TVSTParameterHost::~TVSTParameterHost() {
  MarkDestroying();
  // OnDestroy runs only for a host that Loaded activated.
  if (Active && OnDestroy.Bound()) OnDestroy(this);
  FNotifier.reset();
  FParameters.reset();
}

void TVSTParameterHost::SetInChannelCount(int32_t v) {
  // Clamped to 1..kMaxChannels, so 0 becomes 1.
  FInChannelCount = v < 1 ? 1 : v > kMaxChannels ? kMaxChannels : v;
}
void TVSTParameterHost::SetOutChannelCount(int32_t v) {
  FOutChannelCount = v < 1 ? 1 : v > kMaxChannels ? kMaxChannels : v;
}

void TVSTParameterHost::SetSampleRate(int32_t v) {
  // The handler runs only on an actual change.
  if (v == FSampleRate) return;
  FSampleRate = v;
  OnNewSamplingFrequency(this);
}

void TVSTParameterHost::SetBlockSize(int32_t v) {
  if (v == FBlockSize) return;
  FBlockSize = v;
  OnNewBlockSize(this);
}

bool TVSTParameterHost::OffEditorThread() const {
  // Before an editor thread is registered, nothing counts as off-thread, so every notification is
  // sent at once.
  const std::thread::id editor = FEditorThread.load(std::memory_order_acquire);
  return editor != std::thread::id() && editor != std::this_thread::get_id();
}

void TVSTParameterHost::EditorIdle() {
  // The global flag is cleared first. A change that arrives during the loop raises it again and is
  // sent on the next idle.
  if (FChangesPending.exchange(false, std::memory_order_acq_rel)) {
    for (int i = 0; i < FParameters->Count(); ++i) {
      TVSTParameter* p = FParameters->Items(i);
      if (p->FChangePending.exchange(false, std::memory_order_acq_rel)) p->FNotifier.Notify(pnValueChanged, i);
    }
  }
  OnEditorIdle();
}

void TVSTParameterHost::Loaded() {
  TComponent::Loaded();
  // Activation happens only when OnCreate is bound. Each parameter then gets one OnParamChange
  // with its loaded value.
  if (!OnCreate.Bound()) return;
  Active = true;
  OnCreate(this);
  for (int i = 0; i < FParameters->Count(); ++i) {
    TVSTParameter* p = FParameters->Items(i);
    p->Active = true;
    if (p->OnParamChange.Bound()) p->OnParamChange(p);
  }
}

// ---------------------------------------------------------------------------
// TVSTParameterHostProxy

TVSTParameterHostProxy::TVSTParameterHostProxy(TComponent* owner) : TComponent(owner), FNotifier(this) {}

TVSTParameterHostProxy::~TVSTParameterHostProxy() {
  if (FHost) FHost->Notifier().Unsubscribe(this);
}

void TVSTParameterHostProxy::SetHost(TVSTParameterHost* host) {
  if (host == FHost) return;
  if (FHost) FHost->Notifier().Unsubscribe(this);
  // The proxy subscribes to the new host before storing it and tells its own subscribers
  // afterwards.
  if (host) host->Notifier().Subscribe(this, TNotifyCallback::Bind(this, &TVSTParameterHostProxy::HostNotify));
  FHost = host;
  FNotifier.Notify(pnHostChanged, 0);
}

void TVSTParameterHostProxy::HostNotify(TObject*, uint32_t code, int32_t) {
  if (code != pnFreeing) return;
  // The freed host is dropped without unsubscribing, so the destructor will not touch it either.
  FHost = nullptr;
  FNotifier.Notify(pnHostChanged, 0);
}

// ---------------------------------------------------------------------------
// TVSTParameterSource

TVSTParameterSource::TVSTParameterSource(TComponent* owner) : TComponent(owner), FNotifier(this) {}

TVSTParameterSource::~TVSTParameterSource() {
  if (FParam) FParam->Notifier().Unsubscribe(this);
  if (FProxy) FProxy->Notifier().Unsubscribe(this);
}

void TVSTParameterSource::SetProxy(TVSTParameterHostProxy* proxy) {
  if (proxy == FProxy) return;
  if (FProxy) FProxy->Notifier().Unsubscribe(this);
  FProxy = proxy;
  if (FProxy) FProxy->Notifier().Subscribe(this, TNotifyCallback::Bind(this, &TVSTParameterSource::ProxyNotify));
  // Rebinding looks the parameter up again through the new proxy, or drops it when the proxy is
  // null.
  Rebind();
}

void TVSTParameterSource::SetVSTParamName(const std::string& name) {
  bool caseOnly = SameTextAscii(name, FVSTParamName);
  FVSTParamName = name;
  // FindByName ignores case, so a change of case alone would find the same parameter.
  if (!caseOnly) Rebind();
}

void TVSTParameterSource::Rebind() {
  bool changed = false;
  // Rebind always drops the current parameter first. pnSourceRebound is sent only if one was
  // dropped or found, so failing to find a name with none bound before sends nothing.
  if (FParam) {
    FParam->Notifier().Unsubscribe(this);
    FParam = nullptr;
    changed = true;
  }
  if (!FVSTParamName.empty() && FProxy && FProxy->Host()) {
    if (TVSTParameter* p = FProxy->Host()->Parameters().FindByName(FVSTParamName)) {
      FParam = p;
      p->Notifier().Subscribe(this, TNotifyCallback::Bind(this, &TVSTParameterSource::ParamNotify));
      changed = true;
    }
  }
  if (changed) FNotifier.Notify(pnSourceRebound, 0);
}

void TVSTParameterSource::ParamNotify(TObject*, uint32_t code, int32_t param) {
  switch (code) {
    case pnFreeing:
      FParam = nullptr;
      FNotifier.Notify(pnSourceRebound, 0);
      break;
    case pnRenamed:
      // Following the new name lets later rebinds find the same parameter.
      if (FParam) FVSTParamName = FParam->Name();
      break;
    case pnRangeChanged:
    case pnValueChanged:
      // Range and value changes are forwarded with the parameter's index, except while loading.
      if (!IsLoading()) FNotifier.Notify(code, param);
      break;
    default: break;
  }
}

void TVSTParameterSource::ProxyNotify(TObject*, uint32_t code, int32_t) {
  if (code == pnFreeing) {
    // With the proxy gone, Rebind unbinds the parameter and finds none.
    FProxy = nullptr;
    Rebind();
  } else if (code == pnHostChanged) {
    Rebind();
  }
}
