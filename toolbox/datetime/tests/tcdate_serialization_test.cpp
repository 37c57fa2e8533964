/*
 * Runs TcDate and DataVersion through the in-memory tagged stream and compares the exact tokens as
 * well as the values read back. The tagged form stores a nested version under tag 0, then the
 * members under their own tags; the compact form stores the version and one packed number.
 * Hand-written token lists cover unknown, reordered, missing and broken members. Two sweeps then
 * fail every operation in turn, on reading and on writing, to check that the code is passed on.
 */
#include "toolbox/datetime/TcDate.h"
#include "toolbox/datetime/tests/MemoryTaggedStream.h"

#include <gtest/gtest.h>

#include <vector>

using Tok = TaggedToken;

namespace {

const TcDate kSample(0xA0000123456789ABu);  // standard 2, extra 2

Tok T(uint64_t tag) { return {Tok::Tag, tag}; }
Tok U64(uint64_t v) { return {Tok::U64, v}; }
Tok U16(uint64_t v) { return {Tok::U16, v}; }
Tok B(uint64_t v) { return {Tok::Byte, v}; }
const Tok kBegin{Tok::Begin};
const Tok kEnd{Tok::End};

// Tag 0 holds version 0.0 as a nested object; tags 1, 2 and 3 hold the ticks, the standard and the
// extra bits.
std::vector<Tok> TaggedSample() {
  return {kBegin, T(0), kBegin, T(0), U16(0), T(1), U16(0), kEnd,
          T(1),   U64(kSample.m_qwTicks), T(2), B(2), T(3), B(2), kEnd};
}

}  // namespace

TEST(TcDateSerialization, TaggedFormRoundTrips) {
  MemoryTaggedWriter writer;
  ASSERT_EQ(writer.WriteObject(kSample), 0);
  EXPECT_EQ(writer.m_tokens, TaggedSample());

  MemoryTaggedReader reader(writer.m_tokens);
  TcDate back;
  ASSERT_EQ(reader.ReadObject(back), 0);
  EXPECT_EQ(back.ToUInt64(), kSample.ToUInt64());
  // Reaching the end shows that the closing End was consumed too.
  EXPECT_EQ(reader.Position(), writer.m_tokens.size());
}

TEST(TcDateSerialization, CompactFormRoundTrips) {
  MemoryTaggedWriter writer(true);
  ASSERT_EQ(writer.WriteObject(kSample), 0);
  // Standard and extra bits have no tokens of their own here: they travel in the top four bits of
  // the packed value.
  const std::vector<Tok> expected{kBegin, kBegin, U16(0), U16(0), kEnd, U64(kSample.ToUInt64()),
                                  kEnd};
  EXPECT_EQ(writer.m_tokens, expected);

  MemoryTaggedReader reader(writer.m_tokens, true);
  TcDate back;
  ASSERT_EQ(reader.ReadObject(back), 0);
  EXPECT_EQ(back.m_qwTicks, kSample.m_qwTicks);
  EXPECT_EQ(back.m_nStandard, 2);
  EXPECT_EQ(back.m_nExtra, 2);
}

TEST(TcDateSerialization, ReadingSkipsUnknownTagsAndAcceptsMissingMembers) {
  struct Case {
    const char* what;
    std::vector<Tok> tokens;
    uint64_t ticks;
    int standard;
    uint8_t extra;
  };
  // In the first case unknown tag 4 holds an object with its own tag 1 and value 5. The ticks must
  // still be 1234, so the nested object has to be skipped whole.
  const Case cases[] = {
      {"unknown tags and a newer minor version",
       {kBegin, T(0), kBegin, T(7), U64(1), T(0), U16(0), T(1), U16(5), kEnd, T(9), U16(77), T(1),
        U64(1234), T(4), kBegin, T(1), U64(5), kEnd, T(2), B(1), kEnd},
       1234, 1, 0},
      {"members in another order", {kBegin, T(0), kBegin, kEnd, T(3), B(1), T(1), U64(99), kEnd},
       99, 0, 1},
      {"no members", {kBegin, T(0), kBegin, kEnd, kEnd}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryTaggedReader reader(c.tokens);
    TcDate d(0xFFFFFFFFFFFFFFFFu);  // members not in the stream end up cleared
    ASSERT_EQ(reader.ReadObject(d), 0);
    EXPECT_EQ(d.m_qwTicks, c.ticks);
    EXPECT_EQ(d.m_nStandard, c.standard);
    EXPECT_EQ(d.m_nExtra, c.extra);
  }
}

TEST(TcDateSerialization, ReadingFailuresLeaveTheValueAlone) {
  struct Case {
    const char* what;
    std::vector<Tok> tokens;
    int code;
  };
  // An object that ends before tag 0 gives TAGGED_END, not success. In the truncated members case
  // the ticks 5 are read before the stream runs out, yet the date must not change, so members may
  // be stored only once all reads have succeeded.
  const Case cases[] = {
      {"first tag is not 0", {kBegin, T(1), kBegin, kEnd, kEnd}, TAGGED_ERR_NO_TAG0},
      {"empty object", {kBegin, kEnd}, TAGGED_END},
      {"major version 1",
       {kBegin, T(0), kBegin, T(0), U16(1), kEnd, T(1), U64(5), kEnd}, TAGGED_ERR_VERSION},
      {"ticks of the wrong type", {kBegin, T(0), kBegin, kEnd, T(1), U16(5), kEnd},
       kStreamTypeMismatch},
      {"truncated members", {kBegin, T(0), kBegin, kEnd, T(1), U64(5), T(2)}, kStreamTruncated},
      {"truncated version", {kBegin, T(0), kBegin, T(0)}, kStreamTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryTaggedReader reader(c.tokens);
    TcDate d(kSample);
    EXPECT_EQ(reader.ReadObject(d), c.code);
    EXPECT_EQ(d.ToUInt64(), kSample.ToUInt64());
  }
  // A reader's own code comes back unchanged from whichever call fails.
  const size_t operations = [] {
    MemoryTaggedReader counter(TaggedSample());
    TcDate d;
    counter.ReadObject(d);
    return static_cast<size_t>(counter.m_nOperations);
  }();
  // Guards the sweep below: with a count near zero it would pass without testing anything.
  ASSERT_GT(operations, 8u);
  for (size_t i = 0; i < operations; ++i) {
    MemoryTaggedReader reader(TaggedSample());
    reader.m_nFailAt = static_cast<int>(i);
    reader.m_nFailCode = 77;
    // One tick away from the value in the stream, so a store made before the failure would show.
    TcDate d(kSample.m_qwTicks + 1);
    EXPECT_EQ(reader.ReadObject(d), 77) << "operation " << i;
    EXPECT_EQ(d.m_qwTicks, kSample.m_qwTicks + 1) << "operation " << i;
  }
}

TEST(TcDateSerialization, WritingPassesWriterCodesAndChecksTheVersion) {
  const size_t operations = [] {
    MemoryTaggedWriter counter;
    counter.WriteObject(kSample);
    return static_cast<size_t>(counter.m_nOperations);
  }();
  ASSERT_GT(operations, 8u);
  for (size_t i = 0; i < operations; ++i) {
    MemoryTaggedWriter writer;
    writer.m_nFailAt = static_cast<int>(i);
    writer.m_nFailCode = 55;
    EXPECT_EQ(writer.WriteObject(kSample), 55) << "operation " << i;
  }
  MemoryTaggedWriter writer;
  // Writing accepts version 0.0 but neither a newer minor nor a newer major, and refuses before
  // the first token goes out. Reading is more lenient: minor 3 is accepted further down.
  EXPECT_EQ(kSample.WriteMembers(writer, DataVersion(0, 1)), TAGGED_ERR_VERSION);
  EXPECT_EQ(kSample.WriteMembers(writer, DataVersion(1, 0)), TAGGED_ERR_VERSION);
  EXPECT_TRUE(writer.m_tokens.empty());

  // Members at version 0.0 alone, without the object's tag 0 and version.
  ASSERT_EQ(kSample.WriteMembers(writer, DataVersion(0, 0)), 0);
  // WriteMembers adds no End, and without one the reader would report a truncated stream after the
  // last member.
  writer.m_tokens.push_back(kEnd);
  MemoryTaggedReader reader(writer.m_tokens);
  TcDate back;
  ASSERT_EQ(back.ReadMembers(reader, DataVersion(0, 3)), 0);
  EXPECT_EQ(back.ToUInt64(), kSample.ToUInt64());
}

TEST(DataVersionSerialization, TaggedAndCompact) {
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact);
    MemoryTaggedWriter writer(compact);
    ASSERT_EQ(DataVersion(3, 65535).Write(writer), 0);
    writer.m_tokens.push_back(kEnd);
    MemoryTaggedReader reader(writer.m_tokens, compact);
    DataVersion back(0, 0);
    ASSERT_EQ(back.Read(reader), 0);
    EXPECT_EQ(back.m_wMajor, 3);
    EXPECT_EQ(back.m_wMinor, 65535);
  }
  // Unknown tags are skipped; the end of the object counts as success.
  MemoryTaggedReader reader({T(5), B(1), T(1), U16(9), T(6), kBegin, kEnd, kEnd});
  // Called directly, so the list has no leading Begin. The missing major keeps its old 4, whereas
  // a TcDate clears members it does not find.
  DataVersion v(4, 4);
  EXPECT_EQ(v.Read(reader), 0);
  EXPECT_EQ(v.m_wMajor, 4);
  EXPECT_EQ(v.m_wMinor, 9);
}
