#pragma once

// The frame and the argument and output conversions that every flat function
// of zokCore (and of the libraries that follow its conventions) is built from.

#include "zok/core/capi/flat_handles.h"
#include "zok/core/capi/flat_interface.h"

#include "zok/core/media/check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zok::capi {

inline constexpr const char* kGenericNonCppException = "Generic non C++ exception";

// A new NUL-terminated array holding every byte of text; std::bad_alloc when
// memory runs out.
ZOKCORE_API char* NewText(std::string_view text);

// {false, copy of text}; message null when even that copy cannot be made.
ZOKCORE_API _zokResult FailureResult(const char* text) noexcept;

// Arrays of vector records: n elements, refused (std::bad_array_new_length)
// when they would take 4 GiB or more, which also keeps every size in 32 bits.
inline constexpr std::uint32_t kMaxInt32VectorElements = std::numeric_limits<std::uint32_t>::max() / 4;
ZOKCORE_API std::unique_ptr<std::int32_t[]> NewInt32Array(std::size_t n);
ZOKCORE_API std::unique_ptr<void*[]> NewPointerArray(std::size_t n);

// Runs body (which converts the inputs, calls the method and writes the
// outputs last) and turns its outcome into a result record. "ok" is made
// before body runs, so a successful body is never reported as a failure.
template <class Body>
_zokResult Frame(Body&& body) noexcept {
    try {
        std::unique_ptr<char[]> ok(NewText("ok"));
        std::forward<Body>(body)();
        return _zokResult{true, ok.release()};
    } catch (const std::exception& e) {
        return FailureResult(e.what());
    } catch (...) {
        return FailureResult(kGenericNonCppException);
    }
}

// The object of the first handle, in flavour T. Refuses a null handle and a
// handle holding no object.
template <class T, class Handle>
std::shared_ptr<T> Self(Handle handle, const char* function) {
    if (handle == nullptr) check_detail::FailNull(std::string(function) + ": handle is null");
    std::shared_ptr<T> object = SharedPtrOf<T>(handle);
    if (!object) check_detail::FailNull(std::string(function) + ": handle holds no object");
    return object;
}

// Another object argument: a null handle gives an empty pointer.
template <class Handle>
std::shared_ptr<const InterfaceOf<Handle>> Other(Handle handle) {
    if (handle == nullptr) return nullptr;
    return SharedPtrOf<const InterfaceOf<Handle>>(handle);
}

template <class T>
void CheckOutput(T* output, const char* function) {
    if (output == nullptr) check_detail::FailNull(std::string(function) + ": output address is null");
}

// A plain value as its 32-bit (or 64-bit) output type; a value that does not
// fit is refused rather than cut.
template <class Out, class V>
Out ToOutput(const V& value, const char* function) {
    if constexpr (std::is_enum_v<V>) {
        return ToOutput<Out>(static_cast<std::underlying_type_t<V>>(value), function);
    } else if constexpr (std::is_same_v<V, bool>) {
        return value ? Out{1} : Out{0};
    } else if constexpr (std::is_integral_v<V> && std::is_integral_v<Out>) {
        if (!std::in_range<Out>(value)) ThrowError(std::string(function) + ": value does not fit its output");
        return static_cast<Out>(value);
    } else {
        return value;
    }
}

inline std::vector<std::int32_t> ToInt32List(const zokInt32Vector& input, const char* function) {
    if (input.size != 0 && input.data == nullptr)
        ThrowError(std::string(function) + ": integer list has " + std::to_string(input.size) +
                   " elements but no data");
    return std::vector<std::int32_t>(input.data, input.data + input.size);
}

// Every element must be a handle; one holding no object stays empty.
template <class Handle>
std::vector<std::shared_ptr<const InterfaceOf<Handle>>> ToObjectList(const zokVoidPtrVector& input,
                                                                     const char* function) {
    if (input.size != 0 && input.data == nullptr)
        ThrowError(std::string(function) + ": object list has " + std::to_string(input.size) +
                   " elements but no data");
    std::vector<std::shared_ptr<const InterfaceOf<Handle>>> list;
    list.reserve(input.size);
    for (std::uint32_t i = 0; i < input.size; ++i) {
        if (input.data[i] == nullptr)
            check_detail::FailNull(std::string(function) + ": element " + std::to_string(i) +
                                   " of the object list is null");
        list.push_back(Other(static_cast<Handle>(input.data[i])));
    }
    return list;
}

inline zokInt32Vector NewInt32Vector(const std::vector<std::int32_t>& list) {
    std::unique_ptr<std::int32_t[]> data = NewInt32Array(list.size());
    std::copy(list.begin(), list.end(), data.get());
    return zokInt32Vector{data.release(), static_cast<std::uint32_t>(list.size())};
}

// One new handle per element, empty elements included; on failure every
// handle made so far is freed again.
template <class Handle, class T>
zokVoidPtrVector NewObjectVector(const std::vector<std::shared_ptr<T>>& list) {
    std::unique_ptr<void*[]> data = NewPointerArray(list.size());
    std::size_t made = 0;
    try {
        for (; made < list.size(); ++made) data[made] = NewHandle<Handle>(list[made]);
    } catch (...) {
        for (std::size_t i = 0; i < made; ++i) DeleteHandle(static_cast<Handle>(data[i]));
        throw;
    }
    return zokVoidPtrVector{data.release(), static_cast<std::uint32_t>(list.size())};
}

// ---- Shapes ------------------------------------------------------------
// T is the interface in the function's flavour: const for Const functions.

template <class T, class Handle, class Call>
_zokResult Action(Handle h, const char* function, Call call) noexcept {
    return Frame([&] { call(*Self<T>(h, function)); });
}

template <class T, class Handle, class Out, class Get>
_zokResult ValueGetter(Handle h, Out* output, const char* function, Get get) noexcept {
    return Frame([&] {
        T& self = *Self<T>(h, function);
        CheckOutput(output, function);
        const Out value = ToOutput<Out>(get(self), function);
        *output = value;
    });
}

template <class T, class Handle, class Get>
_zokResult TextGetter(Handle h, char** output, const char* function, Get get) noexcept {
    return Frame([&] {
        T& self = *Self<T>(h, function);
        CheckOutput(output, function);
        const std::string text = get(self);
        // A text output ends at the first NUL byte of the method's string.
        *output = NewText(std::string_view(text.c_str()));
    });
}

template <class T, class Handle, class OutHandle, class Get>
_zokResult ObjectGetter(Handle h, OutHandle* output, const char* function, Get get) noexcept {
    return Frame([&] {
        T& self = *Self<T>(h, function);
        CheckOutput(output, function);
        *output = NewHandleOrNull<OutHandle>(get(self));
    });
}

template <class T, class Handle, class Get>
_zokResult Int32ListGetter(Handle h, zokInt32Vector* output, const char* function, Get get) noexcept {
    return Frame([&] {
        T& self = *Self<T>(h, function);
        CheckOutput(output, function);
        *output = NewInt32Vector(get(self));
    });
}

template <class ElementHandle, class T, class Handle, class Get>
_zokResult ObjectListGetter(Handle h, zokVoidPtrVector* output, const char* function, Get get) noexcept {
    return Frame([&] {
        T& self = *Self<T>(h, function);
        CheckOutput(output, function);
        *output = NewObjectVector<ElementHandle>(get(self));
    });
}

template <class T, class Handle, class OtherHandle, class Compare>
_zokResult Comparison(Handle h, std::int32_t* output, OtherHandle other, const char* function,
                      Compare compare) noexcept {
    return Frame([&] {
        T& self = *Self<T>(h, function);
        CheckOutput(output, function);
        const bool result = compare(self, Other(other));
        *output = result ? 1 : 0;
    });
}

template <class T, class Handle, class OtherHandle, class Call>
_zokResult ObjectArgument(Handle h, OtherHandle other, const char* function, Call call) noexcept {
    return Frame([&] { call(*Self<T>(h, function), Other(other)); });
}

}  // namespace zok::capi
