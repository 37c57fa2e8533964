/*
 * Builds tracks and buffers, reads buffers back as vectors and turns an exception into its text,
 * so that tests can compare plain values. It also has a base class with neutral answers for media
 * sources, which leaves a test source only the sample and media selection methods to write.
 */
#pragma once

// Small builders shared by the media-model tests.

#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/media_source.h"
#include "zok/core/media/track.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zok::test {

// The creator is made once and shared by every track from here, so tracks with the same arguments
// differ only as objects.
inline std::shared_ptr<const ITrack> MakeTrack(int32_t id, uint32_t channels = 2, content_type type = kContentAudio) {
    static const auto creator = CreateTrackCreatorIdentifier("tests");
    return CreateTrack("track " + std::to_string(id), id, type, channels, creator);
}

inline std::shared_ptr<IBuffer> MakeBuffer(std::vector<uint8_t> bytes, uint32_t capacity = 0) {
    auto buffer = CreateBuffer();
    // The larger of the two sizes is allocated, so a capacity below the data size cannot cut the
    // data off: two bytes with capacity 0 get 2, with capacity 16 they get 16.
    buffer->Allocate(std::max<uint32_t>(capacity, static_cast<uint32_t>(bytes.size())));
    if (!bytes.empty()) buffer->SetData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

inline std::vector<uint8_t> Bytes(const IBuffer& buffer) {
    const uint8_t* p = buffer.GetInnerBuffer();
    // A buffer without memory gives an empty vector, so no range is built from a null pointer.
    return p ? std::vector<uint8_t>(p, p + buffer.GetDataSize()) : std::vector<uint8_t>();
}

// Catches std::runtime_error and what derives from it. Other exceptions, such as std::logic_error,
// pass through to the test framework and fail the test.
template <class F>
std::string ErrorText(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

// A base for test sources: always open, seeking does nothing (GotoTime is not
// supported), no time limits, parameters ignored, no context.
class StillMediaSource : public IMediaSource {
public:
    void GotoStart() override {}
    void GotoEnd() override {}
    MediaTime GotoTime(const MediaTime&) override { ThrowMethodNotImplemented(); }
    void GotoTimeOffset(double&) override {}
    bool IsOpen() override { return true; }
    void Reset() override {}
    TimeLimits GetTimeLimits() override { return {}; }
    void SetParameters(std::shared_ptr<const IGenericParameters>) override {}
    std::shared_ptr<void> GetContext() override { return nullptr; }
};

}  // namespace zok::test
