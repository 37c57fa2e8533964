/*
 * Pairs an H.264 decoder with a queue of presentation times. A push queues the sample's time
 * limits and feeds its bytes to the decoder; a pop pulls a picture into the shared target,
 * converts it and gives it a time from the queue. Configure has to come first, since pushes select
 * their sample by the input info and pops label theirs with the output channel info. Runtime
 * errors from a push end in the log, while those from a pop reach the caller.
 */
#include "zokservices/mch264/VideoDecoderMCH264.h"

#include "formathandlers/decoders/H264Decoder.h"
#include "vrkdatareader/targets/VideoTarget.h"
#include "vrkdatareader/targets/VideoTargetSample.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/video_info.h"

#include <log4cxx/logger.h>

#include <stdexcept>
#include <string>

namespace zok {

namespace {

const log4cxx::LoggerPtr g_logger = log4cxx::Logger::getLogger("zok.MC");

// Brings limits with different time scales to a common unit: a start of 3 at a scale of 1/25 is
// 0.12 s. Working in long double avoids integer overflow and truncation.
long double Seconds(const TimeLimits& limits) {
    return static_cast<long double>(limits.start) * limits.timeScale.numerator / limits.timeScale.denominator;
}

}  // namespace

// The decoder keeps a plain pointer to the target beside it, so this object must not move; the
// filter holds it on the heap.
struct VideoDecoderMCH264::DecodeState {
    CH264Decoder decoder;
    CVideoTarget target{new CVideoFrameInfos()};

    explicit DecodeState(int frameThreads) {
        decoder.m_pTarget = &target;
        // Pictures come out later, as B-frames already make them: the time
        // queue and the drain cover it.
        decoder.SetFrameThreads(frameThreads);
    }
};

VideoDecoderMCH264::VideoDecoderMCH264(int frameThreads) : m_state(std::make_unique<DecodeState>(frameThreads)) {}

// Defined here because unique_ptr can delete DecodeState only where the type is complete.
VideoDecoderMCH264::~VideoDecoderMCH264() = default;

// The checks come before the first assignment, so a refused configuration leaves the previous one
// in place. Only the first output video info supplies the channel info.
void VideoDecoderMCH264::Configure(std::shared_ptr<const IInfoContainer> input,
                                   std::shared_ptr<const IInfoContainer> output) {
    CheckNotNull(input, "H264 decoder not correctly initialized");
    CheckNotNull(output, "H264 decoder not correctly initialized");
    const auto outputInfos = output->GetVideoInfoList();
    CheckFalse(outputInfos.empty(), "H264 decoder not correctly initialized");
    CheckFalse(input->GetVideoInfoList().empty(), "H264 decoder not correctly initialized");
    m_outputChannelInfo = CreateChannelInfo(outputInfos.front()->GetChannelInfo());
    m_input = std::move(input);
    m_output = std::move(output);
}

void VideoDecoderMCH264::Push(const ISampleContainer& samples) {
    const auto info = m_input->GetVideoInfoList().front();
    const auto channelInfo = info->GetChannelInfo();
    // Without channel info the search gets a null track and an empty channel list.
    const auto sample = samples.FindVideoSample(info->GetParameters(), nullptr,
                                                channelInfo ? channelInfo->GetTrack() : nullptr,
                                                channelInfo ? channelInfo->GetChannels() : std::vector<int32_t>{});
    CheckNotNull(sample, "Empty selected encoded frame");

    // Queued before decoding, so on failure this entry is still the last one and pop_back removes
    // exactly it.
    m_timeQueue.push_back({sample->GetTimeLimits(), sample->GetParameters()});
    const auto data = sample->GetData();
    std::uint32_t pushed = 0;
    const int result = data ? m_state->decoder.PushData(data->GetInnerBuffer(), data->GetDataSize(), &pushed)
                            : m_state->decoder.PushData(nullptr, 0, &pushed);
    if (result != 0) {
        // This picture will never come out: its time must not go to the next one.
        m_timeQueue.pop_back();
        ThrowRuntimeError("Failed to decode h264 frame [" + std::to_string(result) + "]");
    }
}

// Callers get no sign of a failed push. Exceptions not derived from std::runtime_error still pass
// through.
void VideoDecoderMCH264::PushSample(std::shared_ptr<const ISampleContainer> samples) {
    try {
        CheckNotNull(samples, "Empty selected encoded frame");
        CheckNotNull(m_input, "H264 decoder not correctly initialized");
        Push(*samples);
    } catch (const std::runtime_error& e) {
        if (g_logger && g_logger->isErrorEnabled())
            g_logger->forcedLog(log4cxx::Level::getError(), e.what(),
                                log4cxx::spi::LocationInfo("VideoDecoderMCH264", "VideoDecoderMCH264",
                                                           "zok::VideoDecoderMCH264::PushSample", 201));
    }
}

std::shared_ptr<const ISampleContainer> VideoDecoderMCH264::PopSample() {
    std::uint8_t ready = 0;
    // A failed pull throws before the time queue is touched.
    if (m_state->decoder.PullPicture(&ready) != 0) ThrowRuntimeError("Failed to decode frame");
    if (ready == 0) return nullptr;

    if (m_timeQueue.empty()) ThrowRuntimeError("No frame info to return.");
    // Pictures leave in display order: the earliest time still queued is the
    // picture's own (pushes come in decode order, with presentation times).
    auto earliest = m_timeQueue.begin();
    // Pushes timed 0, 3, 1, 2 come out as 0, 1, 2, 3. The strict comparison lets the first pushed
    // entry win when times are equal.
    for (auto it = m_timeQueue.begin(); it != m_timeQueue.end(); ++it)
        if (Seconds(it->limits) < Seconds(earliest->limits)) earliest = it;
    // Taken out before the erase, which invalidates the iterator.
    const TimeEntry entry = std::move(*earliest);
    m_timeQueue.erase(earliest);

    const auto converted = ConvertVideoTargetToSample(m_state->target);
    auto parameters = CreateVideoParameters(converted->GetParameters());
    // The video system comes from the pushed sample's parameters, not from the converted picture.
    if (entry.parameters) parameters->SetVideoSystem(entry.parameters->GetVideoSystem());
    auto sample = CreateVideoSample(parameters, CreateChannelInfo(m_outputChannelInfo), converted->GetData(),
                                    entry.limits);
    m_lastOutput = sample;
    auto container = CreateSampleContainer();
    container->AddSample(sample);
    return container;
}

// Flush must come first, or the loop would stop at the first picture the decoder holds back. Each
// discarded picture also takes its time entry along.
void VideoDecoderMCH264::Reset() {
    Flush();
    while (PopSample() != nullptr) {
    }
}

// Only marks the end of the stream; the pictures themselves come out through PopSample.
void VideoDecoderMCH264::Flush() { m_state->decoder.SetEndOfStream(true); }

}  // namespace zok
