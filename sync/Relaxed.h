#pragma once
// A word written by one thread and read by another without ordering: a plain
// store and load on every target, yet visible to the race detectors as atomic.
// For values a reader only needs to see whole (a parameter's current value, a
// control's position), never for hand-offs that need ordering.

#include <atomic>

template <class T>
class TRelaxed {
public:
  TRelaxed(T v = T()) : FValue(v) {}
  TRelaxed(const TRelaxed& o) : FValue(o.Get()) {}
  TRelaxed& operator=(const TRelaxed& o) {
    FValue.store(o.Get(), std::memory_order_relaxed);
    return *this;
  }
  TRelaxed& operator=(T v) {
    FValue.store(v, std::memory_order_relaxed);
    return *this;
  }
  operator T() const { return Get(); }
  T Get() const { return FValue.load(std::memory_order_relaxed); }

private:
  std::atomic<T> FValue;
};
