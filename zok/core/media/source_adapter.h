#pragma once

#include "zokCore_export.h"

// A media source that passes everything a wrapped source delivers through a
// chain of filters built by a filter factory: a source of compressed audio
// becomes a source of decoded audio in exactly the channel layout asked for.

#include "zok/core/media/media_filter.h"
#include "zok/core/media/media_source.h"

#include <cstdint>
#include <memory>

namespace zok {

class ZOKCORE_API MediaSourceAdapter : public IMediaSource {
public:
    // At most this many containers are read from the wrapped source in one
    // GetNextSample or GetPrevSample call; a call that gets no output from
    // them throws rather than report the end of the media.
    static constexpr std::uint32_t kReadBudget = 200;

    explicit MediaSourceAdapter(std::shared_ptr<IMediaFilterFactory> filterFactory);

    // DefineOutput asks the wrapped source for one audio stream in its own
    // default format carrying every requested channel of one track (or passes
    // a video request on unchanged), then builds the filter chain.
    // GetSelectedMedia is the requested output, which is what the adapter
    // delivers. SetParameters is forwarded to the wrapped source.
    QVN_IMEDIASOURCE_OVERRIDES

    virtual void SetSource(std::shared_ptr<IMediaSource> source);

private:
    // The wrapped source, checked; callers hold their own share for the call.
    std::shared_ptr<IMediaSource> Source() const;
    void BuildFilterChain();
    void RebuildIfSelectionChanged();
    bool SelectionChanged() const;
    std::shared_ptr<const ISampleContainer> RunChain(const std::shared_ptr<const ISampleContainer>& input);
    std::shared_ptr<const ISampleContainer> Splice(const std::shared_ptr<const ISampleContainer>& filtered,
                                                   const std::shared_ptr<const ISampleContainer>& successor,
                                                   const std::shared_ptr<const ISampleContainer>& read) const;
    void ResetFilters();
    void FlushFilters();

    std::shared_ptr<const IInfoContainer> m_requestedOutput;
    std::shared_ptr<const IInfoContainer> m_selectedMedia;
    MediaFilterList m_filters;
    std::shared_ptr<IMediaSource> m_source;
    std::shared_ptr<IMediaFilterFactory> m_filterFactory;
    // The raw container the previous GetPrevSample read; it follows the next
    // one read backwards in time.
    std::shared_ptr<const ISampleContainer> m_remembered;
    std::shared_ptr<void> m_context;
};

// Wraps a source factory so that every source it makes comes out adapted.
class ZOKCORE_API MediaSourceAdapterFactory : public IMediaSourceFactory {
public:
    MediaSourceAdapterFactory(std::shared_ptr<IMediaSourceFactory> sourceFactory,
                              std::shared_ptr<IMediaFilterFactory> filterFactory);
    std::shared_ptr<IMediaSource> CreateMediaSource() override;

private:
    std::shared_ptr<IMediaSourceFactory> m_sourceFactory;
    std::shared_ptr<IMediaFilterFactory> m_filterFactory;
};

// Throws "media source failed" (null-pointer check) for an empty source.
ZOKCORE_API std::shared_ptr<IMediaSource> CreateSourceAdapter(std::shared_ptr<IMediaSource> source,
                                                  std::shared_ptr<IMediaFilterFactory> filterFactory);

ZOKCORE_API std::shared_ptr<IMediaSourceFactory> CreateMediaSourceAdapterFactory(
    std::shared_ptr<IMediaSourceFactory> sourceFactory, std::shared_ptr<IMediaFilterFactory> filterFactory);

}  // namespace zok
