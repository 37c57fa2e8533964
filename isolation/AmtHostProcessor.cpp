/*
 * Answers the service's thrift calls, with a path of its own for the sample write. process reads
 * the message header, dispatchCall chooses between ProcessSample and the generated dispatch, and
 * ReadSample fills the member buffer that the handler is then given. The name, buffer and sizes
 * are members shared by successive calls, so one processor object must handle one message at a
 * time.
 */
#include "isolation/AmtHostProcessor.h"

#include <stdexcept>
#include <thrift/TApplicationException.h>
#include <thrift/TOutput.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>

#include "isolation/AmtServiceHandler.h"
#include "writers/avid/isolation/IAMT.h"

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;

namespace {
constexpr const char* kSampleCall = "WriteAmtTrackSample";
}  // namespace

// The base class is initialized first and takes a copy of the pointer; only then is the parameter
// moved into the member.
AmtHostProcessor::AmtHostProcessor(std::shared_ptr<AMTIsolationServiceHandler> handler)
    : AMTIsolationServiceProcessor(handler), m_handler(std::move(handler)) {
  if (!m_handler) throw std::invalid_argument("no service handler");
}

bool AmtHostProcessor::process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out,
                               void* connectionContext) {
  TMessageType type;
  int32_t seqid = 0;
  in->readMessageBegin(m_name, type, seqid);
  // The rest of such a message stays unread, so the stream is no longer at a message boundary.
  // Returning false tells the caller to end the connection.
  if (type != apache::thrift::protocol::T_CALL && type != apache::thrift::protocol::T_ONEWAY) {
    apache::thrift::GlobalOutput.printf("received invalid message type %d from client", type);
    return false;
  }
  return dispatchCall(in.get(), out.get(), m_name, seqid, connectionContext);
}

bool AmtHostProcessor::dispatchCall(TProtocol* in, TProtocol* out, const std::string& fname, int32_t seqid,
                                    void* callContext) {
  // The fast read knows the binary protocol's string form only; an event
  // handler expects the generated path's calls.
  if (fname == kSampleCall && !eventHandler_ && dynamic_cast<TBinaryProtocol*>(in)) {
    ProcessSample(seqid, *in, *out);
    return true;
  }
  return AMTIsolationServiceProcessor::dispatchCall(in, out, fname, seqid, callContext);
}

void AmtHostProcessor::ReadSample(TProtocol& in, int32_t size) {
  // The binary protocol's checks, with the server's limit.
  if (size < 0) throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
  if (size > kAmtWireStringLimit) throw TProtocolException(TProtocolException::SIZE_LIMIT);
  const auto n = static_cast<std::size_t>(size);
  // The buffer only grows: samples of 300, 200 and 250 bytes in a row cost a single allocation.
  if (n > m_sampleRoom) {
    // Not zero-filled: every byte is read over before it is used.
    m_sample.reset(new std::uint8_t[n]);
    // Set after the allocation has succeeded; if new throws, the old buffer and its recorded room
    // still match.
    m_sampleRoom = n;
  }
  // The size stays 0 until the read is complete, so a stream that ends early never leaves partly
  // read bytes counted as a sample.
  m_sampleSize = 0;
  if (n > 0) in.getTransport()->readAll(m_sample.get(), static_cast<uint32_t>(n));
  m_sampleSize = n;
}

void AmtHostProcessor::ProcessSample(int32_t seqid, TProtocol& in, TProtocol& out) {
  // The generated argument read: unknown fields and fields of another type
  // are skipped, a repeated field is read again (the last one counts).
  int32_t track = 0;
  // The field may be absent from the message; without this reset the previous call's sample would
  // be passed on again.
  m_sampleSize = 0;
  {
    apache::thrift::protocol::TInputRecursionTracker tracker(in);
    std::string ignored;
    TType type;
    int16_t id = 0;
    in.readStructBegin(ignored);
    for (;;) {
      in.readFieldBegin(ignored, type, id);
      if (type == apache::thrift::protocol::T_STOP) break;
      if (id == 1 && type == apache::thrift::protocol::T_I32) {
        in.readI32(track);
      } else if (id == 2 && type == apache::thrift::protocol::T_STRING) {
        int32_t size = 0;
        // On the binary wire a string is a 32-bit length followed by its bytes, so the length can
        // be read as a plain integer.
        in.readI32(size);
        ReadSample(in, size);
      } else {
        in.skip(type);
      }
      in.readFieldEnd();
    }
    in.readStructEnd();
  }
  // The message is consumed in full before the handler runs, so a handler that throws leaves the
  // stream ready for the next call.
  in.readMessageEnd();
  in.getTransport()->readEnd();

  try {
    // The pointer is good only during this call, because the next sample overwrites or replaces
    // the buffer. An empty sample is passed as null with size 0.
    m_handler->WriteAmtTrackSample(track, m_sampleSize ? m_sample.get() : nullptr,
                                   static_cast<std::uint32_t>(m_sampleSize));
  } catch (const std::exception& e) {
    // A failing handler becomes an exception reply under the same sequence id, and the connection
    // goes on.
    const TApplicationException x(e.what());
    out.writeMessageBegin(kSampleCall, apache::thrift::protocol::T_EXCEPTION, seqid);
    x.write(&out);
    out.writeMessageEnd();
    out.getTransport()->writeEnd();
    out.getTransport()->flush();
    return;
  }
  // The call returns nothing, so the result is written with no field set; the client still waits
  // for this reply.
  AMTIsolationService_WriteAmtTrackSample_result result;
  out.writeMessageBegin(kSampleCall, apache::thrift::protocol::T_REPLY, seqid);
  result.write(&out);
  out.writeMessageEnd();
  out.getTransport()->writeEnd();
  out.getTransport()->flush();
}
