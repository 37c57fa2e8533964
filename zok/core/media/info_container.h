#pragma once

#include "zokCore_export.h"

#include "zok/core/anc/ancillary_info.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/info.h"
#include "zok/core/media/video_info.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zok {

// What a medium carries, stream by stream, without carrying media. Infos are
// held by identity (never copied, never removed); every operation holds the
// container's own recursive lock, so containers may be shared between threads.
class ZOKCORE_API IInfoContainer {
public:
    virtual ~IInfoContainer() = default;
    // Empty pointers and infos already held are ignored.
    virtual void AddInfo(const std::shared_ptr<const IAncillaryInfo>& info) = 0;
    virtual void AddInfo(const std::shared_ptr<const IVideoInfo>& info) = 0;
    virtual void AddInfo(const std::shared_ptr<const IAudioInfo>& info) = 0;
    virtual void AddInfoList(const std::vector<std::shared_ptr<const IAncillaryInfo>>& infos) = 0;
    virtual void AddInfoList(const std::vector<std::shared_ptr<const IVideoInfo>>& infos) = 0;
    virtual void AddInfoList(const std::vector<std::shared_ptr<const IAudioInfo>>& infos) = 0;
    // Copies, sorted by track order.
    virtual std::vector<std::shared_ptr<const IVideoInfo>> GetVideoInfoList() const = 0;
    virtual std::vector<std::shared_ptr<const IAudioInfo>> GetAudioInfoList() const = 0;
    virtual std::vector<std::shared_ptr<const IAncillaryInfo>> GetAncillaryInfoList() const = 0;
    // Identity, not equal content.
    virtual bool Contains(const std::shared_ptr<const IInfo>& info) const = 0;
    virtual std::string GetPrettyPrint(uint32_t numberOfSpaces) const = 0;
};

ZOKCORE_API std::shared_ptr<IInfoContainer> CreateInfoContainer();

// The infos of both, first's (in list order) before second's, each object
// once. An empty argument counts as an empty container.
ZOKCORE_API std::shared_ptr<IInfoContainer> CreateInfoContainerFrom2Containers(std::shared_ptr<const IInfoContainer> first,
                                                                   std::shared_ptr<const IInfoContainer> second);

// One 48 kHz 32-bit float PCM info per channel of the source's audio infos,
// all sharing one parameters object. Video and ancillary infos are dropped.
ZOKCORE_API std::shared_ptr<IInfoContainer> CreatePCM48KSingleChannelInfoContainer(
    const std::shared_ptr<const IInfoContainer>& source);

}  // namespace zok
