// iispp_sim: a Smooth Streaming publishing point's ingest interface for tests.
//   iispp_sim --record DIR [options]
// Listens on 127.0.0.1 (port chosen by the system), prints "PORT n" and serves
// until killed, one request per connection:
//   POST .../<pp>.isml and .../Streams(<name>): the body (chunked, with a
//     length, or --raw-body N bytes) is kept in DIR as <n>.body (de-chunked),
//     <n>.wire (as received) and <n>.head (request line and headers), and
//     answered 200; the log gets "POST <path> <bytes> <status>", or
//     "POST <path> <bytes> cut" when the client ends the connection first.
//   GET .../State: the state document with --state VALUE, or
//     --state-doc malformed|empty|huge (3 MiB).
// Options:
//   --user U --password P      Basic credentials every request must carry (else 401)
//   --drop-after N             the first POST to a Streams(...) path that has sent
//                              N body bytes loses its connection (once): it is
//                              reset, so the client's next send fails; then the
//                              log gets "POST <path> <bytes> dropped" and the
//                              file DIR/dropped is made, holding the path
//   --drop-every               ... every such POST, not just the first
//   --drop-stream TEXT         ... only a POST whose path holds TEXT
//   --drop-close               ... closed in order (FIN) rather than reset
//   --drop-answer CODE         ... answered CODE, then closed in order
//   --end-status CODE          Streams(...) POSTs are answered CODE at their end
//   --hold state|post          those answers never come (for the client's step limit)
//   --tls CERT KEY             speak TLS with this certificate
//   --raw-body N               a POST without length or chunking has N body bytes
//   --refuse-reconnect         after a drop, the next GET .../State is answered only
//                              once the listener is shut ("listener shut" logged):
//                              the reconnect that follows, and every later
//                              connection, is refused by the system
//   --log FILE                 the log lines also go to FILE

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/win32/Thread.h"

namespace {

struct Options {
  std::string record = ".";
  std::string user, password;
  long dropAfter = -1;
  bool dropEvery = false;
  std::string dropStream;
  bool dropClose = false;
  int dropAnswer = 0;
  int endStatus = 200;
  std::string hold;
  std::string state = "Started";
  std::string stateDoc;
  std::string cert, key;
  long rawBody = 0;
  bool refuseReconnect = false;
  std::string log;
};

Options g;
SSL_CTX* g_tls = nullptr;
std::atomic<int> g_requests{0};
std::atomic<bool> g_dropped{false};
std::atomic<bool> g_dropDone{false};
std::atomic<bool> g_listenerShut{false};
int g_listener = -1;
std::mutex g_logLock;

void Log(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_logLock);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
  if (!g.log.empty()) std::ofstream(g.log, std::ios::app) << line << "\n";
}

// Makes DIR/NAME holding TEXT in one step, for a test waiting on it.
void Mark(const std::string& name, const std::string& text) {
  const std::string path = g.record + "/" + name;
  std::ofstream(path + ".part", std::ios::binary) << text;
  std::error_code ec;
  std::filesystem::rename(path + ".part", path, ec);
}

// One connection, plain or TLS.
struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string buffered;
  bool closed = false;

  bool Fill() {
    char b[16384];
    const long n = ssl ? SSL_read(ssl, b, sizeof(b)) : ::read(fd, b, sizeof(b));
    if (n <= 0) {
      closed = true;
      return false;
    }
    buffered.append(b, static_cast<std::size_t>(n));
    return true;
  }
  bool Line(std::string& line) {
    for (;;) {
      const auto at = buffered.find("\r\n");
      if (at != std::string::npos) {
        line = buffered.substr(0, at);
        buffered.erase(0, at + 2);
        return true;
      }
      if (buffered.size() > 65536 || !Fill()) return false;
    }
  }
  bool Bytes(std::size_t n, std::string& out) {
    while (buffered.size() < n)
      if (!Fill()) return false;
    out = buffered.substr(0, n);
    buffered.erase(0, n);
    return true;
  }
  void Send(const std::string& s) {
    if (ssl) SSL_write(ssl, s.data(), static_cast<int>(s.size()));
    else if (::write(fd, s.data(), s.size()) < 0) closed = true;
  }
};

std::string Base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void Answer(Conn& c, int status, const std::string& body, const std::string& type = "text/plain") {
  const char* reason = status == 200 ? "OK" : status == 401 ? "Unauthorized" : status == 500 ? "Internal Server Error" : "Status";
  c.Send("HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         (status == 401 ? "WWW-Authenticate: Basic realm=\"pp\"\r\n" : "") + "\r\n" + body);
}

void Hold(Conn& c) {
  // Keep the connection open, answering nothing, until the peer goes.
  while (c.Fill()) c.buffered.clear();
}

std::string StateDocument() {
  if (g.stateDoc == "empty") return "";
  if (g.stateDoc == "malformed") return "<html><body>Service Unavailable";
  if (g.stateDoc == "huge") return std::string(3 << 20, 'x');
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<entry xmlns=\"http://www.w3.org/2005/Atom\"><content "
         "type=\"application/xml\"><SmoothStreaming xmlns=\"http://schemas.microsoft.com/iis/media/2011/03/streaming/"
         "management\"><State><Value>" + g.state + "</Value></State></SmoothStreaming></content></entry>";
}

// Ends a dropped connection: a reset, so that the peer's next send fails at
// once rather than going into a socket nobody reads, or an orderly close,
// with an early answer or without.
void Drop(Conn& c) {
  const bool orderly = g.dropClose || g.dropAnswer != 0;
  if (g.dropAnswer != 0) Answer(c, g.dropAnswer, "");
  if (c.ssl) {
    if (orderly) SSL_shutdown(c.ssl);
    SSL_free(c.ssl);
    c.ssl = nullptr;
  }
  if (!orderly) {
    const linger hard{1, 0};
    setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  }
  ::close(c.fd);
  c.fd = -1;
}

void Serve(int fd) {
  Conn c;
  c.fd = fd;
  if (g_tls) {
    c.ssl = SSL_new(g_tls);
    SSL_set_fd(c.ssl, fd);
    if (SSL_accept(c.ssl) <= 0) {
      Log("TLS handshake refused");
      SSL_free(c.ssl);
      ::close(fd);
      return;
    }
  }
  std::string requestLine, line, head;
  if (c.Line(requestLine)) {
    head = requestLine + "\r\n";
    std::string auth, te, length;
    while (c.Line(line) && !line.empty()) {
      head += line + "\r\n";
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = Lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value[0] == ' ') value.erase(0, 1);
      if (name == "authorization") auth = value;
      if (name == "transfer-encoding") te = Lower(value);
      if (name == "content-length") length = value;
    }
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    const std::string method = requestLine.substr(0, sp1);
    const std::string path = sp1 != std::string::npos && sp2 > sp1 ? requestLine.substr(sp1 + 1, sp2 - sp1 - 1) : "";
    const bool authorized = g.user.empty() || auth == "Basic " + Base64(g.user + ":" + g.password);
    const bool stream = path.find("/Streams(") != std::string::npos;
    if (!authorized) {
      Log(method + " " + path + " 0 401");
      Answer(c, 401, "unauthorized");
    } else if (method == "GET" && path.size() >= 6 && path.compare(path.size() - 6, 6, "/State") == 0) {
      Log("GET " + path + " state");
      if (g.refuseReconnect && g_dropDone && !g_listenerShut.exchange(true)) {
        ::shutdown(g_listener, SHUT_RDWR);
        Log("listener shut");
      }
      if (g.hold == "state") Hold(c);
      else Answer(c, 200, StateDocument(), "application/atom+xml");
    } else if (method == "POST") {
      const int n = g_requests++;
      std::string wire, body;
      bool complete = true;
      bool dropped = false;
      const bool drop = stream && g.dropAfter >= 0 && path.find(g.dropStream) != std::string::npos &&
                        (g.dropEvery || !g_dropped.exchange(true));
      if (te == "chunked") {
        for (;;) {
          std::string size;
          if (!c.Line(size)) { complete = false; break; }
          wire += size + "\r\n";
          const unsigned long k = std::strtoul(size.c_str(), nullptr, 16);
          std::string data, crlf;
          if (!c.Bytes(k, data) || !c.Bytes(2, crlf)) { complete = false; break; }
          wire += data + crlf;
          body += data;
          if (drop && static_cast<long>(body.size()) >= g.dropAfter) { complete = false; dropped = true; break; }
          if (k == 0) break;
        }
      } else {
        const long k = !length.empty() ? std::atol(length.c_str()) : g.rawBody;
        complete = c.Bytes(static_cast<std::size_t>(k), body);
        wire = body;
      }
      const std::string base = g.record + "/" + std::to_string(n);
      std::ofstream(base + ".head", std::ios::binary) << head;
      std::ofstream(base + ".wire", std::ios::binary) << wire;
      std::ofstream(base + ".body", std::ios::binary) << body;
      if (dropped) {
        Drop(c);
        Log("POST " + path + " " + std::to_string(body.size()) + " dropped");
        g_dropDone = true;
        Mark("dropped", path);
        return;
      }
      if (!complete) {
        Log("POST " + path + " " + std::to_string(body.size()) + " cut");  // the client went away first
      } else {
        const int status = stream ? g.endStatus : 200;
        Log("POST " + path + " " + std::to_string(body.size()) + " " + std::to_string(status));
        if (g.hold == "post" && stream) Hold(c);
        else Answer(c, status, "");
      }
    } else {
      Answer(c, 404, "");
    }
  }
  if (c.ssl) {
    SSL_shutdown(c.ssl);
    SSL_free(c.ssl);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--record") g.record = next();
    else if (a == "--user") g.user = next();
    else if (a == "--password") g.password = next();
    else if (a == "--drop-after") g.dropAfter = std::atol(next().c_str());
    else if (a == "--drop-every") g.dropEvery = true;
    else if (a == "--drop-stream") g.dropStream = next();
    else if (a == "--drop-close") g.dropClose = true;
    else if (a == "--drop-answer") g.dropAnswer = std::atoi(next().c_str());
    else if (a == "--end-status") g.endStatus = std::atoi(next().c_str());
    else if (a == "--hold") g.hold = next();
    else if (a == "--state") g.state = next();
    else if (a == "--state-doc") g.stateDoc = next();
    else if (a == "--raw-body") g.rawBody = std::atol(next().c_str());
    else if (a == "--refuse-reconnect") g.refuseReconnect = true;
    else if (a == "--log") g.log = next();
    else if (a == "--tls") {
      g.cert = next();
      g.key = next();
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (!g.cert.empty()) {
    g_tls = SSL_CTX_new(TLS_server_method());
    if (!g_tls || SSL_CTX_use_certificate_chain_file(g_tls, g.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(g_tls, g.key.c_str(), SSL_FILETYPE_PEM) != 1) {
      std::fprintf(stderr, "cannot load the certificate\n");
      return 2;
    }
  }
  const int s = g_listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(s, 64) != 0) {
    std::perror("listen");
    return 1;
  }
  socklen_t len = sizeof(addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  Log("PORT " + std::to_string(ntohs(addr.sin_port)));
  for (;;) {
    const int fd = ::accept(s, nullptr, nullptr);
    if (fd < 0 && g_listenerShut) break;
    if (fd < 0) continue;
    qvn::platform::Thread(Serve, fd).detach();
  }
  // New connections are refused now; the open ones are served until killed.
  for (;;) ::pause();
}
