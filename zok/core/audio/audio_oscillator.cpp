/*
 * Generates a mono test tone block by block from a formula. Configure turns the parameter set into
 * cached values (step per sample, total length, waveform function) and rewinds to the start;
 * GetNextSample evaluates the function at absolute sample positions and advances m_position. Since
 * no oscillator state is carried between samples, blocks join exactly and a seek only has to
 * change m_position. Initialize must run before other calls, as it creates the settings, the
 * buffer and the channel info they use.
 */
#include "zok/core/audio/audio_oscillator.h"

#include "zok/core/media/audio_sample.h"
#include "zok/core/media/check.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zok {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Computed from the absolute index rather than by adding up steps, so rounding errors do not
// accumulate over a long tone. At 1000 Hz and 48000 Hz a step is 2 pi / 48, so index 12 is a
// quarter period.
double Angle(double step, double phase, std::int64_t index) { return static_cast<double>(index) * step + phase; }

float Sine(double step, double phase, double gain, std::int64_t index) {
    return static_cast<float>(std::sin(Angle(step, phase, index)) * gain);
}
float Square(double step, double phase, double gain, std::int64_t index) {
    // Zero counts as positive, so a tone with phase 0 starts at +gain.
    return static_cast<float>(std::sin(Angle(step, phase, index)) >= 0.0 ? gain : -gain);
}
// Rises from -gain to gain over each period, through 0 at angle 0.
float Sawtooth(double step, double phase, double gain, std::int64_t index) {
    // t counts periods. Subtracting the nearest whole number leaves -0.5 up to but not including
    // 0.5: t = 0.25 gives half the gain, and t = 0.5 has already dropped to -gain.
    const double t = Angle(step, phase, index) / kTwoPi;
    return static_cast<float>(2.0 * (t - std::floor(t + 0.5)) * gain);
}
// Same zero crossings and peaks as the sine.
float Triangle(double step, double phase, double gain, std::int64_t index) {
    // The arcsine folds the angle into -pi/2 to pi/2, and 2 / pi scales that to -1 to 1; an angle
    // of pi/4 gives half the gain.
    return static_cast<float>(std::asin(std::sin(Angle(step, phase, index))) * (2.0 / 3.141592653589793) * gain);
}

// A count of samples that a signed 64-bit position can hold.
std::int64_t SampleCount(double samples, const char* context) {
    // The limit lies just under 2^63, about 9.22e18. Converting NaN, infinity or a larger value to
    // a 64-bit integer would be undefined behaviour.
    CheckTrue(std::isfinite(samples) && std::fabs(samples) < 9.2e18, context);
    return static_cast<std::int64_t>(samples);
}

}  // namespace

void AudioOscillator::Initialize() {
    m_settings = CreateGenericParameters();
    m_settings->AddDouble("Frequency", 1000.0);
    m_settings->AddInt32("SamplingFrequency", 48000);
    m_settings->AddDouble("Gain", 0.9);
    m_settings->AddString("type", "sine");
    m_settings->AddDouble("PhaseRadian", 0.0);
    m_settings->AddDouble("DurationSeconds", 10.0);
    // Needs the defaults stored above, as it reads each of them back.
    Configure();
    const auto track = CreateTrack("oscillator", 0, kContentAudio, 1, CreateTrackCreatorIdentifier("oscillator"));
    m_channelInfo = CreateChannelInfo(track, {});
}

void AudioOscillator::Configure() {
    m_frequency = m_settings->GetDouble("Frequency");
    m_samplingFrequency = static_cast<std::uint32_t>(m_settings->GetInt32("SamplingFrequency"));
    const std::string type = m_settings->GetString("type");
    if (type == "square") {
        m_waveform = 1;
        m_generator = &Square;
    } else if (type == "triangle") {
        m_waveform = 3;
        m_generator = &Triangle;
    } else if (type == "sawtooth") {
        m_waveform = 2;
        m_generator = &Sawtooth;
    } else {
        // Any unrecognised type name falls back to the sine.
        m_waveform = 0;
        m_generator = &Sine;
    }
    m_gain = m_settings->GetDouble("Gain");
    m_phase = m_settings->GetDouble("PhaseRadian");
    m_duration = m_settings->GetDouble("DurationSeconds");

    m_position = 0;
    m_step = m_frequency * kTwoPi / static_cast<double>(m_samplingFrequency);
    // The fraction is cut off. The defaults give 10 * 48000 = 480000 samples; a zero or negative
    // duration makes the first GetNextSample return null.
    m_total = SampleCount(m_duration * static_cast<double>(m_samplingFrequency), "bad oscillator duration");

    // Parameters and buffer are replaced by new objects, not edited in place, whenever settings
    // are applied.
    auto pcm = std::make_shared<PCMAudioParameters>();
    pcm->SetAudioMuxType(audio_mux_type_None);
    pcm->SetEndianness(endianness_Little);
    pcm->SetPCMType(pcm_type_Float);
    pcm->SetBitsDepth(32);
    pcm->SetSampleSize(4);
    pcm->SetAudioSampleRate(m_samplingFrequency);
    m_pcm = std::move(pcm);

    auto buffer = CreateBuffer();
    buffer->Allocate(static_cast<std::uint32_t>(4 * kBlockSize));
    m_buffer = std::move(buffer);
}

void AudioOscillator::DefineOutput(std::shared_ptr<const IInfoContainer>) {}

std::shared_ptr<const ISampleContainer> AudioOscillator::GetNextSample() {
    if (m_position >= m_total) return nullptr;
    m_buffer->SetDataSize(0);
    auto* out = reinterpret_cast<float*>(m_buffer->GetInnerBuffer());
    // The last block may be shorter: 480000 samples make 234 full blocks and one of 768.
    const std::int64_t n = std::min(m_total - m_position, kBlockSize);
    for (std::int64_t i = 0; i < n; ++i) out[i] = m_generator(m_step, m_phase, m_gain, m_position + i);
    m_buffer->SetDataSize(static_cast<std::uint32_t>(4 * n));
    const TimeLimits limits(m_position, 1, m_samplingFrequency, n);
    m_position += n;
    auto container = CreateSampleContainer();
    container->AddSample(CreateAudioSample(m_pcm, m_channelInfo, m_buffer, limits));
    return container;
}

std::shared_ptr<const ISampleContainer> AudioOscillator::GetPrevSample() {
    m_buffer->SetDataSize(0);
    return nullptr;
}

std::shared_ptr<IInfoContainer> AudioOscillator::GetDefaultOutput() {
    auto container = CreateInfoContainer();
    container->AddInfo(CreateAudioInfo(m_pcm, m_channelInfo));
    return container;
}

std::shared_ptr<const IInfoContainer> AudioOscillator::GetSelectedMedia() { return GetDefaultOutput(); }

void AudioOscillator::GotoStart() { m_position = 0; }

void AudioOscillator::GotoEnd() {}

MediaTime AudioOscillator::GotoTime(const MediaTime& position) {
    CheckEqual(position.timeScale.numerator, 1u, "bad time scale numerator in goto");
    CheckEqual(position.timeScale.denominator, m_samplingFrequency, "bad time scale denominator in goto");
    // Not limited to the tone's length; at or past the end, the next GetNextSample returns null.
    m_position = position.time;
    return position;
}

void AudioOscillator::GotoTimeOffset(double& seconds) {
    // Truncates to a whole sample, then reports that position back: 1.00001 seconds at 48000 Hz
    // lands on sample 48000, and seconds becomes 1.0.
    m_position = SampleCount(seconds * static_cast<double>(m_samplingFrequency), "bad time offset in goto");
    seconds = static_cast<double>(m_position) / static_cast<double>(m_samplingFrequency);
}

bool AudioOscillator::IsOpen() { return true; }

void AudioOscillator::Reset() { m_buffer->SetDataSize(0); }

TimeLimits AudioOscillator::GetTimeLimits() { return TimeLimits(0, 1, m_samplingFrequency, 0); }

void AudioOscillator::SetParameters(std::shared_ptr<const IGenericParameters> parameters) {
    // Copies into the existing set, so pointers obtained from GetContext stay attached to it.
    // Edits made through such a pointer take effect only when Configure runs again, which also
    // restarts the tone.
    m_settings->CopyFrom(parameters);
    Configure();
}

std::shared_ptr<void> AudioOscillator::GetContext() { return m_settings; }

std::shared_ptr<IMediaSource> CreateAudioOscillator() {
    auto oscillator = std::make_shared<AudioOscillator>();
    CheckNotNull(oscillator, "can not create oscillator");
    oscillator->Initialize();
    return oscillator;
}

}  // namespace zok
