/*
 * Writes block files from generated frames and checks them through the native reader, the
 * blockdump tool and the format handler. The first test compares sizes and bytes for two block
 * layouts. The rewrite tests pass what the handler hands out to a second writer and compare both
 * files block by block. In each read loop the picture is fetched first and its two audio fields
 * second.
 */
#include <gtest/gtest.h>

#include "vrktranscoder/vrkformatwriterex/block/tests/BlockDump.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"
#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "mxfmeta/native/VrkMXFReader.h"

#include <cstring>

using qvn::media::MediaFile;

using namespace blockfile;

namespace {

// One layout to test: the flag given to the writer, and the block size and format number the
// readers must then report. The two cases are 2 MiB blocks as format 1 and, with bavd, 8 MiB
// blocks as format 3.
struct LayoutCase {
  bool bavd;
  std::uint32_t blockSize;
  int fileBlockFormat;  // as the native reader names it
};

class VrkBlockRoundTrip : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(VrkBlockRoundTrip, FramesAndAudioFieldsComeBackByteIdentical) {
  Sandbox box;
  const std::string path = box.File("clip.mxf");
  // A frame takes about 247,000 bytes with its audio, so 24 frames (5.9 MB) overrun a 2 MiB block
  // and 60 frames (14.8 MB) an 8 MiB one. Fewer frames could leave the step from one block to the
  // next untested.
  const int frameCount = GetParam().bavd ? 60 : 24;
  const auto frames = ImxFrames(frameCount, 8);
  ASSERT_EQ(WriteImxFile(path, GetParam().bavd, frames, 8), 0);

  // The native reader takes the file as the block format it was asked for.
  VrkMXFReader native;
  ASSERT_EQ(native.Open(path.c_str()), 0u);
  EXPECT_TRUE(native.IsFooterFound());
  EXPECT_EQ(native.GetFileBlockFormat(), GetParam().fileBlockFormat);
  native.Close();

  // blockdump lists every picture and audio field with the size written.
  const BlockDump dump = RunBlockDump(path);
  EXPECT_EQ(dump.status, 0) << dump.text;
  EXPECT_NE(dump.header.find("block format " + std::to_string(GetParam().fileBlockFormat) + ", footer yes"),
            std::string::npos)
      << dump.text;
  // The counts are asserted, not just expected, because the loop below indexes both lists by
  // frame.
  ASSERT_EQ(dump.pictures.size(), frames.size()) << dump.text;
  ASSERT_EQ(dump.audio.size(), 2 * frames.size()) << dump.text;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(dump.pictures[i], frames[i].picture.size()) << i;
    // Audio is listed by field: frame 5 owns entries 10 and 11.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(dump.audio[2 * i + k], frames[i].audio[k].size()) << i;
  }

  CFormatVrkHandler h(MediaFile::kVrkImx, 2);
  // Set before OpenSrc, so the file is opened with a fixed answer; the handler must then report
  // the source as closed.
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
  // Not the channel count: the file was written with 8 channels, and the handler is expected to
  // report 2 here.
  EXPECT_EQ(info.m_byNumberOfAudioTracks, 2);
  // The media limits count fields, so 24 frames span 48.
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
    // This call points data at the audio, so the picture has to be compared before it.
    ASSERT_EQ(h.GetNextAudioData(&count, &ai, &data), 0);
    ASSERT_EQ(count, 2);
    // Both fields lie back to back in data. With 8 slots of 2944 bytes the second one starts at
    // offset 23552, which holds only because the two fields are of equal size.
    const std::size_t field = frames[i].audio[0].size();
    ASSERT_EQ(static_cast<std::size_t>(ai->nSize), field);
    EXPECT_EQ(0, std::memcmp(data, frames[i].audio[0].data(), field));
    EXPECT_EQ(0, std::memcmp(data + field, frames[i].audio[1].data(), field));
  }
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  std::uint8_t* data = nullptr;
  // One call past the last frame must answer kNoBlockYet instead of handing out another picture.
  EXPECT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), CFormatVrkHandler::kNoBlockYet);
}

INSTANTIATE_TEST_SUITE_P(Layouts, VrkBlockRoundTrip,
                         ::testing::Values(LayoutCase{false, 0x200000, 1}, LayoutCase{true, 0x800000, 3}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           // Test name suffixes must be unique and free of punctuation; these come
                           // out as Format1 and Format3Bavd.
                           return "Format" + std::to_string(info.param.fileBlockFormat) + (info.param.bavd ? "Bavd" : "");
                         });

}  // namespace

namespace {

// Every block of a file as the native reader reads it.
std::vector<Bytes> Blocks(const std::string& path) {
  // Each block is copied out before the next is read. The loop stops at the first nonzero result,
  // whether that is the end of the file or a read error, so callers have to check the number of
  // blocks themselves.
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

  CFormatVrkHandler h(MediaFile::kVrkImx, 2);
  h.SetWriterProbe([](const std::string&) { return false; });
  ASSERT_EQ(h.OpenSrc(first.c_str()), 0);
  VrkMXFInfoEx info;
  ASSERT_EQ(h.InitVrkData(&info, nullptr, nullptr, true, nullptr), 0);
  std::vector<Frame> back;
  for (;;) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    std::uint8_t* data = nullptr;
    // Any nonzero result ends the loop, a failure included; the size check after it catches frames
    // that went missing.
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
    // The inner scope destroys the writer before the second file is read back.
    BaseIMXVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, false);
    // The clip information read from the first file is put in place before Open, so the second
    // writer starts from it.
    w.Info() = info;
    ASSERT_EQ(w.Open(second), 0);
    ASSERT_EQ(w.Initialize(ImxInit(8)), 0);
    for (std::size_t i = 0; i < back.size(); ++i) ASSERT_EQ(w.WriteFrame(ServerFrame(back[i], 2 * i)), 0);
    w.CloseWriter();
  }
  const auto a = Blocks(first), b = Blocks(second);
  ASSERT_EQ(a.size(), b.size());
  // Without this check, two files that yielded no blocks would compare as equal.
  ASSERT_FALSE(a.empty());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << "block " << i;
}

// Writes FRAMES through the template T (BAVD blocks) from INFO: 0 or the
// first failure.
template <template <class> class T>
int WriteServerFrames(const std::string& path, const std::vector<Frame>& frames, const VrkMXFInfoEx& info,
                      const WriterInit& init) {
  // T supplies the codec layer over CVrkMxfFormatWriter, so one function serves several codecs.
  // The clip information is assigned before Open, and CloseWriter runs only if all frames were
  // taken.
  T<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
  w.Info() = info;
  if (int r = w.Open(path)) return r;
  if (int r = w.Initialize(init)) return r;
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (int r = w.WriteFrame(ServerFrame(frames[i], 2 * static_cast<std::int64_t>(i)))) return r;
  w.CloseWriter();
  return 0;
}

// What the handler hands out of PATH, as frames of two audio fields.
std::vector<Frame> HandedOut(const std::string& path, VrkMXFInfoEx& info) {
  // Returns an empty list if the file can't be opened or initialised. A picture whose audio
  // doesn't come as two fields ends the loop and is dropped, so callers compare the number of
  // frames. The caller's info is filled on the way.
  std::vector<Frame> back;
  CFormatVrkHandler h(MediaFile::kVrkImx, 2);
  h.SetWriterProbe([](const std::string&) { return false; });
  if (h.OpenSrc(path.c_str()) != 0 || h.InitVrkData(&info, nullptr, nullptr, true, nullptr) != 0) return back;
  for (;;) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    std::uint8_t* data = nullptr;
    if (h.GetNextVideoData(&count, &vi, &data, nullptr, true) != 0) break;
    Frame f;
    f.picture.assign(data, data + vi[0].nSize);
    BlockAudioInfo* ai = nullptr;
    if (h.GetNextAudioData(&count, &ai, &data) != 0 || count != 2) break;
    f.audio[0].assign(data, data + ai->nSize);
    f.audio[1].assign(data + ai->nSize, data + 2 * ai->nSize);
    back.push_back(std::move(f));
  }
  return back;
}

TEST(VrkBlockRewrite, AvcIntraAndDvcproRewrittenFromTheHandlerGiveTheSameEssenceBlocks) {
  using Writer = int (*)(const std::string&, const std::vector<Frame>&, const VrkMXFInfoEx&, const WriterInit&);
  struct Case {
    const char* what;
    Writer write;
    int videoType;  // preset in the clip information (0: none)
    int width, height, bitRate;
    std::size_t pictureSize;
  };
  const Case cases[] = {
      {"AVC-Intra 100", &WriteServerFrames<BaseAVCIntraVrkWriter>, 11, 1920, 1080, 100000000, 560000},
      {"DVCPRO 50", &WriteServerFrames<BaseDVCProVrkWriter>, 0, 720, 576, 50000000, 288000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string first = box.File("first.mxf"), second = box.File("second.mxf");
    // Forty frames come to about 24 MB for AVC-Intra and 13 MB for DVCPRO, more than one 8 MiB
    // block in both cases.
    std::vector<Frame> frames(40);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      frames[i].picture = Pattern(c.pictureSize, static_cast<std::uint32_t>(i) + 77);
      if (c.videoType != 0) {
        // Server AVC-Intra pictures start with a private data block.
        std::fill(frames[i].picture.begin(), frames[i].picture.begin() + 128, 0);
        // The marker and the 1 in byte 7 overwrite the start of the pattern, so the picture keeps
        // its size of 560000 bytes.
        frames[i].picture[0] = 0xFF, frames[i].picture[1] = 0xFE, frames[i].picture[2] = 0xFD;
        frames[i].picture[3] = 0xFC, frames[i].picture[7] = 1;
      }
      for (int k = 0; k < 2; ++k) frames[i].audio[k] = AudioField(8, 2944, 960, static_cast<std::uint32_t>(2 * i + k));
    }
    WriterInit init = ImxInit(8);
    init.width = c.width;
    init.height = c.height;
    init.bitRate = c.bitRate;
    VrkMXFInfoEx start;
    start.m_nCompressionType = c.videoType;
    ASSERT_EQ(c.write(first, frames, start, init), 0);
    VrkMXFInfoEx info;
    const auto back = HandedOut(first, info);
    ASSERT_EQ(back.size(), frames.size());
    // No preset this time: the writer works from the information the handler read, so a codec
    // setting lost on the way would show in the blocks.
    ASSERT_EQ(c.write(second, back, info, init), 0);
    const auto a = Blocks(first), b = Blocks(second);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << "block " << i;
  }
}

}  // namespace
