#include "plugins/effects/GfxPlayout/core/ConfigFile.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

#include <log4cxx/logger.h>

#include "platform/paths/paths.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "toolbox/crypto/Protector.h"

namespace mmeVideoFx::Orad::Configuration::Internal {

namespace {

// The C library's decimal conversion (leading white space, a sign, digits),
// limited to int.
int LeadingInt(const std::string& text) {
  // Text without leading digits gives 0, and "5000abc" gives 5000. The range checks matter where
  // long is wider than int.
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Plain passwords are warned about once per file and key in a process: each
// user of the settings reads the file afresh.
bool FirstPlainWarning(const std::filesystem::path& file, const char* key) {
  // Shared by all objects in the process, hence the lock. insert reports true only for a pair not
  // yet in the set.
  static std::mutex lock;
  static std::set<std::string> warned;
  std::lock_guard<std::mutex> guard(lock);
  return warned.insert(file.string() + '\n' + key).second;
}

}  // namespace

CConfigFile::CConfigFile() : CConfigFile("orad.cfg") {}

CConfigFile::CConfigFile(const std::string& fileName)
    : m_sFileName(fileName), m_Path(qvn::platform::ProgramConfigFolder() / fileName) {}

// Returns true at the end of the file, not on success. A last line "port=5000" without a line end
// fills key and value and also returns true, so the caller must use the pair before it stops.
bool CConfigFile::GetLine(std::string& key, std::string& value) {
  key.clear();
  value.clear();
  bool found = false;
  std::string line;
  for (;;) {
    std::getline(m_File, line);
    // Text-mode reading: CR LF arrives as LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first "=" splits the line, so "password=a=b" gives the value "a=b". Nothing is trimmed:
    // "port =5000" gives the key "port ", which matches no setting.
    const auto eq = line.find('=');
    const bool skip = line.empty() || line.rfind("//", 0) == 0 || line[0] == '[' || eq == std::string::npos;
    if (!skip) {
      key = line.substr(0, eq);
      value = line.substr(eq + 1);
      found = true;
    }
    if (!m_File.good()) return true;
    if (found) return false;
  }
}

bool CConfigFile::LoadConfigFile() {
  if (m_bLoaded) return true;
  m_File.open(m_Path, std::ios::in);
  if (!m_File.is_open()) return false;
  std::string key, value;
  bool end = false;
  while (!end) {
    end = GetLine(key, value);
    if (key.empty()) continue;
    // Makes keys case-insensitive; the unsigned char cast keeps bytes above 0x7F valid for
    // tolower. A repeated key overwrites the earlier value.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "ip") m_sServerAddress = value;
    else if (key == "port") m_nServerPort = LeadingInt(value);
    else if (key == "output") m_sOutput = value;
    else if (key == "databasename") m_sDatabaseName = value;
    else if (key == "user") m_sUser = value;
    else if (key == "password") m_sPassword = value;
    else if (key == "oraddatapath") m_sOradDataPath = value;
    else if (key == "oradcomputerlogin") m_sOradComputerLogin = value;
    else if (key == "oradcomputerpassword") m_sOradComputerPassword = value;
  }
  m_File.clear();
  m_File.close();
  m_bLoaded = true;
  return true;
}

std::string CConfigFile::OpenPassword(const std::string& stored, const char* key) const {
  if (stored.empty()) return stored;
  if (!qvn::protect::IsProtected(stored)) {
    if (FirstPlainWarning(m_Path, key))
      LOG4CXX_WARN(EffectLogger(), "The value of '" << key << "' in " << m_Path.string()
                                                    << " is stored in the clear; store it in its protected form ("
                                                    << qvn::protect::kPrefix << ", printed by qvnprotect)");
    return stored;
  }
  // For the default file this is "orad.cfg password" or "orad.cfg oradcomputerpassword": the name
  // as given to the constructor, not the full path.
  const std::string place = m_sFileName + " " + key;
  return qvn::protect::Unprotect(stored, place).value_or(std::string());
}

std::string CConfigFile::GetServerAddress() {
  LoadConfigFile();
  return m_sServerAddress;
}
int CConfigFile::GetServerPort() {
  LoadConfigFile();
  return m_nServerPort;
}
std::string CConfigFile::GetOutput() {
  LoadConfigFile();
  return m_sOutput;
}
std::string CConfigFile::GetDatabaseName() {
  LoadConfigFile();
  return m_sDatabaseName;
}
std::string CConfigFile::GetUser() {
  LoadConfigFile();
  return m_sUser;
}
std::string CConfigFile::GetPassword() {
  LoadConfigFile();
  return OpenPassword(m_sPassword, "password");
}
std::string CConfigFile::GetOradDataPath() {
  LoadConfigFile();
  return m_sOradDataPath;
}
std::string CConfigFile::GetOradComputerLogin() {
  LoadConfigFile();
  return m_sOradComputerLogin;
}
std::string CConfigFile::GetOradComputerPassword() {
  LoadConfigFile();
  return OpenPassword(m_sOradComputerPassword, "oradcomputerpassword");
}

}  // namespace mmeVideoFx::Orad::Configuration::Internal
