/*
 * Feeds CM2VHeader with hand-built bit sequences and with streams from ffmpeg, and checks the
 * fields it reads from them. The builder functions append one header each to a BitWriter, in the
 * bit layout of the MPEG video syntax, and Parsed runs the result through a CM2VStream into the
 * header parser. GetHeader returns the coding type of the picture it reaches, or 0 when there is
 * none to use. Many fields outlive a buffer, so several tests run one parser on successive buffers
 * and check what stays and what is replaced.
 */
#include <gtest/gtest.h>

#include "formathandlers/decoders/M2VHeader.h"
#include "formathandlers/decoders/tests/M2VTestSupport.h"

using m2vtest::BitWriter;
using m2vtest::Bytes;

namespace m2v_header_test {
namespace {

// The fields add up to 64 bits. The rate of 1000 is in units of 400 bits per second, and the last
// two zeros say that no quantiser matrices follow.
BitWriter& SequenceHeader(BitWriter& w, uint32_t width, uint32_t height, uint32_t frameRateCode = 3) {
  return w.StartCode(0xB3)
      .Put(width, 12)
      .Put(height, 12)
      .Put(3, 4)
      .Put(frameRateCode, 4)
      .Put(1000, 18)
      .Put(1, 1)
      .Put(112, 10)
      .Put(0, 1)
      .Put(0, 1)
      .Put(0, 1);
}

// Holds the upper bits of values begun in the sequence header: hExt above the twelve width bits, 2
// above the 18 rate bits and 3 above the ten buffer-size bits. n and d scale the frame rate by (n
// + 1) / (d + 1).
BitWriter& SequenceExtension(BitWriter& w, uint32_t chroma, uint32_t hExt, uint32_t n = 0, uint32_t d = 0,
                             uint32_t progressive = 0) {
  return w.StartCode(0xB5)
      .Put(1, 4)
      .Put(4, 4)
      .Put(8, 4)
      .Put(progressive, 1)
      .Put(chroma, 2)
      .Put(hExt, 2)
      .Put(0, 2)
      .Put(2, 12)
      .Put(1, 1)
      .Put(3, 8)
      .Put(0, 1)
      .Put(n, 2)
      .Put(d, 5);
}

BitWriter& Gop(BitWriter& w, uint32_t h, uint32_t m, uint32_t s, uint32_t p, uint32_t closed) {
  return w.StartCode(0xB8).Put(0, 1).Put(h, 5).Put(m, 6).Put(1, 1).Put(s, 6).Put(p, 6).Put(closed, 1).Put(0, 1);
}

// P and B pictures carry a forward vector field and B pictures a backward one as well. Other types
// have neither, so the header's length depends on the type.
BitWriter& Picture(BitWriter& w, uint32_t temporalReference, uint32_t type) {
  w.StartCode(0x00).Put(temporalReference, 10).Put(type, 3).Put(0xFFFF, 16);
  if (type == 2 || type == 3) w.Put(0, 1).Put(7, 3);
  if (type == 3) w.Put(0, 1).Put(7, 3);
  return w;
}

BitWriter& PictureCodingExtension(BitWriter& w, uint32_t structure, uint32_t topFirst, uint32_t progressive) {
  return w.StartCode(0xB5)
      .Put(8, 4)
      .Put(0xFFFF, 16)
      .Put(1, 2)
      .Put(structure, 2)
      .Put(topFirst, 1)
      .Put(0, 1)
      .Put(0, 1)
      .Put(1, 1)
      .Put(1, 1)
      .Put(0, 1)
      .Put(0, 1)
      .Put(0, 1)
      .Put(progressive, 1)
      .Put(0, 1);
}

// The filler has no zero byte, so it cannot be mistaken for another start code.
BitWriter& Slice(BitWriter& w) { return w.StartCode(0x01).Raw(Bytes(16, 0x11)); }

// Run starts the stream on the current bytes but does not reset the header. Assigning new bytes
// and calling Run again therefore acts like the next buffer of the same stream.
struct Parsed {
  explicit Parsed(const Bytes& b) : bytes(b), header(&stream) {}
  int Run() {
    stream.Start(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return header.GetHeader();
  }
  Bytes bytes;
  CM2VStream stream;
  CM2VHeader header;
};

}  // namespace

TEST(M2VBitReader, ReadsBigEndianBitsAndFindsStartCodes) {
  const Bytes data = {0xA5, 0x0F, 0x00, 0x00, 0x01, 0xB8, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};
  CM2VStream s;
  s.Start(data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(s.GetBits(3), 0x5u);
  // The three bits 101 come from 0xA5. The next nine join its remaining 00101 with the upper four
  // bits of 0x0F, giving 001010000, which is 0x50.
  EXPECT_EQ(s.GetBits(9), 0x050u);
  // The reader now stands in the middle of the second byte, and the search still finds the code
  // that begins at the third.
  EXPECT_EQ(s.NextStartCode(), 0xB8);
  EXPECT_EQ(s.GetBits(1), 1u);
  // Nothing more to find: the default code, and the reader stays inside the buffer.
  EXPECT_EQ(s.NextStartCode(), 0xB5);
  EXPECT_FALSE(s.HasData());
}

TEST(M2VHeader, SequenceWithoutExtensionIsMpeg1UntilAnExtensionFollows) {
  BitWriter w;
  SequenceHeader(w, 352, 288);
  Gop(w, 1, 2, 3, 4, 1);
  Picture(w, 5, 1);
  Slice(w);
  Parsed p(w.bytes());
  // Both fields start with values that are wrong for MPEG-1, so the checks below prove that the
  // parser overwrites them when no extension follows the sequence header.
  p.header.progressive_frame = 0;
  p.header.chroma_format = 2;
  EXPECT_EQ(p.Run(), 1);
  EXPECT_EQ(p.header.mpeg_version, 1u);
  EXPECT_EQ(p.header.chroma_format, 1);
  EXPECT_EQ(p.header.progressive_frame, 1u);
  EXPECT_EQ(p.header.width, 352);
  EXPECT_EQ(p.header.height, 288);
  EXPECT_EQ(p.header.bit_rate, 400000u);
  EXPECT_EQ(p.header.sequence_header_seen, 1u);
  EXPECT_EQ(p.header.gop_header_seen, 1u);
  EXPECT_EQ(p.header.closed_gop, 1u);
  EXPECT_EQ(p.header.time_code_hours, 1u);
  EXPECT_EQ(p.header.time_code_pictures, 4u);
  EXPECT_EQ(p.header.temporal_reference, 5);

  BitWriter w2;
  SequenceHeader(w2, 720, 576);
  SequenceExtension(w2, 2, 0);
  Picture(w2, 0, 1);
  PictureCodingExtension(w2, 3, 0, 0);
  Slice(w2);
  p.bytes = w2.bytes();
  EXPECT_EQ(p.Run(), 1);
  EXPECT_EQ(p.header.mpeg_version, 2u);
  EXPECT_EQ(p.header.chroma_format, 2);
  EXPECT_EQ(p.header.top_field_first, 0u);
  EXPECT_EQ(p.header.progressive_frame, 0u);
  // The extension's 2 sits above the 18 rate bits: 2 x 262144 x 400 = 209715200, plus the header's
  // 1000 x 400. The buffer size works the same way with ten bits, 3 x 1024 + 112 = 3184.
  EXPECT_EQ(p.header.bit_rate, 2u * 104857600u + 400000u);
  EXPECT_EQ(p.header.vbv_buffer_size, 3u * 1024u + 112u);
  // Values of the earlier buffer stay while no GOP header comes.
  EXPECT_EQ(p.header.gop_header_seen, 0u);
  EXPECT_EQ(p.header.time_code_hours, 1u);
  p.header.Init();
  EXPECT_EQ(p.header.time_code_hours, 0u);
  EXPECT_EQ(p.header.frame_rate, 25);
  EXPECT_EQ(p.header.picture_structure, 3);
}

TEST(M2VHeader, SequenceExtensionValues) {
  struct Case {
    uint32_t width, frameRateCode, hExt, n, d;
    uint16_t expectWidth;
    uint8_t expectRate;
  };
  // Rate code 4 is about 29.97, doubled by n = 1 and expected as 60; code 1 is about 23.98, halved
  // by d = 1 and expected as 12. A width of 0 with hExt 1 means 4096, and the reserved rate code 9
  // yields 0.
  for (const Case& c : {Case{720, 4, 0, 1, 0, 720, 60}, Case{0, 3, 1, 0, 0, 4096, 25}, Case{1920, 1, 0, 0, 1, 1920, 12},
                        Case{720, 9, 0, 0, 0, 720, 0}}) {
    SCOPED_TRACE(c.expectWidth);
    BitWriter w;
    SequenceHeader(w, c.width, 480, c.frameRateCode);
    SequenceExtension(w, 1, c.hExt, c.n, c.d);
    Picture(w, 0, 1);
    Slice(w);
    Parsed p(w.bytes());
    EXPECT_EQ(p.Run(), 1);
    EXPECT_EQ(p.header.width, c.expectWidth);
    EXPECT_EQ(p.header.frame_rate, c.expectRate);
  }
}

TEST(M2VHeader, UserDataTimecodeReplacesTheGopTimecode) {
  BitWriter w;
  Gop(w, 1, 1, 1, 1, 0);
  // The time digits are packed decimal, so byte 0x12 is read as hour 12, not 18. The group header
  // before it says 1:1:1:1, which makes the replacement visible.
  w.StartCode(0xB2).Raw({0x00, 0x54, 0x00, 0x53, 0x00, 0x4C, 0x00, 0x10, 0xAA, 0xAA, 0xAA, 0xAA, 0x01,
                         0x00, 0x00, 0x00, 0x12, 0x00, 0x34, 0x00, 0x56, 0x00, 0x87});
  Picture(w, 9, 2);
  Slice(w);
  Parsed p(w.bytes());
  EXPECT_EQ(p.Run(), 2);
  EXPECT_EQ(p.header.user_timecode_seen, 1u);
  EXPECT_EQ(p.header.time_code_hours, 12u);
  EXPECT_EQ(p.header.time_code_minutes, 34u);
  EXPECT_EQ(p.header.time_code_seconds, 56u);
  EXPECT_EQ(p.header.time_code_pictures, 7u);  // the top bit is not part of the value

  // A user-data block after the picture header clears the temporal reference.
  BitWriter w2;
  Picture(w2, 9, 2);
  w2.StartCode(0xB2).Raw({0x00, 0x54, 0x00, 0x53, 0x00, 0x4C, 0x00, 0x10, 0xAA, 0xAA, 0xAA, 0xAA, 0x01,
                          0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04});
  Slice(w2);
  p.bytes = w2.bytes();
  EXPECT_EQ(p.Run(), 2);
  EXPECT_EQ(p.header.temporal_reference, 0);
  EXPECT_EQ(p.header.time_code_hours, 1u);

  // Other user data leaves the timecode alone.
  BitWriter w3;
  // This block differs from the recognised ones in its eighth byte, 0x0F instead of 0x10. The hour
  // therefore stays at the 1 left by the previous buffer, while the seen flag drops back to 0.
  w3.StartCode(0xB2).Raw({0x00, 0x54, 0x00, 0x53, 0x00, 0x4C, 0x00, 0x0F, 0xAA, 0xAA, 0xAA, 0xAA, 1, 0xAA, 0xAA, 0xAA, 0x22});
  Picture(w3, 3, 1);
  Slice(w3);
  p.bytes = w3.bytes();
  EXPECT_EQ(p.Run(), 1);
  EXPECT_EQ(p.header.user_timecode_seen, 0u);
  EXPECT_EQ(p.header.time_code_hours, 1u);
  EXPECT_EQ(p.header.temporal_reference, 3);
}

TEST(M2VHeader, BadPicturesAndUnknownExtensions) {
  // One capture spans all the blocks below, so the counts accumulate and depend on the order of
  // the blocks.
  m2vtest::LogCapture log;
  for (uint32_t type : {0u, 4u}) {
    BitWriter w;
    Picture(w, 0, type);
    Slice(w);
    Parsed p(w.bytes());
    EXPECT_EQ(p.Run(), 0) << type;
  }
  {
    BitWriter w;
    // Extension number 4 is logged and passed over, and the B picture behind it is still found.
    w.StartCode(0xB5).Put(4, 4).Put(0, 28);
    Picture(w, 0, 3);
    Slice(w);
    Parsed p(w.bytes());
    EXPECT_EQ(p.Run(), 3);
    EXPECT_EQ(log.Count("CM2VHeader::GetExtHeader -  invalid extension code"), 1u);
  }
  {
    BitWriter w;
    w.StartCode(0xB7).Raw(Bytes(8, 0x22));
    Picture(w, 0, 1);
    Slice(w);
    Parsed p(w.bytes());
    EXPECT_EQ(p.Run(), 0);
    EXPECT_EQ(log.Count("No bytes left in buffer"), 0u);
  }
  {
    BitWriter w;
    // Here the bytes run out with no picture found, which returns 0 as well but is logged.
    SequenceHeader(w, 720, 576);
    w.Raw(Bytes(8, 0x22));
    Parsed p(w.bytes());
    EXPECT_EQ(p.Run(), 0);
    EXPECT_EQ(log.Count("No bytes left in buffer - Abort finding picture"), 1u);
    Parsed empty(Bytes{});
    EXPECT_EQ(empty.Run(), 0);
  }
}

TEST(M2VHeader, ReadsEveryPictureOfEncodedStreams) {
  qvn::testsupport::TempDir dir;
  struct Case {
    std::string codec;
    std::string extra;
    uint32_t version;
    uint8_t chroma;
    uint32_t progressive;
  };
  for (const Case& c :
       {Case{"mpeg2video", "-pix_fmt yuv422p -flags +ilme+ildct -top 1 -g 12 -bf 2", 2, 2, 0},
        Case{"mpeg1video", "-pix_fmt yuv420p -g 12 -bf 2", 1, 1, 1}}) {
    SCOPED_TRACE(c.codec);
    const std::string out = dir.File(c.codec + ".m2v");
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 14 -c:v " + c.codec + " " +
                             c.extra + " -f " + (c.codec == "mpeg1video" ? "mpeg1video " : "mpeg2video ") + out);
    const Bytes es = m2vtest::ReadBytes(out);
    const auto pictures = m2vtest::SplitMpegPictures(es);
    ASSERT_EQ(pictures.size(), 14u);
    std::string types;
    CM2VStream stream;
    // One stream and header serve all 14 pictures, since the size and rate read from a sequence
    // header must last through pictures that come without one.
    CM2VHeader header(&stream);
    for (const Bytes& picture : pictures) {
      stream.Start(picture.data(), static_cast<uint32_t>(picture.size()));
      // The returned type is 1 to 3 for a usable picture, so it becomes one digit. I P B B P B B P
      // reads 12332332, and a failed parse would show as 0.
      types += static_cast<char>('0' + header.GetHeader());
    }
    EXPECT_EQ(types.substr(0, 8), "12332332");
    EXPECT_EQ(header.mpeg_version, c.version);
    EXPECT_EQ(header.chroma_format, c.chroma);
    EXPECT_EQ(header.progressive_frame, c.progressive);
    EXPECT_EQ(header.width, 720);
    EXPECT_EQ(header.height, 576);
    EXPECT_EQ(header.frame_rate, 25);
    // MPEG-1 has no bits for the picture structure or the field order, so in that case 3 and 1 are
    // the parser's own values.
    EXPECT_EQ(header.picture_structure, 3);
    EXPECT_EQ(header.top_field_first, 1u);
  }
}

}  // namespace m2v_header_test
