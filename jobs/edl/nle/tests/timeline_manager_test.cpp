/*
 * Builds small tracks in the plain and the Avid timeline managers and checks the stored elements,
 * the running lengths and the result codes, along with the defaults of the effects that
 * transitions carry. Element and Transition make the inputs, and Lengths reads back the stored
 * lengths. The running length is checked apart from them, through GetTrack, because speed,
 * transitions and CompensateOffset can make it differ from their sum. Each test builds its own
 * managers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "jobs/edl/nle/NleTimeLineManager.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"

namespace {

// The percent goes into the speed numerator, so 50 is half speed and doubles the time an element
// takes on the timeline, and 200 halves it.
_sSeqElem Element(int32_t kind, int32_t length, int32_t percent = 100, int32_t start = 0) {
  _sSeqElem e;
  e.kind = kind;
  e.length = length;
  e.speedNumerator = percent;
  e.start = start;
  return e;
}

// The length is stored twice, in the element and as the effect's duration. The casts rely on
// kFxVideoMix giving a transition effect, which the first test checks. The reference names the
// clip on both sides, as joining its pieces requires.
_sSeqElem Transition(int32_t length, int32_t alignment, const std::string& reference = {}) {
  _sSeqElem e = Element(_sSeqElem::kVideoTransition, length);
  auto fx = CreateGenericNLEEffect(kFxVideoMix);
  static_cast<CVrkNLETransitionEffect&>(*fx).duration = length;
  static_cast<CVrkNLETransitionEffect&>(*fx).alignment = alignment;
  e.effect = fx;
  e.clipReference = reference;
  return e;
}

// The track must exist: GetTrackElements gives null for a missing one, and the result is
// dereferenced unchecked.
std::vector<int32_t> Lengths(CVrkNLETimeLineManager& m, int32_t track) {
  std::vector<int32_t> out;
  for (const auto& e : *m.GetTrackElements(track)) out.push_back(e.length);
  return out;
}

TEST(NleEffects, KindsComeWithTheirDefaultsAndOnlyTransitionsAreTransitions) {
  struct Case {
    int32_t kind;
    bool transition;
    int32_t alignment;
  } cases[] = {{kFxVideoWipe, true, 0}, {kFxVideoMix, true, 0},  {kFxDipToColour, true, 4}, {kFxAudioMix, true, 0},
               {kFxAudioFade, true, 4}, {kFxHardCut, true, 0},   {kFxColourFade, false, 0}};
  for (const Case& c : cases) {
    const auto fx = CreateGenericNLEEffect(c.kind);
    ASSERT_TRUE(fx) << c.kind;
    EXPECT_EQ(fx->type, c.kind);
    // The colour fade is a plain effect, so the cast gives null and there is no alignment to
    // compare.
    const auto* t = dynamic_cast<const CVrkNLETransitionEffect*>(fx.get());
    EXPECT_EQ(t != nullptr, c.transition) << c.kind;
    if (t != nullptr) {
      EXPECT_EQ(t->alignment, c.alignment) << c.kind;
    }
  }
  const auto wipe = CreateGenericNLEEffect(kFxVideoWipe);
  EXPECT_EQ(static_cast<CVrkNLETransitionEffect&>(*wipe).lineWidth, 3);
  EXPECT_EQ(static_cast<CVrkNLETransitionEffect&>(*wipe).mode, 1);
  // Kinds without an effect of their own give a null pointer, so callers have to test the result.
  for (int32_t kind : {0, 3, 6, 99, 102, 501}) EXPECT_FALSE(CreateGenericNLEEffect(kind)) << kind;
}

TEST(NleTimeLineManager, TracksAreMadeOnDemandAndLengthsSum) {
  CVrkNLETimeLineManager m;
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetTrackElements(0), nullptr);
  // Adding to track 3 of an empty manager first makes tracks 0 to 3, and the first three stay
  // empty.
  ASSERT_EQ(m.AddElementToTrack(Element(_sSeqElem::kAudio, 40), 3, false), 0);
  EXPECT_EQ(m.GetTracksCount(), 4);
  EXPECT_EQ(m.GetTrackElements(3)->size(), 1u);
  EXPECT_TRUE(m.GetTrackElements(2)->empty());
  EXPECT_EQ(m.GetTrack(3)->number, 3);
  EXPECT_EQ(m.AddElementToTrack(Element(_sSeqElem::kAudio, 40), -1, false), -11);
  // Track numbers come from edits: one far out makes no tracks.
  EXPECT_EQ(m.AddElementToTrack(Element(_sSeqElem::kAudio, 40), 1 << 30, false), -1);
  // From track 0 this range needs INT32_MAX tracks, far above the limit of 4096, so the call is
  // refused and the count stays at 4.
  EXPECT_EQ(m.AlignTracks(INT32_MAX - 1, 10, 0), -1);
  EXPECT_EQ(m.AddTracks(INT32_MAX), -1);
  EXPECT_EQ(m.GetTracksCount(), 4);
  m.AddElementToTrack(Element(_sSeqElem::kAudio, 25), 3, false);
  // 40 + 25 = 65 on track 3, the one track that holds anything.
  EXPECT_EQ(m.GetMaxTrackLength(-1, -1), 65u);
  EXPECT_EQ(m.GetMaxTrackLength(1, 0), 0u);  // tracks 0 and 1
  EXPECT_EQ(m.GetMaxTrackLength(-3, 1), 0u);
  // The 0 is a result code; the new length, 65 - 15 = 50, is read from the track.
  EXPECT_EQ(m.CompensateOffset(3, 15), 0);
  EXPECT_EQ(m.GetTrack(3)->length, 50u);
  // The length stops at 0; an unsigned 50 - 500 would wrap to a huge value.
  m.CompensateOffset(3, 500);
  EXPECT_EQ(m.GetTrack(3)->length, 0u);
  // Like adding an element, this creates the missing tracks, here 4 and 5.
  m.CompensateOffset(5, 1);
  EXPECT_EQ(m.GetTracksCount(), 6);
  m.Clear();
  EXPECT_TRUE(m.IsEmpty());
}

TEST(NleTimeLineManager, PaddingAddsFillersOfTheTracksKind) {
  CVrkNLETimeLineManager m;
  EXPECT_EQ(m.AlignTrack(0, 10), 0);  // no track at all
  m.AddElementToTrack(Element(_sSeqElem::kVideo, 30), 0, false);
  m.AddElementToTrack(Element(_sSeqElem::kAudio, 70), 1, false);
  m.AddElementToTrack(Element(_sSeqElem::kAudio, 10), 2, false);
  // With three tracks, index 3 equals the count and has its own code, -2, apart from the -1 for -1
  // and 4.
  EXPECT_EQ(m.AlignTrack(-1, 10), -1);
  EXPECT_EQ(m.AlignTrack(4, 10), -1);
  EXPECT_EQ(m.AlignTrack(3, 10), -2);

  // Length 0: the longest of the range (tracks 0 and 1).
  ASSERT_EQ(m.AlignTracks(1, 0, 0), 0);
  // The longest track of the range is 70, so track 0 gets 70 - 30 = 40 frames of filler, of the
  // video kind it already holds.
  const _sSeqElem& video = m.GetTrackElements(0)->back();
  EXPECT_EQ(video.kind, _sSeqElem::kVideo);
  EXPECT_EQ(video.length, 40);
  EXPECT_EQ(video.isGenerated, 1);
  EXPECT_EQ(video.trackIndex, 0);
  EXPECT_EQ(Lengths(m, 1), std::vector<int32_t>({70}));
  EXPECT_EQ(Lengths(m, 2), std::vector<int32_t>({10}));  // outside the range

  // All tracks, and one more made to reach count + first + 1.
  ASSERT_EQ(m.AlignTracks(4, 90, -1), 0);
  EXPECT_EQ(m.GetTracksCount(), 4);
  for (int32_t t = 0; t < 4; ++t) EXPECT_EQ(m.GetTrack(t)->length, 90u) << t;
  // Track 3 was made by this call and had no element to take a kind from, so its filler is audio.
  const _sSeqElem& audio = m.GetTrackElements(3)->back();
  EXPECT_EQ(audio.kind, _sSeqElem::kAudio);
  EXPECT_EQ(audio.trackIndex, 3);
  EXPECT_EQ(m.AlignTracks(1, 0, -2), -1);
}

TEST(NleTimeLineManager, AvidTracksKeepAudioAtNormalSpeed) {
  struct Case {
    const char* what;
    _sSeqElem element;
    std::vector<int32_t> lengths;
    uint32_t running;
  };
  // The generated mark makes this a filler, which is stretched like video and not split into a
  // piece and a filler.
  _sSeqElem slowFiller = Element(_sSeqElem::kAudio, 100, 50);
  slowFiller.isGenerated = 1;
  // At 50 percent 100 frames last 200. Slowed audio fills that with its own 100 and a filler of
  // 100; at 200 percent it is cut to 50. Stretched elements keep their stored length of 100, and
  // the running length alone grows to 200.
  const Case cases[] = {
      {"slowed audio: its piece then a filler", Element(_sSeqElem::kAudio, 100, 50, 7), {100, 100}, 200},
      {"faster audio is cut", Element(_sSeqElem::kAudio, 100, 200, 7), {50}, 50},
      {"normal audio", Element(_sSeqElem::kAudio, 100), {100}, 100},
      {"speed percent 0 is normal", Element(_sSeqElem::kAudio, 100, 0), {100}, 100},
      {"video is stretched", Element(_sSeqElem::kVideo, 100, 50), {100}, 200},
      {"audio filler is stretched", slowFiller, {100}, 200},
  };
  for (const Case& c : cases) {
    CVrkNLEAvidTimeLineManager m;
    m.AddElementToTrack(c.element, 0, false);
    EXPECT_EQ(Lengths(m, 0), c.lengths) << c.what;
    EXPECT_EQ(m.GetTrack(0)->length, c.running) << c.what;
  }
  CVrkNLEAvidTimeLineManager m;
  m.AddElementToTrack(Element(_sSeqElem::kAudio, 100, 50, 7), 0, false);
  const auto& piece = m.GetTrackElements(0)->front();
  // The key points mark where the piece starts and ends in its source: 7 and 7 + 100.
  EXPECT_EQ(piece.keyPoints, (std::set<int32_t>{7, 107}));
  const auto& filler = m.GetTrackElements(0)->back();
  EXPECT_EQ(filler.isGenerated, 1);
  EXPECT_TRUE(filler.keyPoints.empty());
  // At normal speed the filler counts for exactly its 100 frames, which brings the track to 200.
  EXPECT_EQ(filler.speedNumerator, 100);
}

TEST(NleTimeLineManager, AvidTransitionsOverlapTheirNeighbours) {
  CVrkNLEAvidTimeLineManager m;
  m.AddElementToTrack(Element(_sSeqElem::kVideo, 100), 0, false);
  // The centred transition takes its 10 frames off the running length, 100 - 10 = 90. The two
  // below, one in parts and one added with the flag set, leave it at 90.
  m.AddElementToTrack(Transition(10, CVrkNLETransitionEffect::kCentred), 0, false);
  EXPECT_EQ(m.GetTrack(0)->length, 90u);
  m.AddElementToTrack(Transition(10, CVrkNLETransitionEffect::kInParts), 0, false);
  m.AddElementToTrack(Transition(10, CVrkNLETransitionEffect::kCentred), 0, true);
  EXPECT_EQ(m.GetTrack(0)->length, 90u);
  // The plain manager counts every element.
  CVrkNLETimeLineManager plain;
  // No speed and no overlap here: the stored lengths are summed, 100 + 10 = 110.
  plain.AddElementToTrack(Element(_sSeqElem::kVideo, 100, 50), 0, false);
  plain.AddElementToTrack(Transition(10, CVrkNLETransitionEffect::kCentred), 0, false);
  EXPECT_EQ(plain.GetTrack(0)->length, 110u);
}

TEST(NleTimeLineManager, LastAVElementLengthJoinsShortPiecesOfOneClip) {
  CVrkNLETimeLineManager none;
  // A missing track answers -1 and an existing empty one 0, so the two can be told apart.
  EXPECT_EQ(none.GetLastAVElementLength(0, 10), -1);
  none.AddTracks(1);
  EXPECT_EQ(none.GetLastAVElementLength(0, 10), 0);

  struct Case {
    const char* what;
    int32_t alignment;
    int32_t secondLength;
    uint32_t limit;
    int32_t result;
    std::vector<int32_t> lengths;
    int32_t lastStart;
  } cases[] = {
      {"long enough: nothing joined", CVrkNLETransitionEffect::kCentred, 80, 20, 75, {50, 10, 80}, 100},
      {"centred: each piece loses half the transition, the short one joins the first",
       CVrkNLETransitionEffect::kCentred, 8, 20, 48, {48}, 0},
      {"after: the first piece loses the transition, the second stays", CVrkNLETransitionEffect::kAfter, 30, 25,
       30, {40, 30}, 100},
      {"before: the second piece loses the transition and joins", CVrkNLETransitionEffect::kBefore, 30, 31, 70,
       {70}, 0},
  };
  // Case two: half of the transition leaves 50 - 5 = 45 and 8 - 5 = 3; 3 is below the limit of 20,
  // so they join to 48. Case four: the second piece drops to 30 - 10 = 20, below 31, and joins to
  // 50 + 20 = 70. In case three 30 reaches 25, so the pieces stay apart.
  for (const Case& c : cases) {
    CVrkNLETimeLineManager m;
    _sSeqElem first = Element(_sSeqElem::kVideo, 50);
    first.clipReference = "A";
    _sSeqElem second = Element(_sSeqElem::kVideo, c.secondLength, 100, 100);
    second.clipReference = "A";
    // The lead belongs to another clip, so joining must stop before it and leave its 5 frames
    // alone.
    _sSeqElem lead = Element(_sSeqElem::kVideo, 5);
    lead.clipReference = "lead";
    m.AddElementToTrack(lead, 0, false);
    m.AddElementToTrack(first, 0, false);
    m.AddElementToTrack(Transition(10, c.alignment, "A"), 0, false);
    m.AddElementToTrack(second, 0, false);
    EXPECT_EQ(m.GetLastAVElementLength(0, c.limit), c.result) << c.what;
    std::vector<int32_t> lengths = Lengths(m, 0);
    ASSERT_EQ(lengths.front(), 5) << c.what;
    lengths.erase(lengths.begin());
    EXPECT_EQ(lengths, c.lengths) << c.what;
    // A joined element keeps the start of the first piece, 0; otherwise the last element still
    // starts at 100.
    EXPECT_EQ(m.GetTrackElements(0)->back().start, c.lastStart) << c.what;
  }

  // A trailing transition is skipped back over; speed counts.
  CVrkNLETimeLineManager m;
  m.AddElementToTrack(Element(_sSeqElem::kVideo, 5), 0, false);
  m.AddElementToTrack(Element(_sSeqElem::kVideo, 60, 200), 0, false);
  m.AddElementToTrack(Transition(10, CVrkNLETransitionEffect::kCentred), 0, false);
  // 60 frames at 200 percent last 30, and the transition behind them takes nothing off.
  EXPECT_EQ(m.GetLastAVElementLength(0, 0), 30);
}

TEST(NleTimeLineManager, IdentifiersAreRenumberedByEachMapOnItsOwn) {
  CVrkNLETimeLineManager m;
  _sSeqElem e = Element(_sSeqElem::kVideo, 1);
  e.mediaId = 1;
  e.groupId = 7;
  m.AddElementToTrack(e, 0, false);
  // The track holds a copy, so changing e here does not touch the element on track 0.
  e.mediaId = 2;
  e.groupId = 8;
  m.AddElementToTrack(e, 1, false);
  // An id that its map does not list stays as it is, so an empty map changes nothing and group 8
  // survives both calls.
  m.UpdateElementIDs({}, {{7, 70}});
  EXPECT_EQ(m.GetTrackElements(0)->front().groupId, 70);
  m.UpdateElementIDs({{1, 10}, {2, 20}}, {});
  EXPECT_EQ(m.GetTrackElements(0)->front().mediaId, 10);
  EXPECT_EQ(m.GetTrackElements(1)->front().mediaId, 20);
  EXPECT_EQ(m.GetTrackElements(1)->front().groupId, 8);
}

TEST(NleTimeLineManager, MutingOutsideTheTracksIsRefusedWithAWarning) {
  CVrkNLETimeLineManager m;
  m.AddTracks(2);
  {
    LogCapture log("VrkNLEs");
    EXPECT_EQ(m.MuteTrack(0, 5), 1);
    EXPECT_NE(log.Text().find("Impossible to mute tracks [0,5] because the time line have only 2 tracks"),
              std::string::npos);
  }
  // A refused range mutes nothing, not even track 0, which does exist.
  EXPECT_FALSE(m.IsTrackMuted(0));
  // Both ends are included, so 1 to 1 mutes just track 1.
  EXPECT_EQ(m.MuteTrack(1, 1), 0);
  EXPECT_FALSE(m.IsTrackMuted(0));
  EXPECT_TRUE(m.IsTrackMuted(1));
  EXPECT_FALSE(m.IsTrackMuted(9));
}

}  // namespace
