// Wire bytes arriving on a socket through amthost's transport (small read
// buffer, so large binaries take the direct path; answers held and sent)
// into the processor and the handler.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TSocket.h>

#include "AMTIsolationService.h"
#include "isolation/AmtHostTransport.h"
#include "isolation/AmtServiceHandler.h"
#include "isolation/fuzz/QuietSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace apache::thrift;
  static auto handler = std::make_shared<AMTIsolationServiceHandler>(std::make_shared<amtfuzz::QuietSession>(), [] {});
  static AMTIsolationServiceProcessor processor(handler);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  // The peer sends the bytes, then reads whatever is answered until the end.
  std::thread peer([&] {
    size_t sent = 0;
    while (sent < size) {
      const ssize_t n = send(fds[0], data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(fds[0], SHUT_WR);
    char sink[4096];
    while (recv(fds[0], sink, sizeof sink, 0) > 0) {
    }
  });
  {
    auto transport = std::make_shared<AmtHostTransport>(std::make_shared<transport::TSocket>(fds[1]), 256);
    auto protocol = std::make_shared<protocol::TBinaryProtocol>(transport, kAmtWireStringLimit, kAmtWireContainerLimit,
                                                                false, true);
    try {
      for (int i = 0; i < 16 && transport->peek(); ++i)
        if (!processor.process(protocol, protocol, nullptr)) break;
    } catch (const TException&) {
      // malformed input ends the connection
    }
    transport->close();  // the held answers, then the end for the peer
  }
  peer.join();
  close(fds[0]);
  return 0;
}
