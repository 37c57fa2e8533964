#pragma once

#include <string>

#include "qvn_settings_export.h"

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
  QVN_SETTINGS_API std::string RestoreServerAddress() const;
  // "user:password@database", the default "VelmacutDB" connection.
  QVN_SETTINGS_API std::string DatabaseConnection() const;
};

QVN_SETTINGS_API InstallationDefaults ReadInstallationDefaults();

}  // namespace qvn
