#pragma once

#include "zokCore_export.h"

#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/metadata_sample.h"
#include "zok/core/media/sample.h"
#include "zok/core/media/video_sample.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zok {

// The samples of one instant or block of a medium, of every kind at once.
// Samples are held by identity, each object at most once, never copied. Every
// operation but RemoveSampleList holds the container's own recursive lock for
// its whole duration; RemoveSampleList takes it once per element.
class ZOKCORE_API ISampleContainer {
public:
    using VideoSamples = std::vector<std::shared_ptr<const IVideoSample>>;
    using AudioSamples = std::vector<std::shared_ptr<const IAudioSample>>;
    using AncillarySamples = std::vector<std::shared_ptr<const IAncillarySample>>;
    using MetadataSamples = std::vector<std::shared_ptr<const IMetadataSample>>;

    virtual ~ISampleContainer() = default;
    // Empty pointers and samples already held are ignored.
    virtual void AddSample(const std::shared_ptr<const ISample>& sample) = 0;
    // Throws "May not remove frame, there is currently no frame in sample
    // container" when no sample of the kind was ever added, "Frame not found in
    // sample container" when this object is not held.
    virtual void RemoveSample(const std::shared_ptr<const ISample>& sample) = 0;
    // Stops at the first sample that cannot be removed; earlier ones are gone.
    virtual void RemoveSampleList(const MetadataSamples& samples) = 0;
    virtual void RemoveSampleList(const AncillarySamples& samples) = 0;
    virtual void RemoveSampleList(const VideoSamples& samples) = 0;
    virtual void RemoveSampleList(const AudioSamples& samples) = 0;
    virtual void AddSampleList(const MetadataSamples& samples) = 0;
    virtual void AddSampleList(const AncillarySamples& samples) = 0;
    virtual void AddSampleList(const VideoSamples& samples) = 0;
    virtual void AddSampleList(const AudioSamples& samples) = 0;

    // The first sample, in track order, whose parameters are compatible with
    // parameters (when given) and not with excluded (when given), whose track
    // is this very track object (when given) and whose channel list equals
    // channels. Empty when none qualifies.
    virtual std::shared_ptr<const IVideoSample> FindVideoSample(
        const std::shared_ptr<const IVideoParameters>& parameters,
        const std::shared_ptr<const IVideoParameters>& excluded, const std::shared_ptr<const ITrack>& track,
        const std::vector<int32_t>& channels) const = 0;
    virtual std::shared_ptr<const IAudioSample> FindAudioSample(
        const std::shared_ptr<const IAudioParameters>& parameters,
        const std::shared_ptr<const IAudioParameters>& excluded, const std::shared_ptr<const ITrack>& track,
        const std::vector<int32_t>& channels) const = 0;
    virtual std::shared_ptr<const IAncillarySample> FindAncillarySample(
        const std::shared_ptr<const IAncillaryParameters>& parameters,
        const std::shared_ptr<const IAncillaryParameters>& excluded, const std::shared_ptr<const ITrack>& track,
        const std::vector<int32_t>& channels) const = 0;

    // The samples of the kind filtered as in the searches, in track order.
    virtual VideoSamples GetVideoSampleList(const std::shared_ptr<const IVideoParameters>& parameters,
                                            const std::shared_ptr<const IVideoParameters>& excluded) const = 0;
    virtual AudioSamples GetAudioSampleList(const std::shared_ptr<const IAudioParameters>& parameters,
                                            const std::shared_ptr<const IAudioParameters>& excluded) const = 0;
    virtual AncillarySamples GetAncillarySampleList(
        const std::shared_ptr<const IAncillaryParameters>& parameters,
        const std::shared_ptr<const IAncillaryParameters>& excluded) const = 0;
    // The same lists written into list, which is replaced; its capacity is
    // kept, so a caller reusing one list does not allocate for it again.
    virtual void ListVideoSamples(const std::shared_ptr<const IVideoParameters>& parameters,
                                  const std::shared_ptr<const IVideoParameters>& excluded,
                                  VideoSamples& list) const = 0;
    virtual void ListAudioSamples(const std::shared_ptr<const IAudioParameters>& parameters,
                                  const std::shared_ptr<const IAudioParameters>& excluded,
                                  AudioSamples& list) const = 0;
    virtual void ListAncillarySamples(const std::shared_ptr<const IAncillaryParameters>& parameters,
                                      const std::shared_ptr<const IAncillaryParameters>& excluded,
                                      AncillarySamples& list) const = 0;
    virtual MetadataSamples GetMetadataSampleList() const = 0;
    // Every audio sample in the order added.
    virtual AudioSamples GetAllAudioSamples() const = 0;
    virtual bool Contains(const std::shared_ptr<const ISample>& sample) const = 0;
    // True only for a new or cleared container: a kind once added counts even
    // when all its samples were removed.
    virtual bool IsEmpty() const = 0;
    virtual void Clear() = 0;
    // GetAllAudioSamples written into list, which is replaced; its capacity
    // is kept, as with the listings above.
    virtual void ListAllAudioSamples(AudioSamples& list) const = 0;
};

ZOKCORE_API std::shared_ptr<ISampleContainer> CreateSampleContainer();

// Deep copy of the audio, video and ancillary samples (new parameters,
// channel infos and buffers; tracks are shared). Metadata samples are left out.
ZOKCORE_API std::shared_ptr<const ISampleContainer> CreateSampleContainerFrom(const std::shared_ptr<const ISampleContainer>& source);

// The audio, video and ancillary samples of both (shared, each object once);
// empty when both arguments are.
ZOKCORE_API std::shared_ptr<ISampleContainer> CreateSampleContainerFrom2Containers(
    const std::shared_ptr<const ISampleContainer>& first, const std::shared_ptr<const ISampleContainer>& second);

// One new info per audio, video and ancillary sample, made of copies of its
// parameters and channel info.
ZOKCORE_API std::shared_ptr<IInfoContainer> CreateInfoContainerFromSampleContainer(
    const std::shared_ptr<const ISampleContainer>& source);

// The samples whose parameters match a wanted info's (the info acting as
// pattern) and whose channel info equals the info's. Empty when none match.
ZOKCORE_API std::shared_ptr<ISampleContainer> GetMatchingSamples(const std::shared_ptr<const ISampleContainer>& samples,
                                                     const std::shared_ptr<const IInfoContainer>& wanted);

}  // namespace zok
