/*
 * Moves protocol-buffer messages over a stream socket as length-prefixed frames. Writing
 * serialises the message and pushes the length and then the body through SendAll; reading collects
 * both through ReceiveAll and passes the body to ParseMessageBody. The two transfer loops return
 * false for a time-out alone and throw for other failures. The message methods clear m_bTimedOut
 * on entry and turn that false into the flag, so callers have to check it after each transfer.
 */
#include "protocol/ServiceConnection.h"

#include "protocol/FineException.h"
#include "platform/net/quick_ack.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Services {

namespace {

// A blocking socket reports an expired SO_RCVTIMEO or SO_SNDTIMEO with these codes. POSIX lets the
// two differ, hence both tests.
bool IsTimeoutError(int nError) { return nError == EAGAIN || nError == EWOULDBLOCK; }

std::string ErrorText(int nError) { return std::strerror(nError); }

}  // namespace

bool ParseMessageBody(const void* pData, size_t nSize, google::protobuf::Message& message) {
  message.Clear();
  // Comes before the casts to int below, which therefore cannot overflow. The message is already
  // cleared, so a refused body leaves it empty.
  if (nSize > kMaxMessageBytes) {
    return false;
  }
  google::protobuf::io::CodedInputStream input(static_cast<const uint8_t*>(pData), static_cast<int>(nSize));
  input.SetTotalBytesLimit(static_cast<int>(kMaxMessageBytes));
  input.SetRecursionLimit(kMaxMessageDepth);
  // The merge also succeeds when it stops at a stray end-group tag; ConsumedEntireMessage turns
  // that case into a failure.
  return message.MergePartialFromCodedStream(&input) && input.ConsumedEntireMessage();
}

FileDescriptorServiceConnection::FileDescriptorServiceConnection(int nSocket) : m_nSocket(nSocket) {}

FileDescriptorServiceConnection::~FileDescriptorServiceConnection() {
  if (m_nSocket >= 0) {
    ::close(m_nSocket);
  }
}

bool FileDescriptorServiceConnection::SendAll(const uint8_t* pData, size_t nSize) {
  size_t nDone = 0;
  while (nDone < nSize) {
    // MSG_NOSIGNAL makes a closed peer show up as EPIPE here instead of a SIGPIPE that would by
    // default end the process.
    ssize_t n = ::send(m_nSocket, pData + nDone, nSize - nDone, MSG_NOSIGNAL);
    if (n > 0) {
      nDone += static_cast<size_t>(n);
      continue;
    }
    int nError = n == 0 ? EPIPE : errno;
    if (n < 0 && nError == EINTR) {
      continue;
    }
    // Part of the data may have gone out already, and the count in nDone is not reported to the
    // caller.
    if (IsTimeoutError(nError)) {
      return false;
    }
    throw FineException("Unable to write message: " + ErrorText(nError));
  }
  return true;
}

bool FileDescriptorServiceConnection::ReceiveAll(uint8_t* pData, size_t nSize) {
  size_t nDone = 0;
  while (nDone < nSize) {
    ssize_t n = ::recv(m_nSocket, pData + nDone, nSize - nDone, 0);
    if (n > 0) {
      qvn::platform::net::AckAtOnce(m_nSocket);
      nDone += static_cast<size_t>(n);
      continue;
    }
    // End of stream throws even between two frames, so an orderly close by the peer also reaches
    // the caller as an exception.
    if (n == 0) {
      throw FineException("Unable to read message: the gateway closed the connection");
    }
    int nError = errno;
    if (nError == EINTR) {
      continue;
    }
    if (IsTimeoutError(nError)) {
      return false;
    }
    throw FineException("Unable to read message: " + ErrorText(nError));
  }
  return true;
}

void FileDescriptorServiceConnection::WriteMessage(const google::protobuf::Message& message) {
  m_bTimedOut = false;
  std::string sBody;
  message.SerializePartialToString(&sBody);
  const uint32_t nLength = static_cast<uint32_t>(sBody.size());
  // Shifts give the little-endian order on any host: a body of 300 bytes is announced as 2C 01 00
  // 00.
  const uint8_t abLength[4] = {static_cast<uint8_t>(nLength), static_cast<uint8_t>(nLength >> 8),
                               static_cast<uint8_t>(nLength >> 16), static_cast<uint8_t>(nLength >> 24)};
  if (!SendAll(abLength, sizeof abLength)) {
    m_bTimedOut = true;
    return;
  }
  if (nLength != 0 && !SendAll(reinterpret_cast<const uint8_t*>(sBody.data()), sBody.size())) {
    m_bTimedOut = true;
  }
}

void FileDescriptorServiceConnection::ReadMessage(google::protobuf::Message& message) {
  m_bTimedOut = false;
  uint8_t abLength[4] = {};
  if (!ReceiveAll(abLength, sizeof abLength)) {
    m_bTimedOut = true;
    return;
  }
  // Each byte is widened to uint32_t before its shift; as an int, a top byte of 0x80 or more would
  // be shifted into the sign bit.
  const uint32_t nLength = uint32_t{abLength[0]} | uint32_t{abLength[1]} << 8 | uint32_t{abLength[2]} << 16 |
                           uint32_t{abLength[3]} << 24;
  if (nLength > kMaxMessageBytes) {
    throw FineException("Unable to read message: the length " + std::to_string(nLength) +
                        " is over the limit of " + std::to_string(kMaxMessageBytes) + " bytes");
  }
  // Memory follows the bytes that arrive: the length from the wire is trusted
  // up to kReadAheadBytes beyond what was received. Not zero-filled: every
  // byte is received before it is parsed.
  size_t nRoom = std::min<size_t>(nLength, kReadAheadBytes);
  std::unique_ptr<uint8_t[]> pBody(new uint8_t[nRoom == 0 ? 1 : nRoom]);
  size_t nHave = 0;
  while (nHave < nLength) {
    if (nHave == nRoom) {
      // Doubles up to the announced length. A body of 5 MiB is read in rooms of 1, 2, 4 and then 5
      // MiB, and what has arrived is copied at each step. An empty body never enters the loop, so
      // nRoom is not 0 here.
      const size_t nNext = std::min<size_t>(nLength, nRoom * 2);
      std::unique_ptr<uint8_t[]> pGrown(new uint8_t[nNext]);
      std::memcpy(pGrown.get(), pBody.get(), nHave);
      pBody = std::move(pGrown);
      nRoom = nNext;
    }
    if (!ReceiveAll(pBody.get() + nHave, nRoom - nHave)) {
      m_bTimedOut = true;
      return;
    }
    // ReceiveAll returns true only after filling the whole request, so the room is full at this
    // point.
    nHave = nRoom;
  }
  if (!ParseMessageBody(pBody.get(), nLength, message)) {
    throw FineException("Unable to read message: " + std::to_string(nLength) + " bytes do not parse as " +
                        message.GetTypeName());
  }
}

}  // namespace Services
