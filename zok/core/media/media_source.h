#pragma once

#include "zokCore_export.h"

// The framework's pull interface for media: define the wanted output once,
// then take sample containers forwards or backwards, seek, and ask for the
// time limits of the media.

#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/types.h"
#include "zok/core/params/generic_parameters.h"

#include <cstdint>
#include <memory>

namespace zok {

// A position in media time: a count of time-scale units.
struct ZOKCORE_API MediaTime {
    std::int64_t time = 0;
    TimeScale timeScale;

    MediaTime() = default;
    MediaTime(std::int64_t time_, TimeScale scale) : time(time_), timeScale(scale) {}
};

// The plain error a source gives for a position it cannot seek to:
// std::runtime_error "The method or operation is not implemented." (no line
// feed).
[[noreturn]] ZOKCORE_API void ThrowMethodNotImplemented();

class ZOKCORE_API IMediaSource {
public:
    virtual ~IMediaSource() = default;
    // The media the caller wants to receive.
    virtual void DefineOutput(std::shared_ptr<const IInfoContainer> output) = 0;
    // The next container of media; empty at the end.
    virtual std::shared_ptr<const ISampleContainer> GetNextSample() = 0;
    // The container before the last one read; empty at the beginning.
    virtual std::shared_ptr<const ISampleContainer> GetPrevSample() = 0;
    // What the source delivers when nothing else is asked.
    virtual std::shared_ptr<IInfoContainer> GetDefaultOutput() = 0;
    // What the source delivers now, after DefineOutput.
    virtual std::shared_ptr<const IInfoContainer> GetSelectedMedia() = 0;
    virtual void GotoStart() = 0;
    virtual void GotoEnd() = 0;
    // Returns the position reached.
    virtual MediaTime GotoTime(const MediaTime& position) = 0;
    // An offset in seconds from the start; a source may update it to the
    // position reached.
    virtual void GotoTimeOffset(double& seconds) = 0;
    virtual bool IsOpen() = 0;
    // Drops what is buffered inside the source.
    virtual void Reset() = 0;
    virtual TimeLimits GetTimeLimits() = 0;
    // Options for the source's reader; a source without use for them ignores them.
    virtual void SetParameters(std::shared_ptr<const IGenericParameters> parameters) = 0;
    // An object the source exposes for its own callers; may be empty.
    virtual std::shared_ptr<void> GetContext() = 0;
};

// The declarations of every call, for a source class that answers them all
// out of line; a new call of the interface is added here too.
#define QVN_IMEDIASOURCE_OVERRIDES                                                     \
    void DefineOutput(std::shared_ptr<const IInfoContainer> output) override;          \
    std::shared_ptr<const ISampleContainer> GetNextSample() override;                  \
    std::shared_ptr<const ISampleContainer> GetPrevSample() override;                  \
    std::shared_ptr<IInfoContainer> GetDefaultOutput() override;                       \
    std::shared_ptr<const IInfoContainer> GetSelectedMedia() override;                 \
    void GotoStart() override;                                                         \
    void GotoEnd() override;                                                           \
    MediaTime GotoTime(const MediaTime& position) override;                            \
    void GotoTimeOffset(double& seconds) override;                                     \
    bool IsOpen() override;                                                            \
    void Reset() override;                                                             \
    TimeLimits GetTimeLimits() override;                                               \
    void SetParameters(std::shared_ptr<const IGenericParameters> parameters) override; \
    std::shared_ptr<void> GetContext() override;

class ZOKCORE_API IMediaSourceFactory {
public:
    virtual ~IMediaSourceFactory() = default;
    virtual std::shared_ptr<IMediaSource> CreateMediaSource() = 0;
};

}  // namespace zok
