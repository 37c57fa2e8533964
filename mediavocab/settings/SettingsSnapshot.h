#pragma once

// The settings values the libraries read, copied at one moment. The program
// fills it from its settings when a job or request starts; a library handed
// no source takes these defaults (the settings' own initial values).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvn {

struct SettingsSnapshot {
  int32_t filenameEncodingMode = 0;              // "Filename Encoding Mode"
  std::vector<std::string> extensionsToCheck;    // file name extensions a unique name checks
  int32_t ipRetryCount = 12;                     // "IP Retry Count"
  int32_t ipRetryTimeoutMs = 5000;               // "IP Retry Timeout"
  int32_t backupPriority = -1;                   // job priority of backups; -1: none set
  int32_t restorePriority = -1;                  // job priority of restores; -1: none set
  int32_t maxTransferRate = 0;                   // "Max Transfer Rate"; 0: no limit
  bool qtRefCheckFileWrite = false;              // "QTRef Check FileWrite"
  bool safeTrainBackup = true;                   // "Safe Train Backup"
  uint32_t tcExtTimeOutMs = 15000;               // "TCExt TimeOut"
  uint32_t ftpTimeOutMs = 0;                     // "FTP TimeOut"; 0: the FTP clients' own waits
  std::string versionString;                     // the program's version text
  std::string machineName;                       // this machine's name
  std::string mxfTemplatesPath = "\\MXF Templates\\";  // the program's MXF templates folder
  std::string logsFolder;                        // the program's log folder (Windows text); empty: none
};

// How the SOAP services bind and whom they serve. Ports are 0 when not set
// (or set outside 1..65535); the services then use their own.
struct SoapHostSettings {
  std::string bindAddress = "127.0.0.1";
  std::vector<std::string> allowedClients = {"127.0.0.1", "::1"};
  uint64_t maxRequestBytes = 64ull * 1024 * 1024;
  uint32_t maxXmlDepth = 128;
  uint32_t headDeadlineMs = 5000;   // "SOAP Head Deadline": a request's head within it
  uint32_t bodyFloorRate = 65536;   // "SOAP Body Floor Rate": bytes a second of its body; 0: none
  uint64_t maxHeldBytes = 256ull * 1024 * 1024;  // "SOAP Max Held Bytes": requests held for all connections; 0: none
  int32_t jobPort = 0;
  int32_t configPort = 0;
};

// Where a library reads the current values; empty: the defaults above.
using SettingsSnapshotSource = std::function<SettingsSnapshot()>;

inline SettingsSnapshot ReadSnapshot(const SettingsSnapshotSource& source) {
  return source ? source() : SettingsSnapshot{};
}

}  // namespace qvn
