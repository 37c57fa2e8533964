#pragma once

#include "zokCore_export.h"

// Building blocks of the library's own sample classes; not part of the
// public interface.

#include "zok/core/media/sample.h"

#include <memory>
#include <utility>

namespace zok::detail {

// The operations every sample kind shares: track through the channel info,
// buffer, channel info and time limits held as given.
template <class Interface>
class TSampleBase : public Interface {
public:
    std::shared_ptr<const ITrack> GetTrack() const override {
        const std::shared_ptr<const IChannelInfo> channelInfo = m_channelInfo;
        return channelInfo ? channelInfo->GetTrack() : nullptr;
    }
    std::shared_ptr<IBuffer> GetData() override { return m_buffer; }
    std::shared_ptr<const IBuffer> GetData() const override { return m_buffer; }
    bool HasData() const override { return m_buffer && m_buffer->GetDataSize() != 0; }
    std::shared_ptr<IChannelInfo> GetChannelInfo() override { return m_channelInfo; }
    std::shared_ptr<const IChannelInfo> GetChannelInfo() const override { return m_channelInfo; }
    TimeLimits& GetTimeLimits() override { return m_timeLimits; }
    const TimeLimits& GetTimeLimits() const override { return m_timeLimits; }

protected:
    TSampleBase(std::shared_ptr<IChannelInfo> channelInfo, std::shared_ptr<IBuffer> buffer, const TimeLimits& limits)
        : m_channelInfo(std::move(channelInfo)), m_timeLimits(limits), m_buffer(std::move(buffer)) {}

    std::shared_ptr<IChannelInfo> m_channelInfo;
    TimeLimits m_timeLimits;
    std::shared_ptr<IBuffer> m_buffer;
};

// The two buffer checks that open every sample copy, with their texts.
// Returns this sample's buffer.
ZOKCORE_API std::shared_ptr<IBuffer> CheckCopyBuffers(const std::shared_ptr<const IBuffer>& from,
                                          const std::shared_ptr<IBuffer>& to);

// Makes target hold source's capacity and valid bytes in memory of its own.
// A source without memory leaves target empty. Either target ends as a full
// copy or, when allocating fails, it is left as it was.
ZOKCORE_API void CopyBufferContents(IBuffer& target, const IBuffer& source);

// Snapshot of a sample's channel info, put back when a later step of a copy
// fails.
class ZOKCORE_API ChannelInfoRollback {
public:
    explicit ChannelInfoRollback(std::shared_ptr<IChannelInfo> target);
    void Restore() noexcept;

private:
    std::shared_ptr<IChannelInfo> m_target;
    std::shared_ptr<const IChannelInfo> m_saved;
};

}  // namespace zok::detail
