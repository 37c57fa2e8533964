/*
 * Reads several audio tracks in step by holding one wrapped source per track and collecting the
 * next or previous sample of each into a single container. DefineOutput comes before reading: it
 * configures the synchroniser, decides which track sources are kept, reused, made or released, and
 * sorts them by track id. Gather then reads in both directions: a step whose samples agree, with
 * nothing pending, is handed on untouched, and any other goes through the synchroniser, which may
 * hold audio back for later steps. Seeking or stepping backward resets the synchroniser, because
 * what it holds belongs to the old position.
 */
#include "zok/core/audio/multi_track_audio_source.h"

#include "zok/core/media/audio_sample.h"
#include "zok/core/media/check.h"
#include "zok/core/media/time_utils.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace zok {

namespace {

// Shared by many checks, so the text alone does not tell which one failed.
constexpr const char* kInitFailed = "multi audio source init failed";

// Undefined sources (no selection yet, or nothing selected) are spare.
bool IsSpare(const std::shared_ptr<const IInfoContainer>& selected) {
    return !selected || (selected->GetAudioInfoList().empty() && selected->GetVideoInfoList().empty() &&
                         selected->GetAncillaryInfoList().empty());
}

// A missing selection is treated as an empty list, so both cases end in the same error. Callers
// therefore test IsSpare first or define the source beforehand.
int32_t TrackIdOf(IMediaSource& source) {
    const auto selected = source.GetSelectedMedia();
    const auto infos = selected ? selected->GetAudioInfoList() : std::vector<std::shared_ptr<const IAudioInfo>>();
    CheckGreaterOrEqual(static_cast<std::uint32_t>(infos.size()), 1u, "can not be a empty track source reader");
    return infos.front()->GetTrack()->GetTrackId();
}

void DefineOnTrack(IMediaSource& source, const std::shared_ptr<const IInfoContainer>& output, int32_t id) {
    auto container = CreateInfoContainer();
    container->AddInfoList(GetAudioInfoListDefinedOnThisTrack(output, id));
    source.DefineOutput(container);
}

}  // namespace

MultiTrackAudioSource::MultiTrackAudioSource(std::shared_ptr<IMediaSourceFactory> sourceFactory)
    : m_sourceFactory(std::move(sourceFactory)) {}

// Makes a source without storing it; the caller adds it to m_trackSources.
std::shared_ptr<IMediaSource> MultiTrackAudioSource::NewTrackSource() {
    CheckNotNull(m_sourceFactory, kInitFailed);
    auto source = m_sourceFactory->CreateMediaSource();
    CheckNotNull(source, kInitFailed);
    return source;
}

void MultiTrackAudioSource::Initialize() {
    auto synchroniser = std::make_shared<MultiTrackAudioSync>();
    CheckNotNull(synchroniser, kInitFailed);
    m_synchroniser = std::move(synchroniser);
    m_trackSources.push_back(NewTrackSource());
}

bool MultiTrackAudioSource::CompareTrackSources(const std::shared_ptr<IMediaSource>& a,
                                                const std::shared_ptr<IMediaSource>& b) {
    return TrackIdOf(*a) < TrackIdOf(*b);
}

// Works in three passes: sort the sources into serving and spare, fill the unserved tracks,
// release what is left. With sources on tracks 1 and 3 and a request for 2 and 3, the source on 3
// is kept, the one on 1 becomes spare and is redefined on 2, and the final order is 2, 3.
void MultiTrackAudioSource::DefineOutput(std::shared_ptr<const IInfoContainer> output) {
    auto defined = CreateInfoContainer();
    CheckNotNull(defined, "MultiTrackAudioSource initialize failed");
    CheckNotNull(output, kInitFailed);
    defined->AddInfoList(output->GetAudioInfoList());
    CheckNotNull(m_synchroniser, kInitFailed);
    // The same definition serves as input and output, since the tracks are only aligned, not
    // converted. This also empties the synchroniser, so audio pending from an earlier definition
    // is lost.
    m_synchroniser->Configure(output, output);
    m_definedOutput = std::move(defined);

    std::set<int32_t> requested;
    for (const auto& info : output->GetAudioInfoList()) requested.insert(info->GetTrack()->GetTrackId());
    std::set<int32_t> served;
    std::vector<std::shared_ptr<IMediaSource>> spare;
    for (const auto& source : m_trackSources) {
        if (IsSpare(source->GetSelectedMedia())) {
            spare.push_back(source);
            continue;
        }
        const int32_t id = TrackIdOf(*source);
        // Ids that are no longer requested are recorded too; this does no harm, as the next loop
        // looks up requested ids only.
        served.insert(id);
        if (requested.count(id) == 0) {
            spare.push_back(source);
            continue;
        }
        DefineOnTrack(*source, output, id);
    }
    for (const int32_t id : requested) {
        if (served.count(id) != 0) continue;
        std::shared_ptr<IMediaSource> source;
        if (!spare.empty()) {
            source = spare.back();
            spare.pop_back();
        } else {
            source = NewTrackSource();
            m_trackSources.push_back(source);
        }
        DefineOnTrack(*source, output, id);
    }
    // Spares are matched by pointer. One that was reused above has already left this list and so
    // stays in m_trackSources.
    for (const auto& unused : spare) {
        const auto it = std::find(m_trackSources.begin(), m_trackSources.end(), unused);
        if (it != m_trackSources.end()) m_trackSources.erase(it);
    }
    // Ids read once: asking every source for its selection at each comparison
    // would be needlessly slow.
    std::vector<std::pair<int32_t, std::shared_ptr<IMediaSource>>> keyed;
    // The id is read before the pointer is moved: std::move is only a cast here, and the move
    // itself happens inside emplace_back. Every source left has been defined on a track, which
    // TrackIdOf relies on.
    for (auto& source : m_trackSources) keyed.emplace_back(TrackIdOf(*source), std::move(source));
    std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    m_trackSources.clear();
    for (auto& [id, source] : keyed) m_trackSources.push_back(std::move(source));
}

std::shared_ptr<const ISampleContainer> MultiTrackAudioSource::Gather(bool forward) {
    auto container = CreateSampleContainer();
    // Counts samples rather than steps, because a source may return a container without audio. The
    // step is the end only when no source brought a sample.
    std::size_t count = 0;
    for (const auto& source : m_trackSources) {
        const auto step = forward ? source->GetNextSample() : source->GetPrevSample();
        if (!step) continue;
        const auto samples = step->GetAudioSampleList(nullptr, nullptr);
        count += samples.size();
        container->AddSampleList(samples);
    }
    if (count == 0) return nullptr;
    CheckNotNull(m_synchroniser, kInitFailed);
    if (!m_synchroniser->IsSyncNeeded(container)) {
        // Nothing is pending: what the synchroniser still holds is stale once
        // this step passes it by.
        m_synchroniser->Reset();
        return container;
    }
    // A track that has ended while others go on still takes part: it brings
    // no new audio, and the common span ends where its audio does.
    const std::size_t ended = AddEndedTracks(*container);
    m_synchroniser->PushSample(container);
    auto result = m_synchroniser->PopSample();
    // With an ended track, an empty common span means no more audio can be delivered for all
    // tracks, so the end is reported. Without one, the empty container goes back to the caller,
    // and a later step may still complete the span.
    if (ended > 0 && result->GetAudioSampleList(nullptr, nullptr).empty()) return nullptr;
    return result;
}

// A pending track counts as present only when both track id and channel list match, so two
// channels of one track are told apart.
std::size_t MultiTrackAudioSource::AddEndedTracks(ISampleContainer& container) const {
    const auto& pending = m_synchroniser->GetPendingSamples();
    const auto present = container.GetAudioSampleList(nullptr, nullptr);
    if (pending.empty() || present.size() >= pending.size()) return 0;
    std::size_t added = 0;
    for (const auto& p : pending) {
        if (!p) continue;
        const auto track = p->GetTrack();
        const auto channels = p->GetChannelInfo()->GetChannels();
        const bool found = std::any_of(present.begin(), present.end(), [&](const auto& s) {
            return s->GetTrack() && track && s->GetTrack()->GetTrackId() == track->GetTrackId() &&
                   s->GetChannelInfo()->GetChannels() == channels;
        });
        if (found) continue;
        const TimeLimits& t = p->GetTimeLimits();
        // The empty sample starts exactly where the pending audio ends: pending start 1000 and
        // duration 200 give start 1200 and duration 0. Merge then sees no gap and appends nothing,
        // which keeps the pending audio intact.
        container.AddSample(CreateAudioSample(CreateAudioParameters(p->GetParameters()),
                                              CreateChannelInfo(p->GetChannelInfo()), CreateBuffer(),
                                              TimeLimits(t.start + t.duration, t.timeScale, 0)));
        ++added;
    }
    return added;
}

std::shared_ptr<const ISampleContainer> MultiTrackAudioSource::GetNextSample() { return Gather(true); }

// The reset comes before reading, so that audio left from forward steps is not joined to the
// earlier audio now fetched.
std::shared_ptr<const ISampleContainer> MultiTrackAudioSource::GetPrevSample() {
    CheckNotNull(m_synchroniser, kInitFailed);
    m_synchroniser->Reset();
    CheckNotEqual(static_cast<std::uint32_t>(m_trackSources.size()), 0u, "Mutlti audio sync failed !!");
    return Gather(false);
}

std::shared_ptr<IInfoContainer> MultiTrackAudioSource::GetDefaultOutput() {
    CheckFalse(m_trackSources.empty(), "no audio source");
    return m_trackSources.front()->GetDefaultOutput();
}

// Holds the audio infos of the last DefineOutput only, and is null before the first one.
std::shared_ptr<const IInfoContainer> MultiTrackAudioSource::GetSelectedMedia() { return m_definedOutput; }

// The synchroniser exists only after Initialize, hence the test.
void MultiTrackAudioSource::GotoStart() {
    for (const auto& source : m_trackSources) source->GotoStart();
    if (m_synchroniser) m_synchroniser->Reset();
}

void MultiTrackAudioSource::GotoEnd() {
    for (const auto& source : m_trackSources) source->GotoEnd();
    if (m_synchroniser) m_synchroniser->Reset();
}

MediaTime MultiTrackAudioSource::GotoTime(const MediaTime&) { ThrowMethodNotImplemented(); }

// The argument is both request and result, so each source gets its own copy of the requested time.
// If two tracks reach 2.0 and 2.5, the caller gets 2.5.
void MultiTrackAudioSource::GotoTimeOffset(double& seconds) {
    double reached = -1.0;
    for (const auto& source : m_trackSources) {
        double position = seconds;
        source->GotoTimeOffset(position);
        if (position > reached) reached = position;  // NaN never wins
    }
    seconds = reached;
    if (m_synchroniser) m_synchroniser->Reset();
}

// Only the first track source is asked; it stands for all of them.
bool MultiTrackAudioSource::IsOpen() { return !m_trackSources.empty() && m_trackSources.front()->IsOpen(); }

void MultiTrackAudioSource::Reset() {
    for (const auto& source : m_trackSources) source->Reset();
    CheckNotNull(m_synchroniser, kInitFailed);
    m_synchroniser->Reset();
}

TimeLimits MultiTrackAudioSource::GetTimeLimits() {
    std::vector<TimeLimits> limits;
    for (const auto& source : m_trackSources) limits.push_back(source->GetTimeLimits());
    return ComputeIntersectionTimeLimits(limits);
}

void MultiTrackAudioSource::SetParameters(std::shared_ptr<const IGenericParameters>) {}

std::shared_ptr<void> MultiTrackAudioSource::GetContext() { return nullptr; }

// Every call gives a separate multi-track source, while the wrapped factory is shared between
// them.
std::shared_ptr<IMediaSource> MultiTrackAudioSourceFactory::CreateMediaSource() {
    return CreateMultiTrackAudioSource(m_sourceFactory);
}

// Initialize is run here because the constructor makes neither the synchroniser nor a track
// source. It throws when the factory is null.
std::shared_ptr<IMediaSource> CreateMultiTrackAudioSource(std::shared_ptr<IMediaSourceFactory> sourceFactory) {
    auto source = std::make_shared<MultiTrackAudioSource>(std::move(sourceFactory));
    source->Initialize();
    return source;
}

std::shared_ptr<IMediaSourceFactory> CreateMultiTrackMediaSourceFactory(std::shared_ptr<IMediaSourceFactory> factory) {
    return std::make_shared<MultiTrackAudioSourceFactory>(std::move(factory));
}

}  // namespace zok
