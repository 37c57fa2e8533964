#pragma once

#include "mediavocab/clipmeta/common/VrkMXFLog.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdWord.h"

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace qvn::platform {
class Registry;
}

// Generator of the 8-character identifiers of new clips and material.
//
// Every generator of the machine, in any process, shares one state file that
// holds the last identifier made on the host (8 characters and a zero byte at
// offset 0 of a 256-byte file) and serialises on an exclusive lock of that
// file. The kernel drops the lock of a process that dies while holding it;
// the file keeps the last identifier across restarts, so a clock set back
// continues from it instead of repeating identifiers. Hosts differ by their
// node number ("Global Serial Number" / 10 in the local-machine registry),
// read once per process and again only when the hive's file changes. The
// file is looked at again at most once per re-check interval, and at once
// when the state file holds an identifier of another node: once one process
// has stored an identifier of a new serial number, every other process takes
// it up with its next identifier, and none stores one of the old node after
// it.
//
// Power loss: every process of one boot sees the file's last write, so the
// file is flushed to the disk only where a lost write could repeat an
// identifier after the next boot. An identifier at the clock's second cannot
// repeat: the clock has passed it when the machine is up again. Identifiers
// ahead of the clock (more than the counter holds in a second, or a clock
// set back) are covered by a horizon kept on the disk beside the boot's id:
// when one would pass it, it moves ahead (256 s, or as far again as the
// identifier is ahead of the clock, whichever is more) and the file is
// flushed. The first identifier of a boot continues after the horizon it
// finds when that lies at or ahead of the clock.
//
// One object may serve several threads: calls on it are serialised.
class VrkMXFIdGen : public VrkMXFLog {
 public:
  // Local wall-clock seconds since 1970 (local date and time read as UTC).
  using Clock = std::function<int64_t()>;

  static constexpr const char* kStateFolderName = "idgen";
  static constexpr const char* kStateFileName = "VrxMXFIdGenMapFile_";
  static constexpr size_t kStateFileSize = 256;
  static constexpr uint32_t kDefaultLockTimeoutMs = 5000;
  static constexpr uint32_t kDefaultNodeRecheckMs = 1;
  // Seconds the horizon moves past an identifier ahead of the clock, at
  // least: as far again as the identifier is ahead of the clock.
  static constexpr uint32_t kHorizonStretch = 256;

  // What a generator may be given in place of the machine's own values
  // (tests, tools): one set, passed when it is made.
  struct Settings {
    // 0: the node number comes from the registry.
    uint32_t dwNodeOverride = 0;
    // 2 or 1 for the older form; others fail generation.
    int32_t nIdVersion = 2;
    // Null: the system clock.
    Clock clock;
    uint32_t dwLockTimeoutMs = kDefaultLockTimeoutMs;
    // How long a node number read from the hive is used before its file is
    // looked at again; 0 looks at it for every identifier.
    uint32_t dwNodeRecheckMs = kDefaultNodeRecheckMs;
    // Folder of the state file; empty is <data root>/idgen, resolved when the
    // file is first opened.
    std::filesystem::path stateFolder;
    // Flushes the state file's data to the disk (fdatasync when empty); 0 on
    // success, else -1 with errno set.
    std::function<int(int fd)> syncData;
    // The running boot's 16-byte id (the kernel's boot_id when empty); an
    // empty text is no known boot, and every identifier is then flushed.
    std::function<std::string()> bootId;
  };

  VrkMXFIdGen();
  explicit VrkMXFIdGen(Settings settings);
  ~VrkMXFIdGen() override;

  // pszId: at least 9 bytes. 0 with a new identifier (8 characters and a zero
  // byte), else a VrkMXF error code with pszId empty (first byte 0).
  uint32_t GenerateId(char* pszId);
  // The same; on a failure a setting of the machine explains (the node
  // number's registry value missing or unusable), sWhy names it for the
  // user, else it is empty.
  uint32_t GenerateId(char* pszId, std::string& sWhy);

  // Each changes one of the Settings of a generator already made.
  void SetNodeNumberOverride(uint32_t dwNode);
  void SetIdVersion(int32_t nVersion);
  void SetClock(Clock clock);
  void SetLockTimeout(uint32_t dwMilliseconds);
  void SetNodeRecheckInterval(uint32_t dwMilliseconds);
  void SetStateFolder(std::filesystem::path folder);

  // <data root>/idgen/VrxMXFIdGenMapFile_ as it resolves now.
  static std::filesystem::path DefaultStateFile();

 private:
  struct IdLimits;
  uint32_t GenerateIdLocked(char* pszId);
  // Under the file lock: reads the last identifier, makes and stores the next.
  uint32_t StoreNextId(char* pszId, uint32_t dwNode, const IdLimits& limits);
  // bLookNow: the hive's file is looked at whatever the re-check interval says.
  uint32_t ReadNodeNumber(uint32_t& dwNode, bool bLookNow);
  uint32_t CheckNodeNumber(uint32_t dwNode, const IdLimits& limits);
  uint32_t ReadNodeNumberFrom(const qvn::platform::Registry& registry, uint32_t& dwNode);
  uint32_t OpenStateFile();
  uint32_t LockStateFile();
  uint32_t UnlockStateFile();
  void CloseStateFile();

  std::mutex m_mutex;  // serialises calls on this object: one descriptor holds one lock
  int m_fdState = -1;
  pid_t m_pidOpened = 0;  // a child of fork() must not share the parent's lock
  Settings m_settings;
  std::filesystem::path m_stateFile;  // as opened, for messages
  std::string m_sWhy;                 // of the current call's failure, for GenerateId's caller
};

// Local wall-clock seconds since 1970 of a UTC time: the local calendar date
// and time counted as if they were UTC.
int64_t VrkMXFLocalWallClockSeconds(std::time_t tUtc);
