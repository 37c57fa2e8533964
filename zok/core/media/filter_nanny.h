#pragma once

#include "zokCore_export.h"

#include "zok/core/media/media_filter.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace zok {

// Proxy that enforces the filter calling order and serialises every call to
// the wrapped filter. A call in the wrong state throws the framework's check
// text and never reaches the filter; a forwarded call that throws leaves the
// state as it was, so it may be retried.
class ZOKCORE_API MediaFilterNanny final : public IMediaFilter {
public:
    enum State : std::int32_t { Uninitialized = 0, Initialized = 1, ReadyForService = 2, Closed = 3 };

    // Throws the null-pointer check text for an empty filter.
    explicit MediaFilterNanny(std::shared_ptr<IMediaFilter> filter);
    // Releases the filter without closing it.
    ~MediaFilterNanny() override = default;
    MediaFilterNanny(const MediaFilterNanny&) = delete;
    MediaFilterNanny& operator=(const MediaFilterNanny&) = delete;

    QVN_IMEDIAFILTER_OVERRIDES

    State GetState() const;

private:
    void RequireReadyForService() const;

    State m_state = Uninitialized;
    std::shared_ptr<IMediaFilter> m_filter;
    // Recursive: a filter may call back into its own nanny on the same thread.
    mutable std::recursive_mutex m_mutex;
};

// A new nanny, in state Uninitialized, around filter (which must not be empty).
ZOKCORE_API std::shared_ptr<IMediaFilter> CreateMediaFilterNanny(std::shared_ptr<IMediaFilter> filter);

}  // namespace zok
