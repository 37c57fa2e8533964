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

namespace {

// Every block of a file as the native reader reads it.
std::vector<Bytes> Blocks(const std::string& path) {
  std::vector<Bytes> blocks;
  VrkMXFReader r;
  EXPECT_EQ(r.Open(path.c_str()), 0u);
  VrkMXFInfo info;
  EXPECT_EQ(r.GetInfo(info), 0u);
  for (std::uint32_t b = 0; r.ReadBlock(b) == 0; ++b)
    blocks.emplace_back(r.GetBlockBuffer(), r.GetBlockBuffer() + r.GetBlockSize());
  return blocks;
}

TEST(VrkBlockRewrite, WritingWhatTheHandlerHandsOutGivesTheSameEssenceBlocks) {
  Sandbox box;
  const std::string first = box.File("first.mxf"), second = box.File("second.mxf");
  const auto frames = ImxFrames(40, 8);
  ASSERT_EQ(WriteImxFile(first, false, frames, 8), 0);

  CFormatVrkHandler h(31, 2);
  h.SetWriterProbe([](const std::string&) { return false; });
  ASSERT_EQ(h.OpenSrc(first.c_str()), 0);
  VrkMXFInfoEx info;
  ASSERT_EQ(h.InitVrkData(&info, nullptr, nullptr, true, nullptr), 0);
  std::vector<Frame> back;
  for (;;) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    std::uint8_t* data = nullptr;
    if (h.GetNextVideoData(&count, &vi, &data, nullptr, true) != 0) break;
    Frame f;
    f.picture.assign(data, data + vi[0].nSize);
    BlockAudioInfo* ai = nullptr;
    ASSERT_EQ(h.GetNextAudioData(&count, &ai, &data), 0);
    f.audio[0].assign(data, data + ai->nSize);
    f.audio[1].assign(data + ai->nSize, data + 2 * ai->nSize);
    back.push_back(std::move(f));
  }
  ASSERT_EQ(back.size(), frames.size());

  {
    BaseIMXVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, false);
    w.Info() = info;
    ASSERT_EQ(w.Open(second), 0);
    ASSERT_EQ(w.Initialize(ImxInit(8)), 0);
    for (std::size_t i = 0; i < back.size(); ++i) ASSERT_EQ(w.WriteFrame(ServerFrame(back[i], 2 * i)), 0);
    w.CloseWriter();
  }
  const auto a = Blocks(first), b = Blocks(second);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << "block " << i;
}

}  // namespace
