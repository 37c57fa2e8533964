/*
 * Decodes AAC into one float sample per output channel. PushSample only stores the sample;
 * PopSample does the work: Decode feeds its bytes to the codec stream, which writes 24-bit PCM
 * frames into a staging buffer, Convert appends each frame to the per-channel float buffers, and
 * BuildOutput wraps those buffers in samples. Initialize and Configure must both have run before a
 * pull. Time stamps come from a running sample count that starts at the first pushed sample, not
 * from the later samples. Configure and Reset make the next pull set up the parser again and
 * restart that count.
 */
#include "zokservices/mc/AudioDecoderMCAAC.h"

#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zokservices/mc/McLog.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zok {

namespace kit = qvn::platform::codec::kit;
namespace ctl = qvn::platform::codec::kit::aac_control;

namespace {

constexpr const char* kNotInitialized = "AAC decoder not correctly initialized";
constexpr const char* kBadChannelBuffers = "bad vector size of decoded aac _decodedBufferpcmfloatList";
// Room for the longest frame a stream may carry: 2048 samples (with SBR) of
// up to 8 channels, whatever the sample's own duration says.
constexpr std::uint32_t kMinFrameSamples = 2048;
constexpr std::uint32_t kMaxFrameChannels = 8;

// Writes the low byte first whatever the host's byte order, and needs no alignment: 48000
// (0x0000BB80) becomes 80 BB 00 00.
void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Adds in 64 bits and stops at the 32-bit maximum, so a huge sum cannot wrap round to a small
// channel count.
std::uint32_t ChannelSum(const std::vector<std::shared_ptr<const IAudioInfo>>& infos) {
    std::uint64_t sum = 0;
    for (const auto& info : infos) sum += info->GetChannelInfo()->GetNumberChannels();
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
}

// Checks the size in 64 bits before narrowing, so an oversized product is refused and not cut down
// to a small reservation.
std::uint32_t Reservation(std::uint64_t bytes) {
    CheckLessOrEqual(bytes, std::uint64_t{0x7FFFFFFF}, "aac audio sample too long");
    return static_cast<std::uint32_t>(bytes);
}

}  // namespace

AudioDecoderMCAAC::~AudioDecoderMCAAC() { Close(); }

void AudioDecoderMCAAC::Initialize() {
    // A stream that is already open is kept, so calling this again does not open a second one.
    if (!m_stream) m_stream = kit::OpenAacDecoder(&kit::KitResources, 0, 0);
    CheckNotNull(m_stream, "can not open aac audio decoder");
}

void AudioDecoderMCAAC::Close() {
    if (!m_stream) return;
    m_stream->done(m_stream, 0);
    kit::ReleaseStream(m_stream);
}

void AudioDecoderMCAAC::Configure(std::shared_ptr<const IInfoContainer> input,
                                  std::shared_ptr<const IInfoContainer> output) {
    m_parserPending = true;
    m_firstOutputPending = true;
    m_input = CreateInfoContainer();
    CheckNotNull(m_input, "AudioAACDecoder initialize failed");
    m_output = CreateInfoContainer();
    CheckNotNull(m_output, "AudioAACDecoder initialize failed");
    CheckNotNull(input, "AudioAACDecoder initialize failed");
    CheckNotNull(output, "AudioAACDecoder initialize failed");

    m_inputInfos = input->GetAudioInfoList();
    CheckGreater(m_inputInfos.size(), std::size_t{0}, kNotInitialized);
    m_input->AddInfoList(m_inputInfos);
    CheckNotNull(m_inputInfos.front()->GetParameters(), kNotInitialized);
    // The rate of the first input info counts for the whole stream: it goes to the parser, the
    // converter, the output infos and the time stamps.
    m_inputRate = m_inputInfos.front()->GetParameters()->GetAudioSampleRate();
    CheckGreater(m_inputRate, 0u, kNotInitialized);

    m_outputInfos.clear();
    for (const auto& info : output->GetAudioInfoList()) {
        auto parameters = CreateAudioParameters(info->GetParameters());
        // The decoder does not resample, so a different rate in the wanted output is replaced by
        // the input rate.
        parameters->SetAudioSampleRate(m_inputRate);
        m_outputInfos.push_back(CreateAudioInfo(parameters, info->GetChannelInfo()));
    }
    m_output->AddInfoList(m_outputInfos);

    std::shared_ptr<const PCMAudioParameters> parameters;
    // An empty output list leaves the pointer null and so fails the same check as a first output
    // that is not PCM.
    if (!m_outputInfos.empty())
        parameters = std::dynamic_pointer_cast<const PCMAudioParameters>(m_outputInfos.front()->GetParameters());
    CheckNotNull(parameters, kNotInitialized);
    m_outputParameters = parameters;
    m_outputTrack = m_outputInfos.front()->GetChannelInfo()->GetTrack();

    m_inputChannels = ChannelSum(m_inputInfos);
    m_outputChannels = ChannelSum(m_outputInfos);
    // Every output must name a decoded channel (the index picks a channel buffer).
    for (const auto& info : m_outputInfos) CheckGreater(info->GetChannelInfo()->GetNumberChannels(), std::size_t{0}, kNotInitialized);

    m_staging = CreateBuffer();
    m_channels.clear();
    // One buffer per configured input channel, still empty; SetUpParser and Convert reserve the
    // space.
    for (std::uint32_t c = 0; c < m_inputChannels; ++c) m_channels.push_back(CreateBuffer());

    // Describes what the codec leaves in the staging buffer. The 3 bytes per sample must agree
    // with the factor 3 in SetUpParser's reservation and in Decode's size check.
    auto pcm = std::make_shared<PCMAudioParameters>();
    pcm->SetBitsDepth(24);
    pcm->SetSampleSize(3);
    pcm->SetEndianness(endianness_Little);
    pcm->SetPCMType(pcm_type_Integer);
    pcm->SetAudioMuxType(audio_mux_type_Multi);
    pcm->SetAudioSampleRate(m_inputRate);
    m_converter = CreateDecoderPcmToFloat(pcm);
    m_writers.assign(kMaxFrameChannels, nullptr);
    m_discard.clear();
}

// There is room for one pending sample, so each push should be followed by a pull; another push
// replaces the sample. A null container gives an empty list and fails the count check.
void AudioDecoderMCAAC::PushSample(std::shared_ptr<const ISampleContainer> samples) {
    m_pushed.clear();
    if (samples) samples->ListAllAudioSamples(m_pushed);
    const ReleasedOnExit released{m_pushed};
    const ISampleContainer::AudioSamples& list = m_pushed;
    CheckEqual(list.size(), std::size_t{1}, "");
    m_pending = list.front();
    CheckNotNull(m_pending->GetParameters(), "not AAC audio data");
    CheckEqual(m_pending->GetParameters()->GetAudioCodecFamily(), ACodecFamily_AAC, "not AAC audio data");
}

// Runs on the first pull after Configure or Reset, not in Configure itself, because the framing is
// recognised from the first bytes of real data.
void AudioDecoderMCAAC::SetUpParser(const IAudioSample& sample, const std::uint8_t* data, std::uint32_t size) {
    const std::uint64_t duration = static_cast<std::uint64_t>(std::max<std::int64_t>(sample.GetTimeLimits().duration, 0));
    // A missing or short duration still gets room for a full frame: at least 2048 * 8 * 3 = 49152
    // bytes.
    const std::uint64_t frame = std::max<std::uint64_t>(duration, kMinFrameSamples);
    m_staging->SetDataSize(0);
    m_staging->Reserve(Reservation(frame * std::max(m_inputChannels, kMaxFrameChannels) * 3));
    for (auto& buffer : m_channels) {
        buffer->SetDataSize(0);
        // This is a first estimate in float bytes, 1024 samples giving 8192; Convert reserves
        // again for each frame it appends.
        buffer->Reserve(Reservation(duration * 4 + 4096));
    }

    std::array<std::uint8_t, ctl::kParserSettingsSize> settings;
    // Fields not written below keep all bits set.
    settings.fill(0xFF);
    // An ADTS header starts with twelve set bits, so FF F1 counts as ADTS and anything else as raw
    // units. Testing the size first also protects against null data, which arrives with size 0.
    const bool adts = size >= 2 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0;
    Put32(settings.data() + 0, adts ? ctl::kFramingAdts : ctl::kFramingRaw);
    Put32(settings.data() + 4, 2);
    Put32(settings.data() + 8, m_inputRate);
    Put32(settings.data() + 12, m_inputChannels);
    Put32(settings.data() + 68, 4);
    Put32(settings.data() + 72, 1);
    // The stream may already have been in use before a Reset, so the parser is reset before the
    // new settings go in.
    m_stream->control(m_stream, 0, ctl::kResetParser, nullptr, 0);
    const std::uint32_t result = m_stream->control(m_stream, 0, ctl::kParserSettings, settings.data(), ctl::kParserSettingsSize);
    CheckEqual(result, 0u, "Could not initialize frame parser");
    // Cleared only once the settings were accepted; after a failure the next pull tries the setup
    // again.
    m_parserPending = false;
    m_extraChannelsReported = false;
}

void AudioDecoderMCAAC::Convert(std::uint32_t channels, std::uint32_t samples) {
    // Channels beyond the configured count are decoded into a scratch area
    // and dropped; channels the frame lacks are filled with silence.
    if (channels > m_inputChannels) {
        if (!m_extraChannelsReported) {
            mc::LogWarning("AudioDecoderMCAAC::PopSample", "aac frame of " + std::to_string(channels) + " channels, " +
                                                           std::to_string(m_inputChannels) +
                                                           " configured: the others are dropped");
            m_extraChannelsReported = true;
        }
        // Each surplus channel gets its own stretch: a frame of 6 channels and 1024 samples with 2
        // configured needs 4 * 1024 floats. The resize must come before the pointers into this
        // storage are taken.
        m_discard.resize(std::size_t{samples} * (channels - m_inputChannels));
    }
    if (m_writers.size() < channels) m_writers.resize(channels);
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (c < m_inputChannels) {
            IBuffer& buffer = *m_channels[c];
            // Reserving may move the storage, so the write pointer is taken afterwards. It points
            // behind the data already there, because one pushed sample can hold several frames:
            // the second frame of 1024 samples starts at byte 4096.
            buffer.Reserve(Reservation(std::uint64_t{buffer.GetDataSize()} + std::max<std::uint64_t>(4096, samples * 4ull)));
            m_writers[c] = reinterpret_cast<float*>(buffer.GetInnerBuffer() + buffer.GetDataSize());
        } else {
            m_writers[c] = m_discard.data() + std::size_t{samples} * (c - m_inputChannels);
        }
    }
    if (channels > 0) m_converter->Convert(m_staging->GetInnerBuffer(), channels, samples, m_writers.data());
    for (std::uint32_t c = 0; c < m_inputChannels; ++c) {
        IBuffer& buffer = *m_channels[c];
        if (c >= channels) {
            // The converter did not touch this buffer, so it needs its own reservation; zero bytes
            // read as 0.0f.
            buffer.Reserve(Reservation(std::uint64_t{buffer.GetDataSize()} + samples * 4ull));
            std::memset(buffer.GetInnerBuffer() + buffer.GetDataSize(), 0, std::size_t{samples} * 4);
        }
        // All channel buffers grow by the same amount, whether converted or silent. BuildOutput
        // relies on this when it takes the length from the first one.
        buffer.SetDataSize(buffer.GetDataSize() + samples * 4);
    }
}

bool AudioDecoderMCAAC::Decode(const std::uint8_t* data, std::uint32_t size) {
    // Starts the buffers afresh, so a pull returns only its own sample's audio. Output samples
    // from an earlier pull share these buffers and lose their content here.
    for (auto& buffer : m_channels) buffer->SetDataSize(0);
    while (size > 0) {
        // The area is handed over again for each push; the frame written there before has already
        // been converted.
        kit::OutputArea area{m_staging->GetInnerBuffer(), m_staging->GetCapacity()};
        m_stream->control(m_stream, 0, ctl::kOutputArea, &area, sizeof area);
        const std::uint32_t consumed = m_stream->push(m_stream, data, size);
        // A push that takes nothing would keep this loop running forever, so it counts as an
        // error.
        CheckGreater(consumed, 0u, "Could not find aac audio frame");
        // Limits the step to what is left, since size is unsigned and would wrap below zero.
        const std::uint32_t step = std::min(consumed, size);
        data += step;
        size -= step;
        const std::uint32_t status = m_stream->control(m_stream, 0, ctl::kStatus, nullptr, 0);
        // A push may take bytes without completing a frame; the loop then simply goes on with the
        // rest.
        if (status & ctl::kFrameReady) {
            // The decoder stores a pointer to its frame info in this slot. The slot starts zeroed,
            // so if nothing is written the pointer stays null and the check below catches it.
            alignas(8) std::array<std::uint8_t, ctl::kFrameInfoSlot> slot{};
            m_stream->control(m_stream, 0, ctl::kFrameInfo, slot.data(), ctl::kFrameInfoSlot);
            const kit::FrameInfo* info = nullptr;
            std::memcpy(&info, slot.data(), sizeof info);
            CheckNotNull(info, "Could not find aac audio frame");
            // Never read more than the decoder wrote or the area holds.
            const std::uint64_t needed = std::uint64_t{info->channels} * info->samplesPerChannel * 3;
            CheckLessOrEqual(needed, std::uint64_t{std::min(info->bytesWritten, m_staging->GetCapacity())}, "Could not find aac audio frame");
            m_staging->SetDataSize(info->bytesWritten);
            Convert(info->channels, info->samplesPerChannel);
        } else if (m_staging->GetCapacity() == 0) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<const ISampleContainer> AudioDecoderMCAAC::PopSample() {
    if (!m_pending) return nullptr;
    const auto parameters = std::dynamic_pointer_cast<const AACAudioParameters>(m_pending->GetParameters());
    CheckNotNull(parameters, "wrong parameters in AAC decoder input sample");
    const auto data = m_pending->GetData();
    const std::uint8_t* bytes = data ? data->GetInnerBuffer() : nullptr;
    // Missing data counts as size 0: Decode then does nothing and leaves the channel buffers
    // empty.
    const std::uint32_t size = bytes ? data->GetDataSize() : 0;
    CheckNotNull(m_stream, "can not open aac audio decoder");
    CheckNotNull(m_staging, kNotInitialized);

    if (m_parserPending) SetUpParser(*m_pending, bytes, size);
    if (!Decode(bytes, size)) return nullptr;

    // The first sample is dropped only after decoding, so the decoder has seen it before the next
    // one. With frames of 1024 and a first start of 0, the second pull is stamped 0 and the third
    // 1024. The start is taken over unscaled, so it must count samples at the input rate.
    if (m_firstOutputPending) {
        m_firstOutputPending = false;
        m_nextStart = m_pending->GetTimeLimits().start;
        m_pending.reset();
        return nullptr;
    }
    auto output = BuildOutput();
    m_pending.reset();
    return output;
}

std::shared_ptr<const ISampleContainer> AudioDecoderMCAAC::BuildOutput() {
    CheckGreater(m_channels.size(), std::size_t{0}, kBadChannelBuffers);
    // Floats take 4 bytes, so 4096 bytes are 1024 samples.
    const std::uint32_t n = m_channels.front()->GetDataSize() / 4;
    const TimeLimits limits(m_nextStart, 1, m_inputRate, n);
    // The container handed out last is handed out again when nobody else
    // holds it or its samples any more (the samples share the channel
    // buffers, which are the same for every frame).
    bool reuse = m_delivered && m_delivered.use_count() == 1;
    // Two owners are expected for each sample: the container and m_deliveredSamples. A third means
    // the caller still holds it, and changing its times would be visible there.
    for (const auto& sample : m_deliveredSamples) reuse = reuse && sample.use_count() == 2;
    if (reuse) {
        // Only the times need changing, as the shared buffers already hold the new audio.
        for (const auto& sample : m_deliveredSamples) sample->GetTimeLimits() = limits;
        m_nextStart += n;
        return m_delivered;
    }
    auto container = CreateSampleContainer();
    std::vector<std::shared_ptr<IAudioSample>> samples;
    for (std::uint32_t i = 0; i < m_outputChannels && i < m_inputChannels; ++i) {
        // The loop counts channels but the list counts infos, so a single info with two channels
        // fails here at i = 1 when two input channels are configured.
        CheckGreater(m_outputInfos.size(), std::size_t{i}, "bad vector size of decoded aac _infoTargetList");
        const auto channels = m_outputInfos[i]->GetChannelInfo()->GetChannels();
        // Only the first channel index of an info is used; Configure made sure there is one.
        const std::int32_t source = channels.front();
        CheckGreaterOrEqual(source, 0, kBadChannelBuffers);
        CheckGreater(m_channels.size(), static_cast<std::size_t>(source), kBadChannelBuffers);
        auto sample = CreateAudioSample(CreateAudioParameters(m_outputParameters), CreateChannelInfo(m_outputTrack, {source}),
                                        m_channels[static_cast<std::size_t>(source)], limits);
        container->AddSample(sample);
        samples.push_back(std::move(sample));
    }
    m_nextStart += n;
    m_delivered = container;
    m_deliveredSamples = std::move(samples);
    return container;
}

void AudioDecoderMCAAC::Reset() {
    // No output container means that Configure has not run, so there is nothing to reset.
    if (!m_output) return;
    if (m_staging) m_staging->Release();
    for (auto& buffer : m_channels) buffer->Release();
    // Also makes the next pull reserve space again for the buffers released above.
    m_parserPending = true;
    m_firstOutputPending = true;
}

}  // namespace zok
