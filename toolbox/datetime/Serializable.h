#pragma once

#include <cstdint>

// Interfaces through which values are read from and written to the tagged
// streams of the EDL and metadata model. Header-only: the model provides the
// readers and writers, lower layers provide serialisable values.

class TaggedReader;
class TaggedWriter;

// Answers and codes shared by readers, writers and serialisable values.
enum TaggedCode : int {
  TAGGED_OK = 0,            // a tag follows / members are written tagged
  TAGGED_COMPACT = 1,       // the object is in its compact untagged form
  TAGGED_END = 14,          // the object has no more tags
  TAGGED_ERR_NO_TAG0 = 21,  // an object did not start with tag 0
  TAGGED_ERR_VERSION = 23,  // unsupported version or undecodable compact form
};

// Version of serialised data. Tagged: tag 0 major, tag 1 minor; compact:
// major then minor, untagged.
class DataVersion {
 public:
  DataVersion(uint16_t major, uint16_t minor) : m_wMajor(major), m_wMinor(minor) {}

  virtual int Read(TaggedReader& reader);
  virtual int Write(TaggedWriter& writer) const;

  bool operator==(const DataVersion& other) const {
    return m_wMajor == other.m_wMajor && m_wMinor == other.m_wMinor;
  }

  uint16_t m_wMajor;
  uint16_t m_wMinor;
};

// Every operation returns 0 on success or an error code.
class TaggedReader {
 public:
  virtual ~TaggedReader() = default;
  // TAGGED_OK and the tag number when a tag follows, TAGGED_COMPACT when the
  // object is stored untagged, TAGGED_END when the object has no more tags;
  // anything else is an error code. Whatever the previous tag held that was
  // not read is skipped.
  virtual int NextTag(uint16_t& tag) = 0;
  // Reads a nested version object (through DataVersion::Read).
  virtual int ReadVersion(DataVersion& version) = 0;
  virtual int ReadUInt64(uint64_t& value) = 0;
  virtual int ReadUInt16(uint16_t& value) = 0;
  virtual int ReadByte(uint8_t& value) = 0;
};

// Every operation returns 0 on success or an error code.
class TaggedWriter {
 public:
  virtual ~TaggedWriter() = default;
  // TAGGED_OK when members are written tagged, TAGGED_COMPACT when the writer
  // wants the compact untagged form (nothing is written then); anything else
  // is an error code.
  virtual int OpenTag(uint16_t tag) = 0;
  // Writes a nested version object (through DataVersion::Write).
  virtual int WriteVersion(const DataVersion& version) = 0;
  // As two 32-bit halves, low first.
  virtual int WriteUInt64(uint64_t value) = 0;
  virtual int WriteUInt16(uint16_t value) = 0;
  virtual int WriteByte(uint8_t value) = 0;
};

class ISerializable {
 public:
  virtual int Read(TaggedReader& reader) = 0;
  virtual int Write(TaggedWriter& writer) const = 0;
  virtual int ReadMembers(TaggedReader& reader, const DataVersion& version) = 0;
  virtual int WriteMembers(TaggedWriter& writer, const DataVersion& version) const = 0;

 protected:
  // Values are never owned through this interface.
  ~ISerializable() = default;
};

inline int DataVersion::Read(TaggedReader& reader) {
  for (;;) {
    uint16_t tag = 0;
    const int answer = reader.NextTag(tag);
    if (answer == TAGGED_END) return TAGGED_OK;
    if (answer == TAGGED_COMPACT) {
      const int rc = reader.ReadUInt16(m_wMajor);
      return rc != TAGGED_OK ? rc : reader.ReadUInt16(m_wMinor);
    }
    if (answer != TAGGED_OK) return answer;
    int rc = TAGGED_OK;
    if (tag == 0)
      rc = reader.ReadUInt16(m_wMajor);
    else if (tag == 1)
      rc = reader.ReadUInt16(m_wMinor);
    if (rc != TAGGED_OK) return rc;
  }
}

inline int DataVersion::Write(TaggedWriter& writer) const {
  int rc = writer.OpenTag(0);
  if (rc == TAGGED_COMPACT) {
    rc = writer.WriteUInt16(m_wMajor);
    return rc != TAGGED_OK ? rc : writer.WriteUInt16(m_wMinor);
  }
  if (rc != TAGGED_OK) return rc;
  if ((rc = writer.WriteUInt16(m_wMajor)) != TAGGED_OK) return rc;
  if ((rc = writer.OpenTag(1)) != TAGGED_OK) return rc;
  return writer.WriteUInt16(m_wMinor);
}
