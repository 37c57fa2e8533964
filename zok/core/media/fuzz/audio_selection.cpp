// Parses audio selection options as jobs hand them in, checks that what is
// printed parses back to the same selection, and applies the selection to a
// medium of two stereo streams.

#include "zok/core/media/audio_selection.h"
#include "zok/core/media/track.h"
#include "zok/core/params/audio_parameters.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Entry point in libFuzzer's form, called once for each generated input. Returning 0 is the normal
// end; a broken check ends the process through __builtin_trap, which the fuzzer reports as a
// crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto selection = zok::CreateAudioSelection(text);
    const auto reparsed = zok::CreateAudioSelection(selection->GetString());
    // Printing and parsing again has already run for unused selections too, but the two results
    // are compared only when the selection is in use.
    if (selection->IsUsed() && !selection->IsEqual(reparsed)) __builtin_trap();
    if (!selection->IsUsed()) return 0;

    // Built on the first used selection and kept for the inputs after it.
    static const auto medium = [] {
        auto infos = zok::CreateInfoContainer();
        const auto creator = zok::CreateTrackCreatorIdentifier("fuzz");
        for (int id = 0; id < 2; ++id) {
            auto parameters = std::make_shared<zok::PCMAudioParameters>();
            parameters->SetAudioSampleRate(48000);
            infos->AddInfo(zok::CreateAudioInfo(
                parameters, zok::CreateChannelInfo(zok::CreateTrack("audio", id, zok::kContentAudio, 2, creator), {})));
        }
        return infos;
    }();
    std::vector<std::int32_t> matrix;
    std::map<std::int32_t, std::uint32_t> map;
    zok::GetSelectedContentdAndInitializeStreamMatrix(medium, selection, matrix, map);
    for (const std::int32_t channel : matrix) {
        // Two streams of two channels give channels 0 to 3, so 4 is already out of range; -1 is
        // the one negative value let through.
        if (channel < -1 || channel >= 4) __builtin_trap();
    }
    const auto matrixAgainstSorted = selection->GetChanMatrix(selection->GetSortedAndFilteredCanalList(), 4);
    // In channel list mode the matrix needs one entry per selected channel: three selected
    // channels must give three entries.
    if (selection->GetMode() == zok::AudioMode_ChannelList && matrixAgainstSorted.size() != selection->GetNbSelectedCh()) {
        __builtin_trap();
    }
    return 0;
}
