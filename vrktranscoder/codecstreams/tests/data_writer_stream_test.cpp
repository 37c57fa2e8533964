/*
 * Checks the buffered output stream through the function pointers of its record, the way a codec
 * would use it. In most tests a recording factory replaces the real writer and notes the size and
 * content of each accepted write, the closes and the deletions, so the tests can see where the
 * stream cut the bytes. The last test uses the real factory and reads the file back. The notes
 * live in a Record outside the writer because done destroys the writer, so the Record has to
 * outlive the stream.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrktranscoder/codecstreams/DataWriterStream.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

namespace kit = qvn::platform::codec::kit;
using VrkEncoder::OpenDataWriterStream;

namespace {

// What the writers of a RecordingFactory saw.
struct Record {
  // One entry per accepted write; a refused write leaves none.
  std::vector<std::vector<std::uint8_t>> writes;
  int closes = 0, deletes = 0;
  // The default of -1 means no write fails, and 0 makes the first one fail.
  int failAfter = -1;  // writes that succeed before every later one fails
};

class RecordingWriter : public IVrkDataWriter {
 public:
  explicit RecordingWriter(Record& r) : m_r(r) {}
  ~RecordingWriter() override { ++m_r.deletes; }
  int Open(const std::string&, std::uint32_t) override { return 0; }
  int Close() override { return ++m_r.closes, 0; }
  int WriteData(const void* data, std::uint32_t n, std::uint32_t& written) override {
    // Refused writes are not recorded, so once the limit is reached the size stays there and the
    // failure is permanent.
    if (m_r.failAfter >= 0 && static_cast<int>(m_r.writes.size()) >= m_r.failAfter) return written = 0, 1;
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Copies the bytes, since the stream reuses its buffer after the call.
    m_r.writes.emplace_back(p, p + n);
    written = n;
    return 0;
  }
  int SeekPos(std::uint64_t) override { return 0; }
  bool IsOpen() const override { return true; }
  void DeleteFile(const std::string&) override {}
  std::string GetFileName() const override { return {}; }
  void SetReportHandler(VrkCommon::IReportHandler*) override {}

 private:
  Record& m_r;
};

// Replaces only the creation of writers and ignores the path, which is why the tests can pass "x".
class RecordingFactory : public VrkFormatDataWriterFactoryImpl {
 public:
  explicit RecordingFactory(Record& r) : VrkFormatDataWriterFactoryImpl(false), m_r(r) {}
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string&, std::uint32_t) override {
    return std::make_unique<RecordingWriter>(m_r);
  }

 private:
  Record& m_r;
};

// Values count up from the start value and wrap after 255: 160 bytes from 100 run to 255 and then
// 0 to 3. A lost or swapped byte therefore shows in a comparison.
std::vector<std::uint8_t> Ramp(std::size_t n, std::uint8_t from = 0) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

std::vector<std::size_t> Sizes(const Record& r) {
  std::vector<std::size_t> s;
  for (const auto& w : r.writes) s.push_back(w.size());
  return s;
}

constexpr std::uint32_t kSize = 64;

}  // namespace

// Each case first brings the buffer to a given fill, then makes the copy under test and checks
// which writes it caused.
TEST(DataWriterStream, CopyGathersAndWritesWholeBuffers) {
  struct Case {
    const char* name;
    std::uint32_t prefill;  // bytes copied first
    std::uint32_t copy;     // then this many
    std::vector<std::size_t> writes;
    std::uint32_t fill;  // buffered after
  } cases[] = {
      {"small copy stays buffered", 0, 10, {}, 10},
      {"exactly the free room writes one buffer", 24, 40, {kSize}, 0},
      {"two and a half buffers into an empty one", 0, kSize * 5 / 2, {kSize, kSize}, kSize / 2},
      {"one byte short of full stays buffered", 0, kSize - 1, {}, kSize - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r;
    kit::ByteStream* s = OpenDataWriterStream("x", kSize, std::make_shared<RecordingFactory>(r));
    ASSERT_NE(s, nullptr);
    // The second run starts at 100, so with a prefill of 24 its bytes (100 to 139) cannot be
    // mistaken for the first ones (0 to 23).
    const auto first = Ramp(c.prefill), second = Ramp(c.copy, 100);
    if (c.prefill) {
      ASSERT_EQ(s->push(s, first.data(), c.prefill), c.prefill);
    }
    ASSERT_EQ(s->push(s, second.data(), c.copy), c.copy);
    EXPECT_EQ(Sizes(r), c.writes);
    // The fill is not visible through the record, so it is checked by way of the free room.
    EXPECT_EQ(s->freeSpace(s), kSize - c.fill);
    // Done writes the rest; the bytes arrive in order and whole.
    s->done(s, 1);
    std::vector<std::uint8_t> all, expected(first);
    expected.insert(expected.end(), second.begin(), second.end());
    for (const auto& w : r.writes) all.insert(all.end(), w.begin(), w.end());
    EXPECT_EQ(all, expected);
    EXPECT_EQ(r.closes, 1);
    EXPECT_EQ(r.deletes, 1);
    s->release(s);
    EXPECT_EQ(r.closes, 1) << "free after done only frees the record";
  }
}

TEST(DataWriterStream, RequestAndConfirm) {
  Record r;
  kit::ByteStream* s = OpenDataWriterStream("x", kSize, std::make_shared<RecordingFactory>(r));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->chunkSize(s), kSize);
  std::uint8_t* w = s->request(s, 40);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(s->confirm(s, 40), 40u);
  // fill + n == size: served from the buffer without a write.
  std::uint8_t* w2 = s->request(s, kSize - 40);
  // The confirm moved the fill to 40, so the next window starts right behind the first.
  EXPECT_EQ(w2, w + 40);
  EXPECT_TRUE(r.writes.empty());
  // One byte more than fits: the buffered bytes go first.
  EXPECT_EQ(s->request(s, kSize - 39), w);
  // 40 + 25 is 65, one over the buffer, so the 40 confirmed bytes were written. The 24 requested
  // in between were never confirmed and do not appear.
  EXPECT_EQ(Sizes(r), std::vector<std::size_t>{40});
  EXPECT_EQ(s->request(s, kSize + 1), nullptr) << "a window beyond the buffer is refused";
  // Done with nothing buffered writes nothing but closes and deletes the writer.
  s->done(s, 0);
  EXPECT_EQ(Sizes(r), std::vector<std::size_t>{40});
  EXPECT_EQ(r.closes, 1);
  EXPECT_EQ(r.deletes, 1);
  s->release(s);
}

TEST(DataWriterStream, FailedWritesAreReported) {
  Record r;
  r.failAfter = 0;
  kit::ByteStream* s = OpenDataWriterStream("x", kSize, std::make_shared<RecordingFactory>(r));
  ASSERT_NE(s, nullptr);
  const auto data = Ramp(kSize * 2);
  // Succeeds although the writer refuses everything: 10 bytes only reach the buffer.
  EXPECT_EQ(s->push(s, data.data(), 10), 10u);
  // 10 + 128 bytes overflow the buffer; 54 of them fill it up, the write of 64 fails and the copy
  // reports 0.
  EXPECT_EQ(s->push(s, data.data(), kSize * 2), 0u);
  EXPECT_EQ(s->freeSpace(s), kSize - 10) << "a failed write leaves the fill";
  s->confirm(s, 0);
  // The 10 bytes still buffered leave no room for 64, so they would have to be written first, and
  // that fails.
  EXPECT_EQ(s->request(s, kSize), nullptr);
  EXPECT_FALSE(VrkEncoder::FinishDataWriterStream(s)) << "the lost bytes of done must show";
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(r.deletes, 1);
}

// With a 4096-byte buffer, 10000 bytes make two whole writes (8192) and leave 1808 for the finish,
// so the file is complete only after FinishDataWriterStream.
TEST(DataWriterStream, AnswersTheFileNameAndWritesRealFiles) {
  qvn::testsupport::TempDir dir{"qvn-dws-"};
  const std::string path = dir.FileString("out.bin");
  kit::ByteStream* s = OpenDataWriterStream(path, 4096, std::make_shared<VrkFormatDataWriterFactoryImpl>(false));
  ASSERT_NE(s, nullptr);
  char name[2048] = {};
  // The returned length does not count the terminating zero.
  EXPECT_EQ(s->control(s, 0, 0x00F00002, name, sizeof name), path.size());
  EXPECT_EQ(std::string(name), path);
  EXPECT_EQ(s->control(s, 0, 0x1234, name, sizeof name), 0u);
  const auto data = Ramp(10000);
  ASSERT_EQ(s->push(s, data.data(), 10000), 10000u);
  EXPECT_TRUE(VrkEncoder::FinishDataWriterStream(s));
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(back, data);
  // No writer for the path: no stream.
  EXPECT_EQ(OpenDataWriterStream(dir.FileString("missing/dir/x.bin"), 4096,
                                 std::make_shared<VrkFormatDataWriterFactoryImpl>(false)),
            nullptr);
  // A zero buffer size is refused before the factory is asked for a writer.
  EXPECT_EQ(OpenDataWriterStream(path, 0, std::make_shared<VrkFormatDataWriterFactoryImpl>(false)), nullptr);
}
