#pragma once

// amthost's processor: the generated one, except that a sample write over
// the binary protocol is read into a buffer kept across calls and handed to
// the session from there. The generated path gives each sample a fresh,
// zero-filled string (a picture is some 300 KB, nine samples a frame); the
// answers and errors on the wire are the same.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "AMTIsolationService.h"

class AMTIsolationServiceHandler;

class AmtHostProcessor : public AMTIsolationServiceProcessor {
 public:
  explicit AmtHostProcessor(std::shared_ptr<AMTIsolationServiceHandler> handler);

  bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
               std::shared_ptr<apache::thrift::protocol::TProtocol> out, void* connectionContext) override;

 protected:
  bool dispatchCall(apache::thrift::protocol::TProtocol* in, apache::thrift::protocol::TProtocol* out,
                    const std::string& fname, int32_t seqid, void* callContext) override;

 private:
  void ProcessSample(int32_t seqid, apache::thrift::protocol::TProtocol& in, apache::thrift::protocol::TProtocol& out);
  // The sample's bytes (SIZE, already checked) into m_sample.
  void ReadSample(apache::thrift::protocol::TProtocol& in, int32_t size);

  std::shared_ptr<AMTIsolationServiceHandler> m_handler;
  std::string m_name;  // the last message's name, its room kept
  std::unique_ptr<std::uint8_t[]> m_sample;
  std::size_t m_sampleRoom = 0, m_sampleSize = 0;
};
