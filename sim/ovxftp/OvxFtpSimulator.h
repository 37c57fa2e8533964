#pragma once

// An in-memory Ovx video server FTP interface on a loopback address: login, the plain
// file commands, PASV/PORT data connections (also to another instance), the
// SITE commands of the server dialect, a clip location table and faults.
// Every command line received is logged.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/ovxftp/OvxFtpBlockClips.h"

namespace ovxftp {

struct SimConfig {
  // The loopback address listened on (control, RPC and passive data).
  std::string bindAddress = "127.0.0.1";
  // Welcome: the whole line sent ("" sends none and leaves the connection silent).
  std::string welcome = "220 Vrk FTP Server B: 2/8 (tv) 12";
  std::string user = "ovx";
  std::string password = "ovx";
  int busyLogins = 0;             // the first N logins are answered 421
  bool restSupported = true;      // REST: 350, else 502
  bool seekSupported = true;      // SITE SEEK: 200, else 500
  std::string pasvMode = "own";   // own | other (127.0.0.9) | malformed | refuse
  std::set<int> dirfAccepted{0, 1, 2};
  bool spriSupported = true;
  std::vector<std::string> infoLines{"[VRKSN]0x00001234", "[IP1]0x7F000001", "[IP2]0x7F000002",
                                     "[GBENAME1]=\"gbe-one\";", "[GBENAME2]=\"gbe-two\";", "[GBEVER]0x00000105",
                                     "[UCVER]0x00000007"};
  std::string lerrText = "200 Op 3 Seq 0x0012 (0x00000042)";
  int lerrUnset = 0;              // the first K LERR answers carry sequence 0xFFFF
  bool rpcpAnswer = true;         // SITE RPCP answers with "Port:"
  int rpcpConnectedAfter = 1;     // after K asks the answer also says "CONNECTED" (-1: never)
  // Clip locations: "110A" entries that are taken; GNFN overrides by location.
  std::set<std::string> occupied;
  std::map<int, std::string> gnfnReplies;
  // Faults and pacing.
  int64_t dropDataAfter = -1;     // RETR/STOR: data connection closed after N bytes, 426
  std::string statMode = "bytes"; // bytes | stall (count frozen) | none (no reply)
  bool storRefused = false;       // STOR and APPE answered 550
  std::string storEndReply;       // reply to a whole STOR in place of 226 (e.g. "451 ...")
  bool retrXmlRefused = false;    // RETR of a clip's ".XML" answered 550
  bool aborSingle = false;        // ABOR answered 225 alone, else 426 then 226
  int64_t rateBytesPerSec = 0;    // RETR pacing (0: unpaced)
  bool splitReplies = false;      // every reply sent in two pieces
  int dropControlAfter = -1;      // the control connection closed, unanswered, at command K+1
  bool dropControlOnce = false;   // ... of the first connection that gets there only
  std::string garbageOn;          // a command answered with 4096+ bytes and no final line
  bool staleReply = false;        // an extra reply follows the login reply
  // RPC: sequences by id, the clip start date (packed 64-bit) for field/date
  // conversions (fields of 11988 ticks), byte order and one fault for every reply.
  struct Sequence {
    uint32_t in = 0, out = 0, protectedBlocks = 0, capacity = 0;
    bool growing = false;
  };
  std::map<int, Sequence> sequences;
  uint64_t startDate = 0;
  // A recording train whose last recorded field is trainHead (-1: none):
  // RpcField2Tc answers the time of day of the field (fields since
  // midnight), RpcTc2Field also takes a time of day, and fields past the
  // head are not found (0xFFFFFFFF).
  int64_t trainHead = -1;
  bool rpcBigEndian = false;
  // Variable ids of clips (path of any part of the clip -> id), found by "/Id/Var/".
  std::map<std::string, std::string> varIds;
  std::string rpcFault;           // size | id | function | error | split | leftover | silent
};

class OvxFtpSimulator {
 public:
  explicit OvxFtpSimulator(SimConfig config, std::string logPath = {});
  ~OvxFtpSimulator();
  OvxFtpSimulator(const OvxFtpSimulator&) = delete;
  OvxFtpSimulator& operator=(const OvxFtpSimulator&) = delete;

  void PutFile(const std::string& path, std::string data);
  // Listens on the bind address, ports chosen by the system.
  void Start();
  uint16_t FtpPort() const { return m_ftpPort; }
  uint16_t RpcPort() const { return m_rpcPort; }
  // Clips of server blocks (SITE SEEK by field).
  BlockClips& Blocks() { return *m_blocks; }
  void SetBlocks(std::shared_ptr<BlockClips> blocks) { m_blocks = std::move(blocks); }
  // Serves until the process ends.
  void Run();

  struct Session;

 private:
  friend struct Session;
  void Serve(int fd);
  void ServeRpc(int fd);
  void Log(const std::string& line);

  SimConfig m_config;
  std::shared_ptr<BlockClips> m_blocks = std::make_shared<BlockClips>();
  std::string m_logPath;
  std::mutex m_mutex;  // files, counters, log
  std::map<std::string, std::shared_ptr<std::string>> m_files;
  int m_logins = 0;
  int m_lerrAsks = 0;
  int m_ftpListen = -1;
  int m_rpcListen = -1;
  uint16_t m_ftpPort = 0;
  uint16_t m_rpcPort = 0;
  std::atomic<bool> m_controlDropped{false};
};

}  // namespace ovxftp
