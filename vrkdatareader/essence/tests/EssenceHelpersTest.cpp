/*
 * Checks the essence helpers against real streams that ffmpeg encodes on the spot, and against
 * small hand-built buffers for the limits. The DNxHD tests cut one encoded stream into fields,
 * trim them to the stored form and pad them back. The ProRes tests split standard frames into
 * stored fields and expect the helper to join them into the same bytes. The KLV tests check the
 * sector arithmetic, the BER length forms and a round trip through the sample interface. Most
 * expected values come from the encoder's own output, so a failing ffmpeg run shows up as failures
 * in the tests that need it.
 */
#include "vrkdatareader/essence/EssenceHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

namespace {

using qvn::testsupport::ReadFile;
using qvn::testsupport::RunShell;
using qvn::testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

constexpr size_t kDnxFieldSize = 303104;  // VC-3 1242, one 1080i field

// Encodes FRAMES frames of a test pattern with ffmpeg and returns the raw stream.
Bytes Encode(const TempDir& dir, const std::string& name, const std::string& args, int frames = 2,
             const std::string& size = "1920x1080") {
  // The bytes come back as bare codec data, since the rawvideo muxer adds no container. The
  // caller's arguments stand after the input, so ffmpeg takes them as output options.
  const std::string out = dir.File(name);
  const auto r = RunShell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" + size +
                          ":rate=25 -frames:v " + std::to_string(frames) + " " + args + " -f rawvideo '" + out + "'");
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a failed
  // run the caller still goes on with whatever was read, so tests check the size or count before
  // they index into it.
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string data = ReadFile(out);
  return Bytes(data.begin(), data.end());
}

// Reads the big-endian entry that the row count byte selects, one past the last row in use: a
// count of 2 gives offset 0x170 + 8 = 0x178. The count must be below 68 for this to be an entry of
// the table.
uint32_t RowEntry(const uint8_t* field) {
  return ReadUInt32BE(field + CDNxHDFieldPadding::kRowTableOffset + 4u * field[CDNxHDFieldPadding::kRowCountOffset]);
}

// Encodes once for the whole suite and shares the result through a static pointer. Tests must
// treat the stream as read-only and take copies from Field, or they would depend on the order they
// run in.
class DNxHDFields : public ::testing::Test {
 protected:
  // The temporary directory goes away when this returns, which is fine because the stream is
  // already in memory.
  static void SetUpTestSuite() {
    TempDir dir;
    // The interlaced flags make the encoder code two fields per frame, so the two default frames
    // give four fields of 303104 bytes.
    stream_ = new Bytes(Encode(dir, "f.dnxhd", "-vf setfield=tff -flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p"));
  }
  static void TearDownTestSuite() { delete stream_; }
  static Bytes Field(size_t i) {
    return Bytes(stream_->begin() + i * kDnxFieldSize, stream_->begin() + (i + 1) * kDnxFieldSize);
  }
  static Bytes* stream_;
};
Bytes* DNxHDFields::stream_ = nullptr;

TEST_F(DNxHDFields, HeaderGivesTheFrameInformation) {
  // Field cuts by multiples of the field size without a check, so the stream must be exactly four
  // fields long: 4 * 303104 = 1212416 bytes.
  ASSERT_EQ(stream_->size(), 4 * kDnxFieldSize);
  CDNxHDFieldPadding pad;
  EXPECT_EQ(pad.FieldSize(), -1);
  // The first 1000 bytes are enough, as the header is parsed without the rest of the field.
  ASSERT_TRUE(pad.ReadFrameHeader(stream_->data(), 1000));
  const DNxHDEssenceInfo& info = pad.FrameInfo();
  EXPECT_EQ(info.compressionId, 1242);
  EXPECT_EQ(info.fieldsPerFrame, 2);
  EXPECT_EQ(info.fieldSize, int32_t(kDnxFieldSize));
  EXPECT_EQ(info.quality, 1);
  EXPECT_EQ(info.width, 1920);
  EXPECT_EQ(info.height, 1080);
  // A buffer long enough but without a known header must be refused, and the caller's record must
  // keep its initial zero id.
  Bytes junk(1000, 0x11);
  DNxHDEssenceInfo none;
  EXPECT_FALSE(ParseDNxHDFrameHeader(junk.data(), junk.size(), none));
  EXPECT_EQ(none.compressionId, 0);
}

// Trim then pad gives back every field byte for byte, through both ways of
// finding the data end (row-table entry set, or the stored length alone).
TEST_F(DNxHDFields, TrimAndPadRoundTrip) {
  for (bool clearEntry : {false, true}) {
    // One reader serves all four fields, as it would in a stream, while each field gets a new
    // writer. The field size the reader holds must therefore stay right from field to field.
    CDNxHDFieldPadding reader;
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(::testing::Message() << "field " << i << " clearEntry " << clearEntry);
      const Bytes original = Field(i);
      Bytes field = original;
      CDNxHDFieldPadding writer;
      const size_t stored = writer.TrimField(field.data(), field.size());
      ASSERT_LT(stored, original.size());
      // The stored form keeps exactly one zero after the last data byte, so the byte before the
      // final one is not zero.
      EXPECT_EQ(field[stored - 1], 0);
      EXPECT_NE(field[stored - 2], 0);
      // The entry counts from the end of the 640-byte header, not from the start of the field: a
      // stored length of 100640 is written as 100000.
      EXPECT_EQ(RowEntry(field.data()), stored - 640);
      // With the entry at zero the reader has only the stored length to find the end of the data,
      // which is the second way the test covers.
      if (clearEntry) std::memset(field.data() + 0x170 + 4 * field[0x16D], 0, 4);
      // The reader sees only the stored bytes; the rest of its buffer is stale.
      std::fill(field.begin() + stored, field.end(), 0xAB);
      EXPECT_EQ(reader.GetFieldPadding(field.data(), stored, field.size()), int32_t(kDnxFieldSize));
      // The entry exists only in the stored form. Unless the reader set it back to zero, the
      // comparison with the original below would fail.
      EXPECT_EQ(RowEntry(field.data()), 0u);
      EXPECT_TRUE(field == original);
    }
  }
}

TEST_F(DNxHDFields, PaddingLimits) {
  const Bytes original = Field(0);
  Bytes trimmed = original;
  CDNxHDFieldPadding writer;
  const size_t stored = writer.TrimField(trimmed.data(), trimmed.size());

  // A caller buffer smaller than the field: nothing is touched, the size tells.
  {
    // The capacity passed equals the stored length, so padding would run past the end of the
    // vector. The return value tells the caller how large a buffer to bring.
    CDNxHDFieldPadding pad;
    Bytes small(trimmed.begin(), trimmed.begin() + stored);
    const Bytes before = small;
    EXPECT_EQ(pad.GetFieldPadding(small.data(), small.size(), small.size()), int32_t(kDnxFieldSize));
    EXPECT_TRUE(small == before);
  }
  // A stored length at the field size returns it as is; a set entry is still cleared.
  {
    CDNxHDFieldPadding pad;
    Bytes full = original;
    EXPECT_EQ(pad.GetFieldPadding(full.data(), full.size(), full.size()), int32_t(kDnxFieldSize));
    EXPECT_TRUE(full == original);
    Bytes withEntry = original;
    // Writes by hand the entry a trim would leave if it cut nothing: 303104 - 640 = 302464, or
    // 0x49D80, stored big-endian as 00 04 9D 80.
    const uint32_t entry = uint32_t(kDnxFieldSize - 640);
    uint8_t* at = withEntry.data() + 0x170 + 4 * withEntry[0x16D];
    at[0] = uint8_t(entry >> 24), at[1] = uint8_t(entry >> 16), at[2] = uint8_t(entry >> 8), at[3] = uint8_t(entry);
    EXPECT_EQ(pad.GetFieldPadding(withEntry.data(), withEntry.size(), withEntry.size()), int32_t(kDnxFieldSize));
    EXPECT_TRUE(withEntry == original);
  }
  // A first field without a parsable header gives 0 for the whole stream.
  {
    // The same object takes both fields: the failure on the first is remembered, so the good field
    // after it also gives 0. The junk entry of 9 is cleared all the same, so clearing does not
    // depend on a valid header.
    CDNxHDFieldPadding pad;
    Bytes junk(1000, 0);
    junk[0x16D] = 2;
    junk[0x170 + 8 + 3] = 9;
    EXPECT_EQ(pad.GetFieldPadding(junk.data(), junk.size(), junk.size()), 0);
    EXPECT_EQ(RowEntry(junk.data()), 0u);
    Bytes good = trimmed;
    EXPECT_EQ(pad.GetFieldPadding(good.data(), stored, good.size()), 0);
  }
}

TEST(DNxHDTrim, MarkerAndZerosLeaveOneZero) {
  struct Case {
    Bytes tail;
    size_t keep;  // bytes of the tail kept
  };
  // The marker is cut first and then the run of zeros down to one. In the first case 12 00 00 00
  // and the marker become 12 00, so 2 bytes stay. Where no zero follows the data, as in the third
  // case, none is added, and a tail with neither marker nor zeros keeps its length.
  const Case cases[] = {
      {{0x12, 0, 0, 0, 0x60, 0x0D, 0xC0, 0xDE}, 2},
      {{0x12, 0, 0, 0}, 2},
      {{0x12, 0x34, 0x60, 0x0D, 0xC0, 0xDE}, 2},
      {{0x12, 0x34}, 2},
  };
  for (const Case& c : cases) {
    // The filler is not zero, so the search for the data end cannot run back past the tail and the
    // kept length is always 700 plus the case's count.
    Bytes field(700, 0x55);
    field[0x16D] = 70;  // no table entry written at 68 rows or more
    field.insert(field.end(), c.tail.begin(), c.tail.end());
    const Bytes before(field.begin(), field.begin() + 700);
    CDNxHDFieldPadding pad;
    EXPECT_EQ(pad.TrimField(field.data(), field.size()), 700 + c.keep);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), field.begin()));
  }
}

struct ProResPicture {
  size_t offset, size;
};

// Splits standard ProRes frames into the stored form: one frame header plus
// one picture per field, without the 8-byte container.
std::vector<Bytes> ToStoredFields(const Bytes& stream, std::vector<Bytes>& frames) {
  // Each stored field gets its own copy of the frame header, followed by one picture. The whole
  // frames, container included, are appended to FRAMES as the reference for the joined result.
  std::vector<Bytes> fields;
  size_t pos = 0;
  while (pos + 8 <= stream.size()) {
    // The frame size counts its own 8-byte container, which is why it both bounds the copy and
    // steps to the next frame.
    const uint32_t frameSize = ReadUInt32BE(stream.data() + pos);
    EXPECT_EQ(std::memcmp(stream.data() + pos + 4, "icpf", 4), 0);
    const uint8_t* f = stream.data() + pos;
    frames.emplace_back(f, f + frameSize);
    const uint16_t headerSize = ReadUInt16BE(f + 8);
    // The two bits above the lowest two of header byte 12 hold the interlace mode. Zero means
    // progressive, with one picture, and any other value means two.
    const bool interlaced = ((f[8 + 12] >> 2) & 3) != 0;
    size_t pic = 8 + headerSize;
    for (int p = 0; p < (interlaced ? 2 : 1); ++p) {
      // The picture size lies one byte into the picture header and covers that header too, so
      // adding it leads straight to the second picture.
      const uint32_t picSize = ReadUInt32BE(f + pic + 1);
      Bytes field(f + 8, f + 8 + headerSize);
      field.insert(field.end(), f + pic, f + pic + picSize);
      fields.push_back(field);
      pic += picSize;
    }
    // The pictures must fill the frame exactly. Bytes left over would be lost in the split, and
    // the joined frame could not match.
    EXPECT_EQ(pic, frameSize);
    pos += frameSize;
  }
  return fields;
}

TEST(ProResJoin, FieldsJoinToTheStandardFrames) {
  TempDir dir;
  struct Case {
    std::string args, size;
    uint32_t pictures, maxFrame;
  };
  // Covers interlaced and progressive frames at several sizes, because both the number of fields
  // to gather and the largest frame size depend on the header.
  const Case cases[] = {
      {"-vf setfield=tff -flags +ildct -c:v prores_ks -pix_fmt yuv422p10le", "1920x1080", 2, 0xFC000},
      {"-c:v prores_ks -pix_fmt yuv422p10le", "1280x720", 1, 0x7E000},
      {"-c:v prores_ks -pix_fmt yuv422p10le", "960x720", 1, 0x6C000},
      {"-vf setfield=tff -flags +ildct -c:v prores_ks -pix_fmt yuv422p10le", "720x576", 2, 0xD8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size + " " + c.args);
    std::vector<Bytes> frames;
    const std::vector<Bytes> fields = ToStoredFields(Encode(dir, "p.prores", c.args, 3, c.size), frames);
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(fields.size(), 3u * c.pictures);
    CVrkProResHelper helper;
    EXPECT_EQ(helper.Kind(), 2);
    // Starts at 1 so that the zero below must have been written by GetFrame.
    uint32_t size = 1;
    EXPECT_EQ(helper.GetFrame(size), nullptr);
    EXPECT_EQ(size, 0u);
    size_t frame = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      ASSERT_TRUE(helper.ParseFrame(fields[i].data(), fields[i].size())) << helper.LastError();
      const uint8_t* out = helper.GetFrame(size);
      // With two pictures per frame, fields 0, 2 and 4 leave the frame half built and must give
      // null, while 1, 3 and 5 complete frames 0, 1 and 2. With one picture every field completes
      // a frame. The same helper runs through all three frames, so its count has to start again
      // after each.
      if ((i + 1) % c.pictures != 0) {
        EXPECT_EQ(out, nullptr);
        continue;
      }
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(size, frames[frame].size());
      EXPECT_EQ(std::memcmp(out, frames[frame].data(), size), 0) << "frame " << frame;
      ++frame;
    }
    EXPECT_EQ(helper.PicturesPerFrame(), c.pictures);
    EXPECT_EQ(helper.MaxFrameSize(), c.maxFrame);
    EXPECT_EQ(helper.WorkBufferSize(), 2u * c.maxFrame);
  }
}

// One interlaced 720x576 ProRes frame as the server stores it: two fields.
std::vector<Bytes> OneInterlacedSdFrame(const TempDir& dir, std::vector<Bytes>& frames) {
  return ToStoredFields(
      Encode(dir, "p.prores", "-vf setfield=tff -flags +ildct -c:v prores_ks -pix_fmt yuv422p10le", 1, "720x576"),
      frames);
}

TEST(ProResJoin, MalformedFieldsCopyNothing) {
  TempDir dir;
  std::vector<Bytes> frames;
  const std::vector<Bytes> fields = OneInterlacedSdFrame(dir, frames);
  ASSERT_EQ(fields.size(), 2u);
  const Bytes& good = fields[0];
  const uint16_t headerSize = ReadUInt16BE(good.data());

  // The header size is the first big-endian 16-bit value of a stored field, so clearing two bytes
  // makes it 0.
  Bytes zeroHeader = good;
  zeroHeader[0] = zeroHeader[1] = 0;
  // The picture size occupies bytes 1 to 4 of the picture, so four bytes after the header stop one
  // short of its end.
  const Bytes shortField(good.begin(), good.begin() + headerSize + 4);
  // The picture header is whole here, but the size it states reaches one byte past the field.
  const Bytes truncatedPicture(good.begin(), good.end() - 1);
  struct Case {
    const Bytes* field;
    std::string error;
  };
  const Case cases[] = {
      {&zeroHeader, "Invalid frame header size retrived from buffer [0]"},
      {&shortField, "Invalid header size, out of frame, headerSize=[" + std::to_string(headerSize) + "]"},
      {&truncatedPicture, "Invalid picture size retrived, picture size=["},
  };
  for (const Case& c : cases) {
    Bytes output(0xD8000, 0xEE);
    CVrkProResHelper helper;
    ASSERT_TRUE(helper.ReadFrameHeader(good.data(), good.size()));
    // A value no frame would give, to show that a refused field leaves the caller's size alone.
    // The first good field then starts the frame afresh, whatever size comes in.
    uint32_t outSize = 7;
    EXPECT_FALSE(helper.AppendField(c.field->data(), c.field->size(), output.data(), output.size(), outSize));
    // A prefix match, because the last message goes on with sizes that depend on the encoder. The
    // wording is compared literally, so a changed message in the helper needs the same change
    // here.
    EXPECT_EQ(helper.LastError().rfind(c.error, 0), 0u) << helper.LastError();
    EXPECT_EQ(outSize, 7u);
    EXPECT_EQ(output[0], 0xEE);
    // The frame under construction is unharmed: the good fields still join.
    EXPECT_TRUE(helper.AppendField(fields[0].data(), fields[0].size(), output.data(), output.size(), outSize));
    EXPECT_TRUE(helper.AppendField(fields[1].data(), fields[1].size(), output.data(), output.size(), outSize));
    ASSERT_EQ(outSize, frames[0].size());
    EXPECT_EQ(std::memcmp(output.data(), frames[0].data(), outSize), 0);
  }
  // An output buffer too small for the joined frame gets nothing past its end.
  CVrkProResHelper helper;
  ASSERT_TRUE(helper.ReadFrameHeader(good.data(), good.size()));
  // Room for the first field plus the 8-byte container, which it fills exactly, and 16 guard bytes
  // that are left out of the capacity passed. The second field cannot fit, and the guard shows any
  // write past the limit.
  Bytes small(good.size() + 8 + 16, 0xEE);
  uint32_t outSize = 0;
  ASSERT_TRUE(helper.AppendField(fields[0].data(), fields[0].size(), small.data(), small.size() - 16, outSize));
  EXPECT_FALSE(helper.AppendField(fields[1].data(), fields[1].size(), small.data(), small.size() - 16, outSize));
  EXPECT_EQ(outSize, good.size() + 8);
  for (size_t i = small.size() - 16; i < small.size(); ++i) EXPECT_EQ(small[i], 0xEE);
}

// Takes one helper through three frames, joined in the caller's buffer, in the work buffer and in
// the caller's buffer again. Gathering every field is not enough for GetFrame: they must have gone
// into the work buffer.
TEST(ProResJoin, AFrameJoinedIntoTheCallersBufferIsNotHandedOutAsTheHelpers) {
  TempDir dir;
  std::vector<Bytes> frames;
  const std::vector<Bytes> fields = OneInterlacedSdFrame(dir, frames);
  ASSERT_EQ(fields.size(), 2u);
  CVrkProResHelper helper;
  ASSERT_TRUE(helper.ReadFrameHeader(fields[0].data(), fields[0].size()));
  Bytes output(0xD8000);
  uint32_t outSize = 0;
  ASSERT_TRUE(helper.AppendField(fields[0].data(), fields[0].size(), output.data(), output.size(), outSize));
  ASSERT_TRUE(helper.AppendField(fields[1].data(), fields[1].size(), output.data(), output.size(), outSize));
  ASSERT_EQ(outSize, frames[0].size());
  // The work buffer never held these bytes.
  uint32_t size = 1;
  EXPECT_EQ(helper.GetFrame(size), nullptr);
  EXPECT_EQ(size, 0u);
  // Joined into the work buffer, the same frame is handed out.
  ASSERT_TRUE(helper.ParseFrame(fields[0].data(), fields[0].size())) << helper.LastError();
  ASSERT_TRUE(helper.ParseFrame(fields[1].data(), fields[1].size())) << helper.LastError();
  const uint8_t* out = helper.GetFrame(size);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(size, frames[0].size());
  EXPECT_EQ(std::memcmp(out, frames[0].data(), size), 0);
  // The next frame goes to the caller's buffer again: the work buffer's
  // earlier frame, as large, is not handed out as this one.
  ASSERT_TRUE(helper.AppendField(fields[0].data(), fields[0].size(), output.data(), output.size(), outSize));
  ASSERT_TRUE(helper.AppendField(fields[1].data(), fields[1].size(), output.data(), output.size(), outSize));
  EXPECT_EQ(helper.GetFrame(size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(KlvFraming, FillMakesWholeSectors) {
  struct Case {
    size_t frame, fill, total;
  };
  // The overhead is 40 bytes, two keys of 16 and two lengths of 4. A frame of 471 makes 511 and
  // needs 1 byte of fill. A frame of 472 already makes 512, yet gets a whole further sector, so
  // the fill is never empty. A frame of 1000 makes 1040 and needs 496 to reach 1536.
  const Case cases[] = {{472, 512, 1024}, {471, 1, 512}, {0, 512 - 40, 512}, {1000, 496, 1536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    Bytes frame(c.frame, 0x42);
    const Bytes out = WrapKlvFrame(frame.data(), frame.size());
    ASSERT_EQ(out.size(), c.total);
    // The fill packet starts behind the 16-byte key, the 4-byte length and the frame itself.
    const size_t fillKey = 20 + c.frame;
    EXPECT_EQ(std::memcmp(out.data() + fillKey, kKlvFillKey, 16), 0);
    EXPECT_EQ(out[fillKey + 16], 0x83);
    EXPECT_EQ((size_t(out[fillKey + 17]) << 16) | (size_t(out[fillKey + 18]) << 8) | out[fillKey + 19], c.fill);
    for (size_t i = fillKey + 20; i < out.size(); ++i) ASSERT_EQ(out[i], 0);
  }
  // The two sides of the switch between forms: the largest value three bytes can hold, and the
  // first that needs four.
  EXPECT_EQ(EncodeBerLength(0xFFFFFF), (Bytes{0x83, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(EncodeBerLength(0x1000000), (Bytes{0x84, 0x01, 0x00, 0x00, 0x00}));
}

TEST(KlvFraming, ReadHeaderForms) {
  struct Case {
    Bytes length;
    bool ok;
    uint64_t value;
    size_t advance;
  };
  // The advance counts the 16-byte key and the length bytes: a short form gives 17, and 0x83 with
  // its three bytes gives 20. On failure it is 0, since the position must not move.
  const Case cases[] = {
      {{0x80}, true, 0, 17},
      {{0x05}, true, 5, 17},
      {{0x83, 0x01, 0x02, 0x03}, true, 0x010203, 20},
      {{0x84, 0x01, 0x02, 0x03, 0x04}, true, 0x01020304, 21},
      {{0x83, 0x01}, false, 0, 0},  // length bytes cut off
      {{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes b(kKlvPictureElementKey, kKlvPictureElementKey + 16);
    b.insert(b.end(), c.length.begin(), c.length.end());
    const uint8_t* pos = b.data();
    uint64_t length = 99;
    EXPECT_EQ(ReadKlvHeader(pos, b.size(), length), c.ok);
    EXPECT_EQ(size_t(pos - b.data()), c.advance);
    if (c.ok) {
      EXPECT_EQ(length, c.value);
    }
  }
  // A well-formed packet under the wrong key: only the picture element key is accepted, and the
  // position stays where it was.
  Bytes fill(kKlvFillKey, kKlvFillKey + 16);
  fill.push_back(0x05);
  const uint8_t* pos = fill.data();
  uint64_t length = 0;
  EXPECT_FALSE(ReadKlvHeader(pos, fill.size(), length));
  EXPECT_EQ(pos, fill.data());
  // A null position must be refused even though the caller claims 100 bytes there.
  const uint8_t* null = nullptr;
  EXPECT_FALSE(ReadKlvHeader(null, 100, length));
}

// Long-GOP frames wrapped through the sample interface unwrap to the same bytes.
TEST(KlvFraming, XdcamFramesRoundTrip) {
  TempDir dir;
  const Bytes stream = Encode(dir, "x.m2v", "-c:v mpeg2video -b:v 50M -g 12 -bf 2 -pix_fmt yuv422p", 3);
  ASSERT_GT(stream.size(), 1000u);
  // All three coded frames go in as one sample, so a single KLV packet holds the whole stream.
  auto src = zok::CreateVideoSample(zok::CreateVideoParameters(zok::VCodecFamily_Mpeg2), nullptr,
                                    zok::CreateBuffer(stream.data(), uint32_t(stream.size())), zok::TimeLimits());
  auto dst = zok::CreateVideoSample(zok::CreateVideoParameters(zok::VCodecFamily_Mpeg2), nullptr, zok::CreateBuffer(),
                                    zok::TimeLimits());
  WriteKlvWrappedFrame(src, dst);
  auto out = dst->GetData();
  ASSERT_EQ(out->GetDataSize() % 512, 0u);
  EXPECT_EQ(int(dst->GetParameters()->GetCodecVariant()), 1);
  const uint8_t* pos = out->GetInnerBuffer();
  uint64_t length = 0;
  ASSERT_TRUE(ReadKlvHeader(pos, out->GetDataSize(), length));
  // The packet length covers the picture data alone. The fill that rounds the buffer up to 512
  // bytes lies in its own packet.
  ASSERT_EQ(length, stream.size());
  EXPECT_EQ(std::memcmp(pos, stream.data(), stream.size()), 0);
}

}  // namespace
