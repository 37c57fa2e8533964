/*
 * Opens, measures, reads and writes the files behind key-mix names, and turns a record's planes
 * into a picture. A name goes through MapPath before any file is touched, and an empty path stands
 * for failure. CheckRecords compares the sizes a header claims with the real file length. CNewFile
 * owns its file from Create to Commit and removes it if Commit is not reached.
 */
#include "plugins/effects/Keyblend/KeyMixFile.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "imaging/frame/FourCC.h"

#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"

namespace keymix {

std::string MapPath(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return {};
  try {
    return qvn::platform::MapWindowsPath(fileName).string();
  } catch (const std::exception&) {
    return {};
  }
}

std::FILE* OpenForRead(const char* fileName) {
  const std::string path = MapPath(fileName);
  if (path.empty()) return nullptr;
  // The error_code form reports a failed lookup as false instead of throwing. The test also keeps
  // out directories, which fopen can open for reading on Linux.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  return qvn::platform::FopenBelowRoot(path, "rb");
}

// Seeks to the end and back, so a caller standing just after a header can go on reading there.
int64_t FileSize(std::FILE* file) {
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  if (std::fseek(file, at, SEEK_SET) != 0) return -1;
  return end;
}

bool ReadAll(std::FILE* file, void* buffer, uint64_t size) {
  return size == 0 || std::fread(buffer, 1, size, file) == size;
}

void CheckRecords(std::FILE* file, const char* owner, const std::string& name, uint64_t width, uint64_t height,
                  uint64_t fields, uint64_t recordBytes, uint64_t headerBytes) {
  // The sides are bounded before they are multiplied, so the product cannot overflow. With no
  // fields the size is not examined, and 0 x 0 passes.
  if (fields > 0 && (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF ||
                     width * height > CYUVFrame::kMaxSamples))
    throw std::runtime_error(std::string(owner) + "::Read - Unsupported picture size " + std::to_string(width) +
                             " x " + std::to_string(height) + " in file " + name);
  const int64_t size = FileSize(file);
  // An unknown size (-1) fails the first test and is reported as truncated. That test also keeps
  // the subtraction from wrapping below zero. With a 100-byte header, 3 records of 600 bytes need
  // a file of at least 1900.
  if (size < static_cast<int64_t>(headerBytes) || fields * recordBytes > static_cast<uint64_t>(size) - headerBytes)
    throw std::runtime_error(std::string(owner) + "::Read - Truncated file " + name);
}

uint64_t PlanesToPicture(const uint8_t* record, uint64_t width, uint64_t height, CYUVFrame& picture) {
  // For 4 x 2, luma is 8 and chroma 4, so the result is 16, the offset where ReadRecords finds the
  // first key.
  const uint64_t luma = width * height, chroma = (width / 2) * height;
  if (picture.fourCC == fourcc::YYUV) {
    std::memcpy(picture.buffer, record, luma + 2 * chroma);
  } else {
    const uint8_t* y = record;
    const uint8_t* u = y + luma;
    const uint8_t* v = u + chroma;
    uint8_t* out = picture.buffer;
    // Each pair fills 4 output bytes from two Y, one U and one V; the smaller count bounds both
    // the writes and the chroma reads.
    const uint64_t pairs = std::min<uint64_t>(picture.TotalSize() / 4, chroma);
    for (uint64_t k = 0; k < pairs; ++k) {
      *out++ = y[2 * k];
      *out++ = u[k];
      *out++ = y[2 * k + 1];
      *out++ = v[k];
    }
  }
  return luma + 2 * chroma;
}

void NewGuid(uint8_t guid[16]) {
  const boost::uuids::uuid id = boost::uuids::random_generator()();
  // UUID bytes 00 11 22 33 44 55 66 77 come out as 33 22 11 00 55 44 77 66; the last eight keep
  // their order.
  constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) guid[i] = id.data[kOrder[i]];
}

CNewFile::~CNewFile() {
  if (m_pFile == nullptr) return;
  std::fclose(m_pFile);
  std::error_code ec;
  qvn::platform::RemoveBelowRoot(m_Path, ec);
}

bool CNewFile::Create(const char* fileName) {
  m_Path = MapPath(fileName);
  if (m_Path.empty()) return false;
  m_pFile = qvn::platform::FopenBelowRoot(m_Path, "wb");
  return m_pFile != nullptr;
}

bool CNewFile::Write(const void* data, uint64_t size) {
  return size == 0 || std::fwrite(data, 1, size, m_pFile) == size;
}

bool CNewFile::Commit() {
  std::FILE* file = m_pFile;
  // Cleared before the close, so the destructor neither closes the file again nor removes a
  // finished one.
  m_pFile = nullptr;
  if (std::fclose(file) == 0) return true;
  std::error_code ec;
  qvn::platform::RemoveBelowRoot(m_Path, ec);
  return false;
}

}  // namespace keymix
