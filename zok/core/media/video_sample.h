#pragma once

#include "zokCore_export.h"

#include "zok/core/media/sample.h"
#include "zok/core/params/video_parameters.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zok {

// One coded or uncompressed picture.
class ZOKCORE_API IVideoSample : public ISample {
public:
    virtual std::shared_ptr<IVideoParameters> GetParameters() = 0;
    virtual std::shared_ptr<const IVideoParameters> GetParameters() const = 0;
    // Copies buffer contents, parameters, channel info and time limits into
    // this sample's own objects. A copy that fails leaves this sample as it was.
    virtual void DeepCopyFrom(const std::shared_ptr<const IVideoSample>& other) = 0;
};

// The coded pictures of one group of pictures, back to back in one buffer,
// with a table of picture types and sizes indexed by picture.
class ZOKCORE_API IGOPSample : public ISample {
public:
    virtual std::shared_ptr<IVideoParameters> GetParameters() = 0;
    virtual std::shared_ptr<const IVideoParameters> GetParameters() const = 0;
    virtual gop_type GetGopType() const = 0;
    virtual uint32_t GetMaxGopLength() const = 0;
    virtual uint32_t GetNumberOfPictures() const = 0;
    virtual int32_t GetIPictureTemporalReference() const = 0;
    virtual std::vector<video_frame_type> GetPictureTypes() const = 0;
    virtual const std::vector<uint32_t>& GetPictureSizes() const = 0;
    virtual void SetGopType(gop_type type) = 0;
    virtual void SetNumberOfPictures(uint32_t count) = 0;
    // Appends the picture's valid bytes to the GOP buffer (growing it) and
    // records type and size at index. An I picture also sets the GOP type and
    // the I-picture temporal reference.
    virtual void AddPicture(const std::shared_ptr<const IVideoSample>& picture, uint32_t index,
                            video_frame_type frameType, gop_type gopType, int32_t temporalReference) = 0;
    // Both GOPs must have the same maximum length.
    virtual void DeepCopyFrom(const std::shared_ptr<const IGOPSample>& other) = 0;
};

ZOKCORE_API std::shared_ptr<IVideoSample> CreateVideoSample(std::shared_ptr<IVideoParameters> parameters,
                                                std::shared_ptr<IChannelInfo> channelInfo,
                                                std::shared_ptr<const IBuffer> buffer, const TimeLimits& limits);

ZOKCORE_API std::shared_ptr<IGOPSample> CreateGOP(std::shared_ptr<IVideoParameters> parameters,
                                      std::shared_ptr<IChannelInfo> channelInfo, std::shared_ptr<IBuffer> buffer,
                                      const TimeLimits& limits, uint32_t maxGopLength);

}  // namespace zok
