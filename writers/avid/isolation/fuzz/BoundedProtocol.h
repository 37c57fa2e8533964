#pragma once

// The binary protocol with the isolation service's limits, for a fuzz input
// of known size. A string, binary or message name that claims more bytes
// than the whole input can never be read: it ends the read at once as the
// transport would at the input's end, instead of first filling a string of
// the claimed size (up to the 64 MB limit, for a four-byte claim). Claims the
// input could hold take the library's own path.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TTransportException.h>

#include "writers/avid/isolation/IAMT.h"

namespace amtfuzz {

class BoundedBinaryProtocol : public apache::thrift::protocol::TBinaryProtocol {
 public:
  BoundedBinaryProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport, std::size_t inputSize)
      : apache::thrift::protocol::TBinaryProtocol(std::move(transport), kAmtWireStringLimit, kAmtWireContainerLimit, false, true),
        m_inputSize(inputSize) {}

  uint32_t readString_virt(std::string& str) override {
    int32_t size = 0;
    const uint32_t result = readI32(size);
    return result + Body(str, size);
  }
  uint32_t readBinary_virt(std::string& str) override { return readString_virt(str); }
  // The library's skip, through the reads above (the binary protocol's own
  // skip calls its string read directly).
  uint32_t skip_virt(apache::thrift::protocol::TType type) override {
    return apache::thrift::protocol::skip(*static_cast<apache::thrift::protocol::TProtocol*>(this), type);
  }

  // The library's message header read (versioned or not), its name bounded.
  uint32_t readMessageBegin_virt(std::string& name, apache::thrift::protocol::TMessageType& type,
                                 int32_t& seqid) override {
    using apache::thrift::protocol::TProtocolException;
    uint32_t result = 0;
    int32_t sz = 0;
    result += readI32(sz);
    if (sz < 0) {
      if ((sz & VERSION_MASK) != VERSION_1)
        throw TProtocolException(TProtocolException::BAD_VERSION, "Bad version identifier");
      type = static_cast<apache::thrift::protocol::TMessageType>(sz & 0x000000ff);
      result += readString_virt(name);
      result += readI32(seqid);
    } else {
      int8_t t = 0;
      result += Body(name, sz);
      result += readByte(t);
      type = static_cast<apache::thrift::protocol::TMessageType>(t);
      result += readI32(seqid);
    }
    return result;
  }

 private:
  uint32_t Body(std::string& str, int32_t size) {
    // Negative sizes and sizes over the limit keep the library's errors.
    if (size > 0 && size <= kAmtWireStringLimit && static_cast<std::size_t>(size) > m_inputSize)
      throw apache::thrift::transport::TTransportException(apache::thrift::transport::TTransportException::END_OF_FILE,
                                                           "No more data to read.");
    return readStringBody(str, size);
  }

  std::size_t m_inputSize;
};

}  // namespace amtfuzz
