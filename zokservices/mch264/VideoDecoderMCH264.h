#pragma once

// H.264 decoder filter: one access unit (a video sample matching the first
// input video info) pushed at a time, decoded pictures pulled one at a time
// as packed 4:2:2 video samples. Pictures leave in display order; each takes
// the earliest time limits among the pushed pictures not yet delivered (the
// pushed times are presentation times, in decode order). The
// output sample's data is the filter's picture memory, valid until the next
// pull.
//
// A push that fails is logged on "zok.MC", never raised, and takes its time
// entry back out so later pictures keep their own times.

#include "zok/core/media/media_filter.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

#include <deque>
#include <memory>

namespace zok {

class VideoDecoderMCH264 final : public IMediaFilter {
public:
    // Decodes on that many frame threads; 0: one per core.
    explicit VideoDecoderMCH264(int frameThreads = 0);
    ~VideoDecoderMCH264() override;
    VideoDecoderMCH264(const VideoDecoderMCH264&) = delete;
    VideoDecoderMCH264& operator=(const VideoDecoderMCH264&) = delete;

    void PushSample(std::shared_ptr<const ISampleContainer> samples) override;
    // A container with one picture, or null while the decoder holds it back.
    std::shared_ptr<const ISampleContainer> PopSample() override;
    void Initialize() override {}
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override;
    std::shared_ptr<const IInfoContainer> GetInputMedia() const override { return m_input; }
    std::shared_ptr<const IInfoContainer> GetOutputMedia() const override { return m_output; }
    // Drains the decoder; the pictures still held are dropped.
    void Reset() override;
    // Callers alternate pushes and pulls.
    bool IsSynchronous() const override { return false; }
    // The next pulls hand out the pictures the decoder still holds.
    void Flush() override;
    void Close() override {}

private:
    struct TimeEntry {
        TimeLimits limits;
        std::shared_ptr<const IVideoParameters> parameters;
    };
    struct DecodeState;

    void Push(const ISampleContainer& samples);

    std::unique_ptr<DecodeState> m_state;
    std::shared_ptr<const IInfoContainer> m_input;
    std::shared_ptr<const IInfoContainer> m_output;
    std::shared_ptr<IVideoSample> m_lastOutput;
    std::deque<TimeEntry> m_timeQueue;
    std::shared_ptr<const IChannelInfo> m_outputChannelInfo;
};

}  // namespace zok
