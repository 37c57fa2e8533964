#include "zokservices/muxersmooth/HttpTransport.h"

#include "toolbox/log/CodePage.h"
#include "zokservices/muxersmooth/MuxerLog.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <regex>

namespace {

struct SteadyClock : zok::http::IStepClock {
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
};
constexpr std::size_t kMaxAddress = 4096;
constexpr auto kPollSlice = std::chrono::milliseconds(20);

// A WinHTTP-style code for a transfer's failure.
std::uint32_t ErrorCode(int curlCode) {
  switch (curlCode) {
    case CURLE_OPERATION_TIMEDOUT: return 12002;
    case CURLE_OUT_OF_MEMORY: return 8;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return 12030;
    case CURLE_ABORTED_BY_CALLBACK: return 12017;
    default: return 12004;
  }
}

std::string Describe(int curlCode) {
  const std::uint32_t code = ErrorCode(curlCode);
  return std::to_string(code) + ", " + HttpErrorText(code) + "(" + curl_easy_strerror(static_cast<CURLcode>(curlCode)) + ")";
}

// A bypass list of host names separated by semicolons or blanks as curl's
// comma-separated no-proxy list.
std::string NoProxyList(const std::string& bypass) {
  std::string out;
  std::string item;
  auto flush = [&] {
    if (item == "<local>") item = "localhost";
    if (!item.empty()) out += (out.empty() ? "" : ",") + item;
    item.clear();
  };
  for (char c : bypass) {
    if (c == ';' || c == ' ' || c == ',' || c == '\t') flush();
    else item.push_back(c);
  }
  flush();
  return out;
}

// The sockets of a request, kept so that a writer can look at its connection.
curl_socket_t OpenSocket(void* sockets, curlsocktype purpose, curl_sockaddr* address) {
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd != CURL_SOCKET_BAD) static_cast<std::vector<int>*>(sockets)->push_back(fd);
  return fd;
}

int CloseSocket(void* sockets, curl_socket_t fd) {
  auto& open = *static_cast<std::vector<int>*>(sockets);
  open.erase(std::remove(open.begin(), open.end(), fd), open.end());
  return ::close(fd);
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
void EnsureCurl() { static CurlGlobal once; }

}  // namespace

namespace zok::http {
IStepClock& SteadyStepClock() {
  static SteadyClock clock;
  return clock;
}
}  // namespace zok::http

std::string HttpErrorText(std::uint32_t code) {
  const char* text = "";
  switch (code) {
    case 8: text = "Not enough memory was available to complete the requested operation. (Windows error code)"; break;
    case 12002: text = "The request has timed out"; break;
    case 12004: text = "An internal error has occurred"; break;
    case 12017:
      text = "The operation was canceled, usually because the handle on which the request was operating was closed "
             "before the operation completed";
      break;
    case 12018: text = "The type of handle supplied is incorrect for this operation"; break;
    case 12019:
      text = "The requested operation cannot be carried out because the handle supplied is not in the correct state";
      break;
    case 12030: text = "The connection with the server has been reset or terminated"; break;
    default: break;
  }
  return std::string(" Http error : ") + text + ". ";
}

BaseHttp::BaseHttp(std::wstring login, std::wstring password) : m_login(std::move(login)), m_password(std::move(password)) {
  EnsureCurl();
}

BaseHttp::~BaseHttp() { CloseHandles(); }

void BaseHttp::setCredentials(const std::wstring& login, const std::wstring& password) {
  m_login = login;
  m_password = password;
}

void BaseHttp::CloseHandles() {
  if (m_multi && m_easy) curl_multi_remove_handle(m_multi, m_easy);
  if (m_easy) curl_easy_cleanup(m_easy);
  if (m_multi) curl_multi_cleanup(m_multi);
  if (m_headers) curl_slist_free_all(m_headers);
  m_easy = nullptr;
  m_multi = nullptr;
  m_headers = nullptr;
  m_finished = false;
  m_result = 0;
  m_status = 0;
  m_pending = nullptr;
  m_pendingSize = 0;
  m_endOfBody = m_bodyEnded = m_waitingForData = m_readCalled = false;
  m_body.clear();
}

std::wstring BaseHttp::getServerName(const std::wstring& address) {
  if (address.size() > kMaxAddress) return {};
  try {
    static const std::wregex kHost(L"^https?://([^/]+)");
    std::wsmatch m;
    if (std::regex_search(address, m, kHost)) return m[1].str();
  } catch (const std::exception& e) {
    SSW_ERROR("BaseHttp::getServerName", "regex error while parsing target path : " << e.what());
  }
  return {};
}

std::wstring BaseHttp::getTarget(const std::wstring& address) {
  if (address.size() > kMaxAddress) return {};
  try {
    static const std::wregex kTarget(L"^https?://[^/]+(.*)$");
    std::wsmatch m;
    if (std::regex_search(address, m, kTarget)) return m[1].str();
  } catch (const std::exception& e) {
    SSW_ERROR("BaseHttp::getTarget", "regex error while parsing target path : " << e.what());
  }
  return {};
}

std::string BaseHttp::Url(const std::wstring& address) const {
  const bool tls = address.rfind(L"https://", 0) == 0;
  return std::string(tls ? "https://" : "http://") + WideToUtf8(getServerName(address)) + ":" + std::to_string(m_port) +
         WideToUtf8(getTarget(address));
}

bool BaseHttp::Connect(const std::wstring& address, std::int32_t accessType, const std::wstring& proxyName,
                       const std::wstring& proxyBypass, std::uint16_t port) {
  constexpr const char* kWhere = "BaseHttp::Connect";
  CloseHandles();
  if (address.size() > kMaxAddress) {
    SSW_ERROR(kWhere, "Address longer than " << kMaxAddress << " characters refused");
    return false;
  }
  m_port = port;
  m_accessType = accessType;
  m_proxy.clear();
  m_noProxy.clear();
  m_useProxy = false;
  if (accessType == kAccessNamedProxy) {
    m_useProxy = true;
    m_proxy = WideToUtf8(proxyName);
    m_noProxy = NoProxyList(WideToUtf8(proxyBypass));
  } else if (accessType == kAccessNoProxy) {
    m_useProxy = true;
    m_noProxy = "*";
  }
  m_multi = curl_multi_init();
  m_easy = curl_easy_init();
  if (!m_multi || !m_easy) {
    SSW_ERROR(kWhere, "Error WinHttpOpen 8, " << HttpErrorText(8));
    return false;
  }
  m_url = Url(address);
  curl_easy_setopt(m_easy, CURLOPT_URL, m_url.c_str());
  curl_easy_setopt(m_easy, CURLOPT_USERAGENT, "Vrk_Quorvane");
  curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!m_authorityFile.empty()) curl_easy_setopt(m_easy, CURLOPT_CAINFO, m_authorityFile.c_str());
  if (m_useProxy) {
    curl_easy_setopt(m_easy, CURLOPT_PROXY, m_proxy.c_str());
    if (!m_noProxy.empty()) curl_easy_setopt(m_easy, CURLOPT_NOPROXY, m_noProxy.c_str());
  }
  if (!m_login.empty() || !m_password.empty()) {
    const std::string login = WideToUtf8(m_login);
    const std::string password = WideToUtf8(m_password);
    if (curl_easy_setopt(m_easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) != CURLE_OK ||
        curl_easy_setopt(m_easy, CURLOPT_USERNAME, login.c_str()) != CURLE_OK ||
        curl_easy_setopt(m_easy, CURLOPT_PASSWORD, password.c_str()) != CURLE_OK)
      SSW_WARN(kWhere, "Error WinHttpSetCredentials" << 12004);
  }
  curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &BaseHttp::WriteBody);
  curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(m_easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
  curl_easy_setopt(m_easy, CURLOPT_OPENSOCKETDATA, &m_sockets);
  curl_easy_setopt(m_easy, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket);
  curl_easy_setopt(m_easy, CURLOPT_CLOSESOCKETDATA, &m_sockets);
  return OpenRequest(address);
}

std::size_t BaseHttp::ReadBody(char* buffer, std::size_t size, std::size_t count, void* userp) {
  auto* self = static_cast<BaseHttp*>(userp);
  self->m_readCalled = true;
  if (self->m_pendingSize) {
    const std::size_t n = std::min(size * count, self->m_pendingSize);
    std::memcpy(buffer, self->m_pending, n);
    self->m_pending += n;
    self->m_pendingSize -= n;
    return n;
  }
  if (self->m_endOfBody) {
    self->m_bodyEnded = true;
    return 0;
  }
  // Everything handed over so far has gone out: wait for the next piece.
  self->m_waitingForData = true;
  return CURL_READFUNC_PAUSE;
}

std::size_t BaseHttp::WriteBody(char* buffer, std::size_t size, std::size_t count, void* userp) {
  auto* self = static_cast<BaseHttp*>(userp);
  const std::size_t n = size * count;
  if (self->m_keepBody) {
    const std::size_t text = static_cast<std::size_t>(std::find(buffer, buffer + n, '\0') - buffer);
    if (self->m_body.size() + text > HttpReader::kMaxBody) return 0;  // ends the transfer
    self->m_body.append(buffer, text);
  }
  return n;
}

template <class Done>
bool BaseHttp::Drive(Done done, const char* step) {
  zok::http::IStepClock* clock = m_clock;
  const auto start = clock->Now();
  for (;;) {
    int running = 0;
    curl_multi_perform(m_multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy) {
        m_finished = true;
        m_result = msg->data.result;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &m_status);
      }
    }
    if (m_finished || done()) return true;
    if (clock->Now() - start >= m_stepTimeout) {
      SSW_ERROR(step, " step timed out : " << Describe(CURLE_OPERATION_TIMEDOUT) << " (" << m_url
                                           << " did not answer within " << m_stepTimeout.count() << " ms)");
      m_finished = true;
      m_result = CURLE_OPERATION_TIMEDOUT;
      return false;
    }
    curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(kPollSlice.count()), nullptr);
  }
}

HttpWriter::HttpWriter(std::wstring login, std::wstring password, std::int32_t chunked)
    : BaseHttp(std::move(login), std::move(password)), m_chunked(chunked) {}

bool HttpWriter::OpenRequest(const std::wstring& address) {
  constexpr const char* kWhere = "HttpWriter::OpenRequest";
  (void)address;
  if (!m_easy) {
    SSW_ERROR(kWhere, "Failed to open winhttp request");
    return false;
  }
  curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
  curl_easy_setopt(m_easy, CURLOPT_READFUNCTION, &BaseHttp::ReadBody);
  curl_easy_setopt(m_easy, CURLOPT_READDATA, this);
  curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
  m_headers = curl_slist_append(m_headers, "Expect:");
  // Chunked: libcurl frames each piece. Raw: no framing and no length.
  m_headers = curl_slist_append(m_headers, m_chunked == 1 ? "Transfer-Encoding: chunked" : "Transfer-Encoding:");
  curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
  if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) {
    SSW_ERROR(kWhere, "Error WinHttpOpenRequest 12004, " << HttpErrorText(12004));
    return false;
  }
  // Connected and the headers sent once libcurl asks for the body.
  if (!Drive([this] { return m_readCalled; }, kWhere)) return false;
  if (Finished()) {
    SSW_ERROR(kWhere, "Error WinHttpSendRequest " << Describe(Result()) << " status " << Status());
    return false;
  }
  return true;
}

// True when the server has already closed the connection, or answered and
// so ended the request: the system would still take a piece sent now, and the
// write would seem to succeed with the piece lost.
bool HttpWriter::PeerHasEnded() {
  if (m_sockets.size() != 1) return false;
  const int fd = m_sockets.front();
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  if (n < 0) return errno == ECONNRESET || errno == EPIPE || errno == ECONNABORTED || errno == ETIMEDOUT;
  // Bytes from the server (an answer, or records of the TLS layer): libcurl
  // takes them, and tells whether they ended the request.
  Drive([] { return true; }, "HttpWriter::write");
  return Finished();
}

bool HttpWriter::AnsweredWithSuccess() const {
  return Finished() && Result() == CURLE_OK && Status() >= 200 && Status() <= 299;
}

// The request ended before the body did (the server answered as soon as it
// had what it needed, or the step failed): the end of the body takes the
// request's result; a piece of data would be lost, so it fails.
bool HttpWriter::EndedByTheAnswer(bool endOfBody) {
  constexpr const char* kWhere = "HttpWriter::write";
  if (endOfBody && AnsweredWithSuccess()) return true;
  if (Result() != CURLE_OK)
    SSW_ERROR(kWhere, "Failed to write chunk data : " << Describe(Result()) << " the request has ended");
  else
    SSW_ERROR(kWhere, "Failed to write chunk data : the server has answered " << Status() << " and ended the request");
  return false;
}

bool HttpWriter::write(const std::uint8_t* data, std::uint32_t size) {
  constexpr const char* kWhere = "HttpWriter::write";
  const bool endOfBody = size == 0;
  if (!Started() || m_bodyEnded) {
    SSW_ERROR(kWhere, "Failed to write chunk-start : no open request");
    return false;
  }
  if (Finished()) return EndedByTheAnswer(endOfBody);
  if (endOfBody && m_chunked != 1) return true;  // raw: nothing to send
  if (PeerHasEnded()) {
    if (Finished()) return EndedByTheAnswer(endOfBody);
    SSW_ERROR(kWhere, "Failed to write chunk data : " << Describe(CURLE_SEND_ERROR) << " the server has ended the request");
    return false;
  }
  if (endOfBody) {
    m_endOfBody = true;
  } else {
    m_pending = data;
    m_pendingSize = size;
  }
  m_waitingForData = false;
  curl_easy_pause(m_easy, CURLPAUSE_CONT);
  const bool inTime = Drive([&] { return endOfBody ? m_bodyEnded : (m_pendingSize == 0 && m_waitingForData); }, kWhere);
  const bool sent = endOfBody ? m_bodyEnded || AnsweredWithSuccess() : m_pendingSize == 0;
  if (!inTime || !sent || (Finished() && Result() != CURLE_OK)) {
    SSW_ERROR(kWhere, "Failed to write chunk data : " << Describe(Finished() ? Result() : CURLE_SEND_ERROR));
    m_pending = nullptr;
    m_pendingSize = 0;
    return false;
  }
  return true;
}

bool HttpWriter::Close() {
  constexpr const char* kWhere = "HttpWriter::Close";
  if (!Started()) {
    SSW_ERROR(kWhere, "Failed to receive Http response 12019");
    return false;
  }
  if (!Finished()) {
    m_endOfBody = true;
    curl_easy_pause(m_easy, CURLPAUSE_CONT);
    Drive([] { return false; }, kWhere);
  }
  if (Result() != CURLE_OK || Status() == 0) {
    SSW_ERROR(kWhere, "Failed to receive Http response " << Describe(Result()));
    return false;
  }
  if (Status() < 200 || Status() > 299) {
    SSW_ERROR(kWhere, "Http response status is " << Status());
    return false;
  }
  SSW_INFO(kWhere, "Http response status is " << Status());
  return true;
}

HttpReader::HttpReader(std::wstring login, std::wstring password) : BaseHttp(std::move(login), std::move(password)) {}

bool HttpReader::OpenRequest(const std::wstring& address) {
  constexpr const char* kWhere = "HttpReader::OpenRequest";
  (void)address;
  if (!m_easy) {
    SSW_ERROR(kWhere, "Failed to open winhttp request");
    return false;
  }
  curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
  m_keepBody = true;
  if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) {
    SSW_ERROR(kWhere, "Error WinHttpOpenRequest 12004, " << HttpErrorText(12004));
    return false;
  }
  // The whole exchange: a GET carries no body of ours.
  Drive([] { return false; }, kWhere);
  if (Result() != CURLE_OK && !(Result() == CURLE_WRITE_ERROR && m_body.size() > 0)) {
    SSW_ERROR(kWhere, "Error WinHttpSendRequest " << Describe(Result()));
    return false;
  }
  return true;
}

std::string HttpReader::read() {
  if (!Started() || !Finished()) {
    SSW_ERROR("HttpReader::read", "Failed to receive Http response ");
    return {};
  }
  return m_body;
}
