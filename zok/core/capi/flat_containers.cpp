// Flat functions of audio selections, info and sample containers, media
// sources, buffers and samples.

#include "zok/core/capi/flat_forwarding.h"
#include "zok/core/capi/flat_frame.h"
#include "zok/core/capi/flat_interface.h"

#include <cstdint>
#include <memory>
#include <string>

using namespace zok::capi;

extern "C" {

// ---- IAudioSelection

_zokResult zokCore_IAudioSelection_Mutable_Reset(zokIAudioSelectionHandle h) {
    // Action refuses a null handle, or one holding no object, before Reset runs. Frame turns an
    // exception into a failed result, so none crosses into the C caller. The message is
    // heap-allocated on success too ("ok"), so the caller has one to free either way.
    return Action<zok::IAudioSelection>(h, __func__, [](zok::IAudioSelection& o) { o.Reset(); });
}

_zokResult zokCore_IAudioSelection_Mutable_SetFromString(zokIAudioSelectionHandle h, int32_t* accepted,
                                                         const char* text) {
    // Taken before the lambda: inside it, __func__ would name the lambda's call operator, and the
    // error messages would carry that instead of this function's name.
    const char* function = __func__;
    return Frame([&] {
        // The shared pointer that Self returns is gone at the end of this line, so self relies on
        // the one stored in the handle. The handle must not be freed before the call returns.
        zok::IAudioSelection& self = *Self<zok::IAudioSelection>(h, function);
        // Checked before the selection is touched, so a null accepted fails the call and leaves
        // the selection as it was.
        CheckOutput(accepted, function);
        if (text == nullptr) zok::check_detail::FailNull(std::string(function) + ": text is null");
        // A text that SetFromString turns down is still a successful call: the record says ok and
        // *accepted is 0. If the method throws, *accepted keeps its old value, because the write
        // comes last.
        const bool result = self.SetFromString(text);
        *accepted = result ? 1 : 0;
    });
}

_zokResult zokCore_IAudioSelection_Mutable_GetNbSelectedCh(zokIAudioSelectionHandle h, uint64_t* count) {
    // ToOutput checks an integer against the range of uint64_t, so a negative count would give a
    // failed result and leave *count unwritten rather than wrap to a huge number.
    return ValueGetter<zok::IAudioSelection>(h, count, __func__,
                                             [](zok::IAudioSelection& o) { return o.GetNbSelectedCh(); });
}

_zokResult zokCore_IAudioSelection_Mutable_GetMode(zokIAudioSelectionHandle h, int32_t* mode) {
    // An enum value goes out as its underlying integer, the same numbering that SetMode casts
    // back.
    return ValueGetter<zok::IAudioSelection>(h, mode, __func__,
                                             [](zok::IAudioSelection& o) { return o.GetMode(); });
}

_zokResult zokCore_IAudioSelection_Mutable_GetCanalList(zokIAudioSelectionHandle h, zokInt32Vector* channels) {
    // The list is copied into a new array that passes to the caller, so later changes to the
    // selection do not show in it. *channels is written only once the copy is complete.
    return Int32ListGetter<zok::IAudioSelection>(h, channels, __func__,
                                                 [](zok::IAudioSelection& o) { return o.GetCanalList(); });
}

_zokResult zokCore_IAudioSelection_Mutable_GetSortedAndFilteredCanalList(zokIAudioSelectionHandle h,
                                                                         zokIAudioSelectionHandle* sorted) {
    // The result comes as a new handle with its own reference, so it stays usable after h is freed
    // and has to be freed separately.
    return ObjectGetter<zok::IAudioSelection>(
        h, sorted, __func__, [](zok::IAudioSelection& o) { return o.GetSortedAndFilteredCanalList(); });
}

_zokResult zokCore_IAudioSelection_Mutable_GetChanMatrix(zokIAudioSelectionHandle h, zokInt32Vector* matrix,
                                                         zokIAudioSelectionHandle other, uint32_t channelCount) {
    const char* function = __func__;
    return Frame([&] {
        zok::IAudioSelection& self = *Self<zok::IAudioSelection>(h, function);
        CheckOutput(matrix, function);
        // A matrix as long as the count could not come back in a vector
        // record: refuse the count before the selection allocates for it.
        zok::CheckLessOrEqual(channelCount, std::string(function) + ": channel count is too large",
                              kMaxInt32VectorElements);
        // The check above allows at most 4294967295 / 4 = 1073741823, which is below the int32_t
        // maximum of 2147483647, so the cast cannot turn the count negative. A null other is not
        // refused here: it reaches GetChanMatrix as an empty pointer.
        const auto list = self.GetChanMatrix(Other(other), static_cast<int32_t>(channelCount));
        *matrix = NewInt32Vector(list);
    });
}

_zokResult zokCore_IAudioSelection_Mutable_GetString(zokIAudioSelectionHandle h, char** text) {
    // On success the caller receives two separate allocations, the text and the message in the
    // result, and frees both.
    return TextGetter<zok::IAudioSelection>(h, text, __func__,
                                            [](zok::IAudioSelection& o) { return o.GetString(); });
}

_zokResult zokCore_IAudioSelection_Mutable_IsUsed(zokIAudioSelectionHandle h, int32_t* isUsed) {
    // ToOutput writes a bool as exactly 1 or 0, so C callers can compare the output with either.
    return ValueGetter<zok::IAudioSelection>(h, isUsed, __func__,
                                             [](zok::IAudioSelection& o) { return o.IsUsed(); });
}

_zokResult zokCore_IAudioSelection_Mutable_IsEqual(zokIAudioSelectionHandle h, int32_t* isEqual,
                                                   zokIAudioSelectionHandle other) {
    // Only h must hold an object. A null other, or a handle that holds none, becomes an empty
    // pointer, and IsEqual itself decides the answer for it.
    return Comparison<zok::IAudioSelection>(h, isEqual, other, __func__,
                                            [](zok::IAudioSelection& o, const auto& b) { return o.IsEqual(b); });
}

_zokResult zokCore_IAudioSelection_Mutable_IsNotEqual(zokIAudioSelectionHandle h, int32_t* isNotEqual,
                                                      zokIAudioSelectionHandle other) {
    // Asks the object's own IsNotEqual instead of negating IsEqual, so the two answers are
    // opposite only as far as the implementation makes them so.
    return Comparison<zok::IAudioSelection>(
        h, isNotEqual, other, __func__, [](zok::IAudioSelection& o, const auto& b) { return o.IsNotEqual(b); });
}

_zokResult zokCore_IAudioSelection_Mutable_SetCanalList(zokIAudioSelectionHandle h, zokInt32Vector channels) {
    const char* function = __func__;
    return Frame([&] {
        zok::IAudioSelection& self = *Self<zok::IAudioSelection>(h, function);
        // The values are copied into a vector first, so the caller keeps its array and may free it
        // after the call. Size 0 with null data is accepted as an empty list. Size 3 with null
        // data fails with "integer list has 3 elements but no data" before SetCanalList runs,
        // leaving the selection unchanged.
        self.SetCanalList(ToInt32List(channels, function));
    });
}

_zokResult zokCore_IAudioSelection_Mutable_SetMode(zokIAudioSelectionHandle h, int32_t mode) {
    const char* function = __func__;
    // The integer is cast without conversion, so a number read with GetMode from one selection can
    // be handed to another as it is.
    return Frame([&] { Self<zok::IAudioSelection>(h, function)->SetMode(static_cast<zok::AudioMode>(mode)); });
}

// ---- IInfoContainer

#define ZOK_FLAT_ADD_INFO(KIND, INFO)                                                                          \
    _zokResult zokCore_IInfoContainer_Mutable_AddInfo_##KIND##Content(zokIInfoContainerHandle h,               \
                                                                      zok##INFO##Handle info) {                \
        return ObjectArgument<zok::IInfoContainer>(                                                            \
            h, info, __func__, [](zok::IInfoContainer& o, const auto& added) { o.AddInfo(added); });           \
    }                                                                                                          \
    _zokResult zokCore_IInfoContainer_Mutable_AddInfoList_##KIND##Content(zokIInfoContainerHandle h,           \
                                                                          zokVoidPtrVector infos) {            \
        const char* function = __func__;                                                                       \
        return Frame([&] {                                                                                     \
            zok::IInfoContainer& self = *Self<zok::IInfoContainer>(h, function);                               \
            self.AddInfoList(ToObjectList<zok##INFO##Handle>(infos, function));                                \
        });                                                                                                    \
    }

// Each line defines two functions for one kind of info. AddInfo passes a null info on as an empty
// pointer, but AddInfoList refuses a null element and names its index. The whole list is converted
// before the container is touched, so a null at index 2 adds nothing, not even elements 0 and 1.
// Elements arrive as void* and are cast to this kind's handle, so the caller must not mix kinds in
// one list.
ZOK_FLAT_ADD_INFO(audio, IAudioInfo)
ZOK_FLAT_ADD_INFO(video, IVideoInfo)
ZOK_FLAT_ADD_INFO(ancillary, IAncillaryInfo)

#undef ZOK_FLAT_ADD_INFO

_zokResult zokCore_IInfoContainer_Mutable_GetAudioInfoList(zokIInfoContainerHandle h, zokVoidPtrVector* infos) {
    // The element handle type is spelled out because the vector carries only void*, and the caller
    // must cast each element back to that same type. Every element is a new handle to free, in
    // addition to the array.
    return ObjectListGetter<zokIAudioInfoHandle, zok::IInfoContainer>(
        h, infos, __func__, [](zok::IInfoContainer& o) { return o.GetAudioInfoList(); });
}

_zokResult zokCore_IInfoContainer_Mutable_GetVideoInfoList(zokIInfoContainerHandle h, zokVoidPtrVector* infos) {
    // The vector keeps the length and order of the list: with three infos of which the second is
    // empty, three handles come back, and the second holds no object instead of being null.
    return ObjectListGetter<zokIVideoInfoHandle, zok::IInfoContainer>(
        h, infos, __func__, [](zok::IInfoContainer& o) { return o.GetVideoInfoList(); });
}

_zokResult zokCore_IInfoContainer_Mutable_GetAncillaryInfoList(zokIInfoContainerHandle h, zokVoidPtrVector* infos) {
    // If making the third handle throws, NewObjectVector deletes the first two and rethrows, so
    // the caller gets a failed result, an untouched output and nothing to free.
    return ObjectListGetter<zokIAncillaryInfoHandle, zok::IInfoContainer>(
        h, infos, __func__, [](zok::IInfoContainer& o) { return o.GetAncillaryInfoList(); });
}

// Expands to a Const and a Mutable function with this one body, so __func__ gives the right name
// in each.
ZOK_FLAT_CONST_AND_MUTABLE(IInfoContainer, GetPrettyPrint,
                           (zokIInfoContainerHandle h, char** text, uint32_t numberOfSpaces),
                           return TextGetter<Self_t>(h, text, __func__, [numberOfSpaces](Self_t& o) {
                               // TextGetter calls the lambda with the object alone, so the extra
                               // argument has to travel in the capture.
                               return o.GetPrettyPrint(numberOfSpaces);
                           });)

// ---- IMediaSource

_zokResult zokCore_IMediaSource_Mutable_DefineOutput(zokIMediaSourceHandle h, zokIInfoContainerHandle output) {
    // A null output does not fail in this layer; DefineOutput receives an empty pointer and
    // decides what it means.
    return ObjectArgument<zok::IMediaSource>(
        h, output, __func__, [](zok::IMediaSource& o, const auto& wanted) { o.DefineOutput(wanted); });
}

_zokResult zokCore_IMediaSource_Mutable_GetNextSample(zokIMediaSourceHandle h, zokISampleContainerHandle* samples) {
    // An empty pointer from the source becomes a null handle in a successful result. Callers
    // looping over samples must therefore test *samples as well as the result before using the
    // handle.
    return ObjectGetter<zok::IMediaSource>(h, samples, __func__,
                                           [](zok::IMediaSource& o) { return o.GetNextSample(); });
}

_zokResult zokCore_IMediaSource_Mutable_GetDefaultOutput(zokIMediaSourceHandle h, zokIInfoContainerHandle* output) {
    // Each successful call that yields an object allocates another handle, so repeated calls need
    // as many deletions, even if the source returns the same object.
    return ObjectGetter<zok::IMediaSource>(h, output, __func__,
                                           [](zok::IMediaSource& o) { return o.GetDefaultOutput(); });
}

_zokResult zokCore_IMediaSource_Mutable_GetTimeLimits(zokIMediaSourceHandle h, zokTimeLimits* limits) {
    const char* function = __func__;
    return Frame([&] {
        zok::IMediaSource& self = *Self<zok::IMediaSource>(h, function);
        CheckOutput(limits, function);
        // Fetched in full before the output is written, so a throwing source leaves *limits
        // unchanged. The braces below fill zokTimeLimits by position, so their order must follow
        // its members, and they make a narrowing conversion a compile error.
        const zok::TimeLimits source = self.GetTimeLimits();
        *limits = zokTimeLimits{source.timeScale.numerator, source.timeScale.denominator, source.start,
                                source.duration};
    });
}

// ---- ISampleContainer

#define ZOK_FLAT_SAMPLE_LISTS(KIND, SAMPLE, PARAMS)                                                            \
    ZOK_FLAT_CONST_AND_MUTABLE(                                                                                 \
        ISampleContainer, Get##KIND##SampleList, (zokISampleContainerHandle h, zokVoidPtrVector* samples),      \
        return ObjectListGetter<zok##SAMPLE##Handle, Self_t>(                                                   \
            h, samples, __func__, [](Self_t& o) { return o.Get##KIND##SampleList(nullptr, nullptr); });)        \
    ZOK_FLAT_CONST_AND_MUTABLE(                                                                                 \
        ISampleContainer, Get##KIND##SampleList_parameters,                                                     \
        (zokISampleContainerHandle h, zokVoidPtrVector* samples, zok##PARAMS##Handle parameters),               \
        return ObjectListGetter<zok##SAMPLE##Handle, Self_t>(                                                   \
            h, samples, __func__, [parameters](Self_t& o) {                                                     \
                return o.Get##KIND##SampleList(Other(parameters), nullptr);                                     \
            });)                                                                                                \
    ZOK_FLAT_CONST_AND_MUTABLE(                                                                                 \
        ISampleContainer, Get##KIND##SampleList_parameters_incompatible_parameters,                             \
        (zokISampleContainerHandle h, zokVoidPtrVector* samples, zok##PARAMS##Handle parameters,                \
         zok##PARAMS##Handle incompatible_parameters),                                                          \
        return ObjectListGetter<zok##SAMPLE##Handle, Self_t>(                                                   \
            h, samples, __func__, [parameters, incompatible_parameters](Self_t& o) {                            \
                return o.Get##KIND##SampleList(Other(parameters), Other(incompatible_parameters));              \
            });)

// Each line defines six functions: three argument forms, each in a Const and a Mutable flavour.
// The shorter forms pass null for the filters they lack, and a null handle also becomes an empty
// pointer, so the longest form called with two null handles makes the same method call as the
// plain one. In the Const functions Self_t is const, which selects the container's const overload.
ZOK_FLAT_SAMPLE_LISTS(Audio, IAudioSample, IAudioParameters)
ZOK_FLAT_SAMPLE_LISTS(Video, IVideoSample, IVideoParameters)

#undef ZOK_FLAT_SAMPLE_LISTS

// ---- IBuffer

ZOK_FLAT_CONST_AND_MUTABLE(IBuffer, GetInnerBuffer, (zokIBufferHandle h, uint8_t** data),
                           return ValueGetter<Self_t>(h, data, __func__,
                                                      [](Self_t& o) { return o.GetInnerBuffer(); });)

ZOK_FLAT_CONST_AND_MUTABLE(IBuffer, GetDataSize, (zokIBufferHandle h, uint32_t* size),
                           return ValueGetter<Self_t>(h, size, __func__, [](Self_t& o) { return o.GetDataSize(); });)

// ---- ISample, IAudioSample, IVideoSample

ZOK_FLAT_CONST_AND_MUTABLE(ISample, GetData, (zokISampleHandle h, zokIBufferHandle* data),
                           return ObjectGetter<Self_t>(h, data, __func__, [](Self_t& o) { return o.GetData(); });)

ZOK_FLAT_CONST_AND_MUTABLE(IAudioSample, GetData, (zokIAudioSampleHandle h, zokIBufferHandle* data),
                           return ObjectGetter<Self_t>(h, data, __func__, [](Self_t& o) { return o.GetData(); });)

ZOK_FLAT_CONST_AND_MUTABLE(IAudioSample, GetParameters,
                           (zokIAudioSampleHandle h, zokIAudioParametersHandle* parameters),
                           return ObjectGetter<Self_t>(h, parameters, __func__,
                                                       [](Self_t& o) { return o.GetParameters(); });)

ZOK_FLAT_CONST_AND_MUTABLE(IVideoSample, GetData, (zokIVideoSampleHandle h, zokIBufferHandle* data),
                           return ObjectGetter<Self_t>(h, data, __func__, [](Self_t& o) { return o.GetData(); });)

ZOK_FLAT_CONST_AND_MUTABLE(IVideoSample, GetParameters,
                           (zokIVideoSampleHandle h, zokIVideoParametersHandle* parameters),
                           return ObjectGetter<Self_t>(h, parameters, __func__,
                                                       [](Self_t& o) { return o.GetParameters(); });)

}  // extern "C"
