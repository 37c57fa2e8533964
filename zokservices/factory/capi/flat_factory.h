#pragma once

/*
 * Flat function interface of zokFactory: the two inputs and the two legacy
 * source wrappers for callers that hold objects only as handles. Valid C11
 * and C++. The conventions are zokCore's (zok/core/capi/flat_interface.h):
 * every function but the conversions returns a _zokResult, {true, "ok"} or
 * {false, the failure text unchanged}; the message is freed with
 * zokResult_Delete; no exception leaves a function.
 *
 * Handles. A wrapper handle is the address of a shared pointer to the
 * wrapper, freed with its SharedPtrDeleter (null accepted). A null wrapper
 * handle, or one holding no wrapper, fails with "The underlying
 * implementation is nullptr. ". Objects handed out (sources, samples) are
 * zokCore handles, freed with zokCore's deleters of their interface.
 *
 * Times are passed as three values, time-scale numerator, denominator and
 * number, and come back as a zokTime record; a zero numerator or denominator
 * fails the call before the wrapper is reached. Truth values come back as
 * 0 or 1. Outputs are written last, only when the call succeeded.
 */

#include <stdint.h>

#include "zok/core/capi/flat_interface.h"
#include "zokFactory_export.h"

#define ZOKFACTORY_FLAT_EXPORT ZOKFACTORY_API

#if defined(__cplusplus)
extern "C" {
#endif

typedef struct zokTime {
    uint32_t timeScaleNumerator;
    uint32_t timeScaleDenominator;
    int64_t number;
} zokTime;

typedef struct zokIAudioSourceLegacyWrapper_handle* zokIAudioSourceLegacyWrapperHandle;
typedef struct zokIVideoSourceLegacyWrapper_handle* zokIVideoSourceLegacyWrapperHandle;

/* ---- Creators (null selection or parameters: none) ------------------------ */

ZOKFACTORY_FLAT_EXPORT _zokResult zokFactory_Factories_Mutable_CreateAudioInput(
    zokIMediaSourceHandle* source, const char* path, int32_t fileType, zokIAudioSelectionHandle selection,
    const char* option, zokIGenericParametersHandle parameters);
ZOKFACTORY_FLAT_EXPORT _zokResult zokFactory_Factories_Mutable_CreateVideoInput(zokIMediaSourceHandle* source,
                                                                                const char* path, int32_t fileType,
                                                                                const char* option,
                                                                                zokIGenericParametersHandle parameters);
ZOKFACTORY_FLAT_EXPORT _zokResult
zokFactory_Factories_Mutable_CreateAudioSourceLegacyWrapper(zokIAudioSourceLegacyWrapperHandle* wrapper);
ZOKFACTORY_FLAT_EXPORT _zokResult
zokFactory_Factories_Mutable_CreateVideoSourceLegacyWrapper(zokIVideoSourceLegacyWrapperHandle* wrapper);

/* ---- Audio wrapper -------------------------------------------------------- */

#define ZOKFACTORY_AUDIO(NAME) zokFactory_IAudioSourceLegacyWrapper_##NAME
typedef zokIAudioSourceLegacyWrapperHandle zokAudioWrapperH;

ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_Open)(zokAudioWrapperH h, const char* path,
                                                                 const char* arguments);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_Close)(zokAudioWrapperH h);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_IsOpen)(zokAudioWrapperH h, int32_t* open);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Const_GetSampleRate)(zokAudioWrapperH h, uint32_t* rate);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_GetSampleRate)(zokAudioWrapperH h, uint32_t* rate);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_GotoStart)(zokAudioWrapperH h, zokTime* reached);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_GotoEnd)(zokAudioWrapperH h, zokTime* reached);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_GotoTS)(zokAudioWrapperH h, zokTime* reached,
                                                                   uint32_t numerator, uint32_t denominator,
                                                                   int64_t number);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_IsEof)(zokAudioWrapperH h, int32_t* eof, uint32_t numerator,
                                                                  uint32_t denominator, int64_t number);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_IsBof)(zokAudioWrapperH h, int32_t* bof, uint32_t numerator,
                                                                  uint32_t denominator, int64_t number);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_Config)(zokAudioWrapperH h, int32_t flag, const char* text);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_SetPriority)(zokAudioWrapperH h, int32_t priority);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_LockAudio)(zokAudioWrapperH h);
/* One new zokIAudioSampleHandle per sample, in order. */
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_LockAudio_timeIn_sampleCountInEachChannel_usePreviousRef_timeoutInMs)(
    zokAudioWrapperH h, zokVoidPtrVector* samples, uint32_t numerator, uint32_t denominator, int64_t number,
    uint32_t sampleCountInEachChannel, int32_t usePreviousRef, int32_t timeoutInMs);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_UnlockAudio)(zokAudioWrapperH h);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_UnlockAudio_ts)(zokAudioWrapperH h, uint32_t numerator,
                                                                           uint32_t denominator, int64_t number);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_UnlockAudioBufferingOnly)(zokAudioWrapperH h);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_SetDirection)(zokAudioWrapperH h, int32_t direction);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_GetDirection)(zokAudioWrapperH h, int32_t* direction);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_Preload_preloadDuration)(zokAudioWrapperH h,
                                                                                    uint32_t numerator,
                                                                                    uint32_t denominator,
                                                                                    int64_t number);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_Preload_preloadDuration_direction)(
    zokAudioWrapperH h, uint32_t numerator, uint32_t denominator, int64_t number, int32_t direction);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Const_SharedPtrDeleter)(zokAudioWrapperH h);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_AUDIO(Mutable_SharedPtrDeleter)(zokAudioWrapperH h);

/* ---- Video wrapper -------------------------------------------------------- */

#define ZOKFACTORY_VIDEO(NAME) zokFactory_IVideoSourceLegacyWrapper_##NAME
typedef zokIVideoSourceLegacyWrapperHandle zokVideoWrapperH;

ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_Open)(zokVideoWrapperH h, const char* path,
                                                                 const char* arguments);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_Close)(zokVideoWrapperH h);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_IsOpen)(zokVideoWrapperH h, int32_t* open);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_IsEof)(zokVideoWrapperH h, int32_t* eof, uint32_t numerator,
                                                                  uint32_t denominator, int64_t number);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_IsBof)(zokVideoWrapperH h, int32_t* bof, uint32_t numerator,
                                                                  uint32_t denominator, int64_t number);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_GotoStart)(zokVideoWrapperH h, zokTime* reached);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_GotoEnd)(zokVideoWrapperH h, zokTime* reached);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_GotoTC)(zokVideoWrapperH h, zokTime* reached,
                                                                   uint32_t numerator, uint32_t denominator,
                                                                   int64_t number);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_SetDirection)(zokVideoWrapperH h, int32_t direction);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_GetDirection)(zokVideoWrapperH h, int32_t* direction);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_Preload_preloadSize)(zokVideoWrapperH h, int32_t size);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_Preload_preloadSize_direction)(zokVideoWrapperH h,
                                                                                          int32_t size,
                                                                                          int32_t direction);
/* A new zokIVideoSampleHandle (never null on success); valid while the
   plug-in keeps the frame locked. */
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_LockVideoTarget_ts)(zokVideoWrapperH h,
                                                                               zokIVideoSampleHandle* sample,
                                                                               uint32_t numerator,
                                                                               uint32_t denominator, int64_t number);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_LockVideoTarget_ts_timeout)(
    zokVideoWrapperH h, zokIVideoSampleHandle* sample, uint32_t numerator, uint32_t denominator, int64_t number,
    int32_t timeoutMs);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_Wait4SourceReady)(zokVideoWrapperH h, int32_t* result);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_Wait4SourceReady_timeout)(zokVideoWrapperH h,
                                                                                     int32_t* result,
                                                                                     int32_t timeoutMs);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Const_SharedPtrDeleter)(zokVideoWrapperH h);
ZOKFACTORY_FLAT_EXPORT _zokResult ZOKFACTORY_VIDEO(Mutable_SharedPtrDeleter)(zokVideoWrapperH h);

/* ---- Conversions: a new handle on the same wrapper (null for null); both
   handles stay valid and are freed each by itself. ------------------------- */

ZOKFACTORY_FLAT_EXPORT zokIAudioSourceLegacyWrapperHandle
zokFactory_zok_IAudioSourceLegacyWrapper_ConvertMutableToConst(zokIAudioSourceLegacyWrapperHandle h);
ZOKFACTORY_FLAT_EXPORT zokIVideoSourceLegacyWrapperHandle
zokFactory_zok_IVideoSourceLegacyWrapper_ConvertMutableToConst(zokIVideoSourceLegacyWrapperHandle h);

#undef ZOKFACTORY_AUDIO
#undef ZOKFACTORY_VIDEO

#if defined(__cplusplus)
}
#endif
