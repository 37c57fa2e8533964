// 60 s of 1080i H.264 (libx264) and two AAC streams through the memory
// writer, against the same packets muxed by libavformat's ismv muxer into a
// null output. The counter "ratio" (writer time / baseline time) is the
// figure to watch; the target is 1.5 or less.

#include "zokservices/muxersmooth/SmoothStreamingMemWriter.h"

#include "testsupport/testsupport.h"
#include "zok/core/capi/byte_writer_callbacks.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Test material shared by both benchmarks. The constructor encodes the clips with the ffmpeg
// command, cuts them into pictures and AAC frames, and wraps these in sample containers in the
// order a live source would deliver them.
struct Fixture {
  // The libavformat benchmark opens the files again by path, so the directory has to last as long
  // as the fixture.
  qvn::testsupport::TempDir dir{"qvn-ssfbench-"};
  std::vector<std::shared_ptr<const zok::ISampleContainer>> frames;  // audio-only and video-only, in feeding order
  std::string video, audio;

  Fixture() {
    video = dir.FileString("v.h264");
    audio = dir.FileString("a.aac");
    auto run = [](const std::string& args) {
      const auto r = qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y " + args);
      if (!r.Ok()) throw std::runtime_error("ffmpeg " + args + ": " + r.err);
    };
    run("-f lavfi -i testsrc2=size=1920x1080:rate=25 -t 60 -c:v libx264 -preset ultrafast -b:v 8M -bf 0 -g 25 "
        "-flags +ildct+ilme -x264-params tff=1 -bsf:v h264_metadata=aud=insert -f h264 " + video);
    // One second longer than the video, so that audio does not run out before the last picture.
    run("-f lavfi -i sine=frequency=440:sample_rate=48000 -t 61 -ac 2 -c:a aac -b:a 128k -f adts " + audio);
    const Bytes es = Read(video), aac = Read(audio);
    std::vector<std::size_t> starts;
    // Each picture begins with an access unit delimiter (type 9) because the encoding command
    // inserts one, so these offsets are the picture boundaries.
    for (std::size_t i = 0; i + 4 < es.size(); ++i)
      if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 0 && es[i + 3] == 1 && (es[i + 4] & 0x1F) == 9) starts.push_back(i);
    std::vector<Bytes> adts;
    for (std::size_t i = 0; i + 7 <= aac.size();) {
      // The 13-bit ADTS frame length is spread over three bytes and includes the header. Bytes 00
      // 2E 7F give 0 + 368 + 3 = 371.
      const std::size_t len = ((aac[i + 3] & 0x03u) << 11) | (static_cast<std::size_t>(aac[i + 4]) << 3) | (aac[i + 5] >> 5);
      // A length below 7 cannot hold the header, and a length of 0 would keep the loop in place
      // forever.
      if (len < 7 || i + len > aac.size()) break;
      adts.emplace_back(aac.begin() + static_cast<long>(i), aac.begin() + static_cast<long>(i + len));
      i += len;
    }
    static const auto creator = zok::CreateTrackCreatorIdentifier("bench");
    const auto videoTrack = zok::CreateTrack("v", 100, zok::kContentVideo, 1, creator);
    const auto a1 = zok::CreateTrack("a1", 1, zok::kContentAudio, 2, creator);
    const auto a2 = zok::CreateTrack("a2", 2, zok::kContentAudio, 2, creator);
    std::size_t slot = 0;
    for (std::size_t n = 0; n < starts.size(); ++n) {
      // Feeds the AAC frames that start before picture n ends. Picture 0 ends at 40 ms, so slots 0
      // and 1 (0 and 21.3 ms) precede it. The writer therefore has audio in hand whenever a
      // picture completes a chunk.
      while (slot < adts.size() && slot * 1024.0 / 48000.0 < (n + 1) / 25.0) {
        auto c = zok::CreateSampleContainer();
        for (const auto& track : {a1, a2})
          c->AddSample(zok::CreateAudioSample(zok::CreateAudioParameters(zok::ACodecFamily_AAC), zok::CreateChannelInfo(track, {0, 1}),
                                              zok::CreateBuffer(adts[slot].data(), static_cast<std::uint32_t>(adts[slot].size())),
                                              zok::TimeLimits(0, 1, 48000, 1)));
        frames.push_back(c);
        ++slot;
      }
      // A picture runs up to the next delimiter, the last one to the end of the stream.
      const std::size_t end = n + 1 < starts.size() ? starts[n + 1] : es.size();
      auto params = std::make_shared<zok::H264VideoParameters>();
      // Matches the key frame interval of 25 in the encoding command.
      params->SetVideoFrameType(n % 25 == 0 ? zok::video_frame_type_I : zok::video_frame_type_P);
      auto c = zok::CreateSampleContainer();
      c->AddSample(zok::CreateVideoSample(params, zok::CreateChannelInfo(videoTrack, {0}),
                                          zok::CreateBuffer(es.data() + starts[n], static_cast<std::uint32_t>(end - starts[n])),
                                          zok::TimeLimits(0, 1, 25, 1)));
      frames.push_back(c);
    }
  }

  static Bytes Read(const std::string& path) {
    const std::string s = qvn::testsupport::ReadFile(path);
    return Bytes(s.begin(), s.end());
  }
};

// Built on the first call, which both benchmarks make ahead of their timed loops, so encoding is
// not measured.
Fixture& TheFixture() {
  static Fixture f;
  return f;
}

std::size_t g_bytes = 0;
// Stands in for a receiver at almost no cost. Operation 1 is a write; returning 0 tells the writer
// that open, write and close succeeded.
int CountBytes(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t op, std::uintptr_t, std::uintptr_t size,
               std::uintptr_t, std::uintptr_t) {
  if (op == 1) g_bytes += size;
  return 0;
}

// Seconds per iteration of the libavformat run. Benchmarks run in order of registration, so that
// one has to be registered first; if it is filtered out, this stays 0 and no ratio is given.
double g_baselineSeconds = 0;

// Claiming the full size makes libavformat treat the bytes as written.
int Discard(void*, std::uint8_t*, int size) { return size; }

// The same streams demuxed once, then muxed by libavformat into a null output.
void BM_LibavformatIsmvCopy(benchmark::State& state) {
  Fixture& f = TheFixture();
  std::vector<AVPacket*> packets;
  std::vector<AVFormatContext*> inputs;
  // The audio file is opened twice to give two audio streams, as in the memory writer's run.
  for (const std::string& path : {f.video, f.audio, f.audio}) {
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(in, nullptr) < 0) {
      state.SkipWithError("cannot read the fixture");
      return;
    }
    inputs.push_back(in);
  }
  struct Timed {
    AVPacket* pkt;
    int stream;
  };
  std::vector<Timed> order;
  for (int s = 0; s < 3; ++s) {
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(inputs[s], pkt) >= 0) {
      // The clone holds its own reference to the data, so the packet can be released and used for
      // the next read.
      order.push_back({av_packet_clone(pkt), s});
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "ismv", nullptr);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(65536));
    out->pb = avio_alloc_context(buffer, 65536, 1, nullptr, nullptr, Discard, nullptr);
    // Marks the I/O context as ours, which is why it is freed by hand after the trailer.
    out->flags |= AVFMT_FLAG_CUSTOM_IO;
    for (int s = 0; s < 3; ++s) {
      AVStream* st = avformat_new_stream(out, nullptr);
      avcodec_parameters_copy(st->codecpar, inputs[s]->streams[0]->codecpar);
      // The tag from the input container may not suit ismv; 0 lets the muxer choose.
      st->codecpar->codec_tag = 0;
      st->time_base = inputs[s]->streams[0]->time_base;
    }
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "movflags", "+isml+frag_keyframe", 0);
    // In microseconds: 2 s, the length of 50 frames at the fixture's 25 per second.
    av_dict_set(&opts, "frag_duration", "2000000", 0);
    if (avformat_write_header(out, &opts) < 0) {
      state.SkipWithError("ismv header failed");
      break;
    }
    av_dict_free(&opts);
    for (const Timed& t : order) {
      // Rescaling changes the timestamps in place, so each iteration works on a clone and the
      // stored packets stay fit for the next one.
      AVPacket* p = av_packet_clone(t.pkt);
      p->stream_index = t.stream;
      // Writing the header may change an output stream's time base, so the conversion reads it
      // only afterwards.
      av_packet_rescale_ts(p, inputs[t.stream]->streams[0]->time_base, out->streams[t.stream]->time_base);
      av_write_frame(out, p);
      av_packet_free(&p);
    }
    av_write_trailer(out);
    // Freed through the context because libavformat may have replaced the buffer allocated above.
    av_freep(&out->pb->buffer);
    avio_context_free(&out->pb);
    avformat_free_context(out);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  g_baselineSeconds = seconds / static_cast<double>(state.iterations());
  for (Timed& t : order) av_packet_free(&t.pkt);
  for (AVFormatContext* in : inputs) avformat_close_input(&in);
}
BENCHMARK(BM_LibavformatIsmvCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MemoryWriter(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::uint32_t number = zok::RegisterByteWriterCallback(&CountBytes, 0);
  // The number goes into the address in hexadecimal, 26 as 0x1A, and the context must repeat the 0
  // given at registration for the address to resolve.
  const std::string address = "ByteWriterCallback1://0x" + [&] {
    char t[16];
    std::snprintf(t, sizeof(t), "%X", number);
    return std::string(t);
  }() + ",0x0";
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // A writer can be closed only once, so each iteration makes its own. Set-up and closing are
    // timed, as they are for the baseline.
    SmoothStreamingMemWriter w(50, SSF::WriterConfigInfo{});
    WriterInit init;
    init.videoSystem = 3;
    init.progressive = false;
    // Four channels taken as stereo pairs give two streams, one for each audio sample in a
    // container.
    init.audioChannels = 4;
    init.stereo = true;
    init.width = 1920;
    init.height = 1080;
    init.bitRate = 8000000;
    init.aspectRatio = 3;
    if (w.Open(address) != 0 || w.Initialize(init) != 0) {
      state.SkipWithError("writer set-up failed");
      break;
    }
    for (const auto& frame : f.frames) w.WriteFrame(frame);
    w.CloseWriter();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // Reached after a failed set-up too, since the loop is left with break.
  zok::UnregisterByteWriterCallback(number);
  const double mine = seconds / static_cast<double>(state.iterations());
  // The byte counter runs on over all iterations, hence the division.
  state.counters["bytes"] = static_cast<double>(g_bytes) / static_cast<double>(state.iterations());
  if (g_baselineSeconds > 0) state.counters["ratio"] = mine / g_baselineSeconds;
}
BENCHMARK(BM_MemoryWriter)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
