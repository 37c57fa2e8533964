#pragma once

// A multistream clip: MPEG audio elementary stream files listed by an XML
// descriptor with the recording's start timecode. Each file is one track;
// every time the source reports is moved by the start timecode.

#include "zokreaders/CompositeAudioSource.h"

#include <memory>
#include <string>
#include <vector>

namespace zok {

// The descriptor's stream files and start offset in seconds. Not an ".xml"
// path (the extension compared exactly), or not a document: no files.
// A bare file name lies in the descriptor's folder; any other path is mapped
// and checked like a path that a request names (a refused one raises).
struct MultiStreamDescriptor {
    std::vector<std::string> files;
    double startOffset = 0;
};
MultiStreamDescriptor ReadMultiStreamDescriptor(const std::string& path);

class SourceVrkMultiStream final : public CompositeAudioSource {
public:
    SourceVrkMultiStream(std::string path, content_type content, std::string option,
                         std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                         std::shared_ptr<const IGenericParameters> parameters);

    void Initialize();

    void DefineOutput(std::shared_ptr<const IInfoContainer> output) override;
    std::shared_ptr<const ISampleContainer> GetNextSample() override;
    std::shared_ptr<const ISampleContainer> GetPrevSample() override;
    void GotoTimeOffset(double& seconds) override;
    TimeLimits GetTimeLimits() override;
    std::shared_ptr<void> GetContext() override { return nullptr; }

    // The content type it was created with (kept, not used).
    content_type GetContentType() const { return m_content; }
    double GetStartOffset() const { return m_startOffset; }

private:
    std::string m_path;
    content_type m_content;
    double m_startOffset = 0;
};

std::shared_ptr<IMediaSource> CreateSourceVrkMultistream(const std::string& path, content_type content, std::string option,
                                                         std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                                         std::shared_ptr<const IGenericParameters> parameters);

}  // namespace zok
