#pragma once

#include <string>

// Credentials and addresses that the program falls back on, as settings of
// the installation: HKLM "SOFTWARE\Vrk Systems\Quorvane", each value with the
// shipped default when missing. A password value may be stored plain or in
// the protector's form. Nothing here is ever logged.
namespace qvn {

struct InstallationDefaults {
  std::string videoServerUser;      // "Default Video Server User", "vrk"
  std::string videoServerPassword;  // "Default Video Server Password", shipped default
  std::string restoreServer;        // "Default Restore Server", "127.0.0.1"
  std::string databaseUser;         // "Default Database User", "vrk"
  std::string databasePassword;     // "Default Database Password", shipped default
  std::string databaseName;         // "Default Database Name", "VelmacutDB"

  // "ftp://user:password@server/Seq/", the default "Restore Srv".
  std::string RestoreServerAddress() const;
  // "user:password@database", the default "VelmacutDB" connection.
  std::string DatabaseConnection() const;
};

InstallationDefaults ReadInstallationDefaults();

}  // namespace qvn
