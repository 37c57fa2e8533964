// Reply bytes arriving on a socket through the session's transport (small
// buffer, so large results take the direct path) into the generated client,
// calls and sample writes sent through it meanwhile.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TSocket.h>

#include "AMTIsolationService.h"
#include "writers/avid/isolation/AmtClientTransport.h"
#include "writers/avid/isolation/IAMT.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace apache::thrift;
  if (size == 0) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  // The peer sends the replies and reads whatever the client sends.
  std::thread peer([&] {
    size_t sent = 1;
    while (sent < size) {
      const ssize_t n = send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
    char sink[4096];
    while (recv(fds[1], sink, sizeof sink, 0) > 0) {
    }
  });
  {
    auto transport = std::make_shared<AmtClientTransport>(std::make_shared<transport::TSocket>(fds[0]), 256);
    auto protocol = std::make_shared<protocol::TBinaryProtocol>(transport, kAmtWireStringLimit, kAmtWireContainerLimit,
                                                                false, true);
    AMTIsolationServiceClient client(protocol);
    std::string text;
    MobIDs ids;
    try {
      for (int i = 0; i < 8; ++i) {
        switch ((data[0] >> (i % 4)) % 5) {
          case 0: client.GetAmtVersion(text); break;
          case 1: client.GetMobIDs(ids); break;
          case 2: client.GetUpdatedAaf(text, true); break;
          case 3: client.GetAmtFileSpecification(text, 0, 1); break;
          default: client.WriteAmtTrackSample(1, std::string(300, 's')); break;
        }
      }
    } catch (const TException&) {
      // refused replies and the end of the stream are errors of the call
    }
    transport->close();
  }
  peer.join();
  close(fds[1]);
  return 0;
}
