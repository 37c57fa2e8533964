#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace mxfmeta_test {

// A folder of its own below the temporary folder, its name starting with the
// prefix; removed with the object.
class TempDir {
 public:
  explicit TempDir(const char* pszPrefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(pszPrefix) + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    m_path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

}  // namespace mxfmeta_test
