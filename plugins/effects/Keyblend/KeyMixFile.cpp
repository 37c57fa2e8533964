#include "plugins/effects/Keyblend/KeyMixFile.h"

#include <filesystem>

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
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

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

CNewFile::~CNewFile() {
  if (m_pFile == nullptr) return;
  std::fclose(m_pFile);
  std::remove(m_Path.c_str());
}

bool CNewFile::Create(const char* fileName) {
  m_Path = MapPath(fileName);
  if (m_Path.empty()) return false;
  m_pFile = std::fopen(m_Path.c_str(), "wb");
  return m_pFile != nullptr;
}

bool CNewFile::Write(const void* data, uint64_t size) {
  return size == 0 || std::fwrite(data, 1, size, m_pFile) == size;
}

bool CNewFile::Commit() {
  std::FILE* file = m_pFile;
  m_pFile = nullptr;
  if (std::fclose(file) == 0) return true;
  std::remove(m_Path.c_str());
  return false;
}

}  // namespace keymix
