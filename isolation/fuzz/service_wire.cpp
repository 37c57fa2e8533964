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
#include "writers/avid/isolation/IAMT.h"

namespace {

struct Quiet : IAMT {
  std::string text = "t";
  const char* GetAmtVersion() override { return "v"; }
  void SetVrkFilePath(const char*) override {}
  void CreateAmtInterplayClip(const char*, const char*, const char*, const char*, const char*, const char*,
                              const char*, const char*, const char*, const char*, const char*) override {}
  void CreateAmtTrack(std::int32_t e, std::int32_t) override {
    if (e < 0) throw std::runtime_error("bad essence");
  }
  void CloseAmtTrack(std::int32_t) override {}
  void WriteAmtTrackSample(std::int32_t, const std::uint8_t*, std::uint32_t) override {}
  void GetAmtFileSpecification(std::int32_t, std::int32_t, const char** out) override { *out = text.c_str(); }
  void GetMobIDs(const char** m, const char** s) override { *m = *s = text.c_str(); }
  void CreateMobIDs(const char** m, const char** s) override { *m = *s = text.c_str(); }
  void GetUpdatedAaf(std::uint32_t* n, const std::uint8_t** b, bool) override {
    *n = 1;
    *b = reinterpret_cast<const std::uint8_t*>(text.data());
  }
  void CloseAmtFile() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace apache::thrift;
  static auto handler = std::make_shared<AMTIsolationServiceHandler>(std::make_shared<Quiet>(), [] {});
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
