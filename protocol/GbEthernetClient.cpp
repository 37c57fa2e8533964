/*
 * Gives callers a client of the gateway that hides the connection and the protocol client behind
 * one private object. The constructor does the version handshake, so a Client that exists has
 * talked to a server of its own major version. The request methods unwrap the message classes to
 * their protocol messages and pass the call on to DataRequest(); none of them catches, so a
 * failure reaches the caller as an exception. ResolveGatewayAddress is separate and turns a
 * configured address into the host and port to connect to.
 */
#include "protocol/GbEthernetClient.h"

#include "protocol/FineException.h"
#include "protocol/ProtocolApiClient.h"
#include "protocol/TcpSocketConnection.h"

#include "mediavocab/settings/MachineSettings.h"
#include "toolbox/log/Loggers.h"

#include <log4cxx/logger.h>

#include <charconv>

namespace GbEthernetProtocol {

namespace {

// A change of the major number shuts out every server that still has another one; a change of the
// minor number only adds a log line.
constexpr int32_t kClientMajor = 5;
constexpr int32_t kClientMinor = 2;

using VrkTbx::Log::ProtocolClientLog;

}  // namespace

void GetClientProtocolVersion(int32_t& nMajor, int32_t& nMinor, std::string& sText) {
  nMajor = kClientMajor;
  nMinor = kClientMinor;
  sText = std::to_string(kClientMajor) + "." + std::to_string(kClientMinor);
}

namespace Interfaces {

// The client is declared after the connection, so it goes first and its
// farewell still has a socket.
struct Client::Implementation {
  // The protocol client works on the address of its neighbour, so the connection must be built
  // first and the pair must stay where it is.
  Implementation(const std::string& host, unsigned short port, uint32_t nTimeoutMs)
      : connection(host, port, nTimeoutMs), client(&connection) {}
  Services::TcpSocketConnection connection;
  ProtocolApi::Client client;
};

// Throws when the major versions differ. The destructor does not run for a constructor that
// throws, but m_pImplementation is already built and is released with its connection.
Client::Client(const std::string& name, const std::string& host, unsigned short port, uint32_t nTimeoutMs)
    : m_pImplementation(std::make_unique<Implementation>(host, port, nTimeoutMs)) {
  int32_t nMajor = 0;
  int32_t nMinor = 0;
  GetClientProtocolVersion(nMajor, nMinor, m_sClientVersion);
  int32_t nServerMajor = 0;
  int32_t nServerMinor = 0;
  // Sends this side's version and fills in the server's; both checks below depend on it.
  m_pImplementation->client.DataRequest().Hello(name, nMajor, nMinor, nServerMajor, nServerMinor);
  const std::string sServer = std::to_string(nServerMajor) + "." + std::to_string(nServerMinor);
  // Any difference counts, newer or older: a 5.2 client refuses both 4.2 and 6.0.
  if (nServerMajor != nMajor) {
    const std::string sText =
        "Incompatible server version protocol " + sServer + ". Client verion: " + m_sClientVersion;
    LOG4CXX_ERROR(ProtocolClientLog(), sText);
    throw FineException(sText);
  }
  // The same major version is enough to go on, so a 5.4 server is accepted and the difference is
  // just logged.
  if (nServerMinor != nMinor) {
    LOG4CXX_INFO(ProtocolClientLog(),
                 "The protocol version of server is " + sServer + " but client version is " + m_sClientVersion);
  }
}

// Defined here because destroying the private object needs its complete type, which this file
// defines.
Client::~Client() = default;

// Gets the audio, video and vanc parts of one field in a single request. The answers are written
// straight into the caller's messages through their mutable protocol messages.
void Client::GetAudioVideoField(const Message::CommonRequest& common, const Message::VideoRequest& video,
                                const Message::AudioRequest& audio, const uint32_t& requestedField,
                                Message::AudioField& audioField, Message::VideoField& videoField,
                                Message::VancField& vancField) {
  m_pImplementation->client.DataRequest().GetAudioVideoField(
      common.GetProtocolMessage(), video.GetProtocolMessage(), audio.GetProtocolMessage(), requestedField,
      *audioField.MutableProtocolMessage(), *videoField.MutableProtocolMessage(), *vancField.MutableProtocolMessage());
}

// Unlike the field requests, this one receives into a local message, so clipInfo keeps its old
// contents when the request throws.
void Client::GetClipInfo(const Message::CommonRequest& common, Message::ClipInfo& clipInfo) {
  Protocol::ClipInfo info;
  m_pImplementation->client.DataRequest().GetClipInfo(common.GetProtocolMessage(), info);
  clipInfo.Assign(info);
}

void Client::GetOvxGatewayVersion(std::string& version) {
  m_pImplementation->client.DataRequest().GetOvxGatewayVersion(version);
}

void Client::GetAudioField(const Message::CommonRequest& common, const Message::AudioRequest& audio,
                           const uint32_t& requestedField, Message::AudioField& audioField) {
  m_pImplementation->client.DataRequest().GetAudioField(common.GetProtocolMessage(), audio.GetProtocolMessage(),
                                                        requestedField, *audioField.MutableProtocolMessage());
}

void Client::GetVideoField(const Message::CommonRequest& common, const Message::VideoRequest& video,
                           const uint32_t& requestedField, Message::VideoField& videoField,
                           Message::VancField& vancField) {
  m_pImplementation->client.DataRequest().GetVideoField(common.GetProtocolMessage(), video.GetProtocolMessage(),
                                                        requestedField, *videoField.MutableProtocolMessage(),
                                                        *vancField.MutableProtocolMessage());
}

// Takes a 64-bit time value where TCDay2Field takes a 32-bit one; Field2TC goes the other way and
// gives back the 64-bit kind.
void Client::TC2Field(const Message::CommonRequest& common, const int32_t& camera, const uint64_t& tcDate,
                      const Protocol::DateTimeCodeSource& tcType, uint32_t& field) {
  m_pImplementation->client.DataRequest().TC2Field(common.GetProtocolMessage(), camera, tcDate, tcType, field);
}

void Client::TCDay2Field(const Message::CommonRequest& common, const int32_t& camera, const uint32_t& tcDay,
                         const Protocol::DateTimeCodeSource& tcType, uint32_t& field) {
  m_pImplementation->client.DataRequest().TCDay2Field(common.GetProtocolMessage(), camera, tcDay, tcType, field);
}

void Client::Field2TC(const Message::CommonRequest& common, const int32_t& camera, const uint32_t& field,
                      const Protocol::DateTimeCodeSource& tcType, uint64_t& tcDate) {
  m_pImplementation->client.DataRequest().Field2TC(common.GetProtocolMessage(), camera, field, tcType, tcDate);
}

void Client::UpdateLimits(const Message::CommonRequest& common, bool& stillGrowing, uint32_t& fieldIn,
                          uint32_t& fieldOut) {
  m_pImplementation->client.DataRequest().UpdateLimits(common.GetProtocolMessage(), stillGrowing, fieldIn, fieldOut);
}

// Splits "host:port". An address without a colon is all host and keeps the default port, and an
// empty argument is replaced by the machine's setting.
GatewayAddress ResolveGatewayAddress(const std::string& sLinkAddress) {
  std::string sAddress = sLinkAddress;
  if (sAddress.empty()) sAddress = qvn::settings::OvxGatewayAddress();
  GatewayAddress address;
  // The last colon is the one that separates the port, so any earlier one stays in the host.
  const size_t nColon = sAddress.rfind(':');
  if (nColon == std::string::npos) {
    address.host = sAddress;
    return address;
  }
  address.host = sAddress.substr(0, nColon);
  const char* pBegin = sAddress.data() + nColon + 1;
  const char* pEnd = sAddress.data() + sAddress.size();
  unsigned int nPort = 0;
  // Requiring the parse to stop at the end rejects "80x", and an empty port as in "host:" is a
  // parse error. "70000" parses but fails the range test. In each case the host is still used,
  // with the default port.
  auto [pStop, error] = std::from_chars(pBegin, pEnd, nPort);
  // A port that is not a number from 1 to 65535 keeps the default.
  if (error == std::errc() && pStop == pEnd && nPort >= 1 && nPort <= 65535) {
    // The range was checked on the wider type, so the cast loses nothing.
    address.port = static_cast<unsigned short>(nPort);
  }
  return address;
}

}  // namespace Interfaces
}  // namespace GbEthernetProtocol
