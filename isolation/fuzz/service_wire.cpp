// Wire bytes through the generated processor into the handler, which drives
// a session that answers without the toolkit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "AMTIsolationService.h"
#include "isolation/AmtServiceHandler.h"
#include "isolation/fuzz/QuietSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace apache::thrift;
  static auto handler = std::make_shared<AMTIsolationServiceHandler>(std::make_shared<amtfuzz::QuietSession>(), [] {});
  static AMTIsolationServiceProcessor processor(handler);
  auto in = std::make_shared<transport::TMemoryBuffer>(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
  auto out = std::make_shared<transport::TMemoryBuffer>();
  // The server's limits.
  auto inProtocol = std::make_shared<protocol::TBinaryProtocol>(in, kAmtWireStringLimit, kAmtWireContainerLimit, false, true);
  auto outProtocol = std::make_shared<protocol::TBinaryProtocol>(out);
  try {
    for (int i = 0; i < 8 && in->available_read() > 0; ++i)
      if (!processor.process(inProtocol, outProtocol, nullptr)) break;
  } catch (const TException&) {
    // malformed input ends the connection
  }
  return 0;
}
