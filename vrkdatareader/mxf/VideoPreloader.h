#pragma once

// Read-ahead of the fixed edit-unit video readers: one buffer the size of
// the reader's window and one thread that reads the bytes following it while
// the caller works on the current window.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/win32/Thread.h"

class CVrkFileReader;

class CVideoPreloader {
 public:
  CVideoPreloader() = default;
  virtual ~CVideoPreloader();
  CVideoPreloader(const CVideoPreloader&) = delete;
  CVideoPreloader& operator=(const CVideoPreloader&) = delete;

  // Waits for an outstanding read, then ends the thread: it is given the
  // join time-out, after which it is logged and left to end on its own with
  // its buffer kept alive. Safe to call more than once.
  virtual int Stop();
  // 0, or -1 without a file reader or when the buffer or thread cannot be had.
  virtual int Start(uint32_t nUnitSize, CVrkFileReader* pReader, uint32_t nBufferSize);

  // Settles the read-ahead: blocks while a read is outstanding. True when a
  // finished read was not yet taken (consumes it); the count then tells its bytes.
  bool WaitForData();
  // Asks the thread for the next bytes (after the reader finished with the
  // buffer and the file reader).
  void RequestRead();
  // Marks a finished read as not taken again (the reader left it in place).
  void KeepData();

  // These wait while a read is outstanding and leave its result to be taken.
  uint8_t* PreloadBuffer() const;
  uint32_t PreloadCount() const;
  void SetPreloadCount(uint32_t n);
  // Exchanges the read-ahead buffer with BUFFER (same size).
  uint8_t* SwapPreloadBuffer(uint8_t* pBuffer);
  bool IsStarted() const { return m_pState != nullptr; }

  // How long Stop waits for the thread (10 s; tests shorten it).
  void SetJoinTimeout(std::chrono::milliseconds t) { m_joinTimeout = t; }

 private:
  struct State;
  static void Run(std::shared_ptr<State> state);

  std::shared_ptr<State> m_pState;
  qvn::platform::Thread m_thread;
  std::chrono::milliseconds m_joinTimeout{10000};
};
