/*
 * Drives CFrameTargetInitiator and its helper functions against in-memory fakes, so the choice of
 * writers, their configuration texts and the resulting destination status can be checked without
 * media. A test fills a fake job and its destinations, builds an initiator from a target, a source
 * codec and a factory set, then calls Init or a narrower step. The factories hand out writers that
 * note what they receive in a Recorded struct living outside the writer, and the target collects
 * the writers it is given. Assertions read those records, the writer count, the status and the
 * captured log. Writers hold plain references to their record, so none may be called once its
 * owner is gone.
 */
#include <gtest/gtest.h>

#include "ftp/jobio/FrameTargetInitiator.h"
#include "ftp/jobio/tests/JobFakes.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/element.h"

namespace qvn::jobio {
namespace {

using testing::FakeClipInfo;
using testing::FakeDestination;
using testing::FakeJob;
using testing::LogLines;

// A destination whose answers are public fields, to be set before the initiator runs. Base()
// returns the embedded FakeDestination, so a refusal can be read back as dest.status.Code() and
// dest.status.message. Untouched, it is a rewrap destination with no grab, no clip information and
// real-time settings.
class FakeInitDestination : public IInitiatorDestination {
 public:
  IQvnDestination& Base() override { return dest; }
  DestinationWrapperSettings& GetWrapperSettings() override { return settings; }
  bool IsReEncoding() const override { return reEncoding; }
  bool IsOnOvxServer() const override { return ovx; }
  std::pair<int, int> GetViewSelection() const override { return selection; }
  // RewrapViewsAndStatuses looks for this 3 in Recorded::closeMode, which shows that the mode
  // travels from the destination to the writer.
  int32_t GetCloseMode() const override { return 3; }
  // With nle off the root is left untouched and false is returned, so a configuration with nothing
  // else in it stays an empty element. With nle on, the added child must appear as <NLE
  // ref="42"/>.
  bool AppendNLEWriterInitialization(xmlpp::Element& root) override {
    if (!nle) return false;
    root.add_child("NLE")->set_attribute("ref", "42");
    return true;
  }
  int GetRecordedSuperMotion() const override { return recorded; }
  void SetRecordedSuperMotion(int n) override { recorded = n; }
  // Counts calls instead of changing clip information, so SuperMotionPreparation can tell whether
  // the adjustment was requested.
  void AdjustClipInfoForAllFrames() override { ++adjusted; }
  bool IsAvidCheckIn() const override { return avidCheckIn; }
  std::optional<AutoGrabSettings> GetAutoGrabSettings() const override { return grab; }
  // The two field counts differ so that the grab configuration text reveals which timecode was
  // asked for: 111 for user timecode, 222 otherwise. Both have three digits, which AutoGrabWriters
  // relies on when it cuts the number out of the text.
  QvnJobTimecode GetShortInOriginal(bool user) const override { return {user ? 111u : 222u, {}}; }
  bool avidCheckIn = false;
  std::optional<AutoGrabSettings> grab;
  FakeDestination dest;
  DestinationWrapperSettings settings;
  bool reEncoding = false, ovx = false, nle = false;
  // Together with the job's default layout 1 this selection is accepted, so tests that are not
  // about views need not set it.
  std::pair<int, int> selection{2, 0};
  int recorded = 1, adjusted = 0;
};

// The job side of the fakes, again driven by public fields. The wrapped FakeJob holds the general
// job settings, such as the train flag and the timecode type, hence the job.job.train spelling in
// the tests.
class FakeInitJob : public IInitiatorJob {
 public:
  IQvnJob& Base() override { return job; }
  int GetViewLayout() const override { return layout; }
  int GetSourceRecordedSuperMotion() const override { return recorded; }
  int GetSourceBaseSuperMotion() const override { return base; }
  qvn::media::OvxVideoCodec GetServerCodec() const override { return serverCodec; }
  std::vector<IInitiatorDestination*> GetInitiatorDestinations() override { return dests; }
  std::optional<AutoGrabSettings> GetAutoGrabSettings() const override { return grab; }
  int GetSourceTcFlag() const override { return tcFlag; }
  // The expected IN plus the source offset, 1000 + 50, is the field 1050 that the grab
  // configurations must contain.
  uint32_t GetExpectedInField() const override { return 1000; }
  uint32_t GetSourceFieldOffset() const override { return 50; }
  std::optional<AutoGrabSettings> grab;
  int tcFlag = 0;
  FakeJob job;
  // The super-motion factor comes from recorded divided by base: 6 and 2 give 3, while these
  // defaults give 1.
  int layout = 1, recorded = 1, base = 1;
  qvn::media::OvxVideoCodec serverCodec = qvn::media::OvxVideoCodec::kNotSet;
  // Not owned: the destinations live in the test body and must still exist when Init walks this
  // list.
  std::vector<IInitiatorDestination*> dests;
};

// Collects the calls made to all writers built on the same instance. The vectors grow in call
// order, so layouts[1] belongs to the second initialisation, while closeMode keeps just the last
// value set.
struct Recorded {
  std::vector<ViewTrackLayout> layouts;
  std::vector<std::string> configs;
  int closeMode = 0;
};

class FakeWriter : public IFormatWriter {
 public:
  // The record is held by reference because the initiator may drop a writer, for instance after a
  // failed open, and the test still has to read what that writer was told.
  FakeWriter(Recorded& r, bool open) : m_r(r), m_open(open) {}
  void InitTracks(const ViewTrackLayout& l) override { m_r.layouts.push_back(l); }
  void SetCloseMode(int32_t m) override { m_r.closeMode = m; }
  bool OpenAndConfigure(const std::string& c) override {
    // Stored before the result is returned, so a refused open leaves its configuration text behind
    // too.
    m_r.configs.push_back(c);
    return m_open;
  }

 private:
  Recorded& m_r;
  bool m_open;
};

// Notes both the grab configuration and the grab options in configs, so their relative order can
// be checked as well as their values.
class FakeGrab : public IAutoGrabWriter {
 public:
  explicit FakeGrab(Recorded& r) : m_r(r) {}
  void InitTracks(const ViewTrackLayout& l) override { m_r.layouts.push_back(l); }
  void SetGrabConfiguration(uint32_t interval, const QvnJobTimecode& start, uint32_t field, int factor) override {
    // Flattens the arguments to "interval start-fields field factor", for example "50 111 1050 2".
    // Of the start timecode just the field count is noted.
    m_r.configs.push_back(std::to_string(interval) + " " + std::to_string(start.nFields) + " " +
                          std::to_string(field) + " " + std::to_string(factor));
  }
  void SetGrabOptions(int32_t a, int32_t b) override { m_r.configs.push_back(std::to_string(a) + "," + std::to_string(b)); }

 private:
  Recorded& m_r;
};

// Takes ownership of the writers and never runs them. GetWriterCount therefore tells how many
// destinations, thumbnails and grabs were accepted.
class FakeTarget : public CFrameTarget {
 public:
  int32_t WriteFrame(const std::shared_ptr<const zok::ISampleContainer>&) override { return 0; }
  void AddAsyncWriter(std::unique_ptr<IFrameWriter> w) override { writers.push_back(std::move(w)); }
  std::size_t GetWriterCount() const override { return writers.size(); }
  std::vector<std::unique_ptr<IFrameWriter>> writers;
};

// Stands in for the encoder set of one view: it remembers the configuration, factor and decoder of
// the destinations added to it and later yields their writers.
struct FakeEncoders : IFrameEncodersInitiator {
  void AddTrandscodeDestination(IQvnDestination&, const std::string& cfg, const std::shared_ptr<IVideoDecoder>& d,
                                int factor) override {
    configs.push_back(cfg);
    decoder = d;
    factors.push_back(factor);
  }
  std::vector<std::unique_ptr<IFrameWriter>> TakeFormatWriters() override {
    std::vector<std::unique_ptr<IFrameWriter>> out;
    // One writer per added destination, so two views with one destination each end up as two
    // writers in the target. The list is not cleared, so a second call would yield as many again.
    for (std::size_t i = 0; i < configs.size(); ++i) out.push_back(std::make_unique<FakeWriter>(rec, true));
    return out;
  }
  int view = 0;
  std::vector<std::string> configs;
  std::vector<int> factors;
  std::shared_ptr<IVideoDecoder> decoder;
  Recorded rec;
};

// The factory set under the initiator's control. Its flags make a single creation step fail, by
// returning null, and its vectors keep the arguments of the calls, including the calls that fail.
class FakeFactories : public IFrameWriterFactories {
 public:
  std::shared_ptr<IVideoDecoder> CreateVideoDecoderEx(qvn::media::OvxVideoCodec codec) override {
    codecs.push_back(codec);
    return decoders ? std::make_shared<IVideoDecoder>() : nullptr;
  }
  std::unique_ptr<IFrameEncodersInitiator> CreateEncodersInitiator(int view) override {
    if (!encodersMade) return nullptr;
    auto e = std::make_unique<FakeEncoders>();
    e->view = view;
    // Ownership moves to the caller and a raw pointer stays here for inspection. It is valid only
    // while the caller keeps the object, so tests read it before the initiator goes out of scope.
    encoders.push_back(e.get());
    return e;
  }
  std::unique_ptr<IFormatWriter> CreateFrameFormatWriter(qvn::media::OvxVideoCodec, const IClipInformation*, WriterConfig& c,
                                                         IQvnDestination&) override {
    // The copy is taken before the flag below is cleared and before a null return, so configs
    // shows what the initiator asked for.
    configs.push_back(c);
    // The configuration is passed as a non-const reference, and clearing bAllFrames is how the
    // factory answers that it cannot keep all frames. The initiator has to look at the flag after
    // the call, not before.
    if (clearAllFrames) c.bAllFrames = false;
    if (!create) return nullptr;
    return std::make_unique<FakeWriter>(rec, open);
  }
  std::unique_ptr<IFrameWriter> CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec clipCodec, qvn::media::OvxVideoCodec, IQvnDestination&,
                                                         const std::shared_ptr<IVideoDecoder>&) override {
    thumbnailCodecs.push_back(clipCodec);
    return thumbnail ? std::make_unique<FakeWriter>(thumbRec, true) : nullptr;
  }
  std::unique_ptr<IAutoGrabWriter> CreateAutoGrabWriter(qvn::media::OvxVideoCodec, const std::string& path,
                                                        const std::shared_ptr<IVideoDecoder>&) override {
    grabPaths.push_back(path);
    return grabWriter ? std::make_unique<FakeGrab>(grabRec) : nullptr;
  }
  std::vector<qvn::media::OvxVideoCodec> thumbnailCodecs;
  std::vector<std::string> grabPaths;
  bool thumbnail = true, grabWriter = true;
  // Thumbnail and grab writers have records of their own, which keeps their track layouts apart
  // from those of the format writers in rec.
  Recorded thumbRec, grabRec;
  std::vector<qvn::media::OvxVideoCodec> codecs;
  std::vector<FakeEncoders*> encoders;
  std::vector<WriterConfig> configs;
  bool create = true, open = true, clearAllFrames = false;
  bool decoders = true, encodersMade = true;
  Recorded rec;
};

const std::string kDecl = "<?xml version=\"1.0\"?>\n";

class FrameTargetInitiatorTest : public ::testing::Test {
 protected:
  // Several tests use accented names, so the code page is set before the test body runs and does
  // not depend on an earlier test.
  FrameTargetInitiatorTest() { SetAnsiCodePage(1252); }
  FakeInitJob job;
  FakeInitDestination d;
  FakeClipInfo ci;
  std::shared_ptr<FakeTarget> target = std::make_shared<FakeTarget>();
  FakeFactories factories;
};

TEST_F(FrameTargetInitiatorTest, BlockWriterConfigTexts) {
  d.settings.nWrapperType = qvn::media::WrapperTypeOf(20);
  d.settings.bBroadcastWaveHeaders = true;
  d.settings.sChannelsOut = "1,2";
  EXPECT_EQ(kDecl + "<VrkBlockWriterCfg>\n  <BWave>1</BWave>\n  <ChannelsMap>1,2</ChannelsMap>\n</VrkBlockWriterCfg>\n",
            BuildBlockWriterConfig(job, d));

  // The broadcast-wave flag and the channel map are still set from the case above. With wrapper
  // type 3 neither reaches the text and the root element is written empty.
  d.settings.nWrapperType = qvn::media::WrapperTypeOf(3);
  EXPECT_EQ(kDecl + "<VrkBlockWriterCfg/>\n", BuildBlockWriterConfig(job, d));
  d.nle = true;
  EXPECT_EQ(kDecl + "<VrkBlockWriterCfg>\n  <NLE ref=\"42\"/>\n</VrkBlockWriterCfg>\n", BuildBlockWriterConfig(job, d));
}

TEST_F(FrameTargetInitiatorTest, OpAtomTapeNames) {
  VrkMXFClipInfo& clip = ci.AddClip();
  clip.SetUmId("UMID0001");
  clip.SetCameraLabel("Cam\xC3\xA9ra");
  d.dest.clipInfo = &ci;
  d.settings.nWrapperType = qvn::media::WrapperTypeOf(7);
  // A clip job: the UMID.
  EXPECT_EQ(kDecl + "<VrkBlockWriterCfg>\n  <OPAtomTapeName>UMID0001</OPAtomTapeName>\n</VrkBlockWriterCfg>\n",
            BuildBlockWriterConfig(job, d));
  // The builder writes the name it chose back into the settings. That is why the field is cleared
  // before the next case: a leftover UMID0001 would count as a tape name that was already set.
  EXPECT_EQ("UMID0001", d.settings.sAvidMetadataTape);
  // A train job: camera label, date and timecode, accents as "_".
  d.settings.sAvidMetadataTape.clear();
  job.job.train = true;
  const std::string cfg = BuildBlockWriterConfig(job, d);
  // A position of 0 from rfind with start 0 means the text begins with the label. The date and
  // timecode after it are not pinned; the loop below checks just that they are ASCII.
  EXPECT_EQ(0u, d.settings.sAvidMetadataTape.rfind("Cam_ra ", 0)) << d.settings.sAvidMetadataTape;
  for (char c : d.settings.sAvidMetadataTape) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_NE(std::string::npos, cfg.find("<OPAtomTapeName>" + d.settings.sAvidMetadataTape + "</OPAtomTapeName>"));
  // A set tape name and a project name.
  d.settings.sAvidMetadataTape = "T\xC3\xB6ne %CAMLBL";
  // The set tape name goes through macro expansion, and both its own accent and the one in the
  // macro's value become an underscore: "%CAMLBL" yields "Cam_ra", so the whole name is "T_ne
  // Cam_ra".
  d.settings.sAvidProjectName = "Proj";
  EXPECT_EQ(kDecl +
                "<VrkBlockWriterCfg>\n  <OPAtomTapeName>T_ne Cam_ra</OPAtomTapeName>\n"
                "  <OPAtomProjectName>Proj</OPAtomProjectName>\n</VrkBlockWriterCfg>\n",
            BuildBlockWriterConfig(job, d));
}

TEST(FrameTargetViews, ViewTable) {
  struct Case {
    int layout, first, second;
    int view;  // -9: throws
  };
  // With layout 2 and a first value of 2, the second value is the view: (2,0) gives 0 and (2,1)
  // gives 1. With layout 1 the first value decides: 1 gives view 1, while 0 and 2 give view 0. A
  // second value of 1 is refused for layouts 1 and 3, and layout 4 is refused altogether.
  const std::vector<Case> cases = {
      {1, 2, 0, 0}, {1, 1, 0, 1}, {1, 0, 0, 0}, {1, 2, 1, -9}, {2, 2, 0, 0},
      {2, 2, 1, 1}, {2, 0, 1, -9}, {3, 2, 0, 0}, {3, 2, 1, -9}, {4, 2, 0, -9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.layout) + " " + std::to_string(c.first) + "," + std::to_string(c.second));
    if (c.view == -9) EXPECT_THROW(GetViewIndex(c.layout, {c.first, c.second}), std::runtime_error);
    else EXPECT_EQ(c.view, GetViewIndex(c.layout, {c.first, c.second}));
  }
  // One underscore replaces a whole character, not a byte: the two-byte letter gives one, the
  // three-byte and four-byte characters give two together. The literal is split because a hex
  // escape would otherwise swallow the following "b" or "c", which are hex digits too.
  EXPECT_EQ("a_b__c", ReplaceNonAsciiWithUnderscore("a\xC3\xA9" "b\xE2\x82\xAC\xF0\x9F\x98\x80" "c"));
}

TEST_F(FrameTargetInitiatorTest, RewrapViewsAndStatuses) {
  struct Case {
    int layout, first, second;
    bool create, open;
    int view;    // of the track layout
    int status;  // 0: none
  };
  // A rewrap refusal is reported through the status and not by an exception: 4010 for a selection
  // that does not fit the layout or a writer that fails to open, 4100 when no writer is created.
  // Layout 1 with selection (2,0) passes view -1 to the tracks, although GetViewIndex gives 0 for
  // that pair.
  const std::vector<Case> cases = {
      {2, 2, 1, true, true, 1, 0},   {1, 2, 0, true, true, -1, 0}, {1, 1, 0, true, true, 1, 0},
      {3, 2, 0, true, true, 0, 0},   {3, 2, 1, true, true, 0, 4010}, {2, 0, 1, true, true, 0, 4010},
      {2, 2, 0, false, true, 0, 4100}, {2, 2, 0, true, false, 0, 4010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.layout) + " " + std::to_string(c.first) + "," + std::to_string(c.second));
    // Fresh fakes for each row, since the status, the layouts and the target's writers would
    // otherwise carry over into the next one.
    FakeInitJob j;
    FakeInitDestination dest;
    FakeFactories f;
    auto t = std::make_shared<FakeTarget>();
    j.layout = c.layout;
    dest.selection = {c.first, c.second};
    f.create = c.create;
    f.open = c.open;
    j.dests = {&dest};
    LogLines log;
    CFrameTargetInitiator init(t, qvn::media::OvxVideoCodec::kXavcIntra100A, f);
    const bool ok = init.Init(j);
    EXPECT_EQ(c.status, dest.dest.status.Code());
    EXPECT_EQ(c.status == 0, ok);
    // A refused destination must not leave a half-configured writer in the target.
    EXPECT_EQ(c.status == 0 ? 1u : 0u, t->GetWriterCount());
    if (c.status == 0) {
      ASSERT_EQ(1u, f.rec.layouts.size());
      EXPECT_EQ(c.view, f.rec.layouts[0].nView);
      EXPECT_EQ(3, f.rec.closeMode);
    }
    if (!c.create) {
      EXPECT_TRUE(log.Contains("Rewrap : Failed to create format writer"));
    }
    if (!c.open) {
      EXPECT_TRUE(log.Contains("Rewrap : Failed to open and configure format writer"));
    }
  }
}

TEST_F(FrameTargetInitiatorTest, ServerDestinationAndBlockSizes) {
  using qvn::media::OvxVideoCodec;
  struct Case {
    bool eightMb;
    OvxVideoCodec serverCodec;
    int recorded;
    int blockSize;
  };
  // The 8 MB setting gives block size 8 by itself. Without it the server codec and the recorded
  // count decide: kMpeg2Intra gives 2 at a count of 1 but 8 at 2, kProRes gives 8 even at 1, and
  // kDnxhd stays at 2 with a count of 3.
  for (const Case c : {Case{false, OvxVideoCodec::kNotSet, 1, 2}, Case{true, OvxVideoCodec::kNotSet, 1, 8}, Case{false, OvxVideoCodec::kMpeg2Intra, 2, 8},
                       Case{false, OvxVideoCodec::kImx, 3, 8}, Case{false, OvxVideoCodec::kMpeg2Intra, 1, 2}, Case{false, OvxVideoCodec::kProRes, 1, 8},
                       Case{false, OvxVideoCodec::kDnxhd, 3, 2}}) {
    FakeInitJob j;
    FakeInitDestination dest;
    FakeFactories f;
    j.serverCodec = c.serverCodec;
    j.recorded = c.recorded;
    dest.settings.b8MBBlocks = c.eightMb;
    // The settings ask for wrapper type 3, yet the configuration handed to the factory must carry
    // 5, because the destination is on the server.
    dest.settings.nWrapperType = qvn::media::WrapperTypeOf(3);
    dest.ovx = true;
    dest.dest.full = {"/out/caf\xC3\xA9.mxf", ""};
    CFrameTargetInitiator init(target, qvn::media::OvxVideoCodec::kXavcIntra100A, f);
    // Calls the rewrap step directly, without Init. The fixture's target gathers the writers of
    // all rows, so nothing here looks at its count.
    init.InitRewrapDestination(j, dest);
    ASSERT_EQ(1u, f.configs.size());
    EXPECT_EQ(c.blockSize, f.configs[0].nBlockSize) << c.serverCodec << " " << c.recorded;
    EXPECT_EQ(5, qvn::media::Code(f.configs[0].nWrapperType));
    // The writer names the file as the file system holds it: UTF-8.
    EXPECT_EQ("/out/caf\xC3\xA9.mxf", f.configs[0].sTargetPath);
  }
}

TEST_F(FrameTargetInitiatorTest, AllFramesFactorAndRefusal) {
  job.recorded = 6;
  job.base = 2;  // factor 3
  d.settings.bAllFrames = true;
  d.settings.nWrapperType = qvn::media::WrapperTypeOf(3);
  CFrameTargetInitiator init(target, qvn::media::OvxVideoCodec::kXavcIntra100A, factories);
  init.InitRewrapDestination(job, d);
  ASSERT_EQ(1u, factories.rec.layouts.size());
  EXPECT_EQ(3, factories.rec.layouts[0].nSuperMotionFactor);
  EXPECT_EQ(2, factories.rec.layouts[0].nBaseSuperMotion);
  EXPECT_EQ(0, d.dest.status.Code());

  // The writer cannot keep all frames of a super-motion source.
  factories.clearAllFrames = true;
  // Same initiator and same destination again, so the new layout is at index 1 and the status
  // moves from 0 to 4012. The tracks are still initialised in this refused case, with the factor
  // lowered from 3 to 1.
  init.InitRewrapDestination(job, d);
  EXPECT_EQ(1, factories.rec.layouts[1].nSuperMotionFactor);
  EXPECT_EQ(4012, d.dest.status.Code());
  EXPECT_EQ("allframes not supported without profile", d.dest.status.message);

  // A base count of 0 counts as 1.
  job.base = 0;
  EXPECT_EQ(6, GetSuperMotionFactor(job));
}

TEST_F(FrameTargetInitiatorTest, SuperMotionPreparation) {
  d.recorded = 4;
  CFrameTargetInitiator::PrepareDestinationSuperMotion(d);  // no clip information: left alone
  EXPECT_EQ(4, d.recorded);
  d.dest.clipInfo = &ci;
  CFrameTargetInitiator::PrepareDestinationSuperMotion(d);  // real time
  EXPECT_EQ(1, d.recorded);
  // The call above reset the count to 1, so it is raised again to give the all-frames cases a
  // super-motion destination.
  d.recorded = 4;
  d.settings.bAllFrames = true;
  // With all frames requested, wrapper type 5 leaves the clip information alone and type 7 asks
  // for one adjustment. The counter is cumulative, hence 0 and then 1.
  d.settings.nWrapperType = qvn::media::WrapperTypeOf(5);
  CFrameTargetInitiator::PrepareDestinationSuperMotion(d);
  EXPECT_EQ(0, d.adjusted);
  d.settings.nWrapperType = qvn::media::WrapperTypeOf(7);
  CFrameTargetInitiator::PrepareDestinationSuperMotion(d);
  EXPECT_EQ(1, d.adjusted);
}

TEST_F(FrameTargetInitiatorTest, ReEncodingDestinations) {
  FakeInitDestination second;
  d.reEncoding = second.reEncoding = true;
  // Layout 2 lets the selections (2,0) and (2,1) resolve to views 0 and 1, so the two destinations
  // cannot share one encoder set.
  job.layout = 2;
  second.selection = {2, 1};
  job.recorded = 2;
  job.dests = {&d, &second};
  CFrameTargetInitiator init(target, qvn::media::OvxVideoCodec::kXavcIntra100A, factories);
  EXPECT_TRUE(init.Init(job));
  ASSERT_EQ(2u, factories.encoders.size());
  EXPECT_EQ(0, factories.encoders[0]->view);
  EXPECT_EQ(1, factories.encoders[1]->view);
  // Recorded 2 over base 1 gives factor 2.
  EXPECT_EQ(std::vector<int>{2}, factories.encoders[1]->factors);
  // Two entries mean one decoder per view, both created for the codec given to the initiator. The
  // outer parentheses keep the macro from splitting its argument at the comma inside the braces.
  EXPECT_EQ((std::vector<qvn::media::OvxVideoCodec>{qvn::media::OvxVideoCodec::kXavcIntra100A, qvn::media::OvxVideoCodec::kXavcIntra100A}),
            factories.codecs);
  EXPECT_EQ(2u, target->GetWriterCount());
  EXPECT_THROW(init.GetDecoder(-1), std::runtime_error);
  EXPECT_THROW(init.GetEncodersInitiator(-2), std::runtime_error);

  // An unusable view is treated differently for re-encoding than for rewrap: Init throws instead
  // of setting status 4010. Layout 4 fails as such, and layout 3 fails on the second value 1.
  FakeInitJob quad;
  quad.layout = 4;
  quad.dests = {&d};
  EXPECT_THROW(CFrameTargetInitiator(target, qvn::media::OvxVideoCodec::kXavcIntra100A, factories).Init(quad), std::runtime_error);
  FakeInitJob bad;
  bad.layout = 3;
  second.selection = {2, 1};
  bad.dests = {&second};
  EXPECT_THROW(CFrameTargetInitiator(target, qvn::media::OvxVideoCodec::kXavcIntra100A, factories).Init(bad), std::runtime_error);
}

// A factory set without a decoder or without encoders cannot serve a
// re-encoding destination: it is refused, the rewrap before it is kept.
TEST_F(FrameTargetInitiatorTest, ReEncodingDestinationWithoutDecoderOrEncodersIsRefused) {
  // Encoders are missing in both rounds. The first also lacks the decoder and must report that, so
  // the decoder is looked at first; the second has a decoder and gets as far as the encoders.
  for (const bool decoders : {false, true}) {
    SCOPED_TRACE(decoders ? "no encoders" : "no decoder");
    FakeInitJob j;
    FakeInitDestination rewrap, encoded;
    encoded.reEncoding = true;
    // The default selection (2,0) is valid for layout 3, so the refusal cannot come from the view.
    j.layout = 3;
    j.dests = {&rewrap, &encoded};
    FakeFactories f;
    f.decoders = decoders;
    f.encodersMade = false;
    auto t = std::make_shared<FakeTarget>();
    LogLines log;
    CFrameTargetInitiator init(t, qvn::media::OvxVideoCodec::kXavcIntra100A, f);
    EXPECT_FALSE(init.Init(j));
    EXPECT_EQ(0, rewrap.dest.status.Code());
    EXPECT_EQ(4010, encoded.dest.status.Code());
    EXPECT_NE(std::string::npos, encoded.dest.status.message.find("Failed to append target")) << encoded.dest.status.message;
    // The rewrap destination's writer stays in the target although Init returned false, so a false
    // result does not mean an empty target.
    EXPECT_EQ(1u, t->GetWriterCount());
    EXPECT_TRUE(log.Contains(decoders ? "no encoders" : "no video decoder"));
  }
}

TEST_F(FrameTargetInitiatorTest, NleThumbnailWriter) {
  d.avidCheckIn = true;
  job.dests = {&d};
  {
    LogLines log;  // no clip information: logged, no thumbnail writer
    CFrameTargetInitiator init(target, qvn::media::OvxVideoCodec::kXavcIntra100A, factories);
    EXPECT_TRUE(init.Init(job));
    EXPECT_TRUE(factories.thumbnailCodecs.empty());
    EXPECT_TRUE(log.Contains("Thumbnail: no clip information, no thumbnail writer"));
    EXPECT_EQ(1u, target->GetWriterCount());
  }
  // The clip's codec differs from the initiator's on purpose: the thumbnail factory must be given
  // the clip's one as its first codec.
  ci.codec = qvn::media::OvxVideoCodec::kAvcIntra50I;
  d.dest.clipInfo = &ci;
  // A new target starts the count at zero: the rewrap writer and the thumbnail writer make 2.
  auto t2 = std::make_shared<FakeTarget>();
  CFrameTargetInitiator init(t2, qvn::media::OvxVideoCodec::kXavcIntra100A, factories);
  EXPECT_TRUE(init.Init(job));
  EXPECT_EQ(std::vector<qvn::media::OvxVideoCodec>{qvn::media::OvxVideoCodec::kAvcIntra50I}, factories.thumbnailCodecs);
  EXPECT_EQ(2u, t2->GetWriterCount());
  ASSERT_EQ(1u, factories.thumbRec.layouts.size());

  // A thumbnail writer that cannot be made is logged, and the rewrap writer is kept, so the count
  // is 1.
  factories.thumbnail = false;
  LogLines log;
  auto t3 = std::make_shared<FakeTarget>();
  CFrameTargetInitiator(t3, qvn::media::OvxVideoCodec::kXavcIntra100A, factories).Init(job);
  EXPECT_TRUE(log.Contains("Thumbnail : Failed to create writer"));
  EXPECT_EQ(1u, t3->GetWriterCount());
}

TEST_F(FrameTargetInitiatorTest, AutoGrabWriters) {
  // The first two values are joined into the grab path, the third is the interval and the last two
  // are the options.
  d.grab = AutoGrabSettings{"/grabs/caf\xC3\xA9/", "g.jpg", 50, 7, 8};
  job.grab = AutoGrabSettings{"/job/", "j.jpg", 25, 1, 2};
  job.recorded = 4;
  job.base = 2;
  job.job.tcType = 3;
  job.dests = {&d};
  CFrameTargetInitiator init(target, qvn::media::OvxVideoCodec::kXavcIntra100A, factories);
  EXPECT_TRUE(init.Init(job));
  EXPECT_EQ((std::vector<std::string>{"/grabs/caf\xC3\xA9/g.jpg", "/job/j.jpg"}), factories.grabPaths);
  // The destination's grab comes before the job's, and in both the configuration precedes the
  // options. For the first: interval 50, start 111 since timecode type 3 means user timecode,
  // field 1000 + 50 = 1050, factor 4 / 2 = 2.
  EXPECT_EQ((std::vector<std::string>{"50 111 1050 2", "7,8", "25 111 1050 2", "1,2"}), factories.grabRec.configs);
  // One rewrap writer plus the two grab writers.
  EXPECT_EQ(3u, target->GetWriterCount());

  // LTC unless the job asks for user timecode, or primary timecode with the source's flag.
  for (const auto& [tcType, flag, expected] : std::vector<std::tuple<int, int, uint32_t>>{{2, 1, 222}, {1, 0, 222}, {1, 1, 111}}) {
    FakeFactories f;
    job.job.tcType = tcType;
    job.tcFlag = flag;
    // Without the job's own grab, configs holds the destination's texts alone.
    job.grab.reset();
    CFrameTargetInitiator(std::make_shared<FakeTarget>(), qvn::media::OvxVideoCodec::kXavcIntra100A, f).Init(job);
    ASSERT_FALSE(f.grabRec.configs.empty());
    // Skips the three characters of "50 " and takes the three-digit start count, 111 or 222.
    EXPECT_EQ(std::to_string(expected), f.grabRec.configs[0].substr(3, 3)) << tcType << flag;
  }

  factories.grabWriter = false;
  LogLines log;
  CFrameTargetInitiator(std::make_shared<FakeTarget>(), qvn::media::OvxVideoCodec::kXavcIntra100A, factories).Init(job);
  EXPECT_TRUE(log.Contains("Autograb : Failed to create writer"));
}

}  // namespace
}  // namespace qvn::jobio
