#pragma once

// The audio of a P2 clip: one track per audio file the clip XML names, or,
// created for the P2 proxy type, the clip's proxy MP4 as its one track; times
// aligned on the clip's start timecode.

#include "zokreaders/CompositeAudioSource.h"

#include <memory>
#include <string>

namespace zok {

class SourceP2 final : public CompositeAudioSource {
public:
    static constexpr std::uint32_t kLimitsRate = 48000;

    SourceP2(std::string path, content_type content, qvn::media::MediaFile type, std::string option,
             std::shared_ptr<IAudioDataAnalyserFactory> analysers, std::shared_ptr<const IGenericParameters> parameters);

    void Initialize();

    void DefineOutput(std::shared_ptr<const IInfoContainer> output) override;
    std::shared_ptr<const ISampleContainer> GetNextSample() override;
    std::shared_ptr<const ISampleContainer> GetPrevSample() override;
    void GotoTimeOffset(double& seconds) override;
    // The clip's span in 1/48000, whatever its files hold.
    TimeLimits GetTimeLimits() override;
    std::shared_ptr<void> GetContext() override { return m_ownParameters; }

    // The content type it was created with (kept, not used).
    content_type GetContentType() const { return m_content; }
    double GetTimeOffset() const { return m_timeOffset; }

private:
    std::string m_path;
    content_type m_content;
    std::shared_ptr<IGenericParameters> m_ownParameters;
    double m_clipStart = 0;
    double m_clipEnd = 0;
    double m_timeOffset = 0;
};

std::shared_ptr<IMediaSource> CreateSourceP2(const std::string& path, content_type content, qvn::media::MediaFile type,
                                             std::string option, std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                             std::shared_ptr<const IGenericParameters> parameters);

}  // namespace zok
