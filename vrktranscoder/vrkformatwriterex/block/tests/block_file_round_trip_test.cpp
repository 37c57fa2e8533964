#include <gtest/gtest.h>

#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"
#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "mxfmeta/native/VrkMXFReader.h"

#include <cstring>

using namespace blockfile;

namespace {

struct LayoutCase {
  bool bavd;
  std::uint32_t blockSize;
  int fileBlockFormat;  // as the native reader names it
};

class VrkBlockRoundTrip : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(VrkBlockRoundTrip, FramesAndAudioFieldsComeBackByteIdentical) {
  Sandbox box;
  const std::string path = box.File("clip.mxf");
  const int frameCount = GetParam().bavd ? 60 : 24;
  const auto frames = ImxFrames(frameCount, 8);
  ASSERT_EQ(WriteImxFile(path, GetParam().bavd, frames, 8), 0);

  // The native reader takes the file as the block format it was asked for.
  VrkMXFReader native;
  ASSERT_EQ(native.Open(path.c_str()), 0u);
  EXPECT_TRUE(native.IsFooterFound());
  EXPECT_EQ(native.GetFileBlockFormat(), GetParam().fileBlockFormat);
  native.Close();

  CFormatVrkHandler h(31, 2);
  h.SetWriterProbe([](const std::string&) { return false; });
  ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
  EXPECT_TRUE(h.IsSrcClosed());
  EXPECT_EQ(h.GetBlockSize(), GetParam().blockSize);
  VrkMXFInfoEx info;
  int fieldsPerFrame = 0, maxFrame = 0;
  ASSERT_EQ(h.InitVrkData(&info, &fieldsPerFrame, &maxFrame, true, nullptr), 0);
  EXPECT_EQ(fieldsPerFrame, 2);
  EXPECT_EQ(maxFrame, 250000);
  EXPECT_EQ(info.m_nVideoSystem, 3);
  EXPECT_EQ(info.m_byNumberOfAudioTracks, 2);
  EXPECT_EQ(static_cast<int>(info.m_ulMediaLimitOut - info.m_ulMediaLimitIn), 2 * frameCount);

  for (int i = 0; i < frameCount; ++i) {
    SCOPED_TRACE(i);
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    std::uint8_t* data = nullptr;
    ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(static_cast<std::size_t>(vi[0].nSize), frames[i].picture.size());
    EXPECT_EQ(0, std::memcmp(data, frames[i].picture.data(), frames[i].picture.size()));
    BlockAudioInfo* ai = nullptr;
    ASSERT_EQ(h.GetNextAudioData(&count, &ai, &data), 0);
    ASSERT_EQ(count, 2);
    const std::size_t field = frames[i].audio[0].size();
    ASSERT_EQ(static_cast<std::size_t>(ai->nSize), field);
    EXPECT_EQ(0, std::memcmp(data, frames[i].audio[0].data(), field));
    EXPECT_EQ(0, std::memcmp(data + field, frames[i].audio[1].data(), field));
  }
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  std::uint8_t* data = nullptr;
  EXPECT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), CFormatVrkHandler::kNoBlockYet);
}

INSTANTIATE_TEST_SUITE_P(Layouts, VrkBlockRoundTrip,
                         ::testing::Values(LayoutCase{false, 0x200000, 1}, LayoutCase{true, 0x800000, 3}));

}  // namespace
