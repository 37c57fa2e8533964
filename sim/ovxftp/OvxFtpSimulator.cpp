/*
 * Serves a simulated clip server on loopback: an FTP control port and a binary RPC port. Start
 * opens both listeners, then Run accepts connections and gives each its own thread, in Serve or
 * ServeRpc. A Session holds the state of one control connection and runs its data transfer on a
 * second thread, so that STAT and ABOR are still answered meanwhile. Files, counters and the log
 * are shared by the connections under m_mutex, while block clips are kept in m_blocks. A position
 * set by SITE SEEK or REST is used up by the next transfer.
 */
#include "sim/ovxftp/OvxFtpSimulator.h"

#include "platform/win32/Thread.h"
#include "sim/ovxftp/OvxFtpClipPaths.h"
#include "sim/ovxftp/OvxFtpKeptClips.h"
#include "sim/ovxftp/OvxFtpScriptedFaults.h"
#include "sim/ovxftp/OvxFtpSeekRefusals.h"
#include "sim/ovxftp/OvxFtpStreamFaults.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace ovxftp {

namespace {

// Only loopback addresses (127.0.0.0/8) are served.
in_addr LoopbackAddress(const std::string& text) {
  // Host names are refused too, as inet_pton takes only dotted numbers.
  in_addr addr{};
  if (::inet_pton(AF_INET, text.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127) {
    throw std::runtime_error("not a loopback address: " + text);
  }
  return addr;
}

// PORT is output only: the socket is bound to port 0, the system picks a free one, and getsockname
// tells which.
int ListenLoopback(uint16_t& port, const std::string& address) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr = LoopbackAddress(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen on " + address + " failed");
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Repeats until everything is out, since send may take only a part. MSG_NOSIGNAL turns a
// connection closed by the peer into a false result instead of a SIGPIPE that would end the
// process.
bool SendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// One control connection. The control thread runs Command, and at most one transfer thread runs
// beside it; the atomics are what the two share while data flows, and writeMutex keeps their
// replies apart.
struct OvxFtpSimulator::Session {
  OvxFtpSimulator& sim;
  int fd;
  std::mutex writeMutex;
  std::string cwd = "/";
  bool loggedIn = false;
  std::string user;
  // Start position of the next transfer: a byte for a plain file, a field for a block clip.
  int64_t offset = 0;
  // End of the next transfer, exclusive; -1 means up to the end.
  int64_t rangeEnd = -1;
  int pasvFd = -1;
  sockaddr_in portAddr{};
  bool havePort = false;
  // The order of the letters counts: Gnfn offers the first free camera in this order.
  std::string cameraMask = "ABCDEF";
  qvn::platform::Thread transfer;
  std::atomic<bool> transferActive{false};
  std::atomic<bool> abort{false};
  std::atomic<int64_t> transferred{0};
  // Stays true after the first transfer, so a later STAT still reports the last count.
  bool anyTransfer = false;
  // Published so that ABOR and the destructor can shut the socket down and wake a transfer blocked
  // in send or recv; -1 when there is none.
  std::atomic<int> dataFd{-1};
  int rpcpAsks = 0;
  int essence = 0;  // SITE DIRF

  Session(OvxFtpSimulator& s, int f) : sim(s), fd(f) {}
  // The flag and the shutdown come before the join, which could otherwise wait for a client that
  // neither reads nor sends. The join has to end before the members that the thread uses go away.
  ~Session() {
    abort = true;
    int d = dataFd.load();
    if (d >= 0) ::shutdown(d, SHUT_RDWR);
    if (transfer.joinable()) transfer.join();
    if (pasvFd >= 0) ::close(pasvFd);
  }

  void Reply(const std::string& text) {
    std::lock_guard<std::mutex> lock(writeMutex);
    std::string line = text + "\r\n";
    // Sends the line in two parts 15 ms apart, so that the client has to put a reply together from
    // several reads. The lock is held over the pause, and no other reply can get in between.
    if (sim.m_config.splitReplies && line.size() > 2) {
      size_t half = line.size() / 2;
      SendAll(fd, line.data(), half);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      SendAll(fd, line.data() + half, line.size() - half);
      return;
    }
    SendAll(fd, line.data(), line.size());
  }

  std::string PathOf(const std::string& name) const {
    if (!name.empty() && name[0] == '/') return name;
    return cwd + (cwd.back() == '/' ? "" : "/") + name;
  }

  // The stored file or block clip a path names, by any of the clip's names
  // (the path itself when nothing matches).
  std::string Stored(const std::string& path) const {
    // The two locks are taken one after the other, never nested, because Paths() is called before
    // m_mutex is locked.
    std::vector<std::string> names = sim.m_blocks->Paths();
    {
      std::lock_guard<std::mutex> lock(sim.m_mutex);
      for (const auto& [p, data] : sim.m_files) names.push_back(p);
    }
    const std::string found = ResolveClipPath(path, names, sim.m_config.varIds);
    return found.empty() ? path : found;
  }

  // The data connection: accepted on the PASV listener or connected to the PORT address.
  int OpenData() {
    // A PASV listener goes before a PORT address. Either serves one connection only: the listener
    // is closed after the accept, the address forgotten before the connect. If no client comes
    // within 10 seconds, the listener stays open.
    if (pasvFd >= 0) {
      pollfd p{pasvFd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return -1;
      int d = ::accept4(pasvFd, nullptr, nullptr, SOCK_CLOEXEC);
      ::close(pasvFd);
      pasvFd = -1;
      return d;
    }
    if (havePort) {
      havePort = false;
      int d = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(d, reinterpret_cast<sockaddr*>(&portAddr), sizeof portAddr) != 0) {
        ::close(d);
        return -1;
      }
      return d;
    }
    return -1;
  }

  // Opens the data connection and marks a transfer under way, with `mark` as the preliminary reply; -1 (425
  // answered) when the connection cannot be opened.
  int BeginTransfer(const std::string& mark) {
    // Runs on the control thread before the transfer thread exists, which puts the preliminary
    // reply ahead of the end reply. It also clears the abort flag that an earlier ABOR may have
    // left set. Command has joined the previous thread by then, so the caller can assign a new
    // one.
    int d = OpenData();
    if (d < 0) {
      Reply("425 Can't open data connection");
      return -1;
    }
    Reply(mark);
    anyTransfer = true;
    dataFd = d;
    transferred = 0;
    abort = false;
    transferActive = true;
    return d;
  }

  void FinishTransfer() {
    if (transfer.joinable()) transfer.join();
  }

  // How much of WANT bytes may go at AT, once a hold there has been waited
  // out (logged once, so that a test can wait for the hold itself); 0 when
  // the transfer was aborted meanwhile.
  int64_t SendableAfterHold(int64_t at, int64_t want, bool& held) {
    for (;;) {
      // Both callers count AT from the start of the transfer, not from the start of the file.
      const int64_t n = StreamFaultsOf().Sendable(at, want);
      if (n > 0) return n;
      if (!held) sim.Log("HOLD " + std::to_string(at));
      held = true;
      StreamFaultsOf().WaitForClock(abort);
      if (abort) return 0;
    }
  }

  // A clip of server blocks: the SITE SEEK value is a field.
  void StartBlockRetrieve(const std::string& path) {
    // The position is taken and reset before the refusal test, so a refused RETR uses it up as
    // well. The range end is dropped, as only the start goes to Stream.
    const int64_t seek = offset;
    offset = 0;
    rangeEnd = -1;
    if (int code = sim.m_blocks->RetrRefusal()) return Reply(std::to_string(code) + " File busy, try later.");
    int d = BeginTransfer("150 Opening BINARY mode data connection for " + path);
    if (d < 0) return;
    transfer = qvn::platform::Thread([this, path, seek, d] {
      bool endedEarly = false, held = false;
      bool ok = sim.m_blocks->Stream(
          path, seek,
          [&](const char* p, size_t n) {
            // A reply may fall due while data is still flowing. When it was the early end of the
            // transfer, the callback gives up with false.
            if (const std::string r = StreamFaultsOf().ReplyDue(transferred, endedEarly); !r.empty()) {
              Reply(r);
              if (endedEarly) return false;
            }
            // A hold may lie inside the piece, which then goes out in several sends. The count
            // grows after each one, so STAT and the next hold see the position reached.
            for (size_t done = 0; done < n;) {
              const int64_t m = SendableAfterHold(transferred, static_cast<int64_t>(n - done), held);
              if (m == 0) return false;
              if (!SendAll(d, p + done, static_cast<size_t>(m))) return false;
              transferred += m;
              done += static_cast<size_t>(m);
            }
            return true;
          },
          abort);
      ::shutdown(d, SHUT_RDWR);
      // Cleared before the close, so that a later ABOR does not find a descriptor number the
      // system may have given out again.
      dataFd = -1;
      ::close(d);
      // Cleared before the end reply: a client that sends its next command on reading 226 would
      // otherwise be answered 425.
      transferActive = false;
      if (abort) return;
      // A transfer the server cut after its reply still gets its end reply,
      // which the client waits for once the data has ended.
      Reply(ok ? "226 Transfer complete." : "426 Connection closed; transfer aborted.");
    });
  }

  void StartRetrieve(const std::string& path, const std::string& listing, bool isList) {
    // A path known as a block clip is served from its blocks even when a stored file has the same
    // path.
    if (!isList && sim.m_blocks->Has(path)) return StartBlockRetrieve(StreamFaultsOf().Served(path, essence));
    std::shared_ptr<std::string> data;
    if (isList) {
      data = std::make_shared<std::string>(listing);
    } else {
      std::lock_guard<std::mutex> lock(sim.m_mutex);
      auto it = sim.m_files.find(path);
      if (it == sim.m_files.end()) {
        Reply("550 " + path + ": no such file");
        return;
      }
      // Shares the bytes instead of copying them. StartStore and PutFile put a new string in the
      // map and never change the old one, so a running transfer keeps the version it began with.
      data = it->second;
    }
    // A start beyond the file is cut to its size, and the transfer then ends normally with no
    // data. SITE SEEK 100,300 on a file of 1000 bytes sends bytes 100 to 299; on one of 200 bytes
    // it sends 100 to 199.
    int64_t begin = isList ? 0 : std::min<int64_t>(offset, static_cast<int64_t>(data->size()));
    int64_t end = static_cast<int64_t>(data->size());
    if (!isList && rangeEnd >= 0) end = std::min(end, rangeEnd);
    offset = 0;
    rangeEnd = -1;
    int d = BeginTransfer("150 Opening BINARY mode data connection for " + path);
    if (d < 0) return;
    const SimConfig& cfg = sim.m_config;
    transfer = qvn::platform::Thread([this, data, begin, end, d, &cfg] {
      int64_t pos = begin;
      int64_t sent = 0;  // what pacing and the drop fault count (the reported count may be frozen)
      bool broken = false;
      auto start = std::chrono::steady_clock::now();
      bool held = false;
      while (pos < end && !abort) {
        int64_t n = SendableAfterHold(sent, std::min<int64_t>(65536, end - pos), held);
        // Zero comes back only after an abort, which ends the loop at its condition.
        if (n == 0) continue;
        // With a limit of 100000 the sends are 65536 and 34464 bytes, and the next round finds
        // nothing left and breaks off. A transfer of exactly 100000 bytes has left the loop by
        // then and ends with 226.
        if (cfg.dropDataAfter >= 0) {
          int64_t left = cfg.dropDataAfter - sent;
          if (left <= 0) {
            broken = true;
            break;
          }
          n = std::min(n, left);
        }
        if (cfg.rateBytesPerSec > 0) {
          // Each send is timed from the start of the transfer, so delays do not add up: at 1000000
          // bytes per second, the send after the first 65536 bytes is due at 65536 microseconds.
          auto due = start + std::chrono::microseconds(sent * 1000000 / cfg.rateBytesPerSec);
          std::this_thread::sleep_until(due);
        }
        if (!SendAll(d, data->data() + pos, static_cast<size_t>(n))) {
          broken = true;
          break;
        }
        pos += n;
        sent += n;
        // In "stall" mode the data flows but STAT goes on reporting 0.
        if (cfg.statMode != "stall") transferred += n;
      }
      ::shutdown(d, SHUT_RDWR);
      dataFd = -1;
      ::close(d);
      transferActive = false;
      if (abort) return;  // ABOR answers
      Reply(broken ? "426 Connection closed; transfer aborted." : "226 Transfer complete.");
    });
  }

  void StartStore(const std::string& path, bool append) {
    int64_t at = offset;
    offset = 0;
    rangeEnd = -1;
    int d = BeginTransfer("150 Ok to send data.");
    if (d < 0) return;
    const SimConfig& cfg = sim.m_config;
    transfer = qvn::platform::Thread([this, path, at, append, d, &cfg] {
      std::string received;
      char buf[65536];
      bool broken = false;
      for (;;) {
        ssize_t r = ::recv(d, buf, sizeof buf, 0);
        // Zero is the orderly end of the upload; only a negative result counts as broken.
        if (r < 0) broken = true;
        if (r <= 0) break;
        received.append(buf, static_cast<size_t>(r));
        // Called after the append, because it expects the total including the read just made.
        if (Faults().OnStoreData(static_cast<int64_t>(received.size()), r, d, fd)) {
          broken = true;
          break;
        }
        if (cfg.statMode != "stall") transferred += r;
        // Tested after the whole read was kept, so somewhat more than the limit may be stored.
        if (cfg.dropDataAfter >= 0 && static_cast<int64_t>(received.size()) >= cfg.dropDataAfter) {
          broken = true;
          break;
        }
      }
      dataFd = -1;
      ::close(d);
      {
        // What arrived is stored also after a broken or aborted upload. The new content is built
        // in a copy and then swapped in, because a running RETR may still be sending the old
        // string.
        std::lock_guard<std::mutex> lock(sim.m_mutex);
        auto& file = sim.m_files[path];
        if (!file) file = std::make_shared<std::string>();
        auto copy = std::make_shared<std::string>(*file);
        if (append) {
          copy->append(received);
        } else {
          // Keeps the first AT bytes and drops the rest: 1000 stored bytes, REST 400 and 300
          // received give 700. A position beyond the end leaves no gap, the data simply follows
          // what is there.
          copy->resize(std::min<size_t>(copy->size(), static_cast<size_t>(at)));
          copy->append(received);
        }
        file = copy;
        // Takes the clips' lock while m_mutex is held; taking the two in the opposite order
        // elsewhere could deadlock. The whole resulting file is judged, not only the part just
        // received.
        KeepStoredClip(*sim.m_blocks, path, *copy);
      }
      transferActive = false;
      if (abort) return;
      if (broken) Reply("426 Connection closed; transfer aborted.");
      else Reply(cfg.storEndReply.empty() ? "226 Transfer complete." : cfg.storEndReply);
    });
  }

  // Offers the first camera of the mask not occupied at the location. With mask "BC" and 111B
  // occupied, "000111?.CLP" gives "200 111C.CLP"; with 111C occupied too, the answer is a 451
  // naming 112B. A scripted reply for the location goes before all this.
  std::string Gnfn(const std::string& arg) {
    // "%06d?suffix"
    size_t q = arg.find('?');
    int location = std::atoi(arg.substr(0, q).c_str());
    std::string suffix = q == std::string::npos ? "" : arg.substr(q + 1);
    auto over = sim.m_config.gnfnReplies.find(location);
    if (over != sim.m_config.gnfnReplies.end()) return over->second;
    char loc[16];
    std::snprintf(loc, sizeof loc, "%03d", location);
    std::lock_guard<std::mutex> lock(sim.m_mutex);
    for (char cam : cameraMask) {
      std::string id = std::string(loc) + cam;
      if (!sim.m_config.occupied.count(id)) return "200 " + id + suffix;
    }
    std::snprintf(loc, sizeof loc, "%03d", location + 1);
    return "451 File '/clips/" + std::string(loc) + cameraMask.substr(0, 1) + suffix + "' exists";
  }

  void Site(const std::string& args) {
    size_t sp = args.find(' ');
    std::string verb = Upper(args.substr(0, sp));
    std::string rest = sp == std::string::npos ? "" : args.substr(sp + 1);
    const SimConfig& cfg = sim.m_config;
    if (verb == "SEEK") {
      if (!cfg.seekSupported) return Reply("500 SITE SEEK not understood");
      if (SeekFaults().Refuses(std::atoll(rest.c_str()))) return Reply("501 Seek position refused");
      size_t comma = rest.find(',');
      // atoll stops at the comma, so "100,300" gives 100 here and 300 below. A seek without a
      // comma also cancels an earlier range end.
      offset = std::atoll(rest.c_str());
      rangeEnd = comma == std::string::npos ? -1 : std::atoll(rest.c_str() + comma + 1);
      return Reply("200 Seek " + rest);
    }
    if (verb == "SPRI") return Reply(cfg.spriSupported ? "200 Priority " + rest : "500 SITE SPRI not understood");
    if (verb == "DIRF") {
      int mode = std::atoi(rest.c_str());
      // A refused mode leaves the earlier choice in force.
      if (cfg.dirfAccepted.count(mode)) essence = mode;
      return Reply(cfg.dirfAccepted.count(mode) ? "200 Essence " + rest : "504 Essence not available");
    }
    if (verb == "INFO") {
      std::string text;
      for (size_t i = 0; i < cfg.infoLines.size(); ++i) text += "200-" + cfg.infoLines[i] + "\r\n";
      text += "200 End";
      // All lines go out under one lock and in one call, so no other reply can land among them;
      // splitReplies has no effect here.
      std::lock_guard<std::mutex> lock(writeMutex);
      text += "\r\n";
      SendAll(fd, text.data(), text.size());
      return;
    }
    if (verb == "LERR") {
      if (Faults().Lerr() != ScriptedFaults::LerrNone::kAnswer)
        return Faults().Lerr() == ScriptedFaults::LerrNone::kSilent ? void() : Reply("502 SITE LERR not available");
      int ask;
      {
        std::lock_guard<std::mutex> lock(sim.m_mutex);
        // Counted over all connections: with lerrUnset 2, the first two asks to the simulator get
        // the unset answer and the third gets lerrText.
        ask = sim.m_lerrAsks++;
      }
      if (ask < cfg.lerrUnset) return Reply("200 Op 255 Seq 0xFFFF (0xFFFFFFFF)");
      return Reply(cfg.lerrText);
    }
    if (verb == "RPCP") {
      // Counted per connection: a client that reconnects is given the port again.
      int ask = rpcpAsks++;
      if (!cfg.rpcpAnswer) return Reply("200 RPC not available");
      // Every answer carries the port, also once the channel is reported online.
      std::string reply = "200 Port: " + std::to_string(sim.m_rpcPort);
      // With rpcpConnectedAfter 2, the third ask of a connection is the first to add CONNECTED; a
      // negative value never does.
      if (cfg.rpcpConnectedAfter >= 0 && ask >= cfg.rpcpConnectedAfter) reply += " CONNECTED";
      return Reply(reply);
    }
    if (verb == "CMSK") {
      std::string mask;
      // Other characters are skipped and the order is kept: "c,a" gives "CA".
      for (char c : Upper(rest))
        if (c >= 'A' && c <= 'F') mask += c;
      if (mask.empty()) return Reply("501 Bad camera mask");
      cameraMask = mask;
      return Reply("200 Mask " + mask);
    }
    if (verb == "GNFN") return Reply(Gnfn(rest));
    // While a transfer runs, its own connection answers SITE with 425, so a held transfer needs
    // the clock moved from another connection.
    if (verb == "SIMCLOCK") return Reply(StreamFaultsOf().Advance(rest));
    if (verb == "SIMGROW" || verb == "SIMSTOP") return Reply(sim.m_blocks->SiteCommand(verb, rest));
    Reply("500 SITE " + verb + " not understood");
  }

  // The order of the tests matters: STAT and ABOR stand before the test for a running transfer
  // because they must work during one, and everything after FinishTransfer can rely on there being
  // no transfer thread.
  void Command(const std::string& line) {
    size_t sp = line.find(' ');
    std::string verb = Upper(line.substr(0, sp));
    std::string arg = sp == std::string::npos ? "" : line.substr(sp + 1);
    const SimConfig& cfg = sim.m_config;
    if (!cfg.garbageOn.empty() && Upper(line).rfind(Upper(cfg.garbageOn), 0) == 0) {
      // Continuation lines of 66 bytes, 64 of them (4224 bytes), with no closing "200 " line, so
      // the client never sees the reply end.
      std::string junk;
      while (junk.size() < 4200) junk += "200-" + std::string(60, 'x') + "\r\n";
      std::lock_guard<std::mutex> lock(writeMutex);
      SendAll(fd, junk.data(), junk.size());
      return;
    }
    if (verb == "USER") {
      user = arg;
      return Reply("331 Please specify the password.");
    }
    if (verb == "PASS") {
      int n;
      {
        std::lock_guard<std::mutex> lock(sim.m_mutex);
        // Each PASS counts, over all connections and also with a wrong password; the first
        // busyLogins of them are turned away.
        n = sim.m_logins++;
      }
      if (n < cfg.busyLogins) return Reply("421 Server busy, try later.");
      if (user != cfg.user || arg != cfg.password) return Reply("530 Login incorrect.");
      loggedIn = true;
      Reply("230 Login successful.");
      // A second reply nobody asked for: a client that does not discard it takes it for the answer
      // to its next command.
      if (cfg.staleReply) Reply("200 Stale reply.");
      return;
    }
    if (verb == "QUIT") return Reply("221 Goodbye.");
    if (verb == "NOOP") return Reply("200 NOOP ok.");
    if (!loggedIn) return Reply("530 Please login with USER and PASS.");
    if (verb == "TYPE") return Reply("200 Switching to Binary mode.");
    if (verb == "STAT") {
      // No answer at all while data flows.
      if (transferActive && cfg.statMode == "none") return;
      if (anyTransfer) return Reply("213 " + std::to_string(transferred.load()));
      return Reply("211 No transfer");
    }
    if (verb == "ABOR") {
      // A thread that has finished but was not joined counts too; it has sent its own end reply,
      // so the answer is then 225. For a running one the join comes before the replies, and the
      // thread stays silent because abort is set.
      if (transferActive || transfer.joinable()) {
        bool wasActive = transferActive;
        abort = true;
        int d = dataFd.load();
        if (d >= 0) ::shutdown(d, SHUT_RDWR);
        FinishTransfer();
        if (cfg.aborSingle || !wasActive) return Reply("225 No transfer to ABOR.");
        Reply("426 Transfer aborted.");
        return Reply("226 ABOR successful.");
      }
      return Reply("225 No transfer to ABOR.");
    }
    if (transferActive && verb != "PASV" && verb != "PORT") return Reply("425 Transfer in progress");
    // Joins the thread of a finished transfer. PASV and PORT get here during a running one as
    // well, and wait for its end instead of being refused.
    FinishTransfer();
    if (verb == "CWD") {
      cwd = PathOf(arg);
      return Reply("250 Directory successfully changed.");
    }
    if (verb == "MKDIR") return Reply("257 \"" + PathOf(arg) + "\" created");
    if (verb == "PWD") return Reply("257 \"" + cwd + "\"");
    if (verb == "SIZE") {
      const std::string path = Stored(PathOf(arg));
      if (uint64_t blockBytes = 0; sim.m_blocks->Size(path, blockBytes))
        return Reply("213 " + std::to_string(blockBytes));
      std::lock_guard<std::mutex> lock(sim.m_mutex);
      auto it = sim.m_files.find(path);
      if (it == sim.m_files.end()) return Reply("550 Could not get file size.");
      return Reply("213 " + std::to_string(it->second->size()));
    }
    if (verb == "DELE") {
      std::string name = arg;
      size_t comma = name.rfind(',');
      // Only an ending ",1" is cut off; any other comma belongs to the name.
      if (comma != std::string::npos && name.substr(comma + 1) == "1") name.resize(comma);
      const std::string path = Stored(PathOf(name));
      // A clip goes whole: its essence (also served as blocks) and its table.
      const auto clip = ParseSeqClipPath(path);
      // Deleting /Seq/000111A.CLP also takes /Seq/000111A.XML, since both have the location
      // 000111A. A path outside /Seq/ matches only itself.
      auto sameClip = [&](const std::string& other) {
        if (other == path) return true;
        const auto o = ParseSeqClipPath(other);
        return clip && o && o->location == clip->location;
      };
      bool erased = false;
      // Remove stands before the || so that it is called for every match, also after one has
      // already succeeded.
      for (const std::string& p : sim.m_blocks->Paths())
        if (sameClip(p)) erased = sim.m_blocks->Remove(p) || erased;
      std::lock_guard<std::mutex> lock(sim.m_mutex);
      for (auto it = sim.m_files.begin(); it != sim.m_files.end();) {
        if (sameClip(it->first)) {
          it = sim.m_files.erase(it);
          erased = true;
        } else {
          ++it;
        }
      }
      if (!erased) return Reply("550 Delete operation failed.");
      return Reply("250 Delete operation successful.");
    }
    if (verb == "REST") {
      if (!cfg.restSupported) return Reply("502 REST not implemented.");
      offset = std::atoll(arg.c_str());
      rangeEnd = -1;
      return Reply("350 Restart position accepted (" + arg + ").");
    }
    if (verb == "SITE") return Site(arg);
    if (verb == "PASV") {
      if (cfg.pasvMode == "refuse") return Reply("502 PASV refused.");
      // Five numbers instead of six, the last one too large for a byte; no listener is opened.
      if (cfg.pasvMode == "malformed") return Reply("227 Entering Passive Mode (127,0,0,1,300).");
      // A listener left from an unused PASV is replaced, or its descriptor would leak.
      if (pasvFd >= 0) ::close(pasvFd);
      uint16_t port = 0;
      pasvFd = ListenLoopback(port, cfg.bindAddress);
      std::string own = cfg.bindAddress;
      std::replace(own.begin(), own.end(), '.', ',');
      std::string host = cfg.pasvMode == "other" ? "127,0,0,9" : own;
      // The port goes out as two bytes, high one first: 50000 becomes 195,80.
      return Reply("227 Entering Passive Mode (" + host + "," + std::to_string(port >> 8) + "," +
                   std::to_string(port & 0xFF) + ").");
    }
    if (verb == "PORT") {
      unsigned n[6];
      if (std::sscanf(arg.c_str(), "%u,%u,%u,%u,%u,%u", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) != 6 ||
          n[0] != 127 || n[4] > 255 || n[5] > 255)
        return Reply("500 Illegal PORT command.");
      portAddr = {};
      portAddr.sin_family = AF_INET;
      portAddr.sin_addr.s_addr = htonl((n[0] << 24) | (n[1] << 16) | (n[2] << 8) | n[3]);
      portAddr.sin_port = htons(static_cast<uint16_t>((n[4] << 8) | n[5]));
      havePort = true;
      // OpenData prefers a listener to the PORT address, so an old one has to go for this command
      // to take effect.
      if (pasvFd >= 0) {
        ::close(pasvFd);
        pasvFd = -1;
      }
      return Reply("200 PORT command successful.");
    }
    if (verb == "RETR" && cfg.retrXmlRefused && arg.size() >= 4 && arg.compare(arg.size() - 4, 4, ".XML") == 0)
      return Reply("550 File unavailable.");
    if (verb == "RETR") return StartRetrieve(Stored(PathOf(arg)), {}, false);
    if ((verb == "STOR" || verb == "APPE") && cfg.storRefused) return Reply("550 Permission denied.");
    // Writes use the path as given; only reading, SIZE and DELE look a clip up by its other names.
    if (verb == "STOR") return StartStore(PathOf(arg), false);
    if (verb == "APPE") return StartStore(PathOf(arg), true);
    if (verb == "LIST") {
      std::string listing;
      {
        std::lock_guard<std::mutex> lock(sim.m_mutex);
        // Lists by last path component whatever is stored under a path beginning with the current
        // directory, deeper levels included. A block clip with no stored file does not appear.
        for (const auto& [path, data] : sim.m_files)
          if (path.rfind(cwd, 0) == 0) listing += path.substr(path.rfind('/') + 1) + "\r\n";
      }
      return StartRetrieve({}, listing, true);
    }
    Reply("500 Unknown command.");
  }
};

OvxFtpSimulator::OvxFtpSimulator(SimConfig config, std::string logPath)
    : m_config(std::move(config)), m_logPath(std::move(logPath)) {}

OvxFtpSimulator::~OvxFtpSimulator() {
  if (m_ftpListen >= 0) ::close(m_ftpListen);
  if (m_rpcListen >= 0) ::close(m_rpcListen);
}

// Stores a plain file only: the data is not examined for server blocks as an upload is.
void OvxFtpSimulator::PutFile(const std::string& path, std::string data) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files[path] = std::make_shared<std::string>(std::move(data));
}

void OvxFtpSimulator::Start() {
  m_ftpListen = ListenLoopback(m_ftpPort, m_config.bindAddress);
  m_rpcListen = ListenLoopback(m_rpcPort, m_config.bindAddress);
}

// Locks m_mutex, which is not recursive, so a caller must not hold it. The file is opened and
// closed for each line, so the line can be read by others once this returns.
void OvxFtpSimulator::Log(const std::string& line) {
  if (m_logPath.empty()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::ofstream out(m_logPath, std::ios::app);
  out << line << '\n';
}

void OvxFtpSimulator::Serve(int fd) {
  Session session(*this, fd);
  if (!m_config.welcome.empty()) session.Reply(m_config.welcome);
  // Holds what was received beyond the current line, so several commands sent at once are handled
  // one by one.
  std::string buffer;
  char chunk[4096];
  int commands = 0;
  for (;;) {
    size_t eol;
    while ((eol = buffer.find("\r\n")) == std::string::npos) {
      ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
      if (r <= 0) {
        ::close(fd);
        return;
      }
      buffer.append(chunk, static_cast<size_t>(r));
    }
    std::string line = buffer.substr(0, eol);
    buffer.erase(0, eol + 2);
    Log(line);
    // With dropControlAfter 3, the fourth command of a connection is logged and the connection
    // closed without an answer. With dropControlOnce, the exchange lets only the first connection
    // to get that far be dropped.
    if (m_config.dropControlAfter >= 0 && ++commands > m_config.dropControlAfter &&
        !(m_config.dropControlOnce && m_controlDropped.exchange(true)))
      break;
    // The wait comes before the command is carried out, so its effect is late as well as its
    // reply.
    Faults().DelayReply(line);
    session.Command(line);
    if (Upper(line.substr(0, 4)) == "QUIT") break;
  }
  ::shutdown(fd, SHUT_RDWR);
  // QUIT does not cut a running transfer but waits here for its end.
  session.FinishTransfer();
  ::close(fd);
}

namespace {
bool RecvAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

// Answers requests until the peer closes or sends a malformed one. A request is a 10-byte head
// (tag, a word to echo, id, total length), the payload, and 4 bytes whose last two are the
// function. Requests are read as little-endian even when the replies are set to big-endian.
void OvxFtpSimulator::ServeRpc(int fd) {
  const SimConfig& cfg = m_config;
  const bool be = cfg.rpcBigEndian;
  for (;;) {
    uint8_t head[10];
    if (!RecvAll(fd, head, sizeof head)) break;
    uint16_t total = Le16(head + 8);
    // The length counts the whole message, so 14 is one with no payload, and the upper limit keeps
    // the rest within body. A length of 21 leaves 11 bytes to read, 7 of them payload.
    if (Le32(head) != 0x4248 || total < 14 || total > 256) break;
    uint8_t body[256];
    if (!RecvAll(fd, body, total - 10u)) break;
    const uint8_t* payload = body;
    size_t payloadLen = total - 14u;
    uint16_t id = Le16(head + 6);
    uint16_t function = Le16(body + payloadLen + 2);
    Log("RPC " + std::to_string(function) + " len " + std::to_string(total));
    std::vector<uint32_t> values;
    // Finds the sequence by the signed 16-bit id at the start of the payload, block clips before
    // configured ones. A growing configured sequence gets its end moved by the simulated clock; an
    // unknown id gives a default Sequence.
    auto seq = [&]() -> SimConfig::Sequence {
      if (payloadLen < 2) return SimConfig::Sequence{};
      SimConfig::Sequence fromBlocks;
      if (m_blocks->Sequence(static_cast<int16_t>(Le16(payload)), fromBlocks.in, fromBlocks.out,
                            fromBlocks.protectedBlocks, fromBlocks.growing))
        return fromBlocks;
      auto it = cfg.sequences.find(static_cast<int16_t>(Le16(payload)));
      SimConfig::Sequence s = it == cfg.sequences.end() ? SimConfig::Sequence{} : it->second;
      if (s.growing) s.out += StreamFaultsOf().Moved();
      return s;
    };
    // These fit together as 599400 ticks a second, 50 fields a second and 4320000 fields a day.
    // The mask keeps the low 52 bits of a date for arithmetic.
    constexpr uint64_t kTicksPerField = 11988;
    constexpr uint64_t kTickMask = (uint64_t{1} << 52) - 1;
    constexpr uint64_t kTicksPerDay = uint64_t{599400} * 86400;
    constexpr uint64_t kFieldsPerDay = kTicksPerDay / kTicksPerField;
    switch (function) {
      case 1: {  // date or field to field
        uint32_t field = payloadLen >= 7 ? Le32(payload + 3) : 0;
        // The date is two little-endian words, the high one first. Zero or a short payload means
        // that the request gives a field instead.
        uint64_t date = payloadLen >= 15 ? (uint64_t{Le32(payload + 7)} << 32) | Le32(payload + 11) : 0;
        if (date != 0) {
          // Whole fields since the start date: 23976 ticks after it is field 2.
          field = static_cast<uint32_t>(((date & kTickMask) - (cfg.startDate & kTickMask)) / kTicksPerField);
        } else if (StreamFaultsOf().Head(cfg.trainHead) >= 0) {
          // A time of day: the first field of the train that carries it.
          const uint64_t startTod = (cfg.startDate & kTickMask) % kTicksPerDay / kTicksPerField;
          // Adding a day before the modulo keeps the difference positive across midnight: a start
          // at 4319990 and an asked time of 10 give field 20.
          field = static_cast<uint32_t>((field + kFieldsPerDay - startTod % kFieldsPerDay) % kFieldsPerDay);
        }
        // A field the train has not reached yet is answered with all bits set.
        if (const int64_t head = StreamFaultsOf().Head(cfg.trainHead); head >= 0 && static_cast<int64_t>(field) > head)
          field = 0xFFFFFFFFu;
        values = {field};
        break;
      }
      case 2: {
        uint32_t field = payloadLen >= 7 ? Le32(payload + 3) : 0;
        uint64_t date = cfg.startDate + field * kTicksPerField;
        const uint32_t tod =
            cfg.trainHead >= 0 ? static_cast<uint32_t>((date & kTickMask) % kTicksPerDay / kTicksPerField) : 0x77;
        values = {tod, static_cast<uint32_t>(date >> 32), static_cast<uint32_t>(date)};
        break;
      }
      case 3:
      case 4: {
        SimConfig::Sequence s = seq();
        values = {s.in, s.out};
        break;
      }
      case 5:
        values = {seq().capacity};
        break;
      case 6:
      case 7: {
        SimConfig::Sequence s = seq();
        values = {s.protectedBlocks, s.in, s.out, s.growing ? 1u : 0u};
        break;
      }
      // An unknown function still gets a reply, with no values in it.
      default:
        break;
    }
    // The request has been read and logged, and the connection stays open for the next one.
    if (cfg.rpcFault == "silent") continue;
    std::vector<uint8_t> reply;
    auto put16 = [&](uint16_t v) {
      // Swapped first and then written low byte first, which puts the high byte first on the wire:
      // 0x1234 goes out as 12 34 instead of 34 12.
      if (be) v = static_cast<uint16_t>((v >> 8) | (v << 8));
      reply.push_back(static_cast<uint8_t>(v));
      reply.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
      if (be) v = __builtin_bswap32(v);
      for (int k = 0; k < 4; ++k) reply.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    put16(0x4248);
    put16(0);
    put16(Le16(head + 4));
    put16(cfg.rpcFault == "id" ? static_cast<uint16_t>(id + 1) : id);
    // Holds the place of the length, which is known only once the reply is complete and is then
    // written into bytes 8 and 9.
    put16(0);
    for (uint32_t v : values) put32(v);
    // Two bytes too many, but counted in the length: the message is consistent in itself and only
    // too long for its function.
    if (cfg.rpcFault == "size") put16(0);
    put16(cfg.rpcFault == "error" ? 5 : 0);
    put16(cfg.rpcFault == "function" ? static_cast<uint16_t>(function + 1) : function);
    uint16_t size = static_cast<uint16_t>(reply.size());
    reply[8] = static_cast<uint8_t>(be ? size >> 8 : size);
    reply[9] = static_cast<uint8_t>(be ? size : size >> 8);
    const char* p = reinterpret_cast<const char*>(reply.data());
    if (cfg.rpcFault == "split") {
      // The cut after 7 bytes falls inside the 10-byte head.
      SendAll(fd, p, 7);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      SendAll(fd, p + 7, reply.size() - 7);
    } else {
      SendAll(fd, p, reply.size());
    }
    if (cfg.rpcFault == "leftover") {
      // The pause lets the client read the complete reply first, so the extra bytes arrive on a
      // connection it takes to be idle.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      SendAll(fd, "leftover", 8);
      Log("LEFTOVER sent");
    }
  }
  ::close(fd);
}

// Never returns; a failed poll or accept is simply tried again. The connection threads are
// detached and use this object, so it has to outlive them.
void OvxFtpSimulator::Run() {
  for (;;) {
    pollfd p[2] = {{m_ftpListen, POLLIN, 0}, {m_rpcListen, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[0].revents & POLLIN) {
      int fd = ::accept4(m_ftpListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) qvn::platform::Thread([this, fd] { Serve(fd); }).detach();
    }
    if (p[1].revents & POLLIN) {
      int fd = ::accept4(m_rpcListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) qvn::platform::Thread([this, fd] { ServeRpc(fd); }).detach();
    }
  }
}

}  // namespace ovxftp
