#include "zokservices/ipp/IPPAudioResamplingFilter.h"

#include "platform/ipp/PolyphaseResampler.h"
#include "zok/core/audio/multi_track_audio_sync.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zok {

namespace ipp = qvn::platform::ipp;

namespace {

constexpr const char* kInitFailed = "AudioResamplingFilter initialize failed";
constexpr std::uint32_t kFloat = sizeof(float);

// Room for size bytes; a buffer that must grow takes half as much again, so
// that pushes of varying length stop reallocating.
void Grow(IBuffer& buffer, std::uint64_t size) {
    if (size <= buffer.GetCapacity()) return;
    buffer.Reserve(static_cast<std::uint32_t>(std::min<std::uint64_t>(size + size / 2, UINT32_MAX)));
}

std::uint32_t FloatCount(const IBuffer& buffer) { return buffer.GetDataSize() / kFloat; }

// value * numerator / denominator * rate, truncated toward zero.
std::int64_t OnRate(std::int64_t value, const TimeScale& scale, std::int32_t rate) {
    const __int128 product = static_cast<__int128>(value) * scale.numerator * rate;
    return static_cast<std::int64_t>(product / scale.denominator);
}

}  // namespace

void IPPAudioResamplingFilter::StateDeleter::operator()(ipp::PolyphaseState* state) const { ipp::AlignedFree(state); }

void IPPAudioResamplingFilter::Initialize() {
    m_inputBuffer = CreateBuffer();
    m_outputBuffer = CreateBuffer();
}

void IPPAudioResamplingFilter::Configure(std::shared_ptr<const IInfoContainer> input,
                                         std::shared_ptr<const IInfoContainer> output) {
    auto inputContainer = CreateInfoContainer();
    CheckNotNull(inputContainer, kInitFailed);
    auto outputContainer = CreateInfoContainer();
    CheckNotNull(outputContainer, kInitFailed);
    CheckNotNull(input, kInitFailed);
    CheckNotNull(output, kInitFailed);
    CheckNotNull(m_inputBuffer, "can not create input buffer");

    auto inputInfos = input->GetAudioInfoList();
    auto outputInfos = output->GetAudioInfoList();
    std::shared_ptr<const PCMAudioParameters> outputParameters;
    if (!outputInfos.empty())
        outputParameters = std::dynamic_pointer_cast<const PCMAudioParameters>(outputInfos.front()->GetParameters());
    CheckNotNull(outputParameters, "pcm decoder not correctly initialized");
    std::shared_ptr<const IAudioParameters> inputParameters;
    if (!inputInfos.empty()) inputParameters = inputInfos.front()->GetParameters();
    CheckNotNull(inputParameters, kInitFailed);

    // Rates beyond the signed range are refused by the resampler as negative.
    const auto inputRate = static_cast<std::int32_t>(inputParameters->GetAudioSampleRate());
    const auto outputRate = static_cast<std::int32_t>(outputParameters->GetAudioSampleRate());

    std::int32_t stateSize = 0, filterLength = 0, filterHeight = 0;
    CheckEqual(ipp::ResamplePolyphaseFixedGetSize(inputRate, outputRate, kFilterLength, &stateSize, &filterLength,
                                                  &filterHeight, ipp::kHintAccurate),
               0, "ippsResamplePolyphaseFixedGetSize_32f failed");
    std::unique_ptr<ipp::PolyphaseState, StateDeleter> state(
        static_cast<ipp::PolyphaseState*>(ipp::AlignedMalloc(static_cast<std::size_t>(stateSize))));
    CheckNotNull(state, kInitFailed);
    CheckEqual(ipp::ResamplePolyphaseFixedInit(inputRate, outputRate, kFilterLength, 0.95f, 9.0f, state.get(),
                                               ipp::kHintAccurate),
               0, "ippsResamplePolyphaseFixedInit_32f failed");

    // Everything checked: adopt.
    inputContainer->AddInfoList(inputInfos);
    outputContainer->AddInfoList(outputInfos);
    m_input = std::move(inputContainer);
    m_output = std::move(outputContainer);
    m_inputInfos = std::move(inputInfos);
    m_outputInfos = std::move(outputInfos);
    m_outputParameters = std::move(outputParameters);
    m_inputRate = inputRate;
    m_outputRate = outputRate;
    m_history = kHistory;
    m_state = std::move(state);
    m_inputBuffer->SetDataSize(0);
    AppendZeros(static_cast<std::uint32_t>(m_history));
    m_outputBuffer->SetDataSize(0);
    m_time = m_history;
    m_firstPushPending = true;
    m_endOfStream = false;
}

void IPPAudioResamplingFilter::AppendZeros(std::uint32_t count) {
    const std::uint32_t size = m_inputBuffer->GetDataSize();
    Grow(*m_inputBuffer, std::uint64_t{size} + std::uint64_t{count} * kFloat);
    std::memset(m_inputBuffer->GetInnerBuffer() + size, 0, count * kFloat);
    m_inputBuffer->SetDataSize(size + count * kFloat);
}

void IPPAudioResamplingFilter::PushSample(std::shared_ptr<const ISampleContainer> samples) {
    CheckNotNull(samples, "no audio sample to resample");
    samples->ListAllAudioSamples(m_pushed);
    const ReleasedOnExit released{m_pushed};
    const ISampleContainer::AudioSamples& list = m_pushed;
    CheckFalse(list.empty(), "no audio sample to resample");
    const auto& sample = list.front();
    CheckNotNull(sample, "no audio sample to resample");
    const auto data = sample->GetData();
    CheckNotNull(m_inputBuffer, "can not create input buffer");

    if (m_firstPushPending) {
        const TimeLimits& limits = sample->GetTimeLimits();
        const std::int64_t chunk = OnRate(limits.duration, limits.timeScale, m_outputRate);
        // A chunk of nothing would never fill nor move the time on.
        CheckGreater(chunk, 0, "first audio sample to resample has no duration");
        CheckLessOrEqual(chunk, std::int64_t{UINT32_MAX / kFloat}, "first audio sample to resample is too long");
        m_inputBuffer->SetDataSize(0);
        AppendZeros(static_cast<std::uint32_t>(m_history));
        m_outputPosition = OnRate(limits.start, limits.timeScale, m_outputRate);
        m_chunkLength = static_cast<std::uint32_t>(chunk);
        m_time = m_history;
        m_firstPushPending = false;
    }
    if (data == nullptr || data->GetDataSize() == 0) return;
    const std::uint32_t bytes = data->GetDataSize() / kFloat * kFloat;
    Grow(*m_inputBuffer, std::uint64_t{m_inputBuffer->GetDataSize()} + bytes);
    m_inputBuffer->Append(data->GetInnerBuffer(), bytes);
}

void IPPAudioResamplingFilter::Resample(double end) {
    const std::uint32_t n = FloatCount(*m_inputBuffer);
    const auto start = static_cast<std::int64_t>(std::floor(m_time));
    const std::int64_t len = static_cast<std::int64_t>(n) - m_history - start;
    if (len <= 0) return;

    const auto reserve = static_cast<std::uint64_t>(4.0 * n * m_outputRate / m_inputRate + 2.0);
    const std::uint32_t size = m_outputBuffer->GetDataSize();
    CheckLessOrEqual(size + reserve, std::uint64_t{UINT32_MAX}, "can not create output buffer");
    Grow(*m_outputBuffer, size + reserve);

    const double first = m_time;
    std::int32_t produced = 0;
    const auto* src = reinterpret_cast<const float*>(m_inputBuffer->GetInnerBuffer());
    auto* dst = reinterpret_cast<float*>(m_outputBuffer->GetInnerBuffer() + size);
    CheckEqual(ipp::ResamplePolyphaseFixed(src, static_cast<std::int32_t>(len), dst, kGain, &m_time, &produced,
                                           m_state.get()),
               0, "ippsResamplePolyphaseFixed_32f failed");
    if (end >= 0.0) {
        // The last call may pass the end of the input by the time's fraction.
        const double step = static_cast<double>(m_inputRate) / m_outputRate;
        const double wanted = std::ceil((end - first) / step - 1e-9);
        if (wanted < produced) produced = wanted <= 0.0 ? 0 : static_cast<std::int32_t>(wanted);
    }
    m_outputBuffer->SetDataSize(size + static_cast<std::uint32_t>(produced) * kFloat);

    // Keep history samples in front of the next output time; its fraction stays.
    const std::int64_t drop = static_cast<std::int64_t>(std::floor(m_time)) - m_history;
    if (drop > 0) {
        DropNOldestSamplesInSameFloatBuffer(m_inputBuffer, drop, 1);
        m_time -= static_cast<double>(drop);
    }
}

std::shared_ptr<const ISampleContainer> IPPAudioResamplingFilter::PopSample() {
    CheckNotNull(m_inputBuffer, "can not create input buffer");
    CheckNotNull(m_outputBuffer, "can not create output buffer");

    const std::uint32_t n = FloatCount(*m_inputBuffer);
    if (n <= static_cast<std::uint32_t>(2 * m_history) && !m_endOfStream) return nullptr;
    if (m_endOfStream) {
        // The input ends where Flush's zeros begin.
        Resample(static_cast<double>(n) - m_history);
        m_inputBuffer->SetDataSize(0);
        m_time = m_history;
    } else {
        Resample(-1.0);
    }

    const std::uint32_t buffered = FloatCount(*m_outputBuffer);
    if (m_endOfStream ? buffered == 0 : buffered < m_chunkLength) return nullptr;
    const std::uint32_t count = m_endOfStream ? buffered : m_chunkLength;

    const TimeLimits limits(m_outputPosition, 1, static_cast<std::uint32_t>(m_outputRate), count);
    std::shared_ptr<ISampleContainer> container;
    // The container handed out last is handed out again when nobody else
    // holds it, its sample or its buffer any more.
    if (m_delivered && m_delivered.use_count() == 1 && m_deliveredSample.use_count() == 2 &&
        m_deliveredData.use_count() == 2) {
        // The tail after Flush may be longer than a chunk.
        m_deliveredData->Reserve(count * kFloat);
        m_deliveredData->SetData(m_outputBuffer->GetInnerBuffer(), count * kFloat);
        m_deliveredSample->GetTimeLimits() = limits;
        container = m_delivered;
    } else {
        container = CreateSampleContainer();
        CheckNotNull(container, "can not create output container");
        auto data = CreateBuffer(m_outputBuffer->GetInnerBuffer(), count * kFloat);
        auto sample = CreateAudioSample(CreateAudioParameters(m_outputParameters),
                                        CreateChannelInfo(m_outputInfos.front()->GetChannelInfo()), data, limits);
        CheckNotNull(sample, "can not create output sample");
        container->AddSample(sample);
        m_delivered = container;
        m_deliveredSample = std::move(sample);
        m_deliveredData = std::move(data);
    }
    m_outputPosition += count;
    DropNOldestSamplesInSameFloatBuffer(m_outputBuffer, count, 1);
    return container;
}

void IPPAudioResamplingFilter::Reset() {
    if (m_inputBuffer) m_inputBuffer->SetDataSize(0);
    if (m_outputBuffer) m_outputBuffer->SetDataSize(0);
    m_time = m_history;
    m_firstPushPending = true;
    m_endOfStream = false;
}

bool IPPAudioResamplingFilter::CanPushSample() const {
    CheckNotNull(m_inputBuffer, "input buffer is null");
    return m_inputBuffer->GetDataSize() == 0;
}

void IPPAudioResamplingFilter::Flush() {
    CheckNotNull(m_inputBuffer, "can not create input buffer");
    // Once: more zeros would count as input.
    if (m_endOfStream) return;
    AppendZeros(static_cast<std::uint32_t>(m_history));
    m_endOfStream = true;
}

void IPPAudioResamplingFilter::Close() { m_state.reset(); }

}  // namespace zok
