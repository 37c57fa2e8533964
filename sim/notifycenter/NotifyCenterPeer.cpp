/*
 * Runs the notification simulator as a child process and turns its record file back into posts.
 * The constructor starts it and finds the control port in its announcement; tests then script it
 * through Control() and look at the outcome through Posts(), which parses the whole file again at
 * each call. WaitForPosts() repeats that until enough posts are there or time is up. LineReader
 * understands just the JSON that the simulator writes.
 */
#include "sim/notifycenter/NotifyCenterPeer.h"
#include "sim/testpeers/loopback_socket.h"


#include <cctype>
#include <fstream>
#include <stdexcept>
#include <thread>

#ifndef QVN_NOTIFYCENTER_SIM
#error "QVN_NOTIFYCENTER_SIM must name the simulator binary"
#endif

namespace qvn::testpeers {

namespace {

// The simulator's record lines: a flat object of strings, numbers and one
// array of [key, value] string pairs.
class LineReader {
 public:
  // Keeps a reference, so the line must outlive the reader.
  explicit LineReader(const std::string& s) : m_s(s) {}

  // Goes by field name, so the order of the fields does not matter. An unknown field is skipped if
  // its value is a string or null. A line cut short throws, as Peek() finds no character.
  NotifyCenterPeer::Post Read() {
    NotifyCenterPeer::Post post;
    Expect('{');
    while (Peek() != '}') {
      std::string field = String();
      Expect(':');
      if (field == "entries") {
        Expect('[');
        while (Peek() != ']') {
          Expect('[');
          // A null and an empty string both come back as an empty string.
          std::string k = StringOrNull();
          Expect(',');
          std::string v = StringOrNull();
          Expect(']');
          post.entries.emplace_back(k, v);
          // Steps over the comma between two pairs; after the last one the bracket ends the loop.
          if (Peek() == ',') ++m_i;
        }
        Expect(']');
      } else if (field == "time") {
        post.timeMs = std::stoll(Number());
      } else if (field == "connection") {
        post.connection = std::stol(Number());
      } else {
        std::string v = StringOrNull();
        if (field == "name") post.name = v;
        if (field == "key") post.key = v;
        if (field == "sender") post.sender = v;
      }
      if (Peek() == ',') ++m_i;
    }
    return post;
  }

 private:
  char Peek() {
    if (m_i >= m_s.size()) throw std::runtime_error("truncated record line: " + m_s);
    return m_s[m_i];
  }
  void Expect(char c) {
    if (Peek() != c) throw std::runtime_error("bad record line: " + m_s);
    ++m_i;
  }
  std::string Number() {
    std::size_t start = m_i;
    while (m_i < m_s.size() && (std::isdigit(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '-')) ++m_i;
    return m_s.substr(start, m_i - start);
  }
  std::string StringOrNull() {
    // The bare word null can't be confused with a string, which starts with a quote.
    if (m_s.compare(m_i, 4, "null") == 0) {
      m_i += 4;
      return {};
    }
    return String();
  }
  std::string String() {
    Expect('"');
    std::string out;
    while (Peek() != '"') {
      char c = m_s[m_i++];
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = Peek();
      ++m_i;
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': out += static_cast<char>(std::stoi(m_s.substr(m_i, 4), nullptr, 16)); m_i += 4; break;
        default: out += e; break;
      }
    }
    ++m_i;
    return out;
  }

  const std::string& m_s;
  std::size_t m_i = 0;
};

}  // namespace

NotifyCenterPeer::NotifyCenterPeer(std::vector<std::string> extra, uint16_t port)
    : m_dir("qvn-notifycenter-"), m_record(m_dir.FileString("posts.jsonl")) {
  // Port 0 lets the system choose; a fixed port lets a test start a simulator where a client
  // already looks.
  std::vector<std::string> argv{QVN_NOTIFYCENTER_SIM, "--port", std::to_string(port), "--record", m_record};
  argv.insert(argv.end(), extra.begin(), extra.end());
  PeerProcess::Options options(argv);
  options.logFile = m_dir.File("sim.log");
  m_process = PeerProcess::StartAnnouncing(options);
  const std::string& seen = m_process.Announcement();
  auto pos = seen.find("CONTROL ");
  if (pos == std::string::npos) throw std::runtime_error("simulator did not announce its control port: " + seen);
  // 8 is the length of "CONTROL " with its space.
  m_control = static_cast<uint16_t>(std::stoul(seen.substr(pos + 8)));
}

std::string NotifyCenterPeer::Url() const {
  return "http://127.0.0.1:" + std::to_string(Port()) + "/Services/Notification/NotificationCenter";
}

std::string NotifyCenterPeer::Control(const std::string& line) { return SendControlLine(m_control, line); }

std::vector<NotifyCenterPeer::Post> NotifyCenterPeer::Posts() const {
  std::vector<Post> posts;
  std::ifstream in(m_record);
  std::string line;
  while (std::getline(in, line)) {
    // A last line without its newline is still being written: not a post yet.
    if (in.eof()) break;
    if (line.empty()) continue;
    posts.push_back(LineReader(line).Read());
  }
  return posts;
}

// Looks before it checks the time, so a timeout of zero still sees posts already recorded. The
// steady clock keeps the deadline right if the system time is changed.
bool NotifyCenterPeer::WaitForPosts(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Posts().size() >= count) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace qvn::testpeers
