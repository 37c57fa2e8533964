/*
 * Follows a job from its media description to a finished render. Initialize describes the source
 * and fills in the job's clip information, InitializeMixer builds the video and audio plug-in
 * specs and opens the player, Start renders into the modules, and Stop ends the pass. That order
 * matters, and many failures show in the job's xStatus rather than in a return value, so cases
 * that could disturb each other use a fresh job. Lengths in the media description and clip
 * information are in fields, whereas GetDuration counts frames.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "jobs/model/QvnJob.h"
#include "mediavocab/paths/QvnJobHelpers.h"
#include "mmemixer/tests/PlayerTestSupport.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "transcoder/transcoders/QvnTranscoders.h"
#include "transcoder/transcoders/tests/FakeModules.h"

namespace qvn::transcoders::testing {
namespace {

class NumberedIds : public QvnJobHelpers::IClipIdGenerator {
 public:
  std::string GenerateId() override {
    char id[16];
    // The first id is ID000001. Six digits are a minimum width; even a ten-digit number gives 12
    // characters, which fit with the terminator.
    std::snprintf(id, sizeof id, "ID%06d", ++m_next);
    return id;
  }

 private:
  int m_next = 0;
};

// A media transcoder whose media tool answers with `media`; sources are
// colour plug-ins, so the player opens without a file.
class MediaTranscoderTest : public ::testing::Test {
 protected:
  MediaTranscoderTest() : factory(log) {
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(dir.FileString("source.png")));
    dir.WriteFile("source.png", "not read: the media tool is a fake");
    // Reads the media field when the transcoder asks, so a test can fill it in after the fixture
    // is built but before Initialize. The path is kept to show which file was described.
    options.describe = [this](const std::string& path, XStatusInterface&, MediaDescription& out) {
      described = path;
      out = media;
      return true;
    };
    options.moduleMaker = factory.Maker();
    // The options point to the fixture's generator and capture the fixture itself, so a transcoder
    // must be gone before the fixture is.
    options.clipIds = &ids;
  }
  std::unique_ptr<CQvnMediaTranscoder> Make() { return std::make_unique<CQvnMediaTranscoder>(options); }
  // The encoder configuration after the transcoder's adjustments.
  std::string Adjusted(CQvnMediaTranscoder& t) {
    std::string text = "<VrkEncoder><VrkEncoderCfg/></VrkEncoder>";
    QUORVANE_DESTINATION& d = job.Dests.empty() ? job.AddDestinationPath("/out/a.raw") : job.Dests.front();
    // The text is edited in place. The call also writes to the destination's metadata, so running
    // it for a second pass replaces what the first one left there.
    t.ApplyEncoderConfig(job, text, d);
    return text;
  }

  ProcessPluginFolders folders;
  testsupport::TempDir dir;
  QUORVANE_JOB job;
  MediaDescription media;
  std::string described;
  CallLog log;
  FakeModuleFactory factory;
  NumberedIds ids;
  MediaTranscoderOptions options;
};

TEST_F(MediaTranscoderTest, StillImageGuardBandsLengthenTheRenderAndReachTheSource) {
  media.type = 71;
  media.videoCodec = "vsrc_color";
  job.graphicalSource.videoSystem = 3;
  job.graphicalSource.duration = 100;
  job.graphicalSource.guardbandIn = 5;
  job.graphicalSource.guardbandOut = 10;
  job.graphicalSource.startTimecode = 1800000;
  auto t = Make();
  ASSERT_EQ(t->Initialize(job, nullptr), 0);
  ASSERT_TRUE(job.xStatus.IsOk()) << job.xStatus.GetMessage();
  EXPECT_EQ(described, job.source.path.GetPath());
  // The job counts frames: 100 plus guard bands of 5 and 10 make 115 frames, or 230 fields.
  EXPECT_EQ(t->Media().duration, (100u + 15u) * 2u);
  EXPECT_EQ(t->GetDuration(), 115u);
  // The clip's wanted part leaves the guard bands out.
  ASSERT_TRUE(job.metaDataHandler.HasClipInfo());
  const VrkMXFClipInfo* clip = job.metaDataHandler.GetClipInfo().GetClipInfo();
  ASSERT_NE(clip, nullptr);
  // The 5 frames before the clip are 10 fields, the 10 after it are 20. The wanted part runs from
  // 1800010 to 1800210, which is 200 fields or the 100 frames asked for.
  EXPECT_EQ(clip->m_nShortIn, 1800000 + 10);
  EXPECT_EQ(clip->m_nShortOut, 1800000 + 230 - 20);

  ASSERT_EQ(t->InitializeMixer(job), 0) << job.xStatus.GetCode();
  // The source plug-in gets the length without the guard bands and the bands separately, in
  // frames, while the start timecode stays in fields.
  EXPECT_EQ(t->VideoSpec(), "vsrc_color;--system 3 --duration 100 --GBIn 5 --GBOut 10 --TCIn 1800000");
  EXPECT_EQ(t->AudioSpec(), "");
  EXPECT_NE(t->GetTranscoder(), nullptr);
  t->Stop();
}

// The DV audio source reads as many source channels as the most demanding
// destination routes, never more than the source has, at least one.
TEST_F(MediaTranscoderTest, DvAudioSourceSelectsTheChannelsTheDestinationsRoute) {
  media.type = 1;
  media.videoCodec = "vsrc_color";
  media.audioCodecs[0] = "asrc_dv.dll";
  media.audioTrackCount = 4;
  // The highest routed channel decides, not the number of routed ones: "2 3" names two channels
  // but needs 0 to 3. The maximum can raise this, as "0 1" with 3 gives 0_1_2, and eight routed
  // channels are cut to the four the source has.
  struct Case {
    std::vector<std::pair<std::string, int>> dests;  // ChannelsOut, MaxAudiosOut
    const char* spec;
  } cases[] = {
      {{{"0 1", 0}}, "asrc_dv.dll;--audio_select=0_1"},
      {{{"", 0}}, "asrc_dv.dll;--audio_select=0_1_2_3"},  // no routing: every channel
      {{}, "asrc_dv.dll;--audio_select=0"},
      {{{"0", 0}, {"2 3", 0}}, "asrc_dv.dll;--audio_select=0_1_2_3"},
      {{{"0 1", 3}}, "asrc_dv.dll;--audio_select=0_1_2"},
      {{{"0 1 2 3 4 5 6 7", 0}}, "asrc_dv.dll;--audio_select=0_1_2_3"},
  };
  for (const Case& c : cases) {
    QUORVANE_JOB fresh;
    fresh.source.path = job.source.path;
    for (const auto& [channelsOut, maxOut] : c.dests) {
      QUORVANE_DESTINATION& d = fresh.AddDestinationPath("/out/a.raw");
      d.profileSummary.emplace();
      d.profileSummary->channelsOut = channelsOut;
      d.profileSummary->audioChannels = maxOut;
    }
    auto t = Make();
    ASSERT_EQ(t->Initialize(fresh, nullptr), 0);
    // The result is deliberately left unchecked, as only the audio spec matters here and it can be
    // read either way.
    t->InitializeMixer(fresh);
    EXPECT_EQ(t->AudioSpec(), c.spec) << c.dests.size();
    t->Stop();
  }
}

// One job gives two passes over the same transcoder: type 2 is the key and type 1 the fill. Both
// must carry the same asset GUID so that the two clips can be matched afterwards.
TEST_F(MediaTranscoderTest, FillAndKeyRendersTheKeyFirstWithoutSoundThenTheFillWithOneAssetGuid) {
  media.type = 76;
  media.videoCodec = "vsrc_color";
  media.audioCodecs[0] = "asrc_tone";
  job.graphicalSource.duration = 10;
  job.graphicalSource.fillAndKeyEncoding = 1;
  job.graphicalSource.audioFlag = 1;
  // The job is never told about this file; the fill's audio spec below must still name it, found
  // in the source's folder.
  dir.WriteFile("music.wav", "RIFF");
  QUORVANE_DESTINATION& d = job.AddDestinationPath("/out/a.raw");
  d.metadataHandler.SetClipInfo(VrkMXFInfoEx());

  auto t = Make();
  ASSERT_EQ(t->Initialize(job, nullptr), 0);
  ASSERT_EQ(t->GetFillAndKeyType(), 2);
  EXPECT_EQ(t->AssetGuid().size(), 32u);
  ASSERT_EQ(t->InitializeMixer(job), 0);
  EXPECT_NE(t->VideoSpec().find(" --key"), std::string::npos);
  EXPECT_EQ(t->AudioSpec(), "");
  const std::string key = Adjusted(*t);
  // The fill takes the first generated id and the key the second, although the key is rendered
  // first.
  EXPECT_NE(key.find("<FillId>ID000001</FillId><KeyId>ID000002</KeyId><FillAndKeyType>Key</FillAndKeyType>"),
            std::string::npos)
      << key;
  // Copied now because the fill pass writes to the same destination and would replace the key's
  // metadata.
  const std::string keyMeta = job.Dests.front().GetDestMetadata()->GetOtherClipInfosXml();
  t->Stop();
  // Stop moves on from key to fill, so InitializeMixer must be called again to build the specs of
  // the second pass.
  EXPECT_EQ(t->GetFillAndKeyType(), 1);

  ASSERT_EQ(t->InitializeMixer(job), 0);
  EXPECT_EQ(t->VideoSpec().find(" --key"), std::string::npos);
  EXPECT_EQ(t->AudioSpec(), "asrc_dv.dll;--WAVFile \"" + dir.FileString("music.wav") + "\" --audio_select=multitrack");
  EXPECT_NE(Adjusted(*t).find("<FillAndKeyType>Fill</FillAndKeyType>"), std::string::npos);
  const std::string fillMeta = job.Dests.front().GetDestMetadata()->GetOtherClipInfosXml();
  const std::string guid = "<FillAndKeyGUID>" + t->AssetGuid() + "</FillAndKeyGUID>";
  EXPECT_NE(keyMeta.find(guid), std::string::npos) << keyMeta;
  EXPECT_NE(fillMeta.find(guid), std::string::npos) << fillMeta;
  EXPECT_NE(keyMeta.find("<FillAndKeyType>2</FillAndKeyType>"), std::string::npos);
  EXPECT_NE(fillMeta.find("<FillAndKeyType>1</FillAndKeyType>"), std::string::npos);
  t->Stop();
}

TEST_F(MediaTranscoderTest, AudioFileWithAColourPictureOrAMissingOne) {
  media.type = 60;
  media.videoSystem = 3;
  media.tcIn = 1000;
  media.duration = 200;
  media.audioTrackCount = 2;
  job.graphicalSource.videoSystem = 3;
  struct Case {
    std::string picture;
    int code;
    std::string message;
  };
  // This file exists, so only the quote in its name can be the reason for its refusal: the name
  // would end the quoted argument in a plug-in spec early.
  const std::string quoted = dir.WriteFile("bad\"name.png", "png").string();
  const Case cases[] = {
      {"RGB_10_20_30", 0, ""},
      {dir.FileString("missing.png"), 4500, "Can't open image file."},
      {quoted, 4500, "Can't open image file."},
  };
  for (const Case& c : cases) {
    QUORVANE_JOB fresh;
    fresh.source.path = job.source.path;
    fresh.graphicalSource.videoSystem = 3;
    // Names starting with RGB are colours and bypass the path handling, since there is no file to
    // look for.
    fresh.graphicalSource.pictureOrColour = c.picture.rfind("RGB", 0) == 0
                                                ? CSourceFile::Colour(c.picture)
                                                : CSourceFile(qvn::testsupport::RequestPaths::Confined(c.picture));
    auto t = Make();
    ASSERT_EQ(t->Initialize(fresh, nullptr), 0);
    const int r = t->InitializeMixer(fresh);
    EXPECT_EQ(static_cast<int>(fresh.xStatus.GetCode()), c.code) << c.picture;
    if (c.code != 0) {
      EXPECT_EQ(r, -1);
      EXPECT_NE(fresh.xStatus.GetMessage().find(c.message), std::string::npos) << fresh.xStatus.GetMessage();
      continue;
    }
    ASSERT_EQ(r, 0);
    // The picture only accompanies the sound, so its start and length are those of the audio file.
    EXPECT_EQ(t->VideoSpec(), "vsrc_color.dll;--videosys 3 --TCIn 1000 --duration 200");
    EXPECT_EQ(t->MediaPath(), "RGB_10_20_30");
    EXPECT_EQ(t->AudioSpec(),
              "asrc_dv.dll;--WAVFile \"" + job.source.path.GetPath() + "\" --audio_select=multitrack");
    t->Stop();
  }
}

TEST_F(MediaTranscoderTest, AudioFilePathsThatWouldBreakTheQuotingAreRefused) {
  media.type = 71;
  media.videoCodec = "vsrc_color";
  job.graphicalSource.duration = 10;
  job.graphicalSource.audioFlag = 1;
  // The first file is present on disk, so its refusal comes from the quote in the name and not
  // from a failed lookup.
  for (const std::string& bad : {dir.WriteFile("a\".wav", "RIFF").string(), dir.FileString("line\nbreak.wav"),
                                 dir.FileString("absent.wav")}) {
    QUORVANE_JOB fresh;
    fresh.source.path = job.source.path;
    fresh.graphicalSource = job.graphicalSource;
    fresh.graphicalSource.audioFile = CSourceFile(qvn::testsupport::RequestPaths::Confined(bad));
    auto t = Make();
    ASSERT_EQ(t->Initialize(fresh, nullptr), 0);
    EXPECT_EQ(t->InitializeMixer(fresh), -1);
    // The description succeeds in each case; the audio path is judged only when the mixer is
    // initialised, and the reason goes to the job's status.
    EXPECT_EQ(static_cast<int>(fresh.xStatus.GetCode()), 4500);
    EXPECT_NE(fresh.xStatus.GetMessage().find("Can't open audio file."), std::string::npos);
  }
}

TEST_F(MediaTranscoderTest, GrowingSourceWithoutProtectOutGetsAnObserverAndAnOpenEnd) {
  media.type = 0;
  media.videoCodec = "vsrc_color;--videosys 3 --duration 400";
  media.videoSystem = 3;
  media.tcIn = 0;
  media.duration = 400;
  media.tcOut = 400;
  VrkMXFInfoEx info;
  info.m_nFileFirstField = info.m_nIn = 0;
  info.m_nFileEndField = info.m_nOut = 400;
  info.m_nFileGrowing = 1;
  job.metaDataHandler.SetClipInfo(info);
  auto t = Make();
  ASSERT_EQ(t->Initialize(job, nullptr), 0);
  ASSERT_EQ(t->InitializeMixer(job), 0);
  ASSERT_NE(t->GrowingObserver(), nullptr);
  EXPECT_EQ(t->GrowingObserver()->SidePath(), dir.FileString("source.vrk.xml"));
  // A growing file has no fixed end, which -1 expresses; the observer then decides how far the
  // render may go.
  EXPECT_EQ(t->EndLimit(), -1);
  t->Stop();

  // Not growing: the end is the file's.
  info.m_nFileGrowing = 0;
  job.metaDataHandler.SetClipInfo(info);
  auto fixed = Make();
  ASSERT_EQ(fixed->Initialize(job, nullptr), 0);
  ASSERT_EQ(fixed->InitializeMixer(job), 0);
  EXPECT_EQ(fixed->GrowingObserver(), nullptr);
  // The limit is in milliseconds: 400 fields are 200 frames, which last 8 seconds at 25 frames a
  // second.
  EXPECT_DOUBLE_EQ(fixed->EndLimit(), 8000.0);
  fixed->Stop();
}

TEST_F(MediaTranscoderTest, NothingToRenderAndAFailedOpen) {
  media.type = 0;
  media.videoCodec = "vsrc_color;--videosys 3";
  media.duration = 0;
  auto empty = Make();
  ASSERT_EQ(empty->Initialize(job, nullptr), 0);
  // Initialize returns 0 even though there is nothing to render. Callers have to look at the
  // status as well as the result.
  EXPECT_EQ(static_cast<int>(job.xStatus.GetCode()), 8040);

  // A second job keeps the 8040 above from mixing with the status of the failed open.
  QUORVANE_JOB other;
  other.source.path = job.source.path;
  media.duration = 100;
  media.videoCodec = "vsrc_nosuchplugin";
  auto t = Make();
  ASSERT_EQ(t->Initialize(other, nullptr), 0);
  EXPECT_EQ(t->InitializeMixer(other), -1);
  EXPECT_EQ(static_cast<int>(other.xStatus.GetCode()), 6300);
  // Start must refuse to run after a failed InitializeMixer, and does so even without an event
  // handler.
  EXPECT_EQ(t->Start(nullptr), -2);
}

TEST_F(MediaTranscoderTest, ClipInformationOfAFileNoHandlerReads) {
  media.type = 0;
  media.videoSystem = 3;
  media.tcIn = 90000;
  media.duration = 100;
  media.tcOut = 90100;
  media.audioTrackCount = 6;
  struct Case {
    std::string file;
    bool wide;
  };
  // The second name holds accented letters and a euro sign in UTF-8. It must arrive in the UTF-16
  // field with the flag set, while the ASCII name uses the narrow field; both lose the extension.
  for (const Case& c : {Case{"plain.mov", false}, Case{"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.mov", true}}) {
    QUORVANE_JOB fresh;
    fresh.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(dir.WriteFile(c.file, "x").string()));
    auto t = Make();
    ASSERT_EQ(t->Initialize(fresh, nullptr), 0);
    ASSERT_TRUE(fresh.metaDataHandler.HasClipInfo());
    const VrkMXFInfoEx& info = fresh.metaDataHandler.GetClipInfo();
    const VrkMXFClipInfo& clip = *info.GetClipInfo();
    EXPECT_EQ(info.m_nIn, 90000);
    EXPECT_EQ(info.m_nOut, 90100);
    // The reference picture lies in the middle of the clip: 90000 plus half of 100 fields.
    EXPECT_EQ(clip.m_nShortRef, 90050);
    EXPECT_EQ(info.m_nFileGrowing, 0);
    EXPECT_EQ(clip.m_bClipNameUtf16 != 0, c.wide) << c.file;
    if (c.wide) {
      EXPECT_EQ(std::u16string(clip.m_wszClipName), u"\u00E9t\u00E9 \u20AC");
    } else {
      EXPECT_STREQ(clip.m_szClipName, "plain");
    }
    // Made just now: today's date at the source's first field.
    std::tm date{};
    int system = 0;
    EXPECT_EQ(clip.GetShortInLtc(&system, &date), 90000);
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    EXPECT_EQ(date.tm_year, today.tm_year);
    EXPECT_EQ(date.tm_mon, today.tm_mon);
    EXPECT_EQ(date.tm_mday, today.tm_mday);
  }
}

TEST_F(MediaTranscoderTest, ToolFailureLeavesItsStatusAndMissingFileIs4522) {
  XStatus status;
  MediaDescription out;
  // Calls the real description function instead of the fixture's fake, because the missing file
  // has to be detected there.
  EXPECT_FALSE(DescribeWithMediaTool(dir.FileString("absent.dv"), status, out));
  EXPECT_EQ(static_cast<int>(status.GetCode()), 4522);
}

TEST_F(MediaTranscoderTest, PlainMediaRendersEveryFrameIntoTheModules) {
  media.type = 0;
  media.videoCodec = "vsrc_color;--videosys 3 --duration 20";
  media.videoSystem = 3;
  media.duration = 20;
  media.tcOut = 20;
  auto t = Make();
  ASSERT_EQ(t->Initialize(job, nullptr), 0);
  ASSERT_EQ(t->InitializeMixer(job), 0);
  // Has to come before CreateModule, since the maker returns null while the queue is empty.
  factory.Queue("a");
  CMMETranscoderEx* x = t->GetTranscoder();
  const int id = x->CreateModule("a.so", "Quorvane", nullptr, 0);
  ASSERT_EQ(x->ConfigModule(id, "/out/a", "<VrkEncoderCfg/>", nullptr, 0), 0);
  EventRecorder events;
  ASSERT_EQ(t->Start(&events), 0);
  // The modules are released when the render stops, so a count of zero shows that the last frame
  // is done. Counting log entries before that would race with the render.
  ASSERT_TRUE(WaitUntil([&] { return x->GetModuleCount() == 0; }));
  t->Stop();
  int pushes = 0;
  for (const std::string& e : log.Entries()) pushes += e == "a push" ? 1 : 0;
  // 20 fields at two for each frame make ten pushes. The exact comparison leaves out the init,
  // config and close entries.
  EXPECT_EQ(pushes, 10);
  // The module itself is already destroyed, so only the number of pointers may be used here, not
  // what they point to.
  EXPECT_EQ(factory.made.size(), 1u);
  EXPECT_EQ(t->GetDuration(), 10u);
  // Single module: pushed on the caller's thread, ten frames.
  int inits = 0;
  for (const std::string& e : log.Entries()) inits += e.rfind("a init 3 0 20", 0) == 0 ? 1 : 0;
  EXPECT_EQ(inits, 1);
}

}  // namespace
}  // namespace qvn::transcoders::testing
