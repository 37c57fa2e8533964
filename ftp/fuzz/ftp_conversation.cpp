// A whole FTP conversation against a scripted peer on loopback: login
// (multi-line and odd replies), SIZE, REST and a download with its recovery
// after a broken transfer, a listing, and an Ovx clip opened for writing (the
// clip name the server's GNFN reply gives).
//
// Input: one byte of choices, then the server's answers in order, separated
// by 0x7F bytes, each sent as it is (testsupport/fuzz/ftp_peer.h tells how
// the peer uses them).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ftp/VrkFtpClient.h"
#include "ftp/ovx/OvxFtpClient.h"
#include "testsupport/fuzz/ftp_client_fuzz.h"
#include "testsupport/fuzz/ftp_peer.h"

namespace {

using namespace std::chrono_literals;

// Short answer waits, for what the peer cannot cut short: it resets a
// connection whose client waits for an answer the script leaves unfinished,
// and ends every connection once the script is spent.
template <typename Client>
void Prepare(Client& client, uint16_t port) {
  client.SetTimings(qvn::testsupport::ShortFtpTimings(15ms, 300ms));
  client.SetEchoProbe(std::make_shared<qvn::testsupport::AlwaysAnsweringEcho>());
  if (client.AddFtpServer("user:secret@127.0.0.1:" + std::to_string(port)) != 0) std::abort();
}

void Download(uint16_t port, bool sizeFirst) {
  CVrkFtpClient client("fuzz");
  Prepare(client, port);
  const std::string url = "ftp://user:secret@127.0.0.1:" + std::to_string(port) + "/clips/a.bin";
  int64_t size = -1;
  if (sizeFirst && client.OpenFtp() == 0) client.FtpGetFileSize("/clips/a.bin", &size);
  if (client.FtpOpenFile(url, kFtpTransferRetrieve, sizeFirst ? 0 : 100, kFtpSeekRest) == 0) {
    char buffer[1024];
    for (int i = 0; i < 8; ++i) {
      uint32_t got = 0;
      if (client.FtpReadFile(buffer, sizeof buffer, &got) != 0 || got == 0) break;
      if (got > sizeof buffer) std::abort();
    }
    client.FtpCloseFile(false);
  }
  client.CloseFtp(true, false);
}

void Listing(uint16_t port) {
  CVrkFtpClient client("fuzz");
  Prepare(client, port);
  std::string text;
  if (client.OpenFtp() == 0) client.ListDirectory(text);
  client.CloseFtp(true, false);
}

void OvxClip(uint16_t port) {
  COvxFtpClient client("fuzz");
  Prepare(client, port);
  OvxFtpTimings t;
  t.keepAlivePeriod = 20ms;
  t.jumboPingWait = 1ms;
  t.rateTimerWait = 50ms;
  t.keepAliveStopDefault = 300ms;
  t.rpcTimeout = 15ms;
  t.rpcOnlinePause = 1ms;
  client.SetOvxTimings(t);
  const std::string address = "user:secret@127.0.0.1:" + std::to_string(port) + "\\clips\\110A_NEWS.MXF";
  if (client.OpenOvxClip(address, true) == 0) {
    std::string path;
    client.GetFullClipPath(path, false);
    if (client.OpenClipFile(kFtpTransferStore, 0) == 0) {
      const char bytes[64] = {};
      client.WriteOvxData(bytes, sizeof bytes);
      client.CloseClip(false);
    }
  }
  client.CloseFtp(true, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const uint8_t choices = data[0];
  std::vector<std::string> answers = qvn::testsupport::FuzzSplitAnswers(data + 1, size - 1);
  if (answers.size() > 64) return 0;
  CVrkFtpClient::SetRecoveryEnabled((choices & 1) != 0);
  qvn::testsupport::FuzzFtpPeer peer(std::move(answers));
  switch ((choices >> 1) % 4) {
    case 0: Download(peer.Port(), false); break;
    case 1: Download(peer.Port(), true); break;
    case 2: Listing(peer.Port()); break;
    default: OvxClip(peer.Port()); break;
  }
  return 0;
}
