/*
 * Checks playlist events against a fake playlist that records what an event asks of it, then
 * checks the factory that creates events by class name. Execute and PrepareRepeat read the fake's
 * direction, repeat counter and edit times, and their effects show up in its public fields. The
 * factory tests follow ownership: a registered prototype belongs to the factory, and Create hands
 * out a separate object that the caller frees.
 */
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mmemixer/MMEPlayListEvent.h"

namespace {

// A playlist of edits 10, 11 and 12, each 1000 ms long, starting at 0, 1000, 2000.
class CFakePlaylist : public IMMEPlaylistEventTarget {
 public:
  int GetCurrentEditId() override { return currentEdit; }
  void SetCurrentEditId(int id) override { currentEdit = id; }
  bool IsPlayingBackward() override { return backward; }
  int GetRepeatCount() override { return repeatCount; }
  void SetRepeatCount(int n) override { repeatCount = n; }
  bool IsRepeating() override { return repeating; }
  void SetRepeating(bool b) override { repeating = b; }
  void SetRepeatOffset(double t) override { repeatOffset = t; }
  void SetRepeatOffsetPending(bool b) override { repeatOffsetPending = b; }
  // Returns -1 past either end of the list: 10 leads to 11 and 11 to 12, but 12 has no next edit.
  int GetNextEditId(int id) override { return id >= 10 && id < 12 ? id + 1 : -1; }
  int GetPreviousEditId(int id) override { return id > 10 && id <= 12 ? id - 1 : -1; }
  double GetEditStartTime(int id) override { return (id - 10) * 1000.0; }
  double GetEditEndTime(int id) override { return (id - 10) * 1000.0 + 1000.0; }
  void SetNextPlayPosition(double t) override { nextPosition = t; }
  void SetState(int s) override {
    state = s;
    states.push_back(s);
  }
  int GetState() override { return state; }

  int currentEdit = 11;
  bool backward = false;
  int repeatCount = 0;
  bool repeating = false;
  // The -1 start values lie outside the playlist's times, so a field still at -1 shows that the
  // event did not set it.
  double repeatOffset = -1.0;
  bool repeatOffsetPending = false;
  double nextPosition = -1.0;
  int state = kStatePlay;
  // Keeps each SetState call, including one that sets the state already held, which GetState alone
  // could not reveal.
  std::vector<int> states;
};

}  // namespace

// One row drives a single event through successive Execute calls; the three vectors have one entry
// per call. The value counts plays, not repeats: 3 means the first pass and two repeats.
struct RepeatCase {
  int value;
  bool backward;
  int startCount;
  std::vector<int> results;  // of successive Execute calls
  std::vector<int> counts;   // the repeat counter after each
  std::vector<int> done;     // IsRepeatDone after each
  double position;           // where each repeat goes
};

TEST(PlayListEvent, RepeatPlaysTheEditValueTimesInEitherDirection) {
  const std::vector<RepeatCase> cases = {
      // Plays once: never repeats.
      {1, false, 0, {0, 0}, {0, 0}, {1, 1}, -1.0},
      // Counter 1, 2, then used up and back at 0.
      {3, false, 0, {1, 1, 0}, {1, 2, 0}, {0, 1, 0}, 1000.0},
      // Used up resets, so the next pass through the edit repeats again.
      {2, false, 0, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, 1000.0},
      // Backward counts down and goes to the edit's end.
      {3, true, 2, {1, 1, 0}, {1, 0, 0}, {0, 1, 1}, 2000.0},
      {3, true, 0, {0}, {0}, {1}, -1.0},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value) + (c.backward ? " backward" : " forward"));
    CFakePlaylist m;
    m.backward = c.backward;
    m.repeatCount = c.startCount;
    CMMEPlayListEvent e(&m, CMMEPlayListEvent::kRepeat, c.value);
    std::vector<int> results, counts, done;
    for (size_t i = 0; i < c.results.size(); ++i) {
      // Cleared before each call, so a position left by an earlier repeat cannot pass for one set
      // by this call.
      m.nextPosition = -1.0;
      const int r = e.Execute();
      results.push_back(r);
      counts.push_back(m.repeatCount);
      done.push_back(e.IsRepeatDone());
      // The current edit is 11, so a forward repeat goes to its start at 1000 and a backward one
      // to its end at 2000. A call that returns 0 must not move the position.
      EXPECT_EQ(m.nextPosition, r == 1 ? c.position : -1.0);
      // The flag must be off whenever no repeat follows; during a repeat it is checked only for
      // forward play.
      if (r == 0) {
        EXPECT_FALSE(m.repeating);
      } else if (!c.backward) {
        EXPECT_TRUE(m.repeating);
      }
    }
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(m.currentEdit, 11);
  }
}

// With value 3 going forward, counts 0 and 1 leave a repeat to come, while count 2 is the last
// pass. Going backward the counter runs down, so count 1 still has one and count 0 has none. The
// forward offset is 0, not the edit's start time; the backward one is 2000, the edit's end.
TEST(PlayListEvent, PrepareRepeatSetsTheOffsetOnlyWhenAnotherIterationFollows) {
  struct Case {
    int type, value;
    bool backward;
    int count;
    int result;
    double offset;
  };
  const std::vector<Case> cases = {
      {2, 3, false, 0, 1, 0.0},     {2, 3, false, 1, 1, 0.0}, {2, 3, false, 2, 0, -1.0},
      {2, 3, true, 1, 1, 2000.0},   {2, 3, true, 0, 0, -1.0}, {0, 3, false, 0, 0, -1.0},
      {1, 3, false, 0, 0, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " count " + std::to_string(c.count) +
                 (c.backward ? " backward" : " forward"));
    CFakePlaylist m;
    m.backward = c.backward;
    m.repeatCount = c.count;
    CMMEPlayListEvent e(&m, c.type, c.value);
    EXPECT_EQ(e.PrepareRepeat(), c.result);
    EXPECT_EQ(m.repeatOffset, c.offset);
    EXPECT_EQ(m.repeatOffsetPending, c.result == 1);
    // PrepareRepeat only looks ahead; advancing the counter is left to Execute.
    EXPECT_EQ(m.repeatCount, c.count);
  }
}

TEST(PlayListEvent, PauseAndNextEditActOnTheMixer) {
  CFakePlaylist m;
  // Differs from the fake's default of kStatePlay, so the change to pause comes from the event.
  m.state = kStateDump;
  CMMEPlayListEvent pause(&m, CMMEPlayListEvent::kPause, 1);
  EXPECT_EQ(pause.Execute(), 1);
  EXPECT_EQ(m.state, kStatePause);
  EXPECT_EQ(pause.IsJumpEvent(), 0);
  EXPECT_EQ(pause.IsRepeatDone(), 1);

  CFakePlaylist f;
  f.state = kStateDump;
  CMMEPlayListEvent next(&f, CMMEPlayListEvent::kNextEdit, 1);
  EXPECT_EQ(next.IsJumpEvent(), 1);
  EXPECT_EQ(next.Execute(), 1);
  EXPECT_EQ(f.currentEdit, 12);
  EXPECT_EQ(f.nextPosition, 2000.0);
  // The state is given again as it was.
  EXPECT_EQ(f.states, (std::vector<int>{kStateDump}));
  EXPECT_EQ(next.Execute(), 0);  // 12 is the last edit
  EXPECT_EQ(f.currentEdit, 12);

  CFakePlaylist b;
  b.backward = true;
  CMMEPlayListEvent back(&b, CMMEPlayListEvent::kNextEdit, 1);
  EXPECT_EQ(back.Execute(), 1);
  EXPECT_EQ(b.currentEdit, 10);
  // Edit 10 runs from 0 to 1000, and backward play enters it at its end.
  EXPECT_EQ(b.nextPosition, 1000.0);  // the previous edit's end
  EXPECT_EQ(back.Execute(), 0);

  // A type outside the known ones does nothing and is no jump.
  CMMEPlayListEvent other(&m, 7, 1);
  EXPECT_EQ(other.Execute(), 0);
  EXPECT_EQ(other.IsJumpEvent(), 0);
}

TEST(PlayListEvent, WithoutAMixerNothingHappens) {
  for (int type : {0, 1, 2}) {
    CMMEPlayListEvent e(nullptr, type, 3);
    EXPECT_EQ(e.Execute(), 0);
    EXPECT_EQ(e.PrepareRepeat(), 0);
    // Value 3 would leave repeats to do, yet without a mixer the event must report itself done.
    EXPECT_EQ(e.IsRepeatDone(), 1);
  }
}

TEST(PlayListEvent, ReadAndWriteRoundTripTypeAndValue) {
  CMMEPlayListEvent e;
  std::istringstream in("2 5");
  e.Read(in);
  EXPECT_FALSE(in.fail());
  EXPECT_EQ(e.GetType(), 2);
  EXPECT_EQ(e.GetValue(), 5);
  std::ostringstream out;
  e.Write(out);
  EXPECT_EQ(out.str(), "2 5");
  CMMEPlayListEvent back;
  std::istringstream again(out.str());
  back.Read(again);
  EXPECT_EQ(back.GetType(), 2);
  EXPECT_EQ(back.GetValue(), 5);
}

// The value is optional, but a bad one rejects the whole text: "2 y" leaves type 1 and value 4
// although the 2 was readable. Both numbers therefore have to be parsed before either is stored.
// 99999999999 does not fit an int and fails the same way, negative numbers are accepted, and text
// after the value is ignored.
TEST(PlayListEvent, ReadTakesTheTypeAloneAndRefusesOtherText) {
  struct Case {
    const char* text;
    bool fails;
    int type, value;
  };
  // The event starts as type 1, value 4.
  const std::vector<Case> cases = {
      {"2", false, 2, 4},      {" 0\n", false, 0, 4}, {"2\t7 trailing", false, 2, 7},
      {"", true, 1, 4},        {"x", true, 1, 4},     {"2 y", true, 1, 4},
      {"2 99999999999", true, 1, 4}, {"-3 -1", false, -3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    CMMEPlayListEvent e(nullptr, 1, 4);
    std::istringstream in(c.text);
    e.Read(in);
    EXPECT_EQ(in.fail(), c.fails);
    EXPECT_EQ(e.GetType(), c.type);
    EXPECT_EQ(e.GetValue(), c.value);
  }
}

TEST(PlayListEvent, CloneKeepsMixerTypeAndValue) {
  CFakePlaylist m;
  CMMEPlayListEvent e(&m, 2, 3);
  // Clone returns a raw pointer that the caller owns.
  std::unique_ptr<IMMEMixerEvent> c(e.Clone());
  auto* p = dynamic_cast<CMMEPlayListEvent*>(c.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetMixer(), &m);
  EXPECT_EQ(p->GetType(), 2);
  EXPECT_EQ(p->GetValue(), 3);
}

namespace {

// Counts its instances, to see prototypes freed.
class CCountedEvent : public CMMEPlayListEvent {
 public:
  // The counter is reached through a pointer, so it must outlive every instance, clones included.
  CCountedEvent(int type, int* live) : CMMEPlayListEvent(nullptr, type, 1), m_live(live) { ++*m_live; }
  ~CCountedEvent() override { --*m_live; }
  // Without this override Create would return a plain CMMEPlayListEvent, which would escape the
  // count and report another class name.
  IMMEMixerEvent* Clone() const override { return new CCountedEvent(GetType(), m_live); }

 private:
  int* m_live;
};

}  // namespace

TEST(MixerEventFactory, TheProcessFactoryMakesPlayListEventsByClassName) {
  Interface::IMMEMixerEventFactory& f = MixerEventFactory();
  EXPECT_EQ(&f, &MixerEventFactory());
  std::unique_ptr<IMMEMixerEvent> e(f.Create("CMMEPlayListEvent"));
  auto* p = dynamic_cast<CMMEPlayListEvent*>(e.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetMixer(), nullptr);
  EXPECT_EQ(p->GetType(), 0);
  EXPECT_EQ(p->GetValue(), 1);
  EXPECT_EQ(MixerEventClassName(*e), "CMMEPlayListEvent");
  // Differs from the registered name only in the case of one letter: lookup is case-sensitive, and
  // an unknown name gives nullptr.
  EXPECT_EQ(f.Create("CMMEPlaylistEvent"), nullptr);
  std::ostringstream names;
  f.Dump(names);
  // This factory is shared by the whole process, so registering another class in it would break
  // this check; the next test uses a factory of its own.
  EXPECT_EQ(names.str(), "CMMEPlayListEvent\n");
}

TEST(MixerEventFactory, RegisterReplacesAndFreesTheOldPrototypeAndIgnoresNull) {
  int live = 0;
  {
    CMMEMixerEventFactory f;
    // The result is 0 for a null prototype too, so only the failed Create shows that nothing was
    // stored.
    EXPECT_EQ(f.Register("B", nullptr), 0);
    EXPECT_EQ(f.Create("B"), nullptr);
    EXPECT_EQ(f.Register("B", new CCountedEvent(1, &live)), 0);
    EXPECT_EQ(f.Register("A", new CCountedEvent(0, &live)), 0);
    EXPECT_EQ(live, 2);
    // The count rises to 3 with the new prototype and returns to 2 when the replaced one is freed.
    EXPECT_EQ(f.Register("B", new CCountedEvent(2, &live)), 0);
    EXPECT_EQ(live, 2);  // the first B is gone
    std::unique_ptr<IMMEMixerEvent> e(f.Create("B"));
    EXPECT_EQ(dynamic_cast<CMMEPlayListEvent&>(*e).GetType(), 2);
    EXPECT_EQ(MixerEventClassName(*e), "(anonymous namespace)::CCountedEvent");
    std::ostringstream names;
    f.Dump(names);
    // The names come out sorted, although B was registered before A.
    EXPECT_EQ(names.str(), "A\nB\n");
  }
  // The block's end destroyed the created event and then the factory with its two prototypes.
  EXPECT_EQ(live, 0);
}
