// A whole FTP conversation against a scripted peer on loopback: login
// (multi-line and odd replies), SIZE, REST and a download with its recovery
// after a broken transfer, a listing, and an Ovx clip opened for writing: its
// name given whole, or with its location or camera left open, so that the
// client searches with SITE CMSK and SITE GNFN and takes the name the replies
// give (or, forced, checks a whole name).
//
// Input: one byte of choices (bit 0 recovery, bits 1-2 the conversation, for
// the Ovx clip bits 3-4 its name and bit 5 a forced check), then the server's
// answers in order, separated by 0x7F bytes, each sent as it is
// (testsupport/fuzz/ftp_peer.h tells how the peer uses them).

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

// Clip names as a job gives them: whole, location open, candidate locations
// with a camera set, everything open.
constexpr const char* kClipNames[] = {"110A_NEWS.MXF", "110?_NEWS.MXF", "[13][AB]_NEWS.MXF", "?_NEWS.MXF"};

void OvxClip(uint16_t port, const char* name, bool force) {
  COvxFtpClient client("fuzz");
  Prepare(client, port);
  client.SetOvxTimings(qvn::testsupport::ShortOvxTimings());
  const std::string address = "user:secret@127.0.0.1:" + std::to_string(port) + "\\clips\\" + name;
  if (client.OpenOvxClip(address, true) == 0) {
    std::string path;
    client.GetFullClipPath(path, force);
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
    default: OvxClip(peer.Port(), kClipNames[(choices >> 3) % 4], (choices & 0x20) != 0); break;
  }
  return 0;
}
