/*
 * Records what an object serializes as a flat list of typed tokens and plays such a list back, so
 * a test can compare, hand-write or cut short a stream. Begin and End bracket an object; the
 * tagged form puts a Tag before a member, the compact form leaves tags out. The tokens don't say
 * which form they are in, so writer and reader must be built with the same setting. Both sides
 * number their operations, which lets a test break a chosen one.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "toolbox/datetime/Serializable.h"

// An in-memory tagged stream for tests: typed tokens with nested objects.
// The writer and reader can be told to use the compact form, and to fail
// their n-th operation with a given code.
struct TaggedToken {
  enum Kind { Tag, U64, U16, Byte, Begin, End } kind;
  uint64_t value = 0;
  bool operator==(const TaggedToken&) const = default;
};

inline constexpr int kStreamTypeMismatch = 30;
inline constexpr int kStreamTruncated = 31;

class MemoryTaggedWriter : public TaggedWriter {
 public:
  explicit MemoryTaggedWriter(bool compact = false) : m_bCompact(compact) {}

  int WriteObject(const ISerializable& object) {
    m_tokens.push_back({TaggedToken::Begin});
    const int rc = object.Write(*this);
    // Closed even when the object's Write failed, so Begin and End stay balanced.
    m_tokens.push_back({TaggedToken::End});
    return rc;
  }

  int OpenTag(uint16_t tag) override {
    if (int rc = Fault()) return rc;
    if (m_bCompact) return TAGGED_COMPACT;
    m_tokens.push_back({TaggedToken::Tag, tag});
    return TAGGED_OK;
  }
  int WriteVersion(const DataVersion& version) override {
    if (int rc = Fault()) return rc;
    m_tokens.push_back({TaggedToken::Begin});
    const int rc = version.Write(*this);
    m_tokens.push_back({TaggedToken::End});
    return rc;
  }
  int WriteUInt64(uint64_t v) override { return Put(TaggedToken::U64, v); }
  int WriteUInt16(uint16_t v) override { return Put(TaggedToken::U16, v); }
  int WriteByte(uint8_t v) override { return Put(TaggedToken::Byte, v); }

  std::vector<TaggedToken> m_tokens;
  // Operations count from 0, so -1 matches none of them.
  int m_nFailAt = -1;  // index of the operation that fails
  int m_nFailCode = 0;
  int m_nOperations = 0;

 private:
  // Counts the call whether or not it fails, so an undisturbed run tells how many indices there
  // are to try. Calls made inside a nested version count too.
  int Fault() { return m_nOperations++ == m_nFailAt ? m_nFailCode : 0; }
  int Put(TaggedToken::Kind kind, uint64_t v) {
    if (int rc = Fault()) return rc;
    m_tokens.push_back({kind, v});
    return TAGGED_OK;
  }
  bool m_bCompact;
};

class MemoryTaggedReader : public TaggedReader {
 public:
  explicit MemoryTaggedReader(std::vector<TaggedToken> tokens, bool compact = false)
      : m_tokens(std::move(tokens)), m_bCompact(compact) {}

  int ReadObject(ISerializable& object) {
    if (m_nPos >= m_tokens.size() || m_tokens[m_nPos].kind != TaggedToken::Begin)
      return kStreamTypeMismatch;
    ++m_nPos;
    const int rc = object.Read(*this);
    // Runs after a failed Read as well, but the object's own error wins over a missing End.
    const int closed = LeaveObject();
    return rc != TAGGED_OK ? rc : closed;
  }

  int NextTag(uint16_t& tag) override {
    if (int rc = Fault()) return rc;
    if (m_bCompact) return TAGGED_COMPACT;
    // Skip what the caller left unread of the previous tag.
    while (m_nPos < m_tokens.size()) {
      const TaggedToken& t = m_tokens[m_nPos];
      // The End is left in place: LeaveObject, called by whoever entered the object, has to find
      // it.
      if (t.kind == TaggedToken::End) return TAGGED_END;
      if (t.kind == TaggedToken::Tag) {
        tag = static_cast<uint16_t>(t.value);
        ++m_nPos;
        return TAGGED_OK;
      }
      // An unread nested object is skipped whole, so tags inside it are not mistaken for members
      // of the outer one.
      if (t.kind == TaggedToken::Begin) {
        ++m_nPos;
        if (int rc = LeaveObject()) return rc;
      } else {
        ++m_nPos;
      }
    }
    return kStreamTruncated;
  }
  int ReadVersion(DataVersion& version) override {
    if (int rc = Fault()) return rc;
    if (m_nPos >= m_tokens.size()) return kStreamTruncated;
    if (m_tokens[m_nPos].kind != TaggedToken::Begin) return kStreamTypeMismatch;
    ++m_nPos;
    const int rc = version.Read(*this);
    const int closed = LeaveObject();
    return rc != TAGGED_OK ? rc : closed;
  }
  int ReadUInt64(uint64_t& v) override { return Take(TaggedToken::U64, v); }
  int ReadUInt16(uint16_t& v) override {
    uint64_t wide = 0;
    const int rc = Take(TaggedToken::U16, wide);
    v = static_cast<uint16_t>(wide);
    return rc;
  }
  int ReadByte(uint8_t& v) override {
    uint64_t wide = 0;
    const int rc = Take(TaggedToken::Byte, wide);
    v = static_cast<uint8_t>(wide);
    return rc;
  }

  size_t Position() const { return m_nPos; }

  int m_nFailAt = -1;
  int m_nFailCode = 0;
  int m_nOperations = 0;

 private:
  int Fault() { return m_nOperations++ == m_nFailAt ? m_nFailCode : 0; }
  int Take(TaggedToken::Kind kind, uint64_t& v) {
    if (int rc = Fault()) return rc;
    if (m_nPos >= m_tokens.size()) return kStreamTruncated;
    // A token of the wrong kind is not consumed, and v keeps its value.
    if (m_tokens[m_nPos].kind != kind) return kStreamTypeMismatch;
    v = m_tokens[m_nPos++].value;
    return TAGGED_OK;
  }
  // Moves past the End that closes the object entered last.
  int LeaveObject() {
    // Starts at 1 because the Begin was already passed. With Begin, End, End ahead, depth goes 2,
    // 1, 0 and the position stops after the second End.
    int depth = 1;
    while (m_nPos < m_tokens.size()) {
      const auto kind = m_tokens[m_nPos++].kind;
      if (kind == TaggedToken::Begin) ++depth;
      if (kind == TaggedToken::End && --depth == 0) return TAGGED_OK;
    }
    return kStreamTruncated;
  }

  std::vector<TaggedToken> m_tokens;
  size_t m_nPos = 0;
  bool m_bCompact;
};
