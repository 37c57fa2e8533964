/*
 * Checks the two codecs whose server layout stores each field as its own sample. Encoded frames
 * are split by hand into what the server would hold, put into one container per frame, and joined
 * again by the codec's format helper. ProRes has to come back byte for byte, so its test rebuilds
 * the split from the sizes inside the frame. DNxHD fields lose their padding on the way and are
 * therefore judged by size and by decoded pictures.
 */
#include "formathandlers/helpers/VrkFormatHelperEx.h"
#include "formathandlers/helpers/tests/ServerFrames.h"
#include "vrkdatareader/essence/EssenceHelpers.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace serverframes;

namespace {

// The codec arguments go after the defaults, and for a repeated option ffmpeg takes the last one;
// this is how the DNxHD test replaces the 10-bit pixel format with yuv422p.
std::vector<std::uint8_t> Encode(const qvn::testsupport::TempDir& dir, const std::vector<std::string>& codec, int frames) {
  std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25",
                                "-frames:v", std::to_string(frames), "-pix_fmt", "yuv422p10le"};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.insert(argv.end(), {"-f", "rawvideo", dir.File("out.raw").string()});
  const auto r = qvn::testsupport::RunCommand(argv);
  EXPECT_TRUE(r.Ok()) << r.err;
  return ReadBytes(dir.File("out.raw"));
}

// ffmpeg ProRes frames, split into the servers' fields (frame header and one
// picture each), come back joined byte for byte.
TEST(ProResRoundTrip, ServerFieldsJoinToTheSourceFrame) {
  // The progressive round passes a single sample of structure 3, which lacks the 8 bytes before
  // the frame header, so the helper has to restore these even when there is nothing to join.
  for (bool interlaced : {true, false}) {
    qvn::testsupport::TempDir dir;
    std::vector<std::string> codec{"-c:v", "prores_ks", "-profile:v", "2"};
    if (interlaced) codec.insert(codec.end(), {"-flags", "+ildct", "-top", "1"});
    const auto stream = Encode(dir, codec, 3);
    auto helper = CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodec::kProRes);
    std::size_t at = 0;
    int frames = 0;
    while (at + 8 <= stream.size()) {
      // The leading size counts the whole frame including its own 8-byte prefix, so adding it to
      // the position lands on the next frame.
      const std::uint32_t size = Be32(stream.data() + at);
      ASSERT_LE(at + size, stream.size());
      const std::uint8_t* frame = stream.data() + at;
      // The header size is 16 bits, big-endian, and counts from the size field itself: 00 94 is
      // 148, which puts the first picture at byte 156 of the frame.
      const std::uint32_t headerSize = (std::uint32_t(frame[8]) << 8) | frame[9];
      const std::uint8_t* header = frame + 8;
      const std::uint8_t* pictures = header + headerSize;
      // Byte 0 of a picture is its own header length; the 32-bit size after it covers the whole
      // picture, so pictures + first is where the second field begins.
      const std::uint32_t first = Be32(pictures + 1);
      auto container = zok::CreateSampleContainer();
      std::vector<std::uint8_t> field1(header, header + headerSize);
      field1.insert(field1.end(), pictures, pictures + first);
      const auto scan = interlaced ? zok::scan_mode_Interlaced : zok::scan_mode_Progressive;
      container->AddSample(ServerSample(zok::VCodecFamily_ProRes, field1, 0,
                                        static_cast<zok::picture_structure>(interlaced ? 1 : 3), scan));
      if (interlaced) {
        // The second field repeats the frame header, which occurs once in the source, so the
        // helper must drop one of the two copies. Its picture runs to the end of the frame.
        std::vector<std::uint8_t> field2(header, header + headerSize);
        field2.insert(field2.end(), pictures + first, frame + size);
        container->AddSample(ServerSample(zok::VCodecFamily_ProRes, field2, 0, static_cast<zok::picture_structure>(2), scan));
      }
      ASSERT_EQ(helper->VrkToStandardFormat(container, 0), 0);
      const auto standard = OfVariant(*container, 2);
      ASSERT_EQ(standard.size(), 1u);
      EXPECT_TRUE(DataOf(standard[0]) == std::vector<std::uint8_t>(frame, frame + size)) << interlaced << " " << frames;
      at += size;
      ++frames;
    }
    // The loop also ends on a stream that is too short, so the count proves that all three frames
    // were compared.
    EXPECT_EQ(frames, 3);
  }
}

// ffmpeg DNxHD fields trimmed to the servers' form come back padded and
// decode to the source's pictures.
TEST(DnxHdRoundTrip, TrimmedServerFieldsDecodeToTheSource) {
  qvn::testsupport::TempDir dir;
  const auto stream = Encode(dir, {"-c:v", "dnxhd", "-b:v", "185M", "-flags", "+ildct", "-pix_fmt", "yuv422p"}, 3);
  DNxHDEssenceInfo info;
  ASSERT_TRUE(ParseDNxHDFrameHeader(stream.data(), stream.size(), info));
  const std::size_t fieldSize = static_cast<std::size_t>(info.fieldSize);
  // Three frames of two equal fields must fill the stream exactly, because the loop below finds
  // each field by multiplication.
  ASSERT_EQ(stream.size(), 3 * 2 * fieldSize);
  auto helper = CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodec::kDnxhd);
  std::string rebuilt;
  for (int f = 0; f < 3; ++f) {
    auto container = zok::CreateSampleContainer();
    for (int field = 0; field < 2; ++field) {
      // Fields follow one another in the stream, so field 1 of frame 1 is unit 2 * 1 + 1 = 3.
      const std::uint8_t* unit = stream.data() + (2 * f + field) * fieldSize;
      std::vector<std::uint8_t> stored(unit, unit + fieldSize);
      CDNxHDFieldPadding trim;
      // TrimField works on a copy, which leaves the stream intact for the comparison at the end;
      // the size it returns is what the server would store, and the resize drops the tail.
      stored.resize(trim.TrimField(stored.data(), stored.size()));
      // Without this check a trim that removed nothing would let the test pass without any padding
      // to restore.
      EXPECT_LT(stored.size(), fieldSize);
      container->AddSample(ServerSample(zok::VCodecFamily_VC3, stored, 0, static_cast<zok::picture_structure>(field + 1)));
    }
    ASSERT_EQ(helper->VrkToStandardFormat(container, 0), 0);
    const auto standard = OfVariant(*container, 2);
    ASSERT_EQ(standard.size(), 1u);
    const auto out = DataOf(standard[0]);
    // Both fields must be back at their full size whatever length each was trimmed to.
    ASSERT_EQ(out.size(), 2 * fieldSize);
    rebuilt.append(out.begin(), out.end());
  }
  qvn::testsupport::WriteFile(dir.File("rebuilt.dnxhd"), rebuilt);
  qvn::testsupport::WriteFile(dir.File("src.dnxhd"), std::string(stream.begin(), stream.end()));
  EXPECT_EQ(FrameMd5s("dnxhd", dir.File("rebuilt.dnxhd")), FrameMd5s("dnxhd", dir.File("src.dnxhd")));
}

}  // namespace
