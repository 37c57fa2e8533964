#include "zok/core/media/sample_impl.h"

#include "zok/core/media/check.h"

#include <functional>

namespace zok::detail {

std::shared_ptr<IBuffer> CheckCopyBuffers(const std::shared_ptr<const IBuffer>& from,
                                          const std::shared_ptr<IBuffer>& to) {
    if (!from) ThrowRuntimeError("Failed to copy frame buffer from right frame (nullptr)");
    if (!to) ThrowRuntimeError("Failed to copy frame buffer to left frame (nullptr)");
    return to;
}

void CopyBufferContents(IBuffer& target, const IBuffer& source) {
    if (&target == &source) return;
    const uint32_t capacity = source.GetCapacity();
    if (capacity == 0) {
        target.Release();
        return;
    }
    // When the source addresses target's own block (ShareFrom, Attach),
    // reallocating target would free the bytes still to be copied: stage them.
    const uint8_t* from = source.GetInnerBuffer();
    const uint8_t* begin = target.GetInnerBuffer();
    const std::less<const uint8_t*> before;
    const bool overlaps = begin != nullptr && !before(from, begin) && before(from, begin + target.GetCapacity());
    if (overlaps) {
        const std::shared_ptr<IBuffer> staged = CreateBuffer(from, capacity);
        staged->SetDataSize(source.GetDataSize());
        target.Allocate(capacity);
        target.CopyFrom(*staged);
        return;
    }
    target.Allocate(capacity);
    target.CopyFrom(source);
}

ChannelInfoRollback::ChannelInfoRollback(std::shared_ptr<IChannelInfo> target)
    : m_target(std::move(target)), m_saved(m_target ? CreateChannelInfo(m_target) : nullptr) {}

void ChannelInfoRollback::Restore() noexcept {
    if (!m_target || !m_saved) return;
    try {
        m_target->DeepCopyFrom(m_saved);
    } catch (...) {
        // Only an allocation can fail here; the copy error already on its way
        // out is the one the caller needs to see.
    }
}

}  // namespace zok::detail
