// The OP1a writer's edge cases on small synthetic frames: D-10 padding and
// cutting, DNxHD fields, short audio, refusals, the stream wait and the
// XDCAM HD duration fix at close.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/mxftk/mxftk.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/tests/MxfTestFixtures.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/params/video_parameters.h"

namespace {

namespace ts = qvn::testsupport;
using Bytes = std::vector<uint8_t>;

// A D-10 picture as far as the writer reads it: a sequence header, then
// bytes of FILL.
Bytes ImxPicture(size_t size, uint8_t fill) {
  // The fill comes first and the header bytes go over it, so SIZE must be at least 8.
  Bytes p(size, fill);
  const uint8_t head[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x60, 0x33};
  std::copy(std::begin(head), std::end(head), p.begin());
  return p;
}

// A DNxHD picture: header prefix, compression id ID, SIZE bytes.
Bytes Dnxhd(uint32_t id, size_t size, uint8_t fill) {
  // Fields are written up to index 43, so SIZE must be at least 44.
  Bytes f(size, fill);
  const uint8_t head[] = {0x00, 0x00, 0x02, 0x80, 0x01};
  std::copy(std::begin(head), std::end(head), f.begin());
  // This is set for all ids, yet a single 1237 picture still makes one edit unit below, so the
  // flag alone does not make the writer pair two pictures.
  f[5] = 0x02;  // interlaced
  // 0x021C is 540 lines, the height of one field, and 0x0780 is 1920 samples.
  f[0x18] = 0x02, f[0x19] = 0x1C, f[0x1A] = 0x07, f[0x1B] = 0x80;
  // The id is stored high byte first: 1243 becomes 00 00 04 DB.
  f[40] = static_cast<uint8_t>(id >> 24), f[41] = static_cast<uint8_t>(id >> 16), f[42] = static_cast<uint8_t>(id >> 8),
  f[43] = static_cast<uint8_t>(id);
  return f;
}

// Start returns this on the heap because the writer is handed the address of the handler, which
// must not move afterwards.
struct Opened {
  mxftest::RecordingHandler handler;  // outlives the writer, which reports as it closes
  std::unique_ptr<COP1AMXFWriter> writer;
  std::filesystem::path path;
  // Differs from the results 0 and -1 that the tests look for, so it cannot pass for an answer of
  // Initialize.
  int init = -99;
};

// Opens and initialises a writer but only stores the result, so the same helper serves tests that
// expect a refusal.
std::unique_ptr<Opened> Start(const ts::TempDir& dir, int codec, uint8_t system, int channels, int bitRate = 30000000,
                              uint32_t length = 20, bool progressive = true) {
  auto o = std::make_unique<Opened>();
  // The name depends on the codec alone, so a second Start with the same codec and folder gets the
  // same path; loops over rows therefore make a new folder each time.
  o->path = dir.File("edge" + std::to_string(codec) + ".mxf");
  o->writer = std::make_unique<COP1AMXFWriter>(qvn::media::OvxVideoCodecOf(codec), WriterParameter{"AudioBits", 24, std::nullopt}, nullptr, 0);
  // Set before Initialize, so that refusals made there are recorded.
  o->writer->SetReportHandler(&o->handler);
  o->writer->Open(o->path.string());
  WriterInit init;
  init.videoSystem = system;
  init.bitRate = bitRate;
  init.audioChannels = channels;
  init.length = length;
  init.progressive = progressive;
  o->init = o->writer->Initialize(init);
  return o;
}

std::unique_ptr<qvn::platform::mxftk::IMxfFile> Read(const std::filesystem::path& p) {
  // Static, so the toolkit is created once and is still there while the returned files are in use.
  static auto tk = qvn::platform::mxftk::CreateMxfToolkit();
  return tk->Open(p.string(), {});
}

TEST(Op1aEdge, D10FramesKeepTheEditUnitSize) {
  ts::TempDir dir;
  auto o = Start(dir, 4, 3, 8);
  ASSERT_EQ(0, o->init);
  // At 30 Mbit/s and 25 frames a second an edit unit is 30000000 / 8 / 25 = 150000 bytes. The
  // first picture is thus 10000 bytes short, the second 1000 too long. The fills are not zero, so
  // padding can be told from picture data.
  const Bytes shortFrame = ImxPicture(140000, 0x11), longFrame = ImxPicture(151000, 0x22), exact = ImxPicture(150000, 0x33);
  for (const Bytes* f : {&shortFrame, &longFrame, &exact})
    ASSERT_EQ(0, o->writer->WriteVideoFrame(f->data(), static_cast<uint32_t>(f->size()), nullptr, 0, 0));
  // Closing completes the file, so reading it back has to wait until here.
  o->writer->CloseWriter();
  auto file = Read(o->path);
  ASSERT_TRUE(file);
  // The count follows the frames written, not the planned length of 20.
  ASSERT_EQ(3, file->EditUnitCount());
  Bytes unit;
  ASSERT_EQ(0, file->ReadEditUnit(0, unit));
  ASSERT_EQ(150000u, unit.size());
  EXPECT_TRUE(std::equal(shortFrame.begin(), shortFrame.end(), unit.begin()));
  EXPECT_TRUE(std::all_of(unit.begin() + 140000, unit.end(), [](uint8_t b) { return b == 0; }));
  ASSERT_EQ(0, file->ReadEditUnit(1, unit));
  EXPECT_TRUE(unit == Bytes(longFrame.begin(), longFrame.begin() + 150000));
  // Eight silent channels in the one AES3 element.
  ASSERT_EQ(1u, file->SoundStreamCount());
  ASSERT_EQ(0, file->ReadSoundUnit(0, 2, unit));
  // 4 leading bytes, then for each of 1920 samples 32 bytes, four for each of eight channels:
  // 61444 in all.
  EXPECT_EQ(4u + 1920u * 32u, unit.size());
  // An unknown bit rate has no D-10 frame size.
  auto bad = Start(dir, 4, 3, 8, 45000000);
  // The bit rate is not checked until a picture arrives, so Initialize still succeeds.
  ASSERT_EQ(0, bad->init);
  EXPECT_EQ(-1, bad->writer->WriteVideoFrame(exact.data(), static_cast<uint32_t>(exact.size()), nullptr, 0, 0));
}

TEST(Op1aEdge, DnxhdFieldsMakeOneFrameOfTwoUnits) {
  ts::TempDir dir;
  auto o = Start(dir, 5, 3, 2);
  ASSERT_EQ(0, o->init);
  // Each field brings half the sound of a frame: 960 of 1920 samples.
  std::vector<float> tone(960, 0.5f);
  float* ch[2] = {tone.data(), tone.data()};
  for (int i = 0; i < 4; ++i) {
    // The fill is the field's number, which shows later where each field ended up.
    const Bytes field = Dnxhd(1243, 0x70000, static_cast<uint8_t>(i));
    ASSERT_EQ(0, o->writer->WriteVideoFrame(field.data(), static_cast<uint32_t>(field.size()), ch, 960, 2)) << i;
  }
  o->writer->CloseWriter();
  auto file = Read(o->path);
  ASSERT_TRUE(file);
  // Four calls give two units: fields 0 and 1, then 2 and 3.
  ASSERT_EQ(2, file->EditUnitCount());
  Bytes unit;
  ASSERT_EQ(0, file->ReadEditUnit(1, unit));
  ASSERT_EQ(0xE0000u, unit.size());
  // Index 100 lies behind the header fields, so it shows the fill. Unit 1 must hold field 2 first,
  // then field 3 from 0x70000 to its last byte.
  EXPECT_EQ(2, unit[100]);
  EXPECT_EQ(3, unit[0x70000 + 100]);
  EXPECT_EQ(3, unit[0x70000 * 2 - 1]);
  ASSERT_EQ(0, file->ReadSoundUnit(0, 1, unit));
  // 1920 samples of 3 bytes mean that the stream carries one channel and that both halves of the
  // sound were joined.
  EXPECT_EQ(1920u * 3u, unit.size());
}

TEST(Op1aEdge, ShortAudioIsCompletedUpToTwoSamples) {
  struct Row {
    int codec;
    uint32_t given;
    int result;
  };
  // For codec 5, 1918 of 1920 samples still pass and 1917 gives -2, while codec 4 accepts even 100
  // samples.
  const Row rows[] = {{5, 1920, 0}, {5, 1919, 0}, {5, 1918, 0}, {5, 1917, -2}, {4, 1900, 0}, {4, 100, 0}};
  for (const Row& r : rows) {
    ts::TempDir dir;
    auto o = Start(dir, r.codec, 3, 2);
    ASSERT_EQ(0, o->init);
    const Bytes frame = r.codec == 5 ? Dnxhd(1237, 0x94000, 7) : ImxPicture(150000, 7);
    std::vector<float> a(r.given, 0.25f);
    // All other samples are 0.25, so a unit ending in -0.5 proves that the last sample was
    // repeated and not silence added.
    a.back() = -0.5f;  // the sample repeated
    float* ch[2] = {a.data(), a.data()};
    EXPECT_EQ(r.result, o->writer->WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()), ch, r.given, 2))
        << r.codec << " " << r.given;
    o->writer->CloseWriter();
    // The file is read back only for the DNxHD rows that were accepted.
    if (r.result != 0 || r.codec != 5) continue;
    auto file = Read(o->path);
    ASSERT_TRUE(file);
    Bytes unit;
    ASSERT_EQ(0, file->ReadSoundUnit(0, 0, unit));
    // A full unit is required even when only 1918 samples were given.
    ASSERT_EQ(1920u * 3u, unit.size());
    uint8_t last[3];
    // The expected bytes come from the writer's own conversion, so the test does not depend on its
    // scaling or rounding.
    MxfPcmSamples::ConvertSample(-0.5f, 3, last);
    EXPECT_TRUE(std::equal(last, last + 3, unit.end() - 3)) << r.given;
  }
}

TEST(Op1aEdge, RefusalsAreReportedAndFailCleanly) {
  ts::TempDir dir;
  auto seventeen = Start(dir, 5, 3, 17);
  EXPECT_EQ(-1, seventeen->init);
  EXPECT_TRUE(seventeen->handler.Has(2, "Invalid audio channels count, currently:17"));
  auto badCodec = Start(dir, 6, 3, 2);
  EXPECT_EQ(-1, badCodec->init);
  EXPECT_TRUE(badCodec->handler.Has(2, "Bad video codec !"));
  // Any init leaves the report handler's status 27 set.
  EXPECT_TRUE(std::any_of(badCodec->handler.values.begin(), badCodec->handler.values.end(),
                          [](const auto& v) { return v.first == COP1AMXFWriter::kStatusInitialized && v.second == 1; }));
  COP1AMXFWriter noDir(qvn::media::OvxVideoCodec::kDnxhd, {"AudioBits", 24, std::nullopt}, nullptr, 0);
  mxftest::RecordingHandler h;
  noDir.SetReportHandler(&h);
  // The folder is never created, and the failure shows in Initialize rather than in Open.
  noDir.Open(dir.File("missing/x.mxf").string());
  WriterInit init;
  init.videoSystem = 3;
  EXPECT_EQ(-1, noDir.Initialize(init));
  EXPECT_TRUE(h.Has(2, "Failed to InitOp1aFile"));
  auto tooShort = Start(dir, 5, 3, 0);
  const uint8_t tiny[10] = {};
  // Ten bytes end before the compression id at offset 40, so the picture must be refused without
  // reading its fields.
  EXPECT_EQ(-1, tooShort->writer->WriteVideoFrame(tiny, sizeof tiny, nullptr, 0, 0));
}

TEST(Op1aEdge, OnlyTheCodecsWithAnOp1aEssencePassInitialize) {
  // IMX, DNxHD, DVCPRO HD and 50, AVC-Intra, XAVC-Intra and XDCAM HD.
  const std::set<int> written = {4, 5, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 31};
  std::vector<int> codes(std::begin(qvn::media::kAllOvxVideoCodecCodes), std::end(qvn::media::kAllOvxVideoCodecCodes));
  // Adds codes such as -1 and 0 to the listed ones; a code that occurs twice is merely tried
  // twice.
  codes.insert(codes.end(), {-1, 0, 19, 64, 200, 201});
  for (const int code : codes) {
    ts::TempDir dir;
    auto o = Start(dir, code, 3, 2);
    // Works both ways: a code in the set must not raise the message and any other code must. Only
    // the message counts, so an Initialize that fails for another reason does not disturb the
    // result.
    EXPECT_EQ(written.count(code) == 0, o->handler.Has(2, "Bad video codec !")) << code;
  }
}

TEST(Op1aEdge, TheStreamWaitEndsOnItsClock) {
  ts::TempDir dir;
  COP1AMXFWriter w(qvn::media::OvxVideoCodec::kDnxhd, {"AudioBits", 24, std::nullopt}, nullptr, 0);
  auto now = std::chrono::steady_clock::time_point{};
  // Time moves only when the writer reads the clock, 7 seconds a reading, so a long wait passes in
  // a few rounds without real delay.
  w.SetClock([&] { return now += std::chrono::seconds(7); });
  w.Open("/dev/full");  // every write fails once the toolkit flushes
  WriterInit init;
  init.videoSystem = 3;
  // Initialize still succeeds on /dev/full, because nothing has been flushed yet.
  ASSERT_EQ(0, w.Initialize(init));
  const Bytes frame = Dnxhd(1237, 0x94000, 1);
  EXPECT_EQ(-1, w.WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()), nullptr, 0, 0));
  // With that failure taken from the log, the toolkit asks for nothing and
  // tells nothing: the writer waits out its clock.
  EXPECT_TRUE(CMXFTKSDKLoader::Instance().IsError(w.OwnerId()));
  // Taken after the first failure, so only the second call's readings count.
  const auto before = now;
  EXPECT_EQ(-1, w.WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()), nullptr, 0, 0));
  EXPECT_GE(now - before, COP1AMXFWriter::kStreamWait) << "the wait ran on the injected clock";
  w.CloseWriter();
}

TEST(Op1aEdge, XdcamHdDurationFollowsTheCountedFramesAtClose) {
  const auto track = zok::CreateTrack("v", 1, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier("t"));
  for (const uint32_t written : {10u, 11u, 12u, 13u, 5u}) {
    ts::TempDir dir;
    const auto es = dir.File("x.m2v");
    // With -g 1 every picture is intra coded, and the stream is then split into one buffer per
    // picture.
    ts::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v " + std::to_string(written) +
               " -c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 20M -f mpeg2video '" + es.string() + "'");
    const auto pictures = mxftest::SplitMpeg2(mxftest::ReadAll(es));
    // The durations below mean nothing unless the splitter found exactly the pictures that were
    // asked for.
    ASSERT_EQ(written, pictures.size());
    auto o = Start(dir, 31, 3, 0, 50000000, 20, false);  // 10 interlaced frames planned
    ASSERT_EQ(0, o->init);
    for (const auto& p : pictures) {
      auto frame = zok::CreateSampleContainer();
      auto vp = std::make_shared<zok::VideoParameters>();
      // Every sample has the same time limits, so a duration of 13 can only come from counting
      // frames.
      frame->AddSample(zok::CreateVideoSample(vp, zok::CreateChannelInfo(track, {0}),
                                              zok::CreateBuffer(p.data(), static_cast<uint32_t>(p.size())),
                                              zok::TimeLimits(0, 1, 25, 1)));
      // This path takes a sample container, unlike the raw pointers of WriteVideoFrame used
      // elsewhere here.
      ASSERT_EQ(0, o->writer->WriteOneFrame(frame));
    }
    o->writer->CloseWriter();
    auto file = Read(o->path);
    ASSERT_TRUE(file);
    // Stays -1 if there is no picture track, which matches no expected duration.
    int64_t duration = -1;
    for (const auto& t : file->MaterialPackage().tracks)
      if (t.kind == qvn::platform::mxftk::TrackKind::Picture) duration = t.duration;
    // Within [planned, planned + 2] the planned duration stays.
    EXPECT_EQ(written <= 12 && written >= 10 ? 10 : static_cast<int64_t>(written), duration) << written;
  }
}

}  // namespace

namespace {

TEST(Op1aEdge, AToolkitFailureEndsTheStreamWaitAtOnce) {
  COP1AMXFWriter w(qvn::media::OvxVideoCodec::kDnxhd, {"AudioBits", 24, std::nullopt}, nullptr, 0);
  auto now = std::chrono::steady_clock::time_point{};
  // Steps of one millisecond keep the deadline many readings away, so the call can end early only
  // because of the posted error.
  w.SetClock([&] { return now += std::chrono::milliseconds(1); });
  w.Open("/dev/full");
  WriterInit init;
  init.videoSystem = 3;
  ASSERT_EQ(0, w.Initialize(init));
  const Bytes frame = Dnxhd(1237, 0x94000, 1);
  EXPECT_EQ(-1, w.WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()), nullptr, 0, 0));
  // Takes the first failure out of the log, so the entry posted next is the one that ends the
  // wait.
  EXPECT_TRUE(CMXFTKSDKLoader::Instance().IsError(w.OwnerId()));
  // A further toolkit error of this writer while it waits.
  qvn::platform::mxftk::PostToolkitError(w.OwnerId(), u"the output is gone");
  const auto before = now;
  EXPECT_EQ(-1, w.WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()), nullptr, 0, 0));
  // The setup matches the clock test except for the step and the pending error, and here the wait
  // must stop before its limit.
  EXPECT_LT(now - before, COP1AMXFWriter::kStreamWait);
  w.CloseWriter();
}

}  // namespace

namespace {

TEST(Op1aEdge, WithoutAFactoryTheOutputTaskUsesTheDefaultDataWriters) {
  ts::TempDir dir;
  // The null factory is combined with a last argument of 1, where the other tests pass 0; writing
  // must still work.
  COP1AMXFWriter w(qvn::media::OvxVideoCodec::kDnxhd, {"AudioBits", 24, std::nullopt}, nullptr, 1);
  w.Open(dir.File("mode1.mxf").string());
  WriterInit init;
  init.videoSystem = 3;
  ASSERT_EQ(0, w.Initialize(init));
  const Bytes frame = Dnxhd(1237, 0x94000, 4);
  ASSERT_EQ(0, w.WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()), nullptr, 0, 0));
  w.CloseWriter();
  auto file = Read(dir.File("mode1.mxf"));
  ASSERT_TRUE(file);
  // Reading one unit back shows that the data reached the file, not just that the calls returned
  // 0.
  EXPECT_EQ(1, file->EditUnitCount());
}

}  // namespace
