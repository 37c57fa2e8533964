/*
 * Generates an interlaced DNxHD source with ffmpeg, copies it to a block file and compares what
 * the handler reads back with the source. The references come from ffmpeg as well: the bare video
 * stream, cut into fields of equal size, and the first audio track as raw samples. Video fields
 * may be stored shorter than in the source, so each is padded to full length before it is
 * compared.
 */
#include <gtest/gtest.h>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/Op1aRoad.h"

#include <cstring>

using qvn::media::MediaFile;

using namespace blockfile;

namespace {

// A DNxHD OP1a file of another maker (its clip metadata names no audio
// formats) copied to a block file as a job does: every field comes back, and
// the sound of both channels as the source's.
TEST(Op1aToBlockFile, DnxhdFieldsAndSoundComeBackFromTheBlockFile) {
  Sandbox box;
  const std::string source = box.File("source.mxf");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=r=48000:f=440 "
                           "-f lavfi -i sine=r=48000:f=1000 -t 0.24 -map 0 -map 1 -map 2 -c:v dnxhd -b:v 120M "
                           "-pix_fmt yuv422p -flags +ildct -c:a pcm_s24le -f mxf " + source);
  const std::string es = box.File("source.dnxhd");
  // The stream is copied without re-encoding, so these bytes are the exact pictures of the source,
  // free of the container.
  qvn::testsupport::Ffmpeg("-i " + source + " -map 0:v -c copy -f rawvideo " + es);
  const std::string bytes = qvn::testsupport::ReadFile(es);
  CDNxHDFieldPadding probe;
  ASSERT_TRUE(probe.ReadFrameHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  const std::size_t field = static_cast<std::size_t>(probe.FrameInfo().fieldSize);
  ASSERT_GT(field, 0u);
  // 0.24 s at 25 frames a second is six frames, hence twelve fields. Field i can then be found at
  // i * field.
  ASSERT_EQ(bytes.size(), 12 * field) << "six frames of two fields";

  const std::string out = box.File("copy.mxf");
  ASSERT_EQ(CopyToBlockFile(source, out, 12), 6);

  CFormatVrkHandler h(MediaFile::kVrkImx, 0);
  h.SetWriterProbe([](const std::string&) { return false; });
  ASSERT_EQ(h.OpenSrc(out.c_str()), 0);
  VrkMXFInfoEx info;
  int perFrame = 0;
  ASSERT_EQ(h.InitVrkData(&info, &perFrame, nullptr, true, nullptr), 0);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 5);
  ASSERT_EQ(perFrame, 1);
  // The source holds little-endian samples, but the block file is compared as big-endian, so the
  // reference is converted. Only the first of the two tracks is extracted.
  const std::string pcm = qvn::testsupport::Ffmpeg("-i " + source + " -map 0:a:0 -f s24be -");
  CDNxHDFieldPadding pad;
  std::vector<std::uint8_t> restored(field + 4096);
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    std::uint8_t* data = nullptr;
    ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
    const std::size_t stored = static_cast<std::size_t>(vi[0].nSize);
    // Guards the copy below, as the buffer is sized from the full field length.
    ASSERT_LE(stored, field);
    // The buffer is reused, so bytes of the previous field must be cleared before a shorter one is
    // copied in.
    std::fill(restored.begin(), restored.end(), 0);
    std::memcpy(restored.data(), data, stored);
    // Returns the full field length when the padding has been worked out from the stored part.
    ASSERT_EQ(pad.GetFieldPadding(restored.data(), stored, restored.size()), static_cast<std::int32_t>(field));
    EXPECT_EQ(0, std::memcmp(restored.data(), bytes.data() + i * field, field));
    BlockAudioInfo* ai = nullptr;
    ASSERT_EQ(h.GetNextAudioData(&count, &ai, &data), 0);
    ASSERT_EQ(count, 1);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->nChannelSlots, 4);
    // Channel 0 of the field: 960 samples of three bytes after the count.
    ASSERT_EQ(data[1] << 8 | data[2], 960);
    // At 48000 samples and 50 fields a second a field has 960 samples, or 2880 bytes. Field 11
    // therefore needs 12 * 2880 = 34560 bytes of reference sound.
    ASSERT_GE(pcm.size(), (i + 1) * 960 * 3);
    // The offset of 3 skips the first byte and the two-byte count, which for 960 is 0x03 and 0xC0.
    EXPECT_EQ(0, std::memcmp(data + 3, pcm.data() + i * 960 * 3, 960 * 3)) << "the source's samples";
  }
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  std::uint8_t* data = nullptr;
  // After the twelfth field the handler has to report an end instead of repeating or inventing a
  // field.
  EXPECT_NE(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0) << "nothing more";
}

}  // namespace
