#pragma once

// The main program as a process of its own for the end-to-end cases:
// "Quorvane NoGUI" in a private data root and runtime folder, its two SOAP
// services on free loopback ports, stopped (SIGTERM, then its process group)
// when the object goes.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {

// An HTTP answer of a SOAP service.
struct SoapReply {
  int httpStatus = 0;  // 0: no answer at all
  std::string body;
  bool IsFault() const;
  // "SOAP-ENV:Client", "SOAP-ENV:Server"... ("" without a fault).
  std::string FaultCode() const;
};

struct ProgramOptions {
  // "DnD": jobs accepted at once; else a Configure request is posted after the
  // start, as a remote configurator does.
  bool dragAndDrop = true;
  // Without DnD: whether the launcher sends the Configure request itself.
  bool configure = true;
  std::chrono::milliseconds startTimeout{30000};
  // DWORD values of the program's user key, written before the start.
  std::vector<std::pair<std::string, uint32_t>> settings;
  // The reporting settings (all ten values, under the key "Reporting"),
  // written before the start when set.
  struct Reporting {
    uint32_t mode = 2;
    uint32_t bonjour = 0;
    uint32_t frequency = 1;
    std::string manualServer;
  };
  std::optional<Reporting> reporting;
  // The program, the registry tool and the installation values to run with
  // (empty: the build tree's); an installed tree's, for instance.
  std::filesystem::path program;
  std::filesystem::path qvnreg;
  std::filesystem::path installValues;
  // Called with the data root ready, before the program is started (a case
  // that lays out its log folder, say).
  std::function<void(const class Program&)> beforeStart;
  // Soft and hard open-file limits the program starts under (prlimit); 0: the test's own.
  uint64_t openFilesSoft = 0;
  uint64_t openFilesHard = 0;
};

class Program {
 public:
  explicit Program(ProgramOptions options = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  const std::filesystem::path& Root() const { return m_root.Root(); }
  // A folder of the test outside the data root (fixtures, peers' files).
  const testsupport::TempDir& Scratch() const { return m_root.Dir(); }
  std::filesystem::path LogFolder() const;
  std::filesystem::path MainLog() const;
  std::filesystem::path StatusCsv() const;
  // The main log; empty while it is missing or no plain file.
  std::string LogText() const;
  // What the program printed on its console.
  std::string ConsoleText() const;

  // Where a Windows path of a request ("C:\\e2e\\out\\") lies in the data root.
  std::filesystem::path Mapped(const std::string& windowsPath) const;

  uint16_t JobPort() const { return m_jobPort; }
  uint16_t ConfigPort() const { return m_configPort; }

  // Posts a whole SOAP envelope to the job service or the configuration service.
  SoapReply PostJob(const std::string& envelope, std::chrono::seconds timeout = std::chrono::seconds(20)) const;
  SoapReply PostConfig(const std::string& envelope) const;

  // Sends the Configure request a remote configurator sends, reporting to
  // REPORTINGURL every FREQUENCYSECONDS (the default: a port where nobody
  // listens); false when it was not answered with a ConfigureResponse.
  bool Configure(const std::string& reportingUrl = "https://127.0.0.1:9/notify", int frequencySeconds = 60) const;

  pid_t Pid() const { return m_process.Pid(); }
  bool Running() const { return m_process.Running(); }
  // SIGTERM and the exit status (or -signal); the process group is killed
  // after GRACE.
  int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(15000));
  // Starts the program again in the same data root and settings, after
  // Stop. The earlier run's main log and console are kept beside the new
  // ones as "Quorvane.run1.log" and "console.run1.txt" (then run2...).
  void Restart();

 private:
  void Launch();
  static void WriteInstallationValues(const ProgramOptions& options);
  uint16_t BoundPort(const std::string& service, std::chrono::steady_clock::time_point end) const;

  testsupport::ScopedRoot m_root;
  ProgramOptions m_options;
  int m_runs = 0;
  uint16_t m_jobPort = 0;
  uint16_t m_configPort = 0;
  testpeers::PeerProcess m_process;
};

// Posts BODY to http://127.0.0.1:PORT/PATH with curl.
SoapReply PostSoap(uint16_t port, const std::string& path, const std::string& body,
                   std::chrono::seconds timeout = std::chrono::seconds(20));

// Waits until FILE holds TEXT; false after TIMEOUT.
bool WaitForText(const std::filesystem::path& file, const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

}  // namespace qvn::e2e
