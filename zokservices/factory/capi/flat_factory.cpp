#include "zokservices/factory/capi/flat_factory.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "zok/core/capi/flat_frame.h"
#include "zokservices/factory/FactoryExports.h"
#include "zokservices/factory/LegacyWrappers.h"

namespace {

using zok::IAudioSourceLegacyWrapper;
using zok::IVideoSourceLegacyWrapper;
using zok::capi::Frame;

template <class H>
struct WrapperOf;
template <>
struct WrapperOf<zokIAudioSourceLegacyWrapperHandle> {
    using type = IAudioSourceLegacyWrapper;
};
template <>
struct WrapperOf<zokIVideoSourceLegacyWrapperHandle> {
    using type = IVideoSourceLegacyWrapper;
};

template <class H>
using Stored = std::shared_ptr<typename WrapperOf<H>::type>;

// The wrapper behind a handle; a null handle or an empty one has no
// implementation to call.
template <class H>
typename WrapperOf<H>::type& Wrapper(H h) {
    auto* stored = reinterpret_cast<Stored<H>*>(h);
    if (stored == nullptr || !*stored) throw std::runtime_error("The underlying implementation is nullptr. ");
    return **stored;
}

template <class H>
H NewWrapperHandle(Stored<H> wrapper) {
    return reinterpret_cast<H>(new Stored<H>(std::move(wrapper)));
}

template <class H>
void DeleteWrapperHandle(H h) noexcept {
    delete reinterpret_cast<Stored<H>*>(h);
}

template <class T>
void CheckOut(T* out) {
    if (out == nullptr) throw std::runtime_error("The output address is null. ");
}

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The validating scale constructor refuses a zero numerator or denominator.
zok::Time MakeTime(std::uint32_t numerator, std::uint32_t denominator, std::int64_t number) {
    return zok::Time(number, zok::TimeScale(numerator, denominator));
}

zokTime ToRecord(const zok::Time& t) { return zokTime{t.timeScale.numerator, t.timeScale.denominator, t.number}; }

template <class H, class Call>
_zokResult Run(H h, Call call) noexcept {
    return Frame([&] { call(Wrapper(h)); });
}

}  // namespace

extern "C" {

// ---- Creators --------------------------------------------------------------

_zokResult zokFactory_Factories_Mutable_CreateAudioInput(zokIMediaSourceHandle* source, const char* path,
                                                         int32_t fileType, zokIAudioSelectionHandle selection,
                                                         const char* option, zokIGenericParametersHandle parameters) {
    return Frame([&] {
        CheckOut(source);
        auto made = zok::CreateAudioInput(Text(path), fileType, zok::capi::Other(selection), Text(option),
                                          zok::capi::Other(parameters));
        *source = zok::capi::NewHandleOrNull<zokIMediaSourceHandle>(std::move(made));
    });
}

_zokResult zokFactory_Factories_Mutable_CreateVideoInput(zokIMediaSourceHandle* source, const char* path,
                                                         int32_t fileType, const char* option,
                                                         zokIGenericParametersHandle parameters) {
    return Frame([&] {
        CheckOut(source);
        auto made = zok::CreateVideoInput(Text(path), fileType, Text(option), zok::capi::Other(parameters));
        *source = zok::capi::NewHandleOrNull<zokIMediaSourceHandle>(std::move(made));
    });
}

_zokResult zokFactory_Factories_Mutable_CreateAudioSourceLegacyWrapper(zokIAudioSourceLegacyWrapperHandle* wrapper) {
    return Frame([&] {
        CheckOut(wrapper);
        *wrapper = NewWrapperHandle<zokIAudioSourceLegacyWrapperHandle>(zok::CreateAudioSourceLegacyWrapper());
    });
}

_zokResult zokFactory_Factories_Mutable_CreateVideoSourceLegacyWrapper(zokIVideoSourceLegacyWrapperHandle* wrapper) {
    return Frame([&] {
        CheckOut(wrapper);
        *wrapper = NewWrapperHandle<zokIVideoSourceLegacyWrapperHandle>(zok::CreateVideoSourceLegacyWrapper());
    });
}

// ---- Audio wrapper ---------------------------------------------------------

using AudioH = zokIAudioSourceLegacyWrapperHandle;
using VideoH = zokIVideoSourceLegacyWrapperHandle;

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_Open(AudioH h, const char* path, const char* arguments) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) { w.Open(Text(path), Text(arguments)); });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_Close(AudioH h) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) { w.Close(); });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_IsOpen(AudioH h, int32_t* open) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) {
        CheckOut(open);
        *open = w.IsOpen() ? 1 : 0;
    });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Const_GetSampleRate(AudioH h, uint32_t* rate) {
    return Run(h, [&](const IAudioSourceLegacyWrapper& w) {
        CheckOut(rate);
        *rate = w.GetSampleRate();
    });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_GetSampleRate(AudioH h, uint32_t* rate) {
    return zokFactory_IAudioSourceLegacyWrapper_Const_GetSampleRate(h, rate);
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_GotoStart(AudioH h, zokTime* reached) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) {
        CheckOut(reached);
        *reached = ToRecord(w.GotoStart());
    });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_GotoEnd(AudioH h, zokTime* reached) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) {
        CheckOut(reached);
        *reached = ToRecord(w.GotoEnd());
    });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_GotoTS(AudioH h, zokTime* reached, uint32_t numerator,
                                                               uint32_t denominator, int64_t number) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) {
        const zok::Time t = MakeTime(numerator, denominator, number);
        CheckOut(reached);
        *reached = ToRecord(w.GotoTS(t));
    });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_IsEof(AudioH h, int32_t* eof, uint32_t numerator,
                                                              uint32_t denominator, int64_t number) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) {
        const zok::Time t = MakeTime(numerator, denominator, number);
        CheckOut(eof);
        *eof = w.IsEof(t) ? 1 : 0;
    });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_IsBof(AudioH h, int32_t* bof, uint32_t numerator,
                                                              uint32_t denominator, int64_t number) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) {
        const zok::Time t = MakeTime(numerator, denominator, number);
        CheckOut(bof);
        *bof = w.IsBof(t) ? 1 : 0;
    });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_Config(AudioH h, int32_t flag, const char* text) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) { w.Config(flag != 0, Text(text)); });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_SetPriority(AudioH h, int32_t priority) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) { w.SetPriority(priority); });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_LockAudio(AudioH h) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) { w.LockAudio(); });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_LockAudio_timeIn_sampleCountInEachChannel_usePreviousRef_timeoutInMs(
    AudioH h, zokVoidPtrVector* samples, uint32_t numerator, uint32_t denominator, int64_t number,
    uint32_t sampleCountInEachChannel, int32_t usePreviousRef, int32_t timeoutInMs) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) {
        const zok::Time t = MakeTime(numerator, denominator, number);
        CheckOut(samples);
        const auto list = w.LockAudio(t, sampleCountInEachChannel, usePreviousRef != 0, timeoutInMs);
        *samples = zok::capi::NewObjectVector<zokIAudioSampleHandle>(list);
    });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_UnlockAudio(AudioH h) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) { w.UnlockAudio(); });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_UnlockAudio_ts(AudioH h, uint32_t numerator,
                                                                       uint32_t denominator, int64_t number) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) { w.UnlockAudio(MakeTime(numerator, denominator, number)); });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_UnlockAudioBufferingOnly(AudioH h) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) { w.UnlockAudioBufferingOnly(); });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_SetDirection(AudioH h, int32_t direction) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) { w.SetDirection(static_cast<zok::SourceDirection>(direction)); });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_GetDirection(AudioH h, int32_t* direction) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) {
        CheckOut(direction);
        *direction = static_cast<int32_t>(w.GetDirection());
    });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_Preload_preloadDuration(AudioH h, uint32_t numerator,
                                                                                uint32_t denominator, int64_t number) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) { w.Preload(MakeTime(numerator, denominator, number)); });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_Preload_preloadDuration_direction(AudioH h, uint32_t numerator,
                                                                                          uint32_t denominator,
                                                                                          int64_t number,
                                                                                          int32_t direction) {
    return Run(h, [&](IAudioSourceLegacyWrapper& w) {
        w.Preload(MakeTime(numerator, denominator, number), static_cast<zok::SourceDirection>(direction));
    });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Const_SharedPtrDeleter(AudioH h) {
    return Frame([&] { DeleteWrapperHandle(h); });
}

_zokResult zokFactory_IAudioSourceLegacyWrapper_Mutable_SharedPtrDeleter(AudioH h) {
    return Frame([&] { DeleteWrapperHandle(h); });
}

// ---- Video wrapper ---------------------------------------------------------

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_Open(VideoH h, const char* path, const char* arguments) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) { w.Open(Text(path), Text(arguments)); });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_Close(VideoH h) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) { w.Close(); });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_IsOpen(VideoH h, int32_t* open) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) {
        CheckOut(open);
        *open = w.IsOpen() ? 1 : 0;
    });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_IsEof(VideoH h, int32_t* eof, uint32_t numerator,
                                                              uint32_t denominator, int64_t number) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) {
        const zok::Time t = MakeTime(numerator, denominator, number);
        CheckOut(eof);
        *eof = w.IsEof(t) ? 1 : 0;
    });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_IsBof(VideoH h, int32_t* bof, uint32_t numerator,
                                                              uint32_t denominator, int64_t number) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) {
        const zok::Time t = MakeTime(numerator, denominator, number);
        CheckOut(bof);
        *bof = w.IsBof(t) ? 1 : 0;
    });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_GotoStart(VideoH h, zokTime* reached) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) {
        CheckOut(reached);
        *reached = ToRecord(w.GotoStart());
    });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_GotoEnd(VideoH h, zokTime* reached) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) {
        CheckOut(reached);
        *reached = ToRecord(w.GotoEnd());
    });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_GotoTC(VideoH h, zokTime* reached, uint32_t numerator,
                                                               uint32_t denominator, int64_t number) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) {
        const zok::Time t = MakeTime(numerator, denominator, number);
        CheckOut(reached);
        *reached = ToRecord(w.GotoTC(t));
    });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_SetDirection(VideoH h, int32_t direction) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) { w.SetDirection(static_cast<zok::SourceDirection>(direction)); });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_GetDirection(VideoH h, int32_t* direction) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) {
        CheckOut(direction);
        *direction = static_cast<int32_t>(w.GetDirection());
    });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_Preload_preloadSize(VideoH h, int32_t size) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) { w.Preload(size); });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_Preload_preloadSize_direction(VideoH h, int32_t size,
                                                                                      int32_t direction) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) { w.Preload(size, static_cast<zok::SourceDirection>(direction)); });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_LockVideoTarget_ts_timeout(VideoH h,
                                                                                   zokIVideoSampleHandle* sample,
                                                                                   uint32_t numerator,
                                                                                   uint32_t denominator,
                                                                                   int64_t number, int32_t timeoutMs) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) {
        const zok::Time t = MakeTime(numerator, denominator, number);
        CheckOut(sample);
        auto locked = w.LockVideoTarget(t, timeoutMs);
        if (!locked) throw std::runtime_error("LockVideoTarget( ) gave no sample");
        *sample = zok::capi::NewHandle<zokIVideoSampleHandle>(std::move(locked));
    });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_LockVideoTarget_ts(VideoH h, zokIVideoSampleHandle* sample,
                                                                           uint32_t numerator, uint32_t denominator,
                                                                           int64_t number) {
    return zokFactory_IVideoSourceLegacyWrapper_Mutable_LockVideoTarget_ts_timeout(h, sample, numerator, denominator,
                                                                                   number, -1);
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_Wait4SourceReady(VideoH h, int32_t* result) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) {
        CheckOut(result);
        *result = w.Wait4SourceReady();
    });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_Wait4SourceReady_timeout(VideoH h, int32_t* result,
                                                                                 int32_t timeoutMs) {
    return Run(h, [&](IVideoSourceLegacyWrapper& w) {
        CheckOut(result);
        *result = w.Wait4SourceReady(timeoutMs);
    });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Const_SharedPtrDeleter(VideoH h) {
    return Frame([&] { DeleteWrapperHandle(h); });
}

_zokResult zokFactory_IVideoSourceLegacyWrapper_Mutable_SharedPtrDeleter(VideoH h) {
    return Frame([&] { DeleteWrapperHandle(h); });
}

// ---- Conversions -------------------------------------------------------------

AudioH zokFactory_zok_IAudioSourceLegacyWrapper_ConvertMutableToConst(AudioH h) {
    if (h == nullptr) return nullptr;
    try {
        return NewWrapperHandle<AudioH>(*reinterpret_cast<Stored<AudioH>*>(h));
    } catch (...) {
        return nullptr;
    }
}

VideoH zokFactory_zok_IVideoSourceLegacyWrapper_ConvertMutableToConst(VideoH h) {
    if (h == nullptr) return nullptr;
    try {
        return NewWrapperHandle<VideoH>(*reinterpret_cast<Stored<VideoH>*>(h));
    } catch (...) {
        return nullptr;
    }
}

}  // extern "C"
