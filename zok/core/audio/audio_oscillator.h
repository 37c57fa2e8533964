#pragma once

#include "zokCore_export.h"

// Test-tone source: one channel of 32-bit float audio of a given waveform,
// frequency, gain, phase and duration, handed out in blocks of 2048 samples.
// Its settings live in a generic parameter set ("Frequency", "SamplingFrequency",
// "Gain", "type", "PhaseRadian", "DurationSeconds").

#include "zok/core/media/media_source.h"
#include "zok/core/params/audio_parameters.h"

#include <cstdint>
#include <memory>

namespace zok {

class ZOKCORE_API AudioOscillator final : public IMediaSource {
public:
    static constexpr std::int64_t kBlockSize = 2048;

    using Generator = float (*)(double step, double phase, double gain, std::int64_t index);

    AudioOscillator() = default;

    // DefineOutput is ignored: the oscillator has one output. GetNextSample
    // hands out the next block, empty once the tone is over; every block
    // shares the oscillator's one buffer, its data valid until the next call.
    // GetPrevSample empties the buffer and is always empty. GotoTime wants the
    // time scale 1 / sampling frequency and returns the position as given;
    // GotoTimeOffset updates seconds to the time actually reached. Reset
    // empties the buffer. GetTimeLimits: start 0, time scale 1 / sampling
    // frequency, duration 0. SetParameters replaces the settings by a copy of
    // parameters, then applies them. GetContext is the oscillator's own
    // parameter set (as GetParameters).
    QVN_IMEDIASOURCE_OVERRIDES

    std::shared_ptr<IGenericParameters> GetParameters() const { return m_settings; }
    // Stores the defaults, applies them, makes the track and channel info.
    void Initialize();

private:
    void Configure();

    std::shared_ptr<IGenericParameters> m_settings;
    double m_frequency = 0.0;
    std::uint32_t m_samplingFrequency = 0;
    double m_gain = 0.0;
    double m_phase = 0.0;
    double m_duration = 0.0;
    int m_waveform = 0;
    Generator m_generator = nullptr;
    double m_step = 0.0;
    std::int64_t m_total = 0;
    std::int64_t m_position = 0;
    std::shared_ptr<PCMAudioParameters> m_pcm;
    std::shared_ptr<IBuffer> m_buffer;
    std::shared_ptr<IChannelInfo> m_channelInfo;
};

// A new oscillator with the default settings: 1000 Hz sine, 48000 Hz, gain
// 0.9, phase 0, 10 seconds.
ZOKCORE_API std::shared_ptr<IMediaSource> CreateAudioOscillator();

}  // namespace zok
