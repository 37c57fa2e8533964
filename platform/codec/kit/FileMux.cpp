/*
 * Turns the units that encoders announce on their pipes into tracks of a libavformat container.
 * Adding an input hooks a control handler into the pipe's read side; when an end code arrives, the
 * handler drains that unit into one shared buffer and hands it on as packets. The first unit opens
 * the output and writes the header, so output and tracks have to be added before the encoders
 * start. A failure on the way is remembered in a flag and reported when the file is finished.
 * Finishing writes the trailer, closes the output and gives the pipes their old handlers back.
 */
#include "platform/codec/kit/FileMux.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codec/kit/KitEncoders.h"
#include "platform/codec/kit/MuxFile.h"
#include "platform/codec/kit/PatchingOutput.h"

namespace qvn::platform::codec::kit {

namespace {

// Reads one 32-bit word of a side-channel message, or 0 when the message is too short: with size
// 8, index 1 needs 8 bytes and is read, while index 2 needs 12 and gives 0. The copy spares data
// from having to be aligned.
uint32_t Word(const void* data, uint32_t size, uint32_t index) {
  if (!data || size < 4 * (index + 1)) return 0;
  uint32_t v = 0;
  std::memcpy(&v, static_cast<const uint8_t*>(data) + 4 * index, 4);
  return v;
}

// Takes n bytes out of a pipe's read side.
bool Take(ByteStream* s, uint32_t n, std::vector<uint8_t>& out) {
  out.clear();
  const uint32_t chunk = s->chunkSize ? s->chunkSize(s) : n;
  while (out.size() < n) {
    // A request is capped at the pipe's chunk size, since a ring can only join that much across
    // its end into one contiguous window. With a chunk of 4, a unit of 10 bytes is taken as 4, 4
    // and 2.
    const uint32_t want = std::min<uint32_t>({s->freeSpace(s), chunk ? chunk : n, n - static_cast<uint32_t>(out.size())});
    if (want == 0) return false;
    const uint8_t* window = s->request(s, want);
    if (!window) return false;
    out.insert(out.end(), window, window + want);
    // Confirmed only after the copy, because the window is the pipe's own storage and confirming
    // lets the writer reuse it. Pieces confirmed before a later failure stay consumed.
    s->confirm(s, want);
  }
  return true;
}

}  // namespace

struct FileMux {
  struct Input {
    FileMux* mux = nullptr;
    ByteStream* stream = nullptr;
    // The handler found on the pipe, kept so that FileMuxDone can put it back; OnUnit does not
    // forward to it.
    uint32_t (*previous)(ByteStream*, uint32_t, uint32_t, void*, uint32_t) = nullptr;
    bool video = false;
    uint32_t channels = 0;
    int firstTrack = 0;  // the stream of the first channel
    // Samples per channel written so far, which is the next packet's timestamp in 1/48000 s.
    int64_t samples = 0;
    // Set by kPicture and used when the matching kPictureEnd arrives.
    uint32_t pictureType = 0, reference = 0;
  };
  FileMuxSettings settings{};
  std::string path;
  MuxFile file;  // the file at path
  ByteStream* out = nullptr;  // the caller's output, in place of path
  PatchingOutput sink;
  AVFormatContext* format = nullptr;
  std::vector<std::unique_ptr<Input>> inputs;
  int videoTrack = -1;
  bool headerWritten = false;
  bool failed = false;
  int64_t decoded = 0;  // pictures in decode order
  int64_t gopBase = 0;  // pictures displayed before the current GOP
  // Shared by the inputs, so its contents hold only within one OnUnit call.
  std::vector<uint8_t> unit;

  bool Open();
  void WritePicture(Input& in, const std::vector<uint8_t>& bytes);
  void WriteAudio(Input& in, const std::vector<uint8_t>& bytes);
  static uint32_t OnUnit(ByteStream* s, uint32_t, uint32_t code, void* data, uint32_t size);
};

// Runs before each write but does its work once; after the header is out it returns at once.
bool FileMux::Open() {
  if (headerWritten) return true;
  if (failed || !format) return false;
  if (out) {
    format->pb = sink.Open(out);
    if (!format->pb) {
      failed = true;
      return false;
    }
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
  } else if (!(format->oformat->flags & AVFMT_NOFILE) && !file.Open(format, path)) {
    failed = true;
    return false;
  }
  AVDictionary* options = nullptr;
  if (settings.container == kFileMuxMp4) av_dict_set(&options, "movflags", "+faststart", 0);
  const int r = avformat_write_header(format, &options);
  // libavformat leaves the options it did not use in the dictionary, so it is freed whether or not
  // the header succeeded.
  av_dict_free(&options);
  if (r < 0) {
    failed = true;
    return false;
  }
  headerWritten = true;
  return true;
}

void FileMux::WritePicture(Input& in, const std::vector<uint8_t>& bytes) {
  if (!Open()) return;
  // Display times from the temporal reference within the GOP; decode times
  // run two pictures behind (B pictures between references).
  if (in.pictureType == 1 && decoded > 0) gopBase = decoded;
  AVPacket* p = av_packet_alloc();
  if (!p || av_new_packet(p, static_cast<int>(bytes.size())) < 0) {
    av_packet_free(&p);
    failed = true;
    return;
  }
  std::memcpy(p->data, bytes.data(), bytes.size());
  p->stream_index = videoTrack;
  p->dts = decoded;
  // The 2 keeps display at or after decode when B pictures are reordered. For I P B B with
  // references 0, 3, 1, 2, dts runs 0, 1, 2, 3 and pts 2, 5, 3, 4; without it the first B would be
  // shown at 1 but decoded at 2.
  p->pts = gopBase + in.reference + 2;
  if (p->pts < p->dts) p->pts = p->dts;
  p->duration = 1;
  if (in.pictureType == 1) p->flags |= AV_PKT_FLAG_KEY;
  // Writing the header may change a stream's time base, so times counted in frames are converted
  // to the one now in force.
  av_packet_rescale_ts(p, AVRational{settings.rateDen, settings.rateNum}, format->streams[videoTrack]->time_base);
  // The call takes over the packet's data even when it fails; the free below releases only the
  // emptied packet.
  if (av_interleaved_write_frame(format, p) < 0) failed = true;
  av_packet_free(&p);
  ++decoded;
}

void FileMux::WriteAudio(Input& in, const std::vector<uint8_t>& bytes) {
  if (!Open() || in.channels == 0) return;
  const uint32_t width = settings.bitsPerSample == 24 ? 3 : 2;
  // Channels lie one after the other, so each has an equal share of the unit. For 2 channels of 24
  // bits, 11520 bytes give parts of 5760 bytes, or 1920 samples.
  const std::size_t part = bytes.size() / in.channels;
  const int64_t samples = static_cast<int64_t>(part / width);
  for (uint32_t c = 0; c < in.channels; ++c) {
    AVPacket* p = av_packet_alloc();
    if (!p || av_new_packet(p, static_cast<int>(part)) < 0) {
      av_packet_free(&p);
      failed = true;
      return;
    }
    std::memcpy(p->data, bytes.data() + c * part, part);
    p->stream_index = in.firstTrack + static_cast<int>(c);
    p->pts = p->dts = in.samples;
    p->duration = samples;
    p->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(p, AVRational{1, 48000}, format->streams[p->stream_index]->time_base);
    if (av_interleaved_write_frame(format, p) < 0) failed = true;
    av_packet_free(&p);
  }
  in.samples += samples;
}

// Called from within the encoder's announcement, so the unit is written before the encoder goes
// on. A nonzero result tells the sender that writing failed.
uint32_t FileMux::OnUnit(ByteStream* s, uint32_t, uint32_t code, void* data, uint32_t size) {
  auto* in = static_cast<Input*>(s->driveContext);
  if (!in) return 0;
  FileMux& m = *in->mux;
  switch (code) {
    case unit_aux::kPicture:
      in->pictureType = Word(data, size, 0);
      in->reference = Word(data, size, 1);
      return 0;
    case unit_aux::kPictureEnd:
    case unit_aux::kAudioUnitEnd: {
      const uint32_t n = Word(data, size, 0);
      if (!Take(s, n, m.unit)) {
        m.failed = true;
        return 1;
      }
      if (in->video) m.WritePicture(*in, m.unit);
      else m.WriteAudio(*in, m.unit);
      return m.failed ? 1 : 0;
    }
    default:
      return 0;
  }
}

int32_t FileMuxDefaults(FileMuxSettings* s, int32_t container) {
  if (!s || (container != kFileMuxMxf && container != kFileMuxMp4)) return kKitBadSettings;
  *s = FileMuxSettings{container, 25, 1, 1920, 1080, 50000000, 24, 0, 0};
  return kKitOk;
}

int32_t FileMuxCheck(const FileMuxSettings* s) {
  if (!s || (s->container != kFileMuxMxf && s->container != kFileMuxMp4)) return kKitBadSettings;
  if (s->rateNum <= 0 || s->rateDen <= 0 || s->width == 0 || s->height == 0) return kKitBadSettings;
  if (s->bitsPerSample != 16 && s->bitsPerSample != 24) return kKitBadSettings;
  return kKitOk;
}

// The caller owns the result and releases it with FileMuxFree.
FileMux* FileMuxCreate(const FileMuxSettings* s) {
  if (FileMuxCheck(s) != kKitOk) return nullptr;
  auto m = std::make_unique<FileMux>();
  m->settings = *s;
  // XDCAM EX files are QuickTime-family MP4: its PCM tracks need the mov writer.
  const char* name = s->container == kFileMuxMxf ? "mxf" : "mov";
  if (avformat_alloc_output_context2(&m->format, nullptr, name, nullptr) < 0 || !m->format) return nullptr;
  return m.release();
}

int32_t FileMuxAddOutput(FileMux* m, const char* path) {
  if (!m || !path || !*path) return kKitBadSettings;
  m->path = path;
  // The context frees its url itself, so the old one is released here and the new one must come
  // from libavutil's allocator.
  av_freep(&m->format->url);
  m->format->url = av_strdup(path);  // the second pass of an MP4 re-opens it
  return m->format->url ? kKitOk : kKitEncodeFailed;
}

int32_t FileMuxAddOutputStream(FileMux* m, ByteStream* out) {
  if (!m || !out || !out->push || m->settings.container != kFileMuxMxf || m->headerWritten) return kKitBadSettings;
  m->out = out;
  m->path.clear();
  return kKitOk;
}

int32_t FileMuxAddVideo(FileMux* m, ByteStream* readSide) {
  if (!m || !readSide || m->videoTrack >= 0 || m->headerWritten) return kKitBadSettings;
  AVStream* st = avformat_new_stream(m->format, nullptr);
  if (!st) return kKitEncodeFailed;
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = AV_CODEC_ID_MPEG2VIDEO;
  st->codecpar->width = static_cast<int>(m->settings.width);
  st->codecpar->height = static_cast<int>(m->settings.height);
  st->codecpar->bit_rate = m->settings.bitRate;
  st->time_base = AVRational{m->settings.rateDen, m->settings.rateNum};
  st->avg_frame_rate = AVRational{m->settings.rateNum, m->settings.rateDen};
  // Video added as the first input always gets a start timecode; added after audio, only when
  // startFrame is not 0.
  if (m->inputs.empty() || m->settings.startFrame) {
    char tc[32];
    // Rounds to the whole rate that timecode counts in: 30000/1001 gives 30500 / 1001 = 30. At 25
    // frames/s, startFrame 90000 becomes 01:00:00:00.
    const int fps = (m->settings.rateNum + m->settings.rateDen / 2) / m->settings.rateDen;
    const uint32_t f = m->settings.startFrame;
    std::snprintf(tc, sizeof tc, "%02u:%02u:%02u%c%02u", f / (3600u * fps) % 24, f / (60u * fps) % 60, f / fps % 60,
                  m->settings.dropFrame ? ';' : ':', f % fps);
    av_dict_set(&m->format->metadata, "timecode", tc, 0);
  }
  m->videoTrack = st->index;
  auto in = std::make_unique<FileMux::Input>();
  in->mux = m;
  in->stream = readSide;
  in->video = true;
  in->previous = readSide->control;
  // The input lives on the heap, so this pointer stays valid when the inputs vector grows.
  readSide->driveContext = in.get();
  readSide->control = &FileMux::OnUnit;
  m->inputs.push_back(std::move(in));
  return kKitOk;
}

int32_t FileMuxAddAudio(FileMux* m, ByteStream* readSide, uint32_t channels) {
  if (!m || !readSide || channels == 0 || channels > 8 || m->headerWritten) return kKitBadSettings;
  auto in = std::make_unique<FileMux::Input>();
  in->mux = m;
  in->stream = readSide;
  in->channels = channels;
  in->previous = readSide->control;
  for (uint32_t c = 0; c < channels; ++c) {
    AVStream* st = avformat_new_stream(m->format, nullptr);
    if (!st) return kKitEncodeFailed;
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    st->codecpar->codec_id = m->settings.bitsPerSample == 24 ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S16LE;
    st->codecpar->sample_rate = 48000;
    av_channel_layout_default(&st->codecpar->ch_layout, 1);
    st->codecpar->bits_per_coded_sample = static_cast<int>(m->settings.bitsPerSample);
    st->codecpar->block_align = static_cast<int>(m->settings.bitsPerSample / 8);
    st->time_base = AVRational{1, 48000};
    // The channels' streams are made in a row, so WriteAudio finds a channel's track by adding its
    // number to this index.
    if (c == 0) in->firstTrack = st->index;
  }
  readSide->driveContext = in.get();
  readSide->control = &FileMux::OnUnit;
  m->inputs.push_back(std::move(in));
  return kKitOk;
}

// Works once: the context is gone afterwards, and a second call returns kKitNotStarted. The pipes
// must still exist, as their handlers are restored here.
int32_t FileMuxDone(FileMux* m, int32_t abort) {
  if (!m || !m->format) return kKitNotStarted;
  int32_t r = m->failed ? kKitEncodeFailed : kKitOk;
  // The trailer also drains packets still queued for interleaving, so it has to come before the
  // output is closed. It is valid only after a written header.
  if (m->headerWritten && !abort && av_write_trailer(m->format) < 0) r = kKitEncodeFailed;
  if (m->out) {
    if (!m->sink.Close()) r = kKitEncodeFailed;
    m->format->pb = nullptr;
  } else if (m->format->pb && !(m->format->oformat->flags & AVFMT_NOFILE)) {
    avio_closep(&m->format->pb);
    m->file.Close();
  }
  for (auto& in : m->inputs) {
    in->stream->control = in->previous;
    in->stream->driveContext = nullptr;
  }
  avformat_free_context(m->format);
  m->format = nullptr;
  return r;
}

// A multiplexer not yet finished is ended as an abort, without a trailer, which also unhooks the
// pipes before their inputs are deleted.
void FileMuxFree(FileMux* m) {
  if (!m) return;
  if (m->format) FileMuxDone(m, 1);
  delete m;
}

}  // namespace qvn::platform::codec::kit
