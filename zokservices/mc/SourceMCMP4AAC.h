#pragma once

// The AAC audio of an MP4 file as framework samples of 16-bit interleaved
// PCM, one video frame's worth a sample, decoded by the codec kit's MP4
// audio import. The file is read through the program's file readers, so
// local, toolbox and FTP paths all work.

#include <cstdint>
#include <memory>
#include <string>

#include "zok/core/media/media_source.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/generic_parameters.h"

class CVrkFileReader;

namespace qvn::platform::codec::kit {
struct Mp4AudioImport;
}

namespace zok {

class IAudioDataAnalyserFactory;

// Owns one open import: closes and frees it when destroyed.
class MpegInInfoWrapper {
 public:
    explicit MpegInInfoWrapper(qvn::platform::codec::kit::Mp4AudioImport* import) : m_import(import) {}
    ~MpegInInfoWrapper();
    MpegInInfoWrapper(const MpegInInfoWrapper&) = delete;
    MpegInInfoWrapper& operator=(const MpegInInfoWrapper&) = delete;
    qvn::platform::codec::kit::Mp4AudioImport* Get() const { return m_import; }

 private:
    qvn::platform::codec::kit::Mp4AudioImport* m_import;
};

class SourceMCMP4AAC final : public IMediaSource {
 public:
    SourceMCMP4AAC(std::string path, std::string option, std::shared_ptr<IAudioDataAnalyserFactory> analysers);
    ~SourceMCMP4AAC() override;

    // Opens the file and describes its audio tracks (one audio info each).
    void Initialize();

    void DefineOutput(std::shared_ptr<const IInfoContainer> output) override;
    std::shared_ptr<const ISampleContainer> GetNextSample() override;
    std::shared_ptr<const ISampleContainer> GetPrevSample() override;
    std::shared_ptr<IInfoContainer> GetDefaultOutput() override { return m_defaultOutput; }
    std::shared_ptr<const IInfoContainer> GetSelectedMedia() override { return m_definedOutput; }
    void GotoStart() override;
    void GotoEnd() override;
    MediaTime GotoTime(const MediaTime& position) override;
    void GotoTimeOffset(double& seconds) override;
    bool IsOpen() override { return m_import != nullptr; }
    void Reset() override {}
    TimeLimits GetTimeLimits() override { return m_limits; }
    void SetParameters(std::shared_ptr<const IGenericParameters>) override {}
    std::shared_ptr<void> GetContext() override { return nullptr; }
    std::shared_ptr<const IGenericParameters> GetParameters() const { return m_generic; }

 private:
    void OpenImport(std::uint32_t stream);

    std::shared_ptr<CVrkFileReader> m_reader;
    std::uint64_t m_fileSize = 0;
    std::shared_ptr<MpegInInfoWrapper> m_import;
    std::string m_path;
    std::shared_ptr<IBuffer> m_buffer;
    TimeLimits m_limits;
    std::shared_ptr<IInfoContainer> m_defaultOutput;
    std::shared_ptr<IInfoContainer> m_definedOutput;
    std::string m_option;
    std::shared_ptr<IAudioDataAnalyserFactory> m_analysers;
    std::shared_ptr<IGenericParameters> m_generic;
    std::shared_ptr<PCMAudioParameters> m_outputParameters;
    std::shared_ptr<IChannelInfo> m_outputChannels;
    std::uint32_t m_samplesPerRead = 0;
    std::uint32_t m_readBytes = 0;  // m_samplesPerRead of every channel
    std::int64_t m_position = 0;
    std::uint32_t m_sampleRate = 0;
};

}  // namespace zok
