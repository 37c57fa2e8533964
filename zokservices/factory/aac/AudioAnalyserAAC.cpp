/*
 * Reads the sampling rate, channel count and sample count of AAC data from its ADTS headers. Both
 * queries first look for the sync pattern: without it the parameters are empty, while the count
 * treats the data as one raw access unit. The parameters come from the first header only, whereas
 * the count walks from header to header.
 */
#include "zokservices/factory/aac/AudioAnalyserAAC.h"

#include "zok/core/parsers/aac_parser.h"

#include <array>

namespace zok {

namespace {

constexpr std::array<std::uint32_t, 13> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                  22050, 16000, 12000, 11025, 8000,  7350};

bool StartsWithSync(const std::uint8_t* p, std::uint32_t size) {
    // The mask 0xF6 ignores the MPEG version and CRC bits: 0xF1 and 0xF9 both give 0xF0, while
    // 0xFB gives 0xF2 and is refused.
    return size >= 2 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0;
}

}  // namespace

std::shared_ptr<IAudioParameters> AudioAnalyserAAC::GetAudioParameters(std::shared_ptr<IBuffer> data) const {
    if (!data || !data->GetInnerBuffer()) return nullptr;
    std::uint8_t* p = data->GetInnerBuffer();
    const std::uint32_t size = data->GetDataSize();
    if (!StartsWithSync(p, size)) return nullptr;
    AACParser header(p, size);
    header.Parse();
    if (!header.IsValid()) return nullptr;
    // A third byte of 0x50 gives index 4, 44100 Hz; indexes 13 to 15 have no rate here.
    const std::uint32_t index = (p[2] >> 2) & 0x0F;
    if (index >= kRates.size()) return nullptr;
    auto parameters = std::make_shared<AACAudioParameters>();
    parameters->SetAudioSampleRate(kRates[index]);
    const auto channels = static_cast<std::uint32_t>(header.GetChannelConfiguration());
    parameters->SetNumberOfChannelsPerPacket(channels == 7 ? 8 : channels);
    parameters->SetNumberOfSamplesPerPacket(kSamplesPerBlock * (header.GetNoOfFrames() + 1));
    return parameters;
}

std::uint32_t AudioAnalyserAAC::GetNumberOfSamples(std::shared_ptr<IBuffer> data, std::shared_ptr<const IAudioParameters>,
                                                   std::shared_ptr<const IChannelInfo>) const {
    if (!data || !data->GetInnerBuffer()) return 0;
    std::uint8_t* p = data->GetInnerBuffer();
    const std::uint32_t size = data->GetDataSize();
    if (size == 0) return 0;
    if (!StartsWithSync(p, size)) return kSamplesPerBlock;
    std::uint32_t samples = 0;
    std::uint32_t at = 0;
    while (size - at >= AACParser::kHeaderSize) {
        AACParser header(p + at, size - at);
        header.Parse();
        const std::uint32_t length = header.GetFrameLength();
        // Because a frame longer than the rest ends the walk, at never passes size and the
        // unsigned subtraction cannot wrap.
        if (!header.IsValid() || length > size - at) break;
        samples += kSamplesPerBlock * (header.GetNoOfFrames() + 1);
        at += length;
    }
    return samples;
}

std::shared_ptr<IAudioDataAnalyser> CreateAudioAnalyserAAC() { return std::make_shared<AudioAnalyserAAC>(); }

}  // namespace zok
