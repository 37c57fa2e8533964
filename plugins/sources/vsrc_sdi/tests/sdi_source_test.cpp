/*
 * Checks the SDI source against files whose field planes are known, and against a reader that
 * reports frame sizes of the test's choosing. The file tests write six PAL frames, seek or play in
 * both directions, and compare each locked target with the pattern for its frame and field. Field
 * count 2n is the first field of frame n and 2n + 1 its second. The remaining tests cover the
 * edges: positions past the end, a cut file, an oversized frame, and deletion while targets are
 * still buffered.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "plugins/sources/framepool/FramePool.h"
#include "plugins/sources/vsrc_sdi/SdiSource.h"
#include "testsupport/SdiFile.h"
#include "testsupport/testsupport.h"

namespace ts = qvn::testsupport;

namespace {

constexpr uint32_t kFrames = 6;

// Deletes the source on each way out of a test, including the early return of a failed ASSERT.
struct SourceOwner {
  CBufferizedVideoSdiDecoder* s;
  ~SourceOwner() { s->SelfDelete(); }
  CBufferizedVideoSdiDecoder* operator->() const { return s; }
};

// The picture of a field target against the planes the file was made of.
::testing::AssertionResult SamePlanes(const CVideoTarget* target, const ts::SdiField& want) {
  const CYUVFrame* f = target != nullptr ? target->GetFrame() : nullptr;
  if (f == nullptr || f->buffer == nullptr) return ::testing::AssertionFailure() << "no picture";
  // The shape is checked first because the comparison below walks the buffer by the size of the
  // expected planes: 720 * 288 bytes of luma and half as many for each chroma plane.
  if (f->width != 720 || f->height != 288 || f->fourCC != fourcc::YYUV || f->chromaFormat != 2)
    return ::testing::AssertionFailure() << "picture " << f->width << "x" << f->height;
  const uint8_t* p = f->buffer;
  // The planes lie one behind the other in the order Y, Cb, Cr, so the pointer moves on by each
  // plane's size.
  for (const std::vector<uint8_t>* plane : {&want.y, &want.cb, &want.cr}) {
    if (std::memcmp(p, plane->data(), plane->size()) != 0) return ::testing::AssertionFailure() << "planes differ";
    p += plane->size();
  }
  return ::testing::AssertionSuccess();
}

class SdiSource : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.File("take.sdi");
    ts::WriteSdiFile(path, kFrames);
  }
  ts::TempDir dir;
  std::filesystem::path path;
};

TEST_F(SdiSource, FieldsAreTheStoredPlanes) {
  SourceOwner source{new CBufferizedVideoSdiDecoder("test")};
  ASSERT_TRUE(source->Open(path.c_str(), nullptr));
  EXPECT_EQ(source->GetVideoSystem(), 3);
  // The duration is in milliseconds, 40 for each PAL frame, so six frames give 240.
  EXPECT_DOUBLE_EQ(source->GetDuration(), kFrames * 40.0);
  CTimeCode in;
  CTimeCode out;
  ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(in, CTimeCode(0, VrkTbx::VS_PAL));
  // The end position is exclusive: 12, where the last field is 11.
  EXPECT_EQ(out, CTimeCode(2 * kFrames, VrkTbx::VS_PAL));

  // Positioned on each frame in turn, backwards so no frame is read in order.
  for (uint32_t n = kFrames; n-- > 0;) {
    SCOPED_TRACE(n);
    const CTimeCode wanted(2 * n, VrkTbx::VS_PAL);
    CTimeCode reached;
    ASSERT_EQ(source->GotoTC(&wanted, &reached), 0);
    EXPECT_EQ(reached, wanted);
    CTimeCode second = wanted;
    // Turns field count 2n into 2n + 1, which is how the other target of the same frame is asked
    // for.
    second.SetSecondField(true);
    CVideoTarget* f1 = source->LockVideoTarget(&wanted, 0);
    CVideoTarget* f2 = source->LockVideoTarget(&second, 0);
    ASSERT_NE(f1, nullptr);
    ASSERT_NE(f2, nullptr);
    EXPECT_TRUE(SamePlanes(f1, ts::SdiPatternField(n, 0)));
    EXPECT_TRUE(SamePlanes(f2, ts::SdiPatternField(n, 1)));
    EXPECT_EQ(f1->timeCode, wanted);
    EXPECT_FALSE(f1->timeCode.IsSecondField());
    EXPECT_EQ(f2->timeCode.GetFieldCount(), 2 * n + 1);
    EXPECT_TRUE(f2->timeCode.IsSecondField());
    EXPECT_EQ(f1->GetInfos()->pictureStructure, 1);
    EXPECT_EQ(f2->GetInfos()->pictureStructure, 2);
    // For frame 5 the second field is number 11, at 11 * 0.02 = 0.22 s.
    EXPECT_DOUBLE_EQ(f2->GetInfos()->time, (2 * n + 1) * 0.02);
    // Both targets are locked at this point, and each lock needs an unlock of its own.
    source->UnlockVideoTarget();
    source->UnlockVideoTarget();
  }

  // Read on in order by the source itself, every field is the file's.
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  EXPECT_EQ(reached, CTimeCode(0, VrkTbx::VS_PAL));
  ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
  for (uint32_t field = 0; field < 2 * kFrames; ++field) {
    const CTimeCode tc(field, VrkTbx::VS_PAL);
    CVideoTarget* target = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(target, nullptr) << field;
    // Field 7, for example, belongs to frame 7 / 2 = 3 and is its second field, 7 % 2 = 1.
    EXPECT_TRUE(SamePlanes(target, ts::SdiPatternField(field / 2, static_cast<int>(field % 2)))) << field;
    source->UnlockVideoTarget();
  }
  EXPECT_TRUE(source->IsEndReached());
}

TEST_F(SdiSource, BackwardFromTheEnd) {
  SourceOwner source{new CBufferizedVideoSdiDecoder("test")};
  ASSERT_TRUE(source->Open(path.c_str(), nullptr));
  // The direction is set before the seek and the preload, so both already work towards the start
  // of the file.
  source->SetDirection(AVSource::Backward);
  CTimeCode reached;
  ASSERT_EQ(source->GotoEnd(&reached), 0);
  ASSERT_EQ(source->Preload(kFrames, -1), 0);
  // Every frame read backwards carries its own timecode and pictures.
  for (uint32_t field = 2 * kFrames; field-- > 0;) {
    const CTimeCode tc(field, VrkTbx::VS_PAL);
    CVideoTarget* target = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(target, nullptr) << field;
    EXPECT_EQ(target->timeCode, tc);
    EXPECT_TRUE(SamePlanes(target, ts::SdiPatternField(field / 2, static_cast<int>(field % 2)))) << field;
    source->UnlockVideoTarget();
  }
}

TEST_F(SdiSource, PastTheEndReadsNothing) {
  SourceOwner source{new CBufferizedVideoSdiDecoder("test")};
  ASSERT_TRUE(source->Open(path.c_str(), nullptr));
  const CTimeCode beyond(1000, VrkTbx::VS_PAL);
  const CTimeCode end(2 * kFrames, VrkTbx::VS_PAL);
  CTimeCode reached;
  // The seek reports failure but still gives the position it was held to, the end at 12, and
  // leaves nothing buffered.
  EXPECT_NE(source->GotoTC(&beyond, &reached), 0);
  EXPECT_EQ(reached, end);
  EXPECT_EQ(source->BufferedCount(), 0u);
  EXPECT_EQ(source->LockVideoTarget(&end, 0), nullptr);
  EXPECT_TRUE(source->IsEof(&end));
  // Field 11 is the last one stored, so it is not yet the end of the file, while 12 is.
  const CTimeCode last(2 * kFrames - 1, VrkTbx::VS_PAL);
  EXPECT_FALSE(source->IsEof(&last));
}

TEST_F(SdiSource, TruncatedLastFrameIsNotDelivered) {
  // Two whole frames and half of a third: the half frame is not mixed with
  // what the frame memory held before.
  const auto cut = dir.File("cut.sdi");
  std::string bytes = ts::ReadFile(path);
  // Cuts the file after the first field of the third frame.
  bytes.resize(2 * ts::kSdiFrameSize + ts::kSdiFieldSize);
  ts::WriteFile(cut, bytes);
  SourceOwner source{new CBufferizedVideoSdiDecoder("test")};
  ASSERT_TRUE(source->Open(cut.c_str(), nullptr));
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  // Three frames are asked for and two exist; running into the end is no error for Preload.
  ASSERT_EQ(source->Preload(3, AVSource::Forward), 0);
  // Two whole frames give four field targets; the cut frame adds none, not even for its complete
  // first field.
  EXPECT_EQ(source->BufferedCount(), 4u);
  const CTimeCode third(4, VrkTbx::VS_PAL);
  EXPECT_EQ(source->LockVideoTarget(&third, 0), nullptr);
  EXPECT_TRUE(source->IsEndReached());
}

// A reader that hands out frames of a size of its choosing.
class SizedReader : public CVrkDataReader {
 public:
  explicit SizedReader(uint32_t size) : CVrkDataReader(1, 0, "sized"), m_size(size) {}
  bool IsOpen() override { return true; }
  int32_t Close() override { return 0; }
  int32_t GetInOut(uint32_t* in, uint32_t* out, int32_t* vs) override {
    *in = 0;
    *out = 20;
    *vs = 3;
    return 0;
  }
  int32_t GoToFieldOffset(int32_t, int32_t* reached) override {
    if (reached != nullptr) *reached = 0;
    return 0;
  }
  int32_t GoToDataStart() override { return 0; }
  int32_t GetNextData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) override {
    // Writes what fits, and tells the size of the whole unit.
    std::memset(*data, 0x10, std::min(capacity, m_size));
    *size = m_size;
    *time = 0;
    return 0;
  }

 private:
  uint32_t m_size;
};

// Ignores the path, so Open works with any text and no file is needed.
class SizedNavigator : public CVideoSdiNavigator {
 public:
  explicit SizedNavigator(uint32_t size) : CVideoSdiNavigator("sized"), m_size(size) {}

 protected:
  std::shared_ptr<CVrkDataReader> CreateReader(const char*) override { return std::make_shared<SizedReader>(m_size); }

 private:
  uint32_t m_size;
};

class SizedSource : public CBufferizedVideoSdiDecoder {
 public:
  explicit SizedSource(uint32_t size) : CBufferizedVideoSdiDecoder("sized", std::make_unique<SizedNavigator>(size)) {}
};

TEST(SdiNavigator, FrameAboveTheFrameMemoryEndsReading) {
  // The two sizes lie on either side of the limit: 876032 bytes fill the frame memory exactly, and
  // one more must be refused.
  for (uint32_t size : {sdi::kFrameMemory, sdi::kFrameMemory + 1}) {
    SCOPED_TRACE(size);
    const bool fits = size <= sdi::kFrameMemory;
    SizedNavigator navigator(size);
    ASSERT_EQ(navigator.Open("any", 0), 1);
    CTimeCode tc;
    int info = 0;
    EXPECT_EQ(navigator.GetNextFrame(&tc, &info), fits ? 0 : -1);
    // A refused frame also clears the pointer, so the source cannot unpack what the reader left in
    // the memory.
    EXPECT_EQ(navigator.FrameData() != nullptr, fits);

    auto* source = new SizedSource(size);
    ASSERT_TRUE(source->Open("any", nullptr));
    CTimeCode reached;
    // The source reads while it goes to the start, so the refusal shows here already, and the lock
    // below then finds no target.
    EXPECT_EQ(source->GotoStart(&reached), fits ? 0 : -1);
    const CTimeCode first(0, VrkTbx::VS_PAL);
    CVideoTarget* target = source->LockVideoTarget(&first, 0);
    EXPECT_EQ(target != nullptr, fits);
    if (target != nullptr) source->UnlockVideoTarget();
    source->SelfDelete();
  }
}

TEST_F(SdiSource, DeletedWhileOpenReturnsEveryTarget) {
  // The pool is shared by the whole process, so the count is compared with its value before the
  // test and not with zero.
  const size_t before = CGlobalVTPool::Counters().outstanding;
  // Held by a plain pointer because the deletion must happen before the last check.
  auto* source = new CBufferizedVideoSdiDecoder("test");
  ASSERT_TRUE(source->Open(path.c_str(), nullptr));
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(4, -1), 0);
  EXPECT_GT(CGlobalVTPool::Counters().outstanding, before);
  // There is no Close before this, so the deletion itself must give the buffered targets back to
  // the pool.
  source->SelfDelete();
  EXPECT_EQ(CGlobalVTPool::Counters().outstanding, before);
}

}  // namespace
