/*
 * Turns pushes of planar float audio into 16- or 24-bit integer PCM, feeds that to the codec kit's
 * AAC encoder and cuts the encoder's byte stream into ADTS frames. The encoder writes into a ring
 * buffer that a push never parses: PopSample first collects the whole frames from the ring into a
 * queue, then hands out one. Configure creates the encoder, ring and converter, so it has to come
 * before the first push. A running time template links both sides: the first push sets its start
 * and each collected frame moves it on.
 */
#include "zokservices/mc/AudioEncoderMCAAC.h"

#include "platform/codec/kit/lock/EncoderGlobalLock.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/parsers/aac_parser.h"

#include <algorithm>
#include <array>

namespace zok {

namespace kit = qvn::platform::codec::kit;

namespace {

constexpr const char* kNotInitialized = "AudioEncoderMCAAC not correctly initialized";
constexpr const char* kInitializeFailed = "AudioEncoderMCAAC initialize failed";
constexpr std::uint32_t kEncoderRate = 48000;
// An AAC frame covers 1024 samples per channel, 21.33 ms at 48000. It is the step between output
// time stamps, not a size that pushes have to match.
constexpr std::uint32_t kFrameSamples = 1024;
constexpr std::uint32_t kRingSize = 1u << 20;
constexpr std::uint32_t kRingHeadroom = 4096;

// Sums in 64 bits and caps the result, so huge channel counts end at 0xFFFFFFFF instead of
// wrapping to a small number.
std::uint32_t ChannelSum(const std::vector<std::shared_ptr<const IAudioInfo>>& infos) {
    std::uint64_t sum = 0;
    for (const auto& info : infos) sum += info->GetChannelInfo()->GetNumberChannels();
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
}

}  // namespace

// Looks for two neighbouring table entries, in kbit/s, that enclose the rate and takes the nearer
// one. Were they 128 and 160, the middle would be 144: 143999 gets the lower index, 144000 the
// upper. A positive rate that no pair encloses gives 6.
std::uint32_t AacBitRateIndex(std::int64_t bitRate) {
    if (bitRate <= 0) return 0;
    const auto& table = kit::kAacBitRates;
    for (std::uint32_t i = 1; i < 32; ++i) {
        const std::int64_t low = std::int64_t{table[i - 1]} * 1000;
        const std::int64_t high = std::int64_t{table[i]} * 1000;
        if (low <= bitRate && bitRate <= high) {
            const std::int64_t mid = table[i - 1] + (table[i] - table[i - 1]) / 2;
            const std::uint32_t index = bitRate < mid * 1000 ? i - 1 : i;
            // Index 0 is the answer for a rate of zero or less, so a positive rate landing there
            // is moved to 6.
            return index == 0 ? 6 : index;
        }
    }
    return 6;
}

AudioEncoderMCAAC::AudioEncoderMCAAC() : m_encoderInput(std::make_shared<PCMAudioParameters>()) {}

AudioEncoderMCAAC::~AudioEncoderMCAAC() {
    try {
        Close();
    } catch (...) {
        // Nothing may leave a destructor; the encoder is gone either way.
    }
}

void AudioEncoderMCAAC::Configure(std::shared_ptr<const IInfoContainer> input,
                                  std::shared_ptr<const IInfoContainer> output) {
    m_template = TimeLimits(0, 1, 1, 0);
    m_input = CreateInfoContainer();
    CheckNotNull(m_input, kInitializeFailed);
    m_output = CreateInfoContainer();
    CheckNotNull(m_output, kInitializeFailed);
    CheckNotNull(input, kNotInitialized);
    CheckNotNull(output, kNotInitialized);
    m_inputInfos = input->GetAudioInfoList();
    m_outputInfos = output->GetAudioInfoList();
    m_input->AddInfoList(m_inputInfos);
    m_output->AddInfoList(m_outputInfos);

    CheckTrue(!m_outputInfos.empty(), kNotInitialized);
    auto parameters = std::dynamic_pointer_cast<const AACAudioParameters>(m_outputInfos.front()->GetParameters());
    CheckNotNull(parameters, kNotInitialized);
    m_outputParameters = parameters;
    m_inputChannels = ChannelSum(m_inputInfos);
    m_outputChannels = ChannelSum(m_outputInfos);

    kit::AacEncoderSettings settings{};
    kit::AacEncoderDefaults(&settings, 0);
    settings.channels = parameters->GetNumberOfChannelsPerPacket();
    settings.bitRateIndex = AacBitRateIndex(parameters->GetBitRate());
    // Any depth other than 24 becomes 16, so m_bits / 8 in PushSample is either 3 or 2 bytes.
    settings.bitsPerSample = parameters->GetBitsPerSample() == 24 ? 24 : 16;
    CheckTrue(kit::AacEncoderCheck(&kit::KitResources, &settings, 0, parameters->GetAudioSampleRate(), 0x1000, 0) == 0,
              kNotInitialized);
    m_stereo = settings.channels == 2;
    m_bits = settings.bitsPerSample;

    // A second Configure starts over with a new encoder.
    if (m_encoder) kit::AacEncoderFree(m_encoder);
    m_encoder = nullptr;
    kit::FreeRingStream(m_ring);
    m_ring = kit::CreateRingStream(kRingSize, kRingHeadroom);
    CheckNotNull(m_ring, kNotInitialized);
    m_encoder = kit::AacEncoderCreate(&kit::KitResources, &settings, 0, -1, kEncoderRate);
    CheckNotNull(m_encoder, kNotInitialized);
    // Binds the encoder to the ring as its output stream, which is why the ring is created first.
    CheckTrue(kit::AacEncoderInit(m_encoder, kit::RingAsStream(m_ring)) == 0, kNotInitialized);

    m_encoderInput->SetEndianness(endianness_Little);
    m_encoderInput->SetPCMType(pcm_type_Integer);
    m_encoderInput->SetAudioMuxType(m_stereo ? audio_mux_type_Stereo : audio_mux_type_None);
    m_encoderInput->SetAudioSampleRate(kEncoderRate);
    m_encoderInput->SetBitsDepth(static_cast<std::uint8_t>(m_bits));
    m_encoderInput->SetSampleSize(m_bits == 24 ? 3 : 2);
    m_converter = CreateDecoderFloatToInt(m_encoderInput);
    // Queued frames, pooled outputs and timing belong to the earlier stream and must not appear
    // under the new output parameters.
    m_firstPushPending = true;
    m_queue.clear();
    m_queueHead = 0;
    m_outputs.clear();
}

void AudioEncoderMCAAC::PushSample(std::shared_ptr<const ISampleContainer> samples) {
    CheckNotNull(samples, kNotInitialized);
    samples->ListAllAudioSamples(m_pushed);
    const ReleasedOnExit released{m_pushed};
    const ISampleContainer::AudioSamples& list = m_pushed;
    CheckTrue(!list.empty(), kNotInitialized);
    CheckNotNull(m_encoder, kNotInitialized);
    // One sample per channel the encoder was set up for; fewer would leave a
    // channel unread, more would be dropped unseen.
    const std::uint32_t channels = m_stereo ? 2 : 1;
    CheckTrue(list.size() == channels, kNotInitialized);
    // The first sample's duration serves as the sample count of every channel, so a push's time
    // scale has to count samples.
    const std::int64_t duration = list.front()->GetTimeLimits().duration;
    CheckTrue(duration >= 0, kNotInitialized);
    const auto n = static_cast<std::uint64_t>(duration);
    std::array<const float*, 2> sources{};
    for (std::uint32_t c = 0; c < channels; ++c) {
        const auto data = list[c]->GetData();
        // Every channel must hold the n samples read from it.
        CheckTrue(n == 0 || (data && data->GetInnerBuffer() && data->GetDataSize() / 4 >= n), kNotInitialized);
        sources[c] = n == 0 ? nullptr : reinterpret_cast<const float*>(data->GetInnerBuffer());
    }

    // This also happens for a push of zero samples. The start times of later pushes are not read:
    // frames follow each other without gaps, 1024 units of this push's time scale apart.
    if (m_firstPushPending) {
        m_template = list.front()->GetTimeLimits();
        m_template.duration = kFrameSamples;
        m_firstPushPending = false;
    }
    // 1024 stereo samples take 1024 * 2 * 2 = 4096 bytes at 16 bits and 6144 at 24. The limit is
    // tested before the resize and keeps the later cast to 32 bits exact.
    const std::uint64_t bytes = n * (m_bits / 8) * channels;
    CheckTrue(bytes <= 0x7FFFFFFF, kNotInitialized);
    m_staging.resize(static_cast<std::size_t>(bytes));
    if (n == 0) return;
    m_converter->Convert(sources.data(), channels, n, m_staging.data());
    CheckTrue(kit::AacEncoderEncode(m_encoder, m_staging.data(), static_cast<std::uint32_t>(bytes)) == 0, kInitializeFailed);
}

void AudioEncoderMCAAC::Collect() {
    if (!m_ring) return;
    const std::uint32_t available = kit::RingReadable(m_ring);
    auto* p = const_cast<std::uint8_t*>(kit::RingReadPointer(m_ring));
    std::uint32_t walked = 0;
    while (available - walked >= AACParser::kHeaderSize) {
        // The encoder writes 7-byte headers without CRC: sync word, layer 0
        // and the frame length are all that is read here.
        const std::uint8_t* h = p + walked;
        // The length has 13 bits spread over three bytes and includes the header. With h[3] & 3 =
        // 1, h[4] = 0x2A and h[5] = 0x60 it is 2048 + 336 + 3 = 2387.
        const std::uint32_t length = (std::uint32_t{h[3]} & 3) << 11 | std::uint32_t{h[4]} << 3 | h[5] >> 5;
        // The mask 0xF6 leaves out the MPEG version and CRC bits, so 0xF1 and 0xF9 both pass. The
        // minimum length also guarantees that walked grows each round.
        CheckTrue(h[0] == 0xFF && (h[1] & 0xF6) == 0xF0 && length >= AACParser::kHeaderSize,
                  "AACEncoderMCAAC failed to encode");
        // A frame not yet whole stays in the ring for the next pull.
        if (length > available - walked) break;
        Output& out = FreeOutput();
        out.data->Reserve(length);
        out.data->SetData(p + walked, length);
        out.sample->GetTimeLimits() = m_template;
        m_queue.push_back(out.container);
        m_template.start += m_template.duration;
        walked += length;
    }
    // Released after the loop, because p points into the ring's own storage while frames are taken
    // from it.
    kit::RingConsume(m_ring, walked);
}

// A queued frame counts as in use, since m_queue shares its container. The returned reference
// lasts until m_outputs next changes, so Collect fills it at once.
AudioEncoderMCAAC::Output& AudioEncoderMCAAC::FreeOutput() {
    for (auto& out : m_outputs)
        if (out.Free()) return out;
    // A caller keeping every frame gets new ones past the pool's few.
    constexpr std::size_t kPoolSize = 16;
    // This gives up the pool's share alone; a frame still queued or held by a caller lives on
    // through its own pointer.
    if (m_outputs.size() == kPoolSize) m_outputs.erase(m_outputs.begin());
    Output out;
    out.data = CreateBuffer();
    out.sample = CreateAudioSample(CreateAudioParameters(m_outputInfos.front()->GetParameters()),
                                   CreateChannelInfo(m_outputInfos.front()->GetChannelInfo()), out.data, m_template);
    out.container = CreateSampleContainer();
    out.container->AddSample(out.sample);
    m_outputs.push_back(std::move(out));
    return m_outputs.back();
}

std::shared_ptr<const ISampleContainer> AudioEncoderMCAAC::PopSample() {
    Collect();
    if (m_queueHead == m_queue.size()) {
        if (!m_empty) m_empty = CreateSampleContainer();
        return m_empty;
    }
    auto container = std::move(m_queue[m_queueHead++]);
    // The list's storage is kept: emptied when all is taken, the taken front
    // dropped once it is most of the list.
    if (m_queueHead == m_queue.size()) {
        m_queue.clear();
        m_queueHead = 0;
    } else if (m_queueHead >= 16 && m_queueHead * 2 >= m_queue.size()) {
        // With 40 entries this happens when 20 are taken, with 20 entries at 16. No more entries
        // are moved than were taken, which keeps the average cost of a pull constant.
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_queueHead));
        m_queueHead = 0;
    }
    return container;
}

// The time template stays as it is, so frames collected after this call continue the old timeline.
// Pull them before the next push, which overwrites the template.
void AudioEncoderMCAAC::Flush() {
    if (m_encoder) kit::AacEncoderDone(m_encoder, 0);
    m_firstPushPending = true;
}

void AudioEncoderMCAAC::Close() {
    if (!m_encoder && !m_ring) return;
    kit::EncoderGlobalLock lock;
    // The encoder is finished while the ring it writes to still exists. Close collects nothing
    // itself, so a caller who wants the last frames flushes and pulls before closing.
    Flush();
    kit::FreeRingStream(m_ring);
    if (m_encoder) {
        kit::AacEncoderFree(m_encoder);
        m_encoder = nullptr;
    }
}

}  // namespace zok
