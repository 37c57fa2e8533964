// Raw PCM and A-law bytes through the decoder filters. The first bytes pick
// the layout and the channel count; the rest is the audio. Refused input must
// fail with a runtime_error, never read or write out of bounds.

#include "zok/core/audio/audio_decoder_alaw.h"
#include "zok/core/audio/audio_decoder_pcm.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// One way of laying out raw PCM input, copied field by field into PCMAudioParameters by Run. The
// sample size is kept apart from the bit depth because a sample may take more bytes than its bits
// need, as in the row with 16 bits in 3 bytes.
struct Layout {
    zok::pcm_type type;
    std::uint8_t bits, size;
    zok::endianness endianness;
    zok::audio_mux_type mux;
};
// Rows are picked by position, so inserting, removing or moving one changes which layout a stored
// input selects.
constexpr Layout kLayouts[] = {
    {zok::pcm_type_Integer, 16, 2, zok::endianness_Little, zok::audio_mux_type_None},
    {zok::pcm_type_Integer, 16, 2, zok::endianness_Little, zok::audio_mux_type_Multi},
    {zok::pcm_type_Integer, 16, 2, zok::endianness_Little, zok::audio_mux_type_Stereo},
    {zok::pcm_type_Integer, 16, 2, zok::endianness_Big, zok::audio_mux_type_Multi},
    {zok::pcm_type_Integer, 16, 3, zok::endianness_Big, zok::audio_mux_type_Stereo},
    {zok::pcm_type_Integer, 24, 3, zok::endianness_Little, zok::audio_mux_type_Multi},
    {zok::pcm_type_Integer, 24, 3, zok::endianness_Big, zok::audio_mux_type_Stereo},
    {zok::pcm_type_Integer, 8, 1, zok::endianness_Little, zok::audio_mux_type_None},
    {zok::pcm_type_Float, 32, 4, zok::endianness_Little, zok::audio_mux_type_Multi},
};

std::shared_ptr<zok::IAudioParameters> FloatOut(std::uint32_t rate) {
    auto p = std::make_shared<zok::PCMAudioParameters>();
    p->SetPCMType(zok::pcm_type_Float);
    p->SetBitsDepth(32);
    p->SetSampleSize(4);
    p->SetEndianness(zok::endianness_Little);
    p->SetAudioSampleRate(rate);
    return p;
}

// Sends one sample through a freshly made filter, in the order Initialize, Configure, PushSample,
// PopSample. Inputs shorter than the four header bytes are ignored.
void Run(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return;
    // The first byte serves twice: its top bit selects A-law and the whole value modulo 9 selects
    // a PCM row. 0x05 gives row 5, 24-bit little-endian PCM; 0x85 gives A-law, and the row is then
    // not used.
    const bool alaw = (data[0] & 0x80) != 0;
    const Layout& layout = kLayouts[data[0] % (sizeof(kLayouts) / sizeof(kLayouts[0]))];
    const std::uint32_t channels = 1 + data[1] % 8;
    // The signed high part allows negative durations: bytes 0xFF and 0x00 give -16, and the full
    // range is -2048 to 2287.
    const std::int64_t duration = static_cast<std::int8_t>(data[2]) * 16 + data[3];  // may lie about the data
    const std::uint8_t* audio = data + 4;
    // Cannot wrap, since size is at least 4 here.
    const auto bytes = static_cast<std::uint32_t>(size - 4);

    auto track = zok::CreateTrack("fuzz", 1, zok::kContentAudio, channels, zok::CreateTrackCreatorIdentifier("fuzz"));
    std::vector<std::int32_t> all;
    for (std::uint32_t c = 0; c < channels; ++c) all.push_back(static_cast<std::int32_t>(c));
    std::shared_ptr<zok::IAudioParameters> input;
    if (alaw) {
        input = std::make_shared<zok::ALawAudioParameters>();
        input->SetAudioSampleRate(8000);
    } else {
        auto pcm = std::make_shared<zok::PCMAudioParameters>();
        pcm->SetPCMType(layout.type);
        pcm->SetBitsDepth(layout.bits);
        pcm->SetSampleSize(layout.size);
        pcm->SetEndianness(layout.endianness);
        pcm->SetAudioMuxType(layout.mux);
        pcm->SetAudioSampleRate(48000);
        input = pcm;
    }
    auto in = zok::CreateInfoContainer();
    in->AddInfo(zok::CreateAudioInfo(input, zok::CreateChannelInfo(track, all)));
    auto out = zok::CreateInfoContainer();
    // One float output for every second channel: five input channels give outputs for channels 0,
    // 2 and 4, so some decoded channels are left unrequested.
    for (std::uint32_t c = 0; c < channels; c += 2)
        out->AddInfo(zok::CreateAudioInfo(FloatOut(48000), zok::CreateChannelInfo(track, {static_cast<std::int32_t>(c)})));

    auto filter = alaw ? zok::CreateAudioDecoderALaw() : zok::CreateAudioDecoderPCM();
    filter->Initialize();
    filter->Configure(in, out);
    auto buffer = bytes == 0 ? zok::CreateBuffer() : zok::CreateBuffer(audio, bytes);
    auto samples = zok::CreateSampleContainer();
    samples->AddSample(zok::CreateAudioSample(input, zok::CreateChannelInfo(track, all), buffer,
                                              zok::TimeLimits(0, 1, 48000, duration)));
    filter->PushSample(samples);
    if (auto decoded = filter->PopSample()) {
        for (const auto& s : decoded->GetAllAudioSamples()) {
            const auto d = s->GetData();
            // Reading the first float touches the decoded memory, and volatile keeps the compiler
            // from removing the read. Output under 4 bytes is not read.
            volatile float sink = d->GetDataSize() >= 4 ? reinterpret_cast<const float*>(d->GetInnerBuffer())[0] : 0.0f;
            (void)sink;
        }
    }
}

}  // namespace

// Only runtime_error counts as an orderly refusal; another exception type leaves this function and
// is reported as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Run(data, size);
    } catch (const std::runtime_error&) {
        // Refused input.
    }
    return 0;
}
