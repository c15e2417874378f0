/*
 * Implements the toolkit's composition. Elements attached to a canvas post damage, and the canvas
 * merges it into a list of disjoint rectangles. When the layout changes it rebuilds the visible
 * regions, then repaints the damaged pieces into its bitmap and copies that to the window.
 * Invalidations from any thread travel as rectangle nodes posted to the form's helper window,
 * which HandleInvalidate turns into canvas damage; a discrete refresh only sets a flag that a
 * refresh tick later collects. Rectangle lists are singly linked TRectNode chains from fixed-size
 * allocators; a region keeps a head node with its bounding rectangle ahead of its pieces.
 */
#include "gfx/GraphicCanvas.h"

#include <algorithm>
#include <cstdio>

#include "classlib/Dialogs.h"
#include "platform/Fpu.h"

using platform::ui::Rect;
using platform::ui::Windows;
namespace msg = platform::ui::msg;

namespace {

// The canvas id counter and its lock, process-wide.
TSyncObject& CanvasIdLock() {
  // A function-local static, so the lock exists before the first canvas constructor uses it.
  static TSyncObject lock;
  return lock;
}
int32_t gNextCanvasId = 1;

// Edges are inclusive, so rectangles that share only a border row or column still count as
// intersecting.
bool Intersects(const TRectNode& r, const Rect& s) {
  return r.Bottom >= s.Top && r.Right >= s.Left && s.Bottom >= r.Top && s.Right >= r.Left;
}
// The overlap of two rectangles; callers check Intersects first, so the result is never inverted.
Rect Meet(const TRectNode& a, const Rect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}
Rect RectOf(const TRectNode& n) { return {n.Left, n.Top, n.Right, n.Bottom}; }

}  // namespace

// ---------------------------------------------------------------- element

TGraphicElement::TGraphicElement(TComponent* owner) : TControl(owner) {}

TGraphicElement::~TGraphicElement() {
  // Clears the outermost form's record of this element first, so no later click can call ClickAway
  // on a destroyed object.
  TVCLForm::ReleaseActive(this);
  TGraphicCanvas* old;
  {
    TSyncLock lock(FLock);
    old = Detach(true);
  }
  if (old) old->NotifyHost().Unsubscribe(this);
  SetParent(nullptr);
}

// The canvas's notifier calls CanvasNotify under its own lock, which then
// takes the element's; so the element never holds its lock while it
// subscribes or unsubscribes there (the caller does that after unlocking).
TGraphicCanvas* TGraphicElement::Detach(bool damage) {
  // With damage set, the element's area is repainted (and regions rebuilt) so it disappears from
  // the bitmap; its region nodes go back to the canvas allocator.
  TGraphicCanvas* c = FGfxCanvas;
  if (!c) return nullptr;
  if (damage && (Visible() || Designing())) c->AddDamage(c->ElementRect(this), true);
  c->ReleaseChain(FRegion);
  FRegion = nullptr;
  FGfxCanvas = nullptr;
  return c;
}

void TGraphicElement::CanvasNotify(TObject*, uint32_t code, int32_t) {
  // Code 0 is what the canvas destructor's notifier sends (see the canvas destructor); the element
  // then forgets the canvas and frees its region nodes.
  if (code != 0) return;
  TSyncLock lock(FLock);
  if (FGfxCanvas) FGfxCanvas->ReleaseChain(FRegion);
  FRegion = nullptr;
  FGfxCanvas = nullptr;
}

void TGraphicElement::SetGfxCanvas(TGraphicCanvas* canvas) {
  TGraphicCanvas* old;
  {
    TSyncLock lock(FLock);
    // Setting the same canvas again does nothing, so no damage is added twice.
    if (canvas == FGfxCanvas) return;
    old = Detach(true);
  }
  if (old) old->NotifyHost().Unsubscribe(this);
  if (!canvas) return;
  canvas->NotifyHost().Subscribe(this, TNotifyCallback::Bind(this, &TGraphicElement::CanvasNotify));
  TSyncLock lock(FLock);
  // The region stays null until the canvas's next RebuildRegions, which the layout-changing damage
  // below triggers when the element is shown.
  FRegion = nullptr;
  FGfxCanvas = canvas;
  FLastRect = canvas->ElementRect(this);
  if (Visible() || Designing()) canvas->AddDamage(FLastRect, true);
}

void TGraphicElement::PostInvalidate(const Rect& rect, bool layoutChanged) {
  // At design time the canvas is damaged directly, without going through the helper window.
  if (Designing()) {
    if (FGfxCanvas) FGfxCanvas->AddDamage(rect, layoutChanged);
    return;
  }
  // Layout changes and non-discrete elements post to the parent form's helper window, which is
  // safe from any thread. If the parent is not a TVCLForm or has no helper, the request is
  // dropped.
  if (layoutChanged || !FIsDiscreteRefresh) {
    auto* form = dynamic_cast<TVCLForm*>(Parent());
    if (form && form->HelperWindow() && FGfxCanvas) form->PostInvalidate(rect, FGfxCanvas->CanvasId(), layoutChanged);
    return;
  }
  // A discrete element only raises its flag; CollectDirty turns it into damage at the next refresh
  // tick, so many redraws between ticks cost one repaint.
  FRefreshPending.Exchange(1);
}

void TGraphicElement::Redraw() {
  TSyncLock lock(FLock);
  if ((Visible() || Designing()) && FGfxCanvas) PostInvalidate(FGfxCanvas->ElementRect(this), false);
}

void TGraphicElement::RedrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TSyncLock lock(FLock);
  if (!(Visible() || Designing()) || !FGfxCanvas) return;
  // Converts element coordinates to canvas coordinates. Element at (100,50), canvas at (20,10):
  // dx=80, dy=40, so (0,0,9,9) becomes (80,40,89,49).
  int32_t dx = Left() - FGfxCanvas->Left(), dy = Top() - FGfxCanvas->Top();
  PostInvalidate({x1 + dx, y1 + dy, x2 + dx, y2 + dy}, false);
}

void TGraphicElement::VisibleChanged() {
  TSyncLock lock(FLock);
  if (FGfxCanvas) PostInvalidate(FGfxCanvas->ElementRect(this), true);
}

void TGraphicElement::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  TControl::SetBounds(left, top, width, height);
}

void TGraphicElement::Resize() {
  {
    TSyncLock lock(FLock);
    if ((Visible() || Designing()) && FGfxCanvas) {
      // The old rectangle is posted as a layout change so regions are rebuilt and the vacated area
      // repainted; the new rectangle is then damaged as well.
      if (!FLastRect.Empty() || FLastRect.Right >= FLastRect.Left) PostInvalidate(FLastRect, true);
      FLastRect = FGfxCanvas->ElementRect(this);
      PostInvalidate(FLastRect, false);
    }
  }
  TControl::Resize();
}

void TGraphicElement::WndProc(TMessage& m) {
  // Elements never paint through the window system; the canvas calls PaintTo instead, so these
  // messages are answered with 0 and dropped.
  if (m.Msg == msg::Paint || m.Msg == msg::EraseBkgnd || m.Msg == msg::NcPaint) {
    m.Result = 0;
    return;
  }
  TControl::WndProc(m);
}

void TGraphicElement::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TControl::MouseDown(button, shift, x, y);
  // Asking is this element, so a click on the active element leaves it active; any other active
  // element is taken and told it lost the click.
  if (TGraphicElement* active = TVCLForm::TakeActive(this, this)) active->ClickAway();
}

void TGraphicElement::MakeActive() { TVCLForm::MakeActive(this); }

// ---------------------------------------------------------------- canvas

TGraphicCanvas::TGraphicCanvas(TComponent* owner)
    : TControl(owner),
      FBitmap(std::make_unique<TLinearBitmap>()),
      FNotify(std::make_unique<TGraphicNotifyHost>(this)),
      FAllocator(std::make_unique<TStaticMemoryManager>(static_cast<int32_t>(sizeof(TRectNode)), 10)) {
  {
    // Ids are unique across the process and start at 1; HandleInvalidate finds a canvas by id.
    TSyncLock lock(CanvasIdLock());
    FCanvasId = gNextCanvasId++;
  }
  SetBounds(0, 0, 32, 32);
  SetOpaque(true);
}

TGraphicCanvas::~TGraphicCanvas() {
  // Destroying the timer disables it, which kills the system timer and unregisters it from its
  // form.
  FRefreshTimer.reset();
  FNotify.reset();  // elements hear code 0 and let go of their regions
  if (FContainer) FContainer->NotifyHost().Unsubscribe(this);
  SetParent(nullptr);  // leaves the form's canvas list while still a canvas
  ReleaseChain(FBackground);
  ReleaseChain(FDamage);
}

Rect TGraphicCanvas::ElementRect(const TControl* control) const {
  // Rectangles are inclusive: a control at Left 30 of width 10 on a canvas at Left 20 spans
  // 10..19.
  if (control == this) return {0, 0, Width() - 1, Height() - 1};
  return {control->Left() - Left(), control->Top() - Top(), control->Left() + control->Width() - Left() - 1,
          control->Top() + control->Height() - Top() - 1};
}

TRectNode* TGraphicCanvas::NewNode(const Rect& r, TRectNode* next) {
  // Nodes come from the canvas's own fixed-size allocator sized to TRectNode, so they must be
  // released there (ReleaseChain), never with delete.
  auto* n = static_cast<TRectNode*>(FAllocator->Alloc());
  n->Left = r.Left;
  n->Top = r.Top;
  n->Right = r.Right;
  n->Bottom = r.Bottom;
  n->Next = next;
  return n;
}

void TGraphicCanvas::ReleaseChain(TRectNode* first) {
  while (first) {
    TRectNode* next = first->Next;
    FAllocator->Release(first);
    first = next;
  }
}

// Removes s from every rectangle of the chain after link, splitting each overlapped node into at
// most four pieces. Example: node (0,0,9,9) minus (3,3,5,5) gives top (0,0,9,2), bottom (0,6,9,9),
// left (0,3,2,5), right (6,3,9,5); in list order these read right, left, bottom, top.
void TGraphicCanvas::SubtractRect(TRectNode** link, const Rect& s) {
  TRectNode** prev = link;
  TRectNode* node = *prev;
  while (node) {
    if (!Intersects(*node, s)) {
      prev = &node->Next;
      node = node->Next;
      continue;
    }
    int32_t l = node->Left, t = node->Top, r = node->Right, b = node->Bottom;
    TRectNode* first = nullptr;  // the first piece made lies last in list order
    auto insert = [&](const Rect& piece) {
      // Each piece goes right after node, so later pieces sit before earlier ones; first therefore
      // ends up as the last piece of the group.
      node->Next = NewNode(piece, node->Next);
      if (!first) first = node->Next;
    };
    if (t < s.Top) {
      insert({l, t, r, s.Top - 1});
      t = s.Top;
    }
    if (s.Bottom < b) {
      insert({l, s.Bottom + 1, r, b});
      b = s.Bottom;
    }
    if (l < s.Left) {
      insert({l, t, s.Left - 1, b});
      l = s.Left;
    }
    if (s.Right < r) {
      insert({s.Right + 1, t, r, b});
      r = s.Right;
    }
    *prev = node->Next;
    FAllocator->Release(node);
    if (first) {
      prev = &first->Next;
      node = first->Next;
    } else {
      node = *prev;
    }
  }
}

bool TGraphicCanvas::ClampToCanvas(Rect& r) const {
  // Rejects inverted rectangles and those wholly off the canvas. On a 100-wide canvas,
  // (-5,10,120,20) becomes (0,10,99,20).
  if (r.Bottom < 0 || r.Top >= Height() || r.Right < 0 || r.Left >= Width() || r.Right < r.Left || r.Bottom < r.Top)
    return false;
  r = {std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, Width() - 1), std::min(r.Bottom, Height() - 1)};
  return true;
}

void TGraphicCanvas::AddDamage(Rect r, bool layoutChanged) {
  // A hidden canvas at run time records nothing, not even the layout change.
  if (!Visible() && !Designing()) return;
  if (layoutChanged) FLayoutChanged = true;
  if (!ClampToCanvas(r)) return;
  // head is a sentinel, so SubtractRect can remove the new rectangle's first node through
  // head->Next.
  TRectNode* head = NewNode(r);
  head->Next = NewNode(r);
  try {
    // Subtracting every existing damage rectangle keeps the damage list disjoint, so no pixel is
    // repainted twice in one paint.
    for (TRectNode* e = FDamage; e && head->Next; e = e->Next) SubtractRect(&head->Next, RectOf(*e));
    TRectNode* pieces = head->Next;
    head->Next = nullptr;
    if (pieces) {
      if (FDamageTail)
        FDamageTail->Next = pieces;
      else
        FDamage = pieces;
      TRectNode* last = pieces;
      while (last->Next) last = last->Next;
      FDamageTail = last;
      // Only the new pieces are invalidated on the parent window, offset into its coordinates.
      if (platform::ui::Handle h = ParentHandle()) {
        for (TRectNode* p = pieces; p; p = p->Next) {
          Rect screen{p->Left + Left(), p->Top + Top(), p->Right + Left(), p->Bottom + Top()};
          Windows().InvalidateRect(h, &screen);
        }
      }
    }
  } catch (...) {
    // On failure the sentinel and any unattached pieces are freed; pieces already appended belong
    // to FDamage.
    ReleaseChain(head);
    throw;
  }
  // head->Next was cleared once the pieces were appended, so this frees only the sentinel.
  ReleaseChain(head);
}

void TGraphicCanvas::InvalidateAll() { AddDamage(ElementRect(this), false); }

void TGraphicCanvas::CollectDirty() {
  TWinControl* parent = Parent();
  if (!parent) return;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    auto* e = dynamic_cast<TGraphicElement*>(parent->Controls(i));
    // Exchange(0) reads and clears the flag in one step, so a refresh raised by another thread
    // right after is kept for the next tick rather than lost.
    if (e && e->GfxCanvas() == this && e->RefreshPending().Exchange(0) != 0) AddDamage(ElementRect(e), false);
  }
}

void TGraphicCanvas::ContainerNotify(TObject*, uint32_t code, int32_t) {
  // Code 0 means the container is gone, so the pointer is dropped; codes 0 and 2 repaint the whole
  // canvas.
  if (code == 0) FContainer = nullptr;
  if (code == 0 || code == 2) InvalidateAll();
}

void TGraphicCanvas::SetContainer(TGraphicContainer* container) {
  if (container == FContainer) return;
  if (FContainer) {
    FContainer->NotifyHost().Unsubscribe(this);
    InvalidateAll();
  }
  FContainer = container;
  if (FContainer)
    FContainer->NotifyHost().Subscribe(this, TNotifyCallback::Bind(this, &TGraphicCanvas::ContainerNotify));
  InvalidateAll();
}

void TGraphicCanvas::SetRefreshInterval(int32_t ms) {
  // A negative interval counts as 0, and 0 destroys the timer; the timer is created lazily and
  // owned by the canvas.
  if (ms < 0) ms = 0;
  if (ms == FRefreshInterval) return;
  FRefreshInterval = ms;
  if (ms > 0) {
    if (!FRefreshTimer) FRefreshTimer = std::make_unique<TVCLTimer>(this);
    FRefreshTimer->SetInterval(ms);
    FRefreshTimer->SetEnabled(true);
  } else {
    FRefreshTimer.reset();
  }
}

// The head always holds the rectangle, clamped when it lies on the canvas. The single visible
// piece exists only then, so an off-canvas element has a head without pieces and is left out of
// painting.
TRectNode* TGraphicCanvas::BuildRegion(const Rect& r) {
  TRectNode* head = NewNode(r);
  if (Rect c = r; ClampToCanvas(c)) {
    head->Left = c.Left;
    head->Top = c.Top;
    head->Right = c.Right;
    head->Bottom = c.Bottom;
    head->Next = NewNode(c);
  }
  return head;
}

void TGraphicCanvas::ParticipatingElements(bool rebuild) {
  FElements.clear();
  TWinControl* parent = Parent();
  if (!parent) return;
  // The parent's control order is the paint order, bottom to top, and FElements keeps it.
  for (int i = 0; i < parent->ControlCount(); ++i) {
    auto* e = dynamic_cast<TGraphicElement*>(parent->Controls(i));
    if (!e || e->GfxCanvas() != this) continue;
    // FRegion is also changed by Detach and CanvasNotify, so it is touched only under the
    // element's lock.
    TSyncLock lock(e->FLock);
    if (rebuild) {
      ReleaseChain(e->FRegion);
      e->FRegion = nullptr;
      if (!(e->Visible() || e->Designing())) continue;
      e->FRegion = BuildRegion(ElementRect(e));
    }
    if (e->FRegion && e->FRegion->Next) {
      // Grows capacity in steps of 16 rather than leaving growth to push_back.
      if (FElements.size() == FElements.capacity()) FElements.reserve(FElements.size() + 16);
      FElements.push_back(e);
    }
  }
}

void TGraphicCanvas::RebuildRegions() {
  ReleaseChain(FBackground);
  FBackground = BuildRegion(ElementRect(this));
  ParticipatingElements(true);
  for (size_t j = 0; j < FElements.size(); ++j) {
    TGraphicElement* e = FElements[j];
    // Only an opaque element hides what lies under it: its bounding rectangle is cut from the
    // background and from every element before it in paint order.
    if (!e->Opaque()) continue;
    Rect head = RectOf(*e->FRegion);
    SubtractRect(&FBackground->Next, head);
    for (size_t k = 0; k < j; ++k) SubtractRect(&FElements[k]->FRegion->Next, head);
  }
}

void TGraphicCanvas::PaintDamage() {
  // A failing PaintTo drops the damage it was painting, so the next
  // invalidation repaints instead of finding the area already damaged.
  try {
    PaintDamagedPieces();
  } catch (...) {
    ReleaseChain(FDamage);
    FDamage = FDamageTail = nullptr;
    throw;
  }
  ReleaseChain(FDamage);
  FDamage = FDamageTail = nullptr;
}

void TGraphicCanvas::PaintDamagedPieces() {
  ParticipatingElements(false);
  platform::ui::Surface* s = FBitmap->Canvas();
  for (TRectNode* d = FDamage; d; d = d->Next) {
    Rect dr = RectOf(*d);
    // Counts the inclusive area: a damage rectangle (0,0,9,4) adds 10×5 = 50 pixels.
    FPaintedPixels += static_cast<int64_t>(dr.Width()) * dr.Height();
    // A container without pixels (a missing or damaged skin) counts as none.
    TLinearBitmap* skin = FContainer && FContainer->Bitmap().Bits() ? &FContainer->Bitmap() : nullptr;
    if (!skin && s) {
      s->SetBrush(Color(), platform::ui::BrushStyle::Solid);
      s->SetPen(0, 0, platform::ui::PenStyle::Clear);
    }
    // Background pieces come first. Each is clipped to the damage rectangle, then copied from the
    // skin or filled with the canvas colour.
    for (TRectNode* p = FBackground ? FBackground->Next : nullptr; p; p = p->Next) {
      if (!Intersects(*p, dr)) continue;
      Rect i = Meet(*p, dr);
      FBitmap->SetViewport(0, 0, i.Left, i.Top, i.Right, i.Bottom);
      if (skin)
        FBitmap->CopyFrom(*skin, 0, 0);
      else if (s)
        s->FillRect(0, 0, Width(), Height());
    }
    for (TGraphicElement* e : FElements) {
      int32_t x = e->Left() - Left(), y = e->Top() - Top();
      // Each element paints only through its visible pieces, in paint order, with the viewport
      // clipped to the overlap with this damage rectangle.
      for (TRectNode* p = e->FRegion->Next; p; p = p->Next) {
        if (!Intersects(*p, dr)) continue;
        Rect i = Meet(*p, dr);
        FBitmap->SetViewport(-x, -y, i.Left, i.Top, i.Right, i.Bottom);
        e->PaintTo(*FBitmap);
        // A disabled element with TranspOnDisable gets the skin blended over its painting.
        if (skin && e->TranspOnDisable() && !e->Enabled()) FBitmap->BlendConst(*skin, -x, -y, 64);
      }
    }
  }
}

void TGraphicCanvas::Paint(platform::ui::PaintTarget* target) {
  if (!target || !Parent() || Width() == 0 || Height() == 0) return;
  // A size change reallocates the bitmap, whose contents are then invalid, so everything is
  // damaged with a layout change.
  if (FBitmap->Width() != Width() || FBitmap->Height() != Height()) {
    FBitmap->Resize(Width(), Height());
    AddDamage(ElementRect(this), true);
  }
  // Regions are rebuilt before painting so the pieces match the current layout.
  if (FLayoutChanged) {
    RebuildRegions();
    FLayoutChanged = false;
  }
  if (FDamage) {
    ++FPaints;
    PaintDamage();
  }
  FBitmap->ResetViewport();
  // The full bitmap is copied every time, including undamaged parts; PaintCanvases offsets and
  // clips the target to this canvas.
  FBitmap->CopyToDC(*target, 0, 0);
}

void TGraphicCanvas::RenderPending() {
  if (!Parent() || Width() == 0 || Height() == 0) return;
  // Unlike Paint, pending discrete refreshes are collected first, since no refresh tick may come
  // before the bitmap is read.
  CollectDirty();
  if (FBitmap->Width() != Width() || FBitmap->Height() != Height()) {
    FBitmap->Resize(Width(), Height());
    AddDamage(ElementRect(this), true);
  }
  if (FLayoutChanged) {
    RebuildRegions();
    FLayoutChanged = false;
  }
  if (FDamage) PaintDamage();
  FBitmap->ResetViewport();
}

void TGraphicCanvas::WndProc(TMessage& m) {
  if (m.Msg == msg::Paint) {
    // The form passes its paint target in WParam (see PaintCanvases).
    Paint(reinterpret_cast<platform::ui::PaintTarget*>(m.WParam));
    m.Result = 0;
    return;
  }
  TControl::WndProc(m);
}

void TGraphicCanvas::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TControl::MouseDown(button, shift, x, y);
  // asking is null, so a click on the bare canvas takes any active element and sends it ClickAway.
  if (TGraphicElement* active = TVCLForm::TakeActive(this, nullptr)) active->ClickAway();
}

std::vector<Rect> TGraphicCanvas::Damage() const {
  std::vector<Rect> out;
  for (TRectNode* d = FDamage; d; d = d->Next) out.push_back(RectOf(*d));
  return out;
}

std::vector<Rect> TGraphicCanvas::RegionOf(const TGraphicElement* element) const {
  std::vector<Rect> out;
  // Skips the head node, so only visible pieces are listed.
  if (element->FGfxCanvas == this && element->FRegion)
    for (TRectNode* p = element->FRegion->Next; p; p = p->Next) out.push_back(RectOf(*p));
  return out;
}

std::vector<Rect> TGraphicCanvas::BackgroundRegion() const {
  std::vector<Rect> out;
  for (TRectNode* p = FBackground ? FBackground->Next : nullptr; p; p = p->Next) out.push_back(RectOf(*p));
  return out;
}

// ---------------------------------------------------------------- timers

TVCLTimer::~TVCLTimer() {
  // Disabling before Rearm makes it only kill the system timer and unregister, never arm it again.
  FEnabled = false;
  Rearm();
}

void TVCLTimer::SetInterval(int32_t ms) {
  if (ms == FInterval) return;
  FInterval = ms;
  Rearm();
}

void TVCLTimer::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  Rearm();
}

void TVCLTimer::Rearm() {
  // Each call first removes the existing arming, so a changed interval or form always starts from
  // a clean state.
  if (FArmed) {
    Windows().KillTimer(FWindow, static_cast<uintptr_t>(FTimerId));
    FArmed = 0;
    FWindow = 0;
  }
  if (FForm) FForm->TimerRegister().Unregister(this);
  if (FInterval == 0 || !FEnabled) return;
  // The form is found through the owner's parent; a timer whose owner is not directly on a
  // TVCLForm stays unarmed.
  TControl* owner = FOwnerCanvas ? static_cast<TControl*>(FOwnerCanvas) : FOwnerElement;
  auto* form = owner ? dynamic_cast<TVCLForm*>(owner->Parent()) : nullptr;
  if (!form) return;
  form->TimerRegister().Register(this);
  // Register sets FWindow to the helper window only when it finds a free slot; with all 256 slots
  // taken, FWindow remains 0 from the cleanup above and nothing is armed.
  if (FWindow) FArmed = Windows().SetTimer(FWindow, static_cast<uintptr_t>(FTimerId), static_cast<uint32_t>(FInterval));
}

void TVCLTimerRegister::Register(TVCLTimer* timer) {
  // The counter rises on every call, so each registration gets a fresh id, and a timer message
  // carrying an older id finds no timer.
  ++FCounter;
  for (int i = 0; i < kSlots; ++i) {
    if (FSlots[i].Id != 0) continue;
    timer->FSlot = i;
    timer->FTimerId = FCounter;
    timer->FWindow = FForm->HelperWindow();
    timer->FForm = FForm;
    FSlots[i] = {FCounter, timer};
    return;
  }
}

void TVCLTimerRegister::Unregister(TVCLTimer* timer) {
  // A timer registered with another form is left alone.
  if (timer->FForm != FForm) return;
  if (timer->FSlot >= 0 && timer->FSlot < kSlots) FSlots[timer->FSlot] = {};
  timer->FForm = nullptr;
}

TVCLTimer* TVCLTimerRegister::FindTimer(int32_t id) const {
  for (const Slot& s : FSlots)
    if (s.Id == id && id != 0) return s.Timer;
  return nullptr;
}

// ---------------------------------------------------------------- form

TVCLForm::TVCLForm(TComponent* owner) : TCustomForm(owner) {
  FHelper = Windows().CreateHelperWindow(this);
  FLock = std::make_unique<TSyncObject>();
  FAllocator = std::make_unique<TStaticMemoryManager>(static_cast<int32_t>(sizeof(TRectNode)), 10);
  FTimers = std::make_unique<TVCLTimerRegister>(this);
}

TVCLForm::~TVCLForm() {
  // If the outermost form's active element belongs to this form, the record is cleared before the
  // children are destroyed.
  if (TVCLForm* outer = Parent() ? OutermostForm(this) : nullptr; outer && outer->ActiveElementForm == this) {
    outer->ActiveElement = nullptr;
    outer->ActiveElementForm = nullptr;
  }
  MarkDestroying();
  DestroyComponents();  // children, their timers among them, go first
  FTimers.reset();
  {
    // The helper is destroyed under the form lock, so a concurrent PostInvalidate either posts
    // before this or finds FHelper 0 and returns.
    TSyncLock lock(*FLock);
    platform::ui::Handle h = FHelper;
    FHelper = 0;
    if (h) Windows().DestroyWindow(h);
  }
  FAllocator.reset();
  DestroyHandle();
}

bool TVCLForm::PostToHelper(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // False when there is no helper window or the post fails.
  return FHelper && Windows().PostMessage(FHelper, message, wparam, lparam);
}

void TVCLForm::PostInvalidate(const Rect& r, int32_t canvasId, bool layoutChanged) {
  TSyncLock lock(*FLock);
  if (!FHelper || !FAllocator) return;
  auto* n = static_cast<TRectNode*>(FAllocator->Alloc());
  n->Left = r.Left;
  n->Top = r.Top;
  n->Right = r.Right;
  n->Bottom = r.Bottom;
  // The node's link field carries the canvas id instead of a chain pointer. HandleInvalidate frees
  // the node after use; if posting fails it is freed here.
  n->CanvasId = canvasId;
  if (!Windows().PostMessage(FHelper, TKM_INVALIDATE, layoutChanged ? 1 : 0, reinterpret_cast<intptr_t>(n)))
    FAllocator->Release(n);
}

TVCLForm* TVCLForm::OutermostForm(TControl* start) {
  TVCLForm* outer = nullptr;
  // Returns the highest form while every ancestor is a TVCLForm. For element → form A → form B it
  // returns B; any other kind of parent in the chain gives null.
  for (TControl* c = start ? start->Parent() : nullptr; c; c = c->Parent()) {
    auto* f = dynamic_cast<TVCLForm*>(c);
    if (!f) return nullptr;  // a foreign parent interrupts the chain
    outer = f;
  }
  return outer;
}

void TVCLForm::MakeActive(TGraphicElement* element) {
  if (TVCLForm* outer = OutermostForm(element)) {
    outer->ActiveElement = element;
    outer->ActiveElementForm = dynamic_cast<TVCLForm*>(element->Parent());
  }
}

TGraphicElement* TVCLForm::TakeActive(TControl* from, TGraphicElement* asking) {
  TVCLForm* outer = OutermostForm(from);
  if (!outer || !outer->ActiveElement || outer->ActiveElement == asking) return nullptr;
  TGraphicElement* active = outer->ActiveElement;
  outer->ActiveElement = nullptr;
  outer->ActiveElementForm = nullptr;
  return active;
}

void TVCLForm::ReleaseActive(TGraphicElement* element) {
  if (TVCLForm* outer = OutermostForm(element); outer && outer->ActiveElement == element) {
    outer->ActiveElement = nullptr;
    outer->ActiveElementForm = nullptr;
  }
}

bool TVCLForm::DoMouseWheelDown(TShiftState) {
  // Wheel input goes to the hovered element, whatever the shift state, and is always reported as
  // handled.
  if (auto* e = dynamic_cast<TGraphicElement*>(FHovered)) e->WheelDown();
  return true;
}

bool TVCLForm::DoMouseWheelUp(TShiftState) {
  if (auto* e = dynamic_cast<TGraphicElement*>(FHovered)) e->WheelUp();
  return true;
}

void TVCLForm::ChildListChanged(TControl* child, bool inserted) {
  if (!inserted && child == FHovered) FHovered = nullptr;
  if (auto* c = dynamic_cast<TGraphicCanvas*>(child)) {
    if (inserted) {
      // New canvases are pushed at the front, so the list runs newest first.
      c->NextCanvas = FCanvases;
      FCanvases = c;
    } else {
      for (TGraphicCanvas** link = &FCanvases; *link; link = &(*link)->NextCanvas)
        if (*link == c) {
          *link = c->NextCanvas;
          c->NextCanvas = nullptr;
          break;
        }
      // The lookup cache must not keep a removed canvas.
      if (FCachedCanvas == c) FCachedCanvas = nullptr;
    }
  }
  TCustomForm::ChildListChanged(child, inserted);
}

void TVCLForm::PaintCanvases(TMessage& m) {
  m.Result = 0;
  Rect update;
  // Returns without painting when the window has no pending update region.
  if (!Handle() || !Windows().GetUpdateRect(Handle(), update)) return;
  auto* target = reinterpret_cast<platform::ui::PaintTarget*>(m.WParam);
  bool began = false;
  if (!target) {
    // BeginPaint is used only when no target came with the message, and the matching EndPaint also
    // runs if a canvas throws.
    target = Windows().BeginPaint(Handle());
    if (!target) return;
    began = true;
  }
  try {
    for (TGraphicCanvas* c = FCanvases; c; c = c->NextCanvas) {
      Windows().OffsetOrigin(*target, c->Left(), c->Top());
      Windows().IntersectClip(*target, {0, 0, c->Width() - 1, c->Height() - 1});
      c->Perform(msg::Paint, reinterpret_cast<uintptr_t>(target), 0);
    }
  } catch (...) {
    if (began) Windows().EndPaint(Handle(), target);
    throw;
  }
  if (began) Windows().EndPaint(Handle(), target);
}

void TVCLForm::TrackHover(int32_t x, int32_t y) {
  if (!FTracking) {
    // Mouse-leave tracking is requested once and requested again only after a MouseLeave message
    // clears FTracking.
    Windows().TrackMouseLeave(Handle());
    FTracking = true;
  }
  TControl* now = ControlAtPos(x, y, true);
  if (now != FHovered) {
    TControl* old = FHovered;
    FHovered = now;
    if (auto* e = dynamic_cast<TGraphicElement*>(old)) e->MouseLeave();
  }
}

void TVCLForm::HandleInvalidate(TMessage& m) {
  auto* n = reinterpret_cast<TRectNode*>(m.LParam);
  if (!n) return;
  try {
    int32_t id = n->CanvasId;
    // Consecutive invalidations usually target the same canvas, so the last match is cached before
    // the list is scanned.
    if (!FCachedCanvas || FCachedCanvas->CanvasId() != id) {
      for (TGraphicCanvas* c = FCanvases; c; c = c->NextCanvas)
        if (c->CanvasId() == id) {
          FCachedCanvas = c;
          break;
        }
    }
    // A node for a canvas that no longer exists on this form is dropped without damage.
    if (FCachedCanvas && FCachedCanvas->CanvasId() == id)
      FCachedCanvas->AddDamage({n->Left, n->Top, n->Right, n->Bottom}, m.WParam != 0);
  } catch (...) {
    TSyncLock lock(*FLock);
    FAllocator->Release(n);
    throw;
  }
  // The allocator is shared with PostInvalidate on other threads, so nodes are released under the
  // form lock.
  TSyncLock lock(*FLock);
  FAllocator->Release(n);
}

void TVCLForm::RefreshTick(TGraphicCanvas* canvas) {
  // With canvas null the first listed canvas is used; only one canvas is collected per tick.
  for (TGraphicCanvas* c = FCanvases; c; c = c->NextCanvas)
    if (!canvas || c == canvas) {
      c->CollectDirty();
      break;
    }
  for (int i = 0; i < ControlCount(); ++i) {
    auto* f = dynamic_cast<TVCLForm*>(Controls(i));
    // The tick cascades: each visible child form gets a TKM_REFRESH for its first canvas, which
    // repeats the same step one level down.
    if (f && f->Visible() && f->HelperWindow())
      Windows().PostMessage(f->HelperWindow(), TKM_REFRESH, 0, reinterpret_cast<intptr_t>(f->FirstCanvas()));
  }
}

void TVCLForm::HandleTimer(int32_t id) {
  TVCLTimer* t = FTimers ? FTimers->FindTimer(id) : nullptr;
  if (!t) return;
  if (t->OwnerCanvas()) {
    RefreshTick(t->OwnerCanvas());
  } else if (TGraphicElement* e = t->OwnerElement()) {
    // An element's timer ticks only while the element is still a direct child of this form.
    for (int i = 0; i < ControlCount(); ++i)
      if (Controls(i) == e) {
        e->TimerTick();
        break;
      }
  }
}

void TVCLForm::Dispatch(TMessage& m) {
  // The form's own handler runs first and can take any message.
  if (FormMessage(m)) return;
  switch (m.Msg) {
    case msg::Paint: PaintCanvases(m); return;
    case msg::EraseBkgnd:
    case msg::NcPaint: m.Result = 0; return;
    case msg::Timer:
      HandleTimer(static_cast<int32_t>(m.WParam));
      m.Result = 0;
      return;
    case msg::MouseMove:
      TrackHover(platform::ui::PointX(m.LParam), platform::ui::PointY(m.LParam));
      TCustomForm::WndProc(m);
      return;
    case msg::LButtonDown:
    case msg::RButtonDown:
    case msg::MButtonDown:
      // Any mouse button press focuses the form unless NoClickFocus is set.
      if (!NoClickFocus && !Focused()) SetFocus();
      TCustomForm::WndProc(m);
      return;
    case msg::MouseLeave: {
      TControl* old = FHovered;
      FHovered = nullptr;
      FTracking = false;
      if (auto* e = dynamic_cast<TGraphicElement*>(old)) e->MouseLeave();
      m.Result = 0;
      return;
    }
    case TKM_INVALIDATE:
      HandleInvalidate(m);
      m.Result = 0;
      return;
    case TKM_REFRESH:
      RefreshTick(reinterpret_cast<TGraphicCanvas*>(m.LParam));
      m.Result = 0;
      return;
    case TKM_FREEOBJECT:
      // Deferred frees: the object is deleted here, outside the handlers that asked for it.
      delete reinterpret_cast<TObject*>(m.LParam);
      m.Result = 0;
      return;
    case TKM_WHEELUP:
      if (auto* e = dynamic_cast<TGraphicElement*>(FHovered)) e->WheelUp();
      m.Result = 0;
      return;
    case TKM_WHEELDOWN:
      if (auto* e = dynamic_cast<TGraphicElement*>(FHovered)) e->WheelDown();
      m.Result = 0;
      return;
    default:
      // Unhandled messages in the application range are answered with 0 rather than passed on.
      if (m.Msg >= msg::User && m.Msg <= msg::AppLast) {
        m.Result = 0;
        return;
      }
      TCustomForm::WndProc(m);
  }
}

void TVCLForm::WndProc(TMessage& m) {
  // The guard is held for the whole dispatch, including the exception report below.
  platform::FpuGuard fpu;
  try {
    Dispatch(m);
  } catch (const Exception& e) {
    char text[64];
    // The message number is printed as hex; snprintf truncates to the 64-byte buffer.
    std::snprintf(text, sizeof text, "WndProc exception on %.8x: ", static_cast<unsigned>(m.Msg));
    ShowMessage(text + e.Message());
    // Only Exception is caught; any other exception leaves the window procedure.
    m.Handled = true;
  }
}
