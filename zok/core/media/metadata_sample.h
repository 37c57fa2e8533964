#pragma once

#include "zokCore_export.h"

#include "zok/core/media/sample.h"
#include "zok/core/params/generic_parameters.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zok {

// A block of bytes plus a typed key/value set for a span of time on a track.
// The typed operations forward to the sample's own parameter set.
class ZOKCORE_API IMetadataSample : public ISample {
public:
#define ZOK_METADATA_TYPED_OPERATIONS(NAME, TYPE, ID)                     \
    virtual void Add##NAME(const std::string& key, const TYPE& value) = 0; \
    virtual TYPE Get##NAME(const std::string& key) const = 0;             \
    virtual void Set##NAME(const std::string& key, const TYPE& value) = 0; \
    virtual bool Has##NAME(const std::string& key) const = 0;             \
    virtual void Remove##NAME(const std::string& key) = 0;
    ZOK_GENERIC_PARAMETER_TYPES(ZOK_METADATA_TYPED_OPERATIONS)
#undef ZOK_METADATA_TYPED_OPERATIONS

    // Copies the buffer contents and the parameter set (whose entries the two
    // samples then share); channel info and time limits stay.
    virtual void DeepCopyFrom(const std::shared_ptr<const IMetadataSample>& other) = 0;
};

// Holds both pointers, a copy of the limits and a new empty parameter set.
ZOKCORE_API std::shared_ptr<IMetadataSample> CreateMetadataSample(std::shared_ptr<IChannelInfo> channelInfo,
                                                      std::shared_ptr<IBuffer> buffer, const TimeLimits& limits);

}  // namespace zok
