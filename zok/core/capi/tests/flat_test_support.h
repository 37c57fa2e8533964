#pragma once

#include "zok/core/capi/flat_handles.h"
#include "zok/core/capi/flat_interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zok::capi::test {

// Frees the record's message and reports it.
inline ::testing::AssertionResult Ok(_zokResult result) {
    const std::string message = result.message != nullptr ? result.message : "<null message>";
    const bool success = result.success;
    zokResult_Delete(result);
    if (success && message == "ok") return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (success ? "succeeded with message " : "failed: ") << message;
}

// The failure text of a record (freed), or a marker when the call succeeded.
inline std::string Failure(_zokResult result) {
    std::string message = result.message != nullptr ? result.message : "<null message>";
    const bool success = result.success;
    zokResult_Delete(result);
    return success ? "<succeeded: " + message + ">" : message;
}

// A handle freed at the end of its scope through the deleter of its flavour.
template <class Handle>
class Owned {
public:
    using Deleter = _zokResult (*)(Handle);
    Owned() = default;
    Owned(Handle handle, Deleter deleter) : m_handle(handle), m_deleter(deleter) {}
    Owned(Owned&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr)), m_deleter(other.m_deleter) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { Reset(); }
    void Reset() {
        if (m_handle != nullptr) {
            EXPECT_TRUE(Ok(m_deleter(m_handle)));
        }
        m_handle = nullptr;
    }
    Handle get() const { return m_handle; }
    // For an output argument.
    Handle* out() {
        Reset();
        return &m_handle;
    }

private:
    Handle m_handle = nullptr;
    Deleter m_deleter = nullptr;
};

template <class Handle>
struct Deleters;
#define ZOK_TEST_DELETERS(IFACE)                                                              \
    template <>                                                                               \
    struct Deleters<zok##IFACE##Handle> {                                                     \
        static constexpr _zokResult (*Const)(zok##IFACE##Handle) = zokCore_##IFACE##_Const_SharedPtrDeleter;     \
        static constexpr _zokResult (*Mutable)(zok##IFACE##Handle) = zokCore_##IFACE##_Mutable_SharedPtrDeleter; \
    };
ZOK_TEST_DELETERS(IAncillaryInfo)
ZOK_TEST_DELETERS(IAncillaryParameters)
ZOK_TEST_DELETERS(IAudioInfo)
ZOK_TEST_DELETERS(IAudioParameters)
ZOK_TEST_DELETERS(IAudioSample)
ZOK_TEST_DELETERS(IAudioSelection)
ZOK_TEST_DELETERS(IBuffer)
ZOK_TEST_DELETERS(IChannelInfo)
ZOK_TEST_DELETERS(IGenericParameters)
ZOK_TEST_DELETERS(IInfoContainer)
ZOK_TEST_DELETERS(IMediaSource)
ZOK_TEST_DELETERS(ISampleContainer)
ZOK_TEST_DELETERS(ISample)
ZOK_TEST_DELETERS(ITrack)
ZOK_TEST_DELETERS(IVideoInfo)
ZOK_TEST_DELETERS(IVideoParameters)
ZOK_TEST_DELETERS(IVideoSample)
#undef ZOK_TEST_DELETERS

// A handle of the object's flavour, freed at the end of the scope.
template <class Handle, class T>
Owned<Handle> Hold(std::shared_ptr<T> object) {
    return Owned<Handle>(NewHandle<Handle>(std::move(object)),
                         std::is_const_v<T> ? Deleters<Handle>::Const : Deleters<Handle>::Mutable);
}

// An empty handle that an output fills, Const or Mutable.
template <class Handle>
Owned<Handle> ConstOutput() {
    return Owned<Handle>(nullptr, Deleters<Handle>::Const);
}
template <class Handle>
Owned<Handle> MutableOutput() {
    return Owned<Handle>(nullptr, Deleters<Handle>::Mutable);
}

// The object a handle holds, read in flavour T.
template <class T, class Handle>
std::shared_ptr<T> ObjectOf(Handle handle) {
    return SharedPtrOf<T>(handle);
}

// Owns the elements (Const handles) and the array of an object-list output.
template <class Handle>
class OwnedList {
public:
    using Deleter = _zokResult (*)(Handle);
    // Elements of object-list outputs are Const handles.
    OwnedList() : m_deleter(Deleters<Handle>::Const) {}
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
    ~OwnedList() {
        for (std::uint32_t i = 0; i < m_vector.size; ++i) {
            EXPECT_TRUE(Ok(m_deleter(static_cast<Handle>(m_vector.data[i]))));
        }
        zokVoidPtrVector_Delete(m_vector);
    }
    zokVoidPtrVector* out() { return &m_vector; }
    std::uint32_t size() const { return m_vector.size; }
    Handle operator[](std::uint32_t i) const { return static_cast<Handle>(m_vector.data[i]); }
    const zokVoidPtrVector& vector() const { return m_vector; }

private:
    zokVoidPtrVector m_vector{nullptr, 0};
    Deleter m_deleter;
};

inline std::vector<std::int32_t> ToStd(const zokInt32Vector& v) {
    return v.data != nullptr ? std::vector<std::int32_t>(v.data, v.data + v.size) : std::vector<std::int32_t>{};
}

// Takes a text output and frees it.
inline std::string TakeText(char* text) {
    std::string copy = text != nullptr ? text : "<null text>";
    zokString_Delete(text);
    return copy;
}

}  // namespace zok::capi::test
