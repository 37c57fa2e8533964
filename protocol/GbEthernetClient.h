#pragma once

// The gateway client the server-clip readers hold, one per opened clip.

#include "protocol/GbEthernetMessages.h"

#include <cstdint>
#include <memory>
#include <string>

#include "CommonMessages.pb.h"

namespace GbEthernetProtocol {

// The protocol version this client speaks: 5.2.
void GetClientProtocolVersion(int32_t& nMajor, int32_t& nMinor, std::string& sText);

namespace Interfaces {

// How long a client waits for each answer unless told otherwise: longer than
// a request that waits on a growing clip is answered in.
constexpr uint32_t kDefaultTimeoutMs = 300000;

// Connects and greets the gateway in the constructor; destroying it says
// goodbye with CLOSE_CONNECTION. Every call fills all its
// results or throws FineException. After a failed transfer the client is
// finished: every later call throws (code 1) and the owner makes a new one.
class Client {
 public:
  // NAME is the reader's ("Ovx Reader", ...). TIMEOUT bounds each send and
  // receive in milliseconds (0: none): a gateway silent for that long fails
  // the call with "Timeout" (code 12) and finishes the client. Throws
  // FineException when the gateway cannot be reached or speaks another major
  // protocol version.
  Client(const std::string& name, const std::string& host, unsigned short port,
         uint32_t nTimeoutMs = kDefaultTimeoutMs);
  virtual ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  virtual void GetAudioVideoField(const Message::CommonRequest& common, const Message::VideoRequest& video,
                                  const Message::AudioRequest& audio, const uint32_t& requestedField,
                                  Message::AudioField& audioField, Message::VideoField& videoField,
                                  Message::VancField& vancField);
  virtual void GetClipInfo(const Message::CommonRequest& common, Message::ClipInfo& clipInfo);
  virtual void GetOvxGatewayVersion(std::string& version);
  virtual void GetAudioField(const Message::CommonRequest& common, const Message::AudioRequest& audio,
                             const uint32_t& requestedField, Message::AudioField& audioField);
  virtual void GetVideoField(const Message::CommonRequest& common, const Message::VideoRequest& video,
                             const uint32_t& requestedField, Message::VideoField& videoField,
                             Message::VancField& vancField);
  virtual const std::string& GetClientVersion() const { return m_sClientVersion; }
  virtual void TC2Field(const Message::CommonRequest& common, const int32_t& camera, const uint64_t& tcDate,
                        const Protocol::DateTimeCodeSource& tcType, uint32_t& field);
  virtual void TCDay2Field(const Message::CommonRequest& common, const int32_t& camera, const uint32_t& tcDay,
                           const Protocol::DateTimeCodeSource& tcType, uint32_t& field);
  virtual void Field2TC(const Message::CommonRequest& common, const int32_t& camera, const uint32_t& field,
                        const Protocol::DateTimeCodeSource& tcType, uint64_t& tcDate);
  virtual void UpdateLimits(const Message::CommonRequest& common, bool& stillGrowing, uint32_t& fieldIn,
                            uint32_t& fieldOut);

 private:
  struct Implementation;
  std::unique_ptr<Implementation> m_pImplementation;
  std::string m_sClientVersion;
};

// The gateway a server-clip reader talks to: the address its clip link
// names, else the registry value "Ovx Gateway IP" under
// HKLM\SOFTWARE\Vrk Systems\Common, else "127.0.0.1"; a ":port" suffix
// gives the port, else 6837.
struct GatewayAddress {
  std::string host;
  unsigned short port = 6837;
};
GatewayAddress ResolveGatewayAddress(const std::string& sLinkAddress);

}  // namespace Interfaces
}  // namespace GbEthernetProtocol
