#include <gtest/gtest.h>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"

#include <cstring>

using qvn::media::MediaFile;

using namespace blockfile;

namespace {

// A server AVC-Intra picture: a private data block, then slice bytes.
Bytes ServerPicture(std::uint32_t n, std::size_t size) {
  Bytes b(128, 0);
  b[0] = 0xFF, b[1] = 0xFE, b[2] = 0xFD, b[3] = 0xFC, b[7] = 1;
  const Bytes slices = Pattern(size - 128 + 64 * (n % 5), n);
  b.insert(b.end(), slices.begin(), slices.end());
  return b;
}

TEST(AvcIntraBlockRoundTrip, ServerPicturesComeBackByteIdentical) {
  struct Case {
    const char* what;
    int videoType;  // interlaced: two audio fields a picture
    int bitRate;
    std::size_t pictureSize;
  };
  for (const Case& c : {Case{"AVC-Intra 100 1080i", 11, 100000000, 560000}, Case{"AVC-Intra 50 1080i", 13, 50000000, 270000}}) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string path = box.File("avci.mxf");
    std::vector<Frame> frames(30);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      frames[i].picture = ServerPicture(static_cast<std::uint32_t>(i), c.pictureSize);
      for (int k = 0; k < 2; ++k) frames[i].audio[k] = AudioField(8, 2944, 960, static_cast<std::uint32_t>(2 * i + k));
    }
    {
      BaseAVCIntraVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
      WriterInit init = ImxInit(8);
      ASSERT_EQ(w.Initialize(init), -1) << "no video format code in the clip information";
      w.Info().m_nCompressionType = c.videoType;
      ASSERT_EQ(w.Open(path), 0);
      init.width = 1920;
      init.height = 1080;
      init.bitRate = c.bitRate;
      ASSERT_EQ(w.Initialize(init), 0);
      for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(w.WriteFrame(ServerFrame(frames[i], 2 * i)), 0) << i;
      w.CloseWriter();
    }
    CFormatVrkHandler h(MediaFile::kVrkImx, 2);
    h.SetWriterProbe([](const std::string&) { return false; });
    ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx info;
    ASSERT_EQ(h.InitVrkData(&info, nullptr, nullptr, true, nullptr), 0);
    EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), c.videoType);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      std::uint8_t* data = nullptr;
      ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
      ASSERT_EQ(static_cast<std::size_t>(vi[0].nSize), frames[i].picture.size());
      ASSERT_EQ(0, std::memcmp(data, frames[i].picture.data(), frames[i].picture.size()));
      BlockAudioInfo* ai = nullptr;
      ASSERT_EQ(h.GetNextAudioData(&count, &ai, &data), 0);
      ASSERT_EQ(count, 2);
      ASSERT_EQ(0, std::memcmp(data, frames[i].audio[0].data(), frames[i].audio[0].size()));
      ASSERT_EQ(0, std::memcmp(data + ai->nSize, frames[i].audio[1].data(), frames[i].audio[1].size()));
    }
  }
}

// DVCPRO 50 and DVCPRO HD server frames: the video DIF blocks of a frame.
TEST(DvcproBlockRoundTrip, ServerFramesComeBackByteIdentical) {
  struct Case {
    const char* what;
    int height;
    int bitRate;
    std::size_t frameSize;
    std::uint32_t slots;
    int codec;
    std::size_t shorter;  // frame i is shorter by (i % 3) times this
  };
  // DVCPRO HD frames are of one size, which the writer keeps.
  for (const Case& c : {Case{"DVCPRO 50 625/50", 576, 50000000, 288000, 4, 9, 8},
                        Case{"DVCPRO HD 1080i 25", 1080, 100000000, 576000, 8, 8, 0}}) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string path = box.File("dvcpro.mxf");
    std::vector<Frame> frames(40);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      frames[i].picture = Pattern(c.frameSize - c.shorter * (i % 3), static_cast<std::uint32_t>(i) + 500);
      for (int k = 0; k < 2; ++k)
        frames[i].audio[k] = AudioField(c.slots, 2944, 960, static_cast<std::uint32_t>(2 * i + k));
    }
    {
      BaseDVCProVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, false);
      ASSERT_EQ(w.Open(path), 0);
      WriterInit init = ImxInit(static_cast<int>(c.slots));
      init.height = c.height;
      init.width = c.height == 1080 ? 1440 : 720;
      init.bitRate = c.bitRate;
      ASSERT_EQ(w.Initialize(init), 0);
      for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(w.WriteFrame(ServerFrame(frames[i], 2 * i)), 0) << i;
      w.CloseWriter();
    }
    CFormatVrkHandler h(MediaFile::kVrkImx, 0);
    h.SetWriterProbe([](const std::string&) { return false; });
    ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx info;
    ASSERT_EQ(h.InitVrkData(&info, nullptr, nullptr, true, nullptr), 0);
    EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), c.codec);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      std::uint8_t* data = nullptr;
      ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
      ASSERT_EQ(static_cast<std::size_t>(vi[0].nSize), frames[i].picture.size());
      ASSERT_EQ(0, std::memcmp(data, frames[i].picture.data(), frames[i].picture.size()));
      BlockAudioInfo* ai = nullptr;
      ASSERT_EQ(h.GetNextAudioData(&count, &ai, &data), 0);
      ASSERT_EQ(count, 2);
      ASSERT_EQ(0, std::memcmp(data, frames[i].audio[0].data(), frames[i].audio[0].size()));
      ASSERT_EQ(0, std::memcmp(data + ai->nSize, frames[i].audio[1].data(), frames[i].audio[1].size()));
    }
  }
}

}  // namespace
