/*
 * Runs small hand-built edit lists through the EDL parser and checks what reaches the recorder in
 * run.nle, the log and the job status. Tests that place a file first register its description in
 * run.media under the same path, then parse, then read the recorded calls as text. Between wraps
 * that sequence for a single transition between two clips. Where a member has to be set between
 * creation and parsing, the parser and handler are built by hand, and the fitting test skips
 * parsing and calls AdjustTransitionLength on the handler directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "jobs/edl/tests/EdlRun.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "toolbox/log/CodePage.h"

namespace {

using qvn::jobedl::testing::Edl;
using qvn::jobedl::testing::EdlRun;
using qvn::jobedl::testing::FakeMediaInfo;
using qvn::jobedl::testing::FileElement;
using qvn::jobedl::testing::Track;

// The strings are joined as they are, without escaping, so parameters must already be well-formed
// key and value markup, as Int and Text make it. An empty string gives an empty parameters
// element, which the video cut row uses.
std::string Transition(const std::string& type, const std::string& parameters) {
  return "<transitioneffect type=\"" + type + "\"><parameters>" + parameters + "</parameters></transitioneffect>";
}

// One key followed by its value; entries are simply concatenated to make a parameter list.
std::string Int(const std::string& key, int value) {
  return "<key>" + key + "</key><integer>" + std::to_string(value) + "</integer>";
}

std::string Text(const std::string& key, const std::string& value) {
  return "<key>" + key + "</key><string>" + value + "</string>";
}

// The effect lines queued between two clips on one track, and the log.
struct Queued {
  // One line for each queued effect, in queue order, cut so that it starts at its k field. Each
  // ends in a newline, which the table test relies on to split and count them.
  std::string effects;
  std::string log;
  int result = 0;
};

// Puts the transition between 50 fields of A and 40 fields of B on one track of the given type. A
// positive firstAudioExtra adds another mix ahead of the transition, so effects then begins with a
// line the caller has to step over.
Queued Between(const std::string& trackType, const std::string& transition, int firstAudioExtra = 0) {
  EdlRun run;
  run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  run.media.entries["/media/b.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  std::string first = FileElement("a", "/media/a.mxf", "A", 100, 50);
  if (firstAudioExtra > 0) {
    // An audio mix after the cut on the first clip's own track gives it
    // audio beyond its picture.
    first += Transition("audio_mix", Int("duration", firstAudioExtra) + Text("position", "after"));
  }
  const std::string items = first + transition + FileElement("b", "/media/b.mxf", "B", 0, 40);
  // The capture has to exist before Parse runs, since the warnings are written while the edit list
  // is walked.
  LogCapture log("quorvane.jobs.edlbackup");
  Queued q;
  q.result = run.Parse(Edl("pal", "playlist", Track(trackType, items)));
  for (const auto& line : run.nle.calls) {
    // Adding 4 steps over the space, the letters fx and the next space, so the kept text starts at
    // k. Calls that queue a plain clip lack this marker and are left out.
    if (line.find(" fx k") != std::string::npos) q.effects += line.substr(line.find(" fx k") + 4) + "\n";
  }
  q.log = log.Text();
  return q;
}

struct TransitionCase {
  const char* what;
  const char* trackType;
  std::string transition;
  // Fields of audio the first clip has beyond its picture; 0 adds no extra mix.
  int firstAudioExtra;
  const char* firstEffectLine;  // empty: nothing queued
  const char* logText;          // empty: not checked
};

TEST(EdlTransitions, WhatEachTransitionBecomes) {
  // Both offsets run from 0 to 20, so the whole 20-field mix lies after the cut and asks the first
  // clip for 20 fields of audio beyond it. With 12 there the mix shrinks to 12; with none it
  // becomes a hard cut of length 0.
  const std::string kMixAfterByOffsets =
      Transition("audio_mix", Int("offset_in_left_clip", 0) + Int("offset_out_left_clip", 20) +
                                  Int("offset_in_right_clip", 0) + Int("offset_out_right_clip", 20));
  // The dip rows turn on the sum of the parts: 10 + 10 against a duration of 25 is refused with a
  // log line, while 10 + 10 against 20 is queued with both parts kept. Parse is expected to return
  // 0 for every row, so a transition that is refused or ignored does not fail the job.
  const std::vector<TransitionCase> cases = {
      // Offsets that place the mix after the cut do not lengthen the clip
      // before it: only the first clip's own 12 fields are there.
      {"audio mix after, shortened to the audio there is", "audio", kMixAfterByOffsets, 12,
       "k3 s=0 l=12 m=-1 fx100(d=12 a=2)",
       "WARNING !!! Not enough fields available for 'audio mix after' [12 on 20], using maximum available [12]"},
      {"audio mix after with no audio left is a hard cut", "audio", kMixAfterByOffsets, 0, "k3 s=0 l=0 m=-1 fx500(d=0 a=0)", ""},
      {"dip whose parts do not make the duration", "video",
       Transition("dip_to_color", Int("part_in", 10) + Int("part_out", 10) + Int("duration", 25)), 0, "",
       "Transition not supported. PartIn+PartOut!=Duration"},
      {"dip in parts", "video", Transition("dip_to_color", Int("part_in", 10) + Int("part_out", 10) + Int("duration", 20)),
       0, "k2 s=0 l=20 m=-1 fx4(d=20 a=4 p=10/10 c=000000)", ""},
      {"dip without parts", "video", Transition("dip_to_color", Int("duration", 20)), 0, "", "Transition not supported"},
      {"video mix on an audio track", "audio", Transition("video_mix", Int("duration", 10)), 0, "",
       "Ignoring video transition effect in audio track"},
      {"audio mix on a video track", "video", Transition("audio_mix", Int("duration", 10)), 0, "",
       "Ignoring audio transition effect in video track"},
      {"real-time video effect", "video", Transition("video_rtd", Int("duration", 10)), 0, "", ""},
      {"key mix", "video", Transition("key_mix", Int("duration", 10)), 0, "", ""},
      {"video cut", "video", Transition("video_cut", ""), 0, "", ""},
      {"wipe down to up", "video", Transition("video_wipe_du", Int("duration", 8) + "<key>mixstill</key><true/>"), 0,
       "k2 s=0 l=8 m=-1 fx1(d=8 a=0 still dir=4 w=0 mode=1)", ""},
  };
  for (const TransitionCase& c : cases) {
    const Queued q = Between(c.trackType, c.transition, c.firstAudioExtra);
    EXPECT_EQ(0, q.result) << c.what;
    // If nothing was queued, find returns npos and substr yields an empty string instead of
    // throwing.
    const std::string first = q.effects.substr(0, q.effects.find('\n'));
    // The first clip's own audio mix (when there is one) comes before.
    const std::string line =
        c.firstAudioExtra > 0 ? q.effects.substr(q.effects.find('\n') + 1, q.effects.find('\n', q.effects.find('\n') + 1) - q.effects.find('\n') - 1)
                              : first;
    // An empty expectation is checked by counting lines: none may be there, or just the one for
    // the first clip's own mix when Between added it.
    if (std::string(c.firstEffectLine).empty()) {
      EXPECT_EQ(c.firstAudioExtra > 0 ? 1u : 0u, static_cast<size_t>(std::count(q.effects.begin(), q.effects.end(), '\n')))
          << c.what << "\n" << q.effects;
    } else {
      // The full text of the line is compared, so a change in how the recorder prints an effect
      // breaks these rows even if the handler behaves as before.
      EXPECT_EQ(c.firstEffectLine, line) << c.what << "\n" << q.effects;
    }
    if (*c.logText != 0) {
      EXPECT_NE(std::string::npos, q.log.find(c.logText)) << c.what << "\n" << q.log;
    }
  }
}

// The failure shows in three places that have to agree: the result of -1, the status code and the
// message text.
TEST(EdlParseWalk, EditWithoutTracksFails) {
  EdlRun run;
  EXPECT_EQ(-1, run.Parse(Edl("pal", "playlist", "")));
  EXPECT_EQ(6714, static_cast<int>(run.job.xStatus.GetCode()));
  EXPECT_NE(std::string::npos, run.job.xStatus.GetMessage().find("No tracks found in source EDL."));
}

TEST(EdlParseWalk, MarkersAndCommentariesQueueNothing) {
  EdlRun run;
  run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  const std::string notes = "<marker><name>m</name><insertion>3</insertion></marker><commentary><content>c</content></commentary>";
  // A track that holds only notes still counts as a track, so the parse succeeds with nothing
  // queued, unlike an edit that has no track at all.
  ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", notes))));
  EXPECT_EQ(std::string::npos, run.nle.Joined().find("AddElementToTrack"));
  // Around an element they leave it alone.
  EdlRun around;
  around.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  // Created after the first parse, so the skip lines of that run do not add to the counts below.
  LogCapture log("quorvane.jobs.edlbackup");
  ASSERT_EQ(0, around.Parse(Edl("pal", "playlist", Track("video", notes + FileElement("a", "/media/a.mxf", "A", 0, 50) + notes))));
  const std::string calls = around.nle.Joined();
  EXPECT_NE(std::string::npos, calls.find("AddElementToTrack t=0 clip k0 s=0 l=50 m=0"));
  // The first and the last match being at the same position means the clip was queued exactly
  // once.
  EXPECT_EQ(calls.find("AddElementToTrack"), calls.rfind("AddElementToTrack"));
  // Each marker and commentary is told once.
  auto count = [&](const std::string& line) {
    size_t n = 0;
    // Each search resumes one character after the last hit. The notes stand both before and after
    // the clip, so each kind is expected twice.
    for (size_t at = log.Text().find(line); at != std::string::npos; at = log.Text().find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(2u, count("Skipping item : MARKER")) << log.Text();
  EXPECT_EQ(2u, count("Skipping item : COMMENTARY")) << log.Text();
}

TEST(EdlParseWalk, ElementsWithoutSpeedTakeTheTracksSpeed) {
  EdlRun run;
  run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  std::string fast = FileElement("a", "/media/a.mxf", "A", 0, 50);
  // The speed has to be a child of the element, so it goes in just before the last closing tag.
  fast.insert(fast.rfind("</element>"), "<speed><numerator>200</numerator><denominator>100</denominator></speed>");
  const std::string items = FileElement("a", "/media/a.mxf", "A", 0, 50) + fast + qvn::jobedl::testing::RefElement("a", 60, 20);
  ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", items))));
  std::vector<std::string> speeds;
  for (const auto& line : run.nle.calls) {
    if (line.find("AddElementToTrack") == std::string::npos) continue;
    // A clip at normal speed is recorded without this field and is noted as "same", so the list
    // keeps one entry for each queued clip. The 7 skips the leading space, the name and the equals
    // sign; the rest of the line is taken whole, so the speed has to be the last thing printed.
    const auto at = line.find(" speed=");
    speeds.push_back(at == std::string::npos ? "same" : line.substr(at + 7));
  }
  // 300/300 for the first, 200/100 given, then carried to the third.
  EXPECT_EQ((std::vector<std::string>{"same", "200/100", "200/100"}), speeds);
}

TEST(EdlParseWalk, TargetClipDescribesTheWholeTimeline) {
  // Keeps copies of the text and the name, because the checks run after the call has returned. The
  // object is declared ahead of run and so outlives the parser that holds its address.
  struct Recorder : IAvidClipRecordBuilder {
    int BuildAmtInfos(const std::string& xml, sTimeLineInfo& timeline) override {
      texts.push_back(xml);
      name = timeline.name;
      return 0;
    }
    std::vector<std::string> texts;
    std::string name;
  } record;
  EdlRun run;
  run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  const std::string items = FileElement("a", "/media/a.mxf", "A", 0, 50) + FileElement("b", "/media/a.mxf", "A", 100, 30);
  const std::string text = Edl("pal", "playlist", Track("video", items));
  // Parser and handler are set up by hand because the recorder has to be attached after the parser
  // is created and before Parse is called.
  run.parser = COvxGbMetaProcEDLParser::CreateEDLParser(text.c_str(), nullptr, &run.job.xStatus);
  ASSERT_TRUE(run.parser);
  // Casting to a reference throws std::bad_cast if the factory made another parser type, so the
  // test stops here and does not go on without a recorder.
  dynamic_cast<COvxGbMetaProcEDLParser_VRKEDL&>(*run.parser).avidClipRecord = &record;
  run.handler = std::make_unique<COvxGbMetaProcEDLHandler>(&run.job, nullptr, &run.media);
  run.handler->idGenerator = &run.ids;
  ASSERT_EQ(0, run.parser->Parse(run.handler.get(), 0));
  // 10:00:00:00 in PAL fields, and 80 fields of timeline after it.
  EXPECT_EQ(1800000, run.parser->targetClipInfo.m_nIn);
  // The out point is one past the last field: 10 * 3600 * 50 = 1800000 for the start, plus 50 + 30
  // for the two clips.
  EXPECT_EQ(1800080, run.parser->targetClipInfo.m_nOut);
  EXPECT_EQ(1800000u, run.job.edlStart.GetFieldCount());
  // Must stop on failure, since the lines below index the first text.
  ASSERT_EQ(1u, record.texts.size());
  EXPECT_EQ(run.parser->timeLineInfo.clipMetadataXml, record.texts[0]);
  EXPECT_NE(std::string::npos, record.texts[0].find("Vrk_Metadatas"));
  EXPECT_EQ("T", record.name);
}

// The timeline's named values are the user comments of the target clip (the
// destination's clip information); without one no user value is named.
TEST(EdlParseWalk, TheTimelinesNamedValuesAreTheTargetClipsUserComments) {
  VrkMXFInfoEx target;
  VrkMXFClipInfo clip;
  const uint8_t varId[] = {'V', 'A', 'R', '1'};
  // The four bytes have no terminator, so their length is passed with them.
  clip.SetVarId(varId, 4, false);
  target.AddClipInfo(clip);
  target.m_szOtherClipInfosXml =
      "<Other_Clip_Infos><Owner>ed</Owner><TapeID>T7</TapeID><Keywords><Keyword Type=\"Sport\">goal</Keyword>"
      "<Keyword Type=\"Team\">blue</Keyword></Keywords></Other_Clip_Infos>";
  const std::string text = Edl("pal", "playlist", Track("video", FileElement("a", "/media/a.mxf", "A", 0, 50)));
  // The same edit list is parsed with and without the target, which shows that the names come from
  // the target and not from the source clip or the edit list.
  for (const bool withTarget : {true, false}) {
    SCOPED_TRACE(withTarget);
    EdlRun run;
    run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
    run.parser =
        COvxGbMetaProcEDLParser::CreateEDLParser(text.c_str(), withTarget ? &target : nullptr, &run.job.xStatus);
    ASSERT_TRUE(run.parser);
    run.handler = std::make_unique<COvxGbMetaProcEDLHandler>(&run.job, nullptr, &run.media);
    run.handler->idGenerator = &run.ids;
    ASSERT_EQ(0, run.parser->Parse(run.handler.get(), 0));
    std::map<std::wstring, std::wstring> named;
    // The map makes the check independent of the order of the comments; emplace keeps the first
    // value if a name comes twice.
    for (const auto& [name, value] : run.parser->timeLineInfo.comments) named.emplace(name, value);
    // Keywords are numbered by their position, so goal and blue become 1 and 2, and their Type
    // does not appear in the name.
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"Vrk_Keyword_1", L"goal"}, {L"Vrk_Keyword_2", L"blue"}, {L"Vrk_TapeID", L"T7"},
        {L"Vrk_VarID", L"VAR1"},     {L"Vrk_Owner", L"ed"}};
    for (const auto& [name, value] : expected) {
      const auto found = named.find(name);
      if (withTarget) {
        // Stops here when the name is missing, because the next check dereferences found.
        ASSERT_NE(found, named.end()) << WideToUtf8(name);
        EXPECT_EQ(found->second, value) << WideToUtf8(name);
      } else {
        EXPECT_EQ(found, named.end()) << WideToUtf8(name);
      }
    }
  }
}

}  // namespace

namespace {

// A transition at a cut is bounded by the shortest piece of the clip after
// it once the clip's own mixes have taken their share.
TEST(EdlTransitionFitting, RoomAfterTheCutCountsEveryPieceOfTheClip) {
  // The plain clip offers all its 100 fields, so 150 becomes 100 and 30 stays. With the inner mix
  // the shortest piece is 20 long and the mix takes 10 of it, leaving 10: 30 becomes 10 under
  // either alignment, and 8 already fits.
  struct Case {
    const char* name;
    bool innerMix;  // a 10-field mix into a 20-field piece at 40
    int32_t alignment;
    int32_t wanted, fitted;
  } cases[] = {
      {"whole clip, after", false, CVrkNLETransitionEffect::kAfter, 30, 30},
      {"whole clip, too long", false, CVrkNLETransitionEffect::kAfter, 150, 100},
      {"inner mix, after", true, CVrkNLETransitionEffect::kAfter, 30, 10},
      {"inner mix, centred", true, CVrkNLETransitionEffect::kCentred, 30, 10},
      {"inner mix, short enough", true, CVrkNLETransitionEffect::kAfter, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdlRun run;
    COvxGbMetaProcEDLHandler handler(&run.job, nullptr, &run.media);
    qvn::jobedl::CEDLElement clip;
    qvn::jobedl::SourceMedia media;
    media.name = "cam1";
    media.internalId = 7;
    clip.sourceMedias.push_back(media);
    clip.audioTrackCount = 1;
    clip.videoTrackCount = 1;
    clip.videoLength = clip.audioLength = 100;
    clip.speedNumerator = clip.speedDenominator = 100;
    // Fills trackTemplates from the counts and lengths above, so it has to run before entry 1 is
    // copied below.
    ASSERT_EQ(0, clip.BuildTracks());
    if (c.innerMix) {
      // The copy keeps everything of the audio track's template except position and length, giving
      // a piece over fields 40 to 59.
      _sSeqElem middle = clip.trackTemplates[1];
      middle.start = 40;
      middle.length = 20;
      ASSERT_EQ(0, clip.ReplaceElement(&handler, 1, middle, 10));
    }
    _sSeqElem cut;
    cut.kind = _sSeqElem::kAudioTransition;
    auto effect = std::make_shared<CVrkNLETransitionEffect>(kFxAudioMix);
    effect->duration = c.wanted;
    effect->alignment = c.alignment;
    // The element and the local pointer share one effect object, so the adjusted duration can be
    // read back through effect.
    cut.effect = effect;
    cut.length = c.wanted;
    // The track before the cut has room enough.
    _sSeqElem before;
    before.kind = _sSeqElem::kAudio;
    before.length = 500;
    ASSERT_EQ(0, run.nle.AddElementToTrack(before, 1, false));
    ASSERT_EQ(0, handler.AdjustTransitionLength(clip, cut, 1, 1));
    // The effect and the element each hold the length, and both have to be shortened together.
    EXPECT_EQ(c.fitted, effect->duration);
    EXPECT_EQ(c.fitted, cut.length);
  }
}

}  // namespace

namespace {

TEST(EdlTargetClip, TimelineAndProducedMediaDescriptions) {
  // The first two columns are set on the handler and the others are expected back: aspect in the
  // description of the produced media, the other three in that of the timeline.
  struct Case {
    int32_t targetKind, system;
    int32_t standard, lowResolution, progressive, aspect;
  } cases[] = {
      {1, 4, 1, 0, 0, 2},
      {2, 3, 2, 0, 0, 2},
      {4, 6, 4, 0, 1, 3},
      {17, 3, 5, 1, 0, 3},
      {9, 3, 0, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targetKind);
    EdlRun run;
    run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
    // Set on the job before the parse; the same value has to come back at the same index in the
    // timeline description.
    run.job.metaDataHandler.GetClipInfo().m_AudioSignalTypes[3] = 7;
    ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", FileElement("a", "/media/a.mxf", "A", 0, 50)))))
        << run.job.xStatus.GetMessage();
    // One video and eight audio tracks on the timeline.
    _sSeqElem piece;
    piece.length = 10;
    // Track 0 is the video track, so tracks 1 to 8 give the 8 audio channels expected below.
    for (int32_t t = 0; t < 9; ++t) ASSERT_EQ(0, run.nle.AddElementToTrack(piece, t, false));
    // Both are set after the parse, so each row tests its own target whatever the edit list named.
    run.handler->targetKind = qvn::media::ResolutionCodeOf(c.targetKind);
    run.handler->edlVideoSystem = c.system;
    VrkMXFInfoEx timeline;
    run.handler->FillTargetClipInfo(timeline);
    EXPECT_EQ(c.standard, timeline.m_nVideoStandard);
    EXPECT_EQ(c.lowResolution, timeline.m_nLowResolution);
    EXPECT_EQ(c.progressive, timeline.m_nProgressive);
    EXPECT_EQ(0, timeline.m_nVideoType);  // never a multi-view or dual-link clip
    EXPECT_EQ(8, timeline.m_nAudioChannels);
    EXPECT_EQ(2, timeline.m_byNumberOfAudioTracks);
    EXPECT_EQ(7, timeline.m_AudioSignalTypes[3]);
    EXPECT_EQ(c.system, timeline.m_nVideoSystem);

    run.handler->transcodeAll = true;
    VrkMXFInfoEx produced;
    // The edit list uses a single file, so the first entry is its media.
    const int32_t id = run.handler->sourceMedias.begin()->second.internalId;
    ASSERT_EQ(0, run.handler->GetTargetMediaInfo(id, produced));
    EXPECT_EQ(c.aspect, produced.m_nAspectRatio);
    EXPECT_EQ(0, produced.m_nVideoType);
  }
}

}  // namespace
