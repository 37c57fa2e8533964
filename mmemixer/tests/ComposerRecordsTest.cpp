/*
 * Checks the composer's record types over counting proxies instead of real effects: what a fresh
 * record holds, what its copies share and what a reset frees. CCountedProxy keeps a live count per
 * kind, TestProxies hands three kinds to TRecords, and the tests read the counts before and after
 * records go out of scope. Copying a record shares its reference-counted parts, so pointers and
 * reference counts tell sharing from separate ownership. The counts are static and outlast a test,
 * so a proxy left alive by one test would upset the absolute counts in another.
 */
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mmemixer/MMEComposerRecords.h"
#include "mmemixer/MMEPlayListEvent.h"

namespace composer_records_test {
namespace {

// Stand-ins for the effect proxies: each counts the instances of its kind.
template <int Kind>
struct CCountedProxy {
  // Only this constructor raises the count. A copy-constructed proxy would lower it on destruction
  // without having raised it, so the counts hold as long as records share proxies by pointer.
  CCountedProxy() { ++live; }
  virtual ~CCountedProxy() { --live; }
  bool loaded = false;
  // Each Kind is a separate instantiation and so has its own counter, which lets a test tell a
  // leaked audio effect from a leaked video effect.
  static inline int live = 0;
};

struct TestProxies {
  using VideoFx = CCountedProxy<0>;
  using VideoTransitionFx = CCountedProxy<1>;
  using AudioFx = CCountedProxy<2>;
};

using R = MMEComposer::TRecords<TestProxies>;

// Sums the three kinds, so comparing the value from before a test with the one after it catches a
// leak in any of them.
int LiveProxies() { return CCountedProxy<0>::live + CCountedProxy<1>::live + CCountedProxy<2>::live; }

}  // namespace

// 0 and 15 are the two ends of the valid range, 16 and -1 the first values beyond them. The
// exception is caught by hand because its text is checked too.
TEST(ComposerRecords, AudioTracksOutsideZeroToFifteenRaiseOutOfBound) {
  R::audiotracks tracks;
  for (int n : {0, 15}) EXPECT_NO_THROW(tracks[n]) << n;
  for (int n : {16, -1, 1000}) {
    try {
      tracks[n];
      // Reached only when the index did not throw; without it an accepted bad index would pass
      // unnoticed.
      ADD_FAILURE() << "track " << n << " was given";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "audiotracks out of bound") << n;
    }
  }
  EXPECT_NE(&tracks[0], &tracks[15]);
}

TEST(ComposerRecords, ANewVideoElementHasFreeSlotsAndAClipEffectMapOfItsOwn) {
  R::videoElement a;
  R::videoElement b;
  // Both elements are checked, so a default that only the first one built would get right still
  // fails.
  for (const R::videoElement* e : {&a, &b}) {
    EXPECT_EQ(e->status, MMEComposer::eUnloaded);
    EXPECT_EQ(e->launcher_index, -1);
    EXPECT_EQ(e->statusForRepeat, 2);
    EXPECT_EQ(e->launcher_indexForRepeat, -1);
    EXPECT_TRUE(e->mediaPath.empty());
    EXPECT_TRUE(e->source.empty());
    EXPECT_FALSE(e->tcIn.IsValid());
    EXPECT_FALSE(e->tcDuration.IsValid());
    EXPECT_EQ(e->arcParameters.m_nConversion, -1);
    EXPECT_EQ(e->arcParameters.m_nFramingOffset, 0);
    EXPECT_EQ(e->aspectRatio, 0);
    ASSERT_TRUE(e->clipFxs);
    EXPECT_TRUE(e->clipFxs->empty());
    // A count of 1 means the element is the sole owner; the copy made below raises it to 2.
    EXPECT_EQ(e->clipFxs->GetRefCount(), 1);
  }
  EXPECT_NE(a.clipFxs.Get(), b.clipFxs.Get());
  // The map stores copies, which share the clip's effects.
  R::videoElement copy = a;
  EXPECT_EQ(copy.clipFxs.Get(), a.clipFxs.Get());
  EXPECT_EQ(a.clipFxs->GetRefCount(), 2);
  // Added through a and then seen through copy, but not through b: a copy shares the map itself,
  // not just its contents at the time of copying.
  a.clipFxs->emplace(0.0, R::videoFxElement{});
  EXPECT_EQ(copy.clipFxs->size(), 1u);
  EXPECT_TRUE(b.clipFxs->empty());
}

TEST(ComposerRecords, ANewAudioElementHasFreeSlotsNoSelectionAndItsOwnMap) {
  R::audioElement a;
  R::audioElement b;
  EXPECT_EQ(a.index, -1);
  EXPECT_EQ(a.audioSelect, -1);
  EXPECT_EQ(a.status, 2);
  EXPECT_EQ(a.launcher_index, -1);
  EXPECT_EQ(a.statusForRepeat, 2);
  EXPECT_EQ(a.launcher_indexForRepeat, -1);
  ASSERT_TRUE(a.clipFxs);
  EXPECT_TRUE(a.clipFxs->empty());
  EXPECT_NE(a.clipFxs.Get(), b.clipFxs.Get());
}

TEST(ComposerRecords, EachEffectElementGetsAFreshProxyFreedWithItsLastHolder) {
  // Taken before the block so that the final check does not depend on what was alive when the test
  // began.
  const int before = LiveProxies();
  {
    R::videoFxElement v;
    R::videoTransitionFxElement t;
    R::audioFxElement a;
    // These counts are absolute, so they also require that no proxy of these kinds was alive
    // before this test.
    EXPECT_EQ(CCountedProxy<0>::live, 1);
    EXPECT_EQ(CCountedProxy<1>::live, 1);
    EXPECT_EQ(CCountedProxy<2>::live, 1);
    EXPECT_FALSE(v.proxy->loaded);
    EXPECT_TRUE(v.fxDll.empty());
    EXPECT_TRUE(v.config.empty());
    EXPECT_TRUE(t.fxDll.empty());
    EXPECT_TRUE(a.config.empty());
    EXPECT_EQ(a.index, -1);

    R::videoFxElement other;
    EXPECT_NE(other.proxy.Get(), v.proxy.Get());
    EXPECT_EQ(CCountedProxy<0>::live, 2);

    // A holder outside the record keeps the proxy past the record.
    MMEComposer::TSharedProxy<TestProxies::AudioFx> held;
    {
      R::audioFxElement gone;
      // Now the record and held both own the proxy; the record goes at the end of this block,
      // leaving held as the last owner.
      held = gone.proxy;
    }
    // Two remain: the proxy of a and the one that held keeps. Releasing held brings the count back
    // to 1.
    EXPECT_EQ(CCountedProxy<2>::live, 2);
    held.Reset();
    EXPECT_EQ(CCountedProxy<2>::live, 1);
  }
  EXPECT_EQ(LiveProxies(), before);
}

// Two edits are built side by side because a part shared by mistake would still look empty and
// correct in a single one.
TEST(ComposerRecords, ANewEditHasItsOwnEmptySharedPartsAndDefaults) {
  R::editElement e;
  R::editElement other;
  ASSERT_TRUE(e.audioTracks);
  ASSERT_TRUE(e.videoTrack);
  ASSERT_TRUE(e.mixerEvents);
  EXPECT_NE(e.audioTracks.Get(), other.audioTracks.Get());
  EXPECT_NE(e.videoTrack.Get(), other.videoTrack.Get());
  EXPECT_NE(e.mixerEvents.Get(), other.mixerEvents.Get());
  EXPECT_EQ(e.audioTracks->GetRefCount(), 1);
  EXPECT_EQ(e.videoTrack->GetRefCount(), 1);
  EXPECT_EQ(e.mixerEvents->GetRefCount(), 1);
  EXPECT_TRUE(e.mixerEvents->empty());
  EXPECT_TRUE(e.editTransitions.empty());
  EXPECT_EQ(e.audioTypes, std::vector<int>(8, 0));
  // The counters that give out indexes begin at 1, so neither 0 nor the -1 of a fresh element is
  // the first index given.
  EXPECT_EQ(e.nextMixerEventIndex, 1);
  EXPECT_EQ(e.nextEditTransitionIndex, 1);
  EXPECT_FALSE(e.hasVideo);
  EXPECT_FALSE(e.hasAudio);

  const R::videoTrackElement& v = *e.videoTrack;
  EXPECT_TRUE(v.videos.empty());
  EXPECT_TRUE(v.videoFxs.empty());
  EXPECT_TRUE(v.transitions.empty());
  EXPECT_EQ(v.nextVideoIndex, 1);
  EXPECT_EQ(v.nextVideoFxIndex, 1);
  EXPECT_EQ(v.nextTransitionIndex, 1);
  // Each map has a lock of its own.
  EXPECT_NE(v.videos.GetLock(), v.videoFxs.GetLock());
  EXPECT_NE(v.videoFxs.GetLock(), v.transitions.GetLock());

  R::audiotracks& a = *e.audioTracks;
  // Track 0 is a valid track, so "no track in use" has to be -1.
  EXPECT_EQ(a.highestTrack, -1);
  EXPECT_EQ(a.nextAudioIndex, 1);
  EXPECT_EQ(a.nextAudioTrackFxIndex, 1);
  EXPECT_EQ(a.nextAudioClipFxIndex, 1);
  EXPECT_EQ(a.loadedCount, 0);
  for (int n = 0; n < MMEComposer::kAudioTrackCount; ++n) {
    EXPECT_TRUE(a[n].audios.empty());
    EXPECT_TRUE(a[n].trackFxs.empty());
  }
  // An event element starts without an event.
  R::eventElement ev;
  EXPECT_FALSE(ev.event);
}

// Fills the first, a middle and the last track, resets, and then uses the proxy count to prove
// that the effects were really freed and not just unlinked.
TEST(ComposerRecords, ResettingTheAudioTracksEmptiesEveryMapAndTargetLayout) {
  const int before = LiveProxies();
  R::audiotracks tracks;
  // Set by hand so that the reset has a value to put back to -1.
  tracks.highestTrack = 15;
  for (int n : {0, 7, 15}) {
    R::audioTrackElement& t = tracks[n];
    R::audioElement clip;
    // The map stores a copy of clip that shares clipFxs, so this effect lives on after the local
    // clip is gone and still counts as one proxy.
    clip.clipFxs->emplace(0.0, R::audioFxElement{});
    t.audios.emplace(40.0, clip);
    t.trackFxs.emplace(0.0, R::audioFxElement{});
    for (CAudioTarget& target : t.targets) {
      // A target starts with eight stereo groups; one 5.1 group more.
      target.layout.AddGroup(CAudioLayout::k51);
      target.ResetChannelMap();
      // Eight stereo groups give 16 channels and the 5.1 group adds 6, which makes 22.
      ASSERT_EQ(target.channelMap.size(), 22u);
    }
  }
  // The track effect of track 7 is still held by a player.
  MMEComposer::TSharedProxy<TestProxies::AudioFx> held = tracks[7].trackFxs.begin()->second.proxy;
  // Each of the three filled tracks has one clip effect and one track effect, so 3 times 2 gives
  // 6. The extra reference in held adds no proxy.
  EXPECT_EQ(CCountedProxy<2>::live - before, 6);

  tracks.Reset();

  EXPECT_EQ(tracks.highestTrack, -1);
  // Goes over the whole range and not just the three filled tracks, so tracks that were never used
  // must end up empty as well.
  for (int n = 0; n < MMEComposer::kAudioTrackCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(tracks[n].audios.empty());
    EXPECT_TRUE(tracks[n].trackFxs.empty());
    for (const CAudioTarget& target : tracks[n].targets) {
      EXPECT_TRUE(target.layout.IsEmpty());
      EXPECT_TRUE(target.channelMap.empty());
    }
  }
  // Five of the six proxies went with the maps. The sixth survives only through held, so a reset
  // must drop its references and not destroy proxies that others still use.
  EXPECT_EQ(CCountedProxy<2>::live - before, 1);
  held.Reset();
  EXPECT_EQ(LiveProxies(), before);
}

// Index 2 is given to two elements on purpose. In key order the map holds 40 (index 1), 40 (index
// 2), 80 (index 3) and 120 (index 2), so a search by index meets the one at 40 first.
TEST(ComposerRecords, MapsFindAndRemoveByIndexInKeyOrder) {
  TMMEComposerMap<R::eventElement> map;
  auto add = [&](double key, int index) {
    R::eventElement e;
    e.index = index;
    // Repeats the key inside the element, so that a found element shows which of the two with
    // index 2 it is.
    e.mixerTime = key;
    map.emplace(key, e);
  };
  add(80.0, 3);
  add(40.0, 1);
  add(40.0, 2);  // after the first at 40
  add(120.0, 2);
  ASSERT_NE(map.FindByIndex(2), nullptr);
  EXPECT_EQ(map.FindByIndex(2)->mixerTime, 40.0);
  EXPECT_EQ(map.FindByIndex(MME_INVALID_INDEX), nullptr);
  // Removes one match per call: first the element at 40, then the one at 120, and the third call
  // finds nothing and returns false.
  EXPECT_TRUE(map.RemoveByIndex(2));
  ASSERT_NE(map.FindByIndex(2), nullptr);
  EXPECT_EQ(map.FindByIndex(2)->mixerTime, 120.0);
  EXPECT_TRUE(map.RemoveByIndex(2));
  EXPECT_FALSE(map.RemoveByIndex(2));
  std::vector<int> order;
  for (const auto& entry : map) order.push_back(entry.second.index);
  // What is left are the elements at 40 and 80, still in key order although 80 was added first.
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(ComposerRecords, AnEventElementSharesTheEventItHolds) {
  R::eventElement e;
  e.event = TSmartPointer<IMMEMixerEvent>(MixerEventFactory().Create("CMMEPlayListEvent"));
  ASSERT_TRUE(e.event);
  R::eventElement copy = e;
  EXPECT_EQ(copy.event.Get(), e.event.Get());
  // One reference each for e and copy; the temporary pointer that received the factory's object
  // holds none any more.
  EXPECT_EQ(e.event->GetRefCount(), 2);
}

// The records over the mixer's own proxies are declared here; they are made
// by the code that includes the proxies.
static_assert(std::is_same_v<MMEComposer::videoElement, MMEComposer::TRecords<CMMEFxProxies>::videoElement>);

}  // namespace composer_records_test
