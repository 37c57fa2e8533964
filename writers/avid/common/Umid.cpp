/*
 * Builds 32-octet UMIDs from the wall-clock second and a millisecond tick, converts them to and
 * from hex text, and makes version 1 UUIDs. MakeUmidSample is the common base: GetUniqueUmid wraps
 * it in locks and a wait, while the two clip functions write their own characters over part of a
 * sample. Ticks are shared by the whole process. The UUID generator keeps its last stamp, node and
 * clock sequence in memory and saves them to a file for later runs; it takes no lock itself, so
 * GenerateTimeBasedUuid serialises the calls.
 */
#include "writers/avid/common/Umid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "platform/mxf/MxfDictionary.h"
#include "platform/paths/paths.h"
#include "platform/win32/NamedMutex.h"

namespace qvn::avid {
namespace {

constexpr Vrk_Mxf::Dictionary::UL kHead = Vrk_Mxf::Dictionary::UmidHead(0x01, 0x0F, 0x00);
constexpr auto& kTail = Vrk_Mxf::Dictionary::kMaterialNumberTail;
// 100-ns intervals from 1582-10-15 to 1601-01-01.
constexpr std::uint64_t kGregorianToFileTime = 5748192000000000ull;
constexpr std::uint64_t kSaveInterval = 100000000ull;  // 10 s

std::mutex g_tickMutex;
std::uint32_t g_lastTick = 0;
bool g_haveTick = false;

std::int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::uint32_t SystemTick() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Fills only the functions left unset, so a caller can fix one source of time and keep the
// system's others.
UmidClock WithSystemDefaults(UmidClock c) {
  if (!c.secondsSinceEpoch) c.secondsSinceEpoch = SystemSeconds;
  if (!c.tickMilliseconds) c.tickMilliseconds = SystemTick;
  if (!c.pause) c.pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return c;
}

// Hands out rising ticks even when the clock has not moved: readings 500, 500, 501 give 500, 501,
// 502. Two samples taken in the same millisecond of one process therefore differ.
std::uint32_t NextTick(std::uint32_t reading) {
  std::lock_guard lock(g_tickMutex);
  if (g_haveTick && reading <= g_lastTick) reading = g_lastTick + 1;
  g_lastTick = reading;
  g_haveTick = true;
  return reading;
}

// 100-ns intervals since 1601: the Unix time in that unit plus the 134774 days from 1601 to 1970.
std::uint64_t SystemFileTime() {
  const auto since1970 =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<std::uint64_t>(since1970 / 100) + 116444736000000000ull;
}

template <std::size_t N>
bool ReadExactly(const std::filesystem::path& path, std::uint8_t (&out)[N]) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.read(reinterpret_cast<char*>(out), N);
  return in.gcount() == static_cast<std::streamsize>(N);
}

// Failure is not reported: the error_code overload keeps create_directories from throwing, and a
// stream that did not open is skipped. Callers go on with the values in memory.
void WriteBytes(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t n) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
}

}  // namespace

Umid MakeUmidSample(const UmidClock& given) {
  const UmidClock clock = WithSystemDefaults(given);
  Umid u{};
  std::memcpy(u.data(), kHead.data(), kHead.size());
  const auto seconds = static_cast<std::uint32_t>(clock.secondsSinceEpoch());
  for (int i = 0; i < 4; ++i) u[16 + i] = static_cast<std::uint8_t>(seconds >> (24 - 8 * i));
  const std::uint32_t tick = NextTick(clock.tickMilliseconds());
  // The low half of the tick goes first, each half with its high octet first: 0x12345678 is stored
  // as 56 78 12 34.
  u[20] = static_cast<std::uint8_t>(tick >> 8);
  u[21] = static_cast<std::uint8_t>(tick);
  u[22] = static_cast<std::uint8_t>(tick >> 24);
  u[23] = static_cast<std::uint8_t>(tick >> 16);
  std::memcpy(u.data() + 24, kTail.data(), kTail.size());
  return u;
}

// Threads queue on processGuard and processes on the named mutex, taken in that order. The wait
// happens while both are held, so with the system clock the tick moves on before each sample. The
// static last begins as a sample that no caller receives.
Umid GetUniqueUmid(const UmidClock& given) {
  static qvn::platform::NamedMutex mutex(kUmidMutexName);
  static Umid last = MakeUmidSample(given);
  static std::mutex processGuard;  // `last` is the process's
  const UmidClock clock = WithSystemDefaults(given);
  std::lock_guard guard(processGuard);
  mutex.Lock(qvn::platform::kInfinite);  // an abandoned mutex is owned all the same
  Umid out;
  do {
    clock.pause(std::chrono::milliseconds(16));
    out = MakeUmidSample(clock);
  } while (out == last);
  mutex.Unlock();
  last = out;
  return out;
}

bool GetUniqueUmidTimeStamp(std::uint8_t out[32]) {
  const Umid u = GetUniqueUmid();
  std::memcpy(out, u.data(), u.size());
  return true;
}

std::optional<Umid> TapeUmidFromClip(const std::string& sourceId, const std::string& inLtc) {
  if (sourceId.size() < 8 || inLtc.size() < 11) return std::nullopt;
  Umid u = MakeUmidSample();
  // The source id from octet 15, no further than the last octet.
  const std::size_t n = std::min(sourceId.size(), u.size() - 15);
  // Only eight characters of the source id last, in octets 15 to 22: a longer id runs on towards
  // octet 31, but the copies from inLtc then overwrite 23 to 31. Keep this copy first.
  std::memcpy(u.data() + 15, sourceId.data(), n);
  std::memcpy(u.data() + 23, inLtc.data(), 2);
  std::memcpy(u.data() + 25, inLtc.data() + 3, 3);
  std::memcpy(u.data() + 28, inLtc.data() + 7, 4);
  return u;
}

std::optional<Umid> MaterialUmidFromClip(const std::string& clipUmid) {
  if (clipUmid.size() < 8) return std::nullopt;
  Umid u = MakeUmidSample();
  // The characters go in as they are, not decoded from hex. Eight of them leave the sample's tail
  // in octets 24 to 31; sixteen or more replace the whole second half, so the time of the call no
  // longer shows.
  const std::size_t n = std::min(clipUmid.size(), u.size() - 16);
  std::memcpy(u.data() + 16, clipUmid.data(), n);
  return u;
}

std::string FormatUmid(const Umid& umid) {
  // 2 + 31 * 3 = 95 characters and the closing null fill it exactly.
  char text[96];
  char* p = text;
  for (std::size_t i = 0; i < umid.size(); ++i) {
    std::snprintf(p, 4, i == 0 ? "%02x" : " %02x", umid[i]);
    p += i == 0 ? 2 : 3;
  }
  return std::string(text, p);
}

// The reverse of FormatUmid: digit pairs start at 0, 3, 6 and so on to 93, with a space before
// each but the first. Capital digits are accepted too; "5A" gives 5 * 16 + 10 = 90.
std::optional<Umid> ParseUmid(const std::string& text) {
  if (text.size() != 95) return std::nullopt;
  Umid u{};
  for (std::size_t i = 0; i < u.size(); ++i) {
    const std::size_t at = i * 3;
    if (i > 0 && text[at - 1] != ' ') return std::nullopt;
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[at + k];
      int d = 0;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return std::nullopt;
      value = value * 16 + d;
    }
    u[i] = static_cast<std::uint8_t>(value);
  }
  return u;
}

TimeBasedUuidGenerator::Options TimeBasedUuidGenerator::DefaultOptions() {
  Options o;
  o.stateFile = qvn::platform::MapWindowsPath("C:\\state");
  o.nodeFile = qvn::platform::MapWindowsPath("C:\\nodeid");
  o.fileTime = SystemFileTime;
  return o;
}

TimeBasedUuidGenerator::TimeBasedUuidGenerator(Options options) : m_options(std::move(options)) {
  if (!m_options.fileTime) m_options.fileTime = SystemFileTime;
}

void TimeBasedUuidGenerator::LoadNode() {
  std::uint8_t node[6];
  if (ReadExactly(m_options.nodeFile, node)) {
    std::memcpy(m_node.data(), node, 6);
    return;
  }
  // No node file: a random node with the multicast bit, kept for the next runs.
  std::random_device random;
  for (auto& b : m_node) b = static_cast<std::uint8_t>(random());
  m_node[0] |= 0x80;
  WriteBytes(m_options.nodeFile, m_node.data(), m_node.size());
}

std::uint64_t TimeBasedUuidGenerator::NextStamp() {
  for (;;) {
    const std::uint64_t reading = m_options.fileTime() + kGregorianToFileTime;
    if (reading != m_lastReading) {
      m_lastReading = reading;
      m_sameReading = 0;
      return reading;
    }
    if (m_sameReading < 1024) return reading + ++m_sameReading;
    std::this_thread::yield();
  }
}

// m_initialised stays false through most of the first call, so node and state are read from disk
// once; later calls compare with the values in memory.
void TimeBasedUuidGenerator::Generate(std::uint8_t out[16]) {
  if (!m_initialised) LoadNode();
  const std::uint64_t stamp = NextStamp();
  bool haveState = m_initialised;
  std::uint64_t savedStamp = m_lastStamp;
  std::array<std::uint8_t, 6> savedNode = m_node;
  std::uint16_t savedSeq = m_clockSeq;
  if (!m_initialised) {
    std::uint8_t state[16];
    if (ReadExactly(m_options.stateFile, state)) {
      haveState = true;
      savedStamp = 0;
      // The stamp is stored with its lowest octet first, so reading starts at octet 7. The node
      // follows in 8 to 13 and the clock sequence in 14 and 15, low octet first. The save below
      // must keep this layout.
      for (int i = 7; i >= 0; --i) savedStamp = savedStamp << 8 | state[i];
      std::memcpy(savedNode.data(), state + 8, 6);
      savedSeq = static_cast<std::uint16_t>(state[14] | state[15] << 8);
    }
  }
  // With no saved state for this node, nothing is known of the stamps it has used, so the clock
  // sequence starts at random.
  if (!haveState || savedNode != m_node) {
    static std::mt19937 random(static_cast<std::uint32_t>((stamp / 1024) >> 32 ^ (stamp / 1024)));
    m_clockSeq = static_cast<std::uint16_t>(random());
  } else {
    m_clockSeq = savedSeq;
    // The clock has gone back since the saved stamp; a new sequence number sets stamps that come
    // round again apart from their first use.
    if (stamp < savedStamp) ++m_clockSeq;
  }
  // Makes the first call save at once; the next save waits until the stamp is 10 s further on.
  if (!m_initialised) m_nextSave = stamp;
  m_initialised = true;
  m_lastStamp = stamp;
  if (stamp >= m_nextSave) {
    std::uint8_t state[16];
    for (int i = 0; i < 8; ++i) state[i] = static_cast<std::uint8_t>(stamp >> (8 * i));
    std::memcpy(state + 8, m_node.data(), 6);
    state[14] = static_cast<std::uint8_t>(m_clockSeq);
    state[15] = static_cast<std::uint8_t>(m_clockSeq >> 8);
    WriteBytes(m_options.stateFile, state, sizeof state);
    m_nextSave = stamp + kSaveInterval;
  }
  const auto timeLow = static_cast<std::uint32_t>(stamp);
  const auto timeMid = static_cast<std::uint16_t>(stamp >> 32);
  // The top four bits carry version 1: stamp 0x01F0123456789ABC fills octets 0 to 7 with 56 78 9a
  // bc 12 34 11 f0.
  const auto timeHi = static_cast<std::uint16_t>(((stamp >> 48) & 0x0FFF) | 0x1000);
  out[0] = static_cast<std::uint8_t>(timeLow >> 24);
  out[1] = static_cast<std::uint8_t>(timeLow >> 16);
  out[2] = static_cast<std::uint8_t>(timeLow >> 8);
  out[3] = static_cast<std::uint8_t>(timeLow);
  out[4] = static_cast<std::uint8_t>(timeMid >> 8);
  out[5] = static_cast<std::uint8_t>(timeMid);
  out[6] = static_cast<std::uint8_t>(timeHi >> 8);
  out[7] = static_cast<std::uint8_t>(timeHi);
  // Two variant bits, then the low 14 bits of the sequence: 0x1234 gives 92 34.
  out[8] = static_cast<std::uint8_t>(((m_clockSeq >> 8) & 0x3F) | 0x80);
  out[9] = static_cast<std::uint8_t>(m_clockSeq);
  std::memcpy(out + 10, m_node.data(), 6);
}

void GenerateTimeBasedUuid(std::uint8_t out[16]) {
  static std::mutex processLock;
  static TimeBasedUuidGenerator generator;
  std::lock_guard lock(processLock);
  // The state file is shared with the other processes of the system.
  static qvn::platform::NamedMutex fileLock("UuidState-C-state");
  // Taken after processLock, so one thread of the process at a time competes for it, and Generate
  // runs only with both held.
  fileLock.Lock(qvn::platform::kInfinite);
  generator.Generate(out);
  fileLock.Unlock();
}

}  // namespace qvn::avid
