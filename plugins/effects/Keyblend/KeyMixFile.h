#pragma once

// File access shared by the two key-mix libraries: names as the effects'
// parameters give them (Windows forms mapped onto the data root), sizes, and
// a written file that is removed unless it was finished.

#include <cstdint>
#include <cstdio>
#include <string>

namespace keymix {

// The path a key-mix name opens; empty when a Windows form maps nowhere.
std::string MapPath(const char* fileName);

// An open file for reading, or null (unmapped name, missing file).
std::FILE* OpenForRead(const char* fileName);

// Bytes of an open file (its position kept); -1 when unknown.
int64_t FileSize(std::FILE* file);

// Reads exactly `size` bytes; false on a short read or an error.
bool ReadAll(std::FILE* file, void* buffer, uint64_t size);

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
