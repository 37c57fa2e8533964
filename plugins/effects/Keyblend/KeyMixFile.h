#pragma once

// File access shared by the two key-mix libraries: names as the effects'
// parameters give them (Windows forms mapped onto the data root), sizes, and
// a written file that is removed unless it was finished.

#include <cstdint>
#include <cstdio>
#include <string>

#include "imaging/frame/YUVFrame.h"

namespace keymix {

// The files' 32-bit little-endian words.
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The path a key-mix name opens; empty when a Windows form maps nowhere.
std::string MapPath(const char* fileName);

// An open file for reading, or null (unmapped name, missing file).
std::FILE* OpenForRead(const char* fileName);

// Bytes of an open file (its position kept); -1 when unknown.
int64_t FileSize(std::FILE* file);

// Reads exactly `size` bytes; false on a short read or an error.
bool ReadAll(std::FILE* file, void* buffer, uint64_t size);

// Throws "<owner>::Read - Unsupported picture size ..." for pictures that
// CYUVFrame cannot hold and "<owner>::Read - Truncated file <name>" when the
// records (recordBytes each) do not fit in the file after its header.
void CheckRecords(std::FILE* file, const char* owner, const std::string& name, uint64_t width, uint64_t height,
                  uint64_t fields, uint64_t recordBytes, uint64_t headerBytes);

// The picture of a record's planes (Y, U, V of width x height, 4:2:2) in the
// picture's layout: copied for 'YYUV', packed Y0 U0 Y1 V0 ... otherwise.
// Gives the bytes of the record the planes took.
uint64_t PlanesToPicture(const uint8_t* record, uint64_t width, uint64_t height, CYUVFrame& picture);

// A new random UUID as the platform GUID: Data1 to Data3 little-endian,
// then the last 8 bytes.
void NewGuid(uint8_t guid[16]);

// A new file that is removed when the object goes before Commit.
class CNewFile {
 public:
  CNewFile() = default;
  ~CNewFile();
  CNewFile(const CNewFile&) = delete;
  CNewFile& operator=(const CNewFile&) = delete;

  // False when the name maps nowhere or the file cannot be created.
  bool Create(const char* fileName);
  std::FILE* Get() const { return m_pFile; }
  // Writes the bytes; false on an error.
  bool Write(const void* data, uint64_t size);
  // Closes the file for good; false when the close (the last flush) failed,
  // which removes it.
  bool Commit();

 private:
  std::FILE* m_pFile = nullptr;
  std::string m_Path;
};

}  // namespace keymix
