#pragma once

// The general video source: one compressed picture (the data reader's unit)
// per sample, as stored, timed in the reader's own time scale. A sample
// shares the source's read buffer: it is valid until the next read.

#include "zok/core/media/buffer.h"
#include "zok/core/media/media_source.h"
#include "zok/core/params/video_parameters.h"
#include "zokreaders/AudioReaderAnalysers.h"
#include "zokreaders/DataReaderSource.h"

#include <cstdint>

#include "mediavocab/codec/MediaCodes.h"
#include <memory>
#include <string>

namespace zok {

// Codec family of a reader's video data type code.
VCodecFamily VideoCodecFamilyFromDataType(qvn::media::VideoDataType videoDataType);

class VideoSourceReader final : public DataReaderSource {
public:
    static constexpr std::uint32_t kInitialCapacity = 1572864;

    VideoSourceReader(qvn::media::MediaFile type, qvn::media::VideoDataType videoType, std::string path, std::string option,
                      std::shared_ptr<const IGenericParameters> parameters, DataReaderOpener opener = {});
    ~VideoSourceReader() override;

    void Initialize();

    // Any config selects the single video track.
    void DefineOutput(std::shared_ptr<const IInfoContainer> output) override;
    void GotoStart() override;
    void GotoEnd() override;
    MediaTime GotoTime(const MediaTime& position) override;
    void GotoTimeOffset(double& seconds) override;
    void Reset() override;
    TimeLimits GetTimeLimits() override;


private:
    std::shared_ptr<const ISampleContainer> Read(bool forwards) override;

    std::int64_t m_start = 0;
    TimeScale m_startScale{1, 1};
};

std::shared_ptr<IMediaSource> CreateVideoSourceReader(qvn::media::MediaFile type, qvn::media::VideoDataType videoType, const std::string& path,
                                                      std::string option,
                                                      std::shared_ptr<const IGenericParameters> parameters,
                                                      DataReaderOpener opener = {});

}  // namespace zok
