/*
 * Offers typed calls to a gateway and carries each one as a request and a response over a single
 * connection. Client owns one Exchange and two thin front ends, one for clip data and one for
 * configuration, which keep a pointer to that Exchange. Calls made through either front end
 * therefore share the same connection, the same critical section and the same broken flag. Once
 * the flag is set through one of them, the other is cut off as well, and a new Client is needed to
 * go on.
 */
#pragma once

// One request and one response per call over a gateway connection.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "CommonMessages.pb.h"

namespace Services {
// Forward declarations are enough here because this header only handles pointers and references to
// these types, so its users do not pull in the connection's header.
class IServiceConnection;
}

namespace ProtocolApi {

class Request;
class Response;

// The virtual destructor lets an implementation be deleted through a pointer to either interface
// or to this base.
class DynamicObject {
 public:
  virtual ~DynamicObject() = default;
};

// The methods return void and hand their results back through the non-const references at the end
// of each parameter list. A failure thus has no return value to show it and reaches the caller as
// an exception.
class IDataRequest : public DynamicObject {
 public:
  virtual void GetClipInfo(const Protocol::CommonRequest& common, Protocol::ClipInfo& clipInfo) = 0;
  virtual void TCDay2Field(const Protocol::CommonRequest& common, const int32_t& cam, const uint32_t& tc,
                           const Protocol::DateTimeCodeSource& tcType, uint32_t& field) = 0;
  // The requests are passed video first, but the results come back audio first, then video, then
  // vanc.
  virtual void GetAudioVideoField(const Protocol::CommonRequest& common, const Protocol::VideoRequest& video,
                                  const Protocol::AudioRequest& audio, const uint32_t& requestedField,
                                  Protocol::AudioField& audioField, Protocol::VideoField& videoField,
                                  Protocol::VancField& vancField) = 0;
  // The time code is 64 bits wide here, against 32 in TCDay2Field. A 64-bit value passed to that
  // method would convert silently and lose its upper half.
  virtual void TC2Field(const Protocol::CommonRequest& common, const int32_t& cam, const uint64_t& tcDate,
                        const Protocol::DateTimeCodeSource& tcType, uint32_t& field) = 0;
  virtual void Field2TC(const Protocol::CommonRequest& common, const int32_t& cam, const uint32_t& field,
                        const Protocol::DateTimeCodeSource& tcType, uint64_t& tc) = 0;
  virtual void GetAudioField(const Protocol::CommonRequest& common, const Protocol::AudioRequest& audio,
                             const uint32_t& requestedField, Protocol::AudioField& field) = 0;
  virtual void GetOvxGatewayVersion(std::string& version) = 0;
  virtual void GetVideoField(const Protocol::CommonRequest& common, const Protocol::VideoRequest& video,
                             const uint32_t& requestedField, Protocol::VideoField& field,
                             Protocol::VancField& vanc) = 0;
  virtual void UpdateLimits(const Protocol::CommonRequest& common, bool& stillGrowing, uint32_t& fieldIn,
                            uint32_t& fieldOut) = 0;
  // The client's version goes in and the other side's comes out. The four numbers share one type,
  // so the compiler does not notice variables passed in the wrong order.
  virtual void Hello(const std::string& name, const int32_t& clientMajor, const int32_t& clientMinor,
                     int32_t& major, int32_t& minor) = 0;
};

// GetOvxGatewayVersion and Hello have the same signatures as in IDataRequest, but the two
// interfaces have only DynamicObject in common. A change to one declaration does not carry over to
// the other.
class IConfiguration : public DynamicObject {
 public:
  virtual void SetSimultaneousSameStreaming(const int32_t& nb) = 0;
  virtual void GetOvxGatewayVersion(std::string& version) = 0;
  virtual void Hello(const std::string& name, const int32_t& clientMajor, const int32_t& clientMinor,
                     int32_t& major, int32_t& minor) = 0;
  // Unsigned, unlike the count in SetSimultaneousSameStreaming, so an int of -1 passed here
  // arrives as 4294967295.
  virtual void SetMaxConnections(const uint32_t& nb) = 0;
  virtual void Quit() = 0;
  virtual void SetDownloadMode(const Protocol::DownloadMode& mode) = 0;
  virtual void LoadLogConfig(const std::string& file) = 0;
};

// What both interfaces of one client share: the connection, the critical
// section that keeps each request and its response together on it, and
// whether the conversation is over. After a time-out or a failed transfer
// the stream may stop inside a frame, so the exchange says goodbye once and
// refuses every later call without touching the socket.
class Exchange {
 public:
  explicit Exchange(Services::IServiceConnection* pConnection) : m_pConnection(pConnection) {}

  // Sends REQUEST and reads RESPONSE; throws FineException on a time-out
  // (12), a transfer failure or a failure the gateway reports.
  void Call(const Request& request, Response& response);
  // The farewell frame of a client being destroyed, unless one was sent.
  void Close();
  // Reads the flag without the critical section, so it does not wait for a call in progress. A
  // false answer can be out of date by the time the caller acts on it.
  bool IsBroken() const { return m_bBroken; }

 private:
  void SendCloseLocked();

  Services::IServiceConnection* m_pConnection;
  // Recursive, so a thread that already holds it may lock it again without blocking itself.
  std::recursive_mutex m_criticalSection;
  // Atomic because IsBroken reads it without holding the mutex.
  std::atomic<bool> m_bBroken{false};
};

// Holds nothing but the pointer to the exchange, so it keeps no state of its own between calls.
class ClientDataRequest : public IDataRequest {
 public:
  explicit ClientDataRequest(Exchange* pExchange) : m_pExchange(pExchange) {}

  void GetClipInfo(const Protocol::CommonRequest& common, Protocol::ClipInfo& clipInfo) override;
  void TCDay2Field(const Protocol::CommonRequest& common, const int32_t& cam, const uint32_t& tc,
                   const Protocol::DateTimeCodeSource& tcType, uint32_t& field) override;
  void GetAudioVideoField(const Protocol::CommonRequest& common, const Protocol::VideoRequest& video,
                          const Protocol::AudioRequest& audio, const uint32_t& requestedField,
                          Protocol::AudioField& audioField, Protocol::VideoField& videoField,
                          Protocol::VancField& vancField) override;
  void TC2Field(const Protocol::CommonRequest& common, const int32_t& cam, const uint64_t& tcDate,
                const Protocol::DateTimeCodeSource& tcType, uint32_t& field) override;
  void Field2TC(const Protocol::CommonRequest& common, const int32_t& cam, const uint32_t& field,
                const Protocol::DateTimeCodeSource& tcType, uint64_t& tc) override;
  void GetAudioField(const Protocol::CommonRequest& common, const Protocol::AudioRequest& audio,
                     const uint32_t& requestedField, Protocol::AudioField& field) override;
  void GetOvxGatewayVersion(std::string& version) override;
  void GetVideoField(const Protocol::CommonRequest& common, const Protocol::VideoRequest& video,
                     const uint32_t& requestedField, Protocol::VideoField& field, Protocol::VancField& vanc) override;
  void UpdateLimits(const Protocol::CommonRequest& common, bool& stillGrowing, uint32_t& fieldIn,
                    uint32_t& fieldOut) override;
  void Hello(const std::string& name, const int32_t& clientMajor, const int32_t& clientMinor, int32_t& major,
             int32_t& minor) override;

 private:
  // Not owned. Inside a Client it has to point at that client's m_exchange, which lives as long as
  // this object does.
  Exchange* m_pExchange;
};

class ClientConfiguration : public IConfiguration {
 public:
  explicit ClientConfiguration(Exchange* pExchange) : m_pExchange(pExchange) {}

  void SetSimultaneousSameStreaming(const int32_t& nb) override;
  void GetOvxGatewayVersion(std::string& version) override;
  void Hello(const std::string& name, const int32_t& clientMajor, const int32_t& clientMinor, int32_t& major,
             int32_t& minor) override;
  void SetMaxConnections(const uint32_t& nb) override;
  void Quit() override;
  void SetDownloadMode(const Protocol::DownloadMode& mode) override;
  void LoadLogConfig(const std::string& file) override;

 private:
  Exchange* m_pExchange;
};

// The connection is not owned and must outlive the client. Destroying the
// client sends CLOSE_CONNECTION (no answer is read).
class Client {
 public:
  explicit Client(Services::IServiceConnection* pConnection);
  virtual ~Client();
  // A copied front end would still point at the exchange of the original client. Deleting the copy
  // operations also leaves the class without implicit moves, so the address the front ends hold
  // stays valid.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The references handed out here point into the client and must not be used after it is
  // destroyed.
  IDataRequest& DataRequest() { return m_dataRequest; }
  IConfiguration& Configuration() { return m_configuration; }
  bool IsBroken() const { return m_exchange.IsBroken(); }

 private:
  // Has to stay declared before the two front ends: members are built in this order and destroyed
  // in reverse, so the exchange exists for as long as anything points at it.
  Exchange m_exchange;
  ClientDataRequest m_dataRequest;
  ClientConfiguration m_configuration;
};

}  // namespace ProtocolApi
