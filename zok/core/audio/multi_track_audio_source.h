#pragma once

#include "zokCore_export.h"

// Several audio tracks of one medium as one source: one track source per
// requested track, made by a wrapped factory, read step by step together.
// Steps whose tracks disagree in start or duration go through a
// MultiTrackAudioSync so that every track covers the same span.

#include "zok/core/audio/multi_track_audio_sync.h"
#include "zok/core/media/media_source.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace zok {

class ZOKCORE_API MultiTrackAudioSource final : public IMediaSource {
public:
    explicit MultiTrackAudioSource(std::shared_ptr<IMediaSourceFactory> sourceFactory);

    // DefineOutput makes one track source per track id of the output's audio
    // infos, each defined on that track's infos, in ascending track-id order;
    // sources already serving a requested track are kept, spare ones reused,
    // the rest released. GetNextSample gives the audio of every track for the
    // next step, empty at the end; GetPrevSample the previous step (the
    // synchroniser starts empty for each). GetDefaultOutput is the first track
    // source's default output ("no audio source" without one). GotoTime is not
    // supported: it throws "The method or operation is not implemented."
    // GotoTimeOffset seeks every track; seconds becomes the latest position
    // any track reached, -1.0 without tracks. Reset resets every track source
    // and the synchroniser. GetTimeLimits is the span common to all track
    // sources. SetParameters is ignored; GetContext always empty.
    QVN_IMEDIASOURCE_OVERRIDES

    // Makes the synchroniser and the first, spare, track source.
    void Initialize();

    const std::vector<std::shared_ptr<IMediaSource>>& GetTrackSources() const { return m_trackSources; }
    // Orders by the track id of each source's first selected audio info.
    static bool CompareTrackSources(const std::shared_ptr<IMediaSource>& a, const std::shared_ptr<IMediaSource>& b);

private:
    std::shared_ptr<IMediaSource> NewTrackSource();
    std::shared_ptr<const ISampleContainer> Gather(bool forward);
    // Adds an empty sample, at the end of its pending audio, for every pending
    // track the container lacks; returns how many.
    std::size_t AddEndedTracks(ISampleContainer& container) const;

    std::vector<std::shared_ptr<IMediaSource>> m_trackSources;
    std::shared_ptr<MultiTrackAudioSync> m_synchroniser;
    std::shared_ptr<IInfoContainer> m_definedOutput;
    std::shared_ptr<IMediaSourceFactory> m_sourceFactory;
};

class ZOKCORE_API MultiTrackAudioSourceFactory final : public IMediaSourceFactory {
public:
    explicit MultiTrackAudioSourceFactory(std::shared_ptr<IMediaSourceFactory> sourceFactory)
        : m_sourceFactory(std::move(sourceFactory)) {}
    std::shared_ptr<IMediaSource> CreateMediaSource() override;

private:
    std::shared_ptr<IMediaSourceFactory> m_sourceFactory;
};

// A new, initialised multi-track source over the factory's track sources.
ZOKCORE_API std::shared_ptr<IMediaSource> CreateMultiTrackAudioSource(std::shared_ptr<IMediaSourceFactory> sourceFactory);
ZOKCORE_API std::shared_ptr<IMediaSourceFactory> CreateMultiTrackMediaSourceFactory(std::shared_ptr<IMediaSourceFactory> factory);

}  // namespace zok
