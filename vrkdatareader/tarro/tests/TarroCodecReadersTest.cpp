// The per-codec archive video readers on archive files made by the block
// writer: ffmpeg frames put in the server's stored form behind a private data
// block, read back both ways and compared with the frames.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mediavocab/clipmeta/common/VideoType.h"
#include "mediavocab/codec/DVCProHelper.h"
#include "mxfmeta/native/tests/NativeTestSupport.h"
#include "testsupport/media.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "vrkdatareader/tarro/TarroCodecReaders.h"

namespace {

using nativetest::Bytes;
using nativetest::kFirstField;

struct StoredClip {
  int videoType;
  int standard;  // of the clip information: 2 SD 625, 4 HD 1080
  int progressive;
  int kind;  // VC-3 or ProRes quality
};

// One private data block of 128 bytes, as the server puts in front of a field.
Bytes PrivateBlock() {
  Bytes b(128, 0);
  const uint8_t head[8] = {0xFF, 0xFE, 0xFD, 0xFC, 0, 0, 0, 1};
  std::memcpy(b.data(), head, 8);
  return b;
}

// Writes ELEMENTS (each behind a private data block) as the pictures of an
// archive file of output block format FORMAT; one audio group per field.
std::string WriteArchive(nativetest::TempDir& dir, const std::string& name, int format, const StoredClip& clip,
                         const std::vector<Bytes>& elements, const Bytes& lead = PrivateBlock()) {
  VrkMXFInfo info;
  nativetest::FillInfo(info);
  info.m_nCompressionType = clip.videoType;
  info.m_nVideoStandard = clip.standard;
  info.m_nProgressive = clip.progressive;
  info.m_nDnxHdKind = clip.videoType == 5 ? clip.kind : 0;
  info.m_nProResKind = clip.videoType == 6 ? clip.kind : 0;
  if (clip.standard == 2) {
    info.m_nAspectRatio = 2;
    info.m_nStoredWidth = 720;
    info.m_nStoredHeight = 576;
  }
  const std::string path = dir.File(name);
  VrkMXFWriter w;
  EXPECT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, format), 0u);
  EXPECT_EQ(w.SetInfo(info), 0u);
  EXPECT_EQ(w.SetFirstField(kFirstField), 0u);
  const uint32_t fields = IsDoubleAudioVideoType(clip.videoType) ? 2 : 1;
  const Bytes audio(nativetest::kAudioBytesPerField * fields, 0);
  uint32_t audioInfo[19 * 2] = {};
  for (uint32_t f = 0; f < fields; ++f) {
    for (int c = 0; c < 4; ++c) audioInfo[19 * f + c] = 1;
    audioInfo[19 * f + 16] = nativetest::kAudioBytesPerField;
    audioInfo[19 * f + 17] = 4;
  }
  for (const Bytes& e : elements) {
    Bytes stored = lead;
    stored.insert(stored.end(), e.begin(), e.end());
    const uint32_t videoInfo[6] = {static_cast<uint32_t>(clip.videoType), static_cast<uint32_t>(stored.size()),
                                   static_cast<uint32_t>(info.m_nStoredWidth),
                                   static_cast<uint32_t>(info.m_nStoredHeight / 2), 0, 0};
    EXPECT_EQ(w.AddPicture(1, videoInfo, stored.data(), stored.size(), fields, audioInfo, audio.data(), audio.size(), 0,
                           nullptr, nullptr, 0),
              0u);
  }
  EXPECT_EQ(w.Close(), 0u);
  return path;
}

Bytes Encode(nativetest::TempDir& dir, const std::string& name, const std::string& size, int frames,
             const std::string& codec) {
  const std::string out = dir.File(name);
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v " + std::to_string(frames) + " " +
                           codec + " -f rawvideo '" + out + "'");
  const std::string data = qvn::testsupport::ReadFile(out);
  return Bytes(data.begin(), data.end());
}

std::vector<Bytes> Split(const Bytes& stream, size_t unit) {
  std::vector<Bytes> parts;
  for (size_t at = 0; at + unit <= stream.size(); at += unit)
    parts.emplace_back(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + unit));
  return parts;
}

// Every frame forward into a caller buffer, then backward from the end in the
// reader's own memory; both directions must give the same frames.
std::vector<Bytes> ReadBothWays(CTarroVideoReader& reader, size_t capacity) {
  std::vector<uint8_t> buffer(capacity);
  std::vector<Bytes> forward;
  for (;;) {
    uint8_t* p = buffer.data();
    uint32_t size = 0;
    const int32_t r = reader.GetNextData(&p, static_cast<uint32_t>(capacity), &size, nullptr);
    if (r == kVrkNoMoreData) break;
    EXPECT_EQ(r, 0) << "forward frame " << forward.size();
    if (r != 0) break;
    forward.emplace_back(buffer.begin(), buffer.begin() + size);
  }
  EXPECT_EQ(reader.GoToDataEnd(), 0);
  std::vector<Bytes> backward;
  for (;;) {
    uint8_t* p = nullptr;
    uint32_t size = 0;
    const int32_t r = reader.GetPrevData(&p, 0, &size, nullptr);
    if (r == kVrkNoMoreData) break;
    EXPECT_EQ(r, 0) << "backward frame " << backward.size();
    if (r != 0) break;
    backward.insert(backward.begin(), Bytes(p, p + size));
  }
  EXPECT_TRUE(backward == forward) << backward.size() << " frames backward, " << forward.size() << " forward";
  return forward;
}

// A read into a buffer too small: 101 with the size a retry needs, the reader
// where it stood (the retry gives the frame that was refused).
void ExpectRefusedThenRead(CTarroVideoReader& reader, const Bytes& frame, uint32_t small) {
  std::vector<uint8_t> buffer(small);
  uint8_t* p = buffer.data();
  uint32_t size = 0;
  ASSERT_EQ(reader.GetNextData(&p, small, &size, nullptr), kVrkBufferTooSmall);
  EXPECT_GT(size, small);
  for (int retry = 0; retry < 3; ++retry) {
    buffer.assign(size, 0);
    p = buffer.data();
    const int32_t r = reader.GetNextData(&p, size, &size, nullptr);
    if (r == kVrkBufferTooSmall) continue;
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(Bytes(buffer.begin(), buffer.begin() + size) == frame);
    return;
  }
  ADD_FAILURE() << "the size given with 101 never sufficed";
}

TEST(TarroCodecReaders, DNxHDFieldsPaddedBackToTheFrames) {
  struct Case {
    const char* codec;
    int frames, fieldsPerFrame, progressive, format;
  };
  const Case cases[] = {
      {"-vf setfield=tff -flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p", 6, 2, 0, 3},
      {"-c:v dnxhd -b:v 115M -pix_fmt yuv422p", 4, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    nativetest::TempDir dir;
    const Bytes stream = Encode(dir, "src.dnxhd", "1920x1080", c.frames, c.codec);
    const size_t fieldSize = stream.size() / static_cast<size_t>(c.frames * c.fieldsPerFrame);
    std::vector<Bytes> fields = Split(stream, fieldSize);
    for (Bytes& f : fields) {
      CDNxHDFieldPadding trim;
      f.resize(trim.TrimField(f.data(), f.size()));
      ASSERT_LT(f.size(), fieldSize);
    }
    const std::string path = WriteArchive(dir, "dnx.mxf", c.format, {5, 4, c.progressive, 1}, fields);
    CTarroDNxHDVideoReader reader(0, path);
    ASSERT_EQ(reader.Initialize(0), 0);
    const std::vector<Bytes> frames = ReadBothWays(reader, 2 * fieldSize + 1000);
    ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames));
    EXPECT_TRUE(frames == Split(stream, fieldSize * static_cast<size_t>(c.fieldsPerFrame)));
    // Room for the stored field but not for it padded: refused whole, frame 2 follows.
    const size_t small = fields[static_cast<size_t>(2 * c.fieldsPerFrame)].size() + 8;
    ASSERT_LT(small, fieldSize);
    ASSERT_EQ(reader.GoToFieldOffset(2 * c.fieldsPerFrame, nullptr), 0);
    ExpectRefusedThenRead(reader, frames[2], static_cast<uint32_t>(small));
  }
}

// The stored form of interlaced ProRes: the frame header and one picture per
// field, without the 8-byte frame container.
std::vector<Bytes> ProResFields(const Bytes& stream, std::vector<Bytes>& frames) {
  std::vector<Bytes> fields;
  for (size_t pos = 0; pos + 8 <= stream.size();) {
    const uint8_t* f = stream.data() + pos;
    const uint32_t frameSize = ReadUInt32BE(f);
    frames.emplace_back(f, f + frameSize);
    const uint16_t headerSize = ReadUInt16BE(f + 8);
    size_t pic = 8 + headerSize;
    for (int k = 0; k < 2; ++k) {
      const uint32_t picSize = ReadUInt32BE(f + pic + 1);
      Bytes field(f + 8, f + 8 + headerSize);
      field.insert(field.end(), f + pic, f + pic + picSize);
      fields.push_back(field);
      pic += picSize;
    }
    pos += frameSize;
  }
  return fields;
}

TEST(TarroCodecReaders, ProResFieldsJoinedToTheFrames) {
  nativetest::TempDir dir;
  const Bytes stream = Encode(dir, "src.prores", "1920x1080", 6,
                              "-vf setfield=tff -flags +ildct -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le");
  std::vector<Bytes> frames;
  const std::vector<Bytes> fields = ProResFields(stream, frames);
  ASSERT_EQ(fields.size(), 12u);
  for (int format : {3, 5}) {
    SCOPED_TRACE(format);
    const std::string path = WriteArchive(dir, "pr" + std::to_string(format) + ".mxf", format, {6, 4, 0, 2}, fields);
    CTarroProResVideoReader reader(0, path);
    ASSERT_EQ(reader.Initialize(0), 0);
    EXPECT_EQ(reader.PicturesPerFrame(), 2u);
    EXPECT_TRUE(ReadBothWays(reader, 4 << 20) == frames);
    // Times of the frames read backward: each frame's first field.
    ASSERT_EQ(reader.GoToDataEnd(), 0);
    uint8_t* p = nullptr;
    uint32_t size = 0;
    double t = -1;
    ASSERT_EQ(reader.GetPrevData(&p, 0, &size, &t), 0);
    EXPECT_NEAR(t, 0.2, 1e-9);
    ASSERT_EQ(reader.GoToFieldOffset(4, nullptr), 0);
    ExpectRefusedThenRead(reader, frames[2], 1000);
  }
}

// The conversions the program installs, as a test form: the server stores a
// DVCPRO frame with its DIF blocks in reverse order and an AVC-Intra frame
// without its first kAvcHeader bytes.
constexpr size_t kAvcHeader = 4096;
class TestFrameHelpers : public VrkDataReader::IVrkFrameHelpers {
 public:
  int ClassifyAvcIntraFrame(const uint8_t*, uint32_t) override { return 22; }
  uint32_t AnalyseDVCProFrameSize(const uint8_t*, uint32_t size, int videoSystem, int aspect) override {
    analysed = {videoSystem, aspect};
    return size % 80 == 0 ? size : 0;
  }
  bool ReorderDIFBlocks(const uint8_t* field, uint32_t size, int, int, uint8_t* frame, uint32_t frameSize) override {
    if (size != frameSize) return false;
    Reverse(field, size, frame);
    return true;
  }
  bool BuildAvcIntraFrameHeader(int formatIndex, const uint8_t* field, uint32_t size, std::vector<uint8_t>& frame,
                                int options) override {
    formatIndexes.push_back(formatIndex);
    optionsSeen.push_back(options);
    if (size < 1000) return false;
    // Options 1: no parameter sets, the stored frame as it is.
    frame.assign(options == 0 ? header.begin() : header.end(), header.end());
    frame.insert(frame.end(), field, field + size);
    return true;
  }
  static void Reverse(const uint8_t* from, size_t size, uint8_t* to) {
    for (size_t b = 0; b < size / 80; ++b) std::memcpy(to + (size / 80 - 1 - b) * 80, from + b * 80, 80);
  }
  std::vector<int> analysed, formatIndexes, optionsSeen;
  Bytes header;
};

// COUNT frames of ffmpeg's DVCPRO 50 (625 lines).
std::vector<Bytes> Dvcpro50Frames(nativetest::TempDir& dir, int count) {
  return Split(Encode(dir, "src.dv", "720x576", count, "-c:v dvvideo -pix_fmt yuv422p"), 288000);
}

// The frames as an archive stores them: each through TO.
std::vector<Bytes> StoredAs(const std::vector<Bytes>& frames, const std::function<Bytes(const Bytes&)>& to) {
  std::vector<Bytes> stored;
  for (const Bytes& f : frames) stored.push_back(to(f));
  return stored;
}

// Each reader is given the test's helpers.
class TarroInstalledHelpers : public ::testing::Test {
 protected:
  std::shared_ptr<TestFrameHelpers> m_helpers = std::make_shared<TestFrameHelpers>();
};

TEST_F(TarroInstalledHelpers, DVCProFramesReordered) {
  nativetest::TempDir dir;
  const std::vector<Bytes> frames = Dvcpro50Frames(dir, 5);
  ASSERT_EQ(frames.size(), 5u);
  const std::vector<Bytes> stored = StoredAs(frames, [](const Bytes& f) {
    Bytes s(f.size());
    TestFrameHelpers::Reverse(f.data(), f.size(), s.data());
    return s;
  });
  const std::string path = WriteArchive(dir, "dv.mxf", 3, {9, 2, 0, 0}, stored);
  CTarroDVCProVideoReader reader(0, path);
  reader.UseFrameHelpers(m_helpers);
  ASSERT_EQ(reader.Initialize(0), 0);
  EXPECT_EQ(reader.FrameSize(), 288000u);
  EXPECT_EQ(m_helpers->analysed, (std::vector<int>{3, 2}));  // 625/50, 4:3
  EXPECT_TRUE(ReadBothWays(reader, 288000) == frames);
  // Refused before reading: the next read gives the frame.
  ASSERT_EQ(reader.GoToFieldOffset(4, nullptr), 0);
  ExpectRefusedThenRead(reader, frames[2], 1000);
  // The private data block stays stripped whatever the caller's flags say.
  reader.AddFlags(CTarroVideoReader::kKeepPrivateData);
  reader.SetFlags(CVrkDataReader::kInitialFlags);
  EXPECT_EQ(reader.GetFlags() & CTarroVideoReader::kKeepPrivateData, 0u);
  ASSERT_EQ(reader.GoToDataStart(), 0);
  uint8_t* p = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(reader.GetNextData(&p, 0, &size, nullptr), 0);
  EXPECT_TRUE(Bytes(p, p + size) == frames[0]);

  // Frames the helpers do not understand, or no helpers at all: 45.
  const std::string odd = WriteArchive(dir, "odd.mxf", 3, {9, 2, 0, 0}, {Bytes(1001, 1), Bytes(1001, 2)});
  CTarroDVCProVideoReader unknown(0, odd);
  unknown.UseFrameHelpers(m_helpers);
  EXPECT_EQ(unknown.Initialize(0), 45);
  CTarroDVCProVideoReader without(0, path);
  without.UseFrameHelpers(nullptr);
  EXPECT_EQ(without.Initialize(0), 45);
}

// A reader given no helpers (as in a source plug-in, where no program
// set-up runs) reorders server-layout DVCPRO 50 with the codec vocabulary's:
// the video blocks of the frames read back are where ffmpeg put them.
TEST(TarroStandardHelpers, ServerLayoutDVCProReadsBackAsTheStandardFrames) {
  nativetest::TempDir dir;
  const std::vector<Bytes> frames = Dvcpro50Frames(dir, 3);
  ASSERT_EQ(frames.size(), 3u);
  // The server's layout of each frame.
  const std::vector<Bytes> stored = StoredAs(frames, [](const Bytes& f) {
    CVrkDVCProHelper toServer;
    Bytes server(f.size());
    uint32_t size = 0;
    EXPECT_TRUE(toServer.ExtractDIFSequences(f.data(), static_cast<uint32_t>(f.size()), server.data(), &size));
    server.resize(size);
    return server;
  });
  ASSERT_EQ(stored[0].size(), 259200u);
  const std::string path = WriteArchive(dir, "dv.mxf", 3, {9, 2, 0, 0}, stored);
  CTarroDVCProVideoReader reader(0, path);
  ASSERT_EQ(reader.Initialize(0), 0);
  EXPECT_EQ(reader.FrameSize(), 288000u);
  const std::vector<Bytes> read = ReadBothWays(reader, 288000);
  ASSERT_EQ(read.size(), frames.size());
  for (size_t i = 0; i < read.size(); ++i) {
    ASSERT_EQ(read[i].size(), 288000u) << i;
    EXPECT_EQ(0, std::memcmp(read[i].data() + 560, frames[i].data() + 560, 1200)) << i;
  }
}

TEST_F(TarroInstalledHelpers, MalformedPrivateDataRefusedAtOpening) {
  nativetest::TempDir dir;
  // A private data block claiming 0x7F00 units, far past the element.
  Bytes bad = PrivateBlock();
  bad[6] = 0x7F;
  const Bytes dv(288000, 0x11);
  const std::string path = WriteArchive(dir, "bad.mxf", 3, {9, 2, 0, 0}, {dv, dv}, bad);
  CTarroDVCProVideoReader dvcpro(0, path);
  dvcpro.UseFrameHelpers(m_helpers);
  EXPECT_EQ(dvcpro.Initialize(0), -13);
  // The generic reader refuses such an element instead of passing the block on.
  CTarroVideoReader generic(path);
  ASSERT_EQ(generic.Initialize(0), 0);
  generic.RemoveFlags(CTarroVideoReader::kKeepPrivateData);
  uint8_t* p = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(generic.GetNextData(&p, 0, &size, nullptr), -2);
}

TEST_F(TarroInstalledHelpers, AvcIntraHeaderRebuiltParameterSetsFirst) {
  nativetest::TempDir dir;
  const Bytes stream = Encode(dir, "src.h264", "1920x1080", 4,
                              "-vf setfield=tff -flags +ildct -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le");
  const std::vector<Bytes> frames = Split(stream, 568832);
  ASSERT_EQ(frames.size(), 4u);
  m_helpers->header.assign(frames[0].begin(), frames[0].begin() + kAvcHeader);
  std::vector<Bytes> stored;
  for (const Bytes& f : frames) stored.emplace_back(f.begin() + kAvcHeader, f.end());
  const std::string path = WriteArchive(dir, "avc.mxf", 3, {11, 4, 0, 0}, stored);
  CTarroAVCIntraVideoReader reader(0, path);
  reader.UseFrameHelpers(m_helpers);
  ASSERT_EQ(reader.Initialize(0), 0);
  EXPECT_EQ(reader.FormatIndex(), 10);  // AVC-Intra 100, 1080 lines, 25 frames

  // Capacity without a buffer, or a buffer without capacity: refused before reading.
  uint8_t* p = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(reader.GetNextData(&p, 100, &size, nullptr), kVrkBufferTooSmall);
  std::vector<uint8_t> buffer(frames[0].size());
  p = buffer.data();
  EXPECT_EQ(reader.GetNextData(&p, 0, &size, nullptr), kVrkBufferTooSmall);
  EXPECT_TRUE(m_helpers->optionsSeen.empty());
  // A frame larger than the buffer: 101 with its size, not a cut frame.
  p = buffer.data();
  EXPECT_EQ(reader.GetNextData(&p, 1000, &size, nullptr), kVrkBufferTooSmall);
  EXPECT_EQ(size, frames[0].size());

  std::vector<Bytes> read;
  for (;;) {
    p = buffer.data();
    const int32_t r = reader.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &size, nullptr);
    if (r == kVrkNoMoreData) break;
    ASSERT_EQ(r, 0);
    read.emplace_back(buffer.begin(), buffer.begin() + size);
  }
  ASSERT_EQ(read.size(), 4u);
  // The parameter sets come with the first frame delivered only.
  EXPECT_TRUE(read[0] == frames[0]);
  for (size_t i = 1; i < read.size(); ++i) EXPECT_TRUE(read[i] == stored[i]) << i;
  EXPECT_EQ(m_helpers->optionsSeen, (std::vector<int>{0, 0, 1, 1, 1}));
  for (int index : m_helpers->formatIndexes) EXPECT_EQ(index, 10);

  // A stored frame the builder refuses: 123.
  const std::string broken = WriteArchive(dir, "broken.mxf", 3, {11, 4, 0, 0}, {Bytes(500, 0), Bytes(500, 0)});
  CTarroAVCIntraVideoReader refused(0, broken);
  refused.UseFrameHelpers(m_helpers);
  ASSERT_EQ(refused.Initialize(0), 0);
  p = nullptr;
  EXPECT_EQ(refused.GetNextData(&p, 0, &size, nullptr), 123);
}

}  // namespace
