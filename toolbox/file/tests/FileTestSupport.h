/*
 * Gives a test a scratch folder that lasts as long as its object, plus helpers that read and write
 * whole files as raw bytes.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

// A private temporary folder (also the data root and runtime folder of the
// test) below `base`.
class CFileTestDir {
 public:
  explicit CFileTestDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string tmpl = (base / "qvn-file-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable string; a failure leaves
    // m_path empty, which Ok() reports.
    char* p = ::mkdtemp(tmpl.data());
    m_path = p ? std::filesystem::path(p) : std::filesystem::path();
    ::setenv("QUORVANE_ROOT", m_path.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
  }
  ~CFileTestDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  bool Ok() const { return !m_path.empty(); }
  const std::filesystem::path& Path() const { return m_path; }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// A file that can't be opened reads as an empty string.
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
