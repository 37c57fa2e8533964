#pragma once

/* Objects for the C test program that only C++ code can make: a real media
   source, a selection, a channel info, and a track whose getters throw. Every
   handle is a Mutable one. */

#include "zok/core/capi/flat_interface.h"
#include "zokcore_capi_testpeer_export.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* The library's test-tone oscillator: 10 s of a 1 kHz sine at 48 kHz. */
ZOKCORE_CAPI_TESTPEER_API zokIMediaSourceHandle zokCapiTestPeer_NewOscillator(void);
ZOKCORE_CAPI_TESTPEER_API zokIAudioSelectionHandle zokCapiTestPeer_NewAudioSelection(void);
/* Every channel of a new audio track. */
ZOKCORE_CAPI_TESTPEER_API zokIChannelInfoHandle zokCapiTestPeer_NewChannelInfo(const char* trackName, int32_t trackId,
                                                                          uint32_t channels);
/* GetTrackId throws an int, GetTrackType a std::runtime_error "broken track type". */
ZOKCORE_CAPI_TESTPEER_API zokITrackHandle zokCapiTestPeer_NewThrowingTrack(void);

#if defined(__cplusplus)
}
#endif
