#include "sim/ovxftp/OvxFtpStreamFaults.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "sim/ovxftp/OvxFtpBlockClips.h"

namespace ovxftp {
namespace {
const char kAuxSuffix[] = "#aux";
}

bool StreamFaults::ParseOption(int argc, char** argv, int& i) {
  const std::string a = argv[i];
  if (a != "--aux-clip" && a != "--async-reply" && a != "--hold-data") return false;
  if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
  const std::string v = argv[++i];
  if (a == "--hold-data") {
    m_holdAfter = std::stoll(v);
    if (m_holdAfter < 0) throw std::runtime_error("--hold-data AFTER: a byte count");
    return true;
  }
  if (a == "--aux-clip") {
    const size_t eq = v.find('=');
    if (eq == std::string::npos) throw std::runtime_error("--aux-clip PATH=FOLDER");
    m_aux[v.substr(0, eq)] = v.substr(eq + 1);
    return true;
  }
  const size_t comma = v.find(',');
  if (comma == std::string::npos) throw std::runtime_error("--async-reply CODE,AFTER[,end]");
  m_replyCode = std::stoi(v.substr(0, comma));
  const std::string rest = v.substr(comma + 1);
  const size_t second = rest.find(',');
  m_replyAfter = std::stoll(rest.substr(0, second));
  m_replyEnds = second != std::string::npos && rest.substr(second + 1) == "end";
  return true;
}

void StreamFaults::AddClips(BlockClips& blocks) const {
  for (const auto& [path, folder] : m_aux) blocks.Add(path + kAuxSuffix, folder, 0, -1);
}

std::string StreamFaults::Served(const std::string& path, int essence) const {
  return essence == 1 && m_aux.count(path) != 0 ? path + kAuxSuffix : path;
}

std::string StreamFaults::ReplyDue(int64_t sent, bool& end) {
  end = false;
  if (m_replyAfter < 0 || sent < m_replyAfter || m_replied.exchange(true)) return {};
  end = m_replyEnds;
  return std::to_string(m_replyCode) + " Transfer error, see SITE LERR";
}

std::string StreamFaults::Advance(const std::string& fields) {
  const int64_t n = std::atoll(fields.c_str());
  if (n < 0) return "501 Clock moves forward only";
  int64_t now = 0;
  {
    std::lock_guard<std::mutex> lock(m_clockLock);
    now = m_clock += n;
  }
  if (n > 0) m_clockMoved.notify_all();
  return "200 Clock " + std::to_string(now);
}

int64_t StreamFaults::Sendable(int64_t sent, int64_t n) const {
  if (m_holdAfter < 0 || m_clock.load() > 0) return n;
  return std::max<int64_t>(0, std::min(n, m_holdAfter - sent));
}

void StreamFaults::WaitForClock(const std::atomic<bool>& abort) {
  std::unique_lock<std::mutex> lock(m_clockLock);
  // ABOR sets the flag without the lock: looked at again every little while.
  while (m_clock.load() == 0 && !abort)
    m_clockMoved.wait_for(lock, std::chrono::milliseconds(20));
}

StreamFaults& StreamFaultsOf() {
  static StreamFaults faults;
  return faults;
}

}  // namespace ovxftp
