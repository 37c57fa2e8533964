// Reply bytes arriving on a socket through the session's transport (small
// buffer, so large results take the direct path) into the generated client,
// calls and sample writes sent through it meanwhile.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TSocket.h>

#include "AMTIsolationService.h"
#include "writers/avid/isolation/AmtClientTransport.h"
#include "writers/avid/isolation/IAMT.h"
#include "writers/avid/isolation/fuzz/BoundedProtocol.h"
#include "writers/avid/isolation/fuzz/SocketPeer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace apache::thrift;
  if (size == 0) return 0;
  // The peer sends the replies and reads whatever the client sends.
  amtfuzz::SocketPeer peer(data + 1, size - 1);
  if (!peer.ok()) return 0;
  {
    auto transport = std::make_shared<AmtClientTransport>(std::make_shared<transport::TSocket>(peer.NearFd()), 256);
    auto protocol = std::make_shared<amtfuzz::BoundedBinaryProtocol>(transport, size - 1);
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
  return 0;
}
