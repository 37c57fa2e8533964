/*
 * Decodes MPEG audio samples into float PCM, one output sample per channel, and reads stream
 * parameters from a frame header. Configure has to come first: it makes one CM2ADecoder for each
 * track and one accumulation buffer for each selected channel. PushSample just keeps the sample;
 * PopSample has DecodePending append its frames to the buffers, then takes the same number of
 * samples from the front of every buffer, which keeps the channels in step. What is left over
 * stays for later pulls. The analyser works apart from this, with a decoder of its own.
 */
#include "zokservices/mpegaudio/AudioDecoderMpeg.h"

#include "zok/core/audio/multi_track_audio_sync.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"

#include <algorithm>
#include <cstring>

namespace zok {

namespace {

constexpr const char* kBadHeader = "mpeg audio analyser failed (bad header)";
constexpr const char* kWrongInput = "wrong parameters in mpeg decoder input sample";

// Buffer sizes are in bytes and a float takes four: a frame of 1152 samples is 4608 bytes.
std::uint32_t FloatCount(const IBuffer& buffer) { return buffer.GetDataSize() / 4; }

}  // namespace

// The decoders and buffers are built last, after the checks on both sides, so PopSample can index
// the buffers by m_outputSources without checking again.
void AudioDecoderMpeg::Configure(std::shared_ptr<const IInfoContainer> input,
                                 std::shared_ptr<const IInfoContainer> output) {
    m_input = CreateInfoContainer();
    CheckNotNull(m_input, "AudioMpegDecoder initialize failed");
    m_output = CreateInfoContainer();
    CheckNotNull(m_output, "AudioMpegDecoder initialize failed");
    CheckNotNull(input, "AudioMpegDecoder initialize failed");
    CheckNotNull(output, "AudioMpegDecoder initialize failed");

    m_inputInfos = input->GetAudioInfoList();
    m_input->AddInfoList(m_inputInfos);
    m_outputInfos = output->GetAudioInfoList();
    m_output->AddInfoList(m_outputInfos);

    std::shared_ptr<const PCMAudioParameters> outParams;
    if (!m_outputInfos.empty())
        outParams = std::dynamic_pointer_cast<const PCMAudioParameters>(m_outputInfos.front()->GetParameters());
    CheckNotNull(outParams, "mpeg decoder not correctly initialized");
    m_outputParameters = outParams;
    // The track and the PCM parameters of the first output info serve for every output sample.
    m_outputTrack = m_outputInfos.front()->GetChannelInfo()->GetTrack();

    std::uint32_t selected = 0;
    for (const auto& info : m_inputInfos) selected += static_cast<std::uint32_t>(info->GetChannelInfo()->GetNumberChannels());
    CheckGreater(selected, 0u, "no channels selected");
    m_selectedChannels = selected;

    std::shared_ptr<const MpegAudioParameters> inParams;
    if (!m_inputInfos.empty())
        inParams = std::dynamic_pointer_cast<const MpegAudioParameters>(m_inputInfos.front()->GetParameters());
    CheckNotNull(inParams, kWrongInput);
    // Refused here, before anything is divided by it.
    const std::uint32_t perPacket = inParams->GetNumberOfChannelsPerPacket();
    CheckGreater(perPacket, 0u, kBadHeader);
    // Four selected channels in packets of two make two tracks. Fewer selected channels than a
    // packet holds give 0 and are refused.
    const std::uint32_t tracks = selected / perPacket;
    CheckGreater(tracks, 0u, "no channels selected");

    std::uint32_t outputs = 0;
    std::vector<std::int32_t> sources;
    for (const auto& info : m_outputInfos) {
        const auto channels = info->GetChannelInfo()->GetChannels();
        outputs += static_cast<std::uint32_t>(channels.size());
        // Each output takes one decoded channel; one that is not decoded
        // would read past the accumulation buffers.
        CheckGreater(channels.size(), 0u, "mpeg decoder not correctly initialized");
        CheckGreaterOrEqual(channels.front(), 0, "mpeg decoder output channel not decoded");
        CheckLess(channels.front(), static_cast<std::int64_t>(selected), "mpeg decoder output channel not decoded");
        sources.push_back(channels.front());
    }

    m_decoders.clear();
    // Each track needs its own decoder because a decoder carries filter history from one frame to
    // the next.
    for (std::uint32_t t = 0; t < tracks; ++t) {
        auto decoder = std::make_shared<CM2ADecoder>();
        decoder->Reset();
        m_decoders.push_back(std::move(decoder));
    }
    m_outputChannels = outputs;
    m_outputSources = std::move(sources);
    m_accumulation.clear();
    for (std::uint32_t c = 0; c < selected; ++c) m_accumulation.push_back(CreateBuffer());
    m_scratch.assign(CM2ADecoder::kSamplesPerFrame, 0.0f);
}

// Takes exactly one audio sample; a null container counts as an empty one and is refused. Nothing
// is decoded here, and a second push before a pull replaces the first sample.
void AudioDecoderMpeg::PushSample(std::shared_ptr<const ISampleContainer> samples) {
    const ISampleContainer::AudioSamples list = samples ? samples->GetAllAudioSamples() : ISampleContainer::AudioSamples{};
    CheckEqual(list.size(), std::size_t{1}, "");
    const auto& sample = list.front();
    CheckNotNull(sample->GetParameters(), "not mpeg audio data");
    CheckEqual(sample->GetParameters()->GetAudioCodecFamily(), ACodecFamily_Mpeg, "not mpeg audio data");
    m_pending = sample;
}

// Needs m_pending to be set, and clears it at the end. The packet layout is read from the sample
// itself and has to give as many tracks as Configure made decoders for.
void AudioDecoderMpeg::DecodePending() {
    const auto params = std::dynamic_pointer_cast<const MpegAudioParameters>(m_pending->GetParameters());
    CheckNotNull(params, kWrongInput);
    const std::uint32_t perPacket = params->GetNumberOfChannelsPerPacket();
    CheckGreater(perPacket, 0u, "0 channels in audio mpeg buffer");
    CheckLessOrEqual(perPacket, 2u, "more than 2 channels encoded frame in mpeg1 audio is not valid");
    const std::uint32_t bytesPerPacket = params->GetNumberOfBytesPerPacket();
    CheckGreater(bytesPerPacket, 0u, kBadHeader);
    const std::size_t tracks = m_selectedChannels / perPacket;
    CheckEqual(m_decoders.size(), tracks, "Not one decoder instantiated for each mpeg audio track");

    const auto data = m_pending->GetData();
    const std::uint8_t* input = data ? data->GetInnerBuffer() : nullptr;
    std::uint32_t remaining = (data && input) ? data->GetDataSize() : 0;
    // Frames for each track, rounded down; without data it is 0 and nothing is decoded. With two
    // tracks and packets of 576 bytes, 2304 bytes hold two frames for each track.
    const std::uint32_t frames = static_cast<std::uint32_t>(remaining / (std::uint64_t{bytesPerPacket} * tracks));

    // Room for the sample's duration, and at least for the frames it holds.
    const std::int64_t duration = std::max<std::int64_t>(m_pending->GetTimeLimits().duration, 0);
    const std::uint64_t room =
        std::max<std::uint64_t>(static_cast<std::uint64_t>(duration), std::uint64_t{frames} * CM2ADecoder::kSamplesPerFrame);
    for (auto& buffer : m_accumulation) {
        // Two frames need 2304 samples, or 9216 bytes, on top of what the buffer still holds. The
        // space is reserved up front because the decoder writes straight behind the current data
        // and refuses a frame when less than 4608 bytes are free.
        const std::uint64_t wanted = buffer->GetDataSize() + room * 4;
        CheckLessOrEqual(wanted, std::uint64_t{0xFFFFFFFFu}, "mpeg audio sample too long");
        buffer->Reserve(static_cast<std::uint32_t>(wanted));
    }

    // The tracks' frames lie one after the other, so input and remaining run on from one track to
    // the next.
    for (std::size_t t = 0; t < tracks; ++t) {
        CM2ADecoder& decoder = *m_decoders[t];
        IBuffer& first = *m_accumulation[t * perPacket];
        IBuffer* second = perPacket == 2 ? m_accumulation[t * perPacket + 1].get() : nullptr;
        for (std::uint32_t f = 0; f < frames; ++f) {
            std::uint32_t free = first.GetCapacity() - first.GetDataSize();
            // A packet declared mono gets the scratch buffer as its second output. If its frame
            // turns out to be stereo, the decoder still has somewhere to write, and the channel
            // check below then refuses it.
            float* outputs[2] = {reinterpret_cast<float*>(first.GetInnerBuffer() + first.GetDataSize()), m_scratch.data()};
            if (second) {
                outputs[1] = reinterpret_cast<float*>(second->GetInnerBuffer() + second->GetDataSize());
                free = std::min(free, second->GetCapacity() - second->GetDataSize());
            }
            std::uint32_t decoded = 0;
            // A frame that cannot be decoded ends this track's turn; PopSample later pads the
            // channels that fell behind channel 0.
            if (decoder.DecodeAudioFrame(input, remaining, outputs, free, decoded) != CM2ADecoder::kOk) break;
            // Comes before the sizes grow, so a refused frame adds nothing to the buffers.
            CheckEqual(decoder.GetChannels(), perPacket, "bad mpeg audio nCHannels size");
            first.SetDataSize(first.GetDataSize() + decoded * 4);
            if (second) second->SetDataSize(second->GetDataSize() + decoded * 4);
            // Bytes the sync search skipped belong to this frame's span too.
            const std::uint64_t consumed = std::uint64_t{decoder.GetSyncOffset()} + decoder.GetFrameLength();
            // Keeps the unsigned subtraction from wrapping.
            if (consumed > remaining) {
                remaining = 0;
            } else {
                input += consumed;
                remaining -= static_cast<std::uint32_t>(consumed);
            }
        }
    }
    m_lastStart = m_pending->GetTimeLimits().start;
    m_pending.reset();
}

// Returns null before Configure and during startup, including the pull that ends it. After that it
// returns a container, empty when no whole frame is ready. The first frame of 1152 samples loses
// 480 and leaves 672; the next brings the count to 1824, of which 1152 go out and 672 stay.
std::shared_ptr<const ISampleContainer> AudioDecoderMpeg::PopSample() {
    if (m_pending) DecodePending();
    if (m_accumulation.empty()) return nullptr;

    if (m_startup) {
        if (FloatCount(*m_accumulation[0]) < kDelay) return nullptr;
        for (auto& buffer : m_accumulation)
            DropNOldestSamplesInSameFloatBuffer(buffer, std::min(kDelay, FloatCount(*buffer)), 1);
        m_startup = false;
        // From here the origin advances by the samples delivered. Start times of later input are
        // not used until Reset begins startup again.
        m_timeOrigin = m_lastStart;
        return nullptr;
    }

    auto container = CreateSampleContainer();
    std::uint32_t n = FloatCount(*m_accumulation[0]) / CM2ADecoder::kSamplesPerFrame * CM2ADecoder::kSamplesPerFrame;
    // Whole frames go first and leave the flag set, so a later pull takes the remainder. The flag
    // is cleared then, or later pulls would go on handing out partial frames.
    if (m_endOfStream && n == 0) {
        n = FloatCount(*m_accumulation[0]);
        m_endOfStream = false;
    }
    if (n > 0) {
        // A track whose decoding stopped early is filled with silence, so that
        // every channel stays in step with channel 0.
        for (auto& buffer : m_accumulation) {
            // With 672 of 1152 samples present, the 480 missing ones become 1920 zero bytes,
            // written from byte 2688 on.
            const std::uint32_t have = FloatCount(*buffer);
            if (have < n) {
                buffer->Reserve(n * 4);
                std::memset(buffer->GetInnerBuffer() + have * 4, 0, (n - have) * 4);
                buffer->SetDataSize(n * 4);
            }
        }
        const TimeLimits limits(m_timeOrigin, 1, m_outputParameters->GetAudioSampleRate(), n);
        const std::uint32_t count = std::min(m_outputChannels, m_selectedChannels);
        std::vector<bool> used(m_accumulation.size(), false);
        // Two outputs may name the same decoded channel. Both get the same samples, since nothing
        // is dropped until this loop is done.
        for (std::uint32_t i = 0; i < count && i < m_outputSources.size(); ++i) {
            const auto c = static_cast<std::size_t>(m_outputSources[i]);
            const auto& source = m_accumulation[c];
            auto sample = CreateAudioSample(CreateAudioParameters(m_outputParameters), CreateChannelInfo(m_outputTrack, {m_outputSources[i]}),
                                            CreateBuffer(source->GetInnerBuffer(), n * 4), limits);
            container->AddSample(sample);
            used[c] = true;
        }
        // Every decoded channel moves on by n, delivered or not.
        for (auto& buffer : m_accumulation) DropNOldestSamplesInSameFloatBuffer(buffer, n, 1);
        m_timeOrigin += n;
    }
    return container;
}

// Does nothing before Configure. The decoders lose their filter history here, so startup has to
// drop its 480 samples again and take a new time origin.
void AudioDecoderMpeg::Reset() {
    if (!m_outputParameters) return;
    m_startup = true;
    m_endOfStream = false;
    for (auto& decoder : m_decoders) decoder->Reset();
    for (auto& buffer : m_accumulation) buffer->Release();
}

// The decoder holds on to the layer of the first header it reads, so it is reset for each buffer;
// otherwise a buffer of another layer would be refused. The const methods share m_decoder, so
// calls on one analyser must not overlap.
std::shared_ptr<IAudioParameters> MpegAudioAnalyser::GetAudioParameters(std::shared_ptr<IBuffer> data) const {
    CheckNotNull(data, "mpeg audio analyser failed (buffer is empty)");
    CheckGreater(data->GetDataSize(), 0u, "mpeg audio analyser failed (buffer is empty)");
    m_decoder.Reset();
    const int result = m_decoder.GetAudioFrameInfo(data->GetInnerBuffer(), data->GetDataSize());
    CheckEqual(result, 0, kBadHeader);
    CheckGreater(m_decoder.GetSamplingFrequency(), 0u, kBadHeader);
    CheckGreater(m_decoder.GetChannels(), 0u, kBadHeader);
    auto params = std::make_shared<MpegAudioParameters>();
    params->SetNumberOfChannelsPerPacket(m_decoder.GetChannels());
    params->SetNumberOfSamplesPerPacket(m_decoder.GetSamplesPerFrame());
    params->SetBitRate(m_decoder.GetBitRate());
    params->SetBitRatePerChannel(m_decoder.GetBitRatePerChannel());
    params->SetAudioSampleRate(m_decoder.GetSamplingFrequency());
    // The length of a frame without padding, rounded down: 192000 bit/s at 48000 Hz gives 192000 *
    // 1152 / 384000 = 576, and at 44100 Hz it gives 626.
    params->SetNumberOfBytesPerPacket(static_cast<std::uint32_t>(
        std::uint64_t{m_decoder.GetBitRate()} * m_decoder.GetSamplesPerFrame() / (std::uint64_t{m_decoder.GetSamplingFrequency()} * 8)));
    return params;
}

// The figures come from the buffer's first header; parameters is tested for its type and not read.
std::uint32_t MpegAudioAnalyser::GetNumberOfSamples(std::shared_ptr<IBuffer> data,
                                                    std::shared_ptr<const IAudioParameters> parameters,
                                                    std::shared_ptr<const IChannelInfo> channelInfo) const {
    if (!data || data->GetDataSize() == 0 || !data->GetInnerBuffer()) return 0;
    if (!std::dynamic_pointer_cast<const MpegAudioParameters>(parameters)) return 0;
    if (!channelInfo || channelInfo->GetNumberChannels() == 0) return 0;
    m_decoder.Reset();
    const int result = m_decoder.GetAudioFrameInfo(data->GetInnerBuffer(), data->GetDataSize());
    CheckEqual(result, 0, kBadHeader);
    CheckGreater(m_decoder.GetChannels(), 0u, kBadHeader);
    const auto track = channelInfo->GetTrack();
    const std::uint64_t trackChannels = track ? track->GetNumChannels() : 0;
    // Counts the bytes that one frame's time takes over all channels of the track, not just the
    // selected ones. A stereo frame of 576 bytes is 288 a channel, or 1152 for a track of four
    // channels, so 2304 bytes hold 2304 * 1152 / 1152 = 2304 samples per channel. A missing track
    // gives 0 and is refused.
    const std::uint64_t divisor = std::uint64_t{m_decoder.GetFrameLength() / m_decoder.GetChannels()} * trackChannels;
    CheckGreater(divisor, 0u, kBadHeader);
    return static_cast<std::uint32_t>(std::uint64_t{data->GetDataSize()} * m_decoder.GetSamplesPerFrame() / divisor);
}

}  // namespace zok
