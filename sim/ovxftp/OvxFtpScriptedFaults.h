#pragma once

// Scripted misbehaviour of the simulated server towards a writer: the last
// error never answered, replies or data taken late, and connections dropped
// abortively in the middle of a clip.
//   --lerr-none refuse|silent    SITE LERR answered 502, or not at all
//   --late-reply PREFIX=MS       commands starting with PREFIX answered MS ms late
//   --late-data AFTER=MS         a STOR's data left unread for MS ms once AFTER bytes arrived
//   --abort-close AFTER          once a STOR received AFTER bytes, its data connection is
//                                reset and the control connection closed, unanswered
//   --abort-close-once AFTER     ... for the first STOR that gets there only

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace ovxftp {

class ScriptedFaults {
 public:
  enum class LerrNone { kAnswer, kRefuse, kSilent };

  // One of the options above (advancing i past its value): false when not one.
  bool ParseOption(int argc, char** argv, int& i);

  LerrNone Lerr() const { return m_lerr; }
  // Waits as long as a late reply to LINE is due.
  void DelayReply(const std::string& line) const;
  // After a STOR's data grew to RECEIVED bytes (from less than that before
  // the last read of N bytes): waits when the data is due late; true when
  // the server now drops the connections (DATA reset, CONTROL shut down).
  bool OnStoreData(int64_t received, int64_t n, int data, int control) const;

 private:
  LerrNone m_lerr = LerrNone::kAnswer;
  std::map<std::string, int> m_lateReplies;
  int64_t m_lateDataAfter = -1;
  int m_lateDataMs = 0;
  int64_t m_abortAfter = -1;
  bool m_abortOnce = false;
  mutable std::atomic<bool> m_aborted{false};
};

// The simulator process's scripted faults.
ScriptedFaults& Faults();

}  // namespace ovxftp
