#pragma once

// The graphics system's site settings: "orad.cfg" in the program's
// configuration folder, lines "key=value", read on the first getter call
// (and tried again by every getter while the file cannot be opened).

#include <filesystem>
#include <fstream>
#include <string>

namespace mmeVideoFx::Orad::Configuration {

class IConfig {
 public:
  virtual ~IConfig() = default;
  virtual std::string GetServerAddress() = 0;
  virtual int GetServerPort() = 0;
  virtual std::string GetOutput() = 0;
  virtual std::string GetDatabaseName() = 0;
  virtual std::string GetUser() = 0;
  // The plain password: a value stored in the protected "qvnp1:" form is
  // opened here ("" when it does not open for this user).
  virtual std::string GetPassword() = 0;
  virtual std::string GetOradDataPath() = 0;
  virtual std::string GetOradComputerLogin() = 0;
  virtual std::string GetOradComputerPassword() = 0;
};

namespace Internal {

class CConfigFile : public IConfig {
 public:
  // "orad.cfg" in the program's configuration folder.
  CConfigFile();
  // That name in the configuration folder (an absolute path stands as it is).
  explicit CConfigFile(const std::string& fileName);
  ~CConfigFile() override = default;

  std::string GetServerAddress() override;
  int GetServerPort() override;
  std::string GetOutput() override;
  std::string GetDatabaseName() override;
  std::string GetUser() override;
  std::string GetPassword() override;
  std::string GetOradDataPath() override;
  std::string GetOradComputerLogin() override;
  std::string GetOradComputerPassword() override;

  // The file the object reads.
  const std::filesystem::path& FilePath() const { return m_Path; }

 private:
  bool LoadConfigFile();
  bool GetLine(std::string& key, std::string& value);
  // A password value as stored: opened when protected, a plain one taken as
  // it is after one warning per file and key.
  std::string OpenPassword(const std::string& stored, const char* key) const;

  std::ifstream m_File;
  std::string m_sFileName;
  std::filesystem::path m_Path;
  bool m_bLoaded = false;

  std::string m_sServerAddress = "0.0.0.0";
  int m_nServerPort = 0;
  std::string m_sOutput = "0";
  // The site has no built-in database login: empty unless the file names it.
  std::string m_sDatabaseName;
  std::string m_sUser;
  std::string m_sPassword;
  std::string m_sOradDataPath;
  std::string m_sOradComputerLogin;
  std::string m_sOradComputerPassword;
};

}  // namespace Internal
}  // namespace mmeVideoFx::Orad::Configuration
