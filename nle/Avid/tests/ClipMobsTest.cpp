// The mob chain of one clip, read back from the saved image: the tape mob's
// slots, the file mobs' descriptors and locators, the master mob's tracks
// and attributes, the edge cases of each and the failure of every step.
#include <gtest/gtest.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <fstream>
#include <functional>
#include <mutex>

#include "ReadBack.h"
#include "goldens/GoldenFiles.h"
#include "nle/Avid/AvidGenerator.h"
#include "nle/Avid/DescriptorProperties.h"
#include "nle/Avid/FileUrls.h"
#include "platform/aaf/Dictionary.h"
#include "platform/paths/paths.h"
#include "testsupport/testsupport.h"

namespace nle::avid {
namespace {

// Error lines of the generator's logger.
class Lines : public log4cxx::AppenderSkeleton {
 public:
  // log4cxx passes events of child loggers up to a parent's appenders, hence the name check. The
  // level is not looked at, so any line this logger emits counts in the tests that expect none or
  // exactly one.
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    std::lock_guard lock(m_mutex);
    if (e->getLoggerName() == "vrknles.avid.generation") m_lines.push_back(e->getMessage());
  }
  void close() override {}
  bool requiresLayout() const override { return false; }
  // Leaves the list empty, so a later Take in the same test counts what came after this one.
  std::vector<std::string> Take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_lines, {});
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// For mobs that carry a descriptor in 0x4701, such as the file mobs; its presence is not checked.
const aaf::Object& Descriptor(const aaf::Object& mob) { return *mob.Find(0x4701)->object; }

class ClipMobs : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGeneratorSources(goldens::FixedSources());
    // The logger outlives the test while m_lines is new with each fixture, so TearDown has to take
    // it off again; otherwise lines of later tests would go to old appenders too.
    log4cxx::Logger::getLogger("vrknles.avid.generation")->addAppender(m_lines);
    aaf::ClearFailures();
  }
  void TearDown() override {
    aaf::ClearFailures();
    log4cxx::Logger::getLogger("vrknles.avid.generation")->removeAppender(m_lines);
    SetGeneratorSources({});
  }

  // Builds the clips into one file; the results of CreateClipMobs in `results`.
  Saved Build(std::vector<AvidNLEInfos*> clips, std::vector<int>* results = nullptr) {
    // One generator, and so one file, for all clips: this is what lets a second clip meet the tape
    // mob of the first.
    CVrkNLEAvidGenerator g;
    g.Initialize();
    // A refused clip neither ends the loop nor prevents the save, so the tests can read back what
    // was added before the refusal.
    for (AvidNLEInfos* c : clips) {
      const int r = g.CreateClipMobs(c);
      if (results) results->push_back(r);
    }
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    g.SaveToBuffer(bytes, size);
    return Read(std::vector<uint8_t>(bytes.get(), bytes.get() + size));
  }
  // The result is checked with EXPECT because ASSERT cannot be used in a function that returns a
  // value; the caller gets its Saved either way.
  Saved Build(AvidNLEInfos& clip, int expected = 0) {
    std::vector<int> r;
    Saved s = Build({&clip}, &r);
    EXPECT_EQ(r.at(0), expected);
    return s;
  }

  std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

TEST_F(ClipMobs, OneDnxhdClipGivesTapeFileAndMasterMobsThatPointAtEachOther) {
  AvidNLEInfos clip = goldens::DnxhdClipRecord();
  Saved s = Build(clip);
  // One tape mob, three file mobs for V1, A1 and A2, and one master mob. The source mobs are read
  // back with the tape first, so sources[0] is the tape and sources[t + 1] the file of track t.
  ASSERT_EQ(s.mobs.size(), 5u);
  const auto sources = s.OfClass(0x37);
  ASSERT_EQ(sources.size(), 4u);
  const aaf::Object& tape = *sources[0];
  const auto id = [](const aaf::Object& m) { return m.Find(aaf::pid::kMobId)->data; };
  const auto mobId = [](const std::unique_ptr<qvn::avid::Umid>& u) {
    const aafMobID_t m = ConvertMobIDToUMID(*u);
    return std::vector<uint8_t>(m.begin(), m.end());
  };
  EXPECT_EQ(id(tape), mobId(clip.tapeUmid));
  // Slot ids run on through all tracks while physical numbers restart for each kind: A2 has id 3
  // but physical number 2.
  const struct {
    const char* name;
    int64_t slotId, physical;
  } tapeSlots[] = {{"V1", 1, 1}, {"A1", 2, 1}, {"A2", 3, 2}, {"TC1", 4, 1}};
  for (size_t i = 0; i < 4; ++i) {
    const aaf::Object& slot = Slot(tape, i);
    EXPECT_EQ(Text(slot.Find(aaf::pid::kSlotName)), tapeSlots[i].name);
    EXPECT_EQ(Int(slot.Find(aaf::pid::kSlotId)), tapeSlots[i].slotId);
    EXPECT_EQ(Int(slot.Find(aaf::pid::kPhysicalTrackNumber)), tapeSlots[i].physical);
    EXPECT_EQ(Int(Component(slot).Find(0x0202)), 10800000);
  }
  EXPECT_EQ(Int(Component(Slot(tape, 3)).Find(0x1502)), 25);

  // File mobs in track order, each over its tape slot, with its locator.
  const std::unique_ptr<qvn::avid::Umid>* fileUmids[] = {&clip.videoUmid, &clip.audioUmids[0], &clip.audioUmids[1]};
  const char* urls[] = {"file://mediasrv/Avid%20MediaFiles/MXF/1/X_V01.mxf",
                        "file://mediasrv/Avid%20MediaFiles/MXF/1/X_A01.mxf",
                        "file://mediasrv/Avid%20MediaFiles/MXF/1/X_A02.mxf"};
  for (size_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    const aaf::Object& file = *sources[t + 1];
    EXPECT_EQ(id(file), mobId(*fileUmids[t]));
    const aaf::Object& clipRef = Component(Slot(file, 0));
    EXPECT_EQ(clipRef.Find(0x1101)->data, id(tape));
    EXPECT_EQ(Int(clipRef.Find(0x1102)), static_cast<int64_t>(t + 1));
    // The place on the tape is held here, in the file mob's reference; the master mob's references
    // below start at 0 of the file.
    EXPECT_EQ(Int(clipRef.Find(0x1201)), 45000);
    const aaf::Property* locators = Descriptor(file).Find(0x2F01);
    ASSERT_NE(locators, nullptr);
    ASSERT_EQ(locators->elements.size(), 1u);
    EXPECT_EQ(Text(locators->elements[0]->Find(0x4001)), urls[t]);
    EXPECT_EQ(s.TaggedInt(file, "_EWC_FILE_MOB"), 0);
  }
  const aaf::Object& picture = Descriptor(*sources[1]);
  EXPECT_EQ(Int(picture.Find(aaf::pid::kStoredHeight)), 540);
  EXPECT_EQ(Int(picture.Find(0x320C)), 1);  // separate fields
  EXPECT_EQ(Int(Named(s.Root(), picture, "ResolutionID")), 1241);
  EXPECT_EQ(Int(picture.Find(0x3301)), 10);
  const aaf::Object& sound = Descriptor(*sources[2]);
  EXPECT_EQ(Int(sound.Find(0x3D0A)), 3);
  // A sample of 24 bits takes 3 bytes, and 48000 samples a second make 144000 bytes a second.
  EXPECT_EQ(Int(sound.Find(0x3D09)), 144000);
  EXPECT_EQ(Int(sound.Find(0x3D01)), 24);

  const auto masters = s.OfClass(0x36);
  ASSERT_EQ(masters.size(), 1u);
  const aaf::Object& master = *masters[0];
  EXPECT_EQ(id(master), mobId(clip.materialUmid));
  EXPECT_EQ(Text(master.Find(aaf::pid::kMobName)), "Interview take 3");
  for (size_t t = 0; t < 3; ++t) {
    const aaf::Object& slot = Slot(master, t);
    EXPECT_EQ(Int(slot.Find(aaf::pid::kSlotId)), static_cast<int64_t>(t + 1));
    EXPECT_EQ(Int(slot.Find(aaf::pid::kPhysicalTrackNumber)), t == 2 ? 2 : 1);
    const aaf::Object& ref = Component(slot);
    EXPECT_EQ(ref.Find(0x1101)->data, id(*sources[t + 1]));
    EXPECT_EQ(Int(ref.Find(0x1102)), 1);
    EXPECT_EQ(Int(ref.Find(0x1201)), 0);
    EXPECT_EQ(Int(ref.Find(0x0202)), 250);
  }
  EXPECT_EQ(s.TaggedInt(master, "_IN"), 10);
  EXPECT_EQ(s.TaggedInt(master, "_OUT"), 210);
  EXPECT_EQ(s.TaggedInt(master, "_OMM_VERSION"), 3);
  EXPECT_EQ(s.TaggedInt(master, "_EWC_MOD_TIME"), 1767225600);
  EXPECT_TRUE(m_lines->Take().empty());
}

TEST_F(ClipMobs, TapeMobsAreSharedNamedAndCutAndTrackNamesWin) {
  AvidNLEInfos first = goldens::DnxhdClipRecord();
  AvidNLEInfos second = goldens::DnxhdClipRecord();
  // The tape UMID stays equal to the first clip's, which makes the two share a tape mob; the
  // others are cleared so that the second clip gets mobs of its own.
  second.videoUmid.reset();
  second.audioUmids[0].reset();
  second.audioUmids[1].reset();
  second.materialUmid.reset();
  second.tapeName = L"another name";
  second.trackNames = {"Camera A", std::string(60, 'n')};
  std::vector<int> results;
  Saved s = Build({&first, &second}, &results);
  EXPECT_EQ(results, (std::vector<int>{0, 0}));
  const auto sources = s.OfClass(0x37);
  ASSERT_EQ(sources.size(), 7u) << "one tape mob and three file mobs per clip";
  EXPECT_EQ(Text(sources[0]->Find(aaf::pid::kMobName)), "TAPE 0042") << "the first clip's tape mob stays";
  ASSERT_EQ(s.OfClass(0x36).size(), 2u);
  EXPECT_TRUE(second.materialUmid && second.videoUmid) << "missing UMIDs are made and kept";
  const aaf::Object& master = *s.OfClass(0x36)[1];
  EXPECT_EQ(Text(Slot(master, 0).Find(aaf::pid::kSlotName)), "Camera A");
  // Track names are cut at 49 characters, tape names further down at 50. The list has two names
  // for three tracks, so the third keeps its default A2.
  EXPECT_EQ(Text(Slot(master, 1).Find(aaf::pid::kSlotName)), std::string(49, 'n'));
  EXPECT_EQ(Text(Slot(master, 2).Find(aaf::pid::kSlotName)), "A2");

  AvidNLEInfos bare = goldens::DnxhdClipRecord();
  bare.videoTrackCount = bare.audioTrackCount = 0;
  bare.tapeName.clear();
  Saved none = Build(bare);
  const aaf::Object& tape = *none.OfClass(0x37).at(0);
  EXPECT_EQ(Text(tape.Find(aaf::pid::kMobName)), "Tape");
  // The default name is written back into the clip record, unlike the cut below, which leaves the
  // record's 60 characters alone.
  EXPECT_EQ(bare.tapeName, L"Tape");
  ASSERT_EQ(tape.Find(aaf::pid::kSlots)->elements.size(), 1u);
  EXPECT_EQ(Text(Slot(tape, 0).Find(aaf::pid::kSlotName)), "TC1");
  // The timecode slot takes the id after the last track: 4 for three tracks, 1 for none.
  EXPECT_EQ(Int(Slot(tape, 0).Find(aaf::pid::kSlotId)), 1);
  ASSERT_EQ(none.OfClass(0x36).size(), 1u) << "a clip without tracks still has its master mob";

  AvidNLEInfos longName = goldens::DnxhdClipRecord();
  longName.tapeName = std::wstring(60, L'x');
  Saved cut = Build(longName);
  EXPECT_EQ(Text(cut.OfClass(0x37).at(0)->Find(aaf::pid::kMobName)), std::string(50, 'x'));
  EXPECT_EQ(longName.tapeName.size(), 60u);
}

TEST_F(ClipMobs, TapeTimecodeRunsAtTheVideoSystemsRate) {
  // fps is the whole-number timecode base and drop the drop-frame flag: systems 4 and 5 both count
  // 30, systems 7 and 8 both count 60, and each pair differs in the flag alone.
  const struct {
    int system;
    int64_t fps, drop;
  } cases[] = {{1, 24, 0}, {2, 24, 0}, {3, 25, 0}, {4, 30, 1}, {5, 30, 0}, {6, 50, 0}, {7, 60, 1}, {8, 60, 0}};
  for (const auto& c : cases) {
    AvidNLEInfos clip = goldens::DnxhdClipRecord();
    clip.videoSystem = c.system;
    Saved s = Build(clip);
    const aaf::Object& tc = Component(Slot(*s.OfClass(0x37).at(0), 3));
    EXPECT_EQ(Int(tc.Find(0x1502)), c.fps) << "system " << c.system;
    EXPECT_EQ(Int(tc.Find(0x1503)), c.drop) << "system " << c.system;
    EXPECT_EQ(Int(tc.Find(0x1501)), 0);
  }
}

TEST_F(ClipMobs, AudioSourceClipsCoverTheSamplesInEditUnits) {
  // The length is the larger of the clip's frames and the samples rounded up to whole edit units.
  // System 3 has 1920 samples a unit, so 1920001 samples give 1001. System 5 has 1601.6: 160160
  // samples give 100 against 50 frames, 160161 give 101, and with 200 frames the frames win.
  const struct {
    int system;
    uint32_t frames, samples;
    int64_t units;
  } cases[] = {{3, 1000, 1920000, 1000}, {3, 1000, 1920001, 1001}, {5, 50, 160160, 100},
               {5, 50, 160161, 101},     {5, 200, 160161, 200}};
  for (const auto& c : cases) {
    AvidNLEInfos clip = goldens::DnxhdClipRecord();
    clip.videoSystem = c.system;
    clip.duration = c.frames;
    clip.audioLength = c.samples;
    Saved s = Build(clip);
    const aaf::Object& a1 = *s.OfClass(0x37).at(2);
    EXPECT_EQ(Int(Component(Slot(a1, 0)).Find(0x0202)), c.units) << c.samples << " samples, system " << c.system;
    EXPECT_EQ(Int(Descriptor(a1).Find(0x3002)), c.samples);
  }
}

TEST_F(ClipMobs, MpegAudioGetsItsDescriptorClassRegisteredOnce) {
  AvidNLEInfos a = goldens::DnxhdClipRecord(), b = goldens::DnxhdClipRecord();
  a.audioCodec = b.audioCodec = qvn::media::WriterAudioCodec::kMpegAudio;
  // With its UMIDs cleared the second clip gets a full set of mobs, so the descriptor class is
  // needed again in a file whose dictionary already holds it.
  b.tapeUmid.reset();
  b.videoUmid.reset();
  b.materialUmid.reset();
  for (auto& u : b.audioUmids) u.reset();
  std::vector<int> results;
  Saved s = Build({&a, &b}, &results);
  EXPECT_EQ(results, (std::vector<int>{0, 0}));
  const aaf::Object& sound = Descriptor(*s.OfClass(0x37).at(2));
  EXPECT_EQ(sound.classId, Mpeg2SoundDescriptorClass());
  EXPECT_EQ(aaf::ToString(aaf::AuidOf(sound.Find(0x3D06)->data)), "{04020202-0302-0500-060E-2B3404010101}");
  EXPECT_EQ(Int(Named(s.Root(), sound, "BitRate")), 96000);
  EXPECT_EQ(sound.Find(0x3D0A), nullptr) << "no block align for MPEG audio";
  int registered = 0;
  const aaf::Property* classes = s.Root().Find(aaf::pid::kRootMetaDictionary)->object->Find(aaf::pid::kClassDefinitions);
  for (const auto& c : classes->elements) registered += Text(c->Find(aaf::pid::kMetaName)) == "MPEG2SoundDescriptor";
  EXPECT_EQ(registered, 1);

  AvidNLEInfos odd = goldens::DnxhdClipRecord();
  odd.audioCodec = qvn::media::WriterAudioCodecOf(2);  // neither PCM nor MPEG audio
  Saved refused = Build(odd, -1);
  EXPECT_EQ(refused.OfClass(0x36).size(), 0u);
  const auto lines = m_lines->Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("audio kind 2"), std::string::npos) << lines[0];
}

TEST_F(ClipMobs, EditWhileCaptureAttributesFollowTheWrittenSamples) {
  const struct {
    // A count of -1 gives the full duration of 250 as known and the clip as complete. The other
    // rows take the count itself: 100 of 250 is still growing, and 300 is reported as 300 while
    // the expected duration stays at 250.
    int written;
    int64_t known, complete, growing;
  } cases[] = {{-1, 250, 1, 0}, {100, 100, 0, 1}, {250, 250, 1, 0}, {300, 300, 1, 0}};
  for (const auto& c : cases) {
    AvidNLEInfos clip = goldens::DnxhdClipRecord();
    clip.writtenVideoSamples = c.written;
    Saved s = Build(clip);
    const aaf::Object& master = *s.OfClass(0x36).at(0);
    EXPECT_EQ(s.TaggedInt(master, "_EWC_EXPECTED_DUR"), 250);
    EXPECT_EQ(s.TaggedInt(master, "_EWC_KNOWN_MEDIA_DUR"), c.known) << c.written;
    EXPECT_EQ(s.TaggedInt(master, "_OMM_MOB_COMPLETE"), c.complete) << c.written;
    for (size_t f = 1; f <= 3; ++f) EXPECT_EQ(s.TaggedInt(*s.OfClass(0x37).at(f), "_EWC_FILE_MOB"), c.growing);
  }
  // A clip whose media stops short of its marked duration ends at what was written.
  AvidNLEInfos shortMedia = goldens::DnxhdClipRecord();
  // The same record has its out mark at 210 in the first test; with 150 frames of media it is
  // pulled in to 150.
  shortMedia.duration = shortMedia.writtenVideoSamples = 150;
  Saved s = Build(shortMedia);
  EXPECT_EQ(s.TaggedInt(*s.OfClass(0x36).at(0), "_OUT"), 150);
}

TEST_F(ClipMobs, PictureDescriptorsFollowTheFormatTable) {
  // For codec 0 the bit rate chooses the ResolutionID: 50000000 gives 160, 40 gives 161 and
  // 30000000 gives 162, so small figures are taken as well as large ones. INT64_MIN marks a value
  // the descriptor is expected not to have.
  const struct {
    int codec, system, width, height;
    bool progressive;
    uint32_t bitRate;
    int64_t storedHeight, resolutionId, frameSampleSize, layout;
    const char* resolutionOwner;  // the class that registers "ResolutionID"
  } cases[] = {
      {13, 3, 1920, 1080, false, 0, 540, 3406, 280576, 1, "CDCIDescriptor"},
      {0, 3, 720, 608, false, 50000000, 304, 160, INT64_MIN, 1, "CDCIDescriptor"},
      {0, 3, 720, 608, false, 40, 304, 161, INT64_MIN, 1, "CDCIDescriptor"},
      {0, 3, 720, 608, false, 30000000, 304, 162, INT64_MIN, 1, "CDCIDescriptor"},
      {31, 3, 1920, 1080, false, 0, 540, 4074, 0, 1, "DigitalImageDescriptor"},
      {7, 8, 1280, 720, true, 0, 720, INT64_MIN, 288000, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    AvidNLEInfos clip = goldens::DnxhdClipRecord();
    clip.codec = qvn::media::OvxVideoCodecOf(c.codec);
    // Cleared so that the ResolutionID has to follow from the codec and bit rate of the row.
    clip.compressionId = 0;
    clip.videoSystem = c.system;
    clip.pictureWidth = c.width;
    clip.pictureHeight = c.height;
    clip.frameCounted = c.progressive;
    clip.bitrate = static_cast<int>(c.bitRate);
    clip.offsetsToFrameIndexes.clear();
    Saved s = Build(clip);
    const aaf::Object& d = Descriptor(*s.OfClass(0x37).at(1));
    // Interlaced pictures give the height of one field, so 1080 lines become 540 and 608 become
    // 304; the progressive 720 stays whole. The layout below goes with it, 1 for separate fields
    // and 0 for full frames.
    EXPECT_EQ(Int(d.Find(aaf::pid::kStoredHeight)), c.storedHeight);
    EXPECT_EQ(Int(d.Find(0x320C)), c.layout);
    EXPECT_EQ(Int(Named(s.Root(), d, "ResolutionID")), c.resolutionId);
    EXPECT_EQ(Int(Named(s.Root(), d, "FrameSampleSize")), c.frameSampleSize);
    EXPECT_EQ(Named(s.Root(), d, "OffsetToFrameIndexes64"), nullptr);
    if (*c.resolutionOwner) {
      bool found = false;
      // The same property name is registered on different classes depending on the format, so the
      // search is for the pair of class and property name. A class without a property list is
      // passed over.
      for (const auto& k : s.Root().Find(aaf::pid::kRootMetaDictionary)->object->Find(aaf::pid::kClassDefinitions)->elements)
        if (const aaf::Property* props = k->Find(aaf::pid::kClassProperties))
          for (const auto& p : props->elements)
            found = found || (Text(p->Find(aaf::pid::kMetaName)) == "ResolutionID" &&
                              Text(k->Find(aaf::pid::kMetaName)) == c.resolutionOwner);
      EXPECT_TRUE(found) << "ResolutionID registered on " << c.resolutionOwner;
    }
  }
  // Format 31 with the offset of its one video file.
  AvidNLEInfos lgop = goldens::DnxhdClipRecord();
  lgop.codec = qvn::media::OvxVideoCodec::kXdcamHd;
  // 4294971392 needs more than 32 bits; a value cut to 32 would read back as 4096.
  lgop.offsetsToFrameIndexes = {(int64_t{1} << 32) + 4096};
  Saved s = Build(lgop);
  const aaf::Object& d = Descriptor(*s.OfClass(0x37).at(1));
  EXPECT_EQ(Int(Named(s.Root(), d, "OffsetToFrameIndexes64")), (int64_t{1} << 32) + 4096);
  EXPECT_EQ(lgop.bitrate, 50000000);
}

TEST_F(ClipMobs, ClipsTheRecordCannotHoldAreRefusedBeforeAnyMob) {
  // The first three rows break the limits on counts: at most one video track, at most 16 audio
  // tracks, nothing negative. The last two have legal counts but fewer paths than tracks.
  const struct {
    int video, audio;
    size_t videoFiles, audioFiles;
  } cases[] = {{2, 2, 2, 2}, {1, 17, 1, 17}, {-1, 2, 1, 2}, {1, 2, 1, 1}, {1, 2, 0, 2}};
  for (const auto& c : cases) {
    AvidNLEInfos clip = goldens::DnxhdClipRecord();
    clip.videoTrackCount = c.video;
    clip.audioTrackCount = c.audio;
    clip.videoFileNames.resize(c.videoFiles, "D:\\v.mxf");
    clip.audioFileNames.resize(c.audioFiles, "D:\\a.mxf");
    Saved s = Build(clip, -1);
    // A short path list is found once the tape mob is in.
    const size_t tapeOnly = c.video >= 0 && c.video <= 1 && c.audio <= 16 ? 1 : 0;
    EXPECT_EQ(s.mobs.size(), tapeOnly) << c.video << "V " << c.audio << "A";
    EXPECT_EQ(m_lines->Take().size(), 1u);
  }
  std::vector<int> results;
  Build({nullptr}, &results);
  EXPECT_EQ(results, (std::vector<int>{-1}));
}

// Every creation and every mob added fails once in turn: one error line,
// -1, and the mobs already added stay.
TEST_F(ClipMobs, AFailingStepIsLoggedOnceAndKeepsTheMobsBeforeIt) {
  for (const char* op : {"CreateInstance", "AddMob"}) {
    size_t before = 0;
    // The loop needs no upper bound: n grows until it passes the last call of this kind, the armed
    // failure is not met and the clip succeeds.
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(op) + " #" + std::to_string(n));
      AvidNLEInfos clip = goldens::DnxhdClipRecord();
      CVrkNLEAvidGenerator g;
      g.Initialize();
      // Armed after Initialize and cleared before SaveToBuffer, so that the failure can strike
      // inside CreateClipMobs alone.
      aaf::FailNthCall(op, n, aaf::res::kNoMemory);
      const int r = g.CreateClipMobs(&clip);
      aaf::ClearFailures();
      std::unique_ptr<uint8_t[]> bytes;
      uint32_t size = 0;
      g.SaveToBuffer(bytes, size);
      Saved s = Read(std::vector<uint8_t>(bytes.get(), bytes.get() + size));
      const auto lines = m_lines->Take();
      if (r == 0) {
        EXPECT_EQ(s.mobs.size(), 5u);
        // A clip adds five mobs, so with AddMob the first success comes at n = 6. A lower n would
        // mean that the armed failures were not met.
        EXPECT_GT(n, 5);
        break;
      }
      EXPECT_EQ(r, -1);
      ASSERT_EQ(lines.size(), 1u);
      // A checked creation names the result; an unchecked one (the MXF
      // container definitions) is met as the empty reference it left.
      EXPECT_TRUE(lines[0].rfind("AAF error: 0x80000008 AAFRESULT_NOMEMORY Avid\\VrkNLEAvidGeneratorImpl ", 0) == 0 ||
                  lines[0].rfind("empty AAF reference dereferenced", 0) == 0)
          << lines[0];
      EXPECT_GE(s.mobs.size(), before);
      EXPECT_LT(s.mobs.size(), 5u);
      if (std::string(op) == "AddMob") {
        // Failing the third AddMob, for example, leaves the two mobs added before it.
        EXPECT_EQ(s.mobs.size(), static_cast<size_t>(n - 1));
      }
      before = s.mobs.size();
    }
  }
}

TEST_F(ClipMobs, LocatorsBecomeOneMarkerSlotOnTheMasterMob) {
  AvidNLEInfos clip = goldens::DnxhdClipRecord();
  _sLocatorItem a;
  a.wsComment = L"Goal";
  // Details are joined to the comment with nothing put between, so the leading space is part of
  // the input.
  a.wsDetails = L" from the left";
  a.wsGuid = L"0123456789abcdef0123456789abcdef";
  a.wsDate = L"2026-12-29";
  a.wsTime = L"10:00:01:00";
  a.dwColor = 0x00FF00;
  a.dwPosition = 25;
  _sLocatorItem b;
  b.wsComment = L"Replay";
  b.wsGuid = std::wstring(31, L'0');
  b.dwPosition = 100;
  clip.locators.AddLocator(a);
  clip.locators.AddLocator(b);
  Saved s = Build(clip);
  const aaf::Object& master = *s.OfClass(0x36).at(0);
  ASSERT_EQ(master.Find(aaf::pid::kSlots)->elements.size(), 4u);
  // The marker slot follows the video track that hangs it on the mob.
  const aaf::Object& events = Slot(master, 1);
  EXPECT_EQ(events.classId.data3, 0x39 << 8) << "an event mob slot";
  EXPECT_EQ(Int(Slot(master, 2).Find(aaf::pid::kSlotId)), 2);
  EXPECT_EQ(Int(events.Find(aaf::pid::kSlotId)), 1000);
  EXPECT_EQ(Int(events.Find(aaf::pid::kPhysicalTrackNumber)), 1);
  const auto& markers = events.Find(aaf::pid::kSegment)->object->Find(0x1001)->elements;
  ASSERT_EQ(markers.size(), 2u);
  const aaf::Object& goal = *markers[0];
  EXPECT_EQ(Int(goal.Find(0x0601)), 25);
  EXPECT_EQ(Text(goal.Find(0x0602)), "Goal from the left");
  ASSERT_NE(s.Tagged(goal, "DatabaseID"), nullptr);
  EXPECT_EQ(Text(s.Tagged(goal, "_ATN_CRM_ID")->Find(aaf::pid::kTaggedValue)).size() > 0, true);
  // These times equal _EWC_MOD_TIME on the master mob in the first test and do not follow the
  // locator's own date, which appears as text in CommentMarkerDate.
  EXPECT_EQ(s.TaggedInt(goal, "_ATN_CRM_LONG_CREATE_DATE"), 1767225600);
  EXPECT_EQ(s.TaggedInt(goal, "_ATN_CRM_LONG_MOD_DATE"), 1767225600);
  EXPECT_EQ(Text(Named(s.Root(), goal, "CommentMarkerDate")), "2026-12-29");
  EXPECT_EQ(Text(Named(s.Root(), goal, "CommentMarkerUSer")), "Vrk");
  const aaf::Property* colour = Named(s.Root(), goal, "CommentMarkerColor");
  ASSERT_NE(colour, nullptr);
  // Two bytes a channel in the order red, green, blue. The locator's colour is mapped to a marker
  // green and not scaled up, which would give 0, 0xFFFF, 0.
  EXPECT_EQ(colour->data, (std::vector<uint8_t>{0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33})) << "green";
  const aaf::Object& replay = *markers[1];
  EXPECT_EQ(s.Tagged(replay, "DatabaseID"), nullptr) << "a 31-character identifier names no database entry";
  int attributes = 0;
  for (const auto& p : replay.properties)
    for (const auto& e : p.elements) attributes += Text(e->Find(aaf::pid::kTaggedName)).rfind("_ATN_CRM_", 0) == 0;
  EXPECT_EQ(attributes, 7);
  EXPECT_EQ(s.OfClass(0x37).size(), 4u) << "file mobs carry no markers";
}

TEST(FileUrls, PathsBecomeEscapedUrlsNeverCut) {
  // A leading double backslash makes the server the host; a drive letter takes the host's place
  // with its colon as %3A; a single leading slash or backslash leaves the host empty, hence three
  // slashes. Escaping goes byte by byte, so the two UTF-8 bytes of the accented letter become
  // %C3%A9.
  const struct {
    std::string path, url;
  } cases[] = {
      {"\\\\server\\media\\Clip 1\\V01.mxf", "file://server/media/Clip%201/V01.mxf"},
      {"D:\\Media Files\\MXF\\1\\A01.mxf", "file://D%3A/Media%20Files/MXF/1/A01.mxf"},
      {"C:\\a:b\\c.mxf", "file://C%3A/a%3Ab/c.mxf"},
      {"\\dir\\x.mxf", "file:///dir/x.mxf"},
      {"D:\\take #2\\caf\xC3\xA9.mxf", "file://D%3A/take%20%232/caf%C3%A9.mxf"},
      {"D:\\100%\\x~y_z-.mxf", "file://D%3A/100%25/x~y_z-.mxf"},
      {"/srv/clips/a.mxf", "file:///srv/clips/a.mxf"},
      {"D:\\" + std::string(300, 'a'), "file://D%3A/" + std::string(300, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(PathToFileURL(c.path), c.url) << c.path;
  std::vector<std::string> urls;
  // Asking for more paths than the list has, or for a negative number, gives -1 and leaves urls
  // empty; asking for fewer takes them from the front.
  EXPECT_EQ(PathsToFileURLs({"D:\\a", "D:\\b"}, 3, urls), -1);
  EXPECT_EQ(PathsToFileURLs({"D:\\a", "D:\\b"}, -1, urls), -1);
  EXPECT_TRUE(urls.empty());
  EXPECT_EQ(PathsToFileURLs({"D:\\a", "D:\\b"}, 1, urls), 0);
  EXPECT_EQ(urls, (std::vector<std::string>{"file://D%3A/a"}));
}

TEST(FileUrls, LocalPathsOnAMappedShareNameTheShare) {
  qvn::testsupport::ScopedRoot root{"qvn-urls-"};
  // The temporary stream is closed at the end of this statement, so the table is written out
  // before the first look-up.
  std::ofstream(qvn::platform::UncShareTable()) << "\\\\MediaSrv\\Avid MediaFiles = /mnt/avid\n";
  // The mapped directory is replaced by its share: the server becomes the host and the space is
  // escaped as %20. A path under no mapped directory keeps an empty host.
  EXPECT_EQ(PathToFileURL("/mnt/avid/MXF/1/X_V01.mxf"), "file://MediaSrv/Avid%20MediaFiles/MXF/1/X_V01.mxf");
  EXPECT_EQ(PathToFileURL("/mnt/other/X_V01.mxf"), "file:///mnt/other/X_V01.mxf");
}

}  // namespace
}  // namespace nle::avid
