#pragma once

#include "zokCore_export.h"

#include "zok/core/media/types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zok {

// Names the component that made a track. Every identifier of the process has
// an instance number of its own, so two identifiers are never equal unless
// they are the same object (or a copy of its name and number).
class ZOKCORE_API ITrackCreatorIdentifier {
public:
    virtual ~ITrackCreatorIdentifier() = default;
    virtual const std::string& GetName() const = 0;
    virtual std::string GetPrettyPrint(uint32_t numberOfSpaces) const = 0;
    virtual uint64_t GetInstanceNumber() const = 0;
};

// One stream of a medium. Immutable; shared by every sample and info on it.
class ZOKCORE_API ITrack {
public:
    virtual ~ITrack() = default;
    virtual const std::string& GetTrackName() const = 0;
    virtual content_type GetTrackType() const = 0;
    virtual uint32_t GetNumChannels() const = 0;
    virtual int32_t GetTrackId() const = 0;
    virtual std::string GetPrettyPrint(uint32_t numberOfSpaces) const = 0;
    virtual std::shared_ptr<const ITrackCreatorIdentifier> GetTrackCreatorIdentifier() const = 0;
};

ZOKCORE_API std::shared_ptr<const ITrackCreatorIdentifier> CreateTrackCreatorIdentifier(std::string name);

ZOKCORE_API std::shared_ptr<const ITrack> CreateTrack(const std::string& name, int32_t id, content_type type,
                                          uint32_t numChannels,
                                          std::shared_ptr<const ITrackCreatorIdentifier> creator);

// Both throw the null-pointer check text (empty context) for an empty argument;
// the track form also for a track without a creator identifier.
ZOKCORE_API bool AreEqual(const std::shared_ptr<const ITrackCreatorIdentifier>& a,
              const std::shared_ptr<const ITrackCreatorIdentifier>& b);
ZOKCORE_API bool AreEqual(const std::shared_ptr<const ITrack>& a, const std::shared_ptr<const ITrack>& b);

}  // namespace zok
