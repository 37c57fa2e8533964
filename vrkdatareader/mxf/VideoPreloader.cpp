/*
 * Reads a file ahead on a second thread, one request at a time, into a mapped buffer. RequestRead
 * sets the work flag, Run appends to the buffer and sets done, and WaitForData takes that result.
 * While work is set, the buffer, its count and the file reader belong to the thread, so the
 * accessors wait for the flag to clear. Stop ends the thread, and Start calls it before setting up
 * a new one.
 */
#include "vrkdatareader/mxf/VideoPreloader.h"

#include <sys/mman.h>

#include "platform/win32/Thread.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

// Held jointly by the preloader and its thread, so the buffer stays mapped for a thread that Stop
// had to leave behind.
struct CVideoPreloader::State {
  std::mutex lock;
  std::condition_variable cv;
  bool work = false;  // a read is requested and not finished
  bool done = false;  // a finished read not yet taken
  bool stop = false;
  bool ended = false;
  uint8_t* buffer = nullptr;
  uint32_t count = 0;
  uint32_t unit = 1;
  uint32_t size = 0;
  CVrkFileReader* reader = nullptr;

  ~State() {
    if (buffer) ::munmap(buffer, size);
  }
};

CVideoPreloader::~CVideoPreloader() { Stop(); }

// Returns -1 on bad arguments or when mapping or thread creation fails; m_pState then stays null,
// which makes the other calls do nothing. The file reader is borrowed and must outlive the thread.
int CVideoPreloader::Start(uint32_t nUnitSize, CVrkFileReader* pReader, uint32_t nBufferSize) {
  Stop();
  if (!pReader || nBufferSize == 0 || nUnitSize == 0) return -1;
  auto state = std::make_shared<State>();
  void* p = ::mmap(nullptr, nBufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return -1;
  state->buffer = static_cast<uint8_t*>(p);
  state->size = nBufferSize;
  state->unit = nUnitSize;
  state->reader = pReader;
  try {
    m_thread = qvn::platform::Thread(&CVideoPreloader::Run, state);
  } catch (const std::system_error&) {
    return -1;
  }
  m_pState = std::move(state);
  return 0;
}

void CVideoPreloader::Run(std::shared_ptr<State> s) {
  while (true) {
    {
      std::unique_lock lock(s->lock);
      s->cv.wait(lock, [&] { return s->work || s->stop; });
      if (s->stop) break;
    }
    // Only this thread touches the buffer and the file reader until done.
    const uint32_t free = s->size - s->count;
    // A partly filled buffer takes whole units only: size 1000, count 300 and unit 200 leave 700
    // free, of which 600 are read.
    const uint32_t space = s->count == 0 ? s->size : free - (free % s->unit);
    if (space > 0) {
      uint32_t got = 0;
      const int r = s->reader->ReadFile(s->buffer + s->count, space, &got);
      if (r != 0) {
        LOG4CXX_ERROR(VrkReaderLogger(), "CVideoPreloader::VideoPreloaderThread: ReadFile returned an error !");
      } else {
        if (got == 0) LOG4CXX_WARN(VrkReaderLogger(), "CVideoPreloader::VideoPreloaderThread: ReadFile didn't return any data !");
        s->count += got;
      }
    }
    {
      std::lock_guard lock(s->lock);
      // Done is set after a failed, empty or omitted read too; only the count tells whether data
      // arrived.
      s->work = false;
      s->done = true;
    }
    s->cv.notify_all();
  }
  std::lock_guard lock(s->lock);
  s->ended = true;
  s->cv.notify_all();
}

// True once per finished read, since the result is taken here; a second call without a new request
// gives false.
bool CVideoPreloader::WaitForData() {
  if (!m_pState) return false;
  std::unique_lock lock(m_pState->lock);
  m_pState->cv.wait(lock, [&] { return !m_pState->work; });
  const bool had = m_pState->done;
  m_pState->done = false;
  return had;
}

// Clears an untaken result but not the count, so the new read appends unless SetPreloadCount was
// called first.
void CVideoPreloader::RequestRead() {
  if (!m_pState) return;
  {
    std::lock_guard lock(m_pState->lock);
    m_pState->work = true;
    m_pState->done = false;
  }
  m_pState->cv.notify_all();
}

// Puts back a result that WaitForData has taken, so that its next call gives true without another
// read.
void CVideoPreloader::KeepData() {
  if (!m_pState) return;
  std::lock_guard lock(m_pState->lock);
  m_pState->done = true;
}

// The count, buffer and file reader belong to the thread while a read is
// outstanding: these wait for it to finish (without taking its result).
uint8_t* CVideoPreloader::PreloadBuffer() const {
  if (!m_pState) return nullptr;
  std::unique_lock lock(m_pState->lock);
  m_pState->cv.wait(lock, [&] { return !m_pState->work; });
  return m_pState->buffer;
}
uint32_t CVideoPreloader::PreloadCount() const {
  if (!m_pState) return 0;
  std::unique_lock lock(m_pState->lock);
  m_pState->cv.wait(lock, [&] { return !m_pState->work; });
  return m_pState->count;
}
void CVideoPreloader::SetPreloadCount(uint32_t n) {
  if (!m_pState) return;
  std::unique_lock lock(m_pState->lock);
  m_pState->cv.wait(lock, [&] { return !m_pState->work; });
  m_pState->count = n;
}
// Ownership changes hands both ways. The buffer passed in is later unmapped with the state's size,
// so it must be a mapping of that size; the caller must release the one returned.
uint8_t* CVideoPreloader::SwapPreloadBuffer(uint8_t* pBuffer) {
  if (!m_pState) return nullptr;
  std::unique_lock lock(m_pState->lock);
  m_pState->cv.wait(lock, [&] { return !m_pState->work; });
  uint8_t* old = m_pState->buffer;
  m_pState->buffer = pBuffer;
  return old;
}

int CVideoPreloader::Stop() {
  if (!m_pState) return 0;
  // An outstanding read is waited out here; the time limit below covers only the thread's exit.
  WaitForData();
  {
    std::lock_guard lock(m_pState->lock);
    m_pState->stop = true;
  }
  m_pState->cv.notify_all();
  bool ended;
  {
    std::unique_lock lock(m_pState->lock);
    ended = m_pState->cv.wait_for(lock, m_joinTimeout, [&] { return m_pState->ended; });
  }
  if (ended) {
    m_thread.join();
  } else {
    // No forced end: the thread keeps its own reference to the state.
    LOG4CXX_ERROR(VrkReaderLogger(), "CVideoPreloader::Stop: read-ahead thread did not end, left to finish on its own");
    m_thread.detach();
  }
  m_pState.reset();
  return 0;
}
