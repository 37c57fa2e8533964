#pragma once

// What the multistream and P2 clip sources share: each file of the clip is
// one audio track, opened once to describe it and again, as the inner source,
// when a caller defines its output; most operations go to that inner source.

#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/media_source.h"
#include "zok/core/media/types.h"
#include "zokreaders/AudioReaderAnalysers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zok {

class CompositeAudioSource : public IMediaSource {
public:
    std::shared_ptr<IInfoContainer> GetDefaultOutput() override { return m_defaultOutput; }
    std::shared_ptr<const IInfoContainer> GetSelectedMedia() override;
    void GotoStart() override;
    void GotoEnd() override;
    MediaTime GotoTime(const MediaTime& position) override;
    bool IsOpen() override;
    void Reset() override;
    void SetParameters(std::shared_ptr<const IGenericParameters>) override {}

    const std::vector<std::string>& GetFiles() const { return m_files; }

protected:
    CompositeAudioSource(qvn::media::MediaFile fileType, std::string option, std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                         std::shared_ptr<const IGenericParameters> parameters);

    // The inner source; "audio source failed" before any DefineOutput.
    IMediaSource& Inner();
    std::shared_ptr<IMediaSource> OpenFile(const std::string& file) const;
    // One track per file, named TRACKNAME + " (" + file + ")".
    void Describe(const std::string& trackName);
    // Opens the file of the output's track as the inner source and gives it
    // the requested parameters and channels on its own track.
    void OpenOutput(const std::shared_ptr<const IInfoContainer>& output);

    qvn::media::MediaFile m_fileType;
    std::string m_option;
    std::shared_ptr<IAudioDataAnalyserFactory> m_analysers;
    std::shared_ptr<const IGenericParameters> m_parameters;
    std::vector<std::string> m_files;
    std::shared_ptr<IMediaSource> m_inner;
    std::shared_ptr<IInfoContainer> m_defaultOutput;
    std::uint32_t m_trackCount = 0;
};

}  // namespace zok
