/*
 * Turns one pending block of A-law bytes into float samples at six times the rate. PushSample
 * stores the block; PopSample expands it into the decode buffers set up by Configure, drawing a
 * straight line from each channel's previous value to the new one. Those previous values live in
 * m_lastValues and carry over between pulls, so consecutive blocks join without a jump until Reset
 * zeroes them. While no output parameters are set, a push is still stored but a pull returns null.
 */
#include "zok/core/audio/audio_decoder_alaw.h"

#include "zok/core/media/check.h"
#include "zok/core/media/filter_nanny.h"

#include <algorithm>
#include <utility>

namespace zok {

namespace {
constexpr const char* kInitFailed = "AudioDecoderALaw initialize failed";
}  // namespace

void AudioDecoderALaw::Configure(std::shared_ptr<const IInfoContainer> input,
                                 std::shared_ptr<const IInfoContainer> output) {
    Setup setup = SetupAsGiven(input, output, kInitFailed);
    detail::DecoderOutput decoded =
        detail::MakeDecoderOutput(setup.outputs, setup.outputParameters, setup.channels, setup.decodeBuffers);
    // Works on a copy, so a failure before Adopt leaves the old values alone. Going from two
    // channels to four keeps the first two values and starts the other two at 0.0.
    std::vector<float> lastValues = m_lastValues;
    lastValues.resize(setup.channels.inputChannels, 0.0f);

    Adopt(std::move(setup));
    m_output = std::move(decoded);
    m_lastValues = std::move(lastValues);
    m_pointers.assign(m_channels.inputChannels, nullptr);
}

void AudioDecoderALaw::PushSample(std::shared_ptr<const ISampleContainer> samples) {
    const auto sample = SingleSample(samples, ACodecFamily_ALaw, "not audio ALaw data");
    // One input byte per channel and sample becomes 4 * 6 = 24 output bytes.
    if (m_outputParameters) detail::CheckPushedSample(*sample, m_channels.inputChannels, 1, 4 * kRatio);
    m_pending = sample;
}

std::shared_ptr<const ISampleContainer> AudioDecoderALaw::PopSample() {
    if (!m_pending || !m_outputParameters) return nullptr;
    const std::uint32_t inputRate = m_pending->GetParameters()->GetAudioSampleRate();
    const std::uint32_t outputRate = m_outputParameters->GetAudioSampleRate();
    // A zero input rate gives ratio 0, which fails the check below instead of dividing by zero;
    // 48000 / 8000 gives 6 and passes.
    const std::uint32_t ratio = inputRate == 0 ? 0 : outputRate / inputRate;
    CheckEqual(ratio, kRatio, "bad sampling frequency in xd audio proxy (should be A-Law 8 khz)");
    const TimeLimits& limits = m_pending->GetTimeLimits();
    const auto count = static_cast<std::uint64_t>(limits.duration);
    CheckEqual(m_channels.inputChannels % 2u, 0u, "invalid number of input channels ");
    CheckEqual(m_outputParameters->GetSampleSize(), 4, "bad config sample size");
    CheckEqual(m_outputParameters->GetPCMType(), pcm_type_Float, "bad config pcm type is not float");

    const auto bytes = static_cast<std::uint32_t>(4 * count * kRatio);
    for (std::size_t c = 0; c < m_decodeBuffers.size(); ++c)
        m_pointers[c] = detail::SizeDecodeBuffer(*m_decodeBuffers[c], bytes);
    const std::uint8_t* in = m_pending->GetData()->GetInnerBuffer();
    // Bytes are read strictly in sequence, one whole pair after another. Four channels with two
    // samples each arrive as 0 1 0 1 2 3 2 3.
    for (std::uint32_t p = 0; p < m_channels.inputChannels; p += 2) {
        for (std::uint64_t k = 0; k < count; ++k) {
            for (std::uint32_t j = 0; j < 2; ++j) {
                const std::uint32_t ch = p + j;
                const float x = static_cast<float>(detail::ExpandALaw(*in++)) / 32768.0f;
                const double last = m_lastValues[ch];
                float* out = m_pointers[ch] + k * kRatio;
                // Starts at the previous value and stops one step short of x, which opens the next
                // group: from 0.0 to 0.6 it writes 0.0, 0.1, 0.2, 0.3, 0.4, 0.5.
                for (std::uint32_t i = 0; i < kRatio; ++i) out[i] = static_cast<float>(last + (i * (x - last)) / kRatio);
                m_lastValues[ch] = x;
            }
        }
    }
    // Start and duration are both scaled by six to count output samples: start 8000 at 8 kHz
    // becomes 48000 at 48 kHz, still one second.
    const TimeLimits decoded(kRatio * limits.start, 1, outputRate, static_cast<std::int64_t>(kRatio * count));
    for (const auto& sample : m_output.samples) sample->GetTimeLimits() = decoded;
    m_pending.reset();
    return m_output.container;
}

void AudioDecoderALaw::Reset() {
    ReleaseDecodeBuffers();
    std::fill(m_lastValues.begin(), m_lastValues.end(), 0.0f);
}

std::shared_ptr<IMediaFilter> CreateAudioDecoderALaw() {
    return CreateMediaFilterNanny(std::make_shared<AudioDecoderALaw>());
}

}  // namespace zok
