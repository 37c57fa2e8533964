// MPEG audio elements in MXF: an ffmpeg OP-Atom file whose clip-wrapped
// essence is replaced by ffmpeg's MPEG audio frames, one KLV element each
// (padded to the partition's KAG with fill items), the rest of the old
// item's bytes a fill item so that every partition offset stays valid, and
// no edit-unit byte count in the index.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/proxy/MXFMPAudioReader.h"

namespace ts = qvn::testsupport;
using qvn::testsupport::Ffmpeg;

namespace {

std::string Klv(const std::string& key, const std::string& value) {
  std::string s = key;
  const uint32_t n = static_cast<uint32_t>(value.size());
  s += char(0x83);
  s += char(n >> 16);
  s += char(n >> 8);
  s += char(n);
  return s + value;
}

const std::string kFillKey("\x06\x0E\x2B\x34\x01\x01\x01\x02\x03\x01\x02\x10\x01\x00\x00\x00", 16);

struct Built {
  std::string file;
  std::vector<std::string> frames;
  uint64_t essenceAt = 0;
  uint32_t elementSize = 0;
};

Built Build(const ts::TempDir& dir) {
  Built b;
  const std::string mxf = dir.File("atom.mxf");
  Ffmpeg("-f lavfi -i sine=r=48000 -t 0.4 -ac 1 -c:a pcm_s16le -f mxf_opatom '" + mxf + "'");
  b.file = ts::ReadFile(mxf);
  // The index's edit-unit byte count (local tag 3F05) said 2 bytes a sample;
  // MPEG audio elements have none, so the reader measures the first element.
  const std::string eubc("\x3F\x05\x00\x04\x00\x00\x00\x02", 8);
  for (size_t i = b.file.find(eubc); i != std::string::npos; i = b.file.find(eubc, i + 8)) b.file[i + 7] = 0;
  const std::string mp2 = Ffmpeg("-f lavfi -i sine=r=48000:f=880 -t 0.3 -ac 2 -c:a mp2 -b:a 192k -f mp2 -");
  for (size_t i = 0; i + 576 <= mp2.size(); i += 576) b.frames.push_back(mp2.substr(i, 576));
  EXPECT_GE(b.frames.size(), 10u);
  // The clip-wrapped essence item.
  const std::string prefix("\x06\x0E\x2B\x34\x01\x02\x01\x01\x0D\x01\x03\x01", 12);
  const size_t at = b.file.find(prefix);
  EXPECT_NE(at, std::string::npos);
  const uint8_t first = uint8_t(b.file[at + 16]);
  const size_t berBytes = first < 0x80 ? 1 : 1 + (first & 0x7F);
  uint64_t len = first < 0x80 ? first : 0;
  for (size_t i = 1; i < berBytes; ++i) len = (len << 8) | uint8_t(b.file[at + 16 + i]);
  const size_t total = 16 + berBytes + len;
  b.essenceAt = at;
  const std::string key = b.file.substr(at, 16);

  CMXFMPAudioReader probe("probe");
  auto* f = new CMemoryFileReader(reinterpret_cast<const uint8_t*>(b.file.data()), b.file.size(), "a.mxf");
  f->OpenFile(nullptr, 0);
  EXPECT_EQ(probe.Open(f, 0), 0);
  const uint32_t kag = probe.HeaderPartition() ? probe.HeaderPartition()->kagSize : 0;
  std::string body;
  size_t elements = 0;
  for (const auto& frame : b.frames) {
    std::string element = Klv(key, frame);
    if (kag > 1 && element.size() % kag) element += Klv(kFillKey, std::string(kag - element.size() % kag - 20 + (kag < 20 ? kag : 0), '\0'));
    if (b.elementSize == 0) b.elementSize = static_cast<uint32_t>(element.size());
    EXPECT_EQ(element.size(), b.elementSize);
    if (body.size() + element.size() + 20 > total) break;
    body += element;
    ++elements;
  }
  body += Klv(kFillKey, std::string(total - body.size() - 20, '\0'));
  b.frames.resize(elements);
  b.file.replace(at, total, body);
  return b;
}

TEST(MXFMPAudioReader, ElementsByNumberForwardBackwardAndByTime) {
  ts::TempDir dir;
  const Built b = Build(dir);
  ASSERT_GE(b.frames.size(), 5u);
  CMXFMPAudioReader r("mp");
  auto* f = new CMemoryFileReader(reinterpret_cast<const uint8_t*>(b.file.data()), b.file.size(), "mp.mxf");
  f->OpenFile(nullptr, 0);
  ASSERT_EQ(r.Open(f, 0), 0);
  EXPECT_EQ(r.EssenceStart(), b.essenceAt);
  EXPECT_EQ(r.ElementSize(), b.elementSize);
  std::vector<VrkDataReader::AudioFormat> formats;
  EXPECT_EQ(r.GetAudioFormats(formats), 2);
  EXPECT_EQ(formats.at(0).sampleRate, 48000);
  EXPECT_EQ(formats.at(0).channels, 2);
  EXPECT_EQ(formats.at(0).formatCode, 2);

  std::vector<uint8_t> buf(4096);
  uint8_t* p = buf.data();
  uint32_t n = 0;
  double t = -1;
  EXPECT_EQ(r.GetNextData(&p, 575, &n, &t), 101);
  EXPECT_EQ(n, 576u);
  for (size_t i = 0; i < b.frames.size(); ++i) {
    ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 0) << i;
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == b.frames[i]) << i;
    EXPECT_NEAR(t, 0.024 * i, 1e-12);
  }
  // Backwards from the third element: the second, then the first, then the start.
  double at = 0.05;
  ASSERT_EQ(r.GoToTimeOffset(&at), 0);
  EXPECT_NEAR(at, 0.048, 1e-12);
  ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_NEAR(t, 0.048, 1e-12);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == b.frames[2]);
  ASSERT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == b.frames[2]);
  EXPECT_NEAR(t, 0.048, 1e-12);
  ASSERT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == b.frames[1]);
  ASSERT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == b.frames[0]);
  EXPECT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), 100);
  uint8_t* none = nullptr;
  EXPECT_EQ(r.GetNextData(&none, 4096, &n, &t), 102);
  ASSERT_EQ(r.GoToFieldOffset(5, nullptr), 0);  // 0.1 s: element 4
  ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == b.frames[4]);
  ASSERT_EQ(r.GoToDataEnd(), 0);
  EXPECT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 100);
}

}  // namespace
