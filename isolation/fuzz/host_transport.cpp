// Wire bytes arriving on a socket through amthost's transport (small read
// buffer, so large binaries take the direct path; answers held and sent)
// into amthost's processor and the handler.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TSocket.h>

#include "AMTIsolationService.h"
#include "isolation/AmtHostProcessor.h"
#include "isolation/AmtHostTransport.h"
#include "isolation/AmtServiceHandler.h"
#include "isolation/fuzz/QuietSession.h"
#include "writers/avid/isolation/fuzz/BoundedProtocol.h"
#include "writers/avid/isolation/fuzz/SocketPeer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace apache::thrift;
  static auto handler = std::make_shared<AMTIsolationServiceHandler>(std::make_shared<amtfuzz::QuietSession>(), [] {});
  static AmtHostProcessor processor(handler);
  // The peer sends the bytes, then reads whatever is answered until the end.
  amtfuzz::SocketPeer peer(data, size);
  if (!peer.ok()) return 0;
  {
    auto transport = std::make_shared<AmtHostTransport>(std::make_shared<transport::TSocket>(peer.NearFd()), 256);
    auto protocol = std::make_shared<amtfuzz::BoundedBinaryProtocol>(transport, size);
    try {
      for (int i = 0; i < 16 && transport->peek(); ++i)
        if (!processor.process(protocol, protocol, nullptr)) break;
    } catch (const TException&) {
      // malformed input ends the connection
    }
    transport->close();  // the held answers, then the end for the peer
  }
  return 0;
}
