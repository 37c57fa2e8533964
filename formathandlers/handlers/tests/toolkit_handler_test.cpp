// The toolkit handler over ffmpeg's XDCAM HD 422 files: refusal of other bit
// rates, description, frames in the server's KLV layout, sound of every
// track through the audio converter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/handlers/FormatHandlerSampleReader.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"
#include "formathandlers/handlers/toolkit/FormatTrimlockHandler.h"
#include "vrkdatareader/essence/EssenceHelpers.h"

using qvn::media::MediaFile;

namespace toolkit_handler_test {
namespace {

// Builds the ffmpeg arguments for 0.6 s of 25 frames per second, 15 frames, at a constant rate of
// mbps. Track i gets a tone of 400 + 200 x i Hz, so 400 and 600 Hz for two tracks, which makes
// swapped tracks show up in a comparison.
std::string XdcamArgs(int mbps, int tracks) {
  std::string a = "-f lavfi -i testsrc=size=1920x1080:rate=25 ";
  for (int i = 0; i < tracks; ++i) a += "-f lavfi -i sine=r=48000:f=" + std::to_string(400 + 200 * i) + " ";
  a += "-t 0.6 -map 0";
  // Input 0 is the picture, so the tones are inputs 1 to tracks. Each is mapped by itself and
  // becomes a separate mono track.
  for (int i = 1; i <= tracks; ++i) a += " -map " + std::to_string(i);
  const std::string b = std::to_string(mbps);
  a += " " + qvn::testsupport::Mpeg2CbrVideo() + "-pix_fmt yuv422p -b:v " + b + "M -minrate " + b + "M -maxrate " + b +
       "M -bufsize 17825792 -g 12 -bf 2 -flags +ildct+ilme -top 1 -c:a pcm_s24le -f mxf";
  return a;
}

// Takes ffmpeg's own packets and decoded sound of the same file as the reference, so pictures are
// compared byte for byte and sound sample by sample.
TEST(ToolkitHandler, ReadsXdcamHd422FramesAndEveryTrack) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("xdcam.mxf");
  qvn::testsupport::Ffmpeg(XdcamArgs(50, 2) + " '" + path + "'");
  const auto packets = handlertest::VideoPackets(dir, path);
  ASSERT_EQ(packets.size(), 15u);

  // Open mode 3 contains the bit of value 2, which makes the handler try the data track at every
  // picture.
  CFormatTrimlockHandler h(0, MediaFile::kHdXdcam, 3);
  ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(h.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  EXPECT_EQ(fields, 2);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 31);
  EXPECT_EQ(info.m_nVideoStandard, 4);
  EXPECT_EQ(info.m_nVideoBitrate, 50);
  EXPECT_EQ(info.m_nAudioChannels, 4) << "2 mono tracks: one group of 4";
  EXPECT_EQ(info.m_nAudioType, 3);
  EXPECT_TRUE(h.IsSrcClosed());
  int w = 0, hh = 0;
  h.GetVideoSize(&w, &hh);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(hh, 1080);

  // Sound is gathered per channel over the whole file and compared as one run, so the check does
  // not depend on how many samples each field holds.
  std::vector<std::vector<int32_t>> channels(2);
  size_t frame = 0;
  int status = 0;
  // Leaves only through the thrown status. The ASSERT_LT below stops the test should the handler
  // give more frames than the file has.
  while (true) {
    std::shared_ptr<zok::ISampleContainer> c;
    try {
      // Time codes count fields, two to a frame.
      c = h.ReadNextSamples(info, CTimeCode(static_cast<unsigned>(2 * frame), VrkTbx::VS_PAL));
    } catch (FormatHandlerSampleReader::ReadStatus s) {
      status = s;
      break;
    }
    ASSERT_LT(frame, packets.size());
    const auto v = c->GetVideoSampleList(nullptr, nullptr);
    ASSERT_EQ(v.size(), 1u);
    const auto buf = v[0]->GetData();
    EXPECT_EQ(buf->GetDataSize() % 512, 0u) << "padded to 512 bytes";
    const std::vector<uint8_t> expected = WrapKlvFrame(packets[frame].data(), packets[frame].size());
    ASSERT_EQ(buf->GetDataSize(), expected.size()) << "frame " << frame;
    EXPECT_EQ(std::memcmp(buf->GetInnerBuffer(), expected.data(), expected.size()), 0) << "frame " << frame;
    const auto a = c->GetAllAudioSamples();
    ASSERT_EQ(a.size(), 2u);
    for (const auto& s : a) {
      // One audio sample is one field with the slots one after another, so its size divided by the
      // slots is the length of a single channel's block.
      const int block = static_cast<int>(s->GetData()->GetDataSize()) / h.AudioSlots();
      ASSERT_EQ(block, 2944);
      for (int ch = 0; ch < 2; ++ch) {
        const auto got = handlertest::BlockSamples(s->GetData()->GetInnerBuffer(), ch, block);
        channels[static_cast<size_t>(ch)].insert(channels[static_cast<size_t>(ch)].end(), got.begin(), got.end());
      }
    }
    ++frame;
  }
  EXPECT_EQ(frame, packets.size());
  EXPECT_EQ(status, FormatHandlerSampleReader::ReadStatusEnd);
  for (int ch = 0; ch < 2; ++ch) {
    const auto expected = handlertest::S24be(
        handlertest::FfmpegBytes(dir, "-i '" + path + "' -map 0:a:" + std::to_string(ch) + " -f s24be"));
    // The two runs may differ in length, so only the common part is compared. At 48000 / 25 = 1920
    // samples per frame the check allows one frame to be missing: 15 frames need at least 14 x
    // 1920 = 26880 samples.
    const size_t n = std::min(expected.size(), channels[static_cast<size_t>(ch)].size());
    ASSERT_GE(n, frame * 1920 - 1920);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<long>(n), channels[static_cast<size_t>(ch)].begin()))
        << "channel " << ch;
  }
  // A seek lands on the first field of the edit unit holding it.
  int64_t reached = -1;
  // Field 9 is the second field of the edit unit that begins at field 8. The test asks only for an
  // even result.
  EXPECT_EQ(h.GoToSrcFieldOffset(9, &reached), 0);
  EXPECT_EQ(reached % 2, 0);
}

// At 35 Mbit/s the refusal comes from OpenSrc, which reads the rate in the first picture's
// sequence header.
TEST(ToolkitHandler, OtherBitRatesAreRefused) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("xdcam35.mxf");
  qvn::testsupport::Ffmpeg(XdcamArgs(35, 1) + " '" + path + "'");
  CFormatTrimlockHandler h(0, MediaFile::kHdXdcam, 3);
  EXPECT_EQ(h.OpenSrc(path.c_str()), -1);
}

}  // namespace

namespace {

// Clip description and handed-out audio count slots separately. Six tracks give 8 in both, but
// twelve give 12 in the description and 16 in the audio blocks, because the converter has its own
// slot sizes.
TEST(ToolkitHandler, ChannelSlotsOfTheClipAndOfTheHandedOutAudio) {
  struct Case {
    int tracks;
    int clipChannels;  // four-channel groups x 4
    int layout;
    int slots;  // of the handed-out blocks
  };
  for (const Case c : {Case{6, 8, 4, 8}, Case{12, 12, 3, 16}}) {
    qvn::testsupport::TempDir dir;
    const std::string path = dir.FileString("tracks.mxf");
    qvn::testsupport::Ffmpeg(XdcamArgs(50, c.tracks) + " '" + path + "'");
    CFormatTrimlockHandler h(0, MediaFile::kHdXdcam, 1);
    ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx info;
    ASSERT_EQ(h.InitVrkDataEx(&info, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(info.m_nAudioChannels, c.clipChannels) << c.tracks;
    EXPECT_EQ(info.m_nAudioType, c.layout) << c.tracks;
    // Comes before AudioSlots is checked because the converter is created by the first audio read.
    const auto s = h.ReadNextSamples(info, CTimeCode(0, VrkTbx::VS_PAL));
    EXPECT_EQ(h.AudioSlots(), c.slots);
    const auto audio = s->GetAllAudioSamples();
    ASSERT_EQ(audio.size(), 2u);
    for (const auto& a : audio) {
      // For twelve tracks a field is 16 x 2944 = 47104 bytes, for six 8 x 2944 = 23552.
      ASSERT_EQ(a->GetData()->GetDataSize(), static_cast<uint32_t>(c.slots * 2944));
      // Every track's channel has its own tone; the slots above are silent.
      for (int ch = 0; ch < c.slots; ++ch) {
        const auto v = handlertest::BlockSamples(a->GetData()->GetInnerBuffer(), ch, 2944);
        const bool sound = std::any_of(v.begin(), v.end(), [](int32_t x) { return x != 0; });
        EXPECT_EQ(sound, ch < c.tracks) << "slot " << ch << " of " << c.tracks << " tracks";
      }
    }
  }
}

}  // namespace

}  // namespace toolkit_handler_test
