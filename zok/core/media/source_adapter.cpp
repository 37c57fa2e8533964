/*
 * Wraps a media source and sends the containers read from it through a chain of filters, so that
 * callers receive the requested output. The source has to be set first; DefineOutput then
 * configures it and builds the chain, after which reading and seeking can start. Reading forwards
 * collects what the filters still hold, then feeds them new containers until something comes out.
 * Reading backwards resets the filters for each container and uses the one read before it to fill
 * in audio they held back. Seeks drop that remembered container and rebuild the chain when the
 * source's selected format has changed.
 */
#include "zok/core/media/source_adapter.h"

#include "zok/core/media/check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace zok {

namespace {

// Shared by the check in Source(), the check for a null requested output and the one in
// CreateSourceAdapter, so this text alone does not tell which pointer was null.
constexpr const char* kSourceFailed = "media source failed";
// Decoded audio travels as one 32-bit float per sample and channel.
constexpr std::uint32_t kBytesPerSample = 4;

// Truncates toward zero; values outside the signed 64-bit range fail.
std::int64_t TruncateToInt64(long double value, const char* context) {
    constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
    // The upper bound is excluded because 2^63 is one past the largest signed value, while -2^63
    // itself still fits. The check has to precede the cast, which is undefined for NaN, infinity
    // or a value out of range.
    CheckTrue(std::isfinite(value) && value >= -kLimit && value < kLimit, context);
    return static_cast<std::int64_t>(value);
}

// The length is in bytes, not samples. The returned pointer carries no ownership: the local share
// of the buffer ends here, so the caller must keep the sample alive while it reads the bytes.
const std::uint8_t* FirstBytes(const std::shared_ptr<const IAudioSample>& sample, std::uint32_t length) {
    const std::shared_ptr<const IBuffer> data = sample->GetData();
    CheckNotNull("audio sample without data", data);
    CheckGreaterOrEqual(data->GetDataSize(), "audio sample holds fewer bytes than its duration", length);
    return data->GetInnerBuffer();
}

// A source that keeps delivering containers the chain turns into nothing is
// not at its end; saying so keeps callers from mistaking it for one.
[[noreturn]] void ThrowReadBudgetExhausted(const char* direction) {
    ThrowError("the filter chain gave no output for " + std::to_string(MediaSourceAdapter::kReadBudget) +
               " containers read " + direction + " from the source");
}

}  // namespace

// A null factory is accepted here and only reported when BuildFilterChain first needs it. Until
// SetSource supplies a source, every method that goes through Source() throws.
MediaSourceAdapter::MediaSourceAdapter(std::shared_ptr<IMediaFilterFactory> filterFactory)
    : m_filterFactory(std::move(filterFactory)) {}

std::shared_ptr<IMediaSource> MediaSourceAdapter::Source() const {
    CheckNotNull(kSourceFailed, m_source);
    return m_source;
}

// Only swaps the pointer. The filters and the remembered container stay as they are, so
// DefineOutput has to follow to build a chain for the new source.
void MediaSourceAdapter::SetSource(std::shared_ptr<IMediaSource> source) { m_source = std::move(source); }

void MediaSourceAdapter::DefineOutput(std::shared_ptr<const IInfoContainer> output) {
    m_requestedOutput = std::move(output);
    // With no recorded selection SelectionChanged reports false, so if a step below throws, a
    // later seek does not try to rebuild the chain.
    m_selectedMedia.reset();
    const std::shared_ptr<IMediaSource> source = Source();
    CheckNotNull(kSourceFailed, m_requestedOutput);

    const auto audioInfos = m_requestedOutput->GetAudioInfoList();
    if (!audioInfos.empty()) {
        const std::shared_ptr<const ITrack> track = audioInfos.front()->GetTrack();
        CheckNotNull("requested audio has no track", track);
        std::vector<std::int32_t> channels;
        for (const auto& info : audioInfos) {
            const std::shared_ptr<const ITrack> infoTrack = info->GetTrack();
            CheckNotNull("requested audio has no track", infoTrack);
            // All requested channels have to come from the track of the first info, because the
            // wrapped source is asked for a single audio stream.
            CheckEqual(infoTrack->GetTrackId(), "Source can not read multi track", track->GetTrackId());
            const std::vector<std::int32_t> infoChannels = info->GetChannelInfo()->GetChannels();
            // The channels are joined in request order and duplicates are kept: infos asking for
            // {2} and {0, 1} make the source deliver {2, 0, 1}.
            channels.insert(channels.end(), infoChannels.begin(), infoChannels.end());
        }
        const std::shared_ptr<const IInfoContainer> defaults = source->GetDefaultOutput();
        CheckNotNull("source GetDefaultOutput failed", defaults);
        const auto defaultAudio = defaults->GetAudioInfoList();
        CheckFalse(defaultAudio.empty(), "source has no audio to deliver the requested audio from");
        auto wanted = CreateInfoContainer();
        // The parameters come from the source's first default audio, not from the request. Turning
        // that format into the requested one is left to the filters.
        wanted->AddInfo(CreateAudioInfo(defaultAudio.front()->GetParameters(), CreateChannelInfo(track, channels)));
        source->DefineOutput(wanted);
    } else if (!m_requestedOutput->GetVideoInfoList().empty()) {
        source->DefineOutput(m_requestedOutput);
    }
    // A request with neither audio nor video leaves the source's output as it was, but still gets
    // a chain.
    BuildFilterChain();
}

void MediaSourceAdapter::BuildFilterChain() {
    CheckNotNull("no filter factory", m_filterFactory);
    m_selectedMedia = Source()->GetSelectedMedia();
    m_filters.clear();
    // The factory is given what the source really selected, so the source must have been
    // configured before this point.
    MediaFilterList filters = m_filterFactory->CreateMediaFilter(m_selectedMedia, m_requestedOutput);
    for (const auto& filter : filters) {
        CheckNotNull("filter factory returned an empty filter", filter);
    }
    // The new list is installed only after every entry has passed the null check. If the factory
    // or a check throws, the chain stays empty instead of holding a null filter that RunChain
    // would dereference.
    m_filters = std::move(filters);
    Reset();
}

// Passes one container, or null to collect held output, through the filters in order. Each filter
// is popped once per call, even if it got no input, so output held from earlier calls can still
// come out. The result is the part of the accumulated samples that matches the requested output.
std::shared_ptr<const ISampleContainer> MediaSourceAdapter::RunChain(
    const std::shared_ptr<const ISampleContainer>& input) {
    std::shared_ptr<const ISampleContainer> current = input;
    bool lastProduced = false;
    for (const auto& filter : m_filters) {
        if (current) {
            std::shared_ptr<const ISampleContainer> matching = GetMatchingSamples(current, filter->GetInputMedia());
            if (matching) filter->PushSample(std::move(matching));
        }
        const std::shared_ptr<const ISampleContainer> out = filter->PopSample();
        lastProduced = out && !out->IsEmpty();
        // Later filters see the input plus every earlier filter's output.
        current = CreateSampleContainerFrom2Containers(current, out);
    }
    std::shared_ptr<const ISampleContainer> result = GetMatchingSamples(current, m_requestedOutput);
    // Only the last filter counts: output from an earlier one that matches nothing may just be an
    // intermediate format. If the last filter did produce something and nothing matches, the chain
    // does not fit the request, and returning null would look like a need for more input.
    if (lastProduced && (!result || result->IsEmpty())) {
        ThrowError("filter returned samples that do not match configuration");
    }
    return result;
}

void MediaSourceAdapter::ResetFilters() {
    for (const auto& filter : m_filters) filter->Reset();
}

void MediaSourceAdapter::FlushFilters() {
    for (const auto& filter : m_filters) filter->Flush();
}

std::shared_ptr<const ISampleContainer> MediaSourceAdapter::GetNextSample() {
    // After a forward read this container is no longer the direct successor of what GetPrevSample
    // would read next.
    m_remembered.reset();
    const std::shared_ptr<IMediaSource> source = Source();
    // Output the filters still hold comes before anything new.
    std::shared_ptr<const ISampleContainer> result = RunChain(nullptr);
    bool more = true;
    std::uint32_t budget = kReadBudget;
    while (!result && more && budget-- != 0) {
        const std::shared_ptr<const ISampleContainer> read = source->GetNextSample();
        if (!read) {
            more = false;
            // The end of the source is reached, so the filters are told to release what they hold.
            // RunChain below then gets null and collects it, and the loop ends even if nothing
            // came out.
            FlushFilters();
        }
        result = RunChain(read);
    }
    // Null is returned only once the source has reported its end. Leaving the loop with more still
    // true means that the budget was used up.
    if (!result && more) ThrowReadBudgetExhausted("forwards");
    return result;
}

std::shared_ptr<const ISampleContainer> MediaSourceAdapter::GetPrevSample() {
    const std::shared_ptr<IMediaSource> source = Source();
    std::uint32_t budget = kReadBudget;
    while (budget-- != 0) {
        // Containers arrive in reverse order, so state left from the later one must not leak into
        // the decoding of the earlier one.
        ResetFilters();
        const std::shared_ptr<const ISampleContainer> previous = source->GetPrevSample();
        if (!previous) {
            // Nothing lies before the current position. The remembered container is run once more
            // by itself and then forgotten, so a further call that again reads nothing returns
            // null.
            if (!m_remembered) return nullptr;
            std::shared_ptr<const ISampleContainer> last = RunChain(m_remembered);
            m_remembered.reset();
            return last;
        }
        // There is no reset between this run and the one for the remembered container, so the
        // filters see the two in forward order and can carry state from the first into the second.
        const std::shared_ptr<const ISampleContainer> filtered = RunChain(previous);
        std::shared_ptr<const ISampleContainer> result = filtered;
        if (m_remembered) {
            // The successor in time completes what the filters held back at
            // the end of the container just read.
            const std::shared_ptr<const ISampleContainer> successor = RunChain(m_remembered);
            result = Splice(filtered, successor, previous);
        }
        // Stored before any return below, so that the next step backwards finds its successor
        // whichever way this one ends.
        m_remembered = CreateSampleContainerFrom(previous);
        if (result) return result;
        // Neither run gave a usable result, so the filters are flushed for what they still hold.
        // If that yields nothing either, the loop goes one container further back.
        FlushFilters();
        std::shared_ptr<const ISampleContainer> drained = RunChain(nullptr);
        if (drained) return drained;
    }
    ThrowReadBudgetExhausted("backwards");
}

// Builds audio covering exactly the time span of the container just read: first the samples its
// own run produced, then the missing ones from the start of the successor's output. Either input
// may be null; without a successor the filtered output is returned unchanged, even if it is null.
std::shared_ptr<const ISampleContainer> MediaSourceAdapter::Splice(
    const std::shared_ptr<const ISampleContainer>& filtered, const std::shared_ptr<const ISampleContainer>& successor,
    const std::shared_ptr<const ISampleContainer>& read) const {
    if (!successor) return filtered;
    const auto wantedAudio = m_requestedOutput ? m_requestedOutput->GetAudioInfoList()
                                               : std::vector<std::shared_ptr<const IAudioInfo>>();
    const auto readAudio = read->GetAudioSampleList(nullptr, nullptr);
    // Nothing to complete sample by sample: the container just read, filtered.
    if (wantedAudio.empty() || readAudio.empty()) return filtered;

    const std::size_t count = wantedAudio.size();
    const auto later = successor->GetAudioSampleList(nullptr, nullptr);
    CheckEqual(later.size(), "bad num channels 2", count);

    const TimeLimits& span = readAudio.front()->GetTimeLimits();
    const std::shared_ptr<const IAudioParameters> laterParameters = later.front()->GetParameters();
    CheckNotNull("audio sample without parameters", laterParameters);
    const std::uint32_t rate = laterParameters->GetAudioSampleRate();
    // Converts the span from its own time scale to samples at the output rate. Start 2 and
    // duration 4 in units of 1/8 second at 48000 Hz give a factor of 6000, hence start 12000 and
    // duration 24000.
    const long double factor = static_cast<long double>(span.timeScale.numerator) /
                               static_cast<long double>(span.timeScale.denominator) * rate;
    const TimeLimits limits(TruncateToInt64(span.start * factor, "audio start out of range"), TimeScale(1, rate),
                            TruncateToInt64(span.duration * factor, "audio duration out of range"));
    // Keeps length * kBytesPerSample within 32 bits: the largest duration let through is
    // 1073741823 samples.
    CheckTrue(limits.duration >= 0 &&
                  limits.duration <= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max() /
                                                               kBytesPerSample),
              "audio span to read backwards out of range");
    const auto length = static_cast<std::uint32_t>(limits.duration);

    std::vector<std::shared_ptr<const IAudioSample>> current;
    if (filtered) {
        current = filtered->GetAudioSampleList(nullptr, nullptr);
        CheckEqual(current.size(), "bad num channels 1", count);
    }

    auto out = CreateSampleContainer();
    for (std::size_t i = 0; i < count; ++i) {
        const std::shared_ptr<const IAudioSample>& next = later[i];
        auto buffer = CreateBuffer();
        std::uint32_t taken = 0;
        if (filtered) {
            const std::shared_ptr<const IAudioSample>& mine = current[i];
            const auto duration = static_cast<std::uint32_t>(mine->GetTimeLimits().duration);
            // A complete channel is passed on as it is, without copying and with its own time
            // limits.
            if (duration == length) {
                out->AddSample(mine);
                continue;
            }
            // For a length of 1920 with 1000 samples present, 1000 are taken here and 920 are
            // missing, so 4000 bytes are followed by 3680 from the successor. A sample longer than
            // the span is cut to its first length samples.
            taken = std::min(length, duration);
            if (taken != 0) {
                const std::uint8_t* bytes = FirstBytes(mine, taken * kBytesPerSample);
                buffer->Allocate(length * kBytesPerSample);
                buffer->SetData(bytes, taken * kBytesPerSample);
            }
        }
        const std::uint32_t missing = length - taken;
        if (missing != 0) {
            const auto nextDuration = static_cast<std::uint32_t>(next->GetTimeLimits().duration);
            CheckGreaterOrEqual(nextDuration, "not enough samples", missing);
            // The successor alone covers the whole span, so its sample is shared rather than
            // copied and keeps its own time limits.
            if (taken == 0 && nextDuration == length) {
                out->AddSample(next);
                continue;
            }
            const std::uint8_t* bytes = FirstBytes(next, missing * kBytesPerSample);
            buffer->Reserve(length * kBytesPerSample);
            buffer->Append(bytes, missing * kBytesPerSample);
        }
        // Format and channel come from the successor because it is present on every path here,
        // while filtered may be null. They are copied into new objects, so the new sample does not
        // share them.
        out->AddSample(CreateAudioSample(CreateAudioParameters(next->GetParameters()),
                                         CreateChannelInfo(next->GetChannelInfo()), buffer, limits));
    }
    return out;
}

void MediaSourceAdapter::GotoStart() {
    Source()->GotoStart();
    RebuildIfSelectionChanged();
    Reset();
}

void MediaSourceAdapter::GotoEnd() {
    Source()->GotoEnd();
    RebuildIfSelectionChanged();
    Reset();
}

MediaTime MediaSourceAdapter::GotoTime(const MediaTime& position) {
    const std::shared_ptr<IMediaSource> source = Source();
    // The filters and the source are reset before the seek here, while the other seeks reset
    // afterwards. A changed selection still causes a reset after the seek, through
    // BuildFilterChain.
    Reset();
    const MediaTime reached = source->GotoTime(position);
    RebuildIfSelectionChanged();
    return reached;
}

void MediaSourceAdapter::GotoTimeOffset(double& seconds) {
    Source()->GotoTimeOffset(seconds);
    RebuildIfSelectionChanged();
    Reset();
}

void MediaSourceAdapter::RebuildIfSelectionChanged() {
    if (SelectionChanged()) BuildFilterChain();
}

// Compares only the first info of each kind with the selection the chain was built for. A kind
// that has newly appeared counts as a change; one that has disappeared does not.
bool MediaSourceAdapter::SelectionChanged() const {
    const std::shared_ptr<const IInfoContainer> now = Source()->GetSelectedMedia();
    CheckNotNull("source GetSelectedMedia failed", now);
    // Without a chain there is nothing to keep in step; DefineOutput builds it.
    if (!m_selectedMedia) return false;
    const auto nowAudio = now->GetAudioInfoList();
    if (!nowAudio.empty()) {
        const auto before = m_selectedMedia->GetAudioInfoList();
        if (before.empty() || !IsCompatible(before.front()->GetParameters(), nowAudio.front()->GetParameters())) {
            return true;
        }
    }
    const auto nowVideo = now->GetVideoInfoList();
    if (!nowVideo.empty()) {
        const auto before = m_selectedMedia->GetVideoInfoList();
        if (before.empty() || !IsCompatible(before.front()->GetParameters(), nowVideo.front()->GetParameters())) {
            return true;
        }
    }
    return false;
}

void MediaSourceAdapter::Reset() {
    m_remembered.reset();
    Source()->Reset();
    ResetFilters();
}

std::shared_ptr<IInfoContainer> MediaSourceAdapter::GetDefaultOutput() { return Source()->GetDefaultOutput(); }

std::shared_ptr<const IInfoContainer> MediaSourceAdapter::GetSelectedMedia() {
    // Called for its check alone: it throws when no source is set. The value returned below is
    // null until DefineOutput has been called.
    Source();
    return m_requestedOutput;
}

bool MediaSourceAdapter::IsOpen() { return Source()->IsOpen(); }

TimeLimits MediaSourceAdapter::GetTimeLimits() { return Source()->GetTimeLimits(); }

void MediaSourceAdapter::SetParameters(std::shared_ptr<const IGenericParameters> parameters) {
    Source()->SetParameters(std::move(parameters));
}

std::shared_ptr<void> MediaSourceAdapter::GetContext() { return m_context; }

MediaSourceAdapterFactory::MediaSourceAdapterFactory(std::shared_ptr<IMediaSourceFactory> sourceFactory,
                                                     std::shared_ptr<IMediaFilterFactory> filterFactory)
    : m_sourceFactory(std::move(sourceFactory)), m_filterFactory(std::move(filterFactory)) {}

std::shared_ptr<IMediaSource> MediaSourceAdapterFactory::CreateMediaSource() {
    CheckNotNull("no source factory", m_sourceFactory);
    // The adapters share one filter factory, but each builds its own chain from it. A null source
    // from the wrapped factory is reported by CreateSourceAdapter.
    return CreateSourceAdapter(m_sourceFactory->CreateMediaSource(), m_filterFactory);
}

std::shared_ptr<IMediaSource> CreateSourceAdapter(std::shared_ptr<IMediaSource> source,
                                                  std::shared_ptr<IMediaFilterFactory> filterFactory) {
    auto adapter = std::make_shared<MediaSourceAdapter>(std::move(filterFactory));
    CheckNotNull(kSourceFailed, source);
    adapter->SetSource(std::move(source));
    return adapter;
}

std::shared_ptr<IMediaSourceFactory> CreateMediaSourceAdapterFactory(
    std::shared_ptr<IMediaSourceFactory> sourceFactory, std::shared_ptr<IMediaFilterFactory> filterFactory) {
    return std::make_shared<MediaSourceAdapterFactory>(std::move(sourceFactory), std::move(filterFactory));
}

}  // namespace zok
