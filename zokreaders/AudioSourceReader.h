#pragma once

// The general audio source: one track of a file's audio, read through a
// media data reader, delivered in samples of at least the track's samples
// per packet, timed in 1/sample rate.
//
// A sample shares the source's read buffer: it is valid until the next read,
// seek or Reset of the source.

#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/media_source.h"
#include "zokreaders/AudioReaderAnalysers.h"
#include "zokreaders/DataReaderSource.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zok {

class AudioSourceReader final : public DataReaderSource {
public:
    static constexpr std::uint32_t kMaxSamplesPerPacket = 128000;

    AudioSourceReader(qvn::media::MediaFile type, qvn::media::VideoDataType videoType, std::string path, std::string option,
                      std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                      std::shared_ptr<const IGenericParameters> parameters, DataReaderOpener opener = {});
    ~AudioSourceReader() override;

    void Initialize();

    void DefineOutput(std::shared_ptr<const IInfoContainer> output) override;
    void GotoStart() override;
    void GotoEnd() override;
    MediaTime GotoTime(const MediaTime& position) override;
    void GotoTimeOffset(double& seconds) override;
    void Reset() override;
    TimeLimits GetTimeLimits() override;

    // The position in samples of the next read.
    std::int64_t GetPosition() const { return m_position; }
    std::int32_t GetVideoSystem() const { return m_videoSystem; }
    std::int32_t GetSamplesPerPacket() const { return m_samplesPerPacket; }

private:
    std::shared_ptr<const ISampleContainer> Read(bool forwards) override;
    void SeekReader(double& offset);

    std::int32_t m_samplesPerPacket = 1;
    std::int64_t m_position = 0;
    TimeScale m_sampleScale{1, 1};
    std::shared_ptr<IAudioParameters> m_requested;
    std::shared_ptr<IChannelInfo> m_channelInfo;
    std::shared_ptr<IAudioDataAnalyserFactory> m_analysers;
    std::shared_ptr<IAudioDataAnalyser> m_dataAnalyser;
    std::uint32_t m_trackCount = 0;
    // The last container handed out; reused once its caller has let it go,
    // so that steady reading allocates nothing.
    std::shared_ptr<ISampleContainer> m_container;
    std::shared_ptr<IAudioSample> m_sample;
};

std::shared_ptr<IMediaSource> CreateAudioSourceReader(qvn::media::MediaFile type, qvn::media::VideoDataType videoType, const std::string& path,
                                                      std::string option,
                                                      std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                                      std::shared_ptr<const IGenericParameters> parameters,
                                                      DataReaderOpener opener = {});

}  // namespace zok
