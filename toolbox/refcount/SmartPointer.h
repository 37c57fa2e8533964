#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// Intrusive reference counting. The count changes atomically; the object is
// deleted through its virtual destructor when the last reference goes.

namespace VrkTbx {

// Base of counted objects: the counter lives in the object.
class CReferenceCounter {
 public:
  CReferenceCounter() = default;
  // A copy is a new object: it starts with no reference.
  CReferenceCounter(const CReferenceCounter&) noexcept {}
  CReferenceCounter& operator=(const CReferenceCounter&) noexcept { return *this; }
  virtual ~CReferenceCounter() = default;

  long AddRef() const noexcept { return m_nRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Deletes the object when the count reaches 0; the count left.
  long Release() const noexcept {
    const long left = m_nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  long GetRefCount() const noexcept { return m_nRefs.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<long> m_nRefs{0};
};

}  // namespace VrkTbx

// Counting through the object's own AddRef and Release (a CReferenceCounter
// or any class with the same two operations).
template <typename T>
struct TRefCounterInObjectPolicy {
  static void AddRef(T* p) noexcept { p->AddRef(); }
  static void Release(T* p) noexcept { p->Release(); }
};

// Counting for classes that carry no counter: TReferenceCounter<T> adds one.
template <typename T>
class TReferenceCounter : public T, public VrkTbx::CReferenceCounter {
 public:
  using T::T;
  TReferenceCounter() = default;
};

// Counting for an interface that carries no counter, implemented by a
// TReferenceCounter<X>: the counter is found through the dynamic type. An
// object without a counter is not counted (and never deleted here).
template <typename T>
struct TRefCounterCastPolicy {
  static void AddRef(T* p) noexcept {
    if (auto* c = dynamic_cast<const VrkTbx::CReferenceCounter*>(p)) c->AddRef();
  }
  static void Release(T* p) noexcept {
    if (auto* c = dynamic_cast<const VrkTbx::CReferenceCounter*>(p)) c->Release();
  }
};

// A counted reference; null by default.
template <typename T, typename Policy = TRefCounterInObjectPolicy<T>>
class TSmartPointer {
 public:
  TSmartPointer() noexcept = default;
  TSmartPointer(std::nullptr_t) noexcept {}
  // Takes a new reference on p.
  TSmartPointer(T* p) noexcept : m_p(p) {
    if (m_p) Policy::AddRef(m_p);
  }
  TSmartPointer(const TSmartPointer& other) noexcept : TSmartPointer(other.m_p) {}
  TSmartPointer(TSmartPointer&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  template <typename U, typename P2>
  TSmartPointer(const TSmartPointer<U, P2>& other) noexcept : TSmartPointer(other.Get()) {}
  ~TSmartPointer() { Reset(); }

  TSmartPointer& operator=(const TSmartPointer& other) noexcept {
    TSmartPointer(other).Swap(*this);
    return *this;
  }
  TSmartPointer& operator=(TSmartPointer&& other) noexcept {
    TSmartPointer(std::move(other)).Swap(*this);
    return *this;
  }
  TSmartPointer& operator=(T* p) noexcept {
    TSmartPointer(p).Swap(*this);
    return *this;
  }

  void Reset() noexcept {
    if (T* p = std::exchange(m_p, nullptr)) Policy::Release(p);
  }
  void Swap(TSmartPointer& other) noexcept { std::swap(m_p, other.m_p); }

  T* Get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }
  bool IsNull() const noexcept { return m_p == nullptr; }

  friend bool operator==(const TSmartPointer& a, const TSmartPointer& b) noexcept { return a.m_p == b.m_p; }
  friend bool operator==(const TSmartPointer& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

 private:
  T* m_p = nullptr;
};
