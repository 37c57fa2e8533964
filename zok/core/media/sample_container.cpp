/*
 * Groups samples of mixed kinds by content type behind one lock and builds copies, unions, infos
 * and filtered subsets from such groups. Additions pass through a duplicate check into the vector
 * of the sample's kind. The typed searches and listings read that vector back through a shared
 * filter that casts, matches parameters and optionally sorts by track order. The free functions at
 * the end work through the container interface alone: they list a source kind by kind and add the
 * samples, or new objects made from them, to a fresh result.
 */
#include "zok/core/media/sample_container.h"

#include "zok/core/media/check.h"
#include "zok/core/media/track_order.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace zok {

namespace {

// Holds shared pointers, so a sample stays alive at least as long as it is held here. Identity
// means the object's address: two samples with equal contents are two entries. The public typed
// methods are thin fronts that pick the content type and interface for the private templates, so a
// change to filtering or ordering belongs in FillTypedList.
class SampleContainer final : public ISampleContainer {
public:
    void AddSample(const std::shared_ptr<const ISample>& sample) override {
        std::lock_guard lock(m_mutex);
        // Contains locks the mutex again on the same thread, which works only because it is
        // recursive. Holding the outer lock across the check and the insertion stops two threads
        // from both finding the sample absent and adding it twice.
        if (!sample || Contains(sample)) return;
        // operator[] creates the kind's vector on its first sample. Nothing is created for an
        // ignored sample, because the return above comes first.
        m_samples[sample->GetContentType()].push_back(sample);
    }

    void RemoveSample(const std::shared_ptr<const ISample>& sample) override {
        std::lock_guard lock(m_mutex);
        if (!sample) return;
        // Uses find rather than operator[], so that a failed removal does not create an entry for
        // the kind and thereby change what IsEmpty reports.
        const auto kind = m_samples.find(sample->GetContentType());
        if (kind == m_samples.end()) {
            ThrowRuntimeError("May not remove frame, there is currently no frame in sample container");
        }
        auto& list = kind->second;
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const auto& held) { return held.get() == sample.get(); });
        if (found == list.end()) ThrowRuntimeError("Frame not found in sample container");
        // Erasing keeps the insertion order of the remaining samples. The vector stays in the map
        // even when it becomes empty, so removing the same sample again reports "Frame not found",
        // not the message for a kind that was never added.
        list.erase(found);
    }

    // Virtual functions cannot be templates, so the interface has one overload per list type, and
    // each forwards to the shared template below.
    void RemoveSampleList(const MetadataSamples& samples) override { RemoveList(samples); }
    void RemoveSampleList(const AncillarySamples& samples) override { RemoveList(samples); }
    void RemoveSampleList(const VideoSamples& samples) override { RemoveList(samples); }
    void RemoveSampleList(const AudioSamples& samples) override { RemoveList(samples); }
    void AddSampleList(const MetadataSamples& samples) override { AddList(samples); }
    void AddSampleList(const AncillarySamples& samples) override { AddList(samples); }
    void AddSampleList(const VideoSamples& samples) override { AddList(samples); }
    void AddSampleList(const AudioSamples& samples) override { AddList(samples); }

    std::shared_ptr<const IVideoSample> FindVideoSample(const std::shared_ptr<const IVideoParameters>& parameters,
                                                        const std::shared_ptr<const IVideoParameters>& excluded,
                                                        const std::shared_ptr<const ITrack>& track,
                                                        const std::vector<int32_t>& channels) const override {
        // The lock is held while TypedList filters and sorts, and released when it returns. Find
        // then walks that local list, whose shared pointers keep the candidates alive even if
        // another thread removes them from the container meanwhile.
        return Find(TypedList<IVideoSample>(kContentVideo, parameters, excluded, true), track, channels);
    }
    std::shared_ptr<const IAudioSample> FindAudioSample(const std::shared_ptr<const IAudioParameters>& parameters,
                                                        const std::shared_ptr<const IAudioParameters>& excluded,
                                                        const std::shared_ptr<const ITrack>& track,
                                                        const std::vector<int32_t>& channels) const override {
        return Find(TypedList<IAudioSample>(kContentAudio, parameters, excluded, true), track, channels);
    }
    std::shared_ptr<const IAncillarySample> FindAncillarySample(
        const std::shared_ptr<const IAncillaryParameters>& parameters,
        const std::shared_ptr<const IAncillaryParameters>& excluded, const std::shared_ptr<const ITrack>& track,
        const std::vector<int32_t>& channels) const override {
        return Find(TypedList<IAncillarySample>(kContentAncillary, parameters, excluded, true), track, channels);
    }

    VideoSamples GetVideoSampleList(const std::shared_ptr<const IVideoParameters>& parameters,
                                    const std::shared_ptr<const IVideoParameters>& excluded) const override {
        // The last argument asks for track order; the parameter filters are applied before the
        // sort, so only matching samples are sorted.
        return TypedList<IVideoSample>(kContentVideo, parameters, excluded, true);
    }
    AudioSamples GetAudioSampleList(const std::shared_ptr<const IAudioParameters>& parameters,
                                    const std::shared_ptr<const IAudioParameters>& excluded) const override {
        return TypedList<IAudioSample>(kContentAudio, parameters, excluded, true);
    }
    AncillarySamples GetAncillarySampleList(const std::shared_ptr<const IAncillaryParameters>& parameters,
                                            const std::shared_ptr<const IAncillaryParameters>& excluded) const override {
        return TypedList<IAncillarySample>(kContentAncillary, parameters, excluded, true);
    }

    void ListVideoSamples(const std::shared_ptr<const IVideoParameters>& parameters,
                          const std::shared_ptr<const IVideoParameters>& excluded,
                          VideoSamples& list) const override {
        FillTypedList(list, kContentVideo, parameters, excluded, true);
    }
    void ListAudioSamples(const std::shared_ptr<const IAudioParameters>& parameters,
                          const std::shared_ptr<const IAudioParameters>& excluded,
                          AudioSamples& list) const override {
        FillTypedList(list, kContentAudio, parameters, excluded, true);
    }
    void ListAncillarySamples(const std::shared_ptr<const IAncillaryParameters>& parameters,
                              const std::shared_ptr<const IAncillaryParameters>& excluded,
                              AncillarySamples& list) const override {
        FillTypedList(list, kContentAncillary, parameters, excluded, true);
    }

    // Does its own walk instead of using TypedList because metadata takes no parameter filters
    // here. An object stored under the metadata kind that does not implement IMetadataSample is
    // skipped.
    MetadataSamples GetMetadataSampleList() const override {
        MetadataSamples list;
        std::lock_guard lock(m_mutex);
        const auto kind = m_samples.find(kContentMetadata);
        if (kind == m_samples.end()) return list;
        for (const auto& sample : kind->second) {
            if (auto typed = std::dynamic_pointer_cast<const IMetadataSample>(sample)) list.push_back(std::move(typed));
        }
        detail::SortByTrackOrder(list);
        return list;
    }

    AudioSamples GetAllAudioSamples() const override {
        // The empty pointers are spelled out with their type because the template deduces
        // Parameters from them, which a plain nullptr would not allow. Passing false skips the
        // sort, so insertion order survives.
        return TypedList<IAudioSample>(kContentAudio, std::shared_ptr<const IAudioParameters>(),
                                       std::shared_ptr<const IAudioParameters>(), false);
    }

    void ListAllAudioSamples(AudioSamples& list) const override {
        FillTypedList(list, kContentAudio, std::shared_ptr<const IAudioParameters>(),
                      std::shared_ptr<const IAudioParameters>(), false);
    }

    bool Contains(const std::shared_ptr<const ISample>& sample) const override {
        std::lock_guard lock(m_mutex);
        if (!sample) return false;
        // Only the vector of the sample's own content type is searched, by a linear walk, so
        // adding n samples of one kind one after another takes on the order of n * n comparisons.
        const auto kind = m_samples.find(sample->GetContentType());
        if (kind == m_samples.end()) return false;
        return std::any_of(kind->second.begin(), kind->second.end(),
                           [&](const auto& held) { return held.get() == sample.get(); });
    }

    bool IsEmpty() const override {
        std::lock_guard lock(m_mutex);
        return m_samples.empty();
    }

    void Clear() override {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
    }

private:
    template <class Sample>
    void AddList(const std::vector<std::shared_ptr<const Sample>>& samples) {
        // Taken once around the loop, so that other threads do not see the list half added;
        // AddSample then locks again on the same thread.
        std::lock_guard lock(m_mutex);
        for (const auto& sample : samples) {
            AddSample(sample);
        }
    }

    template <class Sample>
    void RemoveList(const std::vector<std::shared_ptr<const Sample>>& samples) {
        // No lock spans the loop, so other threads may act between two removals. With {a, b, c}
        // where b is not held, a is removed, b throws and c stays in the container. Empty pointers
        // in the list are passed over.
        for (const auto& sample : samples) {
            RemoveSample(sample);
        }
    }

    // The samples of one kind, in insertion order, that are compatible with
    // parameters (when given) and not with excluded (when given); sorted by
    // track order on request.
    template <class Sample, class Parameters>
    std::vector<std::shared_ptr<const Sample>> TypedList(content_type kind,
                                                         const std::shared_ptr<const Parameters>& parameters,
                                                         const std::shared_ptr<const Parameters>& excluded,
                                                         bool sorted) const {
        std::vector<std::shared_ptr<const Sample>> list;
        FillTypedList(list, kind, parameters, excluded, sorted);
        return list;
    }

    // TypedList into list, replacing what it held; when the sort throws,
    // list holds the samples found in insertion order.
    template <class Sample, class Parameters>
    void FillTypedList(std::vector<std::shared_ptr<const Sample>>& list, content_type kind,
                       const std::shared_ptr<const Parameters>& parameters,
                       const std::shared_ptr<const Parameters>& excluded, bool sorted) const {
        // Comes before the lookup so that a kind without an entry gives an empty list instead of
        // the caller's previous contents. Clearing a vector keeps its capacity.
        list.clear();
        std::lock_guard lock(m_mutex);
        const auto found = m_samples.find(kind);
        if (found == m_samples.end()) return;
        for (const auto& sample : found->second) {
            // The map key comes from GetContentType, which does not prove the C++ type, so the
            // cast decides and objects of another type are dropped.
            auto typed = std::dynamic_pointer_cast<const Sample>(sample);
            if (!typed) continue;
            const std::shared_ptr<const Parameters> own = typed->GetParameters();
            // A sample without parameters fails a given pattern but passes a given exclusion. For
            // example, one with null parameters is left out when only parameters is set and listed
            // when only excluded is set. In both tests the caller's pattern is the first argument
            // of IsCompatible and the sample's own parameters the second; keep that order.
            if (parameters && !(own && IsCompatible(parameters, own))) continue;
            if (excluded && own && IsCompatible(excluded, own)) continue;
            list.push_back(std::move(typed));
        }
        // Sorting happens after the filter has filled list and while the lock is still held.
        if (sorted) detail::SortByTrackOrder(list);
    }

    template <class Sample>
    static std::shared_ptr<const Sample> Find(const std::vector<std::shared_ptr<const Sample>>& sortedList,
                                              const std::shared_ptr<const ITrack>& track,
                                              const std::vector<int32_t>& channels) {
        // Returns the first hit, so the order of the list decides between several matches.
        for (const auto& sample : sortedList) {
            // Tracks are compared by address: an equal track in another object does not match. An
            // empty track argument accepts samples of any track.
            if (track && sample->GetTrack().get() != track.get()) continue;
            const std::shared_ptr<const IChannelInfo> channelInfo = sample->GetChannelInfo();
            // The whole channel vector must be equal, order included: a sample on {0, 1} is found
            // neither by {0} nor by {1, 0}. A sample without channel info is never found, not even
            // with an empty channels argument.
            if (channelInfo && channelInfo->GetChannels() == channels) return sample;
        }
        return nullptr;
    }

    // Mutable so that the const queries can lock it. Recursive because AddList calls AddSample,
    // which calls Contains, and all three lock; a plain mutex would be locked again by the thread
    // that already owns it.
    mutable std::recursive_mutex m_mutex;
    // Vectors keep insertion order. An entry appears with the first sample of its kind and goes
    // away only in Clear.
    std::map<content_type, std::vector<std::shared_ptr<const ISample>>> m_samples;
};

// Keeps an absent source absent instead of handing null to the factory. The function pointer type
// also selects the factory overload that takes a source, since CreateVideoParameters, for one, has
// another taking a codec family; that is why callers name Copy explicitly.
template <class Copy>
std::shared_ptr<Copy> CopyOrEmpty(const std::shared_ptr<const Copy>& source,
                                  std::shared_ptr<Copy> (*factory)(const std::shared_ptr<const Copy>&)) {
    return source ? factory(source) : nullptr;
}

std::shared_ptr<IChannelInfo> CopyChannelInfo(const std::shared_ptr<const IChannelInfo>& source) {
    return source ? CreateChannelInfo(source) : nullptr;
}

std::shared_ptr<IBuffer> CopyBuffer(const std::shared_ptr<const IBuffer>& source) {
    return source ? CreateBuffer(source) : nullptr;
}

// Adds every sample of the list that is compatible with the info's
// parameters and on equal channels.
template <class Info, class Sample>
void AddMatches(ISampleContainer& result, const std::vector<std::shared_ptr<const Info>>& infos,
                const std::vector<std::shared_ptr<const Sample>>& samples) {
    // Results are grouped by info, then follow the order of samples. A sample that fits two infos
    // is offered twice, but AddSample ignores the second offer, so it appears once, at the place
    // of the first matching info.
    for (const auto& info : infos) {
        const auto wantedParameters = info->GetParameters();
        const auto wantedChannels = info->GetChannelInfo();
        for (const auto& sample : samples) {
            const auto parameters = sample->GetParameters();
            if (!parameters || !IsCompatible(wantedParameters, parameters)) continue;
            if (!AreEqual(wantedChannels, sample->GetChannelInfo())) continue;
            result.AddSample(sample);
        }
    }
}

}  // namespace

std::shared_ptr<ISampleContainer> CreateSampleContainer() { return std::make_shared<SampleContainer>(); }

std::shared_ptr<const ISampleContainer> CreateSampleContainerFrom(const std::shared_ptr<const ISampleContainer>& source) {
    auto copy = CreateSampleContainer();
    CheckNotNull("pointer is null", source);
    // The unsorted listing is used for audio, so the copy keeps the order in which audio was
    // added. Video and ancillary samples have only sorted listings and therefore enter the copy in
    // track order.
    for (const auto& sample : source->GetAllAudioSamples()) {
        // Parameters, channel info or data that are null in the source stay null in the copy,
        // through the three helpers.
        copy->AddSample(CreateAudioSample(CopyOrEmpty<IAudioParameters>(sample->GetParameters(), &CreateAudioParameters),
                                          CopyChannelInfo(sample->GetChannelInfo()), CopyBuffer(sample->GetData()),
                                          sample->GetTimeLimits()));
    }
    for (const auto& sample : source->GetVideoSampleList(nullptr, nullptr)) {
        copy->AddSample(CreateVideoSample(CopyOrEmpty<IVideoParameters>(sample->GetParameters(), &CreateVideoParameters),
                                          CopyChannelInfo(sample->GetChannelInfo()), CopyBuffer(sample->GetData()),
                                          sample->GetTimeLimits()));
    }
    for (const auto& sample : source->GetAncillarySampleList(nullptr, nullptr)) {
        copy->AddSample(CreateAncillarySample(
            CopyOrEmpty<IAncillaryParameters>(sample->GetParameters(), &CreateAncillaryParameters),
            CopyChannelInfo(sample->GetChannelInfo()), CopyBuffer(sample->GetData()), sample->GetTimeLimits()));
    }
    return copy;
}

std::shared_ptr<ISampleContainer> CreateSampleContainerFrom2Containers(
    const std::shared_ptr<const ISampleContainer>& first, const std::shared_ptr<const ISampleContainer>& second) {
    if (!first && !second) return nullptr;
    auto result = CreateSampleContainer();
    // Samples of first go in before those of second within each kind. An object held by both is
    // kept at its first position, because AddSampleList skips samples already held. A null source
    // simply contributes nothing.
    for (const auto& source : {first, second}) {
        if (!source) continue;
        result->AddSampleList(source->GetAudioSampleList(nullptr, nullptr));
        result->AddSampleList(source->GetVideoSampleList(nullptr, nullptr));
        result->AddSampleList(source->GetAncillarySampleList(nullptr, nullptr));
    }
    return result;
}

std::shared_ptr<IInfoContainer> CreateInfoContainerFromSampleContainer(
    const std::shared_ptr<const ISampleContainer>& source) {
    CheckNotNull("pointer is null", source);
    auto infos = CreateInfoContainer();
    // Yields an info even for samples whose parameters or channel info are null; the info is then
    // created with null in that place. Two samples with equal settings each lead to their own
    // AddInfo call.
    for (const auto& sample : source->GetAllAudioSamples()) {
        infos->AddInfo(CreateAudioInfo(CopyOrEmpty<IAudioParameters>(sample->GetParameters(), &CreateAudioParameters),
                                       CopyChannelInfo(sample->GetChannelInfo())));
    }
    for (const auto& sample : source->GetVideoSampleList(nullptr, nullptr)) {
        infos->AddInfo(CreateVideoInfo(CopyOrEmpty<IVideoParameters>(sample->GetParameters(), &CreateVideoParameters),
                                       CopyChannelInfo(sample->GetChannelInfo())));
    }
    for (const auto& sample : source->GetAncillarySampleList(nullptr, nullptr)) {
        infos->AddInfo(CreateAncillaryInfo(
            CopyOrEmpty<IAncillaryParameters>(sample->GetParameters(), &CreateAncillaryParameters),
            CopyChannelInfo(sample->GetChannelInfo())));
    }
    return infos;
}

std::shared_ptr<ISampleContainer> GetMatchingSamples(const std::shared_ptr<const ISampleContainer>& samples,
                                                     const std::shared_ptr<const IInfoContainer>& wanted) {
    auto result = CreateSampleContainer();
    if (samples && wanted) {
        // Each kind is matched only against infos of the same kind. The null filters make the
        // listings return the full kind in track order.
        AddMatches(*result, wanted->GetAudioInfoList(), samples->GetAudioSampleList(nullptr, nullptr));
        AddMatches(*result, wanted->GetVideoInfoList(), samples->GetVideoSampleList(nullptr, nullptr));
        AddMatches(*result, wanted->GetAncillaryInfoList(), samples->GetAncillarySampleList(nullptr, nullptr));
    }
    // IsEmpty counts kinds ever added, but here it exactly means "no match": result is new and
    // nothing is removed from it. A null samples or wanted also ends up here and gives null.
    if (result->IsEmpty()) return nullptr;
    return result;
}

}  // namespace zok
