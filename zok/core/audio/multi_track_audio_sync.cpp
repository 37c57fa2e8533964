/*
 * Cuts the audio of several tracks to a shared start and length and keeps the remainder for later.
 * Configure comes first, since PushSample checks samples against the input definition and
 * PopSample describes its results by the output definition. PushSample joins each sample to its
 * track's pending audio through Merge, then AlignTracks trims the fronts and records the common
 * start and duration. PopSample copies that span out, drops it from the pending audio and sets the
 * common duration to 0, so another push is needed before more comes out. Pending samples are
 * replaced rather than edited.
 */
#include "zok/core/audio/multi_track_audio_sync.h"

#include "zok/core/media/audio_sample.h"
#include "zok/core/media/check.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zok {

namespace {

constexpr const char* kSyncFailed = "multi audio sync failed";
constexpr const char* kBadDataSize = "DropNOldestSamplesInFloatBuffer failed (bad datasize)";

// n frames of interleaved float audio, in bytes; saturated so that an
// impossible count fails the data-size check instead of wrapping.
std::uint64_t FrameBytes(std::int64_t n, std::uint64_t channels, std::uint64_t sampleSize) {
    // The product is formed in 128 bits so that the comparison below sees its true size. 480 mono
    // frames of 4 bytes give 1920; a count of -1 turns into a huge unsigned number and ends at the
    // maximum.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(static_cast<std::uint64_t>(n)) * channels * sampleSize;
    return bytes > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                             : static_cast<std::uint64_t>(bytes);
}

std::uint32_t CheckedDropBytes(const IBuffer& buffer, std::int64_t n, std::uint32_t channels) {
    // The message stands between the two compared values, so this requires n >= 0. It must precede
    // FrameBytes, which takes the count as unsigned.
    CheckGreaterOrEqual(n, kBadDataSize, 0);
    const std::uint64_t bytes = FrameBytes(n, channels, 4);
    CheckGreaterOrEqual(buffer.GetDataSize(), kBadDataSize, bytes);
    // The narrowing loses nothing, as the value has just been found to be no larger than the
    // buffer's 32-bit data size.
    return static_cast<std::uint32_t>(bytes);
}

// Missing data becomes an empty buffer, so a sample built from it has a buffer in any case.
std::shared_ptr<IBuffer> CopyOf(const std::shared_ptr<const IBuffer>& data) {
    return data ? CreateBuffer(data) : CreateBuffer();
}

std::uint32_t DataSize(const IAudioSample& sample) {
    const std::shared_ptr<const IBuffer> data = sample.GetData();
    return data ? data->GetDataSize() : 0;
}

}  // namespace

// Changes the caller's buffer in place, unlike the next function, which leaves its source as it
// was.
void DropNOldestSamplesInSameFloatBuffer(std::shared_ptr<IBuffer> buffer, std::int64_t n, std::uint32_t channels) {
    CheckNotNull(buffer, kBadDataSize);
    buffer->Consume(CheckedDropBytes(*buffer, n, channels));
}

std::shared_ptr<IBuffer> DropNOldestSamplesInFloatBuffer(std::shared_ptr<const IBuffer> buffer, std::int64_t n,
                                                         std::uint32_t channels) {
    CheckNotNull(buffer, kBadDataSize);
    const std::uint32_t dropped = CheckedDropBytes(*buffer, n, channels);
    const std::uint32_t rest = buffer->GetDataSize() - dropped;
    auto result = CreateBuffer();
    // When everything is dropped, the new buffer is returned empty, without allocating or copying
    // zero bytes.
    if (rest > 0) {
        result->Allocate(rest);
        result->SetData(buffer->GetInnerBuffer() + dropped, rest);
    }
    return result;
}

// For a mono sample with start 100 and duration 50, dropping 20 gives start 120, duration 30 and
// 80 bytes less data. The time limits are thus counted in sample frames.
std::shared_ptr<const IAudioSample> DropNOldestSamples(std::shared_ptr<const IAudioSample> sample, std::int64_t n) {
    // Comes before the null check, so a null sample with n equal to 0 is returned as null rather
    // than refused.
    if (n == 0) return sample;
    CheckNotNull(sample, kSyncFailed);
    const TimeLimits& limits = sample->GetTimeLimits();
    CheckGreaterOrEqual(n, kSyncFailed, 0);
    // Both limits are enforced: n may not exceed the stated duration here, nor the bytes really
    // present in the buffer call below.
    CheckGreaterOrEqual(limits.duration, kSyncFailed, n);
    const std::shared_ptr<const IAudioParameters> parameters = sample->GetParameters();
    CheckNotNull(std::dynamic_pointer_cast<const PCMAudioParameters>(parameters), "not pcm sample in audio syncer");
    const std::shared_ptr<const IChannelInfo> channelInfo = sample->GetChannelInfo();
    CheckNotNull(channelInfo, kSyncFailed);
    auto data = DropNOldestSamplesInFloatBuffer(sample->GetData(), n,
                                                static_cast<std::uint32_t>(channelInfo->GetNumberChannels()));
    return CreateAudioSample(CreateAudioParameters(parameters), CreateChannelInfo(channelInfo), std::move(data),
                             TimeLimits(limits.start + n, limits.timeScale, limits.duration - n));
}

void MultiTrackAudioSync::Initialize() {}

void MultiTrackAudioSync::Configure(std::shared_ptr<const IInfoContainer> input,
                                    std::shared_ptr<const IInfoContainer> output) {
    CheckNotNull(input, kSyncFailed);
    CheckNotNull(output, kSyncFailed);
    auto in = CreateInfoContainer();
    CheckNotNull(in, "MultiTrackAudioSync initialize failed");
    auto out = CreateInfoContainer();
    CheckNotNull(out, "MultiTrackAudioSync initialize failed");
    in->AddInfoList(input->GetAudioInfoList());
    out->AddInfoList(output->GetAudioInfoList());
    m_inputInfo = std::move(in);
    m_outputInfo = std::move(out);
    Reset();
}

std::shared_ptr<const IInfoContainer> MultiTrackAudioSync::GetInputMedia() const { return m_inputInfo; }
std::shared_ptr<const IInfoContainer> MultiTrackAudioSync::GetOutputMedia() const { return m_outputInfo; }

// Clears the pending audio and the common span but keeps the definitions, so pushing can go on
// without another Configure. The next push may bring a different number of tracks.
void MultiTrackAudioSync::Reset() {
    m_pendingSamples.clear();
    m_commonDuration = 0;
    m_commonStart = 0;
}

bool MultiTrackAudioSync::IsSynchronous() const { ThrowError("Not implemented yet"); }

// Neither Flush nor Close touches the pending audio; Reset is what discards it.
void MultiTrackAudioSync::Flush() {}
void MultiTrackAudioSync::Close() {}

// Chooses by where the incoming audio starts. With pending audio from 0 to 480, a start of 480
// appends, a start of 600 replaces the pending audio, and a start of 400 with duration 480 loses
// its first 80 frames and extends the pending audio to 880.
std::shared_ptr<const IAudioSample> MultiTrackAudioSync::Merge(const std::shared_ptr<const IAudioSample>& pending,
                                                               const std::shared_ptr<const IAudioSample>& incoming) const {
    const TimeLimits& p = pending->GetTimeLimits();
    const TimeLimits& s = incoming->GetTimeLimits();
    const std::int64_t pendingEnd = p.start + p.duration;
    if (s.start > pendingEnd || s.start < p.start) {
        // A gap (or a step back): the track starts over from the incoming audio.
        return CreateAudioSample(CreateAudioParameters(incoming->GetParameters()),
                                 CreateChannelInfo(incoming->GetChannelInfo()), CopyOf(incoming->GetData()), s);
    }
    if (s.start < pendingEnd) {
        // Starts within what is pending: only the part after it is new.
        const std::int64_t overlap = pendingEnd - s.start;
        // The incoming audio lies wholly within what is pending, so there is nothing to add.
        if (overlap >= s.duration) return pending;
        // Recurses only once: after the drop the sample starts exactly at pendingEnd, which leads
        // to the append below.
        return Merge(pending, DropNOldestSamples(incoming, overlap));
    }
    const std::uint32_t pendingBytes = DataSize(*pending);
    const std::uint32_t incomingBytes = DataSize(*incoming);
    // Added in 64 bits because two 32-bit sizes can overflow; the check then makes the narrowing
    // for Allocate exact.
    const std::uint64_t total = std::uint64_t{pendingBytes} + incomingBytes;
    CheckLessOrEqual(total, kSyncFailed, std::numeric_limits<std::uint32_t>::max());
    auto buffer = CreateBuffer();
    buffer->Allocate(static_cast<std::uint32_t>(total));
    if (pendingBytes > 0) buffer->Append(pending->GetData()->GetInnerBuffer(), pendingBytes);
    if (incomingBytes > 0) buffer->Append(incoming->GetData()->GetInnerBuffer(), incomingBytes);
    // The joined sample keeps the start and time scale of the pending audio but takes its format
    // and channel info from the incoming sample.
    return CreateAudioSample(CreateAudioParameters(incoming->GetParameters()),
                             CreateChannelInfo(incoming->GetChannelInfo()), std::move(buffer),
                             TimeLimits(p.start, p.timeScale, p.duration + s.duration));
}

void MultiTrackAudioSync::PushSample(std::shared_ptr<const ISampleContainer> samples) {
    CheckNotNull(samples, kSyncFailed);
    CheckNotNull(m_inputInfo, kSyncFailed);
    const ISampleContainer::AudioSamples incoming = samples->GetAudioSampleList(nullptr, nullptr);
    const auto inputs = m_inputInfo->GetAudioInfoList();
    // Every check comes before any change, so a refused container leaves
    // the pending audio as it was.
    if (!m_pendingSamples.empty())
        CheckEqual(static_cast<std::uint32_t>(m_pendingSamples.size()), static_cast<std::uint32_t>(incoming.size()),
                   kSyncFailed);
    // Fewer samples than configured infos are accepted. The first push after a reset fixes the
    // number of tracks, and later pushes must match it.
    CheckLessOrEqual(incoming.size(), kSyncFailed, inputs.size());
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        const auto& s = incoming[i];
        CheckNotNull(s, kSyncFailed);
        CheckTrue(IsCompatible(inputs[i]->GetParameters(), s->GetParameters()), kSyncFailed);
        const std::shared_ptr<const IChannelInfo> channelInfo = s->GetChannelInfo();
        CheckNotNull(channelInfo, kSyncFailed);
        CheckEqual(channelInfo->GetNumberChannels(), kSyncFailed, 1u);
    }

    if (m_pendingSamples.empty()) {
        m_pendingSamples = incoming;
    } else {
        // Built apart and swapped in at the end, so a Merge that throws halfway does not leave
        // some tracks joined and others not.
        std::vector<std::shared_ptr<const IAudioSample>> merged;
        merged.reserve(incoming.size());
        for (std::size_t i = 0; i < incoming.size(); ++i) merged.push_back(Merge(m_pendingSamples[i], incoming[i]));
        m_pendingSamples = std::move(merged);
    }
    AlignTracks();
}

// Trims all tracks to the latest start. Starts 100 and 120 with durations of 480 become start 120
// with durations 460 and 480, so the common span is 460 frames from 120.
void MultiTrackAudioSync::AlignTracks() {
    if (m_pendingSamples.empty()) return;
    // Starting at 0 rather than at the first track's start is what cuts audio before 0: if all
    // tracks start at -100, each loses 100 frames.
    std::int64_t latest = 0;
    for (const auto& pending : m_pendingSamples) {
        CheckNotNull(pending, kSyncFailed);
        latest = std::max(latest, pending->GetTimeLimits().start);
    }
    std::vector<std::shared_ptr<const IAudioSample>> aligned;
    aligned.reserve(m_pendingSamples.size());
    for (const auto& pending : m_pendingSamples)
        aligned.push_back(DropNOldestSamples(pending, latest - pending->GetTimeLimits().start));
    // Every track must hold the common span, an empty one included.
    std::int64_t shortest = aligned.front()->GetTimeLimits().duration;
    for (const auto& sample : aligned) shortest = std::min(shortest, sample->GetTimeLimits().duration);
    // Members change only after every drop has succeeded.
    m_pendingSamples = std::move(aligned);
    m_commonDuration = shortest;
    m_commonStart = latest;
}

std::shared_ptr<const ISampleContainer> MultiTrackAudioSync::PopSample() {
    auto result = CreateSampleContainer();
    // Gives an empty container, not null, so callers can read the result without a null test.
    if (m_pendingSamples.empty() || m_commonDuration == 0) return result;
    CheckNotNull(m_outputInfo, kSyncFailed);
    const auto outputs = m_outputInfo->GetAudioInfoList();
    CheckGreaterOrEqual(outputs.size(), kSyncFailed, m_pendingSamples.size());
    const auto pcm = std::dynamic_pointer_cast<const PCMAudioParameters>(outputs.front()->GetParameters());
    CheckNotNull(pcm, kSyncFailed);
    // The first output's sample size and rate are applied to all tracks, so the outputs are
    // expected to agree in both.
    const std::uint32_t sampleSize = pcm->GetSampleSize();
    const TimeLimits limits(m_commonStart, 1, pcm->GetAudioSampleRate(), m_commonDuration);

    // Sizes first: a short track fails the delivery before any track is cut.
    std::vector<std::uint64_t> bytes(m_pendingSamples.size());
    for (std::size_t i = 0; i < m_pendingSamples.size(); ++i) {
        bytes[i] = FrameBytes(m_commonDuration, outputs[i]->GetChannelInfo()->GetNumberChannels(), sampleSize);
        CheckLessOrEqual(bytes[i], "invalid buffer data size", DataSize(*m_pendingSamples[i]));
    }
    // The copies are made from the front of the pending audio, which AlignTracks has placed at
    // m_commonStart for every track.
    for (std::size_t i = 0; i < m_pendingSamples.size(); ++i) {
        const auto& pending = m_pendingSamples[i];
        auto buffer = bytes[i] == 0 ? CreateBuffer()
                                    : CreateBuffer(pending->GetData()->GetInnerBuffer(),
                                                   static_cast<std::uint32_t>(bytes[i]));
        result->AddSample(CreateAudioSample(CreateAudioParameters(outputs[i]->GetParameters()),
                                            CreateChannelInfo(outputs[i]->GetChannelInfo()), std::move(buffer),
                                            limits));
    }
    // Done after all results are built. With 460 and 480 frames pending from 120 and a common span
    // of 460, the tracks keep 0 and 20 frames, both now starting at 580.
    for (auto& pending : m_pendingSamples) pending = DropNOldestSamples(pending, m_commonDuration);
    m_commonStart += m_commonDuration;
    m_commonDuration = 0;
    return result;
}

// Pending audio decides first, even for a null or empty container; only then are the new samples
// compared.
bool MultiTrackAudioSync::IsSyncNeeded(const std::shared_ptr<const ISampleContainer>& samples) const {
    if (m_commonDuration != 0) return true;
    // Audio still pending must be delivered before anything that follows it.
    for (const auto& pending : m_pendingSamples)
        if (pending && pending->GetTimeLimits().duration > 0) return true;
    if (!samples) return false;
    const ISampleContainer::AudioSamples list = samples->GetAudioSampleList(nullptr, nullptr);
    if (list.empty()) return false;
    CheckNotNull(list.front(), kSyncFailed);
    // Comparing with the first sample is enough, since samples equal to it are equal to each
    // other. A single sample on its own needs no alignment.
    const TimeLimits& reference = list.front()->GetTimeLimits();
    for (const auto& sample : list) {
        CheckNotNull(sample, kSyncFailed);
        const TimeLimits& t = sample->GetTimeLimits();
        if (t.start != reference.start || t.duration != reference.duration) return true;
    }
    return false;
}

}  // namespace zok
