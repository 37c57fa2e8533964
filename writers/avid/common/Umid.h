#pragma once

// Machine-unique SMPTE basic UMIDs (32 octets) and RFC 4122 version 1 UUIDs.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qvn::avid {

using Umid = std::array<std::uint8_t, 32>;

// The name of the machine-wide mutex every UMID maker of the system takes.
inline constexpr const char* kUmidMutexName = "UmidGen-3DF16218-A091-4070-9EDC-4DD23A85C619";

// What a UMID sample reads of the system; empty members are the system's.
struct UmidClock {
  std::function<std::int64_t()> secondsSinceEpoch;
  std::function<std::uint32_t()> tickMilliseconds;
  std::function<void(std::chrono::milliseconds)> pause;
};

// A UMID sample: label, length, time and this process's strictly rising tick.
Umid MakeUmidSample(const UmidClock& clock = {});

// A sample that differs from the last one this process handed out, taken
// under the machine-wide mutex after a 16 ms pause: UMIDs of all processes
// differ.
bool GetUniqueUmidTimeStamp(std::uint8_t out[32]);
Umid GetUniqueUmid(const UmidClock& clock = {});

// The tape UMID of a server clip: its source id (at least 8 characters) and
// its IN LTC text ("DD-MON-YYYY hh:mm:ss:ff", at least 11 characters).
std::optional<Umid> TapeUmidFromClip(const std::string& sourceId, const std::string& inLtc);
// The material UMID of a clip UMID text (at least 8 characters).
std::optional<Umid> MaterialUmidFromClip(const std::string& clipUmid);

// 32 lower-case two-digit hexadecimal numbers separated by blanks.
std::string FormatUmid(const Umid& umid);
std::optional<Umid> ParseUmid(const std::string& text);

// Version 1 UUIDs with the clock sequence kept in a state file and the node
// in a node file, so that the sequence goes on across runs and processes.
class TimeBasedUuidGenerator {
 public:
  struct Options {
    std::filesystem::path stateFile;  // 16 bytes: stamp, node, sequence
    std::filesystem::path nodeFile;   // 6 bytes
    // 100-ns intervals since 1601-01-01 UTC.
    std::function<std::uint64_t()> fileTime;
  };
  // The state and node files of the data root ("C:\state", "C:\nodeid").
  static Options DefaultOptions();
  explicit TimeBasedUuidGenerator(Options options = DefaultOptions());

  // 16 octets in network order (time_low first, most significant byte first).
  void Generate(std::uint8_t out[16]);
  std::uint16_t ClockSequence() const { return m_clockSeq; }

 private:
  std::uint64_t NextStamp();
  void LoadNode();
  Options m_options;
  bool m_initialised = false;
  std::array<std::uint8_t, 6> m_node{};
  std::uint64_t m_lastStamp = 0;
  std::uint64_t m_lastReading = 0;
  unsigned m_sameReading = 0;
  std::uint16_t m_clockSeq = 0;
  std::uint64_t m_nextSave = 0;
};

// The process's generator on the default files, under a process lock.
void GenerateTimeBasedUuid(std::uint8_t out[16]);

}  // namespace qvn::avid
