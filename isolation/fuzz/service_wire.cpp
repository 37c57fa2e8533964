// Wire bytes through amthost's processor and through the generated one into
// the handler, which drives a session that answers without the toolkit: both
// give the same answers and end on the same error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "AMTIsolationService.h"
#include "isolation/AmtHostProcessor.h"
#include "isolation/AmtServiceHandler.h"
#include "isolation/fuzz/QuietSession.h"
#include "writers/avid/isolation/fuzz/BoundedProtocol.h"

namespace {

std::string Serve(apache::thrift::TProcessor& processor, const uint8_t* data, size_t size) {
  using namespace apache::thrift;
  auto in = std::make_shared<transport::TMemoryBuffer>(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
  auto out = std::make_shared<transport::TMemoryBuffer>();
  // The server's limits.
  auto inProtocol = std::make_shared<amtfuzz::BoundedBinaryProtocol>(in, size);
  auto outProtocol = std::make_shared<protocol::TBinaryProtocol>(out);
  std::string end;
  try {
    for (int i = 0; i < 8 && in->available_read() > 0; ++i)
      if (!processor.process(inProtocol, outProtocol, nullptr)) break;
  } catch (const TException& e) {
    end = e.what();  // malformed input ends the connection
  }
  return out->getBufferAsString() + '\n' + end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto handler = std::make_shared<AMTIsolationServiceHandler>(std::make_shared<amtfuzz::QuietSession>(), [] {});
  static AmtHostProcessor ours(handler);
  static AMTIsolationServiceProcessor generated(handler);
  if (Serve(ours, data, size) != Serve(generated, data, size)) std::abort();
  return 0;
}
