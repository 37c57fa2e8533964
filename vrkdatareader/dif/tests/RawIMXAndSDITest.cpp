// Built raw IMX and recorded SDI files: payloads at their places, both
// directions, ends, positioning; a generated vertical interval timecode line.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/dif/RawIMXDataReader.h"
#include "vrkdatareader/dif/SDIDataReader.h"

namespace ts = qvn::testsupport;

namespace {

// Each byte of the file says its frame and place: a misplaced read shows.
std::string Patterned(size_t size, uint32_t frameSize) {
  std::string s(size, '\0');
  // The second term runs on through the file and the cast keeps the low 8 bits. With frames of
  // 876032 bytes, the first byte of frame 1 is 31 + 876032 % 251 = 31 + 42 = 73, where frame 0
  // starts with 0.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i / frameSize) * 31 + (i % 251));
  return s;
}

// Opens a reader over bytes in memory. The reader comes back even if Open fails, so callers check
// rc before they use it.
template <class R>
std::unique_ptr<R> OpenMem(const std::string& bytes, int32_t* rc) {
  auto r = std::make_unique<R>("x");
  auto* f = new CMemoryFileReader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "x.bin");
  f->OpenFile(nullptr, 0);
  *rc = r->Open(f, 0);
  return r;
}

// Runs the same checks for video and audio, which differ only in the size and offset of the
// payload within a frame. The 1000 bytes after the seventh frame must not count as a frame.
TEST(RawIMXDataReader, PayloadsBothWaysAndEnds) {
  constexpr uint32_t kFrame = CRawIMXDataReader::kFrameSize;
  const std::string file = Patterned(7 * kFrame + 1000, kFrame);  // more frames than the window holds
  struct Kind {
    bool audio;
    uint32_t size, offset;
  };
  for (const Kind k : {Kind{false, 250000, 0}, Kind{true, 30720, 250050}}) {
    SCOPED_TRACE(k.audio);
    int32_t rc = -9;
    std::unique_ptr<CRawIMXDataReader> r;
    if (k.audio) {
      r = OpenMem<CRawIMXAudioReader>(file, &rc);
    } else {
      r = OpenMem<CRawIMXVideoReader>(file, &rc);
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r->FrameCount(), 7u);
    uint32_t in = 1, out = 0;
    int32_t vs = 0;
    r->GetInOut(&in, &out, &vs);
    EXPECT_EQ(out, 14u);
    EXPECT_EQ(vs, 3);
    std::vector<uint8_t> buf(k.size);
    uint8_t* p = buf.data();
    uint32_t n = 0;
    double t = 0;
    // The refused read must leave the position alone, since the loop below still expects frame 0
    // first.
    EXPECT_EQ(r->GetNextData(&p, k.size - 1, &n, &t), 101);
    EXPECT_EQ(n, k.size);
    for (uint32_t i = 0; i < 7; ++i) {
      p = buf.data();
      ASSERT_EQ(r->GetNextData(&p, k.size, &n, &t), 0) << i;
      EXPECT_EQ(n, k.size);
      EXPECT_DOUBLE_EQ(t, 0.04 * i);
      EXPECT_TRUE(std::string(reinterpret_cast<char*>(buf.data()), n) == file.substr(i * kFrame + k.offset, k.size)) << i;
    }
    p = buf.data();
    // The end is reported as 2 here, while the DV and SDI readers report 100, so callers cannot
    // test for one code across all readers.
    EXPECT_EQ(r->GetNextData(&p, k.size, &n, &t), 2);  // the short tail is no frame
    for (int i = 6; i >= 0; --i) {
      // A null pointer with capacity 0 asks for the reader's own memory. This works for audio too,
      // because its payload is one contiguous piece of the frame.
      uint8_t* handed = nullptr;
      ASSERT_EQ(r->GetPrevData(&handed, 0, &n, &t), 0) << i;
      EXPECT_DOUBLE_EQ(t, 0.04 * i);
      EXPECT_TRUE(std::string(reinterpret_cast<char*>(handed), n) == file.substr(i * kFrame + k.offset, k.size)) << i;
    }
    EXPECT_EQ(r->GetPrevData(&p, k.size, &n, &t), 2);
    // 0.12 seconds at 0.04 per frame is the start of frame 3.
    double at = 0.12;
    ASSERT_EQ(r->GoToTimeOffset(&at), 0);
    p = buf.data();
    ASSERT_EQ(r->GetNextData(&p, k.size, &n, &t), 0);
    EXPECT_DOUBLE_EQ(t, 0.12);
  }
  int32_t rc = -9;
  auto a = OpenMem<CRawIMXAudioReader>(file, &rc);
  int32_t channels[1] = {};
  // The answer is 8 although the array has one slot, and that slot holds all eight channels, where
  // the DV reader fills one slot per channel.
  EXPECT_EQ(a->GetAudioChannels(channels, 1), 8);
  EXPECT_EQ(channels[0], 8);
}

// ---- vertical interval timecode ----

// 90 bits: sync pairs 1 0 every ten bits, the BCD digits and field mark at
// their places, the last 8 bits the check that brings the register to 0.
std::vector<uint8_t> VitcBits(int h, int m, int s, int f, bool fieldMark) {
  std::vector<uint8_t> b(90, 0);
  for (int i = 0; i < 90; i += 10) b[i] = 1;
  auto put = [&](int from, int count, int v) {
    // Digits go in lowest bit first: 4 becomes 0, 0, 1, 0.
    for (int i = 0; i < count; ++i) b[from + i] = (v >> i) & 1;
  };
  put(2, 4, f % 10);
  put(12, 2, f / 10);
  put(22, 4, s % 10);
  put(32, 3, s / 10);
  put(42, 4, m % 10);
  put(52, 3, m / 10);
  put(62, 4, h % 10);
  put(72, 2, h / 10);
  b[75] = fieldMark;
  // The check value is found by trying all 256. Each step rotates the register left by one and
  // XORs in the next bit, so the last eight bits each end up in a different register position and
  // exactly one value brings it to 0.
  for (int crc = 0; crc < 256; ++crc) {
    put(82, 8, crc);
    uint8_t check = 0;
    for (int i = 0; i < 90; ++i) check = uint8_t(((check << 1) ^ b[i]) ^ (check >> 7));
    if (check == 0) return b;
  }
  ADD_FAILURE() << "no check value";
  return b;
}

// A 1440-byte 4:2:2 line carrying BITS at 1.796875 Mb/s in 13.5 MHz luma,
// with a sample of middle level wherever a bit edge falls inside a sample.
std::string VitcLine(const std::vector<uint8_t>& bits, double start) {
  // A bit is about 7.51 samples wide, so 90 bits take about 676 of the 720 samples. A start up to
  // about 43 leaves room for all of them.
  const double width = 13.5 / 1.796875;
  std::string line(1440, '\0');
  for (int i = 0; i < 720; ++i) {
    // Even bytes are chroma, kept at the neutral value 128.
    line[2 * i] = char(128);
    const double a = (i - start) / width, z = (i + 1 - start) / width;
    auto level = [&](double x) { return (x >= 0 && x < 90) ? bits[size_t(x)] : uint8_t(0); };
    // The end of the sample is pulled back by the smallest possible step, so a bit edge exactly on
    // the sample boundary is not taken as lying inside it. A real edge inside gives 104, halfway
    // between 16 and 192.
    const uint8_t la = level(a), lz = level(std::nextafter(z, a));
    line[2 * i + 1] = char(la == lz ? (la ? 192 : 16) : 104);
  }
  return line;
}

TEST(SDIDataReader, VitcExtractor) {
  const CSDIDataReader::CVitcExtractor x;
  // One whole and two fractional starts, so bit edges fall at different points within the samples.
  for (const double start : {10.0, 17.4, 25.7}) {
    SCOPED_TRACE(start);
    const auto line = VitcLine(VitcBits(23, 59, 48, 24, true), start);
    const auto r = x.Extract(reinterpret_cast<const uint8_t*>(line.data()), 1440);
    ASSERT_TRUE(r.has_value());
    // The BCD digits of the line come out as plain binary numbers, one per byte.
    EXPECT_EQ(r->packed, (23u << 24) | (59u << 16) | (48u << 8) | 24u);
    EXPECT_TRUE(r->fieldMark);
  }
  auto bits = VitcBits(1, 2, 3, 4, false);
  const auto good = VitcLine(bits, 12);
  const auto r = x.Extract(reinterpret_cast<const uint8_t*>(good.data()), 1440);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->packed, 0x01020304u);
  EXPECT_FALSE(r->fieldMark);
  // This bit belongs to the units of seconds and turns 3 into 1. The line would still read as a
  // plausible 01:02:01:04, so only the check can reject it.
  bits[23] ^= 1;  // one bit wrong: the check fails
  const auto bad = VitcLine(bits, 12);
  EXPECT_FALSE(x.Extract(reinterpret_cast<const uint8_t*>(bad.data()), 1440).has_value());
  const std::string black(1440, char(16));
  EXPECT_FALSE(x.Extract(reinterpret_cast<const uint8_t*>(black.data()), 1440).has_value());
  // From sample 260 on, only about 61 of the 90 bits fit on the line.
  const auto late = VitcLine(VitcBits(1, 2, 3, 4, false), 260);  // starts past byte 400
  EXPECT_FALSE(x.Extract(reinterpret_cast<const uint8_t*>(late.data()), 1440).has_value());
}

// Builds a file from whole fields; an odd count leaves half a frame at the end. The pattern is
// laid down first because the counts and the timecode line overwrite parts of it.
std::string SdiFile(size_t halfFrames) {
  constexpr uint32_t kField = CSDIDataReader::kFieldSize;
  std::string file = Patterned(halfFrames * kField, CSDIDataReader::kFrameSize);
  for (size_t f = 0; f < halfFrames; ++f) {
    // Every field gets its own count, stored low byte first, so a sum shows which fields it was
    // made from.
    const uint16_t count = uint16_t(960 + f);
    file[f * kField + 62] = char(count & 0xFF);
    file[f * kField + 63] = char(count >> 8);
  }
  const auto line = VitcLine(VitcBits(10, 11, 12, 13, false), 30);
  // 1440 bytes replace 1440 bytes, so everything behind the line stays in place.
  file.replace(CSDIDataReader::kVitcLineOffset, 1440, line);
  return file;
}

// Uses a file that ends in half a frame to pin down where video, audio and positioning treat that
// half differently.
TEST(SDIDataReader, FramesAudioEndsAndTimecode) {
  constexpr uint32_t kFrame = CSDIDataReader::kFrameSize;
  constexpr uint32_t kField = CSDIDataReader::kFieldSize;
  const std::string file = SdiFile(5);  // two and a half frames
  int32_t rc = -9;
  auto v = OpenMem<CSDIVideoReader>(file, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(v->FieldCount(), 5u);
  ASSERT_TRUE(v->FirstTimecode().has_value());
  EXPECT_EQ(v->FirstTimecode()->packed, 0x0A0B0C0Du);
  // A timecode was found, yet the start field stays 0: it is reported but not applied.
  EXPECT_EQ(v->StartField(), 0u);
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  EXPECT_EQ(v->GetInOut(&in, &out, nullptr), -1);
  ASSERT_EQ(v->GetInOut(&in, &out, &vs), 0);
  EXPECT_EQ(out, 5u);

  ASSERT_EQ(v->GoToDataStart(), 0);
  std::vector<uint8_t> buf(kFrame);
  uint32_t n = 0;
  double t = 0;
  // Reading video forwards delivers the lone field as a short last unit.
  const uint32_t expect[] = {kFrame, kFrame, kField};
  for (int i = 0; i < 3; ++i) {
    uint8_t* p = buf.data();
    ASSERT_EQ(v->GetNextData(&p, kFrame, &n, &t), 0) << i;
    EXPECT_EQ(n, expect[i]);
    EXPECT_DOUBLE_EQ(t, 0.04 * i);
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == file.substr(size_t(i) * kFrame, n)) << i;
  }
  uint8_t* p = buf.data();
  EXPECT_EQ(v->GetNextData(&p, kFrame, &n, &t), 100);
  ASSERT_EQ(v->GoToDataEnd(), 0);
  // The data end is the start of the half frame, not the end of the file, so reading backwards
  // begins with the last whole frame and skips the half.
  EXPECT_EQ(v->ReadPosition(), 2u * kFrame);
  ASSERT_EQ(v->GetPrevData(&p, kFrame, &n, &t), 0);
  EXPECT_DOUBLE_EQ(t, 0.04);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == file.substr(kFrame, kFrame));
  // A field past the end gives 1 here, where the DV reader gives -1.
  EXPECT_EQ(v->GoToFieldOffset(6, nullptr), 1);
  double at = 0.05;
  ASSERT_EQ(v->GoToTimeOffset(&at), 0);
  EXPECT_DOUBLE_EQ(at, 0.04);
  EXPECT_EQ(v->ReadPosition(), uint64_t(kFrame));

  auto a = OpenMem<CSDIAudioReader>(file, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(a->GoToDataStart(), 0);
  std::vector<uint8_t> sound(CSDIDataReader::kAudioUnitSize);
  p = sound.data();
  EXPECT_EQ(a->GetNextData(&p, 23427, &n, &t), 101);
  EXPECT_EQ(n, 23428u);
  for (uint32_t fr = 0; fr < 2; ++fr) {
    p = sound.data();
    ASSERT_EQ(a->GetNextData(&p, 23428, &n, &t), 0);
    // The unit begins with the sum of both fields' counts, low byte first: 960 + 961 = 1921 for
    // the first frame, 962 + 963 = 1925 for the second.
    const uint32_t count = sound[0] | (sound[1] << 8) | (sound[2] << 16) | (uint32_t(sound[3]) << 24);
    EXPECT_EQ(count, (960 + 2 * fr) + (960 + 2 * fr + 1));
    for (uint32_t k = 0; k < 4; ++k) {
      for (uint32_t field = 0; field < 2; ++field) {
        // The unit pairs the two fields block by block. For k = 1 and field = 1, the bytes from
        // 438016 + 64 + 2928 = 441008 of the frame must lie at 4 + 3 * 2928 = 8788 of the unit.
        const size_t from = size_t(fr) * kFrame + field * kField + 64 + 2928 * k;
        EXPECT_TRUE(std::string(reinterpret_cast<char*>(sound.data()) + 4 + (2 * k + field) * 2928, 2928) ==
                    file.substr(from, 2928))
            << fr << " " << k << " " << field;
      }
    }
  }
  p = sound.data();
  EXPECT_EQ(a->GetNextData(&p, 23428, &n, &t), 100);  // half a frame has no audio unit
  ASSERT_EQ(a->GetPrevData(&p, 23428, &n, &t), 0);
  EXPECT_DOUBLE_EQ(t, 0.04);
  uint8_t* none = nullptr;
  EXPECT_EQ(a->GetPrevData(&none, 23428, &n, &t), 102);
}

}  // namespace
