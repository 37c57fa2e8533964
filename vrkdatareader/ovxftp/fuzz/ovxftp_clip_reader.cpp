// The FTP clip reader against a scripted server on loopback: login and the
// server's identity, the clip's side file, the RPC channel of growing clips
// and trains, and the block data, all from the input; then the clip read
// forward, repositioned and read backward.
//
// Input: one byte of choices, then the server's answers in order, separated
// by 0x7F bytes (testsupport/fuzz/ftp_peer.h tells how the peer uses them).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/fuzz/ftp_client_fuzz.h"
#include "testsupport/fuzz/ftp_peer.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"

namespace {

using namespace std::chrono_literals;


// Short waits, for what the peer cannot cut short (it resets a connection
// whose client waits for an answer the script does not give).
class FuzzReader : public COvxFTPDataReader {
 public:
  explicit FuzzReader(const std::string& path) : COvxFTPDataReader(1, path) {
    SetTimings(qvn::testsupport::ShortFtpTimings(15ms, 100ms));
    SetEchoProbe(std::make_shared<qvn::testsupport::AlwaysAnsweringEcho>());
    OvxFtpTimings o;
    o.keepAlivePeriod = 20ms;
    o.jumboPingWait = 1ms;
    o.rateTimerWait = 50ms;
    o.keepAliveStopDefault = 100ms;
    o.rpcTimeout = 15ms;
    o.rpcOnlinePause = 1ms;
    SetOvxTimings(o);
    OvxBlockReaderTimings b;
    b.retryPause = 1ms;
    b.terminateWait = 500ms;
    SetBlockTimings(b);
  }
};

void Check(int32_t rc, uint8_t* p, uint32_t n) {
  // A delivered element must be readable where the reader says it is.
  if (rc == 0 && n > 0) {
    if (!p) std::abort();
    volatile uint8_t sink = p[0] ^ p[n - 1];
    (void)sink;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  static qvn::testsupport::ScopedRoot root("qvn-fuzz-ovxftp-");
  const uint8_t choices = data[0];
  std::vector<std::string> answers = qvn::testsupport::FuzzSplitAnswers(data + 1, size - 1);
  if (answers.size() > 96) return 0;
  qvn::testsupport::FuzzFtpPeer peer(std::move(answers));
  const char* names[] = {"110A_NEWS.MXF", "110A_NEWS.TRN", "0042B_REC.MXF", "X.MXF"};
  FuzzReader reader("ovx:ovx@127.0.0.1:" + std::to_string(peer.Port()) + "/clips/" + names[choices & 3]);
  if (reader.Initialize(std::string()) == 0) {
    uint32_t in = 0, out = 0;
    int32_t vs = 0;
    reader.GetInOut(&in, &out, &vs);
    void* header = nullptr;
    if (reader.GetEssenceHeader(&header) == 0) delete static_cast<OvxFtpEssenceHeader*>(header);
    for (int i = 0; i < 6; ++i) {
      uint8_t* p = nullptr;
      uint32_t n = 0;
      double t = 0;
      const int32_t rc = reader.GetNextData(&p, 0, &n, &t);
      Check(rc, p, n);
      if (rc != 0) break;
    }
    if (choices & 4) {
      int32_t applied = 0;
      reader.GoToFieldOffset(static_cast<int32_t>(choices >> 3) * 7, &applied);
      reader.SkipNextData();
    } else {
      reader.GoToDataEnd();
    }
    for (int i = 0; i < 3; ++i) {
      uint8_t* p = nullptr;
      uint32_t n = 0;
      double t = 0;
      const int32_t rc = reader.GetPrevData(&p, 0, &n, &t);
      Check(rc, p, n);
      if (rc != 0) break;
    }
    reader.IsEndOfData();
    reader.Close();
  }
  return 0;
}
