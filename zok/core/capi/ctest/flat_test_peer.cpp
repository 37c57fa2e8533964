/*
 * Makes objects that sit behind interfaces and returns each as a new handle, which the caller then
 * owns and must free. NewHandle stores a shared pointer in the handle, so the object lives until
 * its last handle or other owner is gone.
 */
#include "zok/core/capi/ctest/flat_test_peer.h"

#include "zok/core/audio/audio_oscillator.h"
#include "zok/core/capi/flat_handles.h"
#include "zok/core/media/audio_selection.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Reaches both catch clauses of Frame: the text of the runtime_error becomes the failure message,
// while the thrown int falls to catch (...) and gives kGenericNonCppException. The other getters
// return normally.
class ThrowingTrack final : public zok::ITrack {
public:
    const std::string& GetTrackName() const override { return m_name; }
    zok::content_type GetTrackType() const override { throw std::runtime_error("broken track type"); }
    uint32_t GetNumChannels() const override { return 1; }
    int32_t GetTrackId() const override { throw 42; }
    std::string GetPrettyPrint(uint32_t) const override { return m_name; }
    std::shared_ptr<const zok::ITrackCreatorIdentifier> GetTrackCreatorIdentifier() const override { return nullptr; }

private:
    std::string m_name = "throwing";
};

}  // namespace

using zok::capi::NewHandle;

extern "C" {

zokIMediaSourceHandle zokCapiTestPeer_NewOscillator(void) {
    return NewHandle<zokIMediaSourceHandle>(zok::CreateAudioOscillator());
}

zokIAudioSelectionHandle zokCapiTestPeer_NewAudioSelection(void) {
    // Converted to the interface pointer first, since NewHandle deduces T from its argument and
    // its static_assert would refuse CAudioSelection.
    return NewHandle<zokIAudioSelectionHandle>(std::shared_ptr<zok::IAudioSelection>(std::make_shared<zok::CAudioSelection>()));
}

zokIChannelInfoHandle zokCapiTestPeer_NewChannelInfo(const char* trackName, int32_t trackId, uint32_t channels) {
    auto track = zok::CreateTrack(trackName, trackId, zok::kContentAudio, channels,
                                  zok::CreateTrackCreatorIdentifier("flat C program"));
    return NewHandle<zokIChannelInfoHandle>(zok::CreateChannelInfo(std::move(track), {}));
}

zokITrackHandle zokCapiTestPeer_NewThrowingTrack(void) {
    return NewHandle<zokITrackHandle>(std::shared_ptr<zok::ITrack>(std::make_shared<ThrowingTrack>()));
}

}  // extern "C"
