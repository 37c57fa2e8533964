/*
 * Tests the way from a sample reader to a frame target: reading an MXF file frame by frame,
 * following the display order of MPEG-2 pictures, and running the grab loop that joins reader and
 * target. The file test uses a real clip made with ffmpeg, while scripted fakes with fixed answers
 * drive the grab loop. For the MPEG-2 helpers, containers are built by hand from a picture type
 * and a temporal reference, and the state is carried from one picture to the next.
 */
#include "transcoder/grabs/SamplesReaders.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "GrabWriterTestSupport.h"
#include "formathandlers/handlers/FormatHandlerSampleReader.h"
#include "formathandlers/handlers/mxf/FormatMXFHandler.h"
#include "ftp/jobio/QvnError.h"

using qvn::media::MediaFile;

namespace {

using namespace grabstest;

TEST(FileSamplesReaderTest, ReadsEveryFrameAndCountsItsFields) {
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir("qvn-fsr-");
  const std::string path = dir.FileString("clip.mxf");
  // 0.24 seconds at 25 frames a second make 6 frames, or 12 fields, which the checks after the
  // loop rely on.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=440 "
                           "-f lavfi -i sine=r=48000:f=1000 -t 0.24 -map 0 -map 1 -map 2 -c:v dvvideo "
                           "-pix_fmt yuv422p -c:a pcm_s24le -f mxf '" + path + "'");
  auto handler = std::make_unique<CFormatMXFHandler>(MediaFile::kMxfOp1aDvcPro, 3);
  ASSERT_EQ(handler->OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler->InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  // Makes sure the clip counts as interlaced, the case for which 2 fields a frame are expected
  // below.
  ASSERT_EQ(info.m_nProgressive, 0);

  // The reader takes over the handler, so info has to be fetched from it before this line.
  CFileSamplesReader reader(std::move(handler), CTimeCode(0, VrkTbx::VS_PAL), info);
  // Before the first read there are no samples to hand out.
  EXPECT_EQ(reader.GetSamples(), nullptr);
  int frames = 0;
  int result = 0;
  while ((result = reader.ReadNextSamples()) == 0) {
    ASSERT_NE(reader.GetSamples(), nullptr);
    EXPECT_EQ(reader.GetSamples()->GetVideoSampleList(nullptr, nullptr).size(), 1u);
    ++frames;
    EXPECT_EQ(reader.FieldCount(), static_cast<uint32_t>(2 * frames));
    EXPECT_EQ(reader.Position().GetFieldCount(), static_cast<uint32_t>(2 * frames));
    // Ends the loop if the reader should fail to report the end of the clip.
    ASSERT_LT(frames, 100);
  }
  EXPECT_EQ(frames, 6);
  // The handler's read status ends the reading and counts nothing.
  EXPECT_EQ(result, FormatHandlerSampleReader::ReadStatusEnd);
  EXPECT_EQ(reader.FieldCount(), 12u);
}

// Builds a container with one video sample. No picture data is filled in, because the helpers are
// tested on the parameters alone. Codec 1 instead of the default 2 gives a picture that
// GetMpeg2Parameters must turn down.
std::shared_ptr<zok::ISampleContainer> Mpeg2(zok::video_frame_type type, int16_t reference, int codec = 2) {
  auto p = std::make_shared<zok::Mpeg2VideoParameters>();
  p->SetMpeg2Codec(static_cast<zok::Mpeg2VideoParameters::Mpeg2Codec>(codec));
  p->SetVideoFrameType(type);
  p->SetTemporalReference(reference);
  auto c = zok::CreateSampleContainer();
  c->AddSample(zok::CreateVideoSample(p, View0(), zok::CreateBuffer(), FieldLimits(0)));
  return c;
}

TEST(Mpeg2HelpersTest, TemporalReferencesOfLongGopPictures) {
  using zok::video_frame_type_B;
  using zok::video_frame_type_I;
  using zok::video_frame_type_P;
  EXPECT_EQ(GetMpeg2Parameters({}), nullptr);
  EXPECT_NE(GetMpeg2Parameters(Mpeg2(video_frame_type_I, 0)->GetVideoSampleList(nullptr, nullptr)), nullptr);
  EXPECT_EQ(GetMpeg2Parameters(Mpeg2(video_frame_type_I, 0, 1)->GetVideoSampleList(nullptr, nullptr)), nullptr);

  struct Case {
    zok::video_frame_type type;
    int16_t reference;
    int lastBefore;
    bool continuous;
    int lastAfter;
  } cases[] = {
      {video_frame_type_I, 0, 7, true, 0},  {video_frame_type_P, 3, 2, true, 3},
      {video_frame_type_P, 5, 2, false, 5}, {video_frame_type_B, 1, 2, true, 2},
      {video_frame_type_B, 4, 2, false, 2},
  };
  for (const Case& c : cases) {
    int last = c.lastBefore;
    EXPECT_EQ(IsTemporalReferenceContinuous(last, Mpeg2(c.type, c.reference)->GetVideoSampleList(nullptr, nullptr)),
              c.continuous)
        << c.reference;
    EXPECT_EQ(last, c.lastAfter) << c.reference;
  }
  // Not MPEG-2: continuous, nothing changed.
  int last = 9;
  auto raw = zok::CreateSampleContainer();
  raw->AddSample(zok::CreateVideoSample(std::make_shared<zok::VideoParameters>(), View0(), zok::CreateBuffer(),
                                        FieldLimits(0)));
  EXPECT_TRUE(IsTemporalReferenceContinuous(last, raw->GetVideoSampleList(nullptr, nullptr)));
  EXPECT_EQ(last, 9);

  Mpeg2DisplayState state;
  UpdateDisplayState(state, Mpeg2(video_frame_type_I, 2)->GetVideoSampleList(nullptr, nullptr));
  EXPECT_EQ(state.continuous, 0);
  EXPECT_EQ(state.lastTemporalReference, 2);
  EXPECT_NE(state.counter, nullptr);
}

// Pictures in coded order: a GOP shows its pictures as their temporal
// references close up; once the reading has ended every picture read is
// shown, also one behind a B picture the stream never stored.
TEST(Mpeg2HelpersTest, DisplayedPicturesWhileReadingAndAtTheEnd) {
  using zok::video_frame_type_B;
  using zok::video_frame_type_I;
  using zok::video_frame_type_P;
  struct Picture {
    zok::video_frame_type type;
    int16_t reference;
  };
  struct Case {
    const char* name;
    std::vector<Picture> pictures;
    int whileReading;  // after the last picture
    int atEnd;
  } cases[] = {
      {"complete GOPs", {{video_frame_type_I, 0}, {video_frame_type_P, 3}, {video_frame_type_B, 1}, {video_frame_type_B, 2},
                         {video_frame_type_I, 2}, {video_frame_type_B, 0}, {video_frame_type_B, 1}}, 7, 7},
      {"cut before the last B", {{video_frame_type_I, 0}, {video_frame_type_P, 3}, {video_frame_type_B, 1},
                                 {video_frame_type_B, 2}, {video_frame_type_P, 6}, {video_frame_type_B, 4}}, 5, 6},
      {"cut before two B", {{video_frame_type_I, 2}, {video_frame_type_B, 0}, {video_frame_type_B, 1},
                            {video_frame_type_P, 5}}, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mpeg2DisplayState state;
    int shown = 0;
    // Each call gives the running total, so only the value after the last picture is compared.
    for (const Picture& p : c.pictures) shown = UpdateDisplayState(state, Mpeg2(p.type, p.reference)->GetVideoSampleList(nullptr, nullptr));
    EXPECT_EQ(shown, c.whileReading);
    EXPECT_EQ(DisplayedAtEnd(state), c.atEnd);
  }
  EXPECT_EQ(DisplayedAtEnd(Mpeg2DisplayState{}), 0);
}

// Answers each read with the next number of its script. Once the script is used up it answers 1,
// so a loop that reads on still comes to an end.
class ScriptedReader : public iSamplesReader {
 public:
  explicit ScriptedReader(std::deque<int> answers) : m_answers(std::move(answers)) {}
  int ReadNextSamples() override {
    if (m_answers.empty()) return 1;
    const int r = m_answers.front();
    m_answers.pop_front();
    ++reads;
    return r;
  }
  // A new container without samples is enough, since ScriptedTarget looks at none.
  std::shared_ptr<zok::ISampleContainer> GetSamples() override { return zok::CreateSampleContainer(); }
  int reads = 0;

 private:
  std::deque<int> m_answers;
};

// Counts through pointers into the test, because the grab owns the target and has destroyed it
// when the counts are compared. Unlike the reader, a used-up script answers 0 here, so further
// frames are accepted.
class ScriptedTarget : public IGrabFrameTarget {
 public:
  ScriptedTarget(std::deque<int> answers, int* writes, int* closes)
      : m_answers(std::move(answers)), m_writes(writes), m_closes(closes) {}
  int WriteFrame(const std::shared_ptr<zok::ISampleContainer>&) override {
    ++*m_writes;
    const int r = m_answers.empty() ? 0 : m_answers.front();
    if (!m_answers.empty()) m_answers.pop_front();
    return r;
  }
  void CloseWriters() override { ++*m_closes; }

 private:
  std::deque<int> m_answers;
  int* m_writes;
  int* m_closes;
};

TEST(GenericGrabTest, FeedsTheReaderUntilTheWritersAreDone) {
  // The writers' answer 1 means done: the grab ends after the third write with no close and no
  // error. In the second row two frames are written before the reader answers 5, and the grab
  // closes the target without throwing. The answer 2 makes it throw a CQvnError with code 6005,
  // again without a close.
  struct Case {
    std::deque<int> reads, writes;
    int wantWrites, wantCloses, wantCode;
  } cases[] = {
      {{0, 0, 0, 0}, {0, 0, 1}, 3, 0, 0},  // writers done on the third frame
      {{0, 0, 5}, {}, 2, 1, 0},            // the reader gives up: frame target closed
      {{0, 0}, {0, 2}, 2, 0, 6005},        // a refused frame fails the grab
  };
  LogCapture log;
  for (const Case& c : cases) {
    int writes = 0;
    int closes = 0;
    ScriptedReader reader(c.reads);
    // Stays 0 when nothing is thrown, so one value covers success and failure.
    int code = 0;
    try {
      CProcGrabGeneric::GrabFromReader([&] { return std::make_unique<ScriptedTarget>(c.writes, &writes, &closes); },
                                       reader);
    } catch (const CQvnError& e) {
      code = e.GetCode();
    }
    EXPECT_EQ(writes, c.wantWrites);
    EXPECT_EQ(closes, c.wantCloses);
    EXPECT_EQ(code, c.wantCode);
  }
  // Only the second row ends through the reader, so the message appears once over all three.
  EXPECT_EQ(log.Count(" FAILED to read next samples !!"), 1u);
}

}  // namespace
