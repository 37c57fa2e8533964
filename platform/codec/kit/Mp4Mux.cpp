// The kit's MP4 and 3GP multiplexer over libavformat's mp4 and 3gp.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/codec/kit/Mp4Mux.h"
#include "platform/codec/kit/MuxFile.h"
#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

namespace {

// The AudioSpecificConfig of an ADTS header; false when it is none.
bool AdtsConfig(const uint8_t* p, uint32_t size, uint8_t config[2], uint32_t& header) {
  // The mask 0xF6 tests the low four sync bits and the two layer bits, and leaves the MPEG version
  // and protection bits free, so a second byte of 0xF1 or 0xF9 passes alike. Seven bytes is the
  // shortest header.
  if (size < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;
  const uint32_t profile = (p[2] >> 6) + 1;  // audio object type
  const uint32_t rate = (p[2] >> 2) & 0x0F;
  const uint32_t channels = ((p[2] & 1) << 2) | (p[3] >> 6);
  // Packed as five bits of object type, four of rate index, four of channels and three zero bits.
  // AAC LC (type 2) at 48 kHz (index 3) in stereo gives 0x11 0x90.
  config[0] = static_cast<uint8_t>((profile << 3) | (rate >> 1));
  config[1] = static_cast<uint8_t>(((rate & 1) << 7) | (channels << 3));
  header = (p[1] & 1) ? 7 : 9;  // protection absent: no CRC
  // A header with nothing behind it is refused, so the size left after skipping it is never zero.
  return header < size;
}

// The configuration of an MPEG-4 Visual stream: the headers before the first
// VOP.
uint32_t VisualConfigSize(const uint8_t* p, uint32_t size) {
  // Stops at the start code 00 00 01 B6; its offset is the length of the headers. A unit that
  // opens with the picture itself gives 0, the same as one without a picture, and Configure
  // refuses both.
  for (uint32_t i = 0; i + 3 < size; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB6) return i;
  return 0;
}

}  // namespace

struct Mp4Muxer {
  struct Track {
    AVStream* stream = nullptr;
    bool video = false;
    bool configured = false;
  };
  // A unit that came before the header could be written. It holds its own copy of the bytes, as it
  // outlives the call that brought it.
  struct Pending {
    int32_t track;
    std::vector<uint8_t> data;
    int64_t index;
    bool key;
  };
  ResourceCallback resources = nullptr;
  AVFormatContext* format = nullptr;
  MuxFile file;  // the file format->pb writes
  AVDictionary* options = nullptr;
  AVPacket* packet = nullptr;
  std::vector<Track> tracks;
  std::vector<Pending> pending;
  bool headerWritten = false;
  // Stays set once a write fails: later units are refused, and the finish leaves out the trailer
  // and returns 1.
  bool failed = false;
  bool finished = false;
};

namespace {

// Needs a valid track index and a written header, since avformat_write_header may replace the
// stream's time base used here.
bool WritePacket(Mp4Muxer* m, int32_t track, const uint8_t* data, uint32_t size, int64_t index, bool key) {
  Mp4Muxer::Track& t = m->tracks[static_cast<size_t>(track)];
  uint32_t skip = 0;
  if (!t.video) {
    uint8_t config[2];
    // Parsed anew for each frame, as the header takes 7 or 9 bytes depending on its CRC. MP4
    // stores the bare AAC frame, so the header is cut off.
    if (!AdtsConfig(data, size, config, skip)) return false;
  }
  AVPacket* p = m->packet;
  if (av_new_packet(p, static_cast<int>(size - skip)) < 0) return false;
  std::memcpy(p->data, data + skip, size - skip);
  p->stream_index = t.stream->index;
  const AVRational unit = t.video ? AVRational{t.stream->avg_frame_rate.den, t.stream->avg_frame_rate.num}
                                  : AVRational{1024, t.stream->codecpar->sample_rate};
  // Counts units, not time: picture 3 at 25 per second in a 1/12800 time base lands on 1536, and
  // AAC frame 10 in a 1/48000 one on 10240.
  p->pts = p->dts = av_rescale_q(index, AVRational{unit.num, unit.den}, t.stream->time_base);
  p->duration = av_rescale_q(1, unit, t.stream->time_base);
  if (key || !t.video) p->flags |= AV_PKT_FLAG_KEY;
  // The format does not take the packet's data: it is let go here.
  const bool written = av_write_frame(m->format, p) >= 0;
  av_packet_unref(p);
  return written;
}

bool Configure(Mp4Muxer::Track& t, const uint8_t* data, uint32_t size) {
  uint8_t adts[2];
  uint32_t header = 0;
  const uint8_t* config = data;
  uint32_t length = 0;
  if (t.video) {
    length = VisualConfigSize(data, size);
  } else if (AdtsConfig(data, size, adts, header)) {
    config = adts;
    length = 2;
  }
  // Nothing has changed yet, so a later unit of the track can still configure it.
  if (length == 0) return false;
  AVCodecParameters* par = t.stream->codecpar;
  // libavcodec requires zeroed padding behind extradata. The stream's parameters own the block,
  // which goes with the format context.
  par->extradata = static_cast<uint8_t*>(av_mallocz(length + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) return false;
  std::memcpy(par->extradata, config, length);
  par->extradata_size = static_cast<int>(length);
  t.configured = true;
  return true;
}

}  // namespace

Mp4Muxer* Mp4MuxerCreate(ResourceCallback resources, const char* path, const Mp4MuxSettings* settings) {
  if (!path || !settings || settings->container > k3gpFile) return nullptr;
  auto* m = new (std::nothrow) Mp4Muxer;
  if (!m) return nullptr;
  m->resources = resources;
  m->packet = av_packet_alloc();
  const char* name = settings->container == k3gpFile ? "3gp" : "mp4";
  if (!m->packet || avformat_alloc_output_context2(&m->format, nullptr, name, path) < 0 || !m->format ||
      !m->file.Open(m->format, path)) {
    PrintKitError(resources, "MP4 file could not be made");
    Mp4MuxerFree(m);
    return nullptr;
  }
  // Kept until avformat_write_header takes it. With faststart, the trailer step moves the index to
  // the front in a second pass over the file.
  if (settings->moovFirst) av_dict_set(&m->options, "movflags", "+faststart", 0);
  return m;
}

int32_t Mp4MuxerAddVideo(Mp4Muxer* m, uint32_t width, uint32_t height, int32_t rateNum, int32_t rateDen,
                         uint32_t sarNum, uint32_t sarDen) {
  if (!m || m->headerWritten || width == 0 || height == 0 || rateNum <= 0 || rateDen <= 0) return -1;
  AVStream* st = avformat_new_stream(m->format, nullptr);
  if (!st) return -1;
  // Only a wish: the format may choose another time base when the header is written.
  st->time_base = AVRational{rateDen, rateNum};
  st->avg_frame_rate = AVRational{rateNum, rateDen};
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = AV_CODEC_ID_MPEG4;
  st->codecpar->codec_tag = 0;
  st->codecpar->width = static_cast<int>(width);
  st->codecpar->height = static_cast<int>(height);
  if (sarNum && sarDen) {
    st->sample_aspect_ratio = AVRational{static_cast<int>(sarNum), static_cast<int>(sarDen)};
    st->codecpar->sample_aspect_ratio = st->sample_aspect_ratio;
  }
  m->tracks.push_back({st, true, false});
  return static_cast<int32_t>(m->tracks.size() - 1);
}

int32_t Mp4MuxerAddAudio(Mp4Muxer* m, uint32_t sampleRate, uint32_t channels) {
  if (!m || m->headerWritten || sampleRate == 0 || channels == 0 || channels > 8) return -1;
  AVStream* st = avformat_new_stream(m->format, nullptr);
  if (!st) return -1;
  st->time_base = AVRational{1, static_cast<int>(sampleRate)};
  st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  st->codecpar->codec_id = AV_CODEC_ID_AAC;
  st->codecpar->sample_rate = static_cast<int>(sampleRate);
  // Must agree with the 1024 samples per frame from which WritePacket computes audio times.
  st->codecpar->frame_size = 1024;
  av_channel_layout_default(&st->codecpar->ch_layout, static_cast<int>(channels));
  m->tracks.push_back({st, false, false});
  return static_cast<int32_t>(m->tracks.size() - 1);
}

int32_t Mp4MuxerWrite(Mp4Muxer* m, int32_t track, const uint8_t* data, uint32_t size, int64_t index, bool key) {
  if (!m || m->failed || m->finished || track < 0 || track >= static_cast<int32_t>(m->tracks.size()) || !data ||
      size == 0)
    return 1;
  Mp4Muxer::Track& t = m->tracks[static_cast<size_t>(track)];
  if (!t.configured && !Configure(t, data, size)) {
    PrintKitError(m->resources, "MP4 track configuration not found in its first unit");
    return 1;
  }
  if (!m->headerWritten) {
    // Returns 0 for a unit that is only queued. With video 0, video 1, then audio 0, the third
    // call writes the header and all three in arrival order. av_write_frame does not interleave
    // tracks, so the caller's order is the file's.
    m->pending.push_back({track, std::vector<uint8_t>(data, data + size), index, key});
    for (const auto& other : m->tracks)
      if (!other.configured) return 0;
    if (avformat_write_header(m->format, &m->options) < 0) {
      PrintKitError(m->resources, "MP4 header could not be written");
      m->failed = true;
      return 1;
    }
    m->headerWritten = true;
    for (const auto& p : m->pending)
      if (!WritePacket(m, p.track, p.data.data(), static_cast<uint32_t>(p.data.size()), p.index, p.key)) m->failed = true;
    m->pending.clear();
    return m->failed ? 1 : 0;
  }
  if (!WritePacket(m, track, data, size, index, key)) {
    m->failed = true;
    return 1;
  }
  return 0;
}

int32_t Mp4MuxerFinish(Mp4Muxer* m) {
  if (!m || m->finished) return 1;
  m->finished = true;
  if (!m->headerWritten) m->failed = true;  // a track never got a unit
  if (!m->failed && av_write_trailer(m->format) < 0) m->failed = true;
  // Buffered data is flushed here, so a late write error still counts. The pointer becomes null,
  // which keeps Mp4MuxerFree from closing it again.
  if (m->format && m->format->pb && avio_closep(&m->format->pb) < 0) m->failed = true;
  m->file.Close();
  return m->failed ? 1 : 0;
}

// Also takes a half-built muxer from a failed create. Without a finish no trailer is written. The
// output is closed first because avformat_free_context does not do it.
void Mp4MuxerFree(Mp4Muxer* m) {
  if (!m) return;
  if (m->format) {
    if (m->format->pb) avio_closep(&m->format->pb);
    avformat_free_context(m->format);
  }
  av_dict_free(&m->options);
  av_packet_free(&m->packet);
  delete m;
}

}  // namespace qvn::platform::codec::kit
