/*
 * Muxes H.264 and AAC samples into fragmented "ismv" output in memory through libavformat, one
 * format context per stream. AddStream turns a format block into codec parameters and writes the
 * header at once; ProcessInput then feeds samples, ProcessOutput cuts what was fed into a
 * fragment, and GetIndex writes the trailer and closes the stream to further input. The muxer's
 * bytes pass through a custom AVIO context into the stream's own vector, from which each output
 * call takes them. Options have to be set before the first stream is added.
 */
#include "platform/ssfkit/SsfKit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace ssfkit {
namespace {

// Written bytes may wait in this buffer, so each taker of collected calls avio_flush first.
constexpr int kIoBufferSize = 64 * 1024;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Held by unique_ptr because its address is the opaque pointer of pb: the object must not move
// once AddStream has made the AVIO context.
struct StreamMux {
  std::uint32_t type = 0;
  AVFormatContext* fmt = nullptr;
  AVIOContext* pb = nullptr;
  std::vector<std::uint8_t> collected;  // what the muxer wrote since the last take
  std::vector<std::uint8_t> header;
  std::vector<std::uint8_t> handedOut;  // the bytes of the last OutputBuffer
  bool finished = false;                // the index was written
  // True from the first sample written after a cut until the next ProcessOutput; fragmentStart
  // means something only while it is set.
  bool fragmentHasSamples = false;
  std::int64_t fragmentStart = 0;
  // Below any valid start, so a first sample at 0 passes the strictly-increasing check of
  // ProcessInput.
  std::int64_t lastStart = -1;
  std::int64_t duration = 0;

  // The format context does not free a caller's pb, and avio_context_free leaves the buffer alone,
  // so all three go separately. The buffer is reached through pb because libavformat may have
  // replaced the one AddStream allocated. No trailer is written here.
  ~StreamMux() {
    if (fmt) avformat_free_context(fmt);
    if (pb) {
      av_freep(&pb->buffer);
      avio_context_free(&pb);
    }
  }
};

int CollectBytes(void* opaque, std::uint8_t* buf, int size) {
  auto* s = static_cast<StreamMux*>(opaque);
  s->collected.insert(s->collected.end(), buf, buf + size);
  return size;
}

// The result lies below kErrorMuxerBase for any input: -22 gives base - 22, and a call that failed
// without a negative code counts as -1. ResultText subtracts the base again.
std::int32_t MuxerError(int averror) { return kErrorMuxerBase + (averror < 0 ? averror : -1); }

// The parameter sets of a sequence header (16-bit big-endian lengths) as an
// AVCDecoderConfigurationRecord with four-byte NAL unit lengths.
bool BuildAvcC(const std::uint8_t* seq, std::uint32_t size, std::vector<std::uint8_t>& avcc) {
  // Example: 00 04 67 42 00 1E 00 02 68 CE holds a four-byte SPS and a two-byte PPS, and gives 01
  // 42 00 1E FF E1 00 04 67 42 00 1E 01 00 02 68 CE.
  std::vector<std::vector<std::uint8_t>> sps, pps;
  std::uint32_t pos = 0;
  while (pos + 2 <= size) {
    const std::uint32_t len = (static_cast<std::uint32_t>(seq[pos]) << 8) | seq[pos + 1];
    pos += 2;
    if (len == 0 || len > size - pos) return false;
    // The low five bits are the NAL unit type: 7 is an SPS, 8 a PPS. Units of other types are
    // dropped without an error.
    const std::uint8_t type = seq[pos] & 0x1F;
    std::vector<std::uint8_t> unit(seq + pos, seq + pos + len);
    if (type == 7) sps.push_back(std::move(unit));
    else if (type == 8) pps.push_back(std::move(unit));
    pos += len;
  }
  // A lone byte left at the end makes pos differ from size. Bytes 1 to 3 of the first SPS are
  // copied below, hence its minimum of four; the SPS count has five bits in the record, the PPS
  // count eight.
  if (pos != size || sps.empty() || pps.empty() || sps[0].size() < 4 || sps.size() > 31 || pps.size() > 255)
    return false;
  avcc = {1, sps[0][1], sps[0][2], sps[0][3], 0xFF, static_cast<std::uint8_t>(0xE0 | sps.size())};
  auto put = [&avcc](const std::vector<std::uint8_t>& u) {
    avcc.push_back(static_cast<std::uint8_t>(u.size() >> 8));
    avcc.push_back(static_cast<std::uint8_t>(u.size()));
    avcc.insert(avcc.end(), u.begin(), u.end());
  };
  for (const auto& u : sps) put(u);
  avcc.push_back(static_cast<std::uint8_t>(pps.size()));
  for (const auto& u : pps) put(u);
  return true;
}

bool SetExtradata(AVCodecParameters* par, const std::uint8_t* data, std::size_t size) {
  // The zeroed padding is required by libavcodec, whose readers may run past the end of the data;
  // extradata_size leaves it out. The parameters own the block, so it is freed with the stream's
  // context.
  par->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) return false;
  std::memcpy(par->extradata, data, size);
  par->extradata_size = static_cast<int>(size);
  return true;
}

// WAVEFORMATEX (18 bytes) + AudioSpecificConfig.
std::int32_t DescribeAudio(const StreamDescription& d, AVCodecParameters* par) {
  if (d.formatBlockSize < 18) return kErrorFormatBlock;
  const std::uint8_t* b = d.formatBlock;
  const std::uint16_t tag = Le16(b);
  const std::uint16_t channels = Le16(b + 2);
  const std::uint32_t rate = Le32(b + 4);
  const std::uint16_t extra = Le16(b + 16);
  // The size check at the top keeps formatBlockSize - 18 from wrapping, so extra is compared with
  // the bytes really present after the fixed part.
  if (tag != 0x00FF || channels == 0 || channels > 8 || rate == 0 || rate > 192000 || extra < 2 ||
      extra > d.formatBlockSize - 18)
    return kErrorFormatBlock;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = AV_CODEC_ID_AAC;
  par->sample_rate = static_cast<int>(rate);
  av_channel_layout_default(&par->ch_layout, channels);
  // Samples per channel in one AAC frame.
  par->frame_size = 1024;
  par->bit_rate = d.bitRate;
  return SetExtradata(par, b + 18, extra) ? kOk : kErrorMemory;
}

// VIDEOINFOHEADER2 (112 bytes with its bitmap header) + the MPEG2VIDEOINFO
// fields; the sequence header starts at 132.
std::int32_t DescribeVideo(const StreamDescription& d, AVCodecParameters* par) {
  // The bitmap header begins at 72 (112 less its 40 bytes), so width, height and compression are
  // read at 76, 80 and 88. The MPEG2VIDEOINFO fields follow at 112, with the sequence header's
  // size at 116 and the flags at 128.
  constexpr std::uint32_t kSequenceAt = 132;
  if (d.formatBlockSize < kSequenceAt) return kErrorFormatBlock;
  const std::uint8_t* b = d.formatBlock;
  const std::int32_t width = static_cast<std::int32_t>(Le32(b + 72 + 4));
  const std::int32_t height = static_cast<std::int32_t>(Le32(b + 72 + 8));
  const std::uint32_t aspectX = Le32(b + 56);
  const std::uint32_t aspectY = Le32(b + 60);
  const std::uint32_t fourcc = Le32(b + 72 + 16);
  const std::uint32_t seqSize = Le32(b + 116);
  const std::uint32_t flags = Le32(b + 128);
  // A negative height, which a bitmap header uses for top-down rows, is refused. For avc1 the
  // flags give the size of the NAL length prefix, which has to be 4 to agree with the record
  // BuildAvcC writes.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || fourcc != 0x31637661u /* avc1 */ ||
      seqSize > d.formatBlockSize - kSequenceAt || flags != 4)
    return kErrorFormatBlock;
  std::vector<std::uint8_t> avcc;
  if (!BuildAvcC(b + kSequenceAt, seqSize, avcc)) return kErrorFormatBlock;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_H264;
  par->width = width;
  par->height = height;
  par->bit_rate = d.bitRate;
  if (aspectX && aspectY && aspectX < 1000 && aspectY < 1000) {
    // Pixel aspect from the picture aspect.
    AVRational sar;
    // A 16:9 picture of 1440x1080 gives 16*1080 : 9*1440 = 17280:12960, reduced to 4:3. With a
    // zero or a value from 1000 up in the pair, the sample aspect stays unset.
    av_reduce(&sar.num, &sar.den, static_cast<std::int64_t>(aspectX) * height,
              static_cast<std::int64_t>(aspectY) * width, 1 << 20);
    par->sample_aspect_ratio = sar;
  }
  return SetExtradata(par, avcc.data(), avcc.size()) ? kOk : kErrorMemory;
}

std::string Narrow(const wchar_t* w) {
  std::string s;
  if (!w) return s;
  for (; *w; ++w) s.push_back(*w < 0x80 ? static_cast<char>(*w) : '?');
  return s;
}

// The result goes between double quotes, so an apostrophe can stay as it is.
std::string XmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The muxer names a track of its stream manifest box after its kind and
// language; the kit's caller names it. The box is a top-level "uuid" box of
// the header, and no offset of the later boxes counts from the file start, so
// it may change size.
void RewriteTrackName(std::vector<std::uint8_t>& header, const std::string& name) {
  static const std::string kParam = "<param name=\"trackName\" value=\"";
  std::size_t pos = 0;
  while (pos + 8 <= header.size()) {
    const std::uint32_t size = (static_cast<std::uint32_t>(header[pos]) << 24) | (header[pos + 1] << 16) |
                               (header[pos + 2] << 8) | header[pos + 3];
    // Sizes 0 (to the end) and 1 (a 64-bit size follows) stop the walk too, leaving the header as
    // the muxer wrote it.
    if (size < 8 || size > header.size() - pos) return;
    if (std::memcmp(&header[pos + 4], "uuid", 4) == 0) {
      const auto begin = header.begin() + static_cast<std::ptrdiff_t>(pos);
      const auto end = begin + size;
      const auto at = std::search(begin, end, kParam.begin(), kParam.end());
      if (at != end) {
        const auto valueBegin = at + static_cast<std::ptrdiff_t>(kParam.size());
        const auto valueEnd = std::find(valueBegin, end, static_cast<std::uint8_t>('"'));
        if (valueEnd == end) return;
        const std::string value = XmlEscaped(name);
        // Only the value's length changes: a 500-byte box whose "video" becomes "camera" is now
        // 501 bytes.
        const std::size_t newSize = size - static_cast<std::size_t>(valueEnd - valueBegin) + value.size();
        // Kept as an index because erase invalidates the iterators at and after the value.
        const auto offset = valueBegin - header.begin();
        header.erase(valueBegin, valueEnd);
        header.insert(header.begin() + offset, value.begin(), value.end());
        for (int i = 0; i < 4; ++i) header[pos + i] = static_cast<std::uint8_t>(newSize >> (24 - 8 * i));
        return;
      }
    }
    pos += size;
  }
}

}  // namespace

struct Muxer {
  std::uint32_t liveMode = 1;
  std::uint32_t manifestBox = 0;
  std::uint32_t forceFragmentElement = 0;
  std::uint32_t variableRate = 1;
  // Ticks per second of sample starts and durations; the default makes a tick 100 ns.
  std::uint64_t timeScale = 10000000;
  std::vector<std::unique_ptr<StreamMux>> streams;

  StreamMux* Stream(std::uint32_t index) { return index < streams.size() ? streams[index].get() : nullptr; }
};

namespace {
// Runs ahead of the argument checks, so a failed call leaves no stale pointer in the caller's
// buffer.
void ClearOut(OutputBuffer* out) {
  if (out) *out = OutputBuffer{};
}

// The stream keeps the bytes, so out->data is valid until the next header, fragment or index taken
// from the same stream, or until DestroyMuxer. A caller that needs them longer has to copy them.
void HandOut(StreamMux& s, std::vector<std::uint8_t>&& bytes, OutputKind kind, std::int64_t startMs, OutputBuffer* out) {
  s.handedOut = std::move(bytes);
  out->data = s.handedOut.empty() ? nullptr : s.handedOut.data();
  out->size = s.handedOut.size();
  out->word4 = kind;
  out->word5 = static_cast<std::uintptr_t>(startMs);
}
}  // namespace

std::int32_t CreateMuxer(Muxer** out) {
  if (!out) return kErrorArgument;
  *out = new (std::nothrow) Muxer;
  return *out ? kOk : kErrorMemory;
}

std::int32_t SetOption(Muxer* muxer, std::uint32_t option, const void* value, std::uint32_t size) {
  if (!muxer || !value) return kErrorArgument;
  if (!muxer->streams.empty()) return kErrorState;  // options shape every stream's header
  if (option == kOptionTimeScale) {
    if (size != 8) return kErrorArgument;
    std::uint64_t v;
    std::memcpy(&v, value, 8);
    // The scale becomes the int denominator of the stream's time base in AddStream, hence the
    // 31-bit ceiling.
    if (v == 0 || v > 0x7FFFFFFF) return kErrorArgument;
    muxer->timeScale = v;
    return kOk;
  }
  if (size != 4) return kErrorArgument;
  std::uint32_t v;
  std::memcpy(&v, value, 4);
  if (v > 1) return kErrorArgument;
  switch (option) {
    case kOptionLiveMode: muxer->liveMode = v; return kOk;
    case kOptionStreamManifestBoxForLiveMode: muxer->manifestBox = v; return kOk;
    case kOptionForceFragmentElement: muxer->forceFragmentElement = v; return kOk;
    case kOptionVariableRate: muxer->variableRate = v; return kOk;
    default: return kErrorArgument;
  }
}

std::int32_t AddStream(Muxer* muxer, const StreamDescription* d, std::uint32_t* outIndex) {
  if (!muxer || !d || !outIndex || (!d->formatBlock && d->formatBlockSize)) return kErrorArgument;
  if (d->streamType != kStreamAudio && d->streamType != kStreamVideo) return kErrorArgument;
  // Until the push at the end the unique_ptr owns everything built, so any early return releases
  // it and leaves the muxer's streams and *outIndex unchanged.
  auto s = std::unique_ptr<StreamMux>(new (std::nothrow) StreamMux);
  if (!s) return kErrorMemory;
  s->type = d->streamType;
  int r = avformat_alloc_output_context2(&s->fmt, nullptr, "ismv", nullptr);
  if (r < 0 || !s->fmt) return MuxerError(r);
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return kErrorMemory;
  s->pb = avio_alloc_context(buffer, kIoBufferSize, 1, s.get(), nullptr, CollectBytes, nullptr);
  if (!s->pb) {
    // No AVIO context owns the buffer yet, so the destructor would not find it.
    av_free(buffer);
    return kErrorMemory;
  }
  s->fmt->pb = s->pb;
  s->fmt->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
  AVStream* st = avformat_new_stream(s->fmt, nullptr);
  if (!st) return kErrorMemory;
  st->time_base = AVRational{1, static_cast<int>(muxer->timeScale)};
  const std::int32_t described =
      d->streamType == kStreamAudio ? DescribeAudio(*d, st->codecpar) : DescribeVideo(*d, st->codecpar);
  if (described < 0) return described;
  const std::string track = d->trackName ? Narrow(d->trackName) : Narrow(d->sourceName);
  if (!track.empty()) av_dict_set(&st->metadata, "title", track.c_str(), 0);
  // Three letters of five bits each, counted from 0x60: 0x15C7 splits into 5, 14 and 7, which is
  // "eng". Zero means no language and sets no tag.
  const char lang[4] = {static_cast<char>(((d->language >> 10) & 0x1F) + 0x60),
                        static_cast<char>(((d->language >> 5) & 0x1F) + 0x60),
                        static_cast<char>((d->language & 0x1F) + 0x60), 0};
  if (d->language) av_dict_set(&st->metadata, "language", lang, 0);
  AVDictionary* opts = nullptr;
  // Fragments only when asked for (ProcessOutput); a live feed carries the
  // stream manifest box in its header.
  av_dict_set(&opts, "movflags", (muxer->liveMode || muxer->manifestBox) ? "+frag_custom+isml" : "+frag_custom", 0);
  r = avformat_write_header(s->fmt, &opts);
  av_dict_free(&opts);
  if (r < 0) return MuxerError(r);
  avio_flush(s->pb);
  // The swap leaves collected empty, so the first fragment does not begin with header bytes.
  s->header.swap(s->collected);
  // A name taken from sourceName reaches only the title tag; the manifest box is renamed for an
  // explicit trackName alone.
  if (d->trackName) RewriteTrackName(s->header, Narrow(d->trackName));
  *outIndex = static_cast<std::uint32_t>(muxer->streams.size());
  muxer->streams.push_back(std::move(s));
  return kOk;
}

std::int32_t GetHeader(Muxer* muxer, const std::uint32_t* indexes, std::uint32_t count, OutputBuffer* out) {
  ClearOut(out);
  if (!muxer || !indexes || count != 1 || !out) return kErrorArgument;
  StreamMux* s = muxer->Stream(indexes[0]);
  if (!s) return kErrorArgument;
  // Copied, since HandOut consumes its bytes: the header can be asked for again, even after
  // GetIndex.
  std::vector<std::uint8_t> copy = s->header;
  HandOut(*s, std::move(copy), kOutputHeader, 0, out);
  return kOk;
}

std::int32_t ProcessInput(Muxer* muxer, std::uint32_t index, const InputSample* in) {
  if (!muxer || !in || (!in->data && in->size)) return kErrorArgument;
  StreamMux* s = muxer->Stream(index);
  if (!s) return kErrorArgument;
  if (s->finished) return kErrorState;
  const std::uint32_t wanted = s->type == kStreamVideo ? kSampleVideo : kSampleAudio;
  // Starts must strictly increase, so a repeated timestamp is refused. They serve as both pts and
  // dts below, which means samples are taken in display order.
  if (in->kind != wanted || in->size == 0 || in->duration <= 0 || in->start < 0 || in->start <= s->lastStart)
    return kErrorArgument;
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return kErrorMemory;
  // The muxer copies the bytes into its fragment buffer.
  pkt->data = const_cast<std::uint8_t*>(in->data);
  pkt->size = static_cast<int>(in->size);
  pkt->pts = pkt->dts = in->start;
  pkt->duration = in->duration;
  pkt->stream_index = 0;
  if (s->type == kStreamAudio || (in->flags & kFlagIPicture)) pkt->flags |= AV_PKT_FLAG_KEY;
  const int r = av_write_frame(s->fmt, pkt);
  // The packet holds no buffer reference, so this frees the packet alone and the sample data stays
  // the caller's.
  av_packet_free(&pkt);
  if (r < 0) return MuxerError(r);
  // Reached only after a successful write, so a sample that failed moves neither the fragment's
  // start nor lastStart.
  if (!s->fragmentHasSamples) s->fragmentStart = in->start;
  s->fragmentHasSamples = true;
  s->lastStart = in->start;
  s->duration = in->start + in->duration;
  return kOk;
}

std::int32_t AdjustDuration(Muxer* muxer, std::uint32_t index, std::int64_t duration) {
  StreamMux* s = muxer ? muxer->Stream(index) : nullptr;
  if (!s || duration < 0) return kErrorArgument;
  if (s->finished) return kErrorState;
  // The samples' own durations already place every fragment; a duration that
  // falls short of the samples fed says the caller lost count.
  if (duration < s->lastStart) return kErrorArgument;
  // Holds only until the next sample, when ProcessInput sets the duration from that sample's end.
  s->duration = duration;
  return kOk;
}

std::int32_t ProcessOutput(Muxer* muxer, std::uint32_t index, OutputBuffer* out) {
  ClearOut(out);
  StreamMux* s = muxer ? muxer->Stream(index) : nullptr;
  if (!s || !out) return kErrorArgument;
  if (s->finished) return kErrorState;
  std::int64_t startMs = 0;
  if (s->fragmentHasSamples) {
    // With frag_custom a null packet is what makes the muxer close the fragment and write it.
    // Without new samples this is skipped, and the call succeeds with whatever was collected,
    // normally nothing.
    const int r = av_write_frame(s->fmt, nullptr);
    if (r < 0) return MuxerError(r);
    avio_flush(s->pb);
    // A start of 20000000 at the default scale gives 2000 ms.
    startMs = av_rescale(s->fragmentStart, 1000, static_cast<std::int64_t>(muxer->timeScale));
    s->fragmentHasSamples = false;
  }
  std::vector<std::uint8_t> bytes;
  bytes.swap(s->collected);
  HandOut(*s, std::move(bytes), kOutputFragment, startMs, out);
  return kOk;
}

std::int32_t GetIndex(Muxer* muxer, const std::uint32_t* indexes, std::uint32_t count, OutputBuffer* out) {
  ClearOut(out);
  if (!muxer || !indexes || count != 1 || !out) return kErrorArgument;
  StreamMux* s = muxer->Stream(indexes[0]);
  if (!s) return kErrorArgument;
  if (s->finished) return kErrorState;
  s->collected.clear();
  // Samples fed after the last output would go out here as one more
  // fragment ahead of the index.
  const int r = av_write_trailer(s->fmt);
  // Set before the result is looked at, because a trailer cannot be written twice: after a failure
  // the stream is closed as well.
  s->finished = true;
  if (r < 0) return MuxerError(r);
  avio_flush(s->pb);
  std::vector<std::uint8_t> bytes;
  bytes.swap(s->collected);
  HandOut(*s, std::move(bytes), kOutputIndex, 0, out);
  return kOk;
}

std::int32_t DestroyMuxer(Muxer* muxer) {
  if (!muxer) return kErrorArgument;
  // Ends the life of every buffer handed out; streams that never reached GetIndex go without an
  // index.
  delete muxer;
  return kOk;
}

std::string ResultText(std::int32_t code) {
  switch (code) {
    case kOk: return "ok";
    case kErrorArgument: return "invalid argument";
    case kErrorState: return "invalid state";
    case kErrorFormatBlock: return "invalid format block";
    case kErrorMemory: return "out of memory";
    default: break;
  }
  // The subtraction restores the libavformat code, so base - 22 is looked up as -22.
  if (code <= kErrorMuxerBase) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code - kErrorMuxerBase, text, sizeof(text));
    return std::string("muxer: ") + text;
  }
  return "unknown";
}

}  // namespace ssfkit
