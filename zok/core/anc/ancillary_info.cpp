/*
 * Builds the read-only info object that pairs ancillary parameters with a channel, moving both
 * pointers into the shared MakeInfo template under the kContentAncillary content type.
 */
#include "zok/core/anc/ancillary_info.h"

#include "zok/core/media/info_impl.h"

namespace zok {

std::shared_ptr<const IAncillaryInfo> CreateAncillaryInfo(std::shared_ptr<const IAncillaryParameters> parameters,
                                                          std::shared_ptr<const IChannelInfo> channelInfo) {
    return detail::MakeInfo<IAncillaryInfo, IAncillaryParameters, kContentAncillary>(std::move(parameters),
                                                                                     std::move(channelInfo));
}

}  // namespace zok
