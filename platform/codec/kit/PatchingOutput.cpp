/*
 * Gives libavformat a seekable output over a stream that can only be appended to. The I/O layer's
 * buffer is emptied through Write, which splits the bytes at m_end into a late patch and a push,
 * while Seek only moves m_position. Failures stick in m_failed until the next Open, and Close
 * reports them after the last flush.
 */
#include "platform/codec/kit/PatchingOutput.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdio>

namespace qvn::platform::codec::kit {

PatchingOutput::~PatchingOutput() { Close(); }

AVIOContext* PatchingOutput::Open(ByteStream* out) {
  Close();
  if (!out || !out->push) return nullptr;
  constexpr int kBuffer = 65536;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
  if (!buffer) return nullptr;
  m_io = avio_alloc_context(buffer, kBuffer, 1, this, nullptr, &Write, &Seek);
  if (!m_io) {
    av_free(buffer);
    return nullptr;
  }
  m_io->seekable = AVIO_SEEKABLE_NORMAL;
  m_out = out;
  m_position = m_end = 0;
  m_failed = false;
  return m_io;
}

bool PatchingOutput::Close() {
  // A repeated Close, such as the destructor's, frees nothing more and gives the earlier result
  // again.
  if (!m_io) return !m_failed;
  avio_flush(m_io);
  if (m_io->error < 0) m_failed = true;
  // The I/O layer may have replaced the buffer: free the one it holds.
  av_freep(&m_io->buffer);
  avio_context_free(&m_io);
  m_out = nullptr;
  return !m_failed;
}

int PatchingOutput::Write(void* opaque, uint8_t* data, int size) {
  auto* o = static_cast<PatchingOutput*>(opaque);
  if (size <= 0) return 0;
  uint32_t n = static_cast<uint32_t>(size);
  // With m_end 100 and m_position 90, a write of 30 patches 10 bytes at offset 90 and pushes 20,
  // leaving both at 120. The patch points into the caller's buffer, so a stream that applies it
  // later needs its own copy.
  if (o->m_position < o->m_end) {
    const auto inside = static_cast<uint32_t>(std::min<uint64_t>(n, o->m_end - o->m_position));
    LatePatch patch{o->m_position, data, inside};
    if (!o->m_out->control || o->m_out->control(o->m_out, 0, kLatePatchRequest, &patch, sizeof patch) != 0) {
      o->m_failed = true;
      return AVERROR(EIO);
    }
    o->m_position += inside;
    data += inside;
    n -= inside;
  }
  if (n > 0) {
    if (o->m_out->push(o->m_out, data, n) != n) {
      o->m_failed = true;
      return AVERROR(EIO);
    }
    o->m_end += n;
    o->m_position += n;
  }
  return size;
}

int64_t PatchingOutput::Seek(void* opaque, int64_t offset, int whence) {
  auto* o = static_cast<PatchingOutput*>(opaque);
  if (whence & AVSEEK_SIZE) return static_cast<int64_t>(o->m_end);
  int64_t to = offset;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: to += static_cast<int64_t>(o->m_position); break;
    case SEEK_END: to += static_cast<int64_t>(o->m_end); break;
    default: return AVERROR(EINVAL);
  }
  // A position past m_end is refused, because pushing from there would put the bytes at m_end
  // instead.
  if (to < 0 || static_cast<uint64_t>(to) > o->m_end) return AVERROR(EINVAL);
  o->m_position = static_cast<uint64_t>(to);
  return to;
}

}  // namespace qvn::platform::codec::kit
