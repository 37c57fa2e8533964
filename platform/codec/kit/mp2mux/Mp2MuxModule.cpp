// The kit's MPEG multiplexer over libavformat's mpegts, mpeg, vob and dvd.
// Units arrive on the inputs' side channels with 27 MHz stamps and are
// written as given (no added delay); the transport stream goes out through
// the output byte stream.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/codec/kit/Mp2Mux.h"

#define QVN_MUX_API extern "C" __attribute__((visibility("default")))

namespace kit = qvn::platform::codec::kit;

namespace {

// The clock of incoming stamps and unit durations; UnitArrived rescales from it to the stream's
// own time base.
constexpr AVRational kKitClock{1, 27000000};
// 65424 bytes, a whole number of 188-byte transport packets.
constexpr int kIoBufferSize = 188 * 348;

// A row's position in the table is the preset number callers pass, so reordering rows changes what
// stored settings mean. A mux rate of 0 stands for variable rate.
struct Preset {
  const char* name;
  uint32_t muxRate;
  uint32_t patPeriodMs;
};
constexpr Preset kPresets[] = {
    {"MPEG-2 transport stream, variable rate", 0, 100},
    {"MPEG-2 transport stream, 20 Mbit/s", 20000000, 100},
    {"MPEG-2 transport stream, 40 Mbit/s", 40000000, 100},
    {"Broadcast transport stream, 15 Mbit/s", 15000000, 40},
    {"Broadcast transport stream, 8 Mbit/s", 8000000, 40},
    {"HTTP streaming transport stream", 0, 100},
};

using Printer = void (*)(const char*, ...);

// Looks the printer up by name at the time of the error and stays silent when there is no callback
// or no printer. The text goes through "%s", so a percent sign in it is not read as a format.
void PrintError(kit::ResourceCallback resources, const std::string& text) {
  if (!resources) return;
  if (auto* print = reinterpret_cast<Printer>(resources("err_printf"))) print("%s", text.c_str());
}

// Returns the reason the settings are refused, or null when they pass. A mux rate of 0 passes as
// variable; otherwise it has to lie between 1000000 and 200000000, and the table period between 10
// and 1000 ms, bounds included.
const char* Refusal(const kit::mp2muxer_set_struct& s) {
  if (s.preset < 0 || s.preset >= static_cast<int32_t>(std::size(kPresets))) return "unknown preset";
  if (s.muxRate != 0 && (s.muxRate < 1000000 || s.muxRate > 200000000)) return "mux rate out of range";
  if (s.patPeriodMs < 10 || s.patPeriodMs > 1000) return "table period out of range";
  if (s.container > kit::kMuxDvdProgramStream) return "unknown multiplex";
  return nullptr;
}

// Anything that is not a program stream maps to mpegts; Refusal has already turned away values
// above the last known container.
const char* FormatName(uint32_t container) {
  switch (container) {
    case kit::kMuxMpeg1ProgramStream: return "mpeg";
    case kit::kMuxMpeg2ProgramStream: return "vob";
    case kit::kMuxDvdProgramStream: return "dvd";
    default: return "mpegts";
  }
}

}  // namespace

struct kit::MP2Muxer {
  // State of one elementary stream. The input's driveContext points here, so the object has to
  // keep its address while the input is attached.
  struct Input {
    MP2Muxer* owner = nullptr;
    ByteStream* stream = nullptr;
    mp2mux_stream_set_struct settings{};
    int index = 0;
    // Stamps of the latest unit in 27 MHz ticks, the base from which a unit without its own stamps
    // is counted on.
    int64_t lastPts = 0, lastDts = 0;
    bool stamped = false;
    std::vector<uint8_t> unit;
  };

  ResourceCallback resources = nullptr;
  mp2muxer_set_struct settings{};
  ByteStream* output = nullptr;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  // Collected by InitStream and handed to avformat_write_header, which leaves the entries it did
  // not use; Free releases those.
  AVDictionary* options = nullptr;
  AVPacket* packet = nullptr;
  std::vector<std::unique_ptr<Input>> inputs;
  bool headerWritten = false;
  bool finished = false;
  // Set on a header, packet, trailer or output error and not cleared again. Later units are then
  // read but not written, and Done reports 1.
  bool failed = false;
};

namespace {

// The AVIO write callback. A push that takes fewer bytes than offered counts as a failure, since
// the rest is not offered again.
int WriteOut(void* opaque, uint8_t* data, int size) {
  auto* m = static_cast<kit::MP2Muxer*>(opaque);
  const auto n = static_cast<uint32_t>(size);
  if (!m->output || !m->output->push || m->output->push(m->output, data, n) != n) {
    m->failed = true;
    return AVERROR(EIO);
  }
  return size;
}

// Runs on the first unit, or in Done when no unit came, so that streams can be added until then.
// Callers test failed first, which keeps a failed header from being tried again.
bool WriteHeader(kit::MP2Muxer* m) {
  if (m->headerWritten) return true;
  if (avformat_write_header(m->format, &m->options) < 0) {
    PrintError(m->resources, "Multiplex header could not be written");
    m->failed = true;
    return false;
  }
  m->headerWritten = true;
  return true;
}

// Copies the unit's bytes out of the input (fewer when the input has fewer).
void ReadUnit(kit::ByteStream* s, uint32_t size, std::vector<uint8_t>& unit) {
  unit.clear();
  // A chunk size of 0 is raised to 1 so that it does not end the loop early. A unit of 10000 bytes
  // with a chunk of 4096 is read as 4096, 4096 and 1808.
  const uint32_t chunk = std::max<uint32_t>(s->chunkSize(s), 1);
  while (unit.size() < size) {
    const uint32_t n = std::min({s->freeSpace(s), chunk, static_cast<uint32_t>(size - unit.size())});
    if (n == 0) break;
    const uint8_t* window = s->request(s, n);
    if (!window) break;
    unit.insert(unit.end(), window, window + n);
    // Confirmed after the copy, because the window belongs to the stream.
    s->confirm(s, n);
  }
}

// Side channel handler of each input: takes a unit's description, reads its bytes from the same
// stream and hands them to libavformat as one packet. Codes other than the two unit ends return 0
// untouched.
[[maybe_unused]] uint32_t UnitArrived(kit::ByteStream* s, uint32_t, uint32_t code, void* data, uint32_t size) {
  auto* in = static_cast<kit::MP2Muxer::Input*>(s->driveContext);
  if (!in || (code != kit::kMuxVideoUnitEnd && code != kit::kMuxAudioUnitEnd)) return 0;
  kit::MP2Muxer* m = in->owner;
  if (!data || size < 4) return 1;
  kit::Mp2MuxUnit info{};
  // A shorter message fills only the front of info; the remaining fields stay zero.
  std::memcpy(&info, data, std::min<size_t>(size, sizeof info));
  if (size >= sizeof info) {
    in->lastPts = info.pts;
    in->lastDts = info.dts;
  } else if (in->stamped) {
    // A message too short to hold stamps continues from the previous unit by one duration. If the
    // very first unit is such a message, it keeps the stamp 0 and the next one gets unitDuration.
    in->lastPts += in->settings.unitDuration;
    in->lastDts += in->settings.unitDuration;
  }
  in->stamped = true;
  // Read before the state is tested, so the bytes leave the input even when the unit is dropped
  // and the next unit starts at the right place.
  ReadUnit(s, info.size, in->unit);
  if (m->failed || m->finished || !WriteHeader(m)) return 1;
  AVStream* st = m->format->streams[in->index];
  AVPacket* p = m->packet;
  if (av_new_packet(p, static_cast<int>(in->unit.size())) < 0) return 1;
  std::memcpy(p->data, in->unit.data(), in->unit.size());
  p->stream_index = in->index;
  // The time base is read after the header is written, as avformat_write_header may change it. At
  // 1/90000 the factor is 300: a stamp of 900900 becomes 3003.
  p->pts = av_rescale_q(in->lastPts, kKitClock, st->time_base);
  p->dts = av_rescale_q(in->lastDts, kKitClock, st->time_base);
  p->duration = av_rescale_q(in->settings.unitDuration, kKitClock, st->time_base);
  // Audio units can each be decoded from, so they are marked as key whatever their flags say.
  const bool audio = in->settings.streamType == kit::kMuxAacAdts || in->settings.streamType == kit::kMuxMpegAudio;
  if (audio || (info.flags & kit::kMuxUnitKey)) p->flags |= AV_PKT_FLAG_KEY;
  // Takes over the packet's reference and leaves it blank, which is why one packet serves all
  // units.
  if (av_interleaved_write_frame(m->format, p) < 0) {
    PrintError(m->resources, "Multiplex packet could not be written");
    m->failed = true;
    return 1;
  }
  return 0;
}

// Stands in for UnitArrived once the multiplexer is gone, so the stream still has a function to
// call.
uint32_t Ignore(kit::ByteStream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }

}  // namespace

// Resets the whole struct before applying the preset, so earlier values do not survive. A bad
// preset number returns null and leaves the struct as it was.
QVN_MUX_API const char* mpegOutMP2MuxDefaults(kit::mp2muxer_set_struct* settings, int32_t preset) {
  if (!settings || preset < 0 || preset >= static_cast<int32_t>(std::size(kPresets))) return nullptr;
  *settings = kit::mp2muxer_set_struct{};
  settings->preset = preset;
  settings->muxRate = kPresets[preset].muxRate;
  settings->patPeriodMs = kPresets[preset].patPeriodMs;
  return kPresets[preset].name;
}

QVN_MUX_API int32_t mpegOutMP2MuxChkSettings(kit::ResourceCallback resources, const kit::mp2muxer_set_struct* settings,
                                             uint32_t, void*) {
  if (!settings) return 1;
  if (const char* why = Refusal(*settings)) {
    PrintError(resources, std::string("Multiplexer settings refused: ") + why);
    return 1;
  }
  return 0;
}

// Applies the same check as ChkSettings and copies the settings. The result cannot take streams
// until InitStream has made its format context.
QVN_MUX_API kit::MP2Muxer* mpegOutMP2MuxNew(kit::ResourceCallback resources, const kit::mp2muxer_set_struct* settings) {
  if (!settings || mpegOutMP2MuxChkSettings(resources, settings, 0, nullptr) != 0) return nullptr;
  auto* m = new (std::nothrow) kit::MP2Muxer;
  if (!m) return nullptr;
  m->resources = resources;
  m->settings = *settings;
  m->packet = av_packet_alloc();
  if (!m->packet) {
    delete m;
    return nullptr;
  }
  return m;
}

QVN_MUX_API int32_t mpegOutMP2MuxInitStream(kit::MP2Muxer* m, kit::mp2mux_ext_set_struct* ext, kit::ByteStream* output) {
  // An existing format context means the multiplexer is already initialised, so a second call is
  // refused.
  if (!m || !output || m->format) return 1;
  const char* format = FormatName(m->settings.container);
  if (avformat_alloc_output_context2(&m->format, nullptr, format, nullptr) < 0 || !m->format) return 1;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  m->io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 1, m, nullptr, &WriteOut, nullptr) : nullptr;
  if (!m->io) {
    // Puts format back to null, so the call can be repeated after this failure.
    av_free(buffer);
    avformat_free_context(m->format);
    m->format = nullptr;
    return 1;
  }
  m->format->pb = m->io;
  // Tells libavformat that the I/O context is the caller's; Free releases it separately.
  m->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  m->output = output;
  // The options further down belong to the mpegts muxer; program streams take just the mux rate.
  if (m->settings.container != kit::kMuxTransportStream) {
    if (m->settings.muxRate) av_dict_set_int(&m->options, "muxrate", m->settings.muxRate, 0);
    return 0;
  }
  const kit::mp2mux_ext_set_struct e = ext ? *ext : kit::mp2mux_ext_set_struct{};
  // The stamps are written as given.
  av_dict_set(&m->options, "mpegts_copyts", "1", 0);
  // Every unit is a PES packet of its own, with its own stamps.
  av_dict_set_int(&m->options, "pes_payload_size", 0, 0);
  av_dict_set_int(&m->options, "mpegts_service_id", e.programNumber ? e.programNumber : 1, 0);
  av_dict_set_int(&m->options, "mpegts_pmt_start_pid", e.pmtPid ? e.pmtPid : 0x1000, 0);
  av_dict_set_int(&m->options, "mpegts_start_pid", e.firstPid ? e.firstPid : 0x100, 0);
  if (m->settings.muxRate) av_dict_set_int(&m->options, "muxrate", m->settings.muxRate, 0);
  // The option is in seconds: 40 ms is passed as "0.040000".
  av_dict_set(&m->options, "pat_period", std::to_string(m->settings.patPeriodMs / 1000.0).c_str(), 0);
  return 0;
}

#ifndef QVN_MP2MUX_WITHOUT_ADD_STREAM
QVN_MUX_API int32_t mpegOutMP2MuxAddStream(kit::MP2Muxer* m, kit::mp2mux_stream_set_struct* settings,
                                           kit::ByteStream* input) {
  // Streams have to be in place before the header is written, so InitStream comes first and the
  // first unit closes the list.
  if (!m || !settings || !input || !m->format || m->headerWritten) return 1;
  AVCodecID id = AV_CODEC_ID_NONE;
  AVMediaType type = AVMEDIA_TYPE_VIDEO;
  switch (settings->streamType) {
    case kit::kMuxH264: id = AV_CODEC_ID_H264; break;
    case kit::kMuxMpeg2Video: id = AV_CODEC_ID_MPEG2VIDEO; break;
    case kit::kMuxMpeg1Video: id = AV_CODEC_ID_MPEG1VIDEO; break;
    case kit::kMuxAacAdts: id = AV_CODEC_ID_AAC, type = AVMEDIA_TYPE_AUDIO; break;
    case kit::kMuxMpegAudio: id = AV_CODEC_ID_MP2, type = AVMEDIA_TYPE_AUDIO; break;
    default: PrintError(m->resources, "Unknown elementary stream type"); return 1;
  }
  // 0 leaves the choice to the muxer. PIDs below 16 are reserved for tables and 0x1FFF marks null
  // packets, so 16 to 0x1FFE are accepted.
  if (settings->pid != 0 && (settings->pid < 16 || settings->pid >= 0x1FFF)) return 1;
  if (type == AVMEDIA_TYPE_AUDIO && (settings->sampleRate == 0 || settings->channels == 0)) return 1;
  AVStream* st = avformat_new_stream(m->format, nullptr);
  if (!st) return 1;
  st->id = static_cast<int>(settings->pid);
  st->time_base = AVRational{1, 90000};
  st->codecpar->codec_type = type;
  st->codecpar->codec_id = id;
  if (type == AVMEDIA_TYPE_VIDEO) {
    st->codecpar->width = static_cast<int>(settings->width);
    st->codecpar->height = static_cast<int>(settings->height);
    if (settings->rateNum && settings->rateDen)
      st->avg_frame_rate = AVRational{static_cast<int>(settings->rateNum), static_cast<int>(settings->rateDen)};
  }
  if (type == AVMEDIA_TYPE_AUDIO) {
    st->codecpar->sample_rate = static_cast<int>(settings->sampleRate);
    av_channel_layout_default(&st->codecpar->ch_layout, static_cast<int>(settings->channels));
  }
  auto in = std::make_unique<kit::MP2Muxer::Input>();
  in->owner = m;
  in->stream = input;
  in->settings = *settings;
  in->index = st->index;
  // The Input is held by unique_ptr, so this pointer stays good when the vector grows.
  input->driveContext = in.get();
  input->control = &UnitArrived;
  m->inputs.push_back(std::move(in));
  return 0;
}
#endif

QVN_MUX_API int32_t mpegOutMP2MuxDone(kit::MP2Muxer* m, int32_t abort) {
  if (!m || !m->format || m->finished) return 1;
  // Set first, so units that arrive from now on are drained and not written, and a second Done is
  // refused.
  m->finished = true;
  if (!abort && !m->failed && WriteHeader(m) && av_write_trailer(m->format) < 0) m->failed = true;
  // Also done after an abort. The flush can itself fail in WriteOut, so failed is read afterwards.
  if (m->io) avio_flush(m->io);
  return m->failed ? 1 : 0;
}

// Writes nothing: bytes still in the I/O buffer are lost unless Done has flushed them. The
// attached inputs have to be alive here, as their callbacks are reset.
QVN_MUX_API void mpegOutMP2MuxFree(kit::MP2Muxer* m) {
  if (!m) return;
  // The inputs outlive the multiplexer: they get their side channel back.
  for (auto& in : m->inputs) {
    in->stream->driveContext = nullptr;
    in->stream->control = &Ignore;
  }
  if (m->format) avformat_free_context(m->format);
  if (m->io) {
    // Freed through the context and not through the pointer from InitStream, as libavformat may
    // have replaced the buffer.
    av_freep(&m->io->buffer);
    avio_context_free(&m->io);
  }
  av_dict_free(&m->options);
  av_packet_free(&m->packet);
  delete m;
}
