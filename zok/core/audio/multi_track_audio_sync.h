#pragma once

#include "zokCore_export.h"

// Aligns the mono float audio of several tracks: containers of one sample
// per track go in, containers in which every track's sample has the same
// start and duration come out. Audio a track has received but not yet
// delivered stays pending and is delivered later, once and in order; only
// audio before the latest track start, or before 0, is dropped.
// Tracks pair by position: track i of every container, pending sample i and
// audio info i of the configured definitions.

#include "zok/core/media/media_filter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zok {

class ZOKCORE_API MultiTrackAudioSync final : public IMediaFilter {
public:
    MultiTrackAudioSync() = default;

    // PushSample takes one sample per track: a sample that starts where its
    // track's pending audio ends is appended, one that starts within it loses
    // what is already pending, one after a gap (or before the pending start)
    // replaces it; then the tracks are aligned. PopSample gives the aligned
    // span of every track, with the parameters and channel info of the output
    // definition; the rest stays pending; empty when nothing is aligned.
    // Configure keeps the audio infos of both definitions and empties the
    // synchroniser. Reset drops everything pending. IsSynchronous is not
    // implemented: it always throws "[Not implemented yet] ".
    QVN_IMEDIAFILTER_OVERRIDES

    // True when the container must go through PushSample and PopSample: audio
    // is pending, or its samples differ in start or duration.
    bool IsSyncNeeded(const std::shared_ptr<const ISampleContainer>& samples) const;
    void AlignTracks();

    std::int64_t GetCommonStart() const { return m_commonStart; }
    std::int64_t GetCommonDuration() const { return m_commonDuration; }
    const std::vector<std::shared_ptr<const IAudioSample>>& GetPendingSamples() const { return m_pendingSamples; }

private:
    std::shared_ptr<const IAudioSample> Merge(const std::shared_ptr<const IAudioSample>& pending,
                                              const std::shared_ptr<const IAudioSample>& incoming) const;

    std::vector<std::shared_ptr<const IAudioSample>> m_pendingSamples;
    std::int64_t m_commonDuration = 0;
    std::int64_t m_commonStart = 0;
    std::shared_ptr<IInfoContainer> m_inputInfo;
    std::shared_ptr<IInfoContainer> m_outputInfo;
};

// The buffer loses its first n sample frames of interleaved float audio
// (n * channels * 4 bytes); refused when it holds fewer bytes or n < 0.
ZOKCORE_API void DropNOldestSamplesInSameFloatBuffer(std::shared_ptr<IBuffer> buffer, std::int64_t n, std::uint32_t channels);
// A new buffer holding the data without its first n sample frames.
ZOKCORE_API std::shared_ptr<IBuffer> DropNOldestSamplesInFloatBuffer(std::shared_ptr<const IBuffer> buffer, std::int64_t n,
                                                         std::uint32_t channels);
// The sample without its first n sample frames: its start moves on by n and
// its duration shrinks by n. The sample itself when n is 0.
ZOKCORE_API std::shared_ptr<const IAudioSample> DropNOldestSamples(std::shared_ptr<const IAudioSample> sample, std::int64_t n);

}  // namespace zok
