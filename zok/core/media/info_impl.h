/*
 * One template supplies the body of the concrete info classes, with the content type fixed at
 * compile time. MakeInfo is the way in: it checks both pointers and then builds a TInfo, whose
 * methods use them without testing again.
 */
#pragma once

// Shared implementation of the library's info classes; not part of the public
// interface.

#include "zok/core/media/check.h"
#include "zok/core/media/info.h"

#include <memory>
#include <string>
#include <utility>

namespace zok::detail {

// Kind name, channel info and parameters, as every info prints itself.
template <class Interface, class Parameters, content_type Kind>
class TInfo final : public Interface {
public:
    TInfo(std::shared_ptr<const Parameters> parameters, std::shared_ptr<const IChannelInfo> channelInfo)
        : m_channelInfo(std::move(channelInfo)), m_parameters(std::move(parameters)) {}

    content_type GetContentType() const override { return Kind; }
    std::shared_ptr<const ITrack> GetTrack() const override { return m_channelInfo->GetTrack(); }
    std::shared_ptr<const IChannelInfo> GetChannelInfo() const override { return m_channelInfo; }
    // The two nested parts are indented three spaces deeper: called with 3, the kind name stands
    // at 3 and the parts at 6. No line feed is added at the end; InfoContainer appends its own.
    std::string GetPrettyPrint(uint32_t numberOfSpaces) const override {
        return PrintNumberOfSpaces(numberOfSpaces) + GetContentTypeName(Kind) + " :\n" +
               m_channelInfo->GetPrettyPrint(numberOfSpaces + 3) + "\n" +
               m_parameters->GetPrettyPrint(numberOfSpaces + 3);
    }
    // Interface has to declare this method with exactly this Parameters type, as IInfo does not
    // have it.
    std::shared_ptr<const Parameters> GetParameters() const override { return m_parameters; }

private:
    std::shared_ptr<const IChannelInfo> m_channelInfo;
    std::shared_ptr<const Parameters> m_parameters;
};

// Kind has to fit Interface: InfoContainer files an info by its kind and then casts it to that
// kind's class, so a mismatched one would be missing from its lists.
template <class Interface, class Parameters, content_type Kind>
std::shared_ptr<const Interface> MakeInfo(std::shared_ptr<const Parameters> parameters,
                                          std::shared_ptr<const IChannelInfo> channelInfo) {
    CheckNotNull("parameters of the info are null", parameters);
    CheckNotNull("channel info of the info is null", channelInfo);
    return std::make_shared<TInfo<Interface, Parameters, Kind>>(std::move(parameters), std::move(channelInfo));
}

}  // namespace zok::detail
