#pragma once

#include "zokCore_export.h"

#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/media/sample.h"

#include <cstdint>
#include <memory>

namespace zok {

// One ancillary packet of one picture.
class ZOKCORE_API IAncillarySample : public ISample {
public:
    virtual std::shared_ptr<IAncillaryParameters> GetParameters() = 0;
    virtual std::shared_ptr<const IAncillaryParameters> GetParameters() const = 0;
    // Copies buffer contents, parameters, channel info and time limits into
    // this sample's own objects. A copy that fails leaves this sample as it was.
    virtual void DeepCopyFrom(const std::shared_ptr<const IAncillarySample>& other) = 0;
    // Copies the bytes into the sample's buffer, which must already be large
    // enough. Throws "Nullptr parameter" for a sample without parameters or
    // buffer.
    virtual void SetPayload(const uint8_t* data, uint32_t length) = 0;
};

ZOKCORE_API std::shared_ptr<IAncillarySample> CreateAncillarySample(std::shared_ptr<IAncillaryParameters> parameters,
                                                        std::shared_ptr<IChannelInfo> channelInfo,
                                                        std::shared_ptr<IBuffer> buffer, const TimeLimits& limits);

// A complete sample carrying one empty CEA-708 caption packet (SMPTE 334M,
// DID, SDID and data count included), line 14, VANC field 1, on a
// one-channel track "Empty cc track".
ZOKCORE_API std::shared_ptr<IAncillarySample> CreateEmptyCC_708_334M();

}  // namespace zok
