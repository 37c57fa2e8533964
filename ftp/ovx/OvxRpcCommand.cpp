/*
 * Builds one binary request and takes its reply apart. A request is made by SetFunction(),
 * WriteHeader(), the Put calls for its arguments and Finalize(), in that order. Once the reply
 * bytes and their count are in place, ParseReply() checks them and sets the cursor from which
 * ReadValue() hands out 32-bit values. The byte order found in the reply's magic governs all later
 * reads.
 */
#include "ftp/ovx/OvxRpcCommand.h"

#include <log4cxx/logger.h>

#include <stdexcept>
#include <string>

#include "ftp/FtpProcessState.h"
#include "toolbox/log/Loggers.h"

namespace OvxFtpClient {

namespace {
using VrkTbx::Log::OvxRpcCommandLog;
[[noreturn]] void Fail(const std::string& text) {
  LOG4CXX_ERROR(OvxRpcCommandLog(), text);
  throw std::runtime_error(text);
}
}  // namespace

uint16_t COvxRPCCommand::NextRequestId() {
  // One sequence for the program and every plug-in.
  uint16_t id = static_cast<uint16_t>(ftpstate::NextRpcRequestNumber());
  // The wider counter is cut to 16 bits, so 0x10000 becomes 0; one more step avoids 0 as an id.
  if (id == 0) id = static_cast<uint16_t>(ftpstate::NextRpcRequestNumber());
  return id;
}

void COvxRPCCommand::SetFunction(uint16_t nFunction) {
  m_nFunction = nFunction;
  m_nRequestLength = 0;
  m_nCursor = -1;
  m_nReplySize = kReplyCapacity;
}

void COvxRPCCommand::Put8(uint8_t v) {
  if (static_cast<size_t>(m_nRequestLength) + 1 > kRequestCapacity) throw std::length_error("RPC request too long");
  m_request[m_nRequestLength++] = v;
}
void COvxRPCCommand::Put16(uint16_t v) {
  Put8(static_cast<uint8_t>(v));
  Put8(static_cast<uint8_t>(v >> 8));
}
void COvxRPCCommand::Put32(uint32_t v) {
  Put16(static_cast<uint16_t>(v));
  Put16(static_cast<uint16_t>(v >> 16));
}

void COvxRPCCommand::WriteHeader(uint16_t nTimeoutMs) {
  m_nRequestId = NextRequestId();
  m_nRequestLength = 0;
  Put32(0x4248);
  Put16(nTimeoutMs);
  Put16(m_nRequestId);
  Put16(0);
}

void COvxRPCCommand::Finalize() {
  Put16(0);
  Put16(m_nFunction);
  // Only now is the length known, trailer included, so it replaces the 0 that WriteHeader() left
  // at offset 8. A request of 16 bytes gets 16 and 0 here.
  m_request[8] = static_cast<uint8_t>(m_nRequestLength);
  m_request[9] = static_cast<uint8_t>(m_nRequestLength >> 8);
}

uint16_t COvxRPCCommand::Read16(size_t at) const {
  uint16_t v = static_cast<uint16_t>(m_reply[at] | (m_reply[at + 1] << 8));
  return m_bSwapped ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
}

uint32_t COvxRPCCommand::Read32(size_t at) const {
  uint32_t v = static_cast<uint32_t>(m_reply[at]) | (static_cast<uint32_t>(m_reply[at + 1]) << 8) |
               (static_cast<uint32_t>(m_reply[at + 2]) << 16) | (static_cast<uint32_t>(m_reply[at + 3]) << 24);
  return m_bSwapped ? __builtin_bswap32(v) : v;
}

void COvxRPCCommand::ParseReply(uint16_t nExpectedSize) {
  m_nCursor = -1;
  // The header (10 bytes) and the trailer (4) at least.
  if (m_nReplySize != nExpectedSize || nExpectedSize < 14 || nExpectedSize > kReplyCapacity)
    Fail("Unexpected RPC reply size");
  // The magic is put together by hand because m_bSwapped, which Read16() depends on, is not yet
  // set for this reply.
  uint16_t magic = static_cast<uint16_t>(m_reply[0] | (m_reply[1] << 8));
  if (magic == 0x4248)
    m_bSwapped = false;
  else if (magic == 0x4842)
    m_bSwapped = true;
  else
    Fail("Bad magic number in the reply!!!");
  uint16_t id = Read16(6);
  m_nErrorCode = Read16(m_nReplySize - 4);
  uint16_t function = Read16(m_nReplySize - 2);
  if (function != m_nFunction) Fail("Wrong fct Id (" + std::to_string(function) + ")!!!");
  if (m_nErrorCode != 0) LOG4CXX_ERROR(OvxRpcCommandLog(), "RCP return error code: (" << m_nErrorCode << ")!!!");
  if (id != m_nRequestId)
    Fail("Request and reply Id do not match!!! (expected/current: " + std::to_string(m_nRequestId) + "/" +
         std::to_string(id) + ")");
  // Set last, so after a failed check the cursor is still -1 and ReadValue() returns false.
  m_nCursor = 10;
}

bool COvxRPCCommand::ReadValue(uint32_t& value) {
  // Values lie between the header and the trailer.
  if (m_nCursor < 0 || m_nCursor + 4 > m_nReplySize - 4) return false;
  value = Read32(static_cast<size_t>(m_nCursor));
  m_nCursor += 4;
  return true;
}

}  // namespace OvxFtpClient
