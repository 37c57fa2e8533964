/*
 * Fills a sample container with the empty samples that make up one frame, either per field,
 * channel and phase for video or per field with all channels together for audio. Both functions
 * validate their inputs, create one track shared by all new samples, derive the slots from the
 * scan mode and layout, and narrow them by picture structure. Each sample gets its own parameters,
 * channel info and buffer, so filling or changing one leaves the others alone.
 */
#include "zok/core/media/server_frame_layout.h"

#include "zok/core/media/audio_sample.h"
#include "zok/core/media/check.h"
#include "zok/core/media/time_utils.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"

#include <limits>
#include <vector>

namespace zok {

namespace {

// pictureStructure 1 keeps the first slot, 2 the last, anything else all.
template <class T>
std::vector<T> Narrow(std::vector<T> slots, picture_structure pictureStructure) {
    // front and back need a non-empty vector. With a single slot both choices return it, so a
    // progressive frame keeps its Frame slot even when the second field is asked for.
    if (slots.empty()) return slots;
    if (pictureStructure == picture_structure_SecondField) return {slots.back()};
    if (pictureStructure == picture_structure_FirstField) return {slots.front()};
    return slots;
}

// Channel numbers are stored as int32, so the count is bounded before the loops cast an index to
// that type.
void CheckChannelCount(std::uint32_t channels) {
    CheckLessOrEqual(channels, "too many channels for a channel index",
                     static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()));
}

// Ovx audio codec 3 keeps one slot per frame in progressive scan.
constexpr std::int32_t kOneBlockPerFrameCodec = 3;

}  // namespace

bool InitOvxVideoSampleContainer(const std::shared_ptr<ISampleContainer>& container, scan_mode scanMode,
                                 std::uint8_t frameLayout, std::uint32_t nsslm, std::uint32_t channels,
                                 const std::shared_ptr<const IVideoParameters>& parameters,
                                 picture_structure pictureStructure) {
    CheckNotNull("sample container to lay out is null", container);
    CheckNotNull("video parameters of the layout are null", parameters);
    CheckChannelCount(channels);
    const auto track = CreateTrack("Video Track", 0, kContentVideo, channels, CreateTrackCreatorIdentifier(""));

    std::vector<picture_structure> slots;
    if (scanMode == scan_mode_Progressive || frameLayout == 2) {
        slots = {picture_structure_Frame};
    } else {
        slots = {picture_structure_FirstField, picture_structure_SecondField};
    }
    // With two fields, 2 channels and nsslm 3 this adds 2 * 2 * 3 = 12 samples, or 6 when one
    // field is selected. Zero channels or a zero nsslm adds none.
    for (const picture_structure slot : Narrow(std::move(slots), pictureStructure)) {
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            for (std::uint32_t phase = 0; phase < nsslm; ++phase) {
                auto sampleParameters = CreateVideoParameters(parameters->GetVideoCodecFamily());
                sampleParameters->DeepCopyFrom(parameters);
                // Set after the deep copy, so that the argument takes the place of the value
                // copied from parameters.
                sampleParameters->SetNsslm(nsslm);
                const TimeLimits limits(phase, GetFieldPhaseTimeScale(sampleParameters->GetVideoSystem(), nsslm), 0);
                auto sample = CreateVideoSample(sampleParameters,
                                                CreateChannelInfo(track, {static_cast<std::int32_t>(channel)}),
                                                CreateBuffer(), limits);
                // Replaces the copied picture structure with this sample's slot; the caller's
                // parameters object is not touched.
                sample->GetParameters()->SetPictureStructure(slot);
                container->AddSample(sample);
            }
        }
    }
    return true;
}

bool InitOvxAudioSampleContainer(const std::shared_ptr<ISampleContainer>& container, scan_mode scanMode,
                                 std::uint32_t channels, const std::shared_ptr<const OvxAudioParameters>& parameters,
                                 picture_structure pictureStructure, std::uint32_t audioLayout) {
    // Precedes the null checks, so a call without channels succeeds even with a null container or
    // null parameters.
    if (channels == 0) return true;
    CheckNotNull("sample container to lay out is null", container);
    CheckNotNull("audio parameters of the layout are null", parameters);
    CheckChannelCount(channels);
    const auto track = CreateTrack("Audio Track", 0, kContentAudio, channels, CreateTrackCreatorIdentifier(""));

    std::size_t count = 2;
    // One sample remains only in progressive scan, and there audioLayout 2 restores two unless
    // channel 0 uses codec 3. Progressive with layout 2 gives 1 for codec 3 and 2 for another
    // codec; progressive with another layout gives 1. The codec is read only when the first two
    // conditions make it matter.
    if (scanMode == scan_mode_Progressive &&
        !(audioLayout == 2 && parameters->GetOvxAudioCodec(0) != kOneBlockPerFrameCodec)) {
        count = 1;
    }
    std::vector<std::int32_t> all(channels);
    for (std::uint32_t i = 0; i < channels; ++i) all[i] = static_cast<std::int32_t>(i);

    const std::vector<std::size_t> slots = count == 2 ? std::vector<std::size_t>{0, 1} : std::vector<std::size_t>{0};
    // Only the number of slots matters here: the samples carry no slot index, so selecting the
    // first or the second field of two gives one sample with the same settings.
    const std::size_t kept = Narrow(slots, pictureStructure).size();
    for (std::size_t slot = 0; slot < kept; ++slot) {
        auto channelInfo = CreateChannelInfo(track, all);
        const TimeLimits limits(0, 1, parameters->GetAudioSampleRate(), 0);
        auto sample = CreateAudioSample(std::make_shared<OvxAudioParameters>(), channelInfo, CreateBuffer(), limits);
        sample->GetParameters()->DeepCopyFrom(parameters);
        container->AddSample(sample);
    }
    return true;
}

}  // namespace zok
