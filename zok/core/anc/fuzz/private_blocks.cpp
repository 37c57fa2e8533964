// Reads runs of private data blocks for a picture chosen by the first byte,
// skips them as a frame reader does, and builds the blocks of what was read.

#include "zok/core/anc/private_anc.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t choice = data[0];
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    const auto n = static_cast<std::uint32_t>(bytes.size());

    static const std::uint32_t heights[] = {486, 576, 720, 1080};
    auto parameters = zok::CreateVideoParameters(zok::VCodecFamily_Mpeg2);
    parameters->SetScanMode((choice & 1) ? zok::scan_mode_Progressive : zok::scan_mode_Interlaced);
    parameters->SetPictureStructure((choice & 2) ? zok::picture_structure_Frame : zok::picture_structure_FirstField);
    parameters->SetVideoHeight(heights[(choice >> 2) & 3]);
    const auto videoTrack = zok::CreateTrack("video", 1, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier("fuzz"));
    const std::shared_ptr<const zok::IVideoSample> picture = zok::CreateVideoSample(
        parameters, zok::CreateChannelInfo(videoTrack, {}), zok::CreateBuffer(), zok::TimeLimits((choice >> 4) & 1, 1, 50, 2));
    const auto ancTrack = zok::CreateTrack("anc", 2, zok::kContentAncillary, 1, zok::CreateTrackCreatorIdentifier("fuzz"));

    std::vector<std::shared_ptr<zok::IAncillarySample>> samples;
    try {
        zok::ExtractVrkPrivateData(bytes.data(), n, samples, ancTrack, picture);
    } catch (const std::runtime_error&) {
    }
    try {
        zok::ExtractVrkAncillarySmpte334mFromOneVrkAncillaryPacket(bytes.data(), n, ancTrack, picture);
    } catch (const std::runtime_error&) {
    }
    try {
        zok::ReadVrk334mHeader(bytes.data(), n, 0);
    } catch (const std::runtime_error&) {
    }
    try {
        std::uint8_t* p = bytes.data();
        std::uint32_t left = n;
        const std::uint32_t skipped = zok::SkipVrkPrivateData(p, left);
        if (p != bytes.data() + skipped || skipped > n || left > n - skipped) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    // What was read has at most 255 bytes a packet, so it builds again; for
    // whole frames the blocks built read back to as many samples.
    const auto rebuilt = zok::BuildVrkSmpte334mPacketsFromAncillarySamples(samples, picture);
    const bool wholeFrame = (choice & 1) || (choice & 2);
    if (wholeFrame) {
        const auto again = zok::ExtractVrkAncillarySampleFromBuffer(rebuilt->GetInnerBuffer(), rebuilt->GetDataSize(),
                                                                    ancTrack, picture);
        if (again.size() != samples.size()) __builtin_trap();
    }
    return 0;
}
