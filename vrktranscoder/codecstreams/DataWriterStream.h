#pragma once

// A codec-kit output stream that gathers the encoder's or multiplexer's bytes
// in a buffer and hands them to a data writer of the encoder's writer
// factory: the codec's output reaches every destination the factory offers,
// and the writer's reports reach the host.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/codec/kit/ByteStream.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"

namespace VrkEncoder {

// The stream's private state (the record's impl).
struct DataWriterStream {
  std::unique_ptr<IVrkDataWriter> writer;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::uint32_t fill = 0;
  std::uint32_t size = 0;
  std::uint32_t chunk = 0;
  std::string path;
  bool writeFailed = false;  // a write of done failed
};

// Null when the factory gives no writer for the path, the buffer size is 0
// or memory is short. The file-name query (aux 0xF00002) is answered with
// the path; every other query answers nothing.
qvn::platform::codec::kit::ByteStream* OpenDataWriterStream(const std::string& path, std::uint32_t bufferSize,
                                                           std::shared_ptr<IVrkFormatDataWriterFactory> factory);

// The data writer of an open stream (to give it the report handler); null
// for another kind of stream or after done.
IVrkDataWriter* DataWriterOf(qvn::platform::codec::kit::ByteStream* stream);

// Runs done and free; false when the bytes done wrote out or the writer's
// close failed.
bool FinishDataWriterStream(qvn::platform::codec::kit::ByteStream*& stream);

}  // namespace VrkEncoder
