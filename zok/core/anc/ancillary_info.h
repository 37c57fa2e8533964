#pragma once

#include "zokCore_export.h"

#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/media/info.h"

#include <memory>

namespace zok {

class ZOKCORE_API IAncillaryInfo : public IInfo {
public:
    virtual std::shared_ptr<const IAncillaryParameters> GetParameters() const = 0;
};

// Shares both objects. Both must be given (null-pointer check otherwise).
ZOKCORE_API std::shared_ptr<const IAncillaryInfo> CreateAncillaryInfo(std::shared_ptr<const IAncillaryParameters> parameters,
                                                          std::shared_ptr<const IChannelInfo> channelInfo);

}  // namespace zok
