#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatAsyncFileWriter.h"

#include "mediavocab/settings/FileIoSettings.h"
#include "platform/paths/paths.h"
#include "platform/win32/Thread.h"
#include "toolbox/file/FileWriter.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace {

class FileTarget : public IAsyncFileTarget {
 public:
  FileTarget() : m_writer(qvn::settings::FileWriterSettings()) {}
  int Open(const std::string& path, std::uint32_t minimum, std::uint32_t maximum) override {
    m_path = path;
    m_writer.SetMinMaxWr(minimum, maximum);
    return m_writer.Open(path.c_str());
  }
  int Write(const void* data, std::uint32_t length, std::uint32_t& written) override {
    return m_writer.WriteData(data, length, &written);
  }
  int SetPos(std::uint64_t position) override { return m_writer.SetFilePos(position); }
  int SetSize(std::uint64_t size) override { return m_writer.SetFileSize(size); }
  std::uint64_t Size() override {
    std::error_code ec;
    const auto s = std::filesystem::file_size(m_path, ec);
    return ec ? 0 : s;
  }
  int Close() override { return m_writer.Close(true); }
  bool IsOpen() const override { return m_writer.IsOpen(); }

 private:
  CFileWriter m_writer;
  std::string m_path;
};

struct Buffer {
  std::unique_ptr<std::uint8_t[]> data;
  std::uint32_t capacity = 0;
  std::uint32_t used = 0;
  std::uint64_t position = 0;
};

std::string Hex(std::uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
  return b;
}

}  // namespace

std::unique_ptr<IAsyncFileTarget> MakeFileTarget() { return std::make_unique<FileTarget>(); }

// Everything the writer thread touches; the thread holds it too, so that a
// thread left running after Close still has its buffers.
struct CVrkFormatAsynchronousFileWriter::State {
  AsyncWriterSettings settings;
  AsyncFileTargetMaker maker;
  std::uint32_t minWrite = 0, maxWrite = 0;
  std::string prefix = "AsyncFileWriter: ";

  std::mutex m;
  std::condition_variable cv;
  VrkCommon::IReportHandler* handler = nullptr;  // guarded by m
  std::unique_ptr<IAsyncFileTarget> target;
  std::string name;
  std::vector<std::string> folders;
  std::optional<std::size_t> openedFolder;  // a started file stays in its folder
  std::uint64_t curPos = 0, nextPos = 0;
  std::optional<std::uint64_t> lastFailure;
  std::deque<Buffer> queue, kept;
  std::vector<Buffer> freeList;
  std::uint64_t keptBytes = 0, queuedBytes = 0;
  bool reopen = false, dataQueued = false, stop = false, idle = false, ended = true;
  bool running = false;

  void Report(int level, const std::string& text, int code) {
    VrkCommon::IReportHandler* h;
    {
      std::lock_guard<std::mutex> l(m);
      h = handler;
    }
    const std::string full = prefix + text;
    if (h) h->Report(level, full, code);
    if (level != 0) LOG4CXX_WARN(WriterLogger(), "CVrkFormatDataWriter::Report: " << full << " - " << code);
  }
  void ReportUsage(std::uint64_t queued) {
    char b[96];
    std::snprintf(b, sizeof b, "Buffer usage: %llu / %lu", static_cast<unsigned long long>(queued),
                  static_cast<unsigned long>(settings.maxBufferBytes));
    Report(VrkCommon::kInfo, b, VrkCommon::kCodeBufferUsage);
  }

  std::string Candidate(std::size_t i) const { return folders[i] + name; }

  int OpenVrkWriter() {
    if (!target) target = maker();
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (openedFolder && *openedFolder != i) continue;
      const std::string path = Candidate(i);
      LOG4CXX_INFO(WriterLogger(), "CVrkFormatAsynchronousFileWriter::OpenVrkWriter:  - " << path);
      int e = 1;
      try {
        e = target->Open(qvn::platform::MapWindowsPath(path).string(), minWrite, maxWrite);
      } catch (const qvn::platform::PathError& err) {
        LOG4CXX_WARN(WriterLogger(), "CVrkFormatAsynchronousFileWriter::OpenVrkWriter: " << err.what());
      }
      if (e == 0) {
        LOG4CXX_INFO(WriterLogger(), "CVrkFormatAsynchronousFileWriter::OpenVrkWriter:  - SUCCESSFULL");
        openedFolder = i;
        Report(VrkCommon::kInfo, "File Opened !", 0);
        return 0;
      }
      Report(VrkCommon::kWarning, "FAILED to Open FileWriter !", e);
      LOG4CXX_WARN(WriterLogger(), "*** FAILED to Open FileWriter ! [" << e << " - 0x" << Hex(static_cast<unsigned>(e)) << "]");
    }
    target.reset();
    return 1;
  }

  // Under no lock; returns false when it timed out over the limit.
  int PushBuffer(Buffer b, bool back) {
    std::unique_lock<std::mutex> l(m);
    queuedBytes += b.used;
    int result = 0;
    if (queuedBytes > settings.maxBufferBytes) {
      if (reopen) {
        l.unlock();
        Report(VrkCommon::kError, "PushBuffer reached MAXIMUM Memory allocation !", -1);
        l.lock();
        result = -1;
      } else {
        l.unlock();
        Report(VrkCommon::kWarning, "PushBuffer reached MAXIMUM Memory allocation - waiting release ...", 0);
        l.lock();
        if (!cv.wait_for(l, settings.bufferFullWait, [&] { return !freeList.empty(); })) {
          l.unlock();
          Report(VrkCommon::kError, "PushBuffer reached MAXIMUM Memory allocation !", -1);
          l.lock();
          result = -1;
        }
      }
    }
    if (back) queue.push_back(std::move(b));
    else queue.push_front(std::move(b));
    dataQueued = true;
    const auto q = queuedBytes;
    l.unlock();
    cv.notify_all();
    ReportUsage(q);
    return result;
  }

  void Release(Buffer b) {
    std::lock_guard<std::mutex> l(m);
    if (freeList.size() < 5) {
      b.used = 0;
      freeList.push_back(std::move(b));
      cv.notify_all();
    }
  }

  void DropTarget() {
    if (target) target->Close();
    target.reset();
  }

  int Pass() {
    while (true) {
      if (reopen) {
        if (OpenVrkWriter() != 0) {
          Report(VrkCommon::kWarning, "CVrkFormatAsynchronousFileWriter: FAILED to Re-OpenVrkWriter !", 0);
          return 1;
        }
        const std::uint64_t size = target->Size();
        LOG4CXX_INFO(WriterLogger(), "File Reopened, writing " << keptBytes << " Bytes back [" << kept.size() << " Buffers]");
        LOG4CXX_INFO(WriterLogger(), "Current File Size: " << size << " Bytes [0x" << Hex(size) << "]");
        while (!kept.empty()) {
          Buffer b = std::move(kept.back());
          kept.pop_back();
          PushBuffer(std::move(b), false);
        }
        keptBytes = 0;
        std::uint64_t first = 0;
        bool any;
        {
          std::lock_guard<std::mutex> l(m);
          any = !queue.empty();
          if (any) first = queue.front().position;
        }
        if (any) {
          curPos = first;
          LOG4CXX_INFO(WriterLogger(), "Seeking File Writer at index 0x" << Hex(curPos));
          if (curPos >= size && curPos > 0) Report(VrkCommon::kWarning, "Restart Index further than File Size !!", 0);
          const int e = target->SetPos(curPos);
          if (e != 0) {
            Report(VrkCommon::kWarning, "AsyncWrite - SetFilePos FAILED !!", e);
            DropTarget();
            return 2;
          }
        }
      }
      if (!target) {
        Report(VrkCommon::kWarning, "AsyncWrite - NULL Writer !!", 0);
        reopen = true;
        return 4;
      }
      while (true) {
        Buffer b;
        std::uint64_t usage = 0;
        {
          std::unique_lock<std::mutex> l(m);
          if (queue.empty()) {
            dataQueued = false;
            return 0;
          }
          b = std::move(queue.front());
          queue.pop_front();
          queuedBytes -= b.used;
          usage = queuedBytes;
        }
        ReportUsage(usage);
        int e = 0;
        if (b.position != curPos) {
          e = target->SetPos(b.position);
          if (e != 0) Report(VrkCommon::kError, "FAILED to SetFilePos !", e);
          else curPos = b.position;
        }
        std::uint32_t written = 0;
        if (e == 0) e = target->Write(b.data.get(), b.used, written);
        if (e == 0 && written != b.used) e = -1;
        if (e != 0) {
          LOG4CXX_ERROR(WriterLogger(), "AsyncWrite - FAILURE [0x" << Hex(static_cast<unsigned>(e)) << "] at index 0x" << Hex(b.position));
          PushBuffer(std::move(b), false);
          DropTarget();
          if (reopen) return 3;
          reopen = true;
          Report(VrkCommon::kWarning, "FAILED to AsyncWriteData !", e);
          LOG4CXX_WARN(WriterLogger(), "*** FAILED to AsyncWriteData ! [" << e << " - 0x" << Hex(static_cast<unsigned>(e)) << "]");
          // No earlier failure counts as "behind" the current position.
          if (!lastFailure || curPos > *lastFailure) {
            lastFailure = curPos;
            break;  // reopen at once
          }
          Report(VrkCommon::kWarning, "Wrong Failure Index !!", 0);
          return 4;
        }
        curPos += written;
        reopen = false;
        keptBytes += b.used;
        kept.push_back(std::move(b));
        while (keptBytes > settings.maxBackBytes && !kept.empty()) {
          keptBytes -= kept.front().used;
          Buffer old = std::move(kept.front());
          kept.pop_front();
          Release(std::move(old));
        }
      }
    }
  }

  void Thread() {
    if (settings.niceValue != 0 &&
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), settings.niceValue) != 0)
      LOG4CXX_WARN(WriterLogger(), "CVrkFormatAsynchronousFileWriter: thread priority not set: " << std::strerror(errno));
    std::unique_lock<std::mutex> l(m);
    idle = true;
    cv.notify_all();
    while (true) {
      cv.wait(l, [&] { return dataQueued || stop; });
      if (dataQueued) {
        idle = false;
        l.unlock();
        const int r = Pass();
        l.lock();
        idle = true;
        cv.notify_all();
        if (r != 0 && cv.wait_for(l, settings.retryWait, [&] { return stop; })) break;
        if (r != 0) dataQueued = true;  // retry the pass
        continue;
      }
      break;  // stop without data
    }
    ended = true;
    cv.notify_all();
  }

  // Drops every queued and kept buffer.
  void EmptyData() {
    {
      std::lock_guard<std::mutex> l(m);
      dataQueued = false;
      queue.clear();
      kept.clear();
      queuedBytes = 0;
      keptBytes = 0;
    }
    char b[96];
    std::snprintf(b, sizeof b, "EmptyData - Buffer usage: 0 / %lu", static_cast<unsigned long>(settings.maxBufferBytes));
    Report(VrkCommon::kInfo, b, VrkCommon::kCodeBufferUsage);
  }
};

CVrkFormatAsynchronousFileWriter::CVrkFormatAsynchronousFileWriter(std::uint32_t minimum, std::uint32_t maximum,
                                                                   AsyncWriterSettings settings,
                                                                   AsyncFileTargetMaker maker)
    : CVrkFormatDataWriter(minimum, maximum), m_state(std::make_shared<State>()) {
  SetPrefix("AsyncFileWriter: ");
  m_state->settings = settings;
  m_state->maker = std::move(maker);
  m_state->minWrite = minimum;
  m_state->maxWrite = maximum;
  LOG4CXX_INFO(WriterLogger(), "Creating asynchronous file writer");
}

CVrkFormatAsynchronousFileWriter::~CVrkFormatAsynchronousFileWriter() {
  if (m_state->running) Close();
}

void CVrkFormatAsynchronousFileWriter::SetReportHandler(VrkCommon::IReportHandler* handler) {
  CVrkFormatDataWriter::SetReportHandler(handler);
  std::lock_guard<std::mutex> l(m_state->m);
  m_state->handler = handler;
}

int CVrkFormatAsynchronousFileWriter::Open(const std::string& path, std::uint32_t flags) {
  if (IsOpen() || m_state->running) Close();
  auto& s = *m_state;
  const std::string p = HasPrefix(path, "async:") ? path.substr(6) : path;
  s.folders.clear();
  s.openedFolder.reset();
  // The folder part ends at the last separator of either kind (paths are POSIX here).
  const auto sep = p.find_last_of("\\/");
  if (sep == std::string::npos) {
    s.name = p;
    s.folders.push_back(".\\");
  } else {
    s.name = p.substr(sep + 1);
    const std::string head = p.substr(0, sep + 1);
    std::size_t start = 0;
    while (true) {
      const auto bar = head.find('|', start);
      const std::string f = head.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (!f.empty()) s.folders.push_back(f);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  if (s.folders.empty()) {
    s.Report(VrkCommon::kError, "NO valid output path found !", VrkCommon::kCodeOpenFailed);
    return -1;
  }
  const int r = s.OpenVrkWriter();
  if (r != 0) {
    s.Report(VrkCommon::kError, "FAILED to OpenVrkWriter !", r);
    return r;
  }
  if ((flags & kDataWriterKeepContent) == 0) s.target->SetSize(0);
  s.queuedBytes = s.keptBytes = s.curPos = s.nextPos = 0;
  s.lastFailure.reset();
  s.reopen = false;
  s.stop = false;
  s.ended = false;
  s.idle = false;
  s.running = true;
  qvn::platform::Thread([state = m_state] { state->Thread(); }).detach();
  return 0;
}

int CVrkFormatAsynchronousFileWriter::WriteData(const void* data, std::uint32_t length, std::uint32_t& written) {
  written = 0;
  if (length == 0) return 0;
  auto& s = *m_state;
  if (!data) {
    s.Report(VrkCommon::kError, "NULL Data Buffer !!", VrkCommon::kCodeBufferFailed);
    return 2;
  }
  Buffer b;
  {
    std::lock_guard<std::mutex> l(s.m);
    if (!s.freeList.empty()) {
      b = std::move(s.freeList.back());
      s.freeList.pop_back();
    }
  }
  if (b.capacity < length) {
    const std::uint32_t capacity = length <= 65536 ? length : (length & ~0xFFFFu) + 65536;
    b.data.reset(new (std::nothrow) std::uint8_t[capacity]);
    if (!b.data) {
      s.Report(VrkCommon::kError, "FAILED to Allocate Buffer Memory !", VrkCommon::kCodeOpenFailed);
      return 1;
    }
    b.capacity = capacity;
  }
  std::memcpy(b.data.get(), data, length);
  b.used = length;
  written = length;
  b.position = s.nextPos;
  s.nextPos += length;
  return s.PushBuffer(std::move(b), true);
}

int CVrkFormatAsynchronousFileWriter::SeekPos(std::uint64_t position) {
  m_state->nextPos = position;
  return 0;
}

bool CVrkFormatAsynchronousFileWriter::IsOpen() const {
  std::lock_guard<std::mutex> l(m_state->m);
  return m_state->running;
}

std::string CVrkFormatAsynchronousFileWriter::GetFileName() const {
  std::string out;
  for (std::size_t i = 0; i < m_state->folders.size(); ++i) out += (i ? "|" : "") + m_state->folders[i];
  return out + m_state->name;
}

int CVrkFormatAsynchronousFileWriter::WaitForFileOperation(std::chrono::milliseconds timeout) {
  auto& s = *m_state;
  std::unique_lock<std::mutex> l(s.m);
  while (true) {
    s.cv.wait_for(l, timeout, [&] { return s.idle || s.ended; });
    if (!s.idle && !s.ended) continue;
    if (s.reopen || s.ended) {
      const bool lost = !s.queue.empty() || s.reopen;
      l.unlock();
      if (lost) {
        LOG4CXX_WARN(WriterLogger(), "Async Write Failure, skipping left data !");
        s.EmptyData();
        return -1;
      }
      s.EmptyData();
      return 0;
    }
    if (s.queue.empty()) {
      l.unlock();
      LOG4CXX_INFO(WriterLogger(), "Async Write: No More data !");
      s.EmptyData();
      return 0;
    }
    s.idle = false;
    s.dataQueued = true;
    s.cv.notify_all();
  }
}

int CVrkFormatAsynchronousFileWriter::Close() {
  auto& s = *m_state;
  if (!s.running) return 0;
  int result = WaitForFileOperation(s.settings.drainWait) == 0 ? 0 : -1;
  std::unique_lock<std::mutex> l(s.m);
  s.stop = true;
  s.cv.notify_all();
  if (!s.cv.wait_for(l, s.settings.joinWait, [&] { return s.ended; })) {
    // Never ended by force: it keeps the shared state and its buffers alive.
    LOG4CXX_ERROR(WriterLogger(), "CVrkFormatAsynchronousFileWriter::Close: writer thread did not end, left running");
    s.handler = nullptr;
    s.running = false;
    m_state = std::make_shared<State>();
    m_state->settings = s.settings;
    m_state->maker = s.maker;
    return -1;
  }
  s.running = false;
  l.unlock();
  s.EmptyData();
  s.freeList.clear();
  if (s.target) {
    const int r = s.target->Close();
    if (result == 0) result = r;
    s.target.reset();
  }
  s.Report(VrkCommon::kInfo, "File Closed !", result);
  return result;
}
