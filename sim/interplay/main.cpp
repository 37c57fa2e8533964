// interplay_sim: an Interplay Assets web service on 127.0.0.1, a thread per
// connection; prints "CONTROL m", "TLS t" (with --tls-cert) and "PORT n".
// Options:
//   --port N                 SOAP port over http (0: any)
//   --record DIR             every request as DIR/<n>.http (the bytes read),
//                            its attachment as DIR/<n>.att, "<n> <operation>"
//                            lines in DIR/requests.txt
//   --user U --password P    the credentials accepted (default qvn / qvn)
//   --tls-cert PEM --tls-key PEM   also serve https on a port of its own
// State: the folders made (CreateFolder is idempotent; GetChildren lists the
// direct sub-folders), the AAFs checked in, the clips seeded for Search.
// Control lines (answered "ok", "requests N" or an error):
//   ok | errors CODE... | noresults | http404 | notsoap | drop | delay MS |
//   long BYTES [chunked] (an answer of BYTES spaces, with its length or chunked) |
//   clip MOBID ATTRIBUTE VALUE CLIPNAME | folder URI | count
#include "interplayAssetsService.h"
#include "nle/Interplay/CredentialsHeader.h"
#include "platform/win32/Thread.h"
#include "sim/testpeers/loopback_socket.h"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Mode { kOk, kHttp404, kNotSoap, kDrop, kLong };

struct Clip {
  std::string mobId, attribute, value, clipName;
};

// Shared by the connection threads and the control threads, which take the mutex around their
// accesses. main fills in the options without it, before it starts any thread.
struct State {
  std::mutex mutex;
  // A mode set by a control line stays for the requests that follow, until "ok" or another mode
  // replaces it.
  Mode mode = Mode::kOk;
  std::vector<std::string> errorCodes;
  bool noResults = false;
  int delayMs = 0;
  uint64_t longBytes = 0;
  bool longChunked = false;
  std::string user = "qvn", password = "qvn";
  std::string recordDir;
  std::set<std::string> folders;
  std::vector<Clip> clips;
  // The number last given out. The first request gets 1, which leaves 0 to mean "not numbered yet"
  // in Record.
  long requests = 0;
  long checkIns = 0;
};

State g;

std::string Trimmed(std::string uri) {
  while (!uri.empty() && uri.back() == '/') uri.pop_back();
  return uri;
}

// What one connection read, for the record.
struct Capture {
  // The receive function the context had before CapturingRecv took its place; the real reading is
  // still done by it.
  size_t (*frecv)(struct soap*, char*, size_t) = nullptr;
  std::string raw;
};

// Stands in for gSOAP's receive callback and keeps a copy of the bytes on their way to the parser.
// A result of 0, the end of input or an error, appends nothing.
size_t CapturingRecv(struct soap* soap, char* buf, size_t len) {
  auto* capture = static_cast<Capture*>(soap->user);
  const size_t n = capture->frecv(soap, buf, len);
  capture->raw.append(buf, n);
  return n;
}

// Writes to the socket directly, past gSOAP's own response code. With MSG_NOSIGNAL a client that
// has already gone gives an error result here instead of a SIGPIPE that would end the process.
void SendRaw(struct soap* soap, const std::string& bytes) {
  (void)::send(soap->socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// BYTES of white space as one answer; a client that reads it whole runs out
// of room, one that bounds its answers stops early and closes.
void SendLong(struct soap* soap, uint64_t bytes, bool chunked) {
  SendRaw(soap, std::string("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n") +
                    (chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(bytes) + "\r\n") +
                    "Connection: close\r\n\r\n");
  const std::string block(64 * 1024, ' ');
  for (uint64_t sent = 0; sent < bytes;) {
    // The last block is cut to what is left: 100000 bytes go out as 65536 and then 34464.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - sent));
    char size[32];
    // A chunk starts with its length in hexadecimal: 65536 becomes "10000", 34464 becomes "86a0".
    std::snprintf(size, sizeof(size), "%zx\r\n", n);
    const std::string piece = chunked ? size + block.substr(0, n) + "\r\n" : block.substr(0, n);
    // This is how a client that stops reading and closes ends the loop early.
    if (::send(soap->socket, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) return;
    sent += n;
  }
  // A chunk of length zero marks the end of a chunked body.
  if (chunked) SendRaw(soap, "0\r\n\r\n");
}

// Begin calls Record, whose body in turn needs the complete class, so it is declared here and
// defined below.
class Assets;
void Record(const Assets& served, const std::string& raw);

// The service behind one connection. Each operation first calls Begin, which numbers and records
// the request and plays the scripted fault; the operation adds its own results only if Begin
// returned 0 and left Errors null. The members describe the current request and are what Record
// writes out.
class Assets : public interplay::AssetsService {
 public:
  explicit Assets(struct soap* s) : AssetsService(s) {}
  AssetsService* copy() override { return nullptr; }

  int GetChildren(interplay::_assets__GetChildren* req, interplay::_assets__GetChildrenResponse& resp) override {
    if (int e = Begin("GetChildren", resp.Errors)) return e;
    // Scripted errors travel inside an ordinary response, not as a SOAP fault, hence SOAP_OK with
    // no results.
    if (resp.Errors) return SOAP_OK;
    // "noresults" leaves Results null. A folder without children gives a Results element with an
    // empty list instead, so a client meets two different answers.
    if (Omit()) return SOAP_OK;
    resp.Results = interplay::soap_new_types__AssetDescriptions(soap);
    const std::string parent = Trimmed(req ? req->InterplayURI : "") + "/";
    std::lock_guard<std::mutex> lock(g.mutex);
    for (const std::string& folder : g.folders) {
      // The prefix ends in a slash, which keeps out siblings that merely start with the same
      // letters.
      if (folder.compare(0, parent.size(), parent) != 0) continue;
      if (folder.find('/', parent.size()) != std::string::npos || folder.size() == parent.size()) continue;
      interplay::types__AssetDescription child;
      // Allocated in the soap context, so it is still there when the response is written after
      // this method returns; ServeConnection releases it.
      child.InterplayURI = interplay::soap_new_std__string(soap);
      *child.InterplayURI = folder;
      resp.Results->AssetDescription.push_back(child);
    }
    return SOAP_OK;
  }

  int CreateFolder(interplay::_assets__CreateFolder* req, interplay::_assets__CreateFolderResponse& resp) override {
    if (int e = Begin("CreateFolder", resp.Errors)) return e;
    if (resp.Errors || !req) return SOAP_OK;
    // Every folder on the way is made too.
    std::string uri = Trimmed(req->InterplayURI);
    std::lock_guard<std::mutex> lock(g.mutex);
    const size_t root = uri.find('/', std::string("interplay://").size());
    while (uri.size() > root && root != std::string::npos) {
      g.folders.insert(uri);
      uri = uri.substr(0, uri.rfind('/'));
    }
    return SOAP_OK;
  }

  // The headframe is kept for the record through Begin; there is nothing else to answer.
  int SetHeadframe(interplay::_assets__SetHeadframe* req, interplay::_assets__SetHeadframeResponse& resp) override {
    return Begin("SetHeadframe", resp.Errors, req ? &req->Headframe.xop__Include : nullptr);
  }

  int CheckInAAF(interplay::_assets__CheckInAAF* req, interplay::_assets__CheckInAAFResponse& resp) override {
    if (int e = Begin("CheckInAAF", resp.Errors, req ? &req->AAF.xop__Include : nullptr)) return e;
    if (!req || resp.Errors || Omit()) return SOAP_OK;
    // Copied out under the lock, so that two check-ins at the same time get different mob ids.
    long n;
    {
      std::lock_guard<std::mutex> lock(g.mutex);
      n = ++g.checkIns;
    }
    char mob[80];
    // The counter goes in twice, as 16 and as 12 hexadecimal digits, so the first check-in ends in
    // "0000000000000001-000000000001-0001".
    std::snprintf(mob, sizeof mob, "060a2b340101010101010f0013-000000-%016lx-%012lx-0001", n, n);
    const std::string uri = req->InterplayURI;
    const size_t start = uri.find("//");
    const size_t end = start == std::string::npos ? std::string::npos : uri.find('/', start + 2);
    const std::string workgroup = start == std::string::npos ? "" : uri.substr(start + 2, end - start - 2);
    resp.InterplayURI = interplay::soap_new_std__string(soap);
    *resp.InterplayURI = "interplay://" + workgroup + "?mobid=" + mob;
    return SOAP_OK;
  }

  int Search(interplay::_assets__Search* req, interplay::_assets__SearchResponse& resp) override {
    if (int e = Begin("Search", resp.Errors)) return e;
    if (resp.Errors || Omit() || !req) return SOAP_OK;
    resp.Results = interplay::soap_new_types__AssetDescriptions(soap);
    for (const auto& condition : req->SearchGroup.AttributeCondition) {
      // Other comparisons and attribute groups are passed over and add no results.
      if (condition.Condition != "EQUALS" || condition.Attribute.Group != "USER") continue;
      std::lock_guard<std::mutex> lock(g.mutex);
      for (const Clip& clip : g.clips) {
        if (clip.attribute != condition.Attribute.Name || clip.value != condition.Attribute.__item) continue;
        interplay::types__AssetDescription found;
        found.Attributes = interplay::soap_new_types__Attributes(soap);
        for (const auto& wanted : req->ReturnAttributes.Attribute) {
          // Starting from the attribute asked for keeps its name and group; just the value is
          // replaced. Names the simulator has no value for are left out of the answer.
          interplay::types__Attribute attribute = wanted;
          if (wanted.Name == "MOB ID")
            attribute.__item = clip.mobId;
          else if (wanted.Name == "Vrk_ClipName")
            attribute.__item = clip.clipName;
          else
            continue;
          found.Attributes->Attribute.push_back(attribute);
        }
        resp.Results->AssetDescription.push_back(found);
      }
    }
    return SOAP_OK;
  }

  int SaveUMIDLocators(interplay::_assets__SaveUMIDLocators* req,
                       interplay::_assets__SaveUMIDLocatorsResponse& resp) override {
    if (int e = Begin("SaveUMIDLocators", resp.Errors)) return e;
    if (resp.Errors || Omit() || !req) return SOAP_OK;
    resp.Results = interplay::soap_new_types__SavedLocators(soap);
    // Counts only the locators that came without a URI. For one without, one with and one without,
    // the made-up names end in "#locator1" and "#locator2", and the answer keeps the order of the
    // request.
    int n = 0;
    for (const auto& locator : req->Locators.Locator)
      resp.Results->LocatorURI.push_back(locator.LocatorURI ? *locator.LocatorURI
                                                            : req->InterplayURI + "#locator" + std::to_string(++n));
    return SOAP_OK;
  }

  int RemoveUMIDLocators(interplay::_assets__RemoveUMIDLocators*,
                         interplay::_assets__RemoveUMIDLocatorsResponse& resp) override {
    // The locators named in the request are not looked at; the answer depends on the script and
    // the credentials alone.
    return Begin("RemoveUMIDLocators", resp.Errors);
  }

  long Id() const { return m_id; }
  const std::string& Attachment() const { return m_attachment; }
  bool HasAttachment() const { return m_hasAttachment; }
  const std::string& Operation() const { return m_operation; }

 private:
  // Numbers the request, applies the scripted faults and checks the
  // credentials; a non-zero result ends the call without an answer.
  int Begin(const char* operation, interplay::types__Errors*& errors,
            const interplay::_xop__Include* attachment = nullptr) {
    m_operation = operation;
    if (attachment) KeepAttachment(*attachment);
    // The script is copied so that the lock is free again before Record, which takes the same
    // non-recursive mutex and would deadlock, and before the delay, which would hold up the other
    // connections. A control line that arrives during the delay does not change these copies.
    Mode mode;
    int delay;
    uint64_t longBytes;
    bool longChunked;
    std::vector<std::string> codes;
    std::string user, password;
    {
      std::lock_guard<std::mutex> lock(g.mutex);
      m_id = ++g.requests;
      mode = g.mode;
      delay = g.delayMs;
      longBytes = g.longBytes;
      longChunked = g.longChunked;
      codes = g.errorCodes;
      user = g.user;
      password = g.password;
    }
    // The request is read whole by now: recorded before any answer goes out.
    Record(*this, static_cast<const Capture*>(soap->user)->raw);
    // The delay comes before the choice of mode, so a dropped or broken answer is late too.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // The faults below bypass gSOAP: they write their own bytes, or none, and return SOAP_STOP so
    // that no SOAP response follows.
    switch (mode) {
      case Mode::kHttp404:
        SendRaw(soap, "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n"
                      "Connection: close\r\n\r\nNot found");
        return SOAP_STOP;
      case Mode::kNotSoap:
        SendRaw(soap, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 26\r\n"
                      "Connection: close\r\n\r\n<html><p>Welcome</p></html>");
        return SOAP_STOP;
      case Mode::kDrop:
        return SOAP_STOP;
      case Mode::kLong:
        SendLong(soap, longBytes, longChunked);
        return SOAP_STOP;
      case Mode::kOk: break;
    }
    std::string sentUser, sentPassword;
    // Credentials are looked at in the ok mode only. The code goes in front of scripted ones:
    // "errors BUSY" with a wrong password answers INVALID_CREDENTIALS, then BUSY.
    if (!nle_interplay::ReadCredentialsHeader(soap, sentUser, sentPassword) || sentUser != user ||
        sentPassword != password)
      codes.insert(codes.begin(), "INVALID_CREDENTIALS");
    // With no codes the pointer stays as it was; the operations take a null Errors as leave to go
    // on.
    if (!codes.empty()) {
      errors = interplay::soap_new_types__Errors(soap);
      for (const std::string& code : codes) {
        interplay::types__Error error;
        error.Code = code;
        error.Message = code == "INVALID_CREDENTIALS" ? "The user name or password is wrong" : "Scripted " + code;
        error.Details = std::string("by the simulator for ") + operation;
        errors->Error.push_back(error);
      }
    }
    return SOAP_OK;
  }

  // Takes the mutex itself, so callers must not hold it. Unlike the settings copied in Begin, this
  // one is read after the delay.
  bool Omit() {
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.noResults;
  }

  void KeepAttachment(const interplay::_xop__Include& include) {
    // Set even when there are no bytes, so that an empty attachment is recorded as an empty .att
    // file.
    m_hasAttachment = true;
    if (include.__ptr && include.__size > 0)
      m_attachment.assign(reinterpret_cast<const char*>(include.__ptr), static_cast<size_t>(include.__size));
  }

  long m_id = 0;
  std::string m_operation;
  std::string m_attachment;
  bool m_hasAttachment = false;
};

// The index line is written last, when the .http and .att files are already closed: whoever finds
// a number in requests.txt finds its files complete. Holding the lock throughout keeps the lines
// of two connections from mixing.
void Record(const Assets& served, const std::string& raw) {
  std::lock_guard<std::mutex> lock(g.mutex);
  if (g.recordDir.empty() || served.Id() == 0) return;
  const std::string base = g.recordDir + "/" + std::to_string(served.Id());
  std::ofstream(base + ".http", std::ios::binary) << raw;
  if (served.HasAttachment()) std::ofstream(base + ".att", std::ios::binary) << served.Attachment();
  std::ofstream(g.recordDir + "/requests.txt", std::ios::app) << served.Id() << ' ' << served.Operation() << '\n';
}

// Serves one connection on a context of its own, copied from master, so that threads share no
// parser state. It runs until serve() returns.
void ServeConnection(struct soap* master, int fd) {
  struct soap* ctx = soap_copy(master);
  ctx->socket = fd;
  Capture capture;
  // Saved before the replacement below; taken afterwards, CapturingRecv would call itself without
  // end.
  capture.frecv = ctx->frecv;
  // capture lives in this frame and is declared before the service, so it outlasts the reads that
  // reach it through this pointer.
  ctx->user = &capture;
  ctx->frecv = CapturingRecv;
  {
    Assets assets(ctx);
    ctx->user = &capture;
    assets.serve();
  }
  // The service object is gone by now, as it works on ctx. The managed objects and the temporary
  // data are released before the context that tracks them.
  soap_destroy(ctx);
  soap_end(ctx);
  soap_free(ctx);
}

// One https connection: TLS on `fd`, the plain service on a socket pair.
void ServeTls(SSL_CTX* tls, struct soap* master, int fd) {
  SSL* ssl = SSL_new(tls);
  SSL_set_fd(ssl, fd);
  int pair[2];
  // A client that refuses the certificate fails here, before any service thread exists, and leaves
  // no recorded request.
  if (SSL_accept(ssl) != 1 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    SSL_free(ssl);
    ::close(fd);
    return;
  }
  // The service thread speaks plain http on one end of the pair, while this thread decrypts
  // towards it and encrypts what comes back. Requests over https are therefore recorded in clear,
  // like those over http.
  qvn::platform::Thread service([master, inner = pair[0]] { ServeConnection(master, inner); });
  char buf[65536];
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {pair[1], POLLIN, 0}};
    // Bytes that OpenSSL has already decrypted no longer show on the socket, so polling while some
    // are pending could wait for data that is already here. A poll that times out simply goes
    // round again.
    if (SSL_pending(ssl) == 0 && ::poll(p, 2, 1000) < 0) break;
    if (SSL_pending(ssl) > 0 || (p[0].revents & (POLLIN | POLLHUP))) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      if (::send(pair[1], buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = ::recv(pair[1], buf, sizeof buf, 0);
      // A zero here means that the service has closed its end after its last answer.
      if (n <= 0) break;
      if (SSL_write(ssl, buf, static_cast<int>(n)) != n) break;
    }
  }
  ::shutdown(pair[1], SHUT_RDWR);
  // The shutdown above ends a read the service may still be waiting in, so the join need not sit
  // out its receive timeout.
  service.join();
  ::close(pair[1]);
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ::close(fd);
}

std::string Control(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  // Held for the whole command, so a request sees the script either before or after it, never half
  // changed.
  std::lock_guard<std::mutex> lock(g.mutex);
  // Clears the scripted faults only; folders, clips and the request count stay.
  if (cmd == "ok") {
    g.mode = Mode::kOk;
    g.errorCodes.clear();
    g.noResults = false;
    g.delayMs = 0;
  } else if (cmd == "errors") {
    // The new list replaces the old one, and "errors" alone empties it. The mode is left as it is.
    g.errorCodes.clear();
    for (std::string code; in >> code;) g.errorCodes.push_back(code);
  } else if (cmd == "noresults") {
    g.noResults = true;
  } else if (cmd == "http404") {
    g.mode = Mode::kHttp404;
  } else if (cmd == "notsoap") {
    g.mode = Mode::kNotSoap;
  } else if (cmd == "drop") {
    g.mode = Mode::kDrop;
  } else if (cmd == "delay") {
    in >> g.delayMs;
  } else if (cmd == "long") {
    std::string chunked;
    if (!(in >> g.longBytes)) return "error long needs a size";
    // Without the second word the answer announces its length: "long 1000" uses Content-Length,
    // "long 1000 chunked" does not.
    g.longChunked = (in >> chunked) && chunked == "chunked";
    g.mode = Mode::kLong;
  } else if (cmd == "clip") {
    Clip clip;
    in >> clip.mobId >> clip.attribute >> clip.value >> clip.clipName;
    g.clips.push_back(clip);
  } else if (cmd == "folder") {
    std::string uri;
    in >> uri;
    // Stores just this folder, not the ones above it as CreateFolder does, trimmed so that both
    // compare alike.
    g.folders.insert(Trimmed(uri));
  } else if (cmd == "count") {
    return "requests " + std::to_string(g.requests);
  } else {
    return "error unknown command";
  }
  return "ok";
}

// Never returns. A failed accept is tried again, and each connection gets a detached thread with
// its own copy of serve.
template <typename Serve>
void AcceptLoop(int listener, Serve serve) {
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    qvn::platform::Thread(serve, fd).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 0;
  std::string cert, key;
  // Options come in pairs of name and value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], val = argv[i + 1];
    if (opt == "--port") {
      port = static_cast<uint16_t>(std::stoul(val));
    } else if (opt == "--record") {
      g.recordDir = val;
    } else if (opt == "--user") {
      g.user = val;
    } else if (opt == "--password") {
      g.password = val;
    } else if (opt == "--tls-cert") {
      cert = val;
    } else if (opt == "--tls-key") {
      key = val;
    } else {
      std::fprintf(stderr, "unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  const int listener = qvn::testpeers::ListenOnLoopback(port);
  const int control = qvn::testpeers::ListenOnLoopback(0);
  if (listener < 0 || control < 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }
  struct soap* master = soap_new1(SOAP_C_UTFSTRING);
  master->send_timeout = master->recv_timeout = 30;

  SSL_CTX* tls = nullptr;
  int tlsListener = -1;
  if (!cert.empty()) {
    tls = SSL_CTX_new(TLS_server_method());
    // The conditions run in order, so the TLS port is opened only once certificate and key are
    // loaded.
    if (tls == nullptr || SSL_CTX_use_certificate_chain_file(tls, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        (tlsListener = qvn::testpeers::ListenOnLoopback(0)) < 0) {
      std::fprintf(stderr, "cannot set up TLS with %s and %s\n", cert.c_str(), key.c_str());
      return 1;
    }
    // The pointers stay valid for the detached threads because main never leaves its own accept
    // loop.
    qvn::platform::Thread([tlsListener, tls, master] {
      AcceptLoop(tlsListener, [tls, master](int fd) { ServeTls(tls, master, fd); });
    }).detach();
  }
  qvn::platform::Thread([control] { AcceptLoop(control, [](int fd) { qvn::testpeers::ServeControlLines(fd, Control); }); }).detach();

  // Printed once the sockets are listening, so whoever reads a port can connect at once. The flush
  // matters because stdout is buffered when it is a pipe.
  std::printf("CONTROL %u\n", qvn::testpeers::LocalPort(control));
  if (tlsListener >= 0) std::printf("TLS %u\n", qvn::testpeers::LocalPort(tlsListener));
  std::printf("PORT %u\n", qvn::testpeers::LocalPort(listener));
  std::fflush(stdout);
  AcceptLoop(listener, [master](int fd) { ServeConnection(master, fd); });
}
