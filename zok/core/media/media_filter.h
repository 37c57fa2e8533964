#pragma once

#include "zokCore_export.h"

// Media filters turn samples of one kind of media into another (decoders,
// encoders, resamplers). Callers push sample containers in and pop sample
// containers out, after telling the filter once what comes in and what must
// come out. Filters handed out by the framework's factories come wrapped in
// a MediaFilterNanny, which enforces the calling order below.

#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"

#include <memory>
#include <vector>

namespace zok {

// Calling order: Initialize once, Configure once, then any number of work
// operations (PushSample, PopSample, GetInputMedia, GetOutputMedia, Reset,
// IsSynchronous, Flush), then Close once.
class ZOKCORE_API IMediaFilter {
public:
    virtual ~IMediaFilter() = default;
    // Samples matching GetInputMedia (select them with GetMatchingSamples).
    virtual void PushSample(std::shared_ptr<const ISampleContainer> samples) = 0;
    // Output matching GetOutputMedia; empty when nothing is ready.
    virtual std::shared_ptr<const ISampleContainer> PopSample() = 0;
    virtual void Initialize() = 0;
    // What will come in and what must come out; reported back by
    // GetInputMedia and GetOutputMedia.
    virtual void Configure(std::shared_ptr<const IInfoContainer> input,
                           std::shared_ptr<const IInfoContainer> output) = 0;
    virtual std::shared_ptr<const IInfoContainer> GetInputMedia() const = 0;
    virtual std::shared_ptr<const IInfoContainer> GetOutputMedia() const = 0;
    // Drops pending input and undelivered output, to start over on new input.
    virtual void Reset() = 0;
    // A fixed property of the filter class.
    virtual bool IsSynchronous() const = 0;
    // No more input will come: what is held back becomes available to PopSample.
    virtual void Flush() = 0;
    virtual void Close() = 0;
};

// The declarations of every call, for a filter class that answers them all
// out of line; a new call of the interface is added here too.
#define QVN_IMEDIAFILTER_OVERRIDES                                                                                      \
    void PushSample(std::shared_ptr<const ISampleContainer> samples) override;                                          \
    std::shared_ptr<const ISampleContainer> PopSample() override;                                                       \
    void Initialize() override;                                                                                         \
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override; \
    std::shared_ptr<const IInfoContainer> GetInputMedia() const override;                                               \
    std::shared_ptr<const IInfoContainer> GetOutputMedia() const override;                                              \
    void Reset() override;                                                                                              \
    bool IsSynchronous() const override;                                                                                \
    void Flush() override;                                                                                              \
    void Close() override;

using MediaFilterList = std::vector<std::shared_ptr<IMediaFilter>>;

class ZOKCORE_API IMediaFilterFactory {
public:
    virtual ~IMediaFilterFactory() = default;
    // The filters that, applied in list order, turn input into output; each
    // comes initialised, configured and wrapped in a nanny.
    virtual MediaFilterList CreateMediaFilter(std::shared_ptr<const IInfoContainer> input,
                                              std::shared_ptr<const IInfoContainer> output) = 0;
};

// Empties a reused list of pushed samples on the way out, so that a filter
// holds no sample past the push that brought it.
struct ReleasedOnExit {
    ISampleContainer::AudioSamples& list;
    ~ReleasedOnExit() { list.clear(); }
};

}  // namespace zok
