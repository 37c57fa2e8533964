/*
 * Plays simulated server clips through a reader and compares each result with the fields the
 * fixture wrote. A test describes the clip and its side file, serves both under a chosen welcome
 * text and opens a reader on the served path; reading starts once Initialize has returned 0.
 * Fields are looked up by the number they have in the clip, from 1000 up, while the limits the
 * reader reports are shifted by a timecode offset.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <new>

#include "toolbox/datetime/TcDate.h"
#include "vrkdatareader/ovxftp/tests/OvxClipFixture.h"

namespace {

using namespace ovxftptest;

TEST(OvxFtpClipRead, ThirtyBlocksForwardDeliverEveryFieldAsWritten) {
  ClipSpec spec;  // 30 blocks of 2 MB, 40 fields each
  SideFile side;
  side.offsetTc = 90000;
  side.in = 1000;
  // Thirty blocks of 40 fields span 1000 to 2199 and OUT is 2190, so the last ten fields must not
  // be delivered although their block is still fetched.
  side.out = 1000 + 30 * 40 - 10;  // OUT inside the last block
  ServedClip served(spec, side, Welcome("2", "7.07"));
  qvn::testsupport::ScopedRoot root;
  TestReader reader(served.path);
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_DOUBLE_EQ(reader.ServerVersion(), 7.07);
  EXPECT_EQ(reader.ReaderBlockSize(), 0x200000u);
  EXPECT_EQ(reader.FieldsPerFrame(), 1);
  EXPECT_EQ(reader.ElementsPerFrame(), 1);
  EXPECT_EQ(reader.Camera(), 'B');
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, &vs), 0);
  // The reported limits carry the offset: IN is 1000 + 90000 = 91000 and OUT is 2190 + 90000 =
  // 92190. The fields themselves keep their own numbers, which is why the loop below counts from
  // 1000.
  EXPECT_EQ(in, served.clip.First() + 90000);
  EXPECT_EQ(out, served.clip.End() - 10 + 90000);
  EXPECT_EQ(vs, 3);

  uint32_t field = served.clip.First();
  // The loop has no bound of its own. It ends on the first nonzero result and leaves field at the
  // first number not delivered, which the check after it relies on.
  for (;; ++field) {
    // A null pointer with size 0 asks the reader to lend its own buffer instead of filling one of
    // the caller's.
    uint8_t* p = nullptr;
    uint32_t n = 0;
    double t = -1;
    int r = reader.GetNextData(&p, 0, &n, &t);
    if (r != 0) {
      EXPECT_EQ(r, -2);  // the end of the clip
      break;
    }
    ASSERT_EQ(n, served.clip.fields.at(field).size()) << "field " << field;
    ASSERT_EQ(Bytes(p, p + n), served.clip.fields.at(field)) << "field " << field;
    // Time counts from IN at 0.02 s a field, so field 1040 is due at 0.8 s.
    EXPECT_NEAR(t, (field - served.clip.First()) * 0.02, 1e-6);
  }
  EXPECT_EQ(field, served.clip.End() - 10);
  EXPECT_TRUE(reader.IsEndOfData());
  // Preloading kept ahead of the reader: only the first block may have been read live.
  EXPECT_LE(reader.LiveReads(), 1u);
  EXPECT_EQ(reader.ServerReads(), 30u);
}

}  // namespace

namespace {

using namespace ovxftptest;

// Swaps the eight bytes end for end before printing: 0x0102030405060708 gives the text
// 0x0807060504030201. The width of 16 digits keeps leading zeros.
std::string ReversedHex(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 8; ++i) r |= ((v >> (8 * i)) & 0xFF) << (8 * (7 - i));
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(r));
  return text;
}

// A reader made in memory that held other locks (a stack frame, a recycled
// allocation), locks taken there in the order opposite to the reader's: the
// reader's own lock order is no cycle with theirs (ThreadSanitizer reports one
// when the reader's locks inherit the orders seen at their addresses).
TEST(OvxFtpClipRead, AReaderMadeWhereOtherLocksLivedStartsWithoutTheirOrder) {
  ClipSpec spec;
  spec.blocks = 3;
  SideFile side;
  side.in = 1000;
  side.out = 1000 + 3 * 40;
  ServedClip served(spec, side, Welcome("2", "7.07"));
  qvn::testsupport::ScopedRoot root;
  alignas(TestReader) std::byte storage[sizeof(TestReader)];
  auto* earlier = new (storage) TestReader(served.path);
  // The lock addresses have to be fetched while the first reader is alive; afterwards they serve
  // only as places to build other mutexes.
  const auto [block, control] = earlier->BlockAndControlLocks();
  earlier->~TestReader();
  {
    auto* first = new (block) std::recursive_mutex;
    auto* second = new (control) std::recursive_mutex;
    std::lock_guard<std::recursive_mutex> a(*first);
    std::lock_guard<std::recursive_mutex> b(*second);
  }
  auto* reader = new (storage) TestReader(served.path);
  // EXPECT rather than ASSERT, because an early return would skip the explicit destructor call
  // that the placement-new reader needs. The size is asserted only after that call.
  EXPECT_EQ(reader->Initialize(std::string()), 0);
  const std::vector<Bytes> got = ReadAllForward(*reader);
  reader->~TestReader();
  ASSERT_EQ(got.size(), 120u);
  for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], served.clip.fields.at(1000 + i)) << "field " << 1000 + i;
}

TEST(OvxFtpClipRead, TheTimeOfDayTimecodeCorrectsOffsetTc) {
  ClipSpec spec;
  spec.blocks = 3;
  SideFile side;
  side.offsetTc = 12345;  // stale: the time of day says otherwise
  side.in = 1000;
  side.out = 1000 + 3 * 40 - 20;
  TcDate tod(0, 2026, 12, 27, 10, 0, 0, 0, 0);  // 10:00:00:00, PAL
  side.todCurrent = ReversedHex(tod.ToUInt64());
  ServedClip served(spec, side, Welcome("2", "7.07"));
  qvn::testsupport::ScopedRoot root;
  TestReader reader(served.path);
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  const int32_t dayField = static_cast<int32_t>(tod.GetFieldOfDay());
  EXPECT_EQ(dayField, 10 * 3600 * 50);
  // The offset is worked out afresh: 10:00:00:00 is field 1800000 of the day, less the clip's IN
  // of 1000 gives 1799000, and 12345 is dropped.
  EXPECT_EQ(reader.GetFirstFieldIndex(), dayField - 1000);
  uint32_t in = 0, out = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, nullptr), 0);
  EXPECT_EQ(in, static_cast<uint32_t>(dayField));
  EXPECT_EQ(out, static_cast<uint32_t>(dayField + 100));
  EXPECT_EQ(reader.GetStartDateTimecode(1), tod.ToUInt64());
  EXPECT_EQ(TcDate(reader.GetEndDateTimecode(1)).GetFieldOfDay(), static_cast<uint32_t>(dayField + 100));
  // With argument 2 the end comes as a plain field number, 1800100, where argument 1 gives a
  // packed date and timecode.
  EXPECT_EQ(reader.GetEndDateTimecode(2), static_cast<uint64_t>(dayField + 100));
  // The clip still reads from its IN.
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(reader.GetNextData(&p, 0, &n, nullptr), 0);
  EXPECT_EQ(Bytes(p, p + n), served.clip.fields.at(1000));
}

TEST(OvxFtpClipRead, CallerBuffersHeaderAndLimitMargins) {
  ClipSpec spec;
  spec.blocks = 3;
  SideFile side;
  side.in = 1000;
  side.out = 1000 + 3 * 40;
  side.compression = 2;
  ServedClip served(spec, side, Welcome("2", "7.00"));
  qvn::testsupport::ScopedRoot root;
  {
    TestReader reader(served.path);
    ASSERT_EQ(reader.Initialize(std::string()), 0);
    EXPECT_EQ(reader.EssenceType(), qvn::media::MediaFile::kVrkImx);
    void* header = nullptr;
    ASSERT_EQ(reader.GetEssenceHeader(&header), 0);
    // The caller takes ownership of the header, so the unique_ptr frees it.
    std::unique_ptr<OvxFtpEssenceHeader> h(static_cast<OvxFtpEssenceHeader*>(header));
    EXPECT_EQ(h->subtype, qvn::media::VideoDataType::kImx50);
    EXPECT_EQ(h->videoSystem, 3);
    // Into a buffer of the caller: too small gives -3 and leaves it as it was.
    const Bytes& first = served.clip.fields.at(1000);
    // One byte short of the field, and filled with a pattern so that even a partial write would
    // show.
    Bytes small(first.size() - 1, 0x5A);
    uint8_t* p = small.data();
    uint32_t n = 0;
    EXPECT_EQ(reader.GetNextData(&p, static_cast<uint32_t>(small.size()), &n, nullptr), -3);
    EXPECT_EQ(n, first.size());
    EXPECT_EQ(small, Bytes(small.size(), 0x5A));
    Bytes room(first.size() + 100, 0);
    p = room.data();
    // The refused call did not move the position: the same first field comes back once there is
    // room.
    ASSERT_EQ(reader.GetNextData(&p, static_cast<uint32_t>(room.size()), &n, nullptr), 0);
    EXPECT_EQ(p, room.data());
    EXPECT_EQ(Bytes(room.begin(), room.begin() + n), first);
    // OUT is exclusive, so field 1120 is already past the end. IsBeforeStart in turn answers true
    // for IN itself and false from 1001.
    EXPECT_TRUE(reader.IsPastEnd(1120));
    EXPECT_TRUE(reader.IsBeforeStart(1000));
    EXPECT_FALSE(reader.IsBeforeStart(1001));
  }
  {
    TestReader reader(served.path);
    ASSERT_EQ(reader.Initialize(std::string("-refresh_limits")), 0);
    EXPECT_TRUE(reader.RefreshesLimits());
    // Refreshing limits adds a margin of 100 fields to the end: 1219 still passes and 1120 + 100 =
    // 1220 is the first refused.
    EXPECT_FALSE(reader.IsPastEnd(1120));
    EXPECT_FALSE(reader.IsPastEnd(1219));
    EXPECT_TRUE(reader.IsPastEnd(1220));
  }
}

}  // namespace
