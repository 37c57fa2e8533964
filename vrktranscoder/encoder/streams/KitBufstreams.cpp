/*
 * Implements a buffered byte stream as a table of C callbacks over one heap-allocated state, plus
 * the file wrapper used when output goes through the data writers. A caller requests space, fills
 * it and confirms the count; bytes gather in the buffer and reach the target when space runs out,
 * on a push, a split or at the end. Splitting closes the target and opens the next numbered file
 * under the same stream. Navigation codes are passed to the index in the state, whose fix-up runs
 * once the last file is closed.
 */
#include "vrktranscoder/encoder/streams/KitBufstreams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/fdio/fd_io.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrktranscoder/encoder/streams/NavIndex.h"

namespace VrkEncoder {

namespace {

constexpr uint32_t kFailed = 0xFFFFFFFFu;

struct FileState {
  std::FILE* file = nullptr;
  std::unique_ptr<KitFile> kitFile;
  // Selects the target for the stream's whole life: true uses kitFile, false uses file, and the
  // other one stays null.
  bool writers = false;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  // Never exceeds size: Confirm clamps to the room left, so size - pending cannot wrap below zero.
  uint32_t pending = 0;
  // Counts confirmed bytes of the current segment, including those still in the buffer, and starts
  // at 0 again after a split.
  uint64_t segmentBytes = 0;
  // Number of splits so far, which is also the number of the current segment; the first,
  // unnumbered file is 0.
  uint32_t counter = 0;
  std::string current;
  // Set with extension at the first split and kept, so later numbers attach to the first file's
  // name and not to the previous segment's.
  std::string base;
  std::string extension;
  bool segmented = false;
  VrkCommon::IReportHandler* handler = nullptr;
  std::shared_ptr<IVrkFormatDataWriterFactory> factory;
  NavIndex nav;
};

FileState* Of(bufstream* s) { return static_cast<FileState*>(s->impl); }

// Errors come back as a short count, never as a negative value, so callers detect failure by
// comparing the result with n.
uint32_t WriteRaw(FileState& f, const uint8_t* data, uint32_t n) {
  if (n == 0) return 0;
  if (f.writers) {
    if (!f.kitFile) return 0;
    const int64_t w = f.kitFile->Write(data, n);
    return w < 0 ? 0 : static_cast<uint32_t>(w);
  }
  if (!f.file) return 0;
  return static_cast<uint32_t>(std::fwrite(data, 1, n, f.file));
}

// Writes the pending bytes; pending is 0 afterwards, whatever was written.
bool WritePending(FileState& f) {
  const uint32_t n = f.pending;
  f.pending = 0;
  return WriteRaw(f, f.buffer, n) == n;
}

bool OpenTarget(FileState& f, const std::string& path) {
  if (f.writers) {
    f.kitFile = KitFile::Open(path, KitFile::kWriteOnly | KitFile::kBinary, f.size, f.handler, f.factory);
    if (!f.kitFile) return false;
  } else {
    f.file = qvn::platform::CreateForWriting(path.c_str());
    if (!f.file) return false;
    // The stream buffers by itself; what it writes reaches the file.
    std::setvbuf(f.file, nullptr, _IONBF, 0);
  }
  // Set only after a successful open; the file name query, the split and the navigation index all
  // read the name from here.
  f.current = path;
  return true;
}

// Clears whichever target was open, so a second call finds nothing to close and returns true.
bool CloseTarget(FileState& f) {
  bool ok = true;
  if (f.kitFile) {
    ok = f.kitFile->Close() == 0;
    f.kitFile.reset();
  }
  if (f.file) {
    ok = std::fclose(f.file) == 0;
    f.file = nullptr;
  }
  return ok;
}

uint32_t FreeSpace(bufstream* s) {
  const FileState& f = *Of(s);
  return f.size - f.pending;
}

// Returns contiguous room for n bytes without reserving it; only Confirm moves pending. With size
// 100 and 90 pending, a request for 20 first writes the 90 and then returns the buffer's start. A
// request above size can never fit and gives null.
uint8_t* Request(bufstream* s, uint32_t n) {
  FileState& f = *Of(s);
  if (n > f.size) return nullptr;
  if (f.pending + n <= f.size) return f.buffer + f.pending;
  if (!WritePending(f)) return nullptr;
  return f.buffer;
}

uint32_t Confirm(bufstream* s, uint32_t n) {
  FileState& f = *Of(s);
  n = std::min(n, f.size - f.pending);
  f.pending += n;
  f.segmentBytes += n;
  return n;
}

uint32_t CopyBytes(bufstream* s, const uint8_t* data, uint32_t n) {
  FileState& f = *Of(s);
  // Pending bytes go out first because the pushed data bypasses the buffer; the other order would
  // swap them in the file.
  if (!WritePending(f)) return 0;
  const uint32_t written = WriteRaw(f, data, n);
  f.segmentBytes += written;
  return written == n ? n : 0;
}

uint32_t ChunkSize(bufstream* s) { return Of(s)->size; }

uint32_t Split(bufstream* s) {
  FileState& f = *Of(s);
  WritePending(f);
  CloseTarget(f);
  try {
    if (!f.segmented) {
      f.segmented = true;
      f.base = f.current;
      const size_t dot = f.base.rfind('.');
      if (dot != std::string::npos) {
        f.extension = f.base.substr(dot);
        f.base.erase(dot);
      }
    }
    // An empty first name makes SegmentName return just the digits: clip.ts gives clip + 001 + .ts
    // at the first split. Without a dot the extension stays empty.
    const std::string next = f.base + SegmentName("", f.counter + 1) + f.extension;
    if (!OpenTarget(f, next)) return kFailed;
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
  // Advanced only once the new file is open, so a failed open leaves the counter at the last
  // segment that was opened.
  ++f.counter;
  f.segmentBytes = 0;
  try {
    // Must follow OpenTarget, which has put the new segment's name into current.
    f.nav.StartSegment(f.current);
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
  return 0;
}

uint32_t AuxInfo(bufstream* s, uint32_t offset, uint32_t code, void* data, uint32_t size) {
  FileState& f = *Of(s);
  if (NavIndex::IsNavCode(code)) return f.nav.Aux(offset, code, data, size, f.current);
  switch (code) {
    case kit_aux::kSegmentBytes:
      if (!data || size < sizeof(uint64_t)) return kFailed;
      std::memcpy(data, &f.segmentBytes, sizeof(uint64_t));
      return 0;
    case kit_aux::kFlushFile:
      if (f.file) std::fflush(f.file);
      return 0;
    case kit_aux::kSplit:
      return Split(s);
    case kit_aux::kSegmentCounter:
      if (!data || size < sizeof(uint32_t)) return kFailed;
      std::memcpy(data, &f.counter, sizeof(uint32_t));
      return 0;
    case kit_aux::kFileName:
      // The name needs one byte more than its length for the terminator, so a size equal to the
      // length is refused.
      if (!data || f.current.size() >= size) return kFailed;
      std::memcpy(data, f.current.c_str(), f.current.size() + 1);
      return 0;
    default:
      return 0;
  }
}

void Done(bufstream* s, int32_t) {
  FileState* f = Of(s);
  if (!f) return;
  const int before = errno;  // library calls may leave errno set on success
  const bool written = WritePending(*f);
  // The target has to be closed before the fix-up, which opens the finished files again by name.
  const bool closed = CloseTarget(*f);
  if (f->nav.Active() && !f->nav.Disabled()) {
    try {
      f->nav.FixUp([f](const std::string& name) {
        return f->writers ? OpenDataWriterFileHandle(name, f->size, f->handler, f->factory) : OpenFdHandle(name);
      });
    } catch (const std::bad_alloc&) {
    }
  }
  std::free(f->buffer);
  delete f;
  s->impl = nullptr;
  // Set last, since the fix-up and the frees may change errno. Only the final write and close
  // decide it; the fix-up's outcome is not reported.
  errno = written && closed ? before : EIO;  // tells the encoder its close failed
}

void Free(bufstream* s) {
  // Done clears impl, so releasing a stream that is already done frees only the stream structure.
  if (s->impl) Done(s, 0);
  std::free(s);
}

// Takes over f: when the buffer, the stream or the target cannot be had, f is deleted here and the
// caller must not touch it.
bufstream* Make(FileState* f, const std::string& path) {
  // malloc(0) may return null, which would look like a failed allocation, so an empty buffer still
  // gets one byte.
  f->buffer = static_cast<uint8_t*>(std::malloc(f->size == 0 ? 1 : f->size));
  auto* s = static_cast<bufstream*>(std::calloc(1, sizeof(bufstream)));
  if (!f->buffer || !s || !OpenTarget(*f, path)) {
    std::free(f->buffer);
    std::free(s);
    delete f;
    return nullptr;
  }
  s->freeSpace = &FreeSpace;
  s->request = &Request;
  s->confirm = &Confirm;
  s->push = &CopyBytes;
  s->chunkSize = &ChunkSize;
  s->control = &AuxInfo;
  s->split = &Split;
  s->done = &Done;
  s->release = &Free;
  s->flags = 1;
  s->impl = f;
  return s;
}

}  // namespace

std::string SegmentName(const std::string& first, uint32_t number) {
  char digits[16];
  // Three digits are a minimum: 7 gives 007 and 1000 gives 1000. The largest 32-bit number has ten
  // digits and fits.
  std::snprintf(digits, sizeof digits, "%03u", number);
  if (first.empty()) return digits;
  const size_t dot = first.rfind('.');
  if (dot == std::string::npos) return first + digits;
  return first.substr(0, dot) + digits + first.substr(dot);
}

bool FinishBufstream(bufstream*& stream) {
  if (!stream) return true;
  const int saved = errno;
  // Done leaves errno as it found it on success, so an old error has to be cleared or it would
  // count as a failed close.
  errno = 0;
  stream->done(stream, 0);
  // Read before the release, whose own calls could change errno.
  const bool ok = errno == 0;
  qvn::platform::codec::kit::ReleaseStream(stream);
  errno = saved;
  return ok;
}

bufstream* OpenFileBufstream(const char* path, uint32_t bufferSize) {
  if (!path) return nullptr;
  try {
    auto* f = new (std::nothrow) FileState;
    if (!f) return nullptr;
    f->size = bufferSize;
    return Make(f, path);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bufstream* OpenWriterBufstream(const char* path, uint32_t bufferSize, VrkCommon::IReportHandler* handler,
                               std::shared_ptr<IVrkFormatDataWriterFactory> factory) {
  if (!path || !factory) return nullptr;
  try {
    auto* f = new (std::nothrow) FileState;
    if (!f) return nullptr;
    f->writers = true;
    f->size = bufferSize;
    f->handler = handler;
    f->factory = std::move(factory);
    return Make(f, path);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<KitFile> KitFile::Open(const std::string& path, uint32_t mode, uint32_t minimumWrite,
                                       VrkCommon::IReportHandler* handler,
                                       std::shared_ptr<IVrkFormatDataWriterFactory> factory) {
  if (mode == 0 || (mode & ~(kWriteOnly | kReadWrite | kBinary)) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  std::unique_ptr<KitFile> file(new KitFile);
  file->m_minimumWrite = minimumWrite;
  file->m_handler = handler;
  file->m_factory = factory;
  if (mode & (kWriteOnly | kReadWrite)) {
    if (!factory) {
      errno = EINVAL;
      return nullptr;
    }
    // The factory opens the writer; a read-write file keeps its bytes.
    const uint32_t flags = (mode & kReadWrite) ? kDataWriterKeepContent : 0;
    file->m_writer = factory->CreateDataWriter(path, minimumWrite, handler, flags);
    if (!file->m_writer) {
      errno = EIO;
      return nullptr;
    }
  }
  // kBinary alone means reading only: no writer is made and no factory is needed. Write-only with
  // kBinary gets no reader.
  if ((mode & kReadWrite) || mode == kBinary) {
    file->m_reader.reset(VrkAccessHandler::CreateFileReaderWithSettings(path.c_str(), 0, path));
    if (!file->m_reader) {
      if (file->m_writer) file->m_writer->Close();
      errno = EIO;
      return nullptr;
    }
  }
  return file;
}

KitFile::~KitFile() { Close(); }

int64_t KitFile::Write(const void* data, uint32_t n) {
  if (!m_writer) {
    errno = EINVAL;
    return -1;
  }
  uint32_t written = 0;
  const int e = m_writer->WriteData(data, n, written);
  // An error after some bytes were written returns the partial count, so callers must check for a
  // short count as well as for -1.
  if (e != 0 && written == 0) {
    errno = EIO;
    return -1;
  }
  return written;
}

int64_t KitFile::Read(void* buffer, uint32_t n) {
  if (!m_reader) {
    errno = EINVAL;
    return -1;
  }
  uint32_t got = 0;
  if (m_reader->ReadFile(buffer, n, &got) != 0) {
    errno = EIO;
    return -1;
  }
  return got;
}

int64_t KitFile::Seek(uint64_t offset) {
  bool ok = true;
  // A failed writer seek does not skip the reader's; after -1 the two positions may differ.
  if (m_writer && m_writer->SeekPos(offset) != 0) ok = false;
  if (m_reader && m_reader->SetFilePointer(&offset) != 0) ok = false;
  if (!ok) {
    errno = EIO;
    return -1;
  }
  return static_cast<int64_t>(offset);
}

int KitFile::Close() {
  int result = 0;
  if (m_writer) {
    if (m_writer->Close() != 0) {
      errno = EIO;
      result = -1;
    }
    // Resetting both members makes a repeated Close, such as the destructor's after an explicit
    // one, do nothing and return 0.
    m_writer.reset();
  }
  if (m_reader) {
    m_reader->Close();
    m_reader.reset();
  }
  return result;
}

}  // namespace VrkEncoder
