#include <gtest/gtest.h>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"

#include <cstring>

using namespace blockfile;

namespace {

// A server AVC-Intra picture: a private data block, then slice bytes.
Bytes ServerPicture(std::uint32_t n) {
  Bytes b(128, 0);
  b[0] = 0xFF, b[1] = 0xFE, b[2] = 0xFD, b[3] = 0xFC, b[7] = 1;
  const Bytes slices = Pattern(560000 - 128 + 64 * (n % 5), n);
  b.insert(b.end(), slices.begin(), slices.end());
  return b;
}

TEST(AvcIntraBlockRoundTrip, ServerPicturesComeBackByteIdentical) {
  Sandbox box;
  const std::string path = box.File("avci.mxf");
  std::vector<Frame> frames(30);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i].picture = ServerPicture(static_cast<std::uint32_t>(i));
    for (int k = 0; k < 2; ++k) frames[i].audio[k] = AudioField(8, 2944, 960, static_cast<std::uint32_t>(2 * i + k));
  }
  {
    BaseAVCIntraVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
    WriterInit init = ImxInit(8);
    ASSERT_EQ(w.Initialize(init), -1) << "no video format code in the clip information";
    w.Info().m_nVideoType = 11;  // AVC-Intra 100 interlaced: two audio fields a picture
    ASSERT_EQ(w.Open(path), 0);
    init.width = 1920;
    init.height = 1080;
    init.bitRate = 100000000;
    ASSERT_EQ(w.Initialize(init), 0);
    for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(w.WriteFrame(ServerFrame(frames[i], 2 * i)), 0) << i;
    w.CloseWriter();
  }
  CFormatVrkHandler h(31, 2);
  h.SetWriterProbe([](const std::string&) { return false; });
  ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  ASSERT_EQ(h.InitVrkData(&info, nullptr, nullptr, true, nullptr), 0);
  EXPECT_EQ(info.m_nVideoCodec, 11);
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

// DVCPRO 50 server frames: the video DIF blocks of a 625/50 frame.
TEST(DvcproBlockRoundTrip, ServerFramesComeBackByteIdentical) {
  Sandbox box;
  const std::string path = box.File("dvcpro.mxf");
  std::vector<Frame> frames(40);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i].picture = Pattern(288000 - 8 * (i % 3), static_cast<std::uint32_t>(i) + 500);
    for (int k = 0; k < 2; ++k) frames[i].audio[k] = AudioField(4, 2944, 960, static_cast<std::uint32_t>(2 * i + k));
  }
  {
    BaseDVCProVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, false);
    ASSERT_EQ(w.Open(path), 0);
    WriterInit init = ImxInit(4);
    init.height = 576;
    init.bitRate = 50000000;
    ASSERT_EQ(w.Initialize(init), 0);
    for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(w.WriteFrame(ServerFrame(frames[i], 2 * i)), 0) << i;
    w.CloseWriter();
  }
  CFormatVrkHandler h(31, 0);
  h.SetWriterProbe([](const std::string&) { return false; });
  ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  ASSERT_EQ(h.InitVrkData(&info, nullptr, nullptr, true, nullptr), 0);
  EXPECT_EQ(info.m_nVideoCodec, 9);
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
    ASSERT_EQ(0, std::memcmp(data + ai->nSize, frames[i].audio[1].data(), frames[i].audio[1].size()));
  }
}

}  // namespace
