/*
 * Drives a mixer's composite observer with journalling observers and compares the exact order of
 * what they receive. Observers are added to and removed from the composite, which passes each
 * notification down its list and tells an observer when it gains or loses its mixer. The journal
 * is shared, so it shows the order between observers as well as within one. The timing test
 * replaces the clock with a counter, so no real time has to pass.
 */
#include "mmemixer/MMECompositeObserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mmemixer/tests/MixerTestSupport.h"

namespace mme_composite_observer_test {
namespace {

// Records each notification as "<name>:<what>" into a shared journal.
class JournalObserver : public CMMEObserver {
 public:
  JournalObserver(const char* name, std::vector<std::string>* journal) : CMMEObserver(name), m_journal(journal) {}
  void Update() override {
    // The hook runs before the note, so whatever it triggers is journalled ahead of this entry.
    if (onUpdate) onUpdate();
    Note("update");
  }
  void OnReset() override {
    if (onReset) onReset();
    Note("reset");
  }
  void OnStateChanging(int s) override { Note("changing" + std::to_string(s)); }
  void OnStateChanged() override { Note("changed"); }
  void OnEvent(int code, const char* text) override { Note("event" + std::to_string(code) + text); }
  // A null mixer is how an observer learns that it was detached.
  void OnMixerChanged(IMMEMixer* m) override { Note(m ? "attached" : "detached"); }
  IMMEMixer* Mixer() const { return GetMixer(); }
  std::function<void()> onUpdate, onReset;

 private:
  void Note(const std::string& what) { m_journal->push_back(m_sName + ":" + what); }
  // Not owned; the test's journal has to outlive the observer.
  std::vector<std::string>* m_journal;
};

// Members are destroyed in reverse order, so the mixer goes first, while the observers it detaches
// and the journal they write to still exist. The reference comes last because its initializer
// needs the finished mixer.
struct CompositeFixture : ::testing::Test {
  std::vector<std::string> journal;
  JournalObserver a{"a", &journal}, b{"b", &journal};
  CTestMixer mixer;
  CMMECompositeObserver& composite = *mixer.GetCompositeObserver();

  std::vector<std::string> UpdatesOnly() {
    // Drops earlier entries such as the attach notes, leaving just this round of updates.
    journal.clear();
    composite.Update();
    return journal;
  }
};

TEST_F(CompositeFixture, AddKeepsOrderDropsAdjacentDuplicatesAndAttaches) {
  composite.AddObserver(&a, false);
  // The last entry is already this observer, so nothing is added. Further down it is added again
  // after b, where it is no longer adjacent.
  composite.AddObserver(&a, false);
  EXPECT_EQ(UpdatesOnly(), (std::vector<std::string>{"a:update"}));
  EXPECT_EQ(a.Mixer(), &mixer);

  composite.AddObserver(&b, false);
  composite.AddObserver(&a, false);
  EXPECT_EQ(UpdatesOnly(), (std::vector<std::string>{"a:update", "b:update", "a:update"}));

  // True inserts at the front: a, b, a becomes b, a, b, a.
  composite.AddObserver(&b, true);
  EXPECT_EQ(UpdatesOnly(), (std::vector<std::string>{"b:update", "a:update", "b:update", "a:update"}));

  // Null is ignored and does not count as an observer.
  composite.AddObserver(nullptr, false);
  EXPECT_FALSE(composite.HasObserver(nullptr));
}

TEST_F(CompositeFixture, RemoveTakesEveryEntryAndDetachesOnce) {
  composite.AddObserver(&a, false);
  composite.AddObserver(&b, false);
  composite.AddObserver(&a, false);
  journal.clear();
  // The list is a, b, a. Both entries of a go, yet a hears of it once.
  composite.RemoveObserver(&a);
  EXPECT_EQ(journal, (std::vector<std::string>{"a:detached"}));
  EXPECT_FALSE(composite.HasObserver(&a));
  EXPECT_TRUE(composite.HasObserver(&b));
  EXPECT_EQ(a.Mixer(), nullptr);
  composite.RemoveObserver(nullptr);

  // Now a stands behind b, which gives the detach order expected below.
  composite.AddObserver(&a, false);
  journal.clear();
  composite.RemoveAllObservers();
  EXPECT_EQ(journal, (std::vector<std::string>{"b:detached", "a:detached"}));
  EXPECT_FALSE(composite.HasObserver(&b));
  EXPECT_TRUE(UpdatesOnly().empty());
}

TEST_F(CompositeFixture, ForwardsEveryNotificationWithItsArguments) {
  composite.AddObserver(&a, false);
  composite.AddObserver(&b, false);
  journal.clear();
  composite.OnStateChanging(7);
  composite.OnStateChanged();
  composite.OnEvent(3, "x");
  composite.OnReset();
  EXPECT_EQ(journal, (std::vector<std::string>{"a:changing7", "b:changing7", "a:changed", "b:changed",
                                               "a:event3x", "b:event3x", "a:reset", "b:reset"}));
}

TEST_F(CompositeFixture, ResetHolderMayChangeAndNotifyAgain) {
  // The thread holding the writer side notifies and changes the list again
  // without waiting for itself.
  composite.AddObserver(&a, false);
  // Runs inside OnReset on the notifying thread. If the composite's lock did not admit its own
  // holder again, this would hang.
  a.onReset = [&] {
    composite.Update();
    composite.AddObserver(&b, false);
  };
  composite.OnReset();
  EXPECT_TRUE(composite.HasObserver(&b));
}

TEST_F(CompositeFixture, DestructionDetachesObservers) {
  // A mixer of its own on the heap, so it can be destroyed while the observer lives on to be
  // asked.
  auto owned = std::make_unique<CTestMixer>();
  owned->AddObserver(&a, false);
  EXPECT_EQ(a.Mixer(), owned.get());
  owned.reset();
  EXPECT_EQ(a.Mixer(), nullptr);
}

// Each update's time comes from a counter that the observer itself advances.
TEST_F(CompositeFixture, SlowUpdateWarnsOnlyAboveTwentyFiveMilliseconds) {
  struct Case {
    int64_t micros;
    bool warned;
  };
  const Case cases[] = {{25000, false}, {26000, true}, {0, false}, {1000000, true}};
  int64_t now = 0;
  // The second value is the counter's rate per second, so now counts microseconds. 25000 is
  // exactly 25 ms and stays quiet; 26000 warns.
  composite.SetCounter({[&] { return now; }, 1000000});
  mixer.SetLogger(log4cxx::Logger::getLogger("test.mixer.composite"));
  composite.AddObserver(&a, false);
  for (const Case& c : cases) {
    // A new capture for each case, so lines from an earlier warning are not counted again.
    LogCapture log("test.mixer.composite");
    a.onUpdate = [&] { now += c.micros; };
    composite.Update();
    const auto lines = log.Lines();
    EXPECT_EQ(!lines.empty(), c.warned) << c.micros;
    if (c.warned) {
      ASSERT_EQ(lines.size(), 1u);
      char expected[128];
      // %f prints six decimals, so 26000 microseconds appear as 0.026000.
      std::snprintf(expected, sizeof expected, "Update Observer \"a\" took %f", c.micros / 1e6);
      EXPECT_NE(lines[0].find("WARN"), std::string::npos);
      EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];
    }
  }
}

}  // namespace

}  // namespace mme_composite_observer_test
