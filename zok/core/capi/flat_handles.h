#pragma once

// C++ side of the flat interface's handles, for the library's own flat
// functions and for other libraries that hand zokCore objects to flat callers.
// A handle is the address of a heap-allocated std::shared_ptr<T> of its
// interface, whichever flavour (Const or Mutable) it is used as.

#include "zok/core/capi/flat_interface.h"

#include "zok/core/anc/ancillary_info.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/audio_selection.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/media_source.h"
#include "zok/core/media/sample.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_info.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/generic_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace zok::capi {

// Interface of each C handle type.
template <class Handle>
struct HandleTraits;

#define ZOK_FLAT_HANDLE_TRAITS(IFACE)         \
    template <>                               \
    struct HandleTraits<zok##IFACE##Handle> { \
        using Interface = zok::IFACE;         \
    };
ZOK_FLAT_HANDLE_TRAITS(IAncillaryInfo)
ZOK_FLAT_HANDLE_TRAITS(IAncillaryParameters)
ZOK_FLAT_HANDLE_TRAITS(IAudioInfo)
ZOK_FLAT_HANDLE_TRAITS(IAudioParameters)
ZOK_FLAT_HANDLE_TRAITS(IAudioSample)
ZOK_FLAT_HANDLE_TRAITS(IAudioSelection)
ZOK_FLAT_HANDLE_TRAITS(IBuffer)
ZOK_FLAT_HANDLE_TRAITS(IChannelInfo)
ZOK_FLAT_HANDLE_TRAITS(IGenericParameters)
ZOK_FLAT_HANDLE_TRAITS(IInfoContainer)
ZOK_FLAT_HANDLE_TRAITS(IMediaSource)
ZOK_FLAT_HANDLE_TRAITS(ISampleContainer)
ZOK_FLAT_HANDLE_TRAITS(ISample)
ZOK_FLAT_HANDLE_TRAITS(ITrack)
ZOK_FLAT_HANDLE_TRAITS(IVideoInfo)
ZOK_FLAT_HANDLE_TRAITS(IVideoParameters)
ZOK_FLAT_HANDLE_TRAITS(IVideoSample)
#undef ZOK_FLAT_HANDLE_TRAITS

template <class Handle>
using InterfaceOf = typename HandleTraits<Handle>::Interface;

// Every handle, Const or Mutable, is the address of one heap-allocated
// std::shared_ptr<I> of its interface I. A Const handle differs only in use:
// its functions read the object through a pointer to const.
template <class Handle>
std::shared_ptr<InterfaceOf<Handle>>* StoredPtrOf(Handle handle) noexcept {
    return reinterpret_cast<std::shared_ptr<InterfaceOf<Handle>>*>(handle);
}

// The object behind a handle, in the flavour T (const or not).
template <class T, class Handle>
std::shared_ptr<T> SharedPtrOf(Handle handle) noexcept {
    static_assert(std::is_same_v<std::remove_const_t<T>, InterfaceOf<Handle>>, "handle of another interface");
    return *StoredPtrOf(handle);
}

// A new handle holding a copy of object, even an empty one; which flavour it
// is used as follows the constness of T. Throws std::bad_alloc when memory
// runs out.
template <class Handle, class T>
Handle NewHandle(std::shared_ptr<T> object) {
    static_assert(std::is_same_v<std::remove_const_t<T>, InterfaceOf<Handle>>, "handle of another interface");
    return reinterpret_cast<Handle>(
        new std::shared_ptr<InterfaceOf<Handle>>(std::const_pointer_cast<InterfaceOf<Handle>>(std::move(object))));
}

// As NewHandle, but null for an empty object.
template <class Handle, class T>
Handle NewHandleOrNull(std::shared_ptr<T> object) {
    if (!object) return nullptr;
    return NewHandle<Handle>(std::move(object));
}

// A second handle on the object of handle (null for null). Throws
// std::bad_alloc when memory runs out.
template <class Handle>
Handle CopyHandle(Handle handle) {
    if (handle == nullptr) return nullptr;
    return reinterpret_cast<Handle>(new std::shared_ptr<InterfaceOf<Handle>>(*StoredPtrOf(handle)));
}

// Frees a handle of either flavour; null is accepted.
template <class Handle>
void DeleteHandle(Handle handle) noexcept {
    delete StoredPtrOf(handle);
}

}  // namespace zok::capi
