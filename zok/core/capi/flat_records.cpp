// Result, vector and text records of the flat interface, and the handle
// functions of every interface.

#include "zok/core/capi/flat_frame.h"
#include "zok/core/capi/flat_handles.h"
#include "zok/core/capi/flat_interface.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace zok::capi {

namespace {

// Arrays stay below 4 GiB, so that every byte count of a vector record fits
// 32 bits as the records' callers expect.
bool ArrayFits(std::size_t n, std::size_t elementSize) {
    return n <= std::numeric_limits<std::uint32_t>::max() / elementSize;
}

}  // namespace

char* NewText(std::string_view text) {
    char* copy = new char[text.size() + 1];
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

_zokResult FailureResult(const char* text) noexcept {
    const std::size_t length = std::strlen(text);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return _zokResult{false, copy};
}

std::unique_ptr<std::int32_t[]> NewInt32Array(std::size_t n) {
    if (!ArrayFits(n, sizeof(std::int32_t))) throw std::bad_array_new_length();
    return std::unique_ptr<std::int32_t[]>(new std::int32_t[n]);
}

std::unique_ptr<void*[]> NewPointerArray(std::size_t n) {
    if (!ArrayFits(n, sizeof(void*))) throw std::bad_array_new_length();
    return std::unique_ptr<void*[]>(new void*[n]());
}

}  // namespace zok::capi

using namespace zok::capi;

_zokResult zokResult_Create(bool success, const std::string& message) {
    return _zokResult{success ? true : false, NewText(message)};
}

extern "C" {

void zokResult_Delete(_zokResult result) { delete[] result.message; }

zokIntVector zokIntVector_Create(uint32_t n) {
    if (!ArrayFits(n, sizeof(int))) return zokIntVector{nullptr, 0};
    int* data = new (std::nothrow) int[n];
    return data != nullptr ? zokIntVector{data, n} : zokIntVector{nullptr, 0};
}

void zokIntVector_Delete(zokIntVector vector) { delete[] vector.data; }

zokInt32Vector zokInt32Vector_Create(uint32_t n) {
    if (!ArrayFits(n, sizeof(int32_t))) return zokInt32Vector{nullptr, 0};
    int32_t* data = new (std::nothrow) int32_t[n];
    return data != nullptr ? zokInt32Vector{data, n} : zokInt32Vector{nullptr, 0};
}

void zokInt32Vector_Delete(zokInt32Vector vector) { delete[] vector.data; }

zokVoidPtrVector zokVoidPtrVector_Create(uint32_t n) {
    if (!ArrayFits(n, sizeof(void*))) return zokVoidPtrVector{nullptr, 0};
    // Null elements, so that a vector filled only in part can still be
    // walked and freed safely.
    void** data = new (std::nothrow) void*[n]();
    return data != nullptr ? zokVoidPtrVector{data, n} : zokVoidPtrVector{nullptr, 0};
}

void zokVoidPtrVector_Delete(zokVoidPtrVector vector) { delete[] vector.data; }

char* zokString_Create(const char* text) {
    if (text == nullptr) return nullptr;
    const std::size_t length = std::strlen(text);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

void zokString_Delete(char* text) { delete[] text; }

#define ZOK_FLAT_HANDLE_FUNCTIONS(IFACE)                                                          \
    _zokResult zokCore_##IFACE##_Const_SharedPtrDeleter(zok##IFACE##Handle h) {                   \
        return Frame([&] { DeleteHandle(h); });                                                   \
    }                                                                                             \
    _zokResult zokCore_##IFACE##_Mutable_SharedPtrDeleter(zok##IFACE##Handle h) {                 \
        return Frame([&] { DeleteHandle(h); });                                                   \
    }                                                                                             \
    zok##IFACE##Handle zokCore_zok_##IFACE##_ConvertMutableToConst(zok##IFACE##Handle h) {        \
        try {                                                                                     \
            return CopyHandle(h);                                                                 \
        } catch (const std::bad_alloc&) {                                                         \
            return nullptr;                                                                       \
        }                                                                                         \
    }

ZOK_FLAT_HANDLE_FUNCTIONS(IAncillaryInfo)
ZOK_FLAT_HANDLE_FUNCTIONS(IAncillaryParameters)
ZOK_FLAT_HANDLE_FUNCTIONS(IAudioInfo)
ZOK_FLAT_HANDLE_FUNCTIONS(IAudioParameters)
ZOK_FLAT_HANDLE_FUNCTIONS(IAudioSample)
ZOK_FLAT_HANDLE_FUNCTIONS(IAudioSelection)
ZOK_FLAT_HANDLE_FUNCTIONS(IBuffer)
ZOK_FLAT_HANDLE_FUNCTIONS(IChannelInfo)
ZOK_FLAT_HANDLE_FUNCTIONS(IGenericParameters)
ZOK_FLAT_HANDLE_FUNCTIONS(IInfoContainer)
ZOK_FLAT_HANDLE_FUNCTIONS(IMediaSource)
ZOK_FLAT_HANDLE_FUNCTIONS(ISampleContainer)
ZOK_FLAT_HANDLE_FUNCTIONS(ISample)
ZOK_FLAT_HANDLE_FUNCTIONS(ITrack)
ZOK_FLAT_HANDLE_FUNCTIONS(IVideoInfo)
ZOK_FLAT_HANDLE_FUNCTIONS(IVideoParameters)
ZOK_FLAT_HANDLE_FUNCTIONS(IVideoSample)

#undef ZOK_FLAT_HANDLE_FUNCTIONS

}  // extern "C"
