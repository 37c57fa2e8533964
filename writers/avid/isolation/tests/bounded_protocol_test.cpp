// The fuzz targets' bounded protocol reads every wire form as the library's
// binary protocol with the same limits does: the same values, or the same
// error at the same call.

#include "writers/avid/isolation/fuzz/BoundedProtocol.h"
#include "writers/avid/isolation/tests/wire_bytes.h"

#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace {

using apache::thrift::TException;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TMemoryBuffer;

using amtwire::I32;

// A message header, a string, a skipped struct: what each gave, then the
// error that ended the reads.
std::string ReadAll(TProtocol& p) {
  // Grows as the reads succeed, so an error's text also shows how far they got: two protocols
  // failing alike at different calls still compare unequal.
  std::string out;
  try {
    std::string name;
    TMessageType type{};
    int32_t seqid = 0;
    p.readMessageBegin(name, type, seqid);
    out += "message " + name + " " + std::to_string(type) + " " + std::to_string(seqid) + ";";
    std::string text;
    p.readString(text);
    out += "string " + text + ";";
    p.skip(apache::thrift::protocol::T_STRUCT);
    out += "skipped;";
  } catch (const TException& e) {
    // The dynamic type is part of the result, which tells a transport error from a protocol error
    // with the same message.
    out += std::string(typeid(e).name()) + ": " + e.what();
  }
  return out;
}

std::string Plain(const std::string& wire) {
  auto in = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(wire.data())),
                                            static_cast<uint32_t>(wire.size()));
  // The same limits and flags that BoundedBinaryProtocol hands its base class. Strict reading is
  // off, so headers without a version are accepted.
  apache::thrift::protocol::TBinaryProtocol p(in, kAmtWireStringLimit, kAmtWireContainerLimit, false, true);
  return ReadAll(p);
}

std::string Bounded(const std::string& wire) {
  auto in = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(wire.data())),
                                            static_cast<uint32_t>(wire.size()));
  // The bound is the whole input, not what is left of it. "string one past the rest" is 23 bytes
  // long and claims 5, so it takes the library's path; a claim of 0x00200000 ends early.
  amtfuzz::BoundedBinaryProtocol p(in, wire.size());
  return ReadAll(p);
}

TEST(BoundedBinaryProtocol, ReadsEveryFormAsTheLibraryDoes) {
  // Reads as "message Get 1 7;": the low byte of the first word is the type, 3 the name's length
  // and 7 the sequence number.
  const std::string header = I32(0x80010001) + I32(3) + "Get" + I32(7);
  // A field header: type 11 (string), then id 1 in two bytes. The explicit length 3 is needed
  // because the literal holds a zero byte, where the string would otherwise stop.
  const std::string stringField = std::string("\x0B\x00\x01", 3);
  const struct {
    const char* what;
    std::string wire;
  } cases[] = {
      {"versioned header, string, struct", header + I32(2) + "ab" + stringField + I32(1) + "x" + std::string(1, '\0')},
      {"unversioned header", I32(3) + "Get" + "\x01" + I32(9) + I32(0) + std::string(1, '\0')},
      {"bad version", I32(0x80020001) + I32(3) + "Get" + I32(7)},
      {"name longer than the input", I32(0x80010001) + I32(0x00100000) + "Get"},
      {"unversioned name longer than the input", I32(0x00100000) + "Get"},
      {"string longer than the input", header + I32(0x00200000) + "ab"},
      {"string as long as the rest", header + I32(4) + "abcd"},
      {"string one past the rest", header + I32(5) + "abcd"},
      {"negative string", header + I32(0xFFFFFFFF)},
      {"string over the limit", header + I32(static_cast<uint32_t>(kAmtWireStringLimit) + 1)},
      {"skipped string longer than the input", header + I32(0) + stringField + I32(0x00300000) + "x"},
      {"cut inside the header", I32(0x80010001) + "\x00\x00"},
  };
  // The library's result is the expected value, so no case spells out its own outcome.
  for (const auto& c : cases) {
    const std::string plain = Plain(c.wire);
    EXPECT_EQ(Bounded(c.wire), plain) << c.what;
  }
  // The table reaches both ends: full reads and the early end.
  EXPECT_NE(Plain(cases[0].wire).find("skipped;"), std::string::npos);
  // These checks pick cases by position, 0 and 5, so new cases belong after them. Without them the
  // loop would also pass if both protocols failed at the first read every time.
  EXPECT_NE(Plain(cases[5].wire).find("No more data to read."), std::string::npos);
}

}  // namespace
