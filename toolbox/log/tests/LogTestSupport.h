#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

// A private temporary folder, also used as data root and runtime folder, so
// that the machine-wide mutexes of a test never meet those of another run.
class CTempFolder {
 public:
  CTempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvn-log-XXXXXX").string();
    m_path = ::mkdtemp(tmpl.data());
    ::setenv("QUORVANE_ROOT", m_path.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
  }
  ~CTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& Path() const { return m_path; }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
