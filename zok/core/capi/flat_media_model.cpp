// Flat functions of channel infos, stream infos, parameters and tracks.

#include "zok/core/capi/flat_forwarding.h"
#include "zok/core/capi/flat_frame.h"
#include "zok/core/capi/flat_interface.h"

#include <cstdint>
#include <memory>

using namespace zok::capi;

extern "C" {

// ---- IChannelInfo

ZOK_FLAT_CONST_AND_MUTABLE(IChannelInfo, GetNumberChannels, (zokIChannelInfoHandle h, uint32_t* count),
                           return ValueGetter<Self_t>(h, count, __func__,
                                                      [](Self_t& o) { return o.GetNumberChannels(); });)

ZOK_FLAT_CONST_AND_MUTABLE(IChannelInfo, GetChannels, (zokIChannelInfoHandle h, zokInt32Vector* channels),
                           return Int32ListGetter<Self_t>(h, channels, __func__,
                                                          [](Self_t& o) { return o.GetChannels(); });)

ZOK_FLAT_CONST_AND_MUTABLE(IChannelInfo, GetTrack, (zokIChannelInfoHandle h, zokITrackHandle* track),
                           return ObjectGetter<Self_t>(h, track, __func__, [](Self_t& o) { return o.GetTrack(); });)

_zokResult zokCore_IChannelInfo_Mutable_SetChannels(zokIChannelInfoHandle h, zokInt32Vector channels) {
    // Inside a lambda `__func__` names the lambda's own call operator, so the name of the exported
    // function is stored here, before the lambda starts. Moving `__func__` into the body would
    // pass a name that tells a reader of the failure nothing about which flat function was called.
    const char* function = __func__;
    // The whole body runs inside Frame, since this function has C linkage and its contract lets no
    // exception out. A step added to this function belongs inside the lambda too. The captures are
    // by reference, so they are valid only while this call is running.
    return Frame([&] {
        // The handle is resolved before the list is looked at, so a refused handle is what gets
        // reported when both arguments are bad. `self` owns nothing: the object lives through the
        // caller's handle, which must not be deleted while this call runs.
        zok::IChannelInfo& self = *Self<zok::IChannelInfo>(h, function);
        // The record is converted completely before SetChannels is entered, so a failed conversion
        // leaves the channel info as it was. A record with size 3 needs non-null data, while one
        // with size 0 may have data null.
        self.SetChannels(ToInt32List(channels, function));
    });
}

_zokResult zokCore_IChannelInfo_Mutable_DeepCopyFrom(zokIChannelInfoHandle h, zokIChannelInfoHandle other) {
    // `__func__` is an argument here, evaluated outside the lambda, so it already names the
    // exported function and needs no local copy. The lambda works directly on the object of h; if
    // DeepCopyFrom throws midway, the state left behind is whatever that class guarantees.
    return ObjectArgument<zok::IChannelInfo>(h, other, __func__,
                                             [](zok::IChannelInfo& o, const auto& source) { o.DeepCopyFrom(source); });
}

// ---- IAudioInfo, IVideoInfo, IAncillaryInfo

#define ZOK_FLAT_INFO_FUNCTIONS(IFACE, PARAMS)                                                                  \
    ZOK_FLAT_CONST_AND_MUTABLE(IFACE, GetContentType, (zok##IFACE##Handle h, int32_t* contentType),            \
                               return ValueGetter<Self_t>(h, contentType, __func__,                            \
                                                          [](Self_t& o) { return o.GetContentType(); });)      \
    ZOK_FLAT_CONST_AND_MUTABLE(IFACE, GetTrack, (zok##IFACE##Handle h, zokITrackHandle* track),                \
                               return ObjectGetter<Self_t>(h, track, __func__,                                 \
                                                           [](Self_t& o) { return o.GetTrack(); });)           \
    ZOK_FLAT_CONST_AND_MUTABLE(IFACE, GetChannelInfo, (zok##IFACE##Handle h, zokIChannelInfoHandle* channelInfo), \
                               return ObjectGetter<Self_t>(h, channelInfo, __func__,                           \
                                                           [](Self_t& o) { return o.GetChannelInfo(); });)     \
    ZOK_FLAT_CONST_AND_MUTABLE(                                                                                 \
        IFACE, GetPrettyPrint, (zok##IFACE##Handle h, char** text, uint32_t numberOfSpaces),                    \
        return TextGetter<Self_t>(h, text, __func__,                                                            \
                                  [numberOfSpaces](Self_t& o) { return o.GetPrettyPrint(numberOfSpaces); });)   \
    ZOK_FLAT_CONST_AND_MUTABLE(IFACE, GetParameters, (zok##IFACE##Handle h, zok##PARAMS##Handle* parameters),  \
                               return ObjectGetter<Self_t>(h, parameters, __func__,                            \
                                                           [](Self_t& o) { return o.GetParameters(); });)

// Each of these lines defines five getters in two flavours, ten functions, so the three lines give
// thirty. The second argument only sets the handle type that GetParameters writes. It must match
// the pairing in the header, because two declarations with the same C name and different
// parameters conflict.
ZOK_FLAT_INFO_FUNCTIONS(IAudioInfo, IAudioParameters)
ZOK_FLAT_INFO_FUNCTIONS(IVideoInfo, IVideoParameters)
ZOK_FLAT_INFO_FUNCTIONS(IAncillaryInfo, IAncillaryParameters)

#undef ZOK_FLAT_INFO_FUNCTIONS

// ---- IAudioParameters

_zokResult zokCore_IAudioParameters_Mutable_SetAudioSampleRate(zokIAudioParametersHandle h, uint32_t rate) {
    // Taken outside the lambda for the same reason as in SetChannels.
    const char* function = __func__;
    // The rate is handed on exactly as given, for example 48000, and is not range-checked in this
    // function. Whether a value such as 0 is acceptable is left to the parameter object, and an
    // exception from it becomes a failed result.
    return Frame([&] { Self<zok::IAudioParameters>(h, function)->SetAudioSampleRate(rate); });
}

_zokResult zokCore_IAudioParameters_Mutable_IsEqual(zokIAudioParametersHandle h, int32_t* isEqual,
                                                    zokIAudioParametersHandle other) {
    // Callers must look at success before reading isEqual: after a failure, a variable preset to 1
    // still holds 1 and would look like a match. The comparison is called on the object of h, with
    // the other object as its argument, so the class behind h decides how it is done.
    return Comparison<zok::IAudioParameters>(h, isEqual, other, __func__,
                                             [](zok::IAudioParameters& o, const auto& b) { return o.IsEqual(b); });
}

// The parameter list is wrapped in parentheses so that its commas do not split it into several
// macro arguments. One body serves both flavours because it names its object type only as Self_t.
ZOK_FLAT_CONST_AND_MUTABLE(IAudioParameters, GetAudioCodecFamily, (zokIAudioParametersHandle h, int32_t* family),
                           return ValueGetter<Self_t>(h, family, __func__,
                                                      [](Self_t& o) { return o.GetAudioCodecFamily(); });)

ZOK_FLAT_CONST_AND_MUTABLE(IAudioParameters, GetAudioSampleRate, (zokIAudioParametersHandle h, uint32_t* rate),
                           return ValueGetter<Self_t>(h, rate, __func__,
                                                      [](Self_t& o) { return o.GetAudioSampleRate(); });)

_zokResult zokCore_IAudioParameters_Mutable_DeepCopyFrom(zokIAudioParametersHandle h,
                                                         zokIAudioParametersHandle source) {
    // Source and target are both known only by their interface, so a mismatch between their
    // concrete parameter classes can show up only inside DeepCopyFrom. Passing the same handle
    // twice is not filtered out in this function either.
    return ObjectArgument<zok::IAudioParameters>(
        h, source, __func__, [](zok::IAudioParameters& o, const auto& from) { o.DeepCopyFrom(from); });
}

// Functions with C linkage cannot be overloaded, so the two forms need two names. This interface
// alone uses the plain name for the form without an indentation argument; elsewhere in this file
// GetPrettyPrint takes numberOfSpaces.
ZOK_FLAT_CONST_AND_MUTABLE(IAudioParameters, GetPrettyPrint, (zokIAudioParametersHandle h, char** text),
                           return TextGetter<Self_t>(h, text, __func__,
                                                     [](Self_t& o) { return o.GetPrettyPrint(0); });)

ZOK_FLAT_CONST_AND_MUTABLE(IAudioParameters, GetPrettyPrint_numberOfSpaces,
                           (zokIAudioParametersHandle h, char** text, uint32_t numberOfSpaces),
                           return TextGetter<Self_t>(h, text, __func__, [numberOfSpaces](Self_t& o) {
                               // The helper calls the lambda with the object only, so the
                               // indentation has to travel in the capture: a caller's 4 arrives
                               // here as GetPrettyPrint(4).
                               return o.GetPrettyPrint(numberOfSpaces);
                           });)

// ---- IVideoParameters

ZOK_FLAT_CONST_AND_MUTABLE(IVideoParameters, GetVideoCodecFamily, (zokIVideoParametersHandle h, int32_t* family),
                           return ValueGetter<Self_t>(h, family, __func__,
                                                      [](Self_t& o) { return o.GetVideoCodecFamily(); });)

ZOK_FLAT_CONST_AND_MUTABLE(IVideoParameters, GetCodecVariant, (zokIVideoParametersHandle h, int32_t* variant),
                           return ValueGetter<Self_t>(h, variant, __func__,
                                                      [](Self_t& o) { return o.GetCodecVariant(); });)

ZOK_FLAT_CONST_AND_MUTABLE(IVideoParameters, GetVideoChroma, (zokIVideoParametersHandle h, int32_t* chroma),
                           return ValueGetter<Self_t>(h, chroma, __func__,
                                                      [](Self_t& o) { return o.GetVideoChroma(); });)

ZOK_FLAT_CONST_AND_MUTABLE(IVideoParameters, GetVideoWidth, (zokIVideoParametersHandle h, uint32_t* width),
                           return ValueGetter<Self_t>(h, width, __func__,
                                                      [](Self_t& o) { return o.GetVideoWidth(); });)

ZOK_FLAT_CONST_AND_MUTABLE(IVideoParameters, GetVideoHeight, (zokIVideoParametersHandle h, uint32_t* height),
                           return ValueGetter<Self_t>(h, height, __func__,
                                                      [](Self_t& o) { return o.GetVideoHeight(); });)

_zokResult zokCore_IVideoParameters_Mutable_DeepCopyFrom(zokIVideoParametersHandle h,
                                                         zokIVideoParametersHandle source) {
    // The separate handle types let a C++ compiler reject an audio handle here, but they say
    // nothing about which video parameter class is behind either handle.
    return ObjectArgument<zok::IVideoParameters>(
        h, source, __func__, [](zok::IVideoParameters& o, const auto& from) { o.DeepCopyFrom(from); });
}

ZOK_FLAT_CONST_AND_MUTABLE(IVideoParameters, GetPrettyPrint,
                           (zokIVideoParametersHandle h, char** text, uint32_t numberOfSpaces),
                           return TextGetter<Self_t>(h, text, __func__, [numberOfSpaces](Self_t& o) {
                               // The text reaches the caller as a library allocation, so each
                               // successful call needs its own zokString_Delete, even when the
                               // same object is printed repeatedly.
                               return o.GetPrettyPrint(numberOfSpaces);
                           });)

// ---- IAncillaryParameters

_zokResult zokCore_IAncillaryParameters_Mutable_DeepCopyFrom(zokIAncillaryParametersHandle h,
                                                             zokIAncillaryParametersHandle source) {
    // The target type is spelled without const because the copy modifies the object of h. A Const
    // handle has the same C type, so the compiler cannot stop a caller from passing one as h.
    return ObjectArgument<zok::IAncillaryParameters>(
        h, source, __func__, [](zok::IAncillaryParameters& o, const auto& from) { o.DeepCopyFrom(from); });
}

// Through the interface: the parameter class also has a non-const
// GetPrettyPrint of its own that is not implemented.
ZOK_FLAT_CONST_AND_MUTABLE(IAncillaryParameters, GetPrettyPrint,
                           (zokIAncillaryParametersHandle h, char** text, uint32_t numberOfSpaces),
                           return TextGetter<Self_t>(h, text, __func__, [numberOfSpaces](Self_t& o) {
                               // Overload lookup follows the static type of `o`. With the concrete
                               // class as that type, a modifiable object would select the
                               // non-const overload, so `o` must stay typed as the interface.
                               return o.GetPrettyPrint(numberOfSpaces);
                           });)

// ---- ITrack

ZOK_FLAT_CONST_AND_MUTABLE(ITrack, GetTrackName, (zokITrackHandle h, char** name),
                           return TextGetter<Self_t>(h, name, __func__,
                                                     [](Self_t& o) { return o.GetTrackName(); });)

ZOK_FLAT_CONST_AND_MUTABLE(ITrack, GetTrackType, (zokITrackHandle h, int32_t* type),
                           return ValueGetter<Self_t>(h, type, __func__,
                                                      [](Self_t& o) { return o.GetTrackType(); });)

ZOK_FLAT_CONST_AND_MUTABLE(ITrack, GetNumChannels, (zokITrackHandle h, uint32_t* count),
                           return ValueGetter<Self_t>(h, count, __func__,
                                                      [](Self_t& o) { return o.GetNumChannels(); });)

ZOK_FLAT_CONST_AND_MUTABLE(ITrack, GetTrackId, (zokITrackHandle h, int32_t* id),
                           return ValueGetter<Self_t>(h, id, __func__, [](Self_t& o) { return o.GetTrackId(); });)

ZOK_FLAT_CONST_AND_MUTABLE(ITrack, GetPrettyPrint, (zokITrackHandle h, char** text, uint32_t numberOfSpaces),
                           return TextGetter<Self_t>(h, text, __func__, [numberOfSpaces](Self_t& o) {
                               // The same track can be printed at different depths, since the
                               // indentation is an argument of each call and is not stored by this
                               // function.
                               return o.GetPrettyPrint(numberOfSpaces);
                           });)

}  // extern "C"
