// notifycenter_sim: serves "/Services/Notification/NotificationCenter" on
// 127.0.0.1, a thread per connection, and prints "PORT n" and "CONTROL m".
// Options:
//   --port N                 SOAP port (0: any)
//   --alive true|false|missing   the IsAlive answer
//   --record FILE            one flushed JSON line per post
// Control lines (answered "ok", or "posts N peak M" for stats):
//   fault K | http500 | delay MS | drop | garbage | fail-after N | down | up | ok | stats
//   calls (answered "isalive N")
#include "notifBasicHttpBinding_USCOREINotificationCenterService.h"
#include "platform/win32/Thread.h"
#include "sim/testpeers/loopback_socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

enum class Mode { kOk, kFault, kHttp500, kDrop, kGarbage };

// Shared by the connection threads, the control threads and the accept loop in main, under the
// mutex. The options and ns are the exception: they are set before the threads start and not
// changed later.
struct State {
  std::mutex mutex;
  // Used both ways: a control thread wakes the accept loop after a command, and the accept loop
  // wakes the control thread that waits for it to take effect.
  std::condition_variable changed;
  Mode mode = Mode::kOk;
  int faultKind = 0;
  int delayMs = 0;
  long failAfter = -1;  // posts that still succeed; -1: no limit
  // What the control line asked for, while listening is what the accept loop has done about it.
  // The two agree when they differ in value: down and not listening, or up and listening.
  bool down = false;
  bool listening = false;  // set by the accept loop
  std::string alive = "true";
  std::string ns = "http://www.vrksystems.example/NotificationCenter";
  std::ofstream record;
  long posts = 0;
  long aliveCalls = 0;
  int active = 0;
  int peak = 0;
  long connections = 0;
};

State g;
// Global because the soap contexts point to it; main fills it before it accepts a connection.
struct Namespace g_namespaces[9];

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// The position is the number sent with "fault K": 2 gives ProcessingException. Outside 0 to 4 the
// result is null, and the fault then carries the number itself.
const char* FaultKindName(int k) {
  static const char* names[] = {"UnkownException", "BadParametersException", "ProcessingException",
                                "SystemException", "StateException"};
  return k >= 0 && k <= 4 ? names[k] : nullptr;
}

void SendRaw(struct soap* soap, const std::string& bytes) {
  (void)::send(soap->socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// A request being answered, counted until its answer is written: the peak is
// the most requests in progress at once (a connection's thread may outlive
// its answer, so connections are not counted).
struct InFlight {
  // Two overlapping requests bring active to 2 and the peak to 2; the peak stays there when both
  // are done.
  InFlight() {
    std::lock_guard<std::mutex> lock(g.mutex);
    if (++g.active > g.peak) g.peak = g.active;
  }
  ~InFlight() {
    std::lock_guard<std::mutex> lock(g.mutex);
    --g.active;
  }
  // A copy would lower the count a second time when destroyed.
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};

// The service behind one connection. Both served operations first check path and SOAPAction, then
// count themselves as in flight, then wait out the scripted delay, so a delay makes requests
// overlap and shows in the peak.
class Center : public notif::BasicHttpBinding_USCOREINotificationCenterService {
 public:
  Center(struct soap* s, long connection) : BasicHttpBinding_USCOREINotificationCenterService(s), m_connection(connection) {}
  BasicHttpBinding_USCOREINotificationCenterService* copy() override { return nullptr; }

  // Fault modes do not touch this operation; it follows the delay and the --alive option alone.
  int IsAlive(notif::_ns1__IsAlive*, notif::_ns1__IsAliveResponse& resp) override {
    if (int e = CheckAction("IsAlive")) return e;
    const InFlight inFlight;
    Delay();
    std::string alive;
    {
      std::lock_guard<std::mutex> lock(g.mutex);
      alive = g.alive;
      ++g.aliveCalls;
    }
    // With "missing" the pointer stays null and the response has no result element. Any text other
    // than "true" or "missing" answers false.
    if (alive != "missing") {
      resp.IsAliveResult = notif::soap_new_bool(soap);
      *resp.IsAliveResult = alive == "true";
    }
    return SOAP_OK;
  }

  int PostNotification(notif::_ns1__PostNotification* req, notif::_ns1__PostNotificationResponse&) override {
    if (int e = CheckAction("PostNotification")) return e;
    const InFlight inFlight;
    Delay();
    Mode mode;
    int kind;
    bool failing = false;
    {
      std::lock_guard<std::mutex> lock(g.mutex);
      mode = g.mode;
      kind = g.faultKind;
      // After "fail-after 2" two posts take the count from 2 to 0 and succeed; the third finds 0
      // and fails, as do those after it. Testing and lowering under one lock keeps two posts from
      // sharing the last place. Posts refused by another mode do not use up the count.
      if (mode == Mode::kOk && g.failAfter >= 0) {
        if (g.failAfter == 0)
          failing = true;
        else
          --g.failAfter;
      }
    }
    switch (mode) {
      case Mode::kFault: {
        const char* name = FaultKindName(kind);
        // The detail uses the service's own namespace, so that a client can read it as the
        // declared fault type.
        std::string detail = "<ns1:NCFault xmlns:ns1=\"" + g.ns + "\"><ns1:Kind>" +
                             (name ? std::string(name) : std::to_string(kind)) + "</ns1:Kind></ns1:NCFault>";
        return soap_receiver_fault(soap, "The center refused the notification", detail.c_str());
      }
      case Mode::kHttp500:
        SendRaw(soap, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return SOAP_STOP;
      // Returns with nothing written, so the client sees the connection end without an answer.
      case Mode::kDrop:
        return SOAP_STOP;
      case Mode::kGarbage:
        SendRaw(soap,
                "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: 12\r\n"
                "Connection: close\r\n\r\n<<<garbage>>");
        return SOAP_STOP;
      case Mode::kOk: break;
    }
    if (failing) return soap_receiver_fault(soap, "Failing after the set number of posts", nullptr);
    // Reached by accepted posts only, and before the response is sent: a client that has its
    // answer can already find the post in the record.
    Record(req);
    return SOAP_OK;
  }

// Overrides an operation with a fault that names it. The pasted names pick the request and
// response types, so AddObserver takes _ns1__AddObserver and _ns1__AddObserverResponse.
#define QVN_SIM_UNSERVED(op)                                                               \
  int op(notif::_ns1__##op*, notif::_ns1__##op##Response&) override {                      \
    return soap_sender_fault(soap, "Operation " #op " is not served by the simulator", nullptr); \
  }
  QVN_SIM_UNSERVED(AddObserver)
  QVN_SIM_UNSERVED(RemoveObserver)
  QVN_SIM_UNSERVED(ListObservers)
  QVN_SIM_UNSERVED(AddObserverV2)
  QVN_SIM_UNSERVED(AddAddressableObserverV2)
  QVN_SIM_UNSERVED(RemoveObserverV2)
  QVN_SIM_UNSERVED(RemoveAdressableObserverV2)
  QVN_SIM_UNSERVED(ChangeObserverAddressV2)
  QVN_SIM_UNSERVED(ChangeAddessableObserverAddressV2)
  QVN_SIM_UNSERVED(ListObserversV2)
  QVN_SIM_UNSERVED(ListAddressableObserversV2)
  QVN_SIM_UNSERVED(GetObserverInfoV2)
  QVN_SIM_UNSERVED(GetAddressableObserverInfoV2)
  QVN_SIM_UNSERVED(IsAliveV2)
  QVN_SIM_UNSERVED(StartV2)
  QVN_SIM_UNSERVED(StopV2)
  QVN_SIM_UNSERVED(ResetV2)
  QVN_SIM_UNSERVED(IsStartedV2)
  QVN_SIM_UNSERVED(PostNotificationV2)
  QVN_SIM_UNSERVED(AddressNotificationV2)
#undef QVN_SIM_UNSERVED

 private:
  // Returns 0 if the request is addressed as expected, otherwise the fault for the caller to
  // return at once. Such a request is neither delayed nor counted.
  int CheckAction(const char* op) {
    std::string expected = g.ns + "/INotificationCenter/" + op;
    std::string path = soap->path;
    if (path != "/Services/Notification/NotificationCenter")
      return soap_sender_fault(soap, ("Unknown path " + path).c_str(), nullptr);
    if (soap->action == nullptr || expected != soap->action)
      return soap_sender_fault(soap, ("Unexpected SOAPAction " + std::string(soap->action ? soap->action : "")).c_str(),
                               nullptr);
    return 0;
  }

  // Sleeps after the lock is released, so other requests and control lines go on meanwhile.
  void Delay() {
    int ms;
    {
      std::lock_guard<std::mutex> lock(g.mutex);
      ms = g.delayMs;
    }
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  void Record(notif::_ns1__PostNotification* req) {
    std::ostringstream line;
    // A missing element is written as null, which keeps it apart from an empty one, written as "".
    auto text = [](std::string* s) { return s ? JsonString(*s) : std::string("null"); };
    line << "{\"name\":" << text(req->_USCOREName) << ",\"key\":" << text(req->_USCOREKey) << ",\"sender\":" << text(req->_USCORESender)
         << ",\"entries\":[";
    if (req->_USCOREInfo) {
      bool first = true;
      for (auto* e : req->_USCOREInfo->Entry) {
        // A null entry is passed over without clearing first, so no stray comma appears.
        if (!e) continue;
        line << (first ? "" : ",") << "[" << text(e->Key) << "," << text(e->Value) << "]";
        first = false;
      }
    }
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    line << "],\"time\":" << now << ",\"connection\":" << m_connection << "}\n";
    // The line is built beforehand and written whole under the lock, so posts from two connections
    // never mix. The flush lets a waiting test see it at once.
    std::lock_guard<std::mutex> lock(g.mutex);
    // Counted even without a record file, so "stats" works without one.
    ++g.posts;
    if (g.record.is_open()) {
      g.record << line.str();
      g.record.flush();
    }
  }

  long m_connection;
};

// One control line: a command, answered by one line.
std::string ControlAnswer(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::string reply = "ok";
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    if (cmd == "fault") {
      g.mode = Mode::kFault;
      in >> g.faultKind;
    } else if (cmd == "http500") {
      g.mode = Mode::kHttp500;
    } else if (cmd == "delay") {
      in >> g.delayMs;
    } else if (cmd == "drop") {
      g.mode = Mode::kDrop;
    } else if (cmd == "garbage") {
      g.mode = Mode::kGarbage;
    } else if (cmd == "fail-after") {
      in >> g.failAfter;
    } else if (cmd == "down") {
      // Only the wish is noted here; the socket belongs to the accept loop, which closes it on its
      // next pass.
      g.down = true;
    } else if (cmd == "up") {
      g.down = false;
    } else if (cmd == "ok") {
      // The counters and the peak are kept, so "stats" goes on from where it was.
      g.mode = Mode::kOk;
      g.delayMs = 0;
      g.failAfter = -1;
      g.down = false;
    } else if (cmd == "stats") {
      reply = "posts " + std::to_string(g.posts) + " peak " + std::to_string(g.peak);
    } else if (cmd == "calls") {
      reply = "isalive " + std::to_string(g.aliveCalls);
    } else {
      reply = "error unknown command";
    }
  }
  g.changed.notify_all();
  // Down, up and ok (which brings the center up) take effect before the
  // answer, so the caller may rely on them.
  if (cmd == "down" || cmd == "up" || cmd == "ok") {
    std::unique_lock<std::mutex> lock(g.mutex);
    // The accept loop may be inside its 50 ms poll, so this wait is normally short; 5 seconds is
    // the limit.
    g.changed.wait_for(lock, std::chrono::seconds(5), [] { return g.listening != g.down; });
  }
  return reply;
}

// The port held while the center is down: bound, not listening, so that a
// client's connection is refused and no other process takes the port.
int Reserve(uint16_t port) {
  // SO_REUSEADDR lets the bind succeed although connections from the closed listener may still
  // linger on the port.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    // main takes -1 as "nothing reserved" and opens a new listener when the center comes up.
    return -1;
  }
  return fd;
}

// Each connection works on its own copy of the context. The inner block ends the service object
// before the context it uses is released.
void ServeConnection(struct soap* master, int fd, long id) {
  struct soap* ctx = soap_copy(master);
  ctx->socket = fd;
  {
    Center center(ctx, id);
    // Must come before serve(), as the table decides which namespaces the parser matches and the
    // response declares.
    soap_set_namespaces(ctx, g_namespaces);
    center.serve();
  }
  soap_destroy(ctx);
  soap_end(ctx);
  soap_free(ctx);
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    std::string val = argv[i + 1];
    if (opt == "--port") {
      port = static_cast<uint16_t>(std::stoul(val));
    } else if (opt == "--alive") {
      g.alive = val;
    } else if (opt == "--record") {
      // Opened for appending, so a simulator started again with the same file adds to the earlier
      // posts.
      g.record.open(val, std::ios::app);
    } else {
      std::fprintf(stderr, "unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  int listener = qvn::testpeers::ListenOnLoopback(port);
  int control = qvn::testpeers::ListenOnLoopback(0);
  if (listener < 0 || control < 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }
  // Replaces a requested 0 by the port really given, which is needed to come back on the same port
  // after "down".
  port = qvn::testpeers::LocalPort(listener);
  // The columns are prefix, namespace and an alternative pattern accepted on input, where * stands
  // for any text. The row of nulls ends the table. It is built at run time because ns1 takes its
  // text from g.ns.
  const struct Namespace table[9] = {
      {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
      {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
      {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
      {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
      {"ns4", "http://schemas.microsoft.com/2003/10/Serialization/Arrays", nullptr, nullptr},
      {"ns3", "http://schemas.microsoft.com/2003/10/Serialization/", nullptr, nullptr},
      {"ns2", "http://tempuri.org/", nullptr, nullptr},
      {"ns1", g.ns.c_str(), nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr}};
  std::copy(std::begin(table), std::end(table), std::begin(g_namespaces));
  struct soap* master = soap_new1(SOAP_C_UTFSTRING);
  master->send_timeout = master->recv_timeout = 10;

  // A thread of its own, so that control lines are answered while the loop below is waiting or the
  // center is down.
  qvn::platform::Thread([control] {
    for (;;) {
      int fd = ::accept(control, nullptr, nullptr);
      if (fd < 0) continue;
      qvn::platform::Thread([fd] { qvn::testpeers::ServeControlLines(fd, ControlAnswer); }).detach();
    }
  }).detach();

  std::printf("CONTROL %u\nPORT %u\n", qvn::testpeers::LocalPort(control), port);
  std::fflush(stdout);

  int reserved = -1;
  // Listener and reserved are used by this thread alone and need no lock. Each pass compares the
  // wish in g.down with the socket it holds, changes the socket if they disagree, reports the
  // result, and then takes at most one connection.
  for (;;) {
    bool down;
    {
      std::lock_guard<std::mutex> lock(g.mutex);
      down = g.down;
    }
    if (down && listener >= 0) {
      ::close(listener);
      listener = -1;
      // The old listener is closed first, since the same port is bound again here.
      reserved = Reserve(port);
    } else if (!down && listener < 0) {
      // Coming up needs only a listen on the socket that already holds the port. If that fails, a
      // new listener is tried on the same number.
      if (reserved >= 0 && ::listen(reserved, 128) == 0) {
        listener = reserved;
      } else {
        if (reserved >= 0) ::close(reserved);
        listener = qvn::testpeers::ListenOnLoopback(port);
      }
      reserved = -1;
    }
    {
      std::lock_guard<std::mutex> lock(g.mutex);
      // Reported after the socket has changed, because ControlAnswer takes it as proof that
      // clients now meet the new state.
      g.listening = listener >= 0;
    }
    g.changed.notify_all();
    if (listener < 0) {
      std::unique_lock<std::mutex> lock(g.mutex);
      // Ends early when "up" or "ok" arrives; otherwise looks again after 50 ms.
      g.changed.wait_for(lock, std::chrono::milliseconds(50), [] { return !g.down; });
      continue;
    }
    pollfd p{listener, POLLIN, 0};
    // The time limit brings the loop back to g.down even when no client calls; a plain accept
    // would block until the next one did.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    long id;
    {
      std::lock_guard<std::mutex> lock(g.mutex);
      // Connections are numbered from 1. The number goes into the record, so a test can tell which
      // posts shared a connection.
      id = ++g.connections;
    }
    qvn::platform::Thread(ServeConnection, master, fd, id).detach();
  }
}
