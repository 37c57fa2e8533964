/*
 * Holds the misbehaviour chosen on the command line and carries it out when the sessions ask.
 * ParseOption fills the settings, DelayReply is called before a command is handled, and
 * OnStoreData after each read of an upload. The settings are read without a lock by many threads,
 * so parsing has to be finished before connections are served.
 */
#include "sim/ovxftp/OvxFtpScriptedFaults.h"

#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace ovxftp {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Splits at the last '=', so the name may contain one itself: "A=B=200" gives "A=B" and "200".
std::pair<std::string, std::string> Split(const std::string& v) {
  const size_t eq = v.rfind('=');
  if (eq == std::string::npos) throw std::runtime_error("expected NAME=VALUE: " + v);
  return {v.substr(0, eq), v.substr(eq + 1)};
}

}  // namespace

bool ScriptedFaults::ParseOption(int argc, char** argv, int& i) {
  const std::string a = argv[i];
  if (a != "--lerr-none" && a != "--late-reply" && a != "--late-data" && a != "--abort-close" &&
      a != "--abort-close-once")
    return false;
  if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
  const std::string v = argv[++i];
  if (a == "--lerr-none") {
    if (v == "refuse") m_lerr = LerrNone::kRefuse;
    else if (v == "silent") m_lerr = LerrNone::kSilent;
    else throw std::runtime_error("--lerr-none refuse|silent");
  } else if (a == "--late-reply") {
    auto [prefix, ms] = Split(v);
    m_lateReplies[Upper(prefix)] = std::stoi(ms);
  } else if (a == "--late-data") {
    auto [after, ms] = Split(v);
    m_lateDataAfter = std::stoll(after);
    m_lateDataMs = std::stoi(ms);
  } else {
    m_abortAfter = std::stoll(v);
    m_abortOnce = a == "--abort-close-once";
  }
  return true;
}

void ScriptedFaults::DelayReply(const std::string& line) const {
  // Prefixes are stored in upper case too. The delays of all matching prefixes add up: SITE=100
  // and SITE LERR=200 hold a SITE LERR for 300 ms.
  const std::string upper = Upper(line);
  for (const auto& [prefix, ms] : m_lateReplies)
    if (upper.rfind(prefix, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool ScriptedFaults::OnStoreData(int64_t received, int64_t n, int data, int control) const {
  // True for just the one read that passes the mark: with mark 100000 and reads of 65536, the
  // second read (65536 to 131072) crosses it and the third does not. A mark of -1 is off.
  const auto crossed = [&](int64_t mark) { return mark >= 0 && received >= mark && received - n < mark; };
  if (crossed(m_abortAfter) && !(m_abortOnce && m_aborted.exchange(true))) {
    // A reset rather than an orderly end: the client's next send fails.
    linger hard{1, 0};
    ::setsockopt(data, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::shutdown(control, SHUT_RDWR);
    // With a linger time of zero the reset goes out when the caller closes DATA.
    return true;
  }
  if (crossed(m_lateDataAfter)) std::this_thread::sleep_for(std::chrono::milliseconds(m_lateDataMs));
  return false;
}

ScriptedFaults& Faults() {
  static ScriptedFaults faults;
  return faults;
}

}  // namespace ovxftp
