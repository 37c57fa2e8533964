#pragma once

// The coded audio of an MPEG stream file (transport stream of 188- or
// 204-byte packets, program stream, MPEG audio elementary stream) as a media
// source: one sample per data unit the extractor reads, timed in samples of
// the stream's rate from its presentation timestamps. Nothing is decoded.
//
// A sample shares the source's read buffer: it is valid until the next read
// of the source.

#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/media_source.h"

#include <cstdint>
#include <memory>
#include <string>

class CExtractor;

namespace zok {

class SourceExtractor final : public IMediaSource {
public:
    // Timestamps restart after 2^33 ticks of 90 kHz; a time this far below the
    // first one has wrapped.
    static constexpr double kWrapPeriod = 95443.7176888888;
    static constexpr double kWrapThreshold = 9043.717688888806;
    static constexpr std::uint32_t kBufferSize = 20000;
    // How far back the last timestamp is looked for.
    static constexpr std::uint64_t kLastTimestampWindow = 33554432;

    SourceExtractor(std::string path, content_type content, std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                    std::shared_ptr<const IGenericParameters> parameters);
    ~SourceExtractor() override;

    void Initialize();

    void DefineOutput(std::shared_ptr<const IInfoContainer> output) override;
    std::shared_ptr<const ISampleContainer> GetNextSample() override;
    std::shared_ptr<const ISampleContainer> GetPrevSample() override;
    std::shared_ptr<IInfoContainer> GetDefaultOutput() override { return m_defaultOutput; }
    std::shared_ptr<const IInfoContainer> GetSelectedMedia() override { return m_output; }
    void GotoStart() override;
    void GotoEnd() override;
    MediaTime GotoTime(const MediaTime& position) override;
    void GotoTimeOffset(double& seconds) override;
    bool IsOpen() override;
    void Reset() override;
    TimeLimits GetTimeLimits() override;
    void SetParameters(std::shared_ptr<const IGenericParameters>) override {}
    std::shared_ptr<void> GetContext() override { return nullptr; }

    // The content type it was created with (kept, not used).
    content_type GetContentType() const { return m_content; }
    // The parameters given at creation (kept, not used).
    std::shared_ptr<const IGenericParameters> GetCreationParameters() const { return m_parameters; }
    // The position in samples of the next read.
    std::int64_t GetPosition() const { return m_position; }
    // Reads and backward steps of the extractor during the last GotoTimeOffset.
    std::uint32_t GetLastSeekCost() const { return m_seekCost; }
    // Backward scans of the file's end made by GetTimeLimits so far.
    std::uint32_t GetEndScanCount() const { return m_endScans; }

private:
    std::shared_ptr<CExtractor> OpenExtractor() const;
    std::shared_ptr<IInfoContainer> CreateAvailaibleMedia();
    // FindPrevData into the given outputs, the wrap rule applied.
    int StepBack(std::uint64_t& position, double& timestamp);
    double Unwrap(double timestamp) const;
    std::uint32_t Rate() const;

    std::string m_path;
    content_type m_content;
    std::shared_ptr<CExtractor> m_extractor;
    std::shared_ptr<IInfoContainer> m_defaultOutput;
    std::shared_ptr<IInfoContainer> m_output;
    std::shared_ptr<const IAudioParameters> m_requested;
    std::shared_ptr<IChannelInfo> m_channelInfo;
    std::shared_ptr<IBuffer> m_buffer;
    std::shared_ptr<IAudioDataAnalyser> m_analyser;
    std::shared_ptr<IAudioDataAnalyserFactory> m_analysers;
    std::shared_ptr<const IGenericParameters> m_parameters;
    std::uint32_t m_streamCount = 0;

    std::uint64_t m_bytePosition = 0;
    double m_timestamp = -1.0;
    double m_firstTimestamp = 0;
    double m_lastTimestamp = -1.0;
    std::uint64_t m_firstPosition = 0;
    std::uint64_t m_fileSize = 0;
    std::uint32_t m_bitRate = 0;
    std::int64_t m_position = 0;
    TimeScale m_scale{1, 1};
    std::uint32_t m_seekCost = 0;
    std::uint32_t m_endScans = 0;
};

std::shared_ptr<IMediaSource> CreateSourceExtractor(const std::string& path, content_type content,
                                                    std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                                    std::shared_ptr<const IGenericParameters> parameters);

}  // namespace zok
