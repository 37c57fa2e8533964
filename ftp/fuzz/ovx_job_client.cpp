// The job-side Ovx client against a scripted server on loopback: the
// connection with its priority and retries, then the clip's metadata side
// file read (it must come back whole and ended by its zero, within its
// buffer) or written, or the RPC channel opened first.
//
// Input: one byte of choices (its value modulo 3 the connection's kind:
// backup, restore or an unprioritised one; bits 2-3 what follows), then the
// server's answers in order, separated by 0x7F bytes, each sent as it is
// (testsupport/fuzz/ftp_peer.h tells how the peer uses them).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "testsupport/fuzz/ftp_client_fuzz.h"
#include "testsupport/fuzz/ftp_peer.h"

namespace {

using namespace std::chrono_literals;

// A job that never waits and lets the connection be tried a few times.
class FuzzJob : public OvxFtpInterface {
 public:
  void Notify(JobEvent, int) override {}
  void SetClipWaiting(const std::string&, bool) override {}
  bool Wait(uint32_t) override { return false; }
  bool KeepTrying() override { return ++m_tries <= 4; }
  void SetStatus(int) override {}
  int GetJobId() override { return 1; }

 private:
  int m_tries = 0;
};

void ReadSideFile(COvxFtpClientEx& client) {
  char buffer[2048];
  uint32_t read = 0;
  if (client.ReadMetadata(read, sizeof buffer, buffer) && (read >= sizeof buffer || buffer[read] != '\0')) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const uint8_t choices = data[0];
  std::vector<std::string> answers = qvn::testsupport::FuzzSplitAnswers(data + 1, size - 1);
  if (answers.size() > 64) return 0;
  qvn::testsupport::FuzzFtpPeer peer(std::move(answers));

  OvxJobSettings settings;
  settings.retryCount = 1;
  settings.retryTimeoutMs = 0;
  COvxFtpClientEx client(std::make_shared<FuzzJob>(), settings, 7);
  client.SetTimings(qvn::testsupport::ShortFtpTimings(15ms, 300ms));
  client.SetEchoProbe(std::make_shared<qvn::testsupport::AlwaysAnsweringEcho>());
  client.SetOvxTimings(qvn::testsupport::ShortOvxTimings());
  const std::string server = "user:secret@127.0.0.1:" + std::to_string(peer.Port());
  if (client.AddFtpServer(server) != 0) std::abort();

  static const int kKinds[] = {0, 1, 100};
  client.JobConnectToOvx(kKinds[choices % 3], server + "/clips/110A_NEWS.MXF");
  switch ((choices >> 2) % 4) {
    case 0:
      ReadSideFile(client);
      break;
    case 1: {
      const std::string text = "<Clip><Name>110A_NEWS</Name></Clip>";
      client.WriteMetadata(text.data(), static_cast<uint32_t>(text.size()));
      break;
    }
    case 2:
      if (client.ConnectRPC(1)) ReadSideFile(client);
      break;
    default:
      break;
  }
  client.CloseFtp(true, false);
  return 0;
}
