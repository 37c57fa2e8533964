/*
 * Implements the codec kit's stream record as a set of plain functions over one buffer and one
 * data writer. Opening fills the record's function pointers and hangs the state on impl, from
 * which each function that needs it fetches it again. Bytes come in either by Request and Confirm,
 * where the caller fills the buffer in place, or by Copy; both hand the buffer to the writer when
 * it runs out of room. Done writes the remainder and destroys the writer, and Free deletes the
 * state and the record, so the result of Done has to be read between the two.
 */
#include "vrktranscoder/codecstreams/DataWriterStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace VrkEncoder {

namespace kit = qvn::platform::codec::kit;

namespace {

constexpr std::uint32_t kFileNameQuery = 0x00F00002;

// The cast is unchecked, so the record must be one that OpenDataWriterStream filled in.
DataWriterStream* StateOf(kit::ByteStream* s) { return s ? static_cast<DataWriterStream*>(s->impl) : nullptr; }

// Writes n bytes; false unless the writer took them all.
bool WriteOut(DataWriterStream* d, const std::uint8_t* data, std::uint32_t n) {
  std::uint32_t written = 0;
  return d->writer->WriteData(data, n, written) == 0 && written == n;
}

// Fill never exceeds size, so the subtraction cannot wrap.
std::uint32_t FreeSpace(kit::ByteStream* s) {
  DataWriterStream* d = StateOf(s);
  return d ? d->size - d->fill : 0;
}

// Hands out n contiguous bytes without counting them; only Confirm moves the fill. With size 64
// and fill 40, a request for 24 gets buffer + 40, while 25 first writes out the 40 bytes and then
// gets the start of the buffer.
std::uint8_t* Request(kit::ByteStream* s, std::uint32_t n) {
  DataWriterStream* d = StateOf(s);
  // A window larger than the buffer cannot be served.
  if (!d || n > d->size) return nullptr;
  if (d->fill + n <= d->size) return d->buffer.get() + d->fill;
  if (d->fill > 0 && !WriteOut(d, d->buffer.get(), d->fill)) return nullptr;
  d->fill = 0;
  return d->buffer.get();
}

// All or nothing: a count beyond the free room returns 0 and leaves the fill alone, which keeps
// fill within size.
std::uint32_t Confirm(kit::ByteStream* s, std::uint32_t n) {
  DataWriterStream* d = StateOf(s);
  if (!d || n > d->size - d->fill) return 0;
  d->fill += n;
  return n;
}

std::uint32_t Copy(kit::ByteStream* s, const std::uint8_t* data, std::uint32_t n) {
  DataWriterStream* d = StateOf(s);
  if (!d || (!data && n > 0)) return 0;
  // Strictly less, so an exact fit is written out at once and Copy does not leave a full buffer
  // behind.
  if (d->fill + n < d->size) {
    std::memcpy(d->buffer.get() + d->fill, data, n);
    d->fill += n;
    return n;
  }
  // Tops up the buffer first to keep the byte order, then writes whole blocks straight from the
  // caller's data. With size 64, fill 0 and n 160: 64 go through the buffer, 64 directly, and 32
  // stay buffered.
  const std::uint32_t head = d->size - d->fill;
  std::memcpy(d->buffer.get() + d->fill, data, head);
  if (!WriteOut(d, d->buffer.get(), d->size)) return 0;
  d->fill = 0;
  std::uint32_t at = head;
  while (n - at >= d->size) {
    if (!WriteOut(d, data + at, d->size)) return 0;
    at += d->size;
  }
  std::memcpy(d->buffer.get(), data + at, n - at);
  d->fill = n - at;
  return n;
}

std::uint32_t ChunkSize(kit::ByteStream* s) {
  DataWriterStream* d = StateOf(s);
  return d ? d->chunk : 0;
}

std::uint32_t Control(kit::ByteStream* s, std::uint32_t, std::uint32_t request, void* data, std::uint32_t size) {
  DataWriterStream* d = StateOf(s);
  if (!d || request != kFileNameQuery || !data || size == 0) return 0;
  // One byte is kept for the terminator, so a long path is cut: with size 5 it gives 4 characters
  // and returns 4.
  const std::size_t n = std::min<std::size_t>(d->path.size(), size - 1);
  std::memcpy(data, d->path.data(), n);
  static_cast<char*>(data)[n] = '\0';
  return static_cast<std::uint32_t>(n);
}

std::uint32_t Split(kit::ByteStream*) { return 0; }

// Buffered bytes are written out whatever the flag says.
void Done(kit::ByteStream* s, std::int32_t) {
  DataWriterStream* d = StateOf(s);
  if (!d) return;
  bool ok = d->fill == 0 || WriteOut(d, d->buffer.get(), d->fill);
  d->fill = 0;
  // Close runs even after a failed write, and either failure marks the stream as failed.
  if (d->writer->Close() != 0) ok = false;
  // A null writer is the sign that Done has run; Free and FinishDataWriterStream test it so as not
  // to run Done again.
  d->writer.reset();
  d->writeFailed = !ok;
  // The state stays until free so that the outcome can be read.
}

void Free(kit::ByteStream* s) {
  if (!s) return;
  DataWriterStream* d = StateOf(s);
  if (d && d->writer) Done(s, 0);
  delete d;
  delete s;
}

}  // namespace

kit::ByteStream* OpenDataWriterStream(const std::string& path, std::uint32_t bufferSize,
                                      std::shared_ptr<IVrkFormatDataWriterFactory> factory) {
  const std::shared_ptr<IVrkFormatDataWriterFactory> writers = std::move(factory);
  if (!writers || bufferSize == 0) return nullptr;
  auto* record = new (std::nothrow) kit::ByteStream{};
  if (!record) return nullptr;
  auto* state = new (std::nothrow) DataWriterStream;
  if (!state) {
    delete record;
    return nullptr;
  }
  state->writer = writers->CreateDataWriter(path, bufferSize);
  if (state->writer) state->buffer.reset(new (std::nothrow) std::uint8_t[bufferSize]);
  if (!state->writer || !state->buffer) {
    delete state;
    delete record;
    return nullptr;
  }
  state->size = state->chunk = bufferSize;
  state->path = path;
  record->freeSpace = &FreeSpace;
  record->request = &Request;
  record->confirm = &Confirm;
  record->push = &Copy;
  record->chunkSize = &ChunkSize;
  record->control = &Control;
  record->split = &Split;
  record->done = &Done;
  record->release = &Free;
  record->flags = 1;
  record->impl = state;
  return record;
}

IVrkDataWriter* DataWriterOf(kit::ByteStream* stream) {
  // The done pointer serves as the type tag: the impl of another kind of stream must not be cast
  // to this state.
  if (!stream || stream->done != &Done) return nullptr;
  DataWriterStream* d = StateOf(stream);
  return d ? d->writer.get() : nullptr;
}

// Clears the caller's pointer up front, since the record is gone on return. Done runs here and not
// through release, because release deletes the state that holds writeFailed. If the codec already
// ran done, its stored outcome is used; for other kinds of stream the result is true.
bool FinishDataWriterStream(kit::ByteStream*& stream) {
  if (!stream) return true;
  kit::ByteStream* s = stream;
  stream = nullptr;
  bool ok = true;
  if (s->done == &Done) {
    DataWriterStream* d = StateOf(s);
    if (d && d->writer) Done(s, 0);
    ok = !(d && d->writeFailed);
  } else if (s->done) {
    s->done(s, 0);
  }
  if (s->release) s->release(s);
  return ok;
}

}  // namespace VrkEncoder
