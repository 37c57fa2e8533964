#pragma once

// Writes one encoded stream to several format writers at once: each frame
// goes to every working writer on its own thread; a writer that fails or
// misses the time-out is retired and gets no further frames.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "toolbox/threads/Runnable.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

namespace VrkTbx::Thread {
class CRunnerThread;
}

namespace MultiFormatWriter {

class CAsyncWriter {
 public:
  static constexpr size_t kStackSize = 0x100000;

  explicit CAsyncWriter(std::unique_ptr<CVrkFormatWriter> writer);
  // Waits up to 5000 ms for a running write; a write still running then
  // keeps its format writer alive until it ends.
  ~CAsyncWriter();
  CAsyncWriter(const CAsyncWriter&) = delete;
  CAsyncWriter& operator=(const CAsyncWriter&) = delete;

  // Starts the write of frame on the writer's thread.
  void Start(std::shared_ptr<const zok::ISampleContainer> frame);
  // Throws run_exception when the write did not end within the time-out.
  void Join(uint32_t milliseconds);
  bool LastWriteSucceeded() const;
  CVrkFormatWriter& Writer();

 private:
  struct Job;
  std::shared_ptr<Job> m_job;
  std::unique_ptr<VrkTbx::Thread::CRunnerThread> m_thread;
};

class CMultiFormatWriter {
 public:
  static constexpr int32_t kAllWritersCode = 4100;
  static constexpr const char* kTooSlow = "Format writer is too slow, set to time out state";

  CMultiFormatWriter() = default;
  // Waits for the running writes of retired writers, then deletes them all.
  virtual ~CMultiFormatWriter();
  CMultiFormatWriter(const CMultiFormatWriter&) = delete;
  CMultiFormatWriter& operator=(const CMultiFormatWriter&) = delete;

  // The writer's report handler must be set.
  void AddWriter(std::unique_ptr<CVrkFormatWriter> writer);
  // 0 while a writer is working afterwards, else -1.
  int WriteFrame(int timeoutMs, const std::shared_ptr<const zok::ISampleContainer>& frame);
  void StartWriters(const std::shared_ptr<const zok::ISampleContainer>& frame);
  void AsyncWait(int timeoutMs);
  // Report(2, text, 4100) to every working, then every retired writer.
  void ReportErrorToAllWriters(const std::string& text);
  // Closes every writer, working ones first, each after its running write
  // has ended (ForceCloseWriter when abort).
  void CloseWriters(bool abort);

  const std::list<std::unique_ptr<CAsyncWriter>>& Working() const { return m_working; }
  const std::list<std::unique_ptr<CAsyncWriter>>& Retired() const { return m_retired; }

 private:
  std::list<std::unique_ptr<CAsyncWriter>> m_working;
  std::list<std::unique_ptr<CAsyncWriter>> m_retired;
};

}  // namespace MultiFormatWriter
