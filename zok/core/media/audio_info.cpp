#include "zok/core/media/audio_info.h"

#include "zok/core/media/info_impl.h"

namespace zok {

std::shared_ptr<const IAudioInfo> CreateAudioInfo(std::shared_ptr<const IAudioParameters> parameters,
                                                  std::shared_ptr<const IChannelInfo> channelInfo) {
    return detail::MakeInfo<IAudioInfo, IAudioParameters, kContentAudio>(std::move(parameters),
                                                                         std::move(channelInfo));
}

}  // namespace zok
