// The gateway readers against a scripted gateway on loopback: the greeting,
// the clip's information and limits and the fields of video and sound, each
// a response frame from the input; then the clip read forward, repositioned
// and read backward.
//
// Input: one byte of choices, then the gateway's frames in order, each a
// 4-byte little-endian length and as many bytes as it says (a length beyond
// the input takes the rest). The peer answers each request frame with the
// next frame as it is; when the frames run out it closes the connection, and
// it accepts reconnections until the reader is done.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/fuzz/ftp_peer.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/ovx/OvxAudioReader.h"
#include "vrkdatareader/ovx/OvxVideoReader.h"

namespace {

using qvn::testsupport::FuzzAccept;
using qvn::testsupport::FuzzAwait;
using qvn::testsupport::FuzzClientEnd;
using qvn::testsupport::FuzzLoopbackListener;
using qvn::testsupport::FuzzReadable;
using qvn::testsupport::FuzzResetOnClose;
using qvn::testsupport::FuzzSendAll;
using qvn::testsupport::FuzzStopSignal;
using qvn::testsupport::FuzzWait;

class FramePeer {
 public:
  explicit FramePeer(std::vector<std::string> frames) : m_frames(std::move(frames)) {
    m_thread = std::thread([this] { Serve(); });
  }
  ~FramePeer() {
    m_stop.Raise();
    m_thread.join();
  }
  FramePeer(const FramePeer&) = delete;
  FramePeer& operator=(const FramePeer&) = delete;
  uint16_t Port() const { return m_listener.Port(); }

 private:
  // A reader that waits for a frame the input does not give is reset (it
  // reads that as a broken connection, at once, instead of waiting out its
  // time-out).
  bool ReadAll(int fd, FuzzClientEnd& end, uint8_t* p, size_t n) {
    while (n > 0) {
      const FuzzWait w = FuzzAwait(fd, end, m_stop, 2000);
      if (w == FuzzWait::ClientWaiting) FuzzResetOnClose(fd);
      if (w != FuzzWait::Ready) return false;
      const ssize_t got = ::recv(fd, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }

  // One request: its length and its body, read and dropped.
  bool ReadRequest(int fd, FuzzClientEnd& end) {
    uint8_t length[4];
    if (!ReadAll(fd, end, length, sizeof length)) return false;
    size_t n = size_t(length[0]) | size_t(length[1]) << 8 | size_t(length[2]) << 16 | size_t(length[3]) << 24;
    uint8_t buf[4096];
    while (n > 0) {
      const size_t part = n < sizeof buf ? n : sizeof buf;
      if (!ReadAll(fd, end, buf, part)) return false;
      n -= part;
    }
    return true;
  }

  // Once the frames run out every connection is closed at once: the gateway
  // client waits for an answer as long as its time-out (minutes), so a peer
  // that kept a connection open unanswered would hang the run.
  void Serve() {
    while (!m_stop.Raised()) {
      if (!FuzzReadable(m_listen, m_stop, -1)) continue;
      const int c = FuzzAccept(m_listen);
      if (c < 0) return;
      FuzzClientEnd end(c);
      while (m_next < m_frames.size() && ReadRequest(c, end) && FuzzSendAll(c, m_frames[m_next++])) {
      }
      ::close(c);
    }
  }

  std::vector<std::string> m_frames;
  size_t m_next = 0;
  FuzzLoopbackListener m_listener;
  const int m_listen = m_listener.Fd();
  FuzzStopSignal m_stop;
  std::thread m_thread;
};

std::vector<std::string> SplitFrames(const uint8_t* data, size_t size) {
  std::vector<std::string> frames;
  size_t at = 0;
  while (at < size) {
    size_t n = 4;
    if (size - at >= 4) {
      const uint32_t body = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                            uint32_t(data[at + 3]) << 24;
      n = body > size - at - 4 ? size - at : body + 4;
    } else {
      n = size - at;
    }
    frames.emplace_back(reinterpret_cast<const char*>(data + at), n);
    at += n;
  }
  return frames;
}

std::unique_ptr<COvxDataReader> MakeReader(int kind, const std::string& address) {
  const MediaFileType link = COvxDataReader::kMediaOvxLink;
  switch (kind) {
    case 0: return std::make_unique<COvxVideoReader>(address, link);
    case 1: return std::make_unique<COvxAudioReader>(address, link);
    case 2: return std::make_unique<COvxDNxHDVideoReader>(address, link);
    case 3: return std::make_unique<COvxProResVideoReader>(address, link);
    case 4: return std::make_unique<COvxDVCProVideoReader>(address, link);
    case 5: return std::make_unique<COvxAVCVideoReader>(address, link);
    case 6: return std::make_unique<COvxXDCamVideoReader>(address, link);
    default: return std::make_unique<COvxXDCamAudioReader>(address, link);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static qvn::testsupport::ScopedRoot root("qvn-fuzz-ovxgw-");
  const uint8_t choices = data[0];
  std::vector<std::string> frames = SplitFrames(data + 1, size - 1);
  if (frames.size() > 64) return 0;
  FramePeer peer(std::move(frames));
  const std::string address = "Ovx:\\\\127.0.0.1:" + std::to_string(peer.Port()) + "\\1\\200\\A";
  std::unique_ptr<COvxDataReader> reader = MakeReader(choices & 7, address);
  // No real waits: the clock steps a second on every look, pauses return at once.
  OvxReaderTiming timing;
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  timing.now = [now] { return *now += std::chrono::seconds(1); };
  timing.sleep = [](std::chrono::milliseconds) {};
  reader->SetTiming(timing);
  if (reader->Initialize(1) == 0) {
    uint32_t in = 0, out = 0;
    int32_t vs = 0;
    reader->GetInOut(&in, &out, &vs);
    VrkDataReader::VideoInfo info;
    reader->GetVideoInfo(&info);
    void* header = nullptr;
    if (reader->GetEssenceHeader(&header) > 0) std::free(header);  // the gateway readers' header is malloc'd
    std::vector<uint8_t> buffer(1 << 16);
    auto read = [&](bool forward) {
      uint8_t* p = buffer.data();
      uint32_t n = 0;
      double seconds = 0;
      OvxAncillaryTarget anc;
      const int32_t rc = forward ? reader->ReadNextData(&p, static_cast<uint32_t>(buffer.size()), &n, &seconds, &anc)
                                 : reader->ReadPrevData(&p, static_cast<uint32_t>(buffer.size()), &n, &seconds, &anc);
      // What the reader hands over lies in the buffer it was given.
      if (rc == 0 && p == buffer.data() && n > buffer.size()) std::abort();
      return rc;
    };
    for (int i = 0; i < 4 && read(true) == 0; ++i) {
    }
    int32_t reached = 0;
    reader->GoToFieldOffset(static_cast<int32_t>(choices >> 3), &reached);
    for (int i = 0; i < 2 && read(false) == 0; ++i) {
    }
    reader->IsEndOfData();
  }
  return 0;
}
