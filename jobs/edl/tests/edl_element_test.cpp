/*
 * Checks how one timeline clip becomes per-track element lists and how edits cut those lists up.
 * Clip() sets up a CEDLElement in memory, the tests edit it, and ExpectPieces compares a list by
 * kind, start and length, where kind 0 is video, 1 audio and 3 a mix. ReplaceElement needs the
 * lists that BuildTracks lays out, while the mute and level calls also work on a fresh clip.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "jobs/edl/EDLElement.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"

using qvn::jobedl::CEDLElement;
using qvn::jobedl::SourceMedia;

namespace {

// Hands out the effects a processor would, and records the kinds asked.
class FakeEffects : public IEDLEffectSource {
 public:
  // The kind is recorded before the failure check, so a refused request still shows up in asked.
  std::shared_ptr<CVrkNLEEffect> CreateEffect(int32_t kind) override {
    asked.push_back(kind);
    if (fail) return nullptr;
    if (kind == kFxColourFade) return std::make_shared<CVrkNLEEffect_VideoTintFade>();
    return std::make_shared<CVrkNLETransitionEffect>(kind);
  }
  std::vector<int32_t> asked;
  bool fail = false;
};

// Speed 100/100 keeps piece lengths free of the rounding that slowed clips get.
CEDLElement Clip(int audio, int video, int32_t in, int32_t length, bool progressive = false) {
  CEDLElement clip;
  SourceMedia media;
  media.name = "cam1";
  media.internalId = 7;
  media.clipInfo.m_nProgressive = progressive ? 1 : 0;
  clip.sourceMedias.push_back(media);
  clip.audioTrackCount = audio;
  clip.videoTrackCount = video;
  clip.in = in;
  clip.videoLength = length;
  clip.audioLength = length;
  clip.speedNumerator = 100;
  clip.speedDenominator = 100;
  return clip;
}

struct Piece {
  int32_t kind, start, length;
};

// ASSERT_EQ leaves only this helper: a wrong count stops the indexing below, but the calling test
// goes on.
void ExpectPieces(const std::vector<_sSeqElem>& list, const std::vector<Piece>& want) {
  ASSERT_EQ(want.size(), list.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want[i].kind, list[i].kind);
    EXPECT_EQ(want[i].start, list[i].start);
    EXPECT_EQ(want[i].length, list[i].length);
  }
}

TEST(EdlClip, BuildTracksLaysVideoThenAudioAndPicksTheSelectedGroupMedia) {
  CEDLElement clip = Clip(2, 1, 100, 50);
  clip.insertion = 300;
  SourceMedia second;
  second.name = "cam2";
  second.internalId = 9;
  clip.sourceMedias.push_back(second);
  clip.groupId = 4;
  // The group's media is picked by name: cam2 is the second entry, so the elements get id 9, not
  // 7.
  clip.selectedMediaName = "cam2";
  ASSERT_EQ(0, clip.BuildTracks());
  EXPECT_EQ(-1, clip.BuildTracks());
  ASSERT_EQ(3u, clip.trackElements.size());
  for (int i = 0; i < 3; ++i) {
    const auto& e = clip.trackElements[i].at(0);
    EXPECT_EQ(i == 0 ? 0 : 1, e.kind);
    EXPECT_EQ(i, e.trackIndex);
    EXPECT_EQ(100, e.start);
    EXPECT_EQ(300, e.insertion);
    EXPECT_EQ(9, e.mediaId);
    EXPECT_EQ(4, e.groupId);
  }
  EXPECT_EQ(2u, clip.levelPoints.size());

  // A copy does not take over the track lists, so it can be built again. No media is named cam3,
  // which gives media id -1.
  CEDLElement unmatched = clip;
  EXPECT_FALSE(unmatched.HasTracks());
  unmatched.selectedMediaName = "cam3";
  ASSERT_EQ(0, unmatched.BuildTracks());
  EXPECT_EQ(-1, unmatched.trackElements[0][0].mediaId);
  EXPECT_EQ(9, clip.trackElements[0][0].mediaId);
}

TEST(EdlClip, LengthsRoundToWholeFramesUnlessProgressive) {
  CEDLElement interlaced = Clip(1, 1, 0, 0);
  // A used length of -1 counts as not set and takes the whole new length, here 51 rounded up to
  // the even 52.
  interlaced.sourceMedias[0].usedVideoLength = -1;
  interlaced.SetVideoLength(51);
  EXPECT_EQ(52, interlaced.videoLength);
  EXPECT_EQ(52, interlaced.sourceMedias[0].usedVideoLength);
  interlaced.SetVideoLength(40);
  EXPECT_EQ(40, interlaced.sourceMedias[0].usedVideoLength);

  CEDLElement progressive = Clip(1, 1, 0, 10, true);
  // Once set, the used length moves by the clip's change: 10 to 51 is 41 more, so 30 becomes 71.
  progressive.sourceMedias[0].usedAudioLength = 30;
  progressive.SetAudioLength(51);
  EXPECT_EQ(51, progressive.audioLength);
  EXPECT_EQ(71, progressive.sourceMedias[0].usedAudioLength);
}

TEST(EdlClip, LevelInterpolationTruncatesTheSlope) {
  struct Case {
    int32_t pointPos, pointLevel, at, want;
  };
  // The slope is divided first, in whole numbers, then multiplied by the distance: -100 / 50 = -2,
  // times 25 is -50. Multiplying first would give -50 in the first row too.
  const Case cases[] = {
      {300, -100, 150, 0},  // -100 / 300 truncates to 0
      {50, -100, 25, -50},
      {50, -100, 50, -100},
      {50, -100, 75, -50},  // towards the implicit 0 at the end (100)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    CEDLElement clip = Clip(1, 1, 0, c.pointPos == 300 ? 600 : 100);
    ASSERT_EQ(0, clip.SetLevelPoint(1, c.pointPos, c.pointLevel));
    EXPECT_EQ(c.want, clip.GetLevelAt(1, c.at));
  }
}

TEST(EdlClip, MuteAndUnmuteSetLevelPoints) {
  CEDLElement whole = Clip(2, 1, 100, 200);
  // Length 0 runs to the clip's end, and positions count in source frames, so the points land at
  // IN 100 and at 100 + 200 = 300. Tracks count from 1, the level maps from 0.
  ASSERT_EQ(0, whole.SetAudioMute(100, 2, 0, true));
  EXPECT_EQ((std::map<int32_t, int32_t>{{100, -100}, {300, -100}}), whole.levelPoints[1]);
  EXPECT_TRUE(whole.levelPoints[0].empty());
  EXPECT_EQ(-100, whole.GetLevelAt(2, 200));

  CEDLElement part = Clip(1, 1, 0, 100);
  ASSERT_EQ(0, part.SetAudioMute(20, 1, 200, true));  // cut to the end
  EXPECT_EQ((std::map<int32_t, int32_t>{{20, 0}, {100, -100}, {101, -100}}), part.levelPoints[0]);
  // Unmuting 10 frames from 60 sets level 0 at 60 + 10 + 1 = 71 and at the end, and drops the
  // point at 101.
  ASSERT_EQ(0, part.SetAudioMute(60, 1, 10, false));
  EXPECT_EQ(0, part.levelPoints[0].at(71));
  EXPECT_EQ(0, part.levelPoints[0].at(100));
  EXPECT_EQ(part.levelPoints[0].end(), part.levelPoints[0].find(101));

  CEDLElement videoOnly = Clip(0, 1, 0, 100);
  EXPECT_EQ(-1, videoOnly.SetAudioMute(0, 1, 0, true));
  EXPECT_EQ(-1, videoOnly.SetAudioMute(0, 0, 0, true));
  // The mutes were refused, yet the one video list has been built by then.
  ASSERT_EQ(1u, videoOnly.trackElements.size());
}

TEST(EdlClip, ProjectedLevelsCarryTheEdgesOfEachElement) {
  CEDLElement clip = Clip(1, 1, 0, 100);
  ASSERT_EQ(0, clip.SetLevelPoint(1, 50, -100));
  const auto* list = clip.GetTrackElements(1);
  ASSERT_NE(nullptr, list);
  // Besides the point set at 50, the element carries a level at each of its edges.
  EXPECT_EQ((std::map<int32_t, int32_t>{{0, 0}, {50, -100}, {100, 0}}), list->at(0).levelPoints);
  EXPECT_TRUE(clip.GetTrackElements(0)->at(0).levelPoints.empty());
  EXPECT_EQ(nullptr, clip.GetTrackElements(2));
}

TEST(EdlClip, ReplaceCutsThePieceAndMixesIn) {
  FakeEffects fx;
  CEDLElement clip = Clip(1, 1, 0, 100);
  ASSERT_EQ(0, clip.BuildTracks());
  // The template stands for the whole track; copying it keeps kind, track and media right, so only
  // start and length are set.
  _sSeqElem middle = clip.trackTemplates[1];
  middle.start = 40;
  middle.length = 20;
  ASSERT_EQ(0, clip.ReplaceElement(&fx, 1, middle, 10));
  // left 40 + mix 10, mix 10, middle 20, right 100 - 20 - 40
  ExpectPieces(clip.trackElements[1], {{1, 0, 50}, {3, 0, 10}, {1, 40, 20}, {1, 60, 40}});
  const auto& mix = clip.trackElements[1][1];
  EXPECT_EQ(-1, mix.mediaId);
  auto* effect = dynamic_cast<CVrkNLETransitionEffect*>(mix.effect.get());
  ASSERT_NE(nullptr, effect);
  EXPECT_EQ(10, effect->duration);
  EXPECT_EQ(CVrkNLETransitionEffect::kAfter, effect->alignment);
  // One effect was asked for, for the cut on the left; the cut between the middle and the right
  // piece gets no mix.
  EXPECT_EQ(std::vector<int32_t>{100}, fx.asked);

  // A piece at the start leaves no left and the mix shrinks to nothing.
  CEDLElement atStart = Clip(1, 1, 0, 100);
  ASSERT_EQ(0, atStart.BuildTracks());
  _sSeqElem head = atStart.trackTemplates[1];
  head.length = 30;
  ASSERT_EQ(0, atStart.ReplaceElement(&fx, 1, head, 10));
  ExpectPieces(atStart.trackElements[1], {{1, 0, 30}, {1, 30, 70}});

  // A short middle bounds the mix at twice its length.
  CEDLElement shortMiddle = Clip(1, 1, 0, 100);
  ASSERT_EQ(0, shortMiddle.BuildTracks());
  _sSeqElem tiny = shortMiddle.trackTemplates[1];
  tiny.start = 50;
  tiny.length = 4;
  // The mix becomes 2 * 4 = 8 instead of 20, and the left piece runs that far past the cut: 50 + 8
  // = 58.
  ASSERT_EQ(0, shortMiddle.ReplaceElement(&fx, 1, tiny, 20));
  ExpectPieces(shortMiddle.trackElements[1], {{1, 0, 58}, {3, 0, 8}, {1, 50, 4}, {1, 54, 46}});
}

TEST(EdlClip, ReplaceFailures) {
  FakeEffects fx;
  fx.fail = true;
  LogCapture log("quorvane.jobs.edlbackup");
  CEDLElement clip = Clip(1, 1, 0, 100);
  _sSeqElem e;
  EXPECT_EQ(-1, clip.ReplaceElement(nullptr, 0, e, 0));  // lists not built
  ASSERT_EQ(0, clip.BuildTracks());
  EXPECT_EQ(-1, clip.ReplaceElement(nullptr, 2, e, 0));
  e = clip.trackTemplates[1];
  e.start = 10;
  e.length = 10;
  // When the mix effect cannot be made the whole edit is given up: the list must still hold its
  // one piece, not a half-done split.
  EXPECT_EQ(-1, clip.ReplaceElement(&fx, 1, e, 10));
  EXPECT_NE(std::string::npos, log.Text().find("Failed to create audio mix effect !"));
  ExpectPieces(clip.trackElements[1], {{1, 0, 100}});
}

TEST(EdlClip, SlowedPiecesGrowByTheCarriedRounding) {
  CEDLElement clip = Clip(1, 1, 0, 100);
  clip.speedNumerator = 3;
  clip.speedDenominator = 2;
  ASSERT_EQ(0, clip.BuildTracks());
  _sSeqElem middle = clip.trackTemplates[1];
  middle.start = 10;
  middle.length = 10;
  // The carry adds up what a third of each length lacks to a whole number: 10 / 3 = 3.33 lacks
  // 0.67, and the second 10 brings it to 1.33, so that piece grows to 12. The next start stays at
  // 20, as growth does not move the source position.
  ASSERT_EQ(0, clip.ReplaceElement(nullptr, 1, middle, 0));
  // left 10: x = 3.33, carry 0.67; middle 10: carry 1.33 -> +2; right 80: x = 26.67, carry 0.67
  ExpectPieces(clip.trackElements[1], {{1, 0, 10}, {1, 10, 12}, {1, 20, 80}});
}

TEST(EdlClip, SwapFreezeHideAndTintFade) {
  FakeEffects fx;
  CEDLElement clip = Clip(2, 1, 0, 100);
  ASSERT_EQ(0, clip.SetAudioMute(0, 2, 0, true));
  // Track 2 takes the audio of track 1 from 40 on. It was muted throughout, so the swap must also
  // unmute it, seen from 40 + 10 + 1 = 51 to the end.
  ASSERT_EQ(0, clip.SwapAudio(1, 2, 40, 10, &fx));
  EXPECT_EQ(0, clip.GetLevelAt(2, 51));
  EXPECT_EQ(0, clip.levelPoints[1].at(100));
  ExpectPieces(clip.trackElements[2], {{1, 0, 50}, {3, 0, 10}, {1, 40, 60}});
  EXPECT_EQ(1, clip.trackElements[2][2].trackIndex);  // the swapped audio keeps its source track
  EXPECT_EQ(-1, clip.SwapAudio(0, 1, 0, 0, &fx));
  EXPECT_EQ(-1, clip.SwapAudio(1, 3, 0, 0, &fx));

  ASSERT_EQ(0, clip.AddFreeze(20, 10, true));
  // The hide splits the 70 frames the freeze left behind into 30 to 80 and 80 to 100.
  ASSERT_EQ(0, clip.AddVideoHide(80, true));
  ExpectPieces(clip.trackElements[0], {{0, 0, 20}, {0, 20, 10}, {0, 30, 50}, {0, 80, 20}});
  EXPECT_EQ(2, clip.trackElements[0][1].freezeMode);
  EXPECT_EQ(1, clip.trackElements[0][3].colourMode);
  EXPECT_EQ(0u, clip.trackElements[0][3].colour);

  EXPECT_EQ(0, clip.AddTintFade(&fx, 0x0000ff, 0xffffff, 0, 0));
  EXPECT_TRUE(clip.trackElements[0][0].clipEffects.empty());
  // The colours are passed as out, then in, but the lengths as in, then out.
  ASSERT_EQ(0, clip.AddTintFade(&fx, 0x0000ff, 0xffffff, 8, 6));
  ASSERT_EQ(1u, clip.trackElements[0][0].clipEffects.size());
  auto* fade = dynamic_cast<CVrkNLEEffect_VideoTintFade*>(clip.trackElements[0][0].clipEffects[0].get());
  ASSERT_NE(nullptr, fade);
  EXPECT_EQ(8, fade->fadeInLength);
  EXPECT_EQ(6, fade->fadeOutLength);
  EXPECT_EQ(0xffffffu, fade->colourIn);
  EXPECT_EQ(0x0000ffu, fade->colourOut);
  fx.fail = true;
  EXPECT_EQ(-1, clip.AddTintFade(&fx, 0, 0, 1, 0));
}

TEST(EdlClip, AudioOnlyClipAddressesAudioTrackOneAtTheFirstList) {
  CEDLElement clip = Clip(2, 0, 0, 100);
  // Without a video track the audio lists move down by one: audio track 1 is list 0, not list 1.
  ASSERT_EQ(0, clip.SetAudioMute(0, 1, 0, true));
  ASSERT_EQ(2u, clip.trackElements.size());
  EXPECT_EQ(1, clip.trackElements[0][0].kind);
  const auto* first = clip.GetTrackElements(0);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(-100, first->at(0).levelPoints.at(0));
  EXPECT_TRUE(clip.GetTrackElements(1)->at(0).levelPoints.empty());
  // A freeze needs a video track; list 0 holds audio here and must not be cut.
  EXPECT_EQ(-1, clip.AddFreeze(0, 10, false));
}

}  // namespace
