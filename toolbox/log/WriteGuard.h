#pragma once

#include <cstdint>

// A log line that cannot be written (a full disk, a file gone) must never end
// the thread that logs it: log4cxx's file appenders throw from the logging
// call on a failed write. Every appender of the repository that writes a
// file or a stream is put behind a guard that catches what it throws and
// drops the line. The first line an
// appender drops is told once on standard error; the first line it writes
// again is followed by a line, on standard error and in the log
// ("quorvane.log"), with the number of lines it could not write. While it
// fails, a file appender reopens its file at most once a second, so a file
// replaced or moved meanwhile is written again.
namespace VrkTbx::Log {

// Guards the appenders the current repository holds now and every appender
// added to one of its loggers from now on (also after a reset of the
// configuration). Called again, it only guards what is not guarded yet.
void GuardLogWrites();

// Lines this thread's logging calls could not write, counting a kept line
// (below) too; a writer that must not lose its line compares it before and
// after its call.
uint64_t ThreadFailedLines();

// Lines dropped so far by all guards of the process (kept lines not counted).
uint64_t DroppedLogLines();

// While one lives on a thread, the lines it logs that cannot be written are
// kept by their writer, which writes them again later: they are not counted
// as dropped.
class CKeptLines {
 public:
  CKeptLines();
  ~CKeptLines();
  CKeptLines(const CKeptLines&) = delete;
  CKeptLines& operator=(const CKeptLines&) = delete;

 private:
  bool m_outer;
};

}  // namespace VrkTbx::Log
