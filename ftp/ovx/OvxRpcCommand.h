#pragma once

// One request and reply of an Ovx server's RPC side channel. Requests are
// little-endian; a reply's magic tells its byte order.

#include <cstddef>
#include <cstdint>

namespace OvxFtpClient {

enum : uint16_t {
  kRpcTc2Field = 1,
  kRpcField2Tc = 2,
  kRpcSeqInOut = 3,
  kRpcEssenceSeqInOut = 4,
  kRpcCapacity = 5,
  kRpcSeqStatus = 6,
  kRpcEssenceSeqStatus = 7,
};

class COvxRPCCommand {
 public:
  static constexpr size_t kRequestCapacity = 256;
  static constexpr size_t kReplyCapacity = 4096;
  static uint16_t NextRequestId();

  void SetFunction(uint16_t nFunction);
  void WriteHeader(uint16_t nTimeoutMs);
  void Put8(uint8_t v);
  void Put16(uint16_t v);
  void Put32(uint32_t v);
  void Finalize();

  // Checks the reply of REPLYSIZE bytes; throws std::runtime_error on failure.
  void ParseReply(uint16_t nExpectedSize);
  bool ReadValue(uint32_t& value);
  bool HasError() const { return m_nErrorCode != 0; }
  uint16_t GetErrorCode() const { return m_nErrorCode; }

  uint16_t RequestId() const { return m_nRequestId; }
  uint16_t Function() const { return m_nFunction; }
  const uint8_t* Request() const { return m_request; }
  int16_t RequestLength() const { return m_nRequestLength; }
  uint8_t* ReplyBuffer() { return m_reply; }
  uint16_t& ReplySize() { return m_nReplySize; }

 private:
  uint16_t Read16(size_t at) const;
  uint32_t Read32(size_t at) const;

  uint16_t m_nRequestId = 0;
  uint16_t m_nFunction = 0;
  uint8_t m_request[kRequestCapacity] = {};
  int16_t m_nRequestLength = 0;
  uint8_t m_reply[kReplyCapacity] = {};
  int m_nCursor = -1;  // none until parsed
  uint16_t m_nReplySize = kReplyCapacity;
  uint16_t m_nErrorCode = 0;
  bool m_bSwapped = false;
};

}  // namespace OvxFtpClient
