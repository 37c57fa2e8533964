// Reply bytes read by the generated client, for every method.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "AMTIsolationService.h"
#include "writers/avid/isolation/IAMT.h"
#include "writers/avid/isolation/fuzz/BoundedProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace apache::thrift;
  // Without a first byte there is no method to choose, and size - 1 below would wrap.
  if (size == 0) return 0;
  // The buffer only observes the input and does not write to it, hence the const_cast.
  auto in = std::make_shared<transport::TMemoryBuffer>(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1));
  auto out = std::make_shared<transport::TMemoryBuffer>();
  // The session's limits.
  AMTIsolationServiceClient client(std::make_shared<amtfuzz::BoundedBinaryProtocol>(in, size - 1),
                                   std::make_shared<protocol::TBinaryProtocol>(out));
  std::string text;
  MobIDs ids;
  try {
    // The first byte picks the reply's reader and the rest is the reply: 8 % 6 is 2, CreateMobIDs.
    // The recv_ halves are called alone, so no request is written.
    switch (data[0] % 6) {
      case 0: client.recv_GetAmtVersion(text); break;
      case 1: client.recv_GetMobIDs(ids); break;
      case 2: client.recv_CreateMobIDs(ids); break;
      case 3: client.recv_GetUpdatedAaf(text); break;
      case 4: client.recv_GetAmtFileSpecification(text); break;
      default: client.recv_CloseAmtFile(); break;
    }
  } catch (const TException&) {
    // refused replies are errors of the call
  }
  return 0;
}
