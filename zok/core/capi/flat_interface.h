#pragma once

/*
 * Flat function interface of zokCore, for callers that hold the library's
 * objects only as handles. Valid C11 and C++.
 *
 * Results. Every function that returns a _zokResult reports its outcome there
 * and nowhere else: success true and message "ok", or success false and the
 * failure text (the text of the library's exception unchanged, or "Generic
 * non C++ exception" for an error that is not a standard exception). No
 * exception ever leaves a function of this header. The message is freed with
 * zokResult_Delete, on success too. It is null only when memory ran out even
 * for the failure text.
 *
 * Outputs are the addresses of the caller's variables and are written only
 * when the call succeeds: a failed call leaves every output as it was.
 *
 * Handles. A handle is the address of a shared pointer that the library
 * allocated for the caller; it keeps its object alive until it is passed to
 * the SharedPtrDeleter of its interface and flavour. Each interface has one
 * opaque handle type used by both flavours: a Mutable handle (made by
 * factories and by getters of modifiable objects) may be used with the Const
 * and the Mutable functions of its interface, a Const handle (made by getters
 * of read-only objects and by ConvertMutableToConst) with the Const functions
 * only. Either flavour may be passed where another object is an argument.
 * A null handle or a handle holding no object as the first argument, and a
 * null output address, are refused with a failed result. A null handle as
 * another object argument stands for "no object"; the called operation
 * decides whether that is acceptable.
 *
 * Widths on 64-bit targets: handles and addresses (zokCore_IBuffer_*
 * _GetInnerBuffer) are pointer-sized, so the elements of a zokVoidPtrVector
 * are 8 bytes wide; the elements of zokIntVector and zokInt32Vector are 4
 * bytes wide. Plain values are 32-bit, except the selected-channel count of
 * zokCore_IAudioSelection_Mutable_GetNbSelectedCh, which is 64-bit.
 *
 * Memory. Messages, texts and vector arrays are allocated by the library and
 * go back through zokResult_Delete, zokString_Delete and the vector Delete
 * functions, never to the caller's allocator. Deleting a vector frees its
 * array only, not the handles it holds: each element handle is freed by
 * itself. An object list coming out of the library never holds a null
 * element (an empty element is a handle holding no object); an object list
 * going in must not hold one either.
 *
 * Counts. A vector record passed in must have data non-null whenever size is
 * not 0. A vector whose array would reach 4 GiB is refused: the Create
 * functions then return data null and size 0, and a list output fails.
 */

#include <stdint.h>

#if !defined(__cplusplus)
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define ZOKCORE_FLAT_EXPORT __attribute__((visibility("default")))
#else
#define ZOKCORE_FLAT_EXPORT
#endif

#if defined(__cplusplus)
#include <string>
#endif

#if defined(__cplusplus)
extern "C" {
#endif

/* ---- Records ------------------------------------------------------------ */

typedef struct _zokResult {
    bool success;
    char* message;
} _zokResult;

typedef struct zokIntVector {
    int* data;
    uint32_t size;
} zokIntVector;

typedef struct zokInt32Vector {
    int32_t* data;
    uint32_t size;
} zokInt32Vector;

typedef struct zokVoidPtrVector {
    void** data;
    uint32_t size;
} zokVoidPtrVector;

/* The time scale comes first here, while the library's own time limits keep
   the start first. */
typedef struct zokTimeLimits {
    uint32_t timeScaleNumerator;
    uint32_t timeScaleDenominator;
    int64_t start;
    int64_t duration;
} zokTimeLimits;

/* ---- Handles ------------------------------------------------------------ */

typedef struct zokIAncillaryInfo_handle* zokIAncillaryInfoHandle;
typedef struct zokIAncillaryParameters_handle* zokIAncillaryParametersHandle;
typedef struct zokIAudioInfo_handle* zokIAudioInfoHandle;
typedef struct zokIAudioParameters_handle* zokIAudioParametersHandle;
typedef struct zokIAudioSample_handle* zokIAudioSampleHandle;
typedef struct zokIAudioSelection_handle* zokIAudioSelectionHandle;
typedef struct zokIBuffer_handle* zokIBufferHandle;
typedef struct zokIChannelInfo_handle* zokIChannelInfoHandle;
typedef struct zokIGenericParameters_handle* zokIGenericParametersHandle;
typedef struct zokIInfoContainer_handle* zokIInfoContainerHandle;
typedef struct zokIMediaSource_handle* zokIMediaSourceHandle;
typedef struct zokISampleContainer_handle* zokISampleContainerHandle;
typedef struct zokISample_handle* zokISampleHandle;
typedef struct zokITrack_handle* zokITrackHandle;
typedef struct zokIVideoInfo_handle* zokIVideoInfoHandle;
typedef struct zokIVideoParameters_handle* zokIVideoParametersHandle;
typedef struct zokIVideoSample_handle* zokIVideoSampleHandle;

/* ---- Record functions ----------------------------------------------------
   These have no result record. On memory exhaustion the Create functions
   return data null (vectors) or null (texts); zokString_Create(NULL) gives
   NULL. Delete functions free memory only and accept null pointers. */

ZOKCORE_FLAT_EXPORT void zokResult_Delete(_zokResult result);
/* data: a new array of n elements, not initialised (zokVoidPtrVector_Create:
   all null); n 0 gives a non-null array of length zero. */
ZOKCORE_FLAT_EXPORT zokIntVector zokIntVector_Create(uint32_t n);
ZOKCORE_FLAT_EXPORT void zokIntVector_Delete(zokIntVector vector);
ZOKCORE_FLAT_EXPORT zokInt32Vector zokInt32Vector_Create(uint32_t n);
ZOKCORE_FLAT_EXPORT void zokInt32Vector_Delete(zokInt32Vector vector);
ZOKCORE_FLAT_EXPORT zokVoidPtrVector zokVoidPtrVector_Create(uint32_t n);
ZOKCORE_FLAT_EXPORT void zokVoidPtrVector_Delete(zokVoidPtrVector vector);
ZOKCORE_FLAT_EXPORT char* zokString_Create(const char* text);
ZOKCORE_FLAT_EXPORT void zokString_Delete(char* text);

/* ---- Handle functions ----------------------------------------------------
   SharedPtrDeleter: releases the handle's reference and frees the handle; a
   null handle is accepted. Always {true, "ok"}.
   ConvertMutableToConst: a new Const handle sharing the object of the given
   handle, which stays valid; null for a null handle or when memory ran out. */

#define ZOKCORE_FLAT_HANDLE_FUNCTIONS(IFACE)                                                     \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_##IFACE##_Const_SharedPtrDeleter(zok##IFACE##Handle h);   \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_##IFACE##_Mutable_SharedPtrDeleter(zok##IFACE##Handle h); \
    ZOKCORE_FLAT_EXPORT zok##IFACE##Handle zokCore_zok_##IFACE##_ConvertMutableToConst(zok##IFACE##Handle h);

ZOKCORE_FLAT_HANDLE_FUNCTIONS(IAncillaryInfo)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IAncillaryParameters)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IAudioInfo)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IAudioParameters)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IAudioSample)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IAudioSelection)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IBuffer)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IChannelInfo)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IGenericParameters)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IInfoContainer)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IMediaSource)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(ISampleContainer)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(ISample)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(ITrack)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IVideoInfo)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IVideoParameters)
ZOKCORE_FLAT_HANDLE_FUNCTIONS(IVideoSample)

#undef ZOKCORE_FLAT_HANDLE_FUNCTIONS

/* ---- IChannelInfo ------------------------------------------------------- */

ZOKCORE_FLAT_EXPORT _zokResult zokCore_IChannelInfo_Const_GetNumberChannels(zokIChannelInfoHandle h, uint32_t* count);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IChannelInfo_Mutable_GetNumberChannels(zokIChannelInfoHandle h, uint32_t* count);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IChannelInfo_Const_GetChannels(zokIChannelInfoHandle h, zokInt32Vector* channels);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IChannelInfo_Mutable_GetChannels(zokIChannelInfoHandle h, zokInt32Vector* channels);
/* A Const ITrack handle, or null when the channel info has no track. */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IChannelInfo_Const_GetTrack(zokIChannelInfoHandle h, zokITrackHandle* track);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IChannelInfo_Mutable_GetTrack(zokIChannelInfoHandle h, zokITrackHandle* track);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IChannelInfo_Mutable_SetChannels(zokIChannelInfoHandle h, zokInt32Vector channels);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IChannelInfo_Mutable_DeepCopyFrom(zokIChannelInfoHandle h, zokIChannelInfoHandle other);

/* ---- IAudioInfo, IVideoInfo, IAncillaryInfo ------------------------------
   Every object they give is a Const handle. Content type: 1 audio, 2 video,
   3 ancillary. */

#define ZOKCORE_FLAT_INFO_FUNCTIONS(IFACE, PARAMS, FLAVOUR)                                                     \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_##IFACE##_##FLAVOUR##_GetContentType(zok##IFACE##Handle h,              \
                                                                                int32_t* contentType);             \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_##IFACE##_##FLAVOUR##_GetTrack(zok##IFACE##Handle h,                    \
                                                                          zokITrackHandle* track);                 \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_##IFACE##_##FLAVOUR##_GetChannelInfo(zok##IFACE##Handle h,              \
                                                                                zokIChannelInfoHandle* channelInfo); \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_##IFACE##_##FLAVOUR##_GetPrettyPrint(                                   \
        zok##IFACE##Handle h, char** text, uint32_t numberOfSpaces);                                               \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_##IFACE##_##FLAVOUR##_GetParameters(zok##IFACE##Handle h,               \
                                                                               zok##PARAMS##Handle* parameters);

ZOKCORE_FLAT_INFO_FUNCTIONS(IAudioInfo, IAudioParameters, Const)
ZOKCORE_FLAT_INFO_FUNCTIONS(IAudioInfo, IAudioParameters, Mutable)
ZOKCORE_FLAT_INFO_FUNCTIONS(IVideoInfo, IVideoParameters, Const)
ZOKCORE_FLAT_INFO_FUNCTIONS(IVideoInfo, IVideoParameters, Mutable)
ZOKCORE_FLAT_INFO_FUNCTIONS(IAncillaryInfo, IAncillaryParameters, Const)
ZOKCORE_FLAT_INFO_FUNCTIONS(IAncillaryInfo, IAncillaryParameters, Mutable)

#undef ZOKCORE_FLAT_INFO_FUNCTIONS

/* ---- IAudioParameters --------------------------------------------------- */

ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioParameters_Mutable_SetAudioSampleRate(zokIAudioParametersHandle h, uint32_t rate);
/* The parameter classes of the library do not implement the comparison: the
   result is {false, "not implemented"} and isEqual stays as it was. */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioParameters_Mutable_IsEqual(zokIAudioParametersHandle h, int32_t* isEqual,
                                                                        zokIAudioParametersHandle other);
/* 0 generic, 1 server audio, 2 PCM, 3 Dolby E, 4 MPEG, 5 MP3, 6 AAC, 7 A-law. */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioParameters_Const_GetAudioCodecFamily(zokIAudioParametersHandle h, int32_t* family);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioParameters_Mutable_GetAudioCodecFamily(zokIAudioParametersHandle h, int32_t* family);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioParameters_Const_GetAudioSampleRate(zokIAudioParametersHandle h, uint32_t* rate);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioParameters_Mutable_GetAudioSampleRate(zokIAudioParametersHandle h, uint32_t* rate);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioParameters_Mutable_DeepCopyFrom(zokIAudioParametersHandle h,
                                                                             zokIAudioParametersHandle source);
/* GetPrettyPrint is GetPrettyPrint_numberOfSpaces with 0. */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioParameters_Const_GetPrettyPrint(zokIAudioParametersHandle h, char** text);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioParameters_Mutable_GetPrettyPrint(zokIAudioParametersHandle h, char** text);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioParameters_Const_GetPrettyPrint_numberOfSpaces(zokIAudioParametersHandle h,
                                                                                            char** text,
                                                                                            uint32_t numberOfSpaces);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioParameters_Mutable_GetPrettyPrint_numberOfSpaces(zokIAudioParametersHandle h,
                                                                                              char** text,
                                                                                              uint32_t numberOfSpaces);

/* ---- IVideoParameters --------------------------------------------------- */

#define ZOKCORE_FLAT_VIDEO_PARAMETERS_FUNCTIONS(FLAVOUR)                                                            \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_IVideoParameters_##FLAVOUR##_GetVideoCodecFamily(                        \
        zokIVideoParametersHandle h, int32_t* family);                                                              \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_IVideoParameters_##FLAVOUR##_GetCodecVariant(zokIVideoParametersHandle h, \
                                                                                        int32_t* variant);          \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_IVideoParameters_##FLAVOUR##_GetVideoChroma(zokIVideoParametersHandle h,  \
                                                                                       int32_t* chroma);            \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_IVideoParameters_##FLAVOUR##_GetVideoWidth(zokIVideoParametersHandle h,   \
                                                                                      uint32_t* width);             \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_IVideoParameters_##FLAVOUR##_GetVideoHeight(zokIVideoParametersHandle h,  \
                                                                                       uint32_t* height);           \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_IVideoParameters_##FLAVOUR##_GetPrettyPrint(                             \
        zokIVideoParametersHandle h, char** text, uint32_t numberOfSpaces);

ZOKCORE_FLAT_VIDEO_PARAMETERS_FUNCTIONS(Const)
ZOKCORE_FLAT_VIDEO_PARAMETERS_FUNCTIONS(Mutable)

#undef ZOKCORE_FLAT_VIDEO_PARAMETERS_FUNCTIONS

ZOKCORE_FLAT_EXPORT _zokResult zokCore_IVideoParameters_Mutable_DeepCopyFrom(zokIVideoParametersHandle h,
                                                                             zokIVideoParametersHandle source);

/* ---- IAncillaryParameters, IGenericParameters ----------------------------
   IGenericParameters has the handle functions only. */

ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAncillaryParameters_Mutable_DeepCopyFrom(zokIAncillaryParametersHandle h,
                                                                                 zokIAncillaryParametersHandle source);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAncillaryParameters_Const_GetPrettyPrint(zokIAncillaryParametersHandle h,
                                                                                 char** text, uint32_t numberOfSpaces);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAncillaryParameters_Mutable_GetPrettyPrint(zokIAncillaryParametersHandle h,
                                                                                   char** text, uint32_t numberOfSpaces);

/* ---- ITrack -------------------------------------------------------------
   Track type: 1 audio, 2 video, 3 ancillary, 4 metadata. */

#define ZOKCORE_FLAT_TRACK_FUNCTIONS(FLAVOUR)                                                                     \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_ITrack_##FLAVOUR##_GetTrackName(zokITrackHandle h, char** name);       \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_ITrack_##FLAVOUR##_GetTrackType(zokITrackHandle h, int32_t* type);     \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_ITrack_##FLAVOUR##_GetNumChannels(zokITrackHandle h, uint32_t* count); \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_ITrack_##FLAVOUR##_GetTrackId(zokITrackHandle h, int32_t* id);         \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_ITrack_##FLAVOUR##_GetPrettyPrint(zokITrackHandle h, char** text,      \
                                                                             uint32_t numberOfSpaces);

ZOKCORE_FLAT_TRACK_FUNCTIONS(Const)
ZOKCORE_FLAT_TRACK_FUNCTIONS(Mutable)

#undef ZOKCORE_FLAT_TRACK_FUNCTIONS

/* ---- IAudioSelection (Mutable only) --------------------------------------
   Modes: -1 not set, 0 multitrack, 1 first stream, 2 mute, 3 channel list.
   Channel lists hold channel indices, -1 marking a silent position. */

ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_Reset(zokIAudioSelectionHandle h);
/* accepted: 1 when the text was recognised, else 0. */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_SetFromString(zokIAudioSelectionHandle h, int32_t* accepted,
                                                                             const char* text);
/* Writes all 8 bytes of count. */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_GetNbSelectedCh(zokIAudioSelectionHandle h, uint64_t* count);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_GetMode(zokIAudioSelectionHandle h, int32_t* mode);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_GetCanalList(zokIAudioSelectionHandle h,
                                                                            zokInt32Vector* channels);
/* A new selection (a Mutable handle), not a list. */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_GetSortedAndFilteredCanalList(zokIAudioSelectionHandle h,
                                                                                             zokIAudioSelectionHandle* sorted);
/* channelCount above 1073741823 is refused: a matrix that long would not fit
   a vector record. */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_GetChanMatrix(zokIAudioSelectionHandle h, zokInt32Vector* matrix,
                                                                             zokIAudioSelectionHandle other,
                                                                             uint32_t channelCount);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_GetString(zokIAudioSelectionHandle h, char** text);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_IsUsed(zokIAudioSelectionHandle h, int32_t* isUsed);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_IsEqual(zokIAudioSelectionHandle h, int32_t* isEqual,
                                                                       zokIAudioSelectionHandle other);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_IsNotEqual(zokIAudioSelectionHandle h, int32_t* isNotEqual,
                                                                          zokIAudioSelectionHandle other);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_SetCanalList(zokIAudioSelectionHandle h,
                                                                            zokInt32Vector channels);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSelection_Mutable_SetMode(zokIAudioSelectionHandle h, int32_t mode);

/* ---- IInfoContainer ------------------------------------------------------
   Adders take handles of either flavour; a null single info is ignored by
   the container. Lists come back as Const handles, in container order. */

ZOKCORE_FLAT_EXPORT _zokResult zokCore_IInfoContainer_Mutable_AddInfo_audioContent(zokIInfoContainerHandle h,
                                                                                   zokIAudioInfoHandle info);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IInfoContainer_Mutable_AddInfo_videoContent(zokIInfoContainerHandle h,
                                                                                   zokIVideoInfoHandle info);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IInfoContainer_Mutable_AddInfo_ancillaryContent(zokIInfoContainerHandle h,
                                                                                       zokIAncillaryInfoHandle info);
/* infos: zokIAudioInfoHandle (zokIVideoInfoHandle, zokIAncillaryInfoHandle)
   elements. */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IInfoContainer_Mutable_AddInfoList_audioContent(zokIInfoContainerHandle h,
                                                                                       zokVoidPtrVector infos);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IInfoContainer_Mutable_AddInfoList_videoContent(zokIInfoContainerHandle h,
                                                                                       zokVoidPtrVector infos);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IInfoContainer_Mutable_AddInfoList_ancillaryContent(zokIInfoContainerHandle h,
                                                                                           zokVoidPtrVector infos);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IInfoContainer_Mutable_GetAudioInfoList(zokIInfoContainerHandle h,
                                                                               zokVoidPtrVector* infos);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IInfoContainer_Mutable_GetVideoInfoList(zokIInfoContainerHandle h,
                                                                               zokVoidPtrVector* infos);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IInfoContainer_Mutable_GetAncillaryInfoList(zokIInfoContainerHandle h,
                                                                                   zokVoidPtrVector* infos);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IInfoContainer_Const_GetPrettyPrint(zokIInfoContainerHandle h, char** text,
                                                                           uint32_t numberOfSpaces);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IInfoContainer_Mutable_GetPrettyPrint(zokIInfoContainerHandle h, char** text,
                                                                             uint32_t numberOfSpaces);

/* ---- IMediaSource (Mutable only) ---------------------------------------- */

ZOKCORE_FLAT_EXPORT _zokResult zokCore_IMediaSource_Mutable_DefineOutput(zokIMediaSourceHandle h,
                                                                         zokIInfoContainerHandle output);
/* A Const handle, or null at the end of the media. */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IMediaSource_Mutable_GetNextSample(zokIMediaSourceHandle h,
                                                                          zokISampleContainerHandle* samples);
/* A Mutable handle. */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IMediaSource_Mutable_GetDefaultOutput(zokIMediaSourceHandle h,
                                                                             zokIInfoContainerHandle* output);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IMediaSource_Mutable_GetTimeLimits(zokIMediaSourceHandle h, zokTimeLimits* limits);

/* ---- ISampleContainer ----------------------------------------------------
   Lists of Const zokIAudioSampleHandle / zokIVideoSampleHandle elements. The
   container keeps the samples compatible with parameters (when given) and
   not compatible with incompatible_parameters (when given); a null handle
   means not given. */

#define ZOKCORE_FLAT_SAMPLE_LIST_FUNCTIONS(KIND, PARAMS, FLAVOUR)                                                 \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_ISampleContainer_##FLAVOUR##_Get##KIND##SampleList(                    \
        zokISampleContainerHandle h, zokVoidPtrVector* samples);                                                  \
    ZOKCORE_FLAT_EXPORT _zokResult zokCore_ISampleContainer_##FLAVOUR##_Get##KIND##SampleList_parameters(         \
        zokISampleContainerHandle h, zokVoidPtrVector* samples, zok##PARAMS##Handle parameters);                  \
    ZOKCORE_FLAT_EXPORT _zokResult                                                                                \
        zokCore_ISampleContainer_##FLAVOUR##_Get##KIND##SampleList_parameters_incompatible_parameters(            \
            zokISampleContainerHandle h, zokVoidPtrVector* samples, zok##PARAMS##Handle parameters,               \
            zok##PARAMS##Handle incompatible_parameters);

ZOKCORE_FLAT_SAMPLE_LIST_FUNCTIONS(Audio, IAudioParameters, Const)
ZOKCORE_FLAT_SAMPLE_LIST_FUNCTIONS(Audio, IAudioParameters, Mutable)
ZOKCORE_FLAT_SAMPLE_LIST_FUNCTIONS(Video, IVideoParameters, Const)
ZOKCORE_FLAT_SAMPLE_LIST_FUNCTIONS(Video, IVideoParameters, Mutable)

#undef ZOKCORE_FLAT_SAMPLE_LIST_FUNCTIONS

/* ---- IBuffer --------------------------------------------------------------
   The data bytes stay owned by the buffer: valid while it lives and keeps
   its storage. */

ZOKCORE_FLAT_EXPORT _zokResult zokCore_IBuffer_Const_GetInnerBuffer(zokIBufferHandle h, uint8_t** data);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IBuffer_Mutable_GetInnerBuffer(zokIBufferHandle h, uint8_t** data);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IBuffer_Const_GetDataSize(zokIBufferHandle h, uint32_t* size);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IBuffer_Mutable_GetDataSize(zokIBufferHandle h, uint32_t* size);

/* ---- ISample, IAudioSample, IVideoSample ---------------------------------
   The Const functions give Const handles, the Mutable ones Mutable handles. */

ZOKCORE_FLAT_EXPORT _zokResult zokCore_ISample_Const_GetData(zokISampleHandle h, zokIBufferHandle* data);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_ISample_Mutable_GetData(zokISampleHandle h, zokIBufferHandle* data);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSample_Const_GetData(zokIAudioSampleHandle h, zokIBufferHandle* data);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSample_Mutable_GetData(zokIAudioSampleHandle h, zokIBufferHandle* data);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSample_Const_GetParameters(zokIAudioSampleHandle h,
                                                                        zokIAudioParametersHandle* parameters);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IAudioSample_Mutable_GetParameters(zokIAudioSampleHandle h,
                                                                          zokIAudioParametersHandle* parameters);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IVideoSample_Const_GetData(zokIVideoSampleHandle h, zokIBufferHandle* data);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IVideoSample_Mutable_GetData(zokIVideoSampleHandle h, zokIBufferHandle* data);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IVideoSample_Const_GetParameters(zokIVideoSampleHandle h,
                                                                        zokIVideoParametersHandle* parameters);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_IVideoSample_Mutable_GetParameters(zokIVideoSampleHandle h,
                                                                          zokIVideoParametersHandle* parameters);

/* ---- Settings, Factories -------------------------------------------------
   The logging switches turn the logging library's own diagnostics (not the
   loggers) on or off for the whole process. */

ZOKCORE_FLAT_EXPORT _zokResult zokCore_Settings_Mutable_EnableLogging(void);
ZOKCORE_FLAT_EXPORT _zokResult zokCore_Settings_Mutable_DisableLogging(void);
/* A new, empty set (a Mutable handle). */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_Factories_Mutable_CreateGenericParameters(zokIGenericParametersHandle* parameters);
/* One 48 kHz float PCM info per channel of the source's audio infos (a
   Mutable handle). A null source is refused by the factory. */
ZOKCORE_FLAT_EXPORT _zokResult zokCore_Factories_Mutable_CreatePCM48KSingleChannelInfoContainer(
    zokIInfoContainerHandle* container, zokIInfoContainerHandle source);

#if defined(__cplusplus)
}  // extern "C"

/* For C++ callers (zokFactory's flat functions): a result record with a copy
   of every byte of message (embedded NUL bytes included) and a final NUL.
   Lets std::bad_alloc through when memory runs out. */
ZOKCORE_FLAT_EXPORT _zokResult zokResult_Create(bool success, const std::string& message);
#endif
