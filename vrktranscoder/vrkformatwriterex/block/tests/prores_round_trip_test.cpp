#include <gtest/gtest.h>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"

#include <cstring>

using qvn::media::MediaFile;

using namespace blockfile;

namespace {

std::uint32_t BE32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

TEST(ProResBlockRoundTrip, EveryFieldComesBackAsAOneFieldFrameWithTheFrameHeader) {
  Sandbox box;
  const std::string source = box.File("source.prores");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 5 -c:v prores_ks -profile:v 2 "
                           "-flags +ildct+ilme -f rawvideo " + source);
  const std::string s = qvn::testsupport::ReadFile(source);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  // The expected elements: frame header, then each field of each frame.
  std::vector<Bytes> expected;
  std::vector<std::pair<std::size_t, std::size_t>> frames;
  for (std::size_t at = 0; at + 8 <= s.size();) {
    const std::size_t frame = BE32(bytes + at);
    ASSERT_GT(frame, 8u);
    ASSERT_EQ(std::memcmp(bytes + at + 4, "icpf", 4), 0);
    frames.emplace_back(at, frame);
    const std::uint8_t* header = bytes + at + 8;
    const std::size_t headerSize = std::size_t{header[0]} << 8 | header[1];
    std::size_t pos = at + 8 + headerSize;
    for (int f = 0; f < 2; ++f) {
      const std::size_t field = BE32(bytes + pos + 1);
      Bytes e(header, header + headerSize);
      e.insert(e.end(), bytes + pos, bytes + pos + field);
      expected.push_back(std::move(e));
      pos += field;
    }
    at += frame;
  }
  ASSERT_EQ(frames.size(), 5u);

  const std::string path = box.File("prores.mxf");
  {
    BaseProResVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
    ASSERT_EQ(w.Open(path), 0);
    WriterInit init = ImxInit(0);
    init.width = 1920;
    init.height = 1080;
    init.bitRate = 147000000;
    ASSERT_EQ(w.Initialize(init), 0);
    EXPECT_EQ(w.Info().m_nProResKind, 2);
    for (const auto& [at, size] : frames)
      ASSERT_EQ(w.WriteVideoFrameEx(bytes + at, static_cast<std::uint32_t>(size), nullptr, 0, 0), 0);
    EXPECT_EQ(w.WriteVideoFrameEx(bytes, 8 + 200, nullptr, 0, 0), -2) << "a frame shorter than its fields";
    w.CloseWriter();
  }
  CFormatVrkHandler h(MediaFile::kVrkImx, 0);
  h.SetWriterProbe([](const std::string&) { return false; });
  ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  ASSERT_EQ(h.InitVrkData(&info, nullptr, nullptr, true, nullptr), 0);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 6);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    std::uint8_t* data = nullptr;
    ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
    // The block stores sizes in 8-byte units: the element comes back padded.
    ASSERT_EQ(static_cast<std::size_t>(vi[0].nSize), (expected[i].size() + 7) / 8 * 8);
    EXPECT_EQ(0, std::memcmp(data, expected[i].data(), expected[i].size()));
    for (std::size_t k = expected[i].size(); k < static_cast<std::size_t>(vi[0].nSize); ++k) EXPECT_EQ(data[k], 0);
  }
}

TEST(ProResBlockRoundTrip, ProgressiveFramesComeBackWholeWithTheirFrameHeader) {
  Sandbox box;
  const std::string source = box.File("source.prores");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=50 -frames:v 6 -c:v prores_ks -profile:v 2 "
                           "-f rawvideo " + source);
  const std::string s = qvn::testsupport::ReadFile(source);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  std::vector<std::pair<std::size_t, std::size_t>> frames;
  for (std::size_t at = 0; at + 8 <= s.size();) {
    const std::size_t frame = BE32(bytes + at);
    ASSERT_GT(frame, 8u);
    ASSERT_EQ(std::memcmp(bytes + at + 4, "icpf", 4), 0);
    frames.emplace_back(at, frame);
    at += frame;
  }
  ASSERT_EQ(frames.size(), 6u);
  const std::string path = box.File("prores.mxf");
  {
    BaseProResVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
    ASSERT_EQ(w.Open(path), 0);
    WriterInit init = ImxInit(0);
    init.startTimecode = CTimeCode(10, 0, 0, 0, false, VrkTbx::VS_FIELD_PAL);
    init.videoSystem = 6;
    init.progressive = true;
    init.width = 1920;
    init.height = 1080;
    init.bitRate = 294000000;
    ASSERT_EQ(w.Initialize(init), 0);
    EXPECT_EQ(w.Info().m_nProgressive, 1);
    for (const auto& [at, size] : frames)
      ASSERT_EQ(w.WriteVideoFrameEx(bytes + at, static_cast<std::uint32_t>(size), nullptr, 0, 0), 0);
    w.CloseWriter();
  }
  CFormatVrkHandler h(MediaFile::kVrkImx, 0);
  h.SetWriterProbe([](const std::string&) { return false; });
  ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  ASSERT_EQ(h.InitVrkData(&info, nullptr, nullptr, true, nullptr), 0);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 6);
  EXPECT_EQ(info.m_nProgressive, 1);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const std::size_t expected = frames[i].second - 8;  // the frame without its size and "icpf"
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    std::uint8_t* data = nullptr;
    ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
    ASSERT_EQ(static_cast<std::size_t>(vi[0].nSize), (expected + 7) / 8 * 8);
    EXPECT_EQ(0, std::memcmp(data, bytes + frames[i].first + 8, expected));
  }
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  std::uint8_t* data = nullptr;
  EXPECT_NE(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0) << "one element a frame";
}

}  // namespace
