#pragma once

#include "zokCore_export.h"

// Pumps media from sources to sinks in the caller's thread: each pass takes
// one container from every source, merges them, and hands every sink the
// part of the merged container it accepts, until the sources run dry or the
// engine is stopped.

#include "zok/core/media/info_container.h"
#include "zok/core/media/media_source.h"
#include "zok/core/media/sample_container.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace zok {

// Selects the kind of a file sink (5: the audio file sink).
using WrapperFamily = std::int32_t;

// What the engine feeds.
class ZOKCORE_API IMediaSink {
public:
    virtual ~IMediaSink() = default;
    // The part of a pass's media that matches GetAcceptedMedia; empty when
    // nothing of the pass matched.
    virtual void PushSample(std::shared_ptr<const ISampleContainer> samples) = 0;
    // No more media will come (called by the sink's owner, not the engine).
    virtual void Flush() = 0;
    // Drops whatever the sink holds.
    virtual void Reset() = 0;
    virtual std::shared_ptr<const IInfoContainer> GetAcceptedMedia() = 0;
};

class ZOKCORE_API IMediaEngine {
public:
    virtual ~IMediaEngine() = default;
    virtual void AddSource(std::shared_ptr<IMediaSource> source) = 0;
    virtual void AddSink(std::shared_ptr<IMediaSink> sink) = 0;
    // Removes every entry that points to this object.
    virtual void RemoveSource(std::shared_ptr<IMediaSource> source) = 0;
    virtual void RemoveSink(std::shared_ptr<IMediaSink> sink) = 0;
    // Takes effect at the start of the next pass; may be called from any thread.
    virtual void Stop() = 0;
    // Pumps until stopped or until no source delivers anything in one pass.
    // A source or sink that throws stops the engine and its exception leaves
    // Run; it is kept and thrown again by every Run until ClearStop or Clear.
    virtual void Run() = 0;
    // Drops every sink and source and makes the engine runnable again.
    virtual void Clear() = 0;
    virtual void ClearStop() = 0;
    virtual bool IsStopped() const = 0;
    virtual void Idle() = 0;
};

class ZOKCORE_API SimpleMediaEngine final : public IMediaEngine {
public:
    SimpleMediaEngine() = default;

    void AddSource(std::shared_ptr<IMediaSource> source) override;
    void AddSink(std::shared_ptr<IMediaSink> sink) override;
    void RemoveSource(std::shared_ptr<IMediaSource> source) override;
    void RemoveSink(std::shared_ptr<IMediaSink> sink) override;
    void Stop() override;
    void Run() override;
    void Clear() override;
    void ClearStop() override;
    bool IsStopped() const override;
    void Idle() override;

private:
    // Lists are not guarded: change them only while Run is not executing.
    std::vector<std::shared_ptr<IMediaSink>> m_sinks;
    std::vector<std::shared_ptr<IMediaSource>> m_sources;
    std::atomic<bool> m_stopped{false};
    // Set only by Run, on its own thread.
    std::exception_ptr m_failure;
};

ZOKCORE_API std::shared_ptr<IMediaEngine> CreateSimpleMediaEngine();

}  // namespace zok
