/*
 * Uploads through a queue, so that a caller's write costs a copy and not a network send.
 * FtpWriteFile queues buffers, and the thread started by OpenDataTransfer sends them in order,
 * keeping the latest sent ones for a repeat. When a send breaks or the end is not confirmed,
 * Reconnect asks the server how much it holds and goes back to the buffer covering that point.
 * FtpCloseFile lets the queue drain, joins the thread and reports whether data was dropped. The
 * mutex guards the queue, the free list and the stop flags.
 */
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkAsyncFtpClient.h"

#include "platform/win32/Thread.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

// Page-granular memory of the system's allocator, never the heap.
struct CVrkAsyncFtpClient::Buffer {
  std::uint8_t* data = nullptr;
  std::uint32_t capacity = 0;
  std::uint32_t used = 0;
  std::int64_t position = 0;  // remote position of the first byte, once placed
  bool placed = false;

  ~Buffer() { Release(); }
  void Release() {
    if (data) ::munmap(data, capacity);
    data = nullptr;
    capacity = 0;
  }
  // The old memory goes before the new is mapped, so the contents do not survive growth.
  bool Reserve(std::uint32_t length) {
    if (capacity >= length) return true;
    Release();
    // Rounds up to the next 64 KB step above the length: 100,000 and 65,536 both give 131,072.
    // Lengths in the last 64 KB of the 32-bit range come out too large for the capacity field and
    // are refused below.
    const std::uint64_t size = (std::uint64_t{length} & ~std::uint64_t{0xFFFF}) + 0x10000;
    if (size > UINT32_MAX) return false;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    data = static_cast<std::uint8_t*>(p);
    capacity = static_cast<std::uint32_t>(size);
    return true;
  }
};

CVrkAsyncFtpClient::CVrkAsyncFtpClient(const std::string& name, AsyncWriterSettings settings)
    : CVrkFtpClient(name), m_settings(settings) {}

CVrkAsyncFtpClient::~CVrkAsyncFtpClient() {
  // The owner closes first; should it not have, the thread still ends here and
  // never outlives the client it uses.
  StopWriterThread(true);
  ReleaseAll();
}

// Hook for connection events, empty here. It is called without the mutex held, mostly on the
// writer thread, so an override may ask for QueuedBytes.
void CVrkAsyncFtpClient::Connection(int) {}

std::uint32_t CVrkAsyncFtpClient::QueuedBytes() const {
  std::lock_guard lock(m_mutex);
  return m_nQueuedBytes;
}

int CVrkAsyncFtpClient::OpenDataTransfer(int nType, std::int64_t nOffset, int nSeekMode) {
  if (OnWriterThread()) return CVrkFtpClient::OpenDataTransfer(nType, nOffset, nSeekMode);
  // A transfer still running is allowed to send its queue first, since the new one takes over the
  // same connection and state.
  StopWriterThread(false);
  std::int64_t start = nType == kFtpTransferStore ? 0 : std::max<std::int64_t>(nOffset, 0);
  if (nType == kFtpTransferAppend) {
    // The positions of an append count from the end of what the server holds.
    std::int64_t size = 0;
    if (FtpGetFileSize(FileName(), &size) == 0) start = size;
  }
  const int r = CVrkFtpClient::OpenDataTransfer(nType, nOffset, nSeekMode);
  if (r != 0) return r;
  {
    std::lock_guard lock(m_mutex);
    m_nQueuedBytes = 0;
  }
  // Other transfers, such as a retrieve, are open at this point but get no writer thread; 1 tells
  // them from a started upload.
  if (nType != kFtpTransferStore && nType != kFtpTransferAppend && nType != kFtpTransferStoreAt) return 1;
  ReleaseAll();
  {
    std::lock_guard lock(m_mutex);
    m_bStop = m_bAbandon = m_bDataQueued = m_bDropped = false;
    m_bThreadEnded = false;
    m_nFinalCode = 0;
  }
  m_bFailed = false;
  m_bReconnect = false;
  m_nTransferPos = start;
  m_nLastResumeSize = -1;
  m_nFruitlessResumes = 0;
  // Started last, because the thread reads the flags and positions set above as soon as it runs.
  m_thread = qvn::platform::Thread([this] { WriterThread(); });
  return 0;
}

int CVrkAsyncFtpClient::FtpWriteFile(const void* pData, std::uint32_t nSize) {
  if (nSize == 0) return 0;
  if (!pData) return kQueueFull;
  BufferPtr buffer;
  {
    std::lock_guard lock(m_mutex);
    if (m_bThreadEnded || m_bStop || m_bFailed) return kNotWriting;
    if (!m_free.empty()) {
      buffer = std::move(m_free.front());
      m_free.pop_front();
    }
  }
  if (!buffer) buffer = std::make_unique<Buffer>();
  if (!buffer->Reserve(nSize)) return kNoMemory;
  // The copy is made outside the lock, so a large write does not hold up the thread that is
  // sending.
  std::memcpy(buffer->data, pData, nSize);
  buffer->used = nSize;
  buffer->placed = false;
  std::lock_guard lock(m_mutex);
  m_queue.push_back(std::move(buffer));
  m_nQueuedBytes += nSize;
  m_bDataQueued = true;
  m_wake.notify_all();
  // The data is queued in either case. With a limit of 100 and 80 waiting, a write of 30 returns
  // kQueueFull but will be sent, so the caller must pause and not write it again.
  return m_nQueuedBytes < m_settings.maxBufferBytes ? 0 : kQueueFull;
}

int CVrkAsyncFtpClient::FtpCloseFile(bool bAbort) {
  if (OnWriterThread()) return CVrkFtpClient::FtpCloseFile(bAbort);
  const bool hadThread = m_thread.joinable();
  StopWriterThread(bAbort);
  // The outcome is taken over and cleared once the thread has ended, so a later close does not
  // report it again.
  bool dropped = false;
  int finalCode = 0;
  {
    std::lock_guard lock(m_mutex);
    dropped = m_bDropped;
    finalCode = m_nFinalCode;
    m_bDropped = false;
    m_nFinalCode = 0;
  }
  ReleaseAll();
  int r = CVrkFtpClient::FtpCloseFile(bAbort);
  // The thread has already ended the transfer and read the server's answer.
  if (hadThread && r == 0) r = finalCode;
  if (dropped) {
    LOG4CXX_ERROR(WriterLogger(), "CVrkAsyncFtpClient::FtpCloseFile: *** upload of " << FileName()
                                      << " INCOMPLETE, queued data dropped !");
    return kDataDropped;
  }
  return r;
}

void CVrkAsyncFtpClient::StopWriterThread(bool bAbort) {
  // The writer thread must not get past here, as it would wait for its own end.
  if (!m_thread.joinable() || OnWriterThread()) return;
  std::unique_lock lock(m_mutex);
  m_bStop = true;
  if (bAbort) m_bAbandon = true;
  m_wake.notify_all();
  while (!m_ended.wait_for(lock, m_settings.joinWait, [&] { return m_bThreadEnded; })) {
    // A broken connection gets one joinWait before the thread is told to give up; a transfer that
    // is slow but connected is waited for as long as it takes.
    if (m_bReconnect) {
      // Every wait of the thread is bounded: told to give up, it ends soon.
      LOG4CXX_WARN(WriterLogger(), "CVrkAsyncFtpClient::FtpCloseFile: * TERMINATING Write Thread !!");
      m_bAbandon = true;
      m_wake.notify_all();
    } else {
      // The hook runs unlocked, so it can call back into this client and the writer thread can go
      // on.
      lock.unlock();
      Connection(kBufferUsage);
      LOG4CXX_WARN(WriterLogger(), "CVrkAsyncFtpClient::FtpCloseFile: * still waiting write thread end ...");
      lock.lock();
    }
  }
  lock.unlock();
  m_thread.join();
}

void CVrkAsyncFtpClient::WriterThread() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_bDataQueued || m_bStop; });
    // Tested before the queue: on an abort the waiting buffers stay unsent and are counted as
    // dropped below.
    if (m_bAbandon) break;
    if (!m_queue.empty()) {
      lock.unlock();
      const int r = FileWriteAsync();
      lock.lock();
      if (r == kPassFailedDestination) break;
      // A failing pass is retried until the owner's close gives up on it.
      if (r != 0) m_wake.wait_for(lock, m_settings.retryWait, [&] { return m_bAbandon; });
      continue;
    }
    m_bDataQueued = false;
    // A stop takes effect only here, with the queue empty, so a normal close sends everything
    // first.
    if (!m_bStop) continue;
    lock.unlock();
    const int r = FinishTransfer();
    lock.lock();
    if (r != 1) break;  // 1: the unconfirmed tail is queued again
  }
  // Covers buffers left behind by an abort as well as an upload given up on, whose queue may be
  // empty.
  if (!m_queue.empty() || m_bFailed) m_bDropped = true;
  for (auto& b : m_queue) m_nQueuedBytes -= b->used;
  m_queue.clear();
  m_bThreadEnded = true;
  m_ended.notify_all();
}

// Puts a buffer back at the front to keep the stream in order. Its position stays as first placed,
// so it goes to the same spot in the file.
void CVrkAsyncFtpClient::Requeue(BufferPtr buffer) {
  std::lock_guard lock(m_mutex);
  m_nQueuedBytes += buffer->used;
  m_queue.push_front(std::move(buffer));
  m_bDataQueued = true;
}

void CVrkAsyncFtpClient::Retire(BufferPtr buffer) {
  // A finished send proves only that the socket took the bytes, so the buffer is kept for a
  // resend. While the thread runs, it alone touches this list, which is why no lock is needed.
  m_sent.push_back(std::move(buffer));
  if (m_sent.size() <= kKeptBuffers) return;
  BufferPtr oldest = std::move(m_sent.front());
  m_sent.pop_front();
  std::lock_guard lock(m_mutex);
  if (m_free.size() < kFreeRecords) m_free.push_back(std::move(oldest));
}

// The thread must have ended before this call, because the sent list is otherwise its own.
void CVrkAsyncFtpClient::ReleaseAll() {
  std::lock_guard lock(m_mutex);
  m_queue.clear();
  m_sent.clear();
  m_free.clear();
  m_nQueuedBytes = 0;
}

int CVrkAsyncFtpClient::FileWriteAsync() {
  for (;;) {
    BufferPtr hand;
    {
      std::lock_guard lock(m_mutex);
      if (m_queue.empty()) {
        m_bDataQueued = false;
        return 0;
      }
      hand = std::move(m_queue.front());
      m_queue.pop_front();
      m_nQueuedBytes -= hand->used;
      // The position is fixed when the buffer is first taken; one that comes back after a break
      // keeps it although the transfer position has moved.
      if (!hand->placed) {
        hand->position = m_nTransferPos;
        hand->placed = true;
      }
    }
    std::uint32_t offset = 0;
    while (offset < hand->used) {
      if (m_bReconnect) {
        const int r = Reconnect(hand, offset);
        if (r == kPassFailedDestination) return r;
        if (r != 0) {
          Requeue(std::move(hand));
          return r;
        }
        continue;
      }
      int sent = 0;
      const int e = m_dataConnection.SendData(hand->data + offset, hand->used - offset, sent);
      if (e == 0 && sent > 0) {
        offset += static_cast<std::uint32_t>(sent);
        m_nTransferPos += sent;
        continue;
      }
      // The reply to the broken transfer is taken off the control connection first, so that it is
      // not read as the answer to a later command.
      if (HasControlConnection()) {
        LOG4CXX_INFO(WriterLogger(), LogPrefix() << "] Waiting Transfer End message ...");
        const int code = GetReplyCode();
        if (code <= 0) {
          LOG4CXX_INFO(WriterLogger(), LogPrefix() << "] ... FAILED !");
        } else {
          LOG4CXX_INFO(WriterLogger(), LogPrefix() << "] ... RECEIVED !");
        }
      }
      Connection(kDataConnectionLost);
      m_bReconnect = true;
    }
    Retire(std::move(hand));
  }
}

// Resumes a broken upload; HAND and OFFSET come back as the buffer and byte to go on from. Small
// positive results are failures worth another try, kPassFailedDestination is final.
int CVrkAsyncFtpClient::Reconnect(BufferPtr& hand, std::uint32_t& offset) {
  {
    std::lock_guard lock(m_mutex);
    if (m_bAbandon) return 5;
  }
  // A data connection still open would make the client's own operations
  // below call back into FtpCloseFile.
  m_dataConnection.Disconnect();
  if (HasControlConnection() && SendNoop() > 0) {
    LOG4CXX_INFO(WriterLogger(), LogPrefix() << "] FTP Server still connected ...");
  } else if (OpenFtp() != 0) {
    Connection(kControlConnectionFailure);
    return 1;
  }
  std::int64_t serverSize = -1;
  if (FtpChangeDirectory(false) != 0 || FtpGetFileSize(FileName(), &serverSize) != 0) {
    LOG4CXX_ERROR(WriterLogger(), LogPrefix() << "] Get File Size FAILURE !!");
    return 2;
  }
  // A server that keeps breaking the transfer without taking more bytes is
  // given up on, as the client gives up on a broken write.
  const bool fruitless = serverSize <= m_nLastResumeSize;
  if (fruitless && m_nFruitlessResumes >= m_timings.maxReopens) {
    LOG4CXX_ERROR(WriterLogger(), LogPrefix() << "] upload of " << FileName() << " broke " << m_nFruitlessResumes + 1
                                              << " times at " << serverSize << " bytes, giving up");
    m_bFailed = true;
    return kPassFailedDestination;
  }
  // Steps back through the sent buffers until one starts below the server's size. With buffers at
  // 0, 100 and 200 and 150 bytes on the server, 200 is put back in the queue and 100 taken. Each
  // goes to the front before the earlier one is taken, which keeps their order.
  while (hand->position >= serverSize && !m_sent.empty()) {
    BufferPtr previous = std::move(m_sent.back());
    m_sent.pop_back();
    Requeue(std::move(hand));
    hand = std::move(previous);
  }
  if (hand->position > serverSize) {
    // Resending would leave a hole in the server's copy.
    LOG4CXX_ERROR(WriterLogger(), LogPrefix() << "] *** the server holds " << serverSize << " bytes of " << FileName()
                                              << ", the kept data start at " << hand->position << ": upload FAILED !!");
    m_bFailed = true;
    return kPassFailedDestination;
  }
  LOG4CXX_INFO(WriterLogger(), LogPrefix() << "] Socket connection reestablished - last file index: "
                                           << m_nTransferPos.load() << " / overwrite: " << hand->position);
  int r = 0;
  // With restart support the whole buffer is sent again over what the server has, from 100 in that
  // example. Otherwise the append skips the 50 bytes already there, or the full buffer if the
  // server holds all of it.
  if (IsRestSupported()) {
    r = CVrkFtpClient::OpenDataTransfer(kFtpTransferStoreAt, hand->position, kFtpSeekRest);
    offset = 0;
  } else {
    r = CVrkFtpClient::OpenDataTransfer(kFtpTransferAppend, 0, kFtpSeekRest);
    offset = static_cast<std::uint32_t>(std::min<std::int64_t>(serverSize - hand->position, hand->used));
  }
  if (r != 0) {
    LOG4CXX_ERROR(WriterLogger(), LogPrefix() << "] Open File FAILURE !!");
    Connection(kDataConnectionFailure);
    return 3;
  }
  // Counted only once the new transfer is open, so failed attempts to connect do not use up the
  // allowed resumes.
  m_nFruitlessResumes = fruitless ? m_nFruitlessResumes + 1 : 0;
  m_nLastResumeSize = serverSize;
  Connection(kConnectionOk);
  m_nTransferPos = hand->position + offset;
  m_bReconnect = false;
  return 0;
}

int CVrkAsyncFtpClient::FinishTransfer() {
  // Sends that succeeded only reached our socket: the server's end-of-transfer
  // reply is what says the file is whole.
  const bool open = m_dataConnection.IsConnected();
  // Closing the data connection is what marks the end of the file, so it has to come before the
  // wait for the reply.
  m_dataConnection.Disconnect();
  int code = 0;
  if (open && HasControlConnection()) {
    LOG4CXX_INFO(WriterLogger(), LogPrefix() << "] Waiting Transfer End message ...");
    if (GetMsgReply(code) != 0) code = -1;
  }
  if (open && code >= 200 && code < 300) {
    std::lock_guard lock(m_mutex);
    m_nFinalCode = code;
    return 0;
  }
  {
    std::lock_guard lock(m_mutex);
    // An aborted upload is not resumed; without a confirmation its data counts as dropped.
    if (m_bAbandon) {
      m_bDropped = true;
      return 0;
    }
  }
  if (!IsRecoveryEnabled()) {
    LOG4CXX_INFO(WriterLogger(), LogPrefix() << "] - Ftp Recovery DISABLED !");
    std::lock_guard lock(m_mutex);
    m_nFinalCode = code;
    m_bDropped = true;
    return 0;
  }
  if (m_sent.empty()) {
    std::lock_guard lock(m_mutex);
    m_nFinalCode = code;
    if (m_nTransferPos != 0 || open) m_bDropped = true;
    return 0;
  }
  LOG4CXX_WARN(WriterLogger(), LogPrefix() << "] transfer end not confirmed (" << code << "), resuming");
  if (open) Connection(kDataConnectionLost);
  // With the flag set and the last sent buffer queued again, the next pass goes through Reconnect,
  // which finds out from the server's size how much really has to be repeated.
  m_bReconnect = true;
  BufferPtr last = std::move(m_sent.back());
  m_sent.pop_back();
  Requeue(std::move(last));
  return 1;
}
