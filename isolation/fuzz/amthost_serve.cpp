// Wire bytes from the peer through amthost's serve loop for one connection
// (its transport, the wire's string and container limits, its handling of
// what ends a connection) into amthost's processor and the handler over a
// session that answers without the toolkit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <thrift/transport/TSocket.h>

#include "isolation/AmtHostProcessor.h"
#include "isolation/AmtHostServer.h"
#include "isolation/AmtServiceHandler.h"
#include "isolation/fuzz/QuietSession.h"
#include "writers/avid/isolation/fuzz/SocketPeer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto handler = std::make_shared<AMTIsolationServiceHandler>(std::make_shared<amtfuzz::QuietSession>(), [] {});
  static AmtHostProcessor processor(handler);
  amtfuzz::SocketPeer peer(data, size);
  if (!peer.ok()) return 0;
  std::ostringstream err;
  ServeAmtConnection(std::make_shared<apache::thrift::transport::TSocket>(peer.NearFd()), processor, err);
  return 0;
}
