/*
 * Runs the field grabber and the transcode grabber on generated pictures and judges them by the
 * JPEGs they write and the status codes they set. The field tests encode one M-JPEG frame, wrap it
 * in a request and let GrabFieldDecode write into a temporary folder; a resized thumbnail is asked
 * for only after such a decode has succeeded. The transcode tests call Setup first, because the
 * output size and the start of the file names come from it, and then feed frames or ask for other
 * sizes.
 */
#include "transcoder/grabs/FieldGrabber.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GrabsTestSupport.h"

namespace {

using namespace grabstest;

// One M-JPEG frame (a JPEG image) of w x h.
std::string MjpegFrame(int w, int h) {
  qvn::testsupport::TempDir dir("qvn-fg-");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                           " -frames:v 1 -pix_fmt yuvj422p -q:v 2 -huffman default -f mjpeg " + dir.FileString("f"));
  return qvn::testsupport::ReadFile(dir.File("f"));
}

// The request holds a raw pointer into `frame`, so the caller keeps that string alive and
// unchanged until the grab has returned. `standard` lands in setupB, which decides the size of the
// saved picture.
GrabRequest Request(const std::string& frame, int codecType, int standard, const std::string& out) {
  GrabRequest r;
  r.data = reinterpret_cast<const uint8_t*>(frame.data());
  r.size = static_cast<uint32_t>(frame.size());
  r.codecType = qvn::media::OvxVideoCodecOf(codecType);
  r.outputPath = out;
  r.setupA = 6;
  r.setupB = standard;
  return r;
}

TEST(FieldGrabberTest, FieldIsSavedAtTheSizeOfItsPictureStandard) {
  const std::string frame = MjpegFrame(720, 576);
  qvn::testsupport::TempDir dir("qvn-fg-");
  // The source is 720 x 576 in each case, so a result of 720 x 480 or 1920 x 1080 can come only
  // from scaling to the standard, not from passing the source size through.
  struct Case {
    int standard, width, height;
  } cases[] = {{1, 720, 480}, {2, 720, 576}, {3, 1280, 720}, {7, 1920, 1080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    CFieldGrabber grabber;
    XStatus status;
    const std::string out = dir.FileString("g" + std::to_string(c.standard) + ".jpg");
    ASSERT_TRUE(grabber.GrabFieldDecode(status, Request(frame, 1, c.standard, out)));
    EXPECT_EQ(status.GetCode(), 0);
    const JpegFacts facts = InspectJpeg(qvn::testsupport::ReadFile(out));
    EXPECT_EQ(facts.width, c.width);
    EXPECT_EQ(facts.height, c.height);
    // testsrc2 is mid grey on average; a black or torn grab is not.
    EXPECT_GT(facts.meanLuma, 60.0);
  }
}

TEST(FieldGrabberTest, FailuresSetTheirStatusCodes) {
  const std::string frame = MjpegFrame(320, 240);
  qvn::testsupport::TempDir dir("qvn-fg-");
  LogCapture log;
  {
    CFieldGrabber grabber;
    XStatus status;
    // The frame itself decodes well; type 14 is what fails, since the factory has no adapter for
    // it.
    EXPECT_FALSE(grabber.GrabFieldDecode(status, Request(frame, 14, 2, dir.FileString("a.jpg"))));
    EXPECT_EQ(status.GetCode(), 6000);
    EXPECT_EQ(log.Count("Invalid decoder ..."), 1u);
  }
  {
    CFieldGrabber grabber;
    XStatus status;
    // 4000 bytes of 0x11 hold no JPEG start marker (FF D8). Type 1 does have a decoder, so the
    // grab gets past 6000 and fails in the decode with 6010, leaving no output file behind.
    const std::string junk(4000, '\x11');
    EXPECT_FALSE(grabber.GrabFieldDecode(status, Request(junk, 1, 2, dir.FileString("b.jpg"))));
    EXPECT_EQ(status.GetCode(), 6010);
    EXPECT_EQ(log.Count("Could not decode ["), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.File("b.jpg")));
  }
  {
    CFieldGrabber grabber;
    XStatus status;
    // Frame and type are good here, so 6015 stands for the write into a folder that does not
    // exist.
    EXPECT_FALSE(grabber.GrabFieldDecode(status, Request(frame, 1, 2, "/nonexistent-folder/c.jpg")));
    EXPECT_EQ(status.GetCode(), 6015);
  }
  {
    // A private-data block that runs past the field (a fuzz find).
    CFieldGrabber grabber;
    XStatus status;
    // The length 12 is given because the literal contains zero bytes: without it the string would
    // end at the first one, after 8 bytes.
    const std::string field("\xff\xfe\xfd\xfc\x01\x46\xbb\x49\x00\xbb\x49\x00", 12);
    EXPECT_FALSE(grabber.GrabFieldDecode(status, Request(field, 12, 2, dir.FileString("d.jpg"))));
    EXPECT_EQ(status.GetCode(), 6005);
    EXPECT_EQ(log.Count("*** EXCEPTION ***"), 1u);
  }
  {
    // No decode yet: no thumbnail.
    CFieldGrabber grabber;
    XStatus status;
    EXPECT_EQ(grabber.GetThumbnailForStandard(1, status), nullptr);
  }
}

TEST(FieldGrabberTest, DecodedFieldIntoMemoryAsJpeg) {
  const std::string frame = MjpegFrame(320, 240);
  qvn::testsupport::TempDir dir("qvn-fg-");
  CFieldGrabber grabber;
  XStatus status;
  ASSERT_TRUE(grabber.GrabFieldDecode(status, Request(frame, 1, 1, dir.FileString("a.jpg"))));
  // 160 x 120 is half the source and not the 720 x 480 of standard 1, so the thumbnail follows the
  // size asked for.
  CYUVFrame* picture = grabber.GetResizedThumbnail(160, 120, status);
  ASSERT_NE(picture, nullptr);
  std::vector<uint8_t> buffer(1 << 20);
  // `size` starts as the capacity of the buffer, 1048576 bytes, and after the call serves as the
  // length of the JPEG.
  uint32_t size = static_cast<uint32_t>(buffer.size());
  ASSERT_TRUE(grabber.SaveToBufferAsYuy2(picture, buffer.data(), size));
  const JpegFacts facts = InspectJpeg(std::string(reinterpret_cast<char*>(buffer.data()), size));
  EXPECT_EQ(facts.width, 160);
  EXPECT_EQ(facts.height, 120);
}

TEST(TranscodeGrabberTest, GrabsEveryIntervalNamedByDate) {
  qvn::testsupport::TempDir dir("qvn-tg-");
  const std::string prefix = (dir.Path() / "sub" / "cam").string();
  CProcTranscodeGrabber g;
  TranscodeGrabSetup setup;
  setup.interval = 25;
  setup.startDate = TcDate(0, 2014, 10, 5, 12, 30, 15, 10, 0);
  setup.standardCode = 1;
  g.Setup(prefix, setup);
  // Setup alone has to create the folder, as no frame has been grabbed yet. The last part of the
  // prefix, "cam", is no folder but the start of each file name.
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "sub"));
  EXPECT_EQ(g.Width(), 720u);
  EXPECT_EQ(g.Height(), 480u);

  const std::string pic = TestPicture(320, 240);
  CYUVFrame frame;
  FillFrame(frame, pic, 320, 240);
  // The loop includes 50, so frames 0, 25 and 50 are multiples of the interval and give three
  // files; the other 48 calls must write none.
  for (uint64_t n = 0; n <= 50; ++n) g.GrabIfRequired(n, &frame, 5);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path() / "sub")) {
    names.push_back(e.path().filename().string());
  }
  // A directory iterator returns entries in no set order. The names differ only in their seconds,
  // so sorting puts them in time order.
  std::sort(names.begin(), names.end());
  // Frame 25 is 50 fields (one second at 25 frames) after the start.
  EXPECT_EQ(names, (std::vector<std::string>{"cam 05-OCT-2014 12h30m15s10.jpg", "cam 05-OCT-2014 12h30m16s10.jpg",
                                             "cam 05-OCT-2014 12h30m17s10.jpg"}));
  const JpegFacts facts = InspectJpeg(qvn::testsupport::ReadFile(dir.Path() / "sub" / names[1]));
  EXPECT_EQ(facts.width, 720);
  EXPECT_EQ(facts.height, 480);
}

TEST(TranscodeGrabberTest, GrabSizeFollowsTheGivenSideAndKeepsTheAspect) {
  // The aspect is that of 720 x 480. Height 101 drops to 100 and gives width 100 * 720 / 480 =
  // 150; width 101 drops to 100 and gives 66.7, cut to 66. With both sides zero the standard's
  // size stays. With both given the aspect is not applied: 10 x 10 is raised to 32 x 32, and 641 x
  // 361 just loses its odd pixels.
  struct Case {
    uint32_t w, h, width, height;
  } cases[] = {{0, 101, 150, 100}, {0, 0, 720, 480}, {101, 0, 100, 66}, {10, 10, 32, 32}, {641, 361, 640, 360}};
  qvn::testsupport::TempDir dir("qvn-tg-");
  for (const Case& c : cases) {
    CProcTranscodeGrabber g;
    TranscodeGrabSetup setup;
    setup.standardCode = 1;
    g.Setup(dir.FileString("x"), setup);
    g.SetGrabSize(c.w, c.h);
    EXPECT_EQ(g.Width(), c.width) << c.w << "x" << c.h;
    EXPECT_EQ(g.Height(), c.height) << c.w << "x" << c.h;
  }
}

}  // namespace
