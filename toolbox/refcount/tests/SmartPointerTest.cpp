/*
 * Exercises the counted pointer with objects whose destructors increment an int owned by the test,
 * so each check can tell whether deletion has happened yet. That int must outlive the objects.
 * Counts are covered for copies and moves, for a counter found by dynamic cast, and across
 * threads.
 */
#include "toolbox/refcount/SmartPointer.h"

#include <gtest/gtest.h>

#include "platform/win32/Thread.h"
#include <vector>

namespace {

struct Counted : VrkTbx::CReferenceCounter {
  explicit Counted(int* deaths) : deaths(deaths) {}
  ~Counted() override { ++*deaths; }
  int* deaths;
};

struct IThing {
  virtual ~IThing() = default;
  virtual int Value() const = 0;
};
struct Thing : IThing {
  Thing(int v, int* deaths) : v(v), deaths(deaths) {}
  ~Thing() override { ++*deaths; }
  int Value() const override { return v; }
  int v;
  int* deaths;
};

TEST(SmartPointer, CopiesMovesAndResetsDeleteOnLastReference) {
  int deaths = 0;
  auto* raw = new Counted(&deaths);
  {
    TSmartPointer<Counted> a(raw);
    EXPECT_EQ(raw->GetRefCount(), 1);
    TSmartPointer<Counted> b = a;
    EXPECT_EQ(raw->GetRefCount(), 2);
    TSmartPointer<Counted> c = std::move(b);
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(raw->GetRefCount(), 2);
    const TSmartPointer<Counted>& same = c;
    // The assignment copies first (count 3), swaps, then drops the old reference (back to 2), so
    // the object never reaches 0.
    c = same;  // self-assignment keeps the reference
    EXPECT_EQ(raw->GetRefCount(), 2);
    a.Reset();
    EXPECT_EQ(deaths, 0);
    c = nullptr;
    // From here raw dangles.
    EXPECT_EQ(deaths, 1);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(SmartPointer, CounterAddedToAClassReachedThroughItsInterface) {
  int deaths = 0;
  {
    // IThing has no AddRef; the policy cross-casts to the counter base that TReferenceCounter adds
    // beside Thing.
    TSmartPointer<IThing, TRefCounterCastPolicy<IThing>> p(new TReferenceCounter<Thing>(7, &deaths));
    auto q = p;
    EXPECT_EQ(q->Value(), 7);
    p.Reset();
    EXPECT_EQ(deaths, 0);
  }
  EXPECT_EQ(deaths, 1);
  // An object without a counter is never deleted by the pointer.
  Thing plain(1, &deaths);
  { TSmartPointer<IThing, TRefCounterCastPolicy<IThing>> p(&plain); }
  // Checked while plain is alive: its own destructor later raises deaths to 2.
  EXPECT_EQ(deaths, 1);
}

TEST(SmartPointer, ConcurrentCopiesDeleteExactlyOnce) {
  int deaths = 0;
  TSmartPointer<Counted> shared(new Counted(&deaths));
  std::vector<qvn::platform::Thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([shared] {
      for (int i = 0; i < 10000; ++i) {
        TSmartPointer<Counted> local = shared;
        local.Reset();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Each closure held its own copy, so 1 requires all four to be destroyed by now.
  EXPECT_EQ(shared->GetRefCount(), 1);
  shared.Reset();
  EXPECT_EQ(deaths, 1);
}

}  // namespace
