#pragma once

// A small blocking HTTP/1.1 client over libcurl for the publishing-point
// writer: a POST whose body goes out piece by piece with chunked transfer
// coding, a GET whose body is read as text, Basic credentials, the proxy
// choice of the writer's configuration, and a limit on every step.

#include "zokMuxerMicrosoft_export.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

typedef void CURL;
typedef void CURLM;
struct curl_slist;

namespace zok::http {

// The clock every step's limit is measured on; tests give their own.
class IStepClock {
 public:
  virtual ~IStepClock() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
};

inline constexpr std::chrono::milliseconds kStepTimeout{10000};

// The steady clock, the one every transport starts with.
ZOKMUXERMICROSOFT_API IStepClock& SteadyStepClock();

}  // namespace zok::http

// Access types of the configuration.
inline constexpr std::int32_t kAccessDefaultProxy = 0;
inline constexpr std::int32_t kAccessNoProxy = 1;
inline constexpr std::int32_t kAccessNamedProxy = 3;

class ZOKMUXERMICROSOFT_API BaseHttp {
 public:
  BaseHttp(std::wstring login, std::wstring password);
  virtual ~BaseHttp();
  BaseHttp(const BaseHttp&) = delete;
  BaseHttp& operator=(const BaseHttp&) = delete;

  // Starts a new request on fresh handles (whatever was open is dropped).
  virtual bool Connect(const std::wstring& address, std::int32_t accessType, const std::wstring& proxyName,
                       const std::wstring& proxyBypass, std::uint16_t port);
  virtual bool Close() = 0;
  virtual bool OpenRequest(const std::wstring& address) = 0;

  void setCredentials(const std::wstring& login, const std::wstring& password);
  static std::wstring getServerName(const std::wstring& address);
  static std::wstring getTarget(const std::wstring& address);

  // Status of the last response; 0 before one arrived.
  long Status() const { return m_status; }

  // The clock this transport's step limits are measured on; it stays owned
  // by the caller. Null gives the steady clock back.
  void SetStepClock(zok::http::IStepClock* clock) { m_clock = clock ? clock : &zok::http::SteadyStepClock(); }
  // The limit of each step (kStepTimeout unless set).
  void SetStepTimeout(std::chrono::milliseconds limit) { m_stepTimeout = limit; }
  // The certificate authorities an https peer must chain to, from the next
  // Connect; empty (the default): the system's.
  void SetTrustedAuthorityFile(std::string path) { m_authorityFile = std::move(path); }

 protected:
  void CloseHandles();
  // Runs the transfer until DONE says so, the transfer ends or the step
  // limit passes; false on the limit.
  template <class Done>
  bool Drive(Done done, const char* step);
  bool Started() const { return m_easy != nullptr; }
  bool Finished() const { return m_finished; }
  int Result() const { return m_result; }
  std::string Url(const std::wstring& address) const;

  static std::size_t ReadBody(char* buffer, std::size_t size, std::size_t count, void* self);
  static std::size_t WriteBody(char* buffer, std::size_t size, std::size_t count, void* self);

  std::wstring m_login;
  std::wstring m_password;
  zok::http::IStepClock* m_clock = &zok::http::SteadyStepClock();
  std::chrono::milliseconds m_stepTimeout = zok::http::kStepTimeout;
  std::string m_authorityFile;
  CURLM* m_multi = nullptr;
  CURL* m_easy = nullptr;
  curl_slist* m_headers = nullptr;
  bool m_finished = false;
  int m_result = 0;
  long m_status = 0;
  std::string m_url;
  std::string m_proxy;
  std::string m_noProxy;
  std::uint16_t m_port = 80;
  std::int32_t m_accessType = 0;
  bool m_useProxy = false;  // a proxy of its own (named or none) in place of the environment's

  // Upload state, used by the writer.
  const std::uint8_t* m_pending = nullptr;
  std::size_t m_pendingSize = 0;
  bool m_endOfBody = false;
  bool m_bodyEnded = false;
  bool m_waitingForData = false;
  bool m_readCalled = false;
  // Response body, kept by the reader.
  std::string m_body;
  bool m_keepBody = false;
  // The sockets libcurl has open for the request.
  std::vector<int> m_sockets;
};

class ZOKMUXERMICROSOFT_API HttpWriter : public BaseHttp {
 public:
  HttpWriter(std::wstring login, std::wstring password, std::int32_t chunked);
  bool Close() override;
  bool OpenRequest(const std::wstring& address) override;
  // One piece of the body; 0 bytes ends a chunked body.
  bool write(const std::uint8_t* data, std::uint32_t size);

 private:
  bool PeerHasEnded();
  bool AnsweredWithSuccess() const;
  bool EndedByTheAnswer(bool endOfBody);
  std::int32_t m_chunked;
};

class ZOKMUXERMICROSOFT_API HttpReader : public BaseHttp {
 public:
  HttpReader(std::wstring login, std::wstring password);
  bool Close() override { return true; }
  bool OpenRequest(const std::wstring& address) override;
  // The whole body as text (at most 1 MiB; each block up to its first zero byte).
  std::string read();
  static constexpr std::size_t kMaxBody = 1 << 20;
};

// " Http error : " + the text of a WinHTTP-style error code + ". ".
ZOKMUXERMICROSOFT_API std::string HttpErrorText(std::uint32_t code);
