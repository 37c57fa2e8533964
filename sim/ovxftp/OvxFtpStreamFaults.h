#pragma once

// More of what a server does while it streams a clip: the clip's second
// essence (the long-GOP one, chosen with "SITE DIRF 1"), a reply sent on
// the control connection in the middle of a transfer (with or without the
// end of the data), and the head of a recording train that moves on the
// test's clock ("SITE SIMCLOCK n" moves it n fields on). A growing clip's
// bytes past what is recorded are not there yet: a RETR holds at that point
// until the clock moves.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace ovxftp {

class BlockClips;

class StreamFaults {
 public:
  // "--aux-clip PATH=FOLDER", "--async-reply CODE,AFTER[,end]", "--hold-data AFTER" (advancing i
  // past the value); false when not one of these options.
  bool ParseOption(int argc, char** argv, int& i);
  // Registers the second essences with the block clips.
  void AddClips(BlockClips& blocks) const;

  // The block clip a RETR of PATH streams for the essence selected.
  std::string Served(const std::string& path, int essence) const;

  // The reply to send once SENT bytes of a transfer went out (empty: none
  // yet, or already sent); END tells whether the data stops there.
  std::string ReplyDue(int64_t sent, bool& end);

  // The train's head: the configured field moved on by the test's clock.
  int64_t Head(int64_t configured) const { return configured < 0 ? configured : configured + m_clock.load(); }
  uint32_t Moved() const { return static_cast<uint32_t>(m_clock.load()); }
  // "SITE SIMCLOCK n": the reply line.
  std::string Advance(const std::string& fields);

  // How many of N bytes a RETR that SENT bytes so far sends now: all of
  // them, or up to the hold point while the clock has not moved; 0 once at
  // it (then WaitForClock).
  int64_t Sendable(int64_t sent, int64_t n) const;
  // Waits until the clock moves or ABORT is set.
  void WaitForClock(const std::atomic<bool>& abort);

 private:
  std::map<std::string, std::string> m_aux;  // clip path -> folder
  int m_replyCode = 0;
  int64_t m_replyAfter = -1;
  bool m_replyEnds = false;
  std::atomic<bool> m_replied{false};
  std::atomic<int64_t> m_clock{0};
  int64_t m_holdAfter = -1;
  mutable std::mutex m_clockLock;
  std::condition_variable m_clockMoved;
};

// The simulator process's stream faults.
StreamFaults& StreamFaultsOf();

}  // namespace ovxftp
