// The RPC side channel of an Ovx server: port from SITE RPCP, one request and
// one reply at a time on a second TCP connection.

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ftp/FtpLog.h"
#include "ftp/ovx/OvxFtpClient.h"

using OvxFtpClient::COvxRPCCommand;
using VrkFtpClient::ClientLog;
using VrkFtpClient::Hex8;

// Every failure comes back as 0: a failed command, a reply without "Port:", or a number that is no
// usable port. OpenRpcConnection() then gives up with 7.
uint16_t COvxFtpClient::GetRpcPort() {
  int nCode = 0;
  std::string reply;
  if (!SendCommand("SITE RPCP\r\n", nCode, reply)) {
    LOG4CXX_ERROR(ClientLog(), "*** SITE RPCP failed!!!");
    return 0;
  }
  uint16_t port = 0;
  size_t at = reply.find("Port:");
  if (at == std::string::npos) {
    LOG4CXX_ERROR(ClientLog(), "*** Could not find 'Port:' in reply to SITE RPCP!!!");
  } else {
    // The 5 skips "Port:" itself and strtoul skips blanks before the digits. "Port: 5000" gives
    // 5000, text without digits gives 0, and 70000 gives 0 where a bare cast would have made it
    // 4464.
    unsigned long n = std::strtoul(reply.c_str() + at + 5, nullptr, 10);
    port = n <= 65535 ? static_cast<uint16_t>(n) : 0;
  }
  LOG4CXX_INFO(ClientLog(), "SITE RPCP reply = " << reply << " - " << port);
  return port;
}

// The question goes over the control connection, not the RPC socket. There are up to four tries
// with a pause before the second, third and fourth; a failed SendCommand() uses up a try too.
bool COvxFtpClient::CheckRpcOnline() {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) std::this_thread::sleep_for(m_ovxTimings.rpcOnlinePause);
    int nCode = 0;
    std::string reply;
    if (!SendCommand("SITE RPCP\r\n", nCode, reply)) continue;
    LOG4CXX_INFO(ClientLog(), "SITE RPCP reply = " << reply);
    if (reply.find("CONNECTED") != std::string::npos) return true;
  }
  return false;
}

// Returns 0 when the connection is open or was open already, -1 without a control connection or
// after a connect exception, 7 without a port and 5 when the server does not answer CONNECTED. An
// nPort of 0 means that the server is asked for it.
int COvxFtpClient::OpenRpcConnection(uint16_t nPort) {
  LOG4CXX_DEBUG(ClientLog(), "OpenRpcConnection() ...");
  // m_lock is taken before m_rpcLock. Code that needs both has to keep this order, or two threads
  // can block each other. Both stay held through the port query, the connect and the online check
  // with its pauses.
  VrkTbx::CScopeCriticalSection control(&m_lock);
  if (!HasControlConnection()) {
    LOG4CXX_ERROR(ClientLog(), "OpenRpcConnection(): CLOSED FTP CONNECTION !!");
    return -1;
  }
  VrkTbx::CScopeCriticalSection rpc(&m_rpcLock);
  if (m_pRpcSocket) {
    LOG4CXX_ERROR(ClientLog(), "OpenRpcConnection(): connection already open.");
    return 0;
  }
  try {
    if (nPort == 0) nPort = GetRpcPort();
    if (nPort == 0) {
      LOG4CXX_ERROR(ClientLog(), "*** INVALID Rpc Port Number [ " << nPort << " ] !!");
      // CloseRpcConnection() takes m_rpcLock a second time on this thread, so that lock has to be
      // recursive.
      CloseRpcConnection();
      return 7;
    }
    LOG4CXX_DEBUG(ClientLog(), "Trying to connect to rpc [ " << CurrentServer() << ":" << nPort << " ]");
    // The RPC port is on the same host as the control connection, so the stored address is copied
    // and just its port replaced, in network byte order.
    sockaddr_in address = m_serverAddress;
    address.sin_port = htons(nPort);
    m_pRpcSocket = VrkFtpClient::CreateControlSocket(m_ovxTimings.rpcTimeout, m_sName, Timings().sendThreadStop,
                                                     Timings().connectTimeout);
    m_pRpcSocket->Connect(address);
    if (!CheckRpcOnline()) {
      LOG4CXX_ERROR(ClientLog(), "*** socket connected but RPC still OFFLINE!");
      CloseRpcConnection();
      return 5;
    }
  } catch (const VrkFtpClient::FTPConnectException&) {
    LOG4CXX_ERROR(ClientLog(), "Ovx RPC Exception: what?");
    CloseRpcConnection();
    return -1;
  }
  return 0;
}

// Returns 0 with no socket open as well, so OpenRpcConnection() can call it whether or not it got
// as far as creating one.
int COvxFtpClient::CloseRpcConnection() {
  VrkTbx::CScopeCriticalSection rpc(&m_rpcLock);
  if (m_pRpcSocket) {
    m_pRpcSocket->Close();
    m_pRpcSocket.reset();
  }
  return 0;
}

// Returns 0 once all bytes are out, 1 without a socket and 3 after a failed send. Send() may take
// only a part: if it accepts 10 of 16 bytes, the next round offers the other 6 from p + 10.
int COvxFtpClient::SendRpcControlMsg(const void* pData, int nLength) {
  if (!m_pRpcSocket) return 1;
  const char* p = static_cast<const char*>(pData);
  int nSent = 0;
  while (nSent < nLength) {
    int n = m_pRpcSocket->Send(p + nSent, static_cast<uint32_t>(nLength - nSent));
    if (n <= 0) {
      OnRPCSocketError();
      return 3;
    }
    nSent += n;
  }
  return 0;
}

// nSize is the buffer's capacity on entry and the number of bytes received on success; on failure
// it keeps its value. A result of 0 does not promise a whole reply: a short one is passed on too,
// and ParseReply() refuses it by its size.
int COvxFtpClient::GetRpcMsgReply(void* pBuffer, uint16_t& nSize, uint16_t nExpected) {
  if (!m_pRpcSocket) return -1;
  if (nSize == 0) return -2;
  // A reply may arrive in pieces: read until the expected size, the buffer's
  // end, a close or the receive time-out.
  char* p = static_cast<char*>(pBuffer);
  uint16_t nGot = 0;
  // With 22 bytes expected and a capacity of 4096 this is 22. An expected size of 0, or one not
  // below the capacity, gives the capacity.
  uint16_t nWant = nExpected != 0 && nExpected < nSize ? nExpected : nSize;
  while (nGot < nWant) {
    // The whole rest of the buffer is offered, not just nWant - nGot, so surplus bytes that have
    // already arrived raise nSize and fail the size check in ParseReply().
    int n = m_pRpcSocket->Receive(p + nGot, static_cast<uint32_t>(nSize - nGot));
    if (n < 0) {
      if (nGot > 0 && errno == ETIMEDOUT) break;
      // errno is turned into text before the log statement, whose own calls could change it.
      const std::string hex = Hex8(static_cast<uint32_t>(errno));
      LOG4CXX_ERROR(ClientLog(), "[" << m_pRpcSocket->GetHandle() << "] GetRpcMsgReply() - recv ERROR [0x" << hex
                                     << "] !");
      if (nGot > 0) break;
      OnRPCSocketError();
      return -3;
    }
    if (n == 0) {
      LOG4CXX_INFO(ClientLog(), "- recv returned 0 bytes ...");
      break;
    }
    nGot = static_cast<uint16_t>(nGot + n);
  }
  if (nGot == 0) return -2;
  nSize = nGot;
  return 0;
}

// Runs one exchange on a finished request. Returns 0, -2 when sending failed, -3 when nothing was
// received, 3 when ParseReply() refused the reply and 200 when the server set an error code. It
// takes no lock itself: callers hold m_rpcLock so that no other request gets between this one and
// its reply.
int COvxFtpClient::ProcessRpcCommand(COvxRPCCommand& command, uint16_t nReplySize) {
  // Late pieces of an earlier reply are dropped first.
  char junk[128];
  while (m_pRpcSocket && m_pRpcSocket->IsReadable()) {
    // A connection closed by the server also counts as readable, so without this exit the loop
    // would never end.
    if (m_pRpcSocket->Receive(junk, sizeof junk) <= 0) break;
  }
  int r = SendRpcControlMsg(command.Request(), command.RequestLength());
  if (r != 0) {
    LOG4CXX_ERROR(ClientLog(), "*** SendRpcControlMsg() failed (ret = " << r << ") !!!");
    return -2;
  }
  command.ReplySize() = COvxRPCCommand::kReplyCapacity;
  r = GetRpcMsgReply(command.ReplyBuffer(), command.ReplySize(), nReplySize);
  if (r != 0) {
    LOG4CXX_ERROR(ClientLog(), "*** GetRpcMsgReply() failed (ret = " << r << ") !!!");
    return -3;
  }
  try {
    command.ParseReply(nReplySize);
  } catch (const std::exception&) {
    return 3;
  }
  if (command.HasError()) {
    LOG4CXX_ERROR(ClientLog(), "Rpc Reply error !!!");
    return 200;
  }
  return 0;
}

// Builds and runs the requests that start with a sequence id. The order is fixed: SetFunction()
// supplies the id that Finalize() appends, and WriteHeader() restarts the buffer. A negative
// nEssence leaves its byte out, so the request has 16 bytes instead of 17.
int16_t COvxFtpClient::RpcSequence(uint16_t nFunction, int16_t nSeqId, int nEssence, uint16_t nReplySize,
                                   uint16_t nTimeout, COvxRPCCommand& command) {
  command.SetFunction(nFunction);
  command.WriteHeader(nTimeout);
  command.Put16(static_cast<uint16_t>(nSeqId));
  if (nEssence >= 0) command.Put8(static_cast<uint8_t>(nEssence));
  command.Finalize();
  return static_cast<int16_t>(ProcessRpcCommand(command, nReplySize));
}

int16_t COvxFtpClient::RpcSeqInOut(int16_t nSeqId, uint32_t& nIn, uint32_t& nOut, uint16_t nTimeout) {
  return RpcSeqInOut(nSeqId, -1, nIn, nOut, nTimeout);
}

int16_t COvxFtpClient::RpcSeqInOut(int16_t nSeqId, int32_t nEssence, uint32_t& nIn, uint32_t& nOut,
                                   uint16_t nTimeout) {
  VrkTbx::CScopeCriticalSection rpc(&m_rpcLock);
  if (!m_pRpcSocket) {
    LOG4CXX_ERROR(ClientLog(), "RpcSeqInOut - Rpc connection closed");
    return -1;
  }
  // Server version 11 gets the plain function even if an essence was asked for, and the essence is
  // then dropped.
  bool bPlain = m_nServerVersion == 11 || nEssence == -1;
  LOG4CXX_INFO(ClientLog(), "Send RpcSeqInOut (" << nSeqId << ")");
  COvxRPCCommand command;
  // The 22 bytes expected are the header (10), two 32-bit values (8) and the trailer (4). The
  // reply sizes in the methods below add up the same way.
  int16_t r = RpcSequence(bPlain ? OvxFtpClient::kRpcSeqInOut : OvxFtpClient::kRpcEssenceSeqInOut, nSeqId,
                          bPlain ? -1 : nEssence, 22, nTimeout, command);
  LOG4CXX_TRACE(ClientLog(), "Response recieved RpcSeqInOut (" << nSeqId << ")");
  if (r != 0) return r;
  command.ReadValue(nIn);
  command.ReadValue(nOut);
  // The reply itself was valid here, so two zeros are the only sign of an unknown sequence; nIn
  // and nOut have been overwritten by then.
  if (nIn == 0 && nOut == 0) {
    LOG4CXX_ERROR(ClientLog(), "*** Wrong tcIn & tcOut (probably a bad sequence Id) !!!");
    return 8;
  }
  return 0;
}

// Shared by both RpcSeqStatus() overloads, which differ in function id, log name and essence byte.
// The four values must be read in the order they arrive, as each ReadValue() moves the cursor on
// by 4.
int16_t COvxFtpClient::RpcSeqStatusReply(uint16_t nFunction, const char* szName, int16_t nSeqId, int nEssence,
                                         uint32_t& nProtected, uint32_t& nIn, uint32_t& nOut, bool& bGrowing,
                                         uint16_t nTimeout) {
  VrkTbx::CScopeCriticalSection rpc(&m_rpcLock);
  if (!m_pRpcSocket) {
    LOG4CXX_ERROR(ClientLog(), "RpcSeqStatus - RPC Connection closed");
    return -1;
  }
  LOG4CXX_INFO(ClientLog(), "Send " << szName << " (" << nSeqId << ")");
  COvxRPCCommand command;
  int16_t r = RpcSequence(nFunction, nSeqId, nEssence, 30, nTimeout, command);
  LOG4CXX_TRACE(ClientLog(), "Response recieved " << szName << " (" << nSeqId << ")");
  if (r != 0) return r;
  uint32_t growing = 0;
  command.ReadValue(nProtected);
  command.ReadValue(nIn);
  command.ReadValue(nOut);
  command.ReadValue(growing);
  bGrowing = growing != 0;
  if (nIn == 0 && nOut == 0) {
    LOG4CXX_INFO(ClientLog(), "*** Wrong tcIn & tcOut (probably a bad sequence Id) !!!");
    return 8;
  }
  return 0;
}

int16_t COvxFtpClient::RpcSeqStatus(int16_t nSeqId, uint32_t& nProtected, uint32_t& nIn, uint32_t& nOut,
                                    bool& bGrowing, uint16_t nTimeout) {
  return RpcSeqStatusReply(OvxFtpClient::kRpcSeqStatus, "RpcSeqStatus", nSeqId, -1, nProtected, nIn, nOut, bGrowing,
                           nTimeout);
}

int16_t COvxFtpClient::RpcSeqStatus(int16_t nSeqId, uint8_t nEssence, uint32_t& nProtected, uint32_t& nIn,
                                    uint32_t& nOut, bool& bGrowing, uint16_t nTimeout) {
  return RpcSeqStatusReply(OvxFtpClient::kRpcEssenceSeqStatus, "RpcEssenceSeqStatus", nSeqId, nEssence, nProtected,
                           nIn, nOut, bGrowing, nTimeout);
}

int16_t COvxFtpClient::RpcCapacity(int16_t nSeqId, uint32_t& nCapacity, uint16_t nTimeout) {
  VrkTbx::CScopeCriticalSection rpc(&m_rpcLock);
  if (!m_pRpcSocket) return -1;
  LOG4CXX_INFO(ClientLog(), "Send RpcCapacity (" << nSeqId << ")");
  COvxRPCCommand command;
  int16_t r = RpcSequence(OvxFtpClient::kRpcCapacity, nSeqId, -1, 18, nTimeout, command);
  LOG4CXX_TRACE(ClientLog(), "Response recieved RpcCapacity (" << nSeqId << ")");
  if (r != 0) return r;
  command.ReadValue(nCapacity);
  if (nCapacity == 0) {
    LOG4CXX_ERROR(ClientLog(), "*** COvxFtpClient::RpcCapacity(): wrong capacity (probably a bad sequence Id ("
                                   << nSeqId << ") !!!");
    return 8;
  }
  return 0;
}

int16_t COvxFtpClient::RpcField2Tc(uint8_t nSource, char cCamera, int32_t nField, uint32_t& nValue, TcDate& date,
                                   uint16_t nTimeout) {
  VrkTbx::CScopeCriticalSection rpc(&m_rpcLock);
  if (!m_pRpcSocket) return -1;
  // Arguments are checked before a request is built, so a bad source (10) or camera (9) costs no
  // round trip.
  if (nSource > 1) {
    LOG4CXX_ERROR(ClientLog(), "*** Bad tcTable src (" << int(nSource) << ")!");
    return 10;
  }
  if (cCamera < 'A' || cCamera > 'F') {
    LOG4CXX_ERROR(ClientLog(), "*** Bad camera Id (" << cCamera << ")!");
    return 9;
  }
  LOG4CXX_INFO(ClientLog(), "Send RpcField2Tc");
  COvxRPCCommand command;
  command.SetFunction(OvxFtpClient::kRpcField2Tc);
  command.WriteHeader(nTimeout);
  command.Put8(nSource);
  command.Put8(0);
  command.Put8(static_cast<uint8_t>(cCamera));
  command.Put32(static_cast<uint32_t>(nField));
  command.Finalize();
  int16_t r = static_cast<int16_t>(ProcessRpcCommand(command, 26));
  LOG4CXX_TRACE(ClientLog(), "Response recieved RpcField2Tc");
  if (r != 0) return r;
  uint32_t high = 0, low = 0;
  command.ReadValue(nValue);
  command.ReadValue(high);
  command.ReadValue(low);
  // The high word arrives first: high 1 and low 2 make 0x100000002. RpcTc2Field() sends its date
  // in the same order.
  date = TcDate((static_cast<uint64_t>(high) << 32) | low);
  return 0;
}

int16_t COvxFtpClient::RpcTc2Field(uint8_t nSource, char cCamera, const TcDate* pDate, int32_t nField,
                                   uint32_t& nOutField, uint16_t nTimeout) {
  VrkTbx::CScopeCriticalSection rpc(&m_rpcLock);
  if (!m_pRpcSocket) {
    LOG4CXX_ERROR(ClientLog(), "RpcTc2Field - RPC Connection Closed !!");
    return -1;
  }
  if (nSource > 1) {
    LOG4CXX_ERROR(ClientLog(), "*** Bad tcTable src (" << int(nSource) << ")!");
    return 10;
  }
  if (cCamera < 'A' || cCamera > 'F') {
    LOG4CXX_ERROR(ClientLog(), "*** Bad camera Id - " << cCamera);
    return 9;
  }
  bool bNullDate = !pDate || pDate->IsNull();
  // A real date must come with field 0, and a missing or null date with a field other than -1;
  // otherwise the result is 8 and nothing is sent.
  if ((bNullDate && nField == -1) || (!bNullDate && nField != 0)) {
    LOG4CXX_ERROR(ClientLog(), "*** tcDate xor tcField should be selected !!!");
    return 8;
  }
  LOG4CXX_INFO(ClientLog(), "Send RpcTc2Field");
  COvxRPCCommand command;
  command.SetFunction(OvxFtpClient::kRpcTc2Field);
  command.WriteHeader(nTimeout);
  command.Put8(nSource);
  command.Put8(0);
  command.Put8(static_cast<uint8_t>(cCamera));
  command.Put32(static_cast<uint32_t>(nField));
  // The request has one fixed layout, so both the field and the date are written, with 0 standing
  // in for a null date.
  uint64_t packed = bNullDate ? 0 : pDate->ToUInt64();
  command.Put32(static_cast<uint32_t>(packed >> 32));
  command.Put32(static_cast<uint32_t>(packed));
  command.Finalize();
  int16_t r = static_cast<int16_t>(ProcessRpcCommand(command, 18));
  LOG4CXX_TRACE(ClientLog(), "Response recieved RpcTc2Field");
  if (r != 0) return r;
  command.ReadValue(nOutField);
  return 0;
}

int16_t COvxFtpClient::RpcTc2Field(uint8_t nSource, char cCamera, int32_t nField, uint32_t& nOutField,
                                   uint16_t nTimeout) {
  // This relies on a default TcDate reporting IsNull(); if it did not, every nonzero field would
  // be refused with 8.
  TcDate none;
  return RpcTc2Field(nSource, cCamera, &none, nField, nOutField, nTimeout);
}

int16_t COvxFtpClient::RpcTc2Field(uint8_t nSource, char cCamera, const TcDate& date, uint32_t& nOutField,
                                   uint16_t nTimeout) {
  return RpcTc2Field(nSource, cCamera, &date, 0, nOutField, nTimeout);
}
