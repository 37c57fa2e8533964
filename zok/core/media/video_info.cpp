/*
 * Builds video infos by handing the shared parameters and channel info to the common MakeInfo
 * template, instantiated with the video interface, parameter type and content type.
 */
#include "zok/core/media/video_info.h"

#include "zok/core/media/info_impl.h"

namespace zok {

std::shared_ptr<const IVideoInfo> CreateVideoInfo(std::shared_ptr<const IVideoParameters> parameters,
                                                  std::shared_ptr<const IChannelInfo> channelInfo) {
    return detail::MakeInfo<IVideoInfo, IVideoParameters, kContentVideo>(std::move(parameters),
                                                                         std::move(channelInfo));
}

}  // namespace zok
