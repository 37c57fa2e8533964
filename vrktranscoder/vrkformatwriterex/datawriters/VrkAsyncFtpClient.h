#pragma once

// An FTP client whose uploads are sent by a thread of its own behind a bounded
// queue. The last buffers sent are kept, so that after a broken connection the
// upload resumes where the server's copy ends.

#include "ftp/VrkFtpClient.h"
#include "platform/win32/Thread.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatAsyncFileWriter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class CVrkAsyncFtpClient : public CVrkFtpClient {
 public:
  // Connection states given to the Connection hook.
  enum : int {
    kConnectionOk = 0,
    kDataConnectionLost = 1,
    kDataConnectionFailure = 2,
    kControlConnectionFailure = 3,
    kBufferUsage = 4,
  };
  // FtpWriteFile results beyond the client's.
  static constexpr int kNoMemory = 1;
  static constexpr int kQueueFull = 2;  // also: null data
  static constexpr int kNotWriting = 3;  // no transfer under way, or the destination failed
  // FtpCloseFile when queued or sent data could not reach the server.
  static constexpr int kDataDropped = -2;

  static constexpr std::size_t kKeptBuffers = 20;
  static constexpr std::size_t kFreeRecords = 5;

  // Uses maxBufferBytes, retryWait (between failing passes) and joinWait (the
  // step of the wait for the thread in FtpCloseFile) of SETTINGS.
  explicit CVrkAsyncFtpClient(const std::string& name, AsyncWriterSettings settings = {});
  ~CVrkAsyncFtpClient() override;

  // Write types start the writer thread at the transfer's first position (an
  // append starts at the server's size); other types return 1.
  int OpenDataTransfer(int nType, std::int64_t nOffset, int nSeekMode) override;
  // Queues a copy of the bytes and returns at once: 0, kNoMemory, kQueueFull
  // (queued all the same) or kNotWriting.
  int FtpWriteFile(const void* pData, std::uint32_t nSize) override;
  // Lets the thread send what is queued and confirm the transfer (resuming if
  // the server did not), then closes; kDataDropped when data were lost.
  int FtpCloseFile(bool bAbort) override;

  virtual void Connection(int state);

  std::uint32_t QueuedBytes() const;
  std::uint32_t MaxQueuedBytes() const { return m_settings.maxBufferBytes; }
  // The next remote position the thread sends (for tests and reports).
  std::int64_t TransferPosition() const { return m_nTransferPos.load(); }
  // True once the kept buffers could not reach back to the server's copy.
  bool DestinationFailed() const { return m_bFailed.load(); }

 protected:
  // Stops the thread; a subclass calls it from its destructor, as long as its
  // Connection override can still be called.
  void StopWriterThread(bool bAbort);

 private:
  struct Buffer;
  using BufferPtr = std::unique_ptr<Buffer>;

  static constexpr int kPassFailedDestination = 4;

  void WriterThread();
  int FileWriteAsync();
  int Reconnect(BufferPtr& hand, std::uint32_t& offset);
  int FinishTransfer();
  void Requeue(BufferPtr buffer);
  void Retire(BufferPtr buffer);
  void ReleaseAll();
  bool OnWriterThread() const { return m_thread.IsCurrent(); }

  AsyncWriterSettings m_settings;
  qvn::platform::Thread m_thread;
  mutable std::mutex m_mutex;  // lists, counts, queued bytes and the flags below
  std::condition_variable m_wake;
  std::condition_variable m_ended;
  bool m_bDataQueued = false;
  bool m_bStop = false;
  bool m_bAbandon = false;
  bool m_bThreadEnded = true;
  bool m_bDropped = false;
  int m_nFinalCode = 0;
  std::atomic<bool> m_bReconnect{false};
  std::atomic<bool> m_bFailed{false};
  std::deque<BufferPtr> m_queue;
  std::deque<BufferPtr> m_sent;
  std::deque<BufferPtr> m_free;
  std::uint32_t m_nQueuedBytes = 0;
  std::atomic<std::int64_t> m_nTransferPos{0};
  std::int64_t m_nLastResumeSize = -1;
  int m_nFruitlessResumes = 0;
};
