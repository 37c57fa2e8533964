#include "zok/core/media/audio_sample.h"

#include "zok/core/media/check.h"
#include "zok/core/media/sample_impl.h"

#include <utility>

namespace zok {

namespace {

class AudioSample final : public detail::TSampleBase<IAudioSample> {
public:
    AudioSample(std::shared_ptr<IAudioParameters> parameters, std::shared_ptr<IChannelInfo> channelInfo,
                std::shared_ptr<IBuffer> buffer, const TimeLimits& limits)
        : TSampleBase(std::move(channelInfo), std::move(buffer), limits), m_parameters(std::move(parameters)) {}

    content_type GetContentType() const override { return kContentAudio; }

    void Clear() override {
        if (m_buffer) m_buffer->SetDataSize(0);
        m_timeLimits.start = 0;
        m_timeLimits.duration = 0;
    }

    std::shared_ptr<IAudioParameters> GetParameters() override { return m_parameters; }
    std::shared_ptr<const IAudioParameters> GetParameters() const override { return m_parameters; }

    void DeepCopyFrom(const std::shared_ptr<const IAudioSample>& other) override {
        CheckNotNull("audio sample to copy from is null", other);
        const std::shared_ptr<const IBuffer> from = other->GetData();
        const std::shared_ptr<IBuffer> to = detail::CheckCopyBuffers(from, m_buffer);
        const std::shared_ptr<const IAudioParameters> otherParameters = other->GetParameters();
        const std::shared_ptr<const IChannelInfo> otherChannelInfo = other->GetChannelInfo();
        CheckNotNull("audio sample has no parameters", m_parameters);
        CheckNotNull("audio sample has no channel info", m_channelInfo);
        CheckNotNull("audio sample to copy has no parameters", otherParameters);
        CheckNotNull("audio sample to copy has no channel info", otherChannelInfo);
        const TimeLimits limits = other->GetTimeLimits();

        const std::shared_ptr<const IAudioParameters> savedParameters = CreateAudioParameters(m_parameters);
        detail::ChannelInfoRollback savedChannelInfo(m_channelInfo);
        try {
            m_parameters->DeepCopyFrom(otherParameters);
            m_channelInfo->DeepCopyFrom(otherChannelInfo);
            detail::CopyBufferContents(*to, *from);
        } catch (...) {
            try {
                m_parameters->DeepCopyFrom(savedParameters);
            } catch (...) {
                // Same class on both sides: only an allocation could fail.
            }
            savedChannelInfo.Restore();
            throw;
        }
        m_timeLimits = limits;
    }

private:
    std::shared_ptr<IAudioParameters> m_parameters;
};

}  // namespace

std::shared_ptr<IAudioSample> CreateAudioSample(std::shared_ptr<IAudioParameters> parameters,
                                                std::shared_ptr<IChannelInfo> channelInfo,
                                                std::shared_ptr<IBuffer> buffer, const TimeLimits& limits) {
    return std::make_shared<AudioSample>(std::move(parameters), std::move(channelInfo), std::move(buffer), limits);
}

std::vector<std::shared_ptr<const IAudioInfo>> GetAudioInfoListDefinedOnThisTrack(
    const std::shared_ptr<const IInfoContainer>& container, int32_t trackId) {
    CheckNotNull("pointer is null", container);
    std::vector<std::shared_ptr<const IAudioInfo>> result;
    for (auto& info : container->GetAudioInfoList()) {
        if (info->GetTrack()->GetTrackId() == trackId) result.push_back(std::move(info));
    }
    return result;
}

}  // namespace zok
