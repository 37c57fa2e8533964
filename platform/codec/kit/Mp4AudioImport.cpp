#include "platform/codec/kit/Mp4AudioImport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "platform/codec/kit/Mp4TableCheck.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace qvn::platform::codec::kit {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
// Decoded samples before a seek target: AAC frames overlap their
// predecessor, so the frame that reaches the target must not be the first
// one decoded.
constexpr int64_t kPreRoll = 2048;

}  // namespace

struct Mp4AudioImport {
  ResourceCallback resources = nullptr;
  Mp4FileCallbacks callbacks;
  intptr_t handle = -1;
  int64_t filePosition = 0;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int streamIndex = -1;
  Mp4AudioInfo info;
  bool open = false;
  // Sample index of the first decoded sample; frames are placed by their
  // times against it.
  int64_t basePts = 0;
  // The decoded frame being handed out: its first sample's index, how many
  // of its samples are gone.
  bool haveFrame = false;
  int64_t frameStart = 0;
  int64_t frameLength = 0;
  int frameUsed = 0;
  int64_t position = 0;  // next sample to hand out
  bool inputEnded = false;
  bool drained = false;
};

namespace {

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* m = static_cast<Mp4AudioImport*>(opaque);
  const uint32_t n = m->callbacks.read(m->callbacks.context, m->handle, buffer, static_cast<uint32_t>(size));
  if (n == 0) return AVERROR_EOF;
  const uint32_t got = std::min<uint32_t>(n, static_cast<uint32_t>(size));
  m->filePosition += got;
  return static_cast<int>(got);
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<Mp4AudioImport*>(opaque);
  whence &= ~AVSEEK_FORCE;
  // Asked only when wanted: a remote file's size may cost a round trip.
  const auto size = [m]() -> int64_t { return m->callbacks.size ? m->callbacks.size(m->callbacks.context, m->handle) : -1; };
  if (whence == AVSEEK_SIZE) return std::max<int64_t>(size(), -1);
  int64_t target = 0;
  if (whence == SEEK_SET) {
    target = offset;
  } else if (whence == SEEK_CUR) {
    target = m->filePosition + offset;
  } else if (const int64_t end = whence == SEEK_END ? size() : -1; end >= 0) {
    target = end + offset;
  } else {
    return -1;  // the end is not known through the callbacks
  }
  if (target < 0) return -1;
  const auto u = static_cast<uint64_t>(target);
  if (m->callbacks.seek(m->callbacks.context, m->handle, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32)) != 0)
    return -1;
  m->filePosition = target;
  return target;
}

// Up to n bytes of the file from `at`, through the callbacks.
size_t ReadAt(Mp4AudioImport* m, uint64_t at, uint8_t* to, size_t n) {
  const auto low = static_cast<uint32_t>(at);
  const auto high = static_cast<uint32_t>(at >> 32);
  if (m->callbacks.seek(m->callbacks.context, m->handle, low, high) != 0) return 0;
  size_t done = 0;
  while (done < n) {
    const auto want = static_cast<uint32_t>(std::min<size_t>(n - done, uint32_t{1} << 30));
    const uint32_t got = m->callbacks.read(m->callbacks.context, m->handle, to + done, want);
    if (got == 0) break;
    done += std::min<size_t>(got, want);
  }
  return done;
}

void Release(Mp4AudioImport* m) {
  av_frame_free(&m->frame);
  av_packet_free(&m->packet);
  avcodec_free_context(&m->decoder);
  if (m->format) avformat_close_input(&m->format);
  if (m->io) {
    av_freep(&m->io->buffer);
    avio_context_free(&m->io);
  }
  if (m->handle != -1 && m->callbacks.close) m->callbacks.close(m->callbacks.context, m->handle);
  m->handle = -1;
  m->open = false;
  m->haveFrame = false;
  m->info = Mp4AudioInfo{};
}

int64_t SampleOf(const Mp4AudioImport* m, int64_t pts) {
  const AVStream* st = m->format->streams[m->streamIndex];
  return av_rescale_q(pts, st->time_base, AVRational{1, static_cast<int>(m->info.sampleRate)});
}

// The next decoded frame into m->frame; false at the end of the track or on
// a failure of the file.
bool DecodeFrame(Mp4AudioImport* m) {
  for (;;) {
    const int r = avcodec_receive_frame(m->decoder, m->frame);
    if (r == 0) {
      const int64_t pts = m->frame->pts != AV_NOPTS_VALUE ? m->frame->pts : m->frame->best_effort_timestamp;
      // A frame without a time follows the one before.
      m->frameStart = pts != AV_NOPTS_VALUE ? SampleOf(m, pts) - m->basePts : m->frameStart + m->frameLength;
      m->frameLength = m->frame->nb_samples;
      m->frameUsed = 0;
      m->haveFrame = true;
      return true;
    }
    if (r == AVERROR_EOF) {
      m->drained = true;
      return false;
    }
    if (r != AVERROR(EAGAIN)) return false;
    if (m->inputEnded) return false;
    const int got = av_read_frame(m->format, m->packet);
    if (got < 0) {
      m->inputEnded = true;
      avcodec_send_packet(m->decoder, nullptr);
      continue;
    }
    if (m->packet->stream_index == m->streamIndex) {
      // A damaged frame is skipped; the next ones still decode.
      avcodec_send_packet(m->decoder, m->packet);
    }
    av_packet_unref(m->packet);
  }
}

// Interleaved 16-bit samples of channel data, rounded as libswresample does.
int16_t ToS16(float v) {
  const long r = lrintf(v * 32768.0f);
  return static_cast<int16_t>(std::clamp<long>(r, -32768, 32767));
}

// A frame of another channel count than the track's (a damaged stream) keeps
// the track's layout: its extra channels are dropped, missing ones silent.
void CopyOut(const AVFrame* f, int from, int count, int channels, uint8_t* out) {
  auto* dst = reinterpret_cast<int16_t*>(out);
  const auto format = static_cast<AVSampleFormat>(f->format);
  const int present = f->ch_layout.nb_channels;
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < channels; ++c) {
      int16_t v = 0;
      const int s = from + i;
      if (c < present) {
        switch (format) {
          case AV_SAMPLE_FMT_FLTP: v = ToS16(reinterpret_cast<const float*>(f->extended_data[c])[s]); break;
          case AV_SAMPLE_FMT_FLT: v = ToS16(reinterpret_cast<const float*>(f->extended_data[0])[s * present + c]); break;
          case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t*>(f->extended_data[c])[s]; break;
          case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(f->extended_data[0])[s * present + c]; break;
          default: break;
        }
      }
      std::memcpy(dst + static_cast<size_t>(i) * channels + c, &v, 2);
    }
  }
}

}  // namespace

Mp4AudioImport* Mp4AudioImportNew(ResourceCallback resources) {
  auto* m = new (std::nothrow) Mp4AudioImport;
  if (m) m->resources = resources;
  return m;
}

int32_t Mp4AudioImportOpen(Mp4AudioImport* m, const char* path, uint32_t stream, const Mp4FileCallbacks& callbacks) {
  if (!m || !path || stream == 0 || !callbacks.open || !callbacks.read || !callbacks.seek || !callbacks.close) return 1;
  Release(m);
  m->callbacks = callbacks;
  m->handle = callbacks.open(callbacks.context, path);
  if (m->handle == -1) return 1;
  // The demuxer sizes tables from the counts the file declares before it
  // reads them: those the file cannot back refuse it here.
  const std::string problem = CheckMp4Tables(
      [m](uint64_t at, uint8_t* to, size_t n) { return ReadAt(m, at, to, n); },
      callbacks.size ? callbacks.size(callbacks.context, m->handle) : -1);
  if (!problem.empty()) {
    PrintKitError(m->resources, ("MP4 import: file refused: " + problem + "\n").c_str());
    Release(m);
    return 1;
  }
  if (callbacks.seek(callbacks.context, m->handle, 0, 0) != 0) {
    Release(m);
    return 1;
  }
  m->filePosition = 0;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  m->io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, m, ReadPacket, nullptr, SeekFile) : nullptr;
  if (!m->io) {
    av_free(buffer);
    Release(m);
    return 1;
  }
  m->format = avformat_alloc_context();
  if (!m->format) {
    Release(m);
    return 1;
  }
  m->format->pb = m->io;
  const AVInputFormat* mov = av_find_input_format("mov");
  if (avformat_open_input(&m->format, path, mov, nullptr) < 0) {
    m->format = nullptr;  // freed by the failed open
    Release(m);
    return 1;
  }

  uint32_t audio = 0;
  for (unsigned i = 0; i < m->format->nb_streams; ++i) {
    AVStream* st = m->format->streams[i];
    st->discard = AVDISCARD_ALL;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (++audio == stream) m->streamIndex = static_cast<int>(i);
    } else if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && m->info.frameRateDenominator == 0 &&
               st->avg_frame_rate.den > 0 && st->avg_frame_rate.num > 0) {
      m->info.frameRateNumerator = st->avg_frame_rate.num;
      m->info.frameRateDenominator = st->avg_frame_rate.den;
    }
  }
  if (m->streamIndex < 0) {
    Release(m);
    return 1;
  }
  AVStream* st = m->format->streams[m->streamIndex];
  st->discard = AVDISCARD_DEFAULT;
  const AVCodecParameters* par = st->codecpar;
  const AVCodec* codec = par->codec_id == AV_CODEC_ID_AAC ? avcodec_find_decoder(par->codec_id) : nullptr;
  if (!codec || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) {
    Release(m);
    return 1;
  }
  m->decoder = avcodec_alloc_context3(codec);
  m->packet = av_packet_alloc();
  m->frame = av_frame_alloc();
  if (!m->decoder || !m->packet || !m->frame || avcodec_parameters_to_context(m->decoder, par) < 0) {
    Release(m);
    return 1;
  }
  m->decoder->pkt_timebase = st->time_base;
  if (avcodec_open2(m->decoder, codec, nullptr) < 0) {
    Release(m);
    return 1;
  }
  m->info.audioKind = kMp4AudioKindAac;
  m->info.sampleRate = static_cast<uint32_t>(par->sample_rate);
  m->info.channels = static_cast<uint32_t>(par->ch_layout.nb_channels);
  m->info.bytesPerFrame = 2 * m->info.channels;
  m->info.audioTracks = audio;
  m->info.stream = stream;
  m->inputEnded = m->drained = false;
  m->basePts = 0;
  m->position = 0;
  // The first frame fixes where sample 0 is.
  if (!DecodeFrame(m)) {
    Release(m);
    return 1;
  }
  m->basePts = m->frameStart;
  m->frameStart = 0;
  const int64_t duration = st->duration != AV_NOPTS_VALUE ? SampleOf(m, st->duration) : 0;
  m->info.samples = static_cast<uint64_t>(std::max<int64_t>(duration, 0));
  m->open = true;
  return 0;
}

const Mp4AudioInfo* Mp4AudioImportInfo(const Mp4AudioImport* m) { return m && m->open ? &m->info : nullptr; }

uint32_t Mp4AudioImportRead(Mp4AudioImport* m, uint8_t* buffer, uint32_t samples) {
  if (!m || !m->open || !buffer) return 0;
  const int channels = static_cast<int>(m->info.channels);
  uint32_t written = 0;
  while (written < samples) {
    if (!m->haveFrame && !DecodeFrame(m)) break;
    // The encoder's padding after the track's duration is not handed out.
    int64_t frameEnd = m->frameStart + m->frame->nb_samples;
    if (m->info.samples) frameEnd = std::min<int64_t>(frameEnd, static_cast<int64_t>(m->info.samples));
    // Samples before the position (after a seek) are passed over.
    const int64_t from = std::max<int64_t>(m->position, m->frameStart + m->frameUsed);
    if (from >= frameEnd) {
      m->haveFrame = false;
      continue;
    }
    const int offset = static_cast<int>(from - m->frameStart);
    const int count = static_cast<int>(std::min<int64_t>(frameEnd - from, samples - written));
    CopyOut(m->frame, offset, count, channels, buffer + static_cast<size_t>(written) * m->info.bytesPerFrame);
    written += static_cast<uint32_t>(count);
    m->frameUsed = offset + count;
    m->position = from + count;
  }
  return written;
}

int32_t Mp4AudioImportSeekSample(Mp4AudioImport* m, int64_t sample) {
  if (!m || !m->open || sample < 0 || static_cast<uint64_t>(sample) > m->info.samples) return 1;
  const AVStream* st = m->format->streams[m->streamIndex];
  const AVRational perSample{1, static_cast<int>(m->info.sampleRate)};
  // Before the first packet the demuxer goes to the first one, priming
  // frames included, as at the open.
  const int64_t at = av_rescale_q(m->basePts + sample - kPreRoll, perSample, st->time_base);
  if (av_seek_frame(m->format, m->streamIndex, at, AVSEEK_FLAG_BACKWARD) < 0) return 1;
  avcodec_flush_buffers(m->decoder);
  m->haveFrame = false;
  m->inputEnded = m->drained = false;
  m->position = sample;
  return 0;
}

void Mp4AudioImportClose(Mp4AudioImport* m) {
  if (m) Release(m);
}

void Mp4AudioImportFree(Mp4AudioImport* m) {
  if (!m) return;
  Release(m);
  delete m;
}

}  // namespace qvn::platform::codec::kit
