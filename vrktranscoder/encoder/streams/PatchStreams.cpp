// The streaming stream (UDP mirror plus data writer) and the patch wrappers.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <log4cxx/logger.h>

#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/encoder/streams/FileHandle.h"
#include "vrktranscoder/encoder/streams/KitBufstreams.h"
#include "vrktranscoder/encoder/streams/StagedTarget.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

namespace VrkEncoder {

namespace {

// Zeroed by calloc, so a callback left unset reads as null; the release callbacks pair it with
// std::free.
bufstream* NewRecord() { return static_cast<bufstream*>(std::calloc(1, sizeof(bufstream))); }

// ---- streaming -------------------------------------------------------------

struct StreamingState {
  std::unique_ptr<IVrkDataWriter> writer;
  // Sized once at open and not resized later, since SRequest hands out pointers into it.
  std::vector<uint8_t> buffer;
  // Bytes at the front of the buffer not yet given to the writer; stays 0 when there is no writer.
  uint32_t pending = 0;
  // -1 means no mirror, and Mirror then returns at once.
  int socket = -1;
  sockaddr_in destination{};
  // Sticky: one failed write makes SDone report EIO, even if later writes succeed.
  bool failed = false;
};

StreamingState* Streaming(bufstream* s) { return static_cast<StreamingState*>(s->impl); }

// Cuts the data into datagrams of at most kUdpPayload bytes. The result of sendto is ignored, so a
// mirror that cannot send does not fail the stream.
void Mirror(StreamingState& st, const uint8_t* data, uint32_t n) {
  if (st.socket < 0) return;
  for (uint32_t at = 0; at < n; at += kUdpPayload) {
    const uint32_t piece = std::min(kUdpPayload, n - at);
    ::sendto(st.socket, data + at, piece, 0, reinterpret_cast<const sockaddr*>(&st.destination),
             sizeof st.destination);
  }
}

// A short write counts as a failure, like an error code. Without a writer there is nothing to
// store, which is a success.
bool WriteOut(StreamingState& st, const uint8_t* data, uint32_t n) {
  if (!st.writer || n == 0) return true;
  uint32_t written = 0;
  if (st.writer->WriteData(data, n, written) != 0 || written != n) {
    st.failed = true;
    return false;
  }
  return true;
}

// The count is cleared before the write, so bytes that failed are not tried again; st.failed keeps
// the memory of the loss.
bool FlushPending(StreamingState& st) {
  const uint32_t n = st.pending;
  st.pending = 0;
  return WriteOut(st, st.buffer.data(), n);
}

uint32_t SFreeSpace(bufstream* s) {
  StreamingState& st = *Streaming(s);
  return static_cast<uint32_t>(st.buffer.size()) - st.pending;
}

// Gives room for n contiguous bytes, flushing first if the tail is too short. With a capacity of
// 1000 and 700 pending, a request for 400 writes out the 700 and returns the start of the buffer.
// Null means n exceeds the whole buffer or the flush failed.
uint8_t* SRequest(bufstream* s, uint32_t n) {
  StreamingState& st = *Streaming(s);
  const uint32_t capacity = static_cast<uint32_t>(st.buffer.size());
  if (n > capacity) return nullptr;
  if (st.pending + n <= capacity) return st.buffer.data() + st.pending;
  if (!FlushPending(st)) return nullptr;
  return st.buffer.data();
}

// Takes over the bytes the caller placed at the pointer from SRequest, so no other push or confirm
// may come between the two. Without a writer pending does not advance, and the next request reuses
// the same space.
uint32_t SConfirm(bufstream* s, uint32_t n) {
  StreamingState& st = *Streaming(s);
  n = std::min(n, static_cast<uint32_t>(st.buffer.size()) - st.pending);
  Mirror(st, st.buffer.data() + st.pending, n);
  if (st.writer) st.pending += n;
  return n;
}

uint32_t SCopy(bufstream* s, const uint8_t* data, uint32_t n) {
  StreamingState& st = *Streaming(s);
  Mirror(st, data, n);
  if (!st.writer) return n;  // streaming only: nothing is kept
  const uint32_t capacity = static_cast<uint32_t>(st.buffer.size());
  // Pending bytes go out before the new ones, which keeps the order when a large push bypasses the
  // buffer below. With a capacity of 1000 and 600 pending, a push of 400 flushes the 600 and then
  // buffers the 400.
  if (st.pending + n >= capacity && !FlushPending(st)) return 0;
  if (n >= capacity) return WriteOut(st, data, n) ? n : 0;
  std::memcpy(st.buffer.data() + st.pending, data, n);
  st.pending += n;
  return n;
}

uint32_t SChunk(bufstream* s) { return static_cast<uint32_t>(Streaming(s)->buffer.size()); }
uint32_t SAux(bufstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }
uint32_t SSplit(bufstream*) { return 0; }

// Flushes, closes the writer and the socket, and frees the state. The outcome travels through
// errno: EIO on failure, otherwise the value found on entry. A second call finds no state and
// leaves errno alone.
void SDone(bufstream* s, int32_t) {
  StreamingState* st = Streaming(s);
  if (!st) return;
  const int before = errno;
  bool ok = FlushPending(*st) && !st->failed;
  if (st->writer && st->writer->Close() != 0) ok = false;
  if (st->socket >= 0) ::close(st->socket);
  delete st;
  s->impl = nullptr;
  if (!ok) LOG4CXX_ERROR(EncoderLog(), "Streaming output: writing the data failed");
  errno = ok ? before : EIO;
}

// Finishes the stream first if done was not called, so the pending bytes still reach the writer.
void SFree(bufstream* s) {
  if (s->impl) SDone(s, 0);
  std::free(s);
}

// ---- patches ---------------------------------------------------------------

struct Patch {
  uint64_t offset;
  std::vector<uint8_t> bytes;
};

struct PatchState {
  // Calls are forwarded to it, but the wrapper neither finishes nor frees it. Its data must be in
  // the file before PDone opens that file by name.
  bufstream* inner = nullptr;
  std::string name;
  std::vector<Patch> patches;
  // The raw move record, decoded by Relocate; empty means no move.
  std::vector<uint8_t> relocation;
  // Chooses how OpenHandle reaches the file: through the data writers, or a plain descriptor when
  // false.
  bool writers = false;
  uint32_t bufferSize = 0;
  VrkCommon::IReportHandler* handler = nullptr;
  std::shared_ptr<IVrkFormatDataWriterFactory> factory;
};

PatchState* Patches(bufstream* s) { return static_cast<PatchState*>(s->impl); }
bufstream* Inner(bufstream* s) { return Patches(s)->inner; }

uint32_t PFree(bufstream* s) { return Inner(s)->freeSpace(Inner(s)); }
uint8_t* PRequest(bufstream* s, uint32_t n) { return Inner(s)->request(Inner(s), n); }
uint32_t PConfirm(bufstream* s, uint32_t n) { return Inner(s)->confirm(Inner(s), n); }
uint32_t PCopy(bufstream* s, const uint8_t* p, uint32_t n) { return Inner(s)->push(Inner(s), p, n); }
uint32_t PChunk(bufstream* s) { return Inner(s)->chunkSize(Inner(s)); }
uint32_t PSplit(bufstream* s) { return Inner(s)->split ? Inner(s)->split(Inner(s)) : 0; }

// Reads eight bytes as a little-endian number: 00 14 followed by zeros gives 0x1400, or 5120. The
// caller must make sure that at + 8 lies within the record.
uint64_t Field(const std::vector<uint8_t>& record, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(record[at + i]) << (8 * i);
  return v;
}

// Keeps patches and the move record for PDone instead of passing them on; other codes go to the
// inner stream. The bytes are copied, so the caller's memory need not outlive the call. Patches
// add up, while a later move record replaces the earlier one.
uint32_t PAux(bufstream* s, uint32_t offset, uint32_t code, void* data, uint32_t size) {
  PatchState& st = *Patches(s);
  try {
    if (code == kit_aux::kPatch && size == sizeof(KitPatch) && data) {
      KitPatch patch;
      std::memcpy(&patch, data, sizeof patch);
      if (patch.data || patch.length == 0)
        st.patches.push_back({patch.offset, std::vector<uint8_t>(patch.data, patch.data + patch.length)});
      return 0;
    }
    if (code == kit_aux::kRelocation && data) {
      const auto* r = static_cast<const uint8_t*>(data);
      st.relocation.assign(r, r + size);
      return 0;
    }
  } catch (const std::bad_alloc&) {
    LOG4CXX_ERROR(EncoderLog(), "Late patch dropped: out of memory");
    return 0;
  }
  if (Inner(s)->control) Inner(s)->control(Inner(s), offset, code, data, size);
  return 0;
}

// Patches alone only write: through the data writers no reader is opened.
// An FTP file is patched in a fetched copy (see OpenFetchedHandle).
std::unique_ptr<Handle> OpenHandle(const PatchState& st, const std::string& name) {
  if (!st.writers) return OpenFdHandle(name);
  // A move has to read the file back, which the write-only handle below does not offer.
  if (IsFtpTarget(name) || !st.relocation.empty())
    return OpenDataWriterFileHandle(name, st.bufferSize, st.handler, st.factory);
  return OpenKitWriteHandle(name, st.bufferSize, st.handler, st.factory);
}

// The files the stream wrote: a data writers' target naming several folders
// ("a*b\clip") wrote one copy into each, and each copy gets the patches.
std::vector<std::string> WrittenFiles(const PatchState& st) {
  if (!st.writers) return {st.name};
  std::vector<std::string> files = SplitTargets(st.name);
  if (files.empty()) files.push_back(st.name);
  return files;
}

// Moves the block [E, E+B) to A and the data [D, E) up to end at T.
bool Relocate(Handle& h, const std::vector<uint8_t>& record) {
  if (record.size() < 64) return false;
  // The last field read ends at byte 64, hence the size check above.
  const uint64_t a = Field(record, 8), e = Field(record, 24), b = Field(record, 32), d = Field(record, 48),
                 c = Field(record, 56);
  const uint64_t t = a + b + c;
  if (t <= 5120) return true;
  // Keeps the shift from wrapping below zero, the data range from being reversed, and B within the
  // 32-bit length that Read and Write receive.
  if (d > e || t < e || b > 0xFFFFFFFFu) return false;
  // With A = D = 1000, B = 2000, C = 97000 and E = 98000, T is 100000 and the shift 2000: [1000,
  // 98000) moves to [3000, 100000), and the saved block fills [1000, 3000).
  const uint64_t shift = t - e;
  std::vector<uint8_t> saved(b);
  // The block must be in memory before the loop, whose first writes land on its old place.
  if (!h.Seek(e) || !h.Read(saved.data(), static_cast<uint32_t>(b))) return false;
  constexpr uint64_t kBlock = 1048576;
  std::vector<uint8_t> block(kBlock);
  // Runs from the end backwards because source and destination overlap and the data moves up;
  // going forwards would overwrite bytes not yet read. For 2.5 MiB the pieces are 1, 1 and 0.5
  // MiB.
  for (uint64_t end = e; end > d;) {
    const uint64_t len = std::min(kBlock, end - d);
    const uint64_t from = end - len;
    if (!h.Seek(from) || !h.Read(block.data(), static_cast<uint32_t>(len))) return false;
    if (!h.Seek(from + shift) || !h.Write(block.data(), static_cast<uint32_t>(len))) return false;
    end = from;
  }
  return h.Seek(a) && h.Write(saved.data(), static_cast<uint32_t>(b));
}

// The patches (unless only the move is asked) and the move, on one file.
bool Apply(const PatchState& st, Handle& h, const std::string& name, bool patches) {
  if (patches) {
    // Patches go in before the move, at offsets of the unmoved layout, and in order of arrival, so
    // the later of two overlapping ones wins.
    for (const Patch& p : st.patches) {
      if (!h.Seek(p.offset) || !h.Write(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()))) {
        LOG4CXX_ERROR(EncoderLog(), "Late patch at " << p.offset << " of " << name << " failed");
        return false;
      }
    }
  }
  if (!st.relocation.empty() && !Relocate(h, st.relocation)) {
    LOG4CXX_ERROR(EncoderLog(), "Moving the header of " << name << " failed");
    return false;
  }
  return true;
}

// Reopens each written file for the late changes. An abort drops the patches but still carries out
// a move. A copy that fails does not stop the others, yet any failure ends in EIO.
void PDone(bufstream* s, int32_t abort) {
  PatchState* st = Patches(s);
  if (!st) return;
  const int before = errno;  // library calls may leave errno set on success
  bool ok = true;
  if ((abort == 0 && !st->patches.empty()) || !st->relocation.empty()) {
    for (const std::string& name : WrittenFiles(*st)) {
      std::unique_ptr<Handle> h = OpenHandle(*st, name);
      if (!h) {
        ok = false;
        continue;
      }
      if (!Apply(*st, *h, name, abort == 0)) ok = false;
      if (!h->Close()) ok = false;
    }
  }
  delete st;
  s->impl = nullptr;
  errno = ok ? before : EIO;
}

// Without an earlier done this counts as a normal end, so the collected patches are applied.
void PRelease(bufstream* s) {
  if (s->impl) PDone(s, 0);
  std::free(s);
}

// Takes ownership of st and deletes it on its failure returns; the inner stream is left to the
// caller. Without a preset name the inner stream must report its file name, since PDone can only
// reopen by name.
bufstream* MakePatch(PatchState* st) {
  if (st->name.empty()) {
    char name[2048] = {};
    bufstream* inner = st->inner;
    if (!inner->control || inner->control(inner, 0, kit_aux::kFileName, name, sizeof name) != 0 || name[0] == 0) {
      delete st;
      return nullptr;
    }
    st->name = name;
  }
  bufstream* s = NewRecord();
  if (!s) {
    delete st;
    return nullptr;
  }
  s->freeSpace = &PFree;
  s->request = &PRequest;
  s->confirm = &PConfirm;
  s->push = &PCopy;
  s->chunkSize = &PChunk;
  s->control = &PAux;
  s->split = &PSplit;
  s->done = &PDone;
  s->release = &PRelease;
  s->flags = 0;
  s->impl = st;
  return s;
}

}  // namespace

bufstream* OpenStreamingBufstream(const char* path, uint32_t bufferSize, const char* destination, int port,
                                  std::shared_ptr<IVrkFormatDataWriterFactory> factory) {
  if (bufferSize == 0) return nullptr;
  try {
    auto st = std::make_unique<StreamingState>();
    st->buffer.resize(bufferSize);
    // A null path gives a mirror-only stream: data is sent but not stored.
    if (path) {
      if (!factory) return nullptr;
      st->writer = factory->CreateDataWriter(path, bufferSize);
      if (!st->writer) return nullptr;
    }
    // The mirror is optional: a bad address or a failed socket leaves -1 and a warning, and the
    // stream still opens.
    if (destination && port > 0 && port < 65536) {
      st->destination.sin_family = AF_INET;
      st->destination.sin_port = htons(static_cast<uint16_t>(port));
      if (::inet_pton(AF_INET, destination, &st->destination.sin_addr) == 1)
        st->socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (st->socket < 0) LOG4CXX_WARN(EncoderLog(), "Streaming output: no UDP mirror to " << destination);
    }
    bufstream* s = NewRecord();
    if (!s) {
      // The state does not close its socket when destroyed, so it is done by hand here.
      if (st->socket >= 0) ::close(st->socket);
      return nullptr;
    }
    s->freeSpace = &SFreeSpace;
    s->request = &SRequest;
    s->confirm = &SConfirm;
    s->push = &SCopy;
    s->chunkSize = &SChunk;
    s->control = &SAux;
    s->split = &SSplit;
    s->done = &SDone;
    s->release = &SFree;
    s->flags = 1;
    // From here the record owns the state, and SDone deletes it.
    s->impl = st.release();
    return s;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// For a file reached by a plain descriptor, under the name the inner stream reports.
bufstream* OpenPatchBufstream(bufstream* inner) {
  if (!inner) return nullptr;
  auto* st = new (std::nothrow) PatchState;
  if (!st) return nullptr;
  st->inner = inner;
  return MakePatch(st);
}

bufstream* OpenWriterPatchBufstream(bufstream* inner, uint32_t bufferSize, VrkCommon::IReportHandler* handler,
                                    std::shared_ptr<IVrkFormatDataWriterFactory> factory) {
  if (!inner || !factory) return nullptr;
  auto* st = new (std::nothrow) PatchState;
  if (!st) return nullptr;
  st->inner = inner;
  st->writers = true;
  st->bufferSize = bufferSize;
  st->handler = handler;
  st->factory = std::move(factory);
  return MakePatch(st);
}

// For an inner stream that need not report its file name: the given path is used instead.
bufstream* OpenWriterPatchBufstream(bufstream* inner, const std::string& path, uint32_t bufferSize,
                                    VrkCommon::IReportHandler* handler,
                                    std::shared_ptr<IVrkFormatDataWriterFactory> factory) {
  if (!inner || !factory || path.empty()) return nullptr;
  auto* st = new (std::nothrow) PatchState;
  if (!st) return nullptr;
  try {
    st->name = path;
  } catch (const std::bad_alloc&) {
    delete st;
    return nullptr;
  }
  st->inner = inner;
  st->writers = true;
  st->bufferSize = bufferSize;
  st->handler = handler;
  st->factory = std::move(factory);
  return MakePatch(st);
}

}  // namespace VrkEncoder
