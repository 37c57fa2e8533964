// zokFactory's inputs and the audio filter chains it builds.
// - BM_VideoInputVsFfmpeg: every picture of a 1080p25 H.264 MP4 through
//   CreateVideoInput against "ffmpeg -i FILE -f null -" (start-up included),
//   against the same on one thread ("ratio_one_thread"), and against ffmpeg
//   converting to the packed 4:2:2 our pictures come in ("ratio_yuyv": the
//   null output takes ffmpeg's 4:2:0 pictures unconverted).
// - BM_AudioInputVsFfmpeg: the AAC 44.1 kHz stereo track of a movie through
//   CreateAudioInput at 48 kHz against "ffmpeg -i FILE -map 0:a -ar 48000 -f
//   null -".
// - BM_AacChainAllocations / BM_AacEncoderAllocations: heap allocations
//   (malloc and operator new, libavcodec's included) per pushed frame and
//   its pulls, counted over the frames after the first 50, of the decoder
//   chain the factory builds for AAC 44.1 kHz to 48 kHz (decoder, two
//   resamplers; each resampler gets its stream as the source adapter picks
//   it, which is not counted), and of the encoder it builds for 48 kHz
//   stereo.
//   Beside each, the same frames through libavcodec alone, in the way our
//   codec layer calls it (a reused packet buffer, a reused frame): counters
//   "libavcodec_allocs_per_frame", what its public calls allocate and no
//   caller can avoid, and "ours_per_frame", the rest.
// Counter "ratio" is our time / ffmpeg's. The media (QVN_BENCH_SECONDS
// seconds, 10 when unset) are made once per run in $TMPDIR.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "testsupport/testsupport.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_info.h"
#include "zok/core/params/video_parameters.h"
#include "zokservices/factory/FactoryExports.h"

namespace {
// Counts allocation calls of the whole process, on whatever thread. Constant initialisation makes
// it usable by calls that come before main. It is atomic because codec threads may allocate at the
// same time; it guards no other data, so relaxed increments are enough.
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// Counted allocation functions: glibc's own behind them, so that libavcodec's
// buffers count as well as ours. Exported with default visibility (the tree
// builds hidden), or the libraries' calls would reach libc's directly.
#define QVN_COUNTED __attribute__((visibility("default")))
extern "C" {
// glibc's internal entry points. If the replacements below called malloc by its public name, they
// would call themselves without end. free needs no replacement, since the blocks still come from
// glibc's own heap.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

// The standard library's operator new ends up here as well, so C++ allocations count without a
// replacement of their own.
QVN_COUNTED void* malloc(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
QVN_COUNTED void* calloc(std::size_t n, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
// Counts a call even when the block is resized in place, so the figure is calls and not new
// blocks.
QVN_COUNTED void* realloc(void* p, std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
QVN_COUNTED int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
QVN_COUNTED void* aligned_alloc(std::size_t alignment, std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, n);
}
}

namespace {

using Clock = std::chrono::steady_clock;

std::string Seconds() {
    const char* env = std::getenv("QVN_BENCH_SECONDS");
    return env ? env : "10";
}

// -nostdin keeps ffmpeg from reading the terminal and -y lets it overwrite. A failed run aborts
// the process, since a missing input or the time of a broken run would make the counters
// meaningless.
void MustRun(const std::string& args) {
    if (!qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y " + args).Ok()) std::abort();
}

// The inputs shared by the benchmarks: the two movies, the ADTS copy of the second one's sound,
// and the offset and length of each ADTS frame in bytes. dir is declared first because the paths
// after it are built from it.
struct Media {
    qvn::testsupport::TempDir dir{"qvn-factory-bench-"};
    std::string video = dir.FileString("hd.mp4");
    std::string movie = dir.FileString("tone.mov");
    std::string adts = dir.FileString("tone.aac");
    std::string bytes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;
    Media() {
        MustRun("-f lavfi -i testsrc2=size=1920x1080:rate=25 -t " + Seconds() +
                " -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p '" + video + "'");
        // The two expressions separated by | become the left and right channels. The picture
        // source has no length of its own, so -shortest ends the file with the sound.
        MustRun("-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i \"aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*1000*t):s=44100:d=" +
                Seconds() + "\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 192k -shortest '" + movie + "'");
        // Copying the stream keeps the very AAC frames of the movie and only wraps them in ADTS
        // headers, which give the lengths needed to split them.
        MustRun("-i '" + movie + "' -map 0:a -c:a copy -f adts '" + adts + "'");
        bytes = qvn::testsupport::ReadFile(adts);
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        for (std::uint32_t pos = 0; pos + 7 <= bytes.size();) {
            // The frame length is 13 bits spread over three bytes and includes the header. With
            // bytes 0x80, 0x2E and 0x7F it is 0 + 368 + 3 = 371.
            const std::uint32_t n = (std::uint32_t{p[pos + 3]} & 3) << 11 | std::uint32_t{p[pos + 4]} << 3 | p[pos + 5] >> 5;
            // A length of 0 would leave pos where it is and loop for ever, and one below 7 cannot
            // even hold the header. A frame cut off by the end of the file is dropped.
            if (n < 7 || pos + n > bytes.size()) break;
            frames.emplace_back(pos, n);
            pos += n;
        }
    }
};

Media& Data() {
    static Media m;
    return m;
}

double TimeFfmpeg(const std::string& args) {
    const auto start = Clock::now();
    MustRun(args);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ours and ref are totals over all iterations. Totals of 6 s and 3 s over three iterations give 2
// s, 1 s and ratio 2; the ratio needs no division by the count, since it cancels.
void Report(benchmark::State& state, double ours, double ref) {
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["ffmpeg_s"] = ref / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / ref;
}

std::shared_ptr<zok::PCMAudioParameters> Float(std::uint32_t rate) {
    auto p = std::make_shared<zok::PCMAudioParameters>();
    p->SetPCMType(zok::pcm_type_Float);
    p->SetBitsDepth(32);
    p->SetSampleSize(4);
    p->SetAudioSampleRate(rate);
    return p;
}

// The library's own time column spans the ffmpeg runs too, so the comparison rests on the clock
// readings and counters set here. Each iteration opens a new source and runs the three ffmpeg
// variants on the same file.
void BM_VideoInputVsFfmpeg(benchmark::State& state) {
    Media& m = Data();
    double ours = 0, ref = 0, one = 0, packed = 0;
    std::uint64_t pictures = 0;
    for (auto _ : state) {
        // Taken before the source is created, so opening the file counts for us as process
        // start-up does for ffmpeg.
        const auto start = Clock::now();
        auto source = zok::CreateVideoInput(m.video, 0, "", nullptr);
        const auto info = source->GetDefaultOutput()->GetVideoInfoList().at(0);
        // The request reuses the channel info of the default output, which is why that output is
        // read first. DefineOutput then has to come before the first pull.
        auto request = zok::CreateInfoContainer();
        request->AddInfo(zok::CreateVideoInfo(std::make_shared<zok::RawVideoParameters>(),
                                              zok::CreateChannelInfo(info->GetChannelInfo())));
        source->DefineOutput(request);
        while (auto c = source->GetNextSample()) {
            benchmark::DoNotOptimize(c);
            ++pictures;
        }
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        ref += TimeFfmpeg("-i '" + m.video + "' -f null -");
        one += TimeFfmpeg("-threads 1 -i '" + m.video + "' -f null -");
        packed += TimeFfmpeg("-i '" + m.video + "' -pix_fmt yuyv422 -f null -");
    }
    state.counters["pictures"] = double(pictures) / double(state.iterations());
    state.counters["ratio_one_thread"] = ours / one;
    state.counters["ratio_yuyv"] = ours / packed;
    Report(state, ours, ref);
}

void BM_AudioInputVsFfmpeg(benchmark::State& state) {
    Media& m = Data();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto source = zok::CreateAudioInput(m.movie, 0, nullptr, "", nullptr);
        const auto track = source->GetDefaultOutput()->GetAudioInfoList().at(0)->GetTrack();
        auto request = zok::CreateInfoContainer();
        for (int c : {0, 1}) request->AddInfo(zok::CreateAudioInfo(Float(48000), zok::CreateChannelInfo(track, {c})));
        source->DefineOutput(request);
        while (auto c = source->GetNextSample()) benchmark::DoNotOptimize(c);
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        ref += TimeFfmpeg("-i '" + m.movie + "' -map 0:a -ar 48000 -f null -");
    }
    Report(state, ours, ref);
}

std::shared_ptr<const zok::ITrack> Track() {
    return zok::CreateTrack("t", 0, zok::kContentAudio, 2, zok::CreateTrackCreatorIdentifier(""));
}

// Frames pushed before counting begins, so that one-time allocations for opening and filling
// buffers stay out of the average. The averages divide by the pushes beyond it, so a run needs
// more than 50: the default 10 s give about 430 AAC frames, of which some 380 count.
constexpr std::size_t kWarmUp = 50;

// Allocations per ADTS frame of libavcodec's "aac" decoder alone after the
// warm-up, each frame sent from one reused buffer.
double BareDecodeAllocations(const Media& m) {
    // No stream parameters are set, since each frame still carries its ADTS header and the decoder
    // reads rate and channels from there.
    const AVCodec* codec = avcodec_find_decoder_by_name("aac");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (avcodec_open2(context, codec, nullptr) < 0) std::abort();
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // A 13-bit length is at most 8191 bytes, so 65536 holds any frame and its padding.
    AVBufferRef* unit = av_buffer_alloc(1 << 16);
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < m.frames.size(); ++i) {
        if (i == kWarmUp) before = g_allocations.load();
        const auto [offset, length] = m.frames[i];
        // The decoder may still hold a reference to the last packet's buffer. Overwriting it then
        // would corrupt its input, so the run stops instead.
        if (!av_buffer_is_writable(unit)) std::abort();
        std::memcpy(unit->data, m.bytes.data() + offset, length);
        // libavcodec's bit readers may read past the end of the data and require zeroed padding
        // there.
        std::memset(unit->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        packet->buf = unit;
        packet->data = unit->data;
        packet->size = static_cast<int>(length);
        avcodec_send_packet(context, packet);
        // The packet only borrows unit. Clearing buf first keeps av_packet_unref from releasing
        // the one reference this function holds and reuses for the next frame.
        packet->buf = nullptr;
        av_packet_unref(packet);
        while (avcodec_receive_frame(context, frame) == 0) av_frame_unref(frame);
    }
    const double per = double(g_allocations.load() - before) / double(m.frames.size() - kWarmUp);
    av_buffer_unref(&unit);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return per;
}

// The same for libavcodec's "aac" encoder at 48 kHz stereo, 128 kbit/s, one
// reused frame of 1024 samples a push.
double BareEncodeAllocations(std::size_t pushes) {
    // Rate, channel count and bit rate match the encoder that BM_AacEncoderAllocations requests;
    // the subtraction there is only meaningful while they agree.
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = 48000;
    context->time_base = AVRational{1, 48000};
    context->bit_rate = 128000;
    context->profile = FF_PROFILE_AAC_LOW;
    av_channel_layout_default(&context->ch_layout, 2);
    if (avcodec_open2(context, codec, nullptr) < 0) std::abort();
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = 48000;
    frame->nb_samples = 1024;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    // Both planes in one buffer, as our encoder sends them: one reference.
    frame->buf[0] = av_buffer_alloc(2 * 1024 * sizeof(float) + AV_INPUT_BUFFER_PADDING_SIZE);
    if (frame->buf[0] == nullptr) std::abort();
    for (int c = 0; c < 2; ++c) frame->data[c] = frame->buf[0]->data + c * 1024 * sizeof(float);
    frame->extended_data = frame->data;
    frame->linesize[0] = 1024 * sizeof(float);
    AVPacket* packet = av_packet_alloc();
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < pushes; ++i) {
        if (i == kWarmUp) before = g_allocations.load();
        // If the encoder still holds the last buffer, this gives the frame a new one, which counts
        // as an allocation and moves the data pointers. The planes are therefore looked up again
        // on every push.
        if (av_frame_make_writable(frame) < 0) std::abort();
        for (int c = 0; c < 2; ++c) {
            auto* d = reinterpret_cast<float*>(frame->data[c]);
            for (int k = 0; k < 1024; ++k) d[k] = 0.3f * float(k % 100) / 100.0f;
        }
        avcodec_send_frame(context, frame);
        while (avcodec_receive_packet(context, packet) == 0) av_packet_unref(packet);
    }
    const double per = double(g_allocations.load() - before) / double(pushes - kWarmUp);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return per;
}

// Pushes each AAC frame through the decoder and then through each resampler, with separate totals
// for the two stages. Every iteration builds a fresh chain and so has its own warm-up.
void BM_AacChainAllocations(benchmark::State& state) {
    Media& m = Data();
    const auto track = Track();
    auto aac = std::make_shared<zok::AACAudioParameters>();
    aac->SetAudioSampleRate(44100);
    auto input = zok::CreateInfoContainer();
    input->AddInfo(zok::CreateAudioInfo(aac, zok::CreateChannelInfo(track, {})));
    auto output = zok::CreateInfoContainer();
    for (int c : {0, 1}) output->AddInfo(zok::CreateAudioInfo(Float(48000), zok::CreateChannelInfo(track, {c})));
    // The containers are built once ahead of the loop, so their own allocations stay out of the
    // count, and every iteration pushes the same ones.
    std::vector<std::shared_ptr<const zok::ISampleContainer>> pushes;
    std::int64_t at = 0;
    for (const auto& [offset, length] : m.frames) {
        auto container = zok::CreateSampleContainer();
        container->AddSample(zok::CreateAudioSample(
            aac, zok::CreateChannelInfo(track, {}),
            zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(m.bytes.data()) + offset, length),
            zok::TimeLimits(at, 1, 44100, 1024)));
        // Times are in units of 1/44100 s, 1024 per frame: frame 3 starts at 3072, about 69.7 ms.
        at += 1024;
        pushes.push_back(std::move(container));
    }
    double decoder = 0, resamplers = 0;
    for (auto _ : state) {
        auto chain = zok::CreateAudioDecoderFactory()->CreateMediaFilter(input, output);
        std::uint64_t inDecoder = 0, inResamplers = 0;
        for (std::size_t i = 0; i < pushes.size(); ++i) {
            const bool counted = i >= kWarmUp;
            std::uint64_t before = g_allocations.load();
            chain[0]->PushSample(pushes[i]);
            auto decoded = chain[0]->PopSample();
            if (counted) inDecoder += g_allocations.load() - before;
            // The resamplers sit side by side, not in line: each gets the decoder's output, cut
            // down to its own input media. When the decoder has given nothing, they are still
            // asked for output.
            for (std::size_t k = 1; k < chain.size(); ++k) {
                // The selection is the adapter's, not counted.
                auto matching = decoded ? zok::GetMatchingSamples(decoded, chain[k]->GetInputMedia()) : nullptr;
                before = g_allocations.load();
                if (matching) chain[k]->PushSample(std::move(matching));
                benchmark::DoNotOptimize(chain[k]->PopSample());
                if (counted) inResamplers += g_allocations.load() - before;
            }
        }
        decoder += double(inDecoder) / double(pushes.size() - kWarmUp);
        resamplers += double(inResamplers) / double(pushes.size() - kWarmUp);
    }
    state.counters["filters"] = 3;
    state.counters["decoder_allocs_per_frame"] = decoder / double(state.iterations());
    const double bare = BareDecodeAllocations(m);
    state.counters["libavcodec_allocs_per_frame"] = bare;
    state.counters["ours_per_frame"] = decoder / double(state.iterations()) - bare;
    // Both resamplers together.
    state.counters["resampler_allocs_per_frame"] = resamplers / double(state.iterations());
}

void BM_AacEncoderAllocations(benchmark::State& state) {
    const auto track = Track();
    const auto pcm = Float(48000);
    auto input = zok::CreateInfoContainer();
    for (int c : {0, 1}) input->AddInfo(zok::CreateAudioInfo(pcm, zok::CreateChannelInfo(track, {c})));
    auto aac = std::make_shared<zok::AACAudioParameters>();
    aac->SetNumberOfChannelsPerPacket(2);
    aac->SetBitRate(128000);
    aac->SetAudioSampleRate(48000);
    auto output = zok::CreateInfoContainer();
    output->AddInfo(zok::CreateAudioInfo(aac, zok::CreateChannelInfo(track, {})));
    constexpr std::size_t kChunk = 1024, kPushes = 1000;
    std::vector<float> tone(kChunk);
    // The same ramp that BareEncodeAllocations writes, 0 to 0.297 over 100 samples, so both
    // encoders work on equal sound.
    for (std::size_t i = 0; i < kChunk; ++i) tone[i] = 0.3f * float(i % 100) / 100.0f;
    std::vector<std::shared_ptr<const zok::ISampleContainer>> pushes;
    for (std::size_t k = 0; k < kPushes; ++k) {
        auto container = zok::CreateSampleContainer();
        for (int c : {0, 1})
            container->AddSample(zok::CreateAudioSample(
                pcm, zok::CreateChannelInfo(track, {c}),
                zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(tone.data()), kChunk * 4),
                zok::TimeLimits(std::int64_t(k * kChunk), 1, 48000, kChunk)));
        pushes.push_back(std::move(container));
    }
    double perFrame = 0;
    for (auto _ : state) {
        auto encoder = zok::CreateAudioEncoderFactory()->CreateMediaFilter(input, output).at(0);
        std::uint64_t before = 0;
        for (std::size_t i = 0; i < pushes.size(); ++i) {
            if (i == kWarmUp) before = g_allocations.load();
            encoder->PushSample(pushes[i]);
            benchmark::DoNotOptimize(encoder->PopSample());
        }
        // Read before Close, so whatever closing allocates is left out. The divisor is 1000 - 50 =
        // 950 pushes.
        perFrame += double(g_allocations.load() - before) / double(pushes.size() - kWarmUp);
        encoder->Close();
    }
    state.counters["allocs_per_frame"] = perFrame / double(state.iterations());
    const double bare = BareEncodeAllocations(kPushes);
    state.counters["libavcodec_allocs_per_frame"] = bare;
    state.counters["ours_per_frame"] = perFrame / double(state.iterations()) - bare;
}

// The iteration counts are fixed because each iteration works through whole files or hundreds of
// frames, and the library would otherwise choose the count itself to reach its minimum time.
BENCHMARK(BM_VideoInputVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AudioInputVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AacChainAllocations)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AacEncoderAllocations)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
