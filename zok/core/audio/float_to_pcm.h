#pragma once

#include "zokCore_export.h"

// Planar float to packed integer PCM. One template instance per channel
// layout, byte order, bits depth and container size; a registration table
// maps each combination to its instance.

#include "zok/core/params/audio_parameters.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace zok {

class ZOKCORE_API ISpecializedAudioDecoderFloatToInt {
public:
    virtual ~ISpecializedAudioDecoderFloatToInt() = default;
    // Writes channelCount * sampleCount * sample size bytes, strictly in
    // order from output. Each float is scaled by 2^(bits - 1), truncated
    // toward zero and saturated at the format's limits; NaN gives 0. The code
    // fills the low bytes of its container, the other bytes are 0. Stereo
    // pairs with an odd channel count throw before writing anything.
    virtual void Convert(const float* const* channels, std::uint32_t channelCount, std::uint64_t sampleCount,
                         std::uint8_t* output) const = 0;
};

template <int MuxType, int Endianness, int BitsDepth, int SampleSize>
class FloatToPcm final : public ISpecializedAudioDecoderFloatToInt {
    static_assert(MuxType >= 1 && MuxType <= 3, "mux type 1, 2 or 3");
    static_assert(Endianness == 1 || Endianness == 2, "little- or big-endian");
    static_assert(BitsDepth == 8 || BitsDepth == 16 || BitsDepth == 24, "8, 16 or 24 bits");
    static_assert(SampleSize * 8 >= BitsDepth && SampleSize <= 4, "container holds the bits, 4 bytes at most");

public:
    ~FloatToPcm() override = default;
    void Convert(const float* const* channels, std::uint32_t channelCount, std::uint64_t sampleCount,
                 std::uint8_t* output) const override;
};

// Key of one registered converter.
struct ZOKCORE_API FloatToPcmKey {
    int muxType;
    int endianness;
    int bitsDepth;
    int sampleSize;
};

struct ZOKCORE_API FloatToPcmRegistration {
    FloatToPcmKey key;
    std::function<std::shared_ptr<ISpecializedAudioDecoderFloatToInt>()> factory;
};

// Matches a registration whose key equals the parameters' mux type,
// endianness, bits depth and sample size (the PCM type is not compared).
class ZOKCORE_API FloatToPcmComparator {
public:
    explicit FloatToPcmComparator(std::shared_ptr<const PCMAudioParameters> parameters)
        : m_parameters(std::move(parameters)) {}
    virtual ~FloatToPcmComparator() = default;
    virtual bool operator()(const FloatToPcmRegistration& entry) const;

private:
    std::shared_ptr<const PCMAudioParameters> m_parameters;
};

// A new converter for the parameters. Throws "[not pcm encoded] [ Pointer is
// null ]" for null parameters and "[unsupported pcm format] " when no
// registered converter matches.
ZOKCORE_API std::shared_ptr<ISpecializedAudioDecoderFloatToInt> CreateDecoderFloatToInt(
    std::shared_ptr<const PCMAudioParameters> parameters);

}  // namespace zok
