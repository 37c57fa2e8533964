#pragma once

#include "zokCore_export.h"

// Packed PCM to planar float: one converter class per supported sample type,
// width, byte order and channel layout. Integer codes are divided by
// 2^(bits depth - 1), so each code maps to exactly one float; float input is
// copied unchanged.

#include "zok/core/params/audio_parameters.h"

#include <cstdint>
#include <memory>

namespace zok {

class ZOKCORE_API ISpecializedAudioDecoderPcmToFloat {
public:
    virtual ~ISpecializedAudioDecoderPcmToFloat() = default;
    // Reads channelCount * sampleCount * sample size bytes from input and
    // writes sampleCount floats to each channels[c]. The integer converters
    // advance every channels[c] past what they wrote; the float converters
    // leave the pointer array as it was. The stereo-pair converters refuse an
    // odd channel count before touching anything.
    virtual void Convert(const std::uint8_t* input, std::uint32_t channelCount, std::uint64_t sampleCount,
                         float** channels) const = 0;
};

#define ZOK_DECLARE_PCM_TO_FLOAT(NAME)                                                               \
    class ZOKCORE_API NAME final : public ISpecializedAudioDecoderPcmToFloat {                       \
    public:                                                                                          \
        void Convert(const std::uint8_t* input, std::uint32_t channelCount, std::uint64_t sampleCount, \
                     float** channels) const override;                                               \
    };

// 16-bit in 2 bytes.
ZOK_DECLARE_PCM_TO_FLOAT(LittleEndianInt16AudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(LittleEndianInt16MultiAudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(DemuxLittleEndianInt16AudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(BigEndianInt16AudioDecoderPcmToFloatAsm)
// 16 significant bits in 3-byte containers; the least significant byte is ignored.
ZOK_DECLARE_PCM_TO_FLOAT(QTLittleEndianInt24AudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(QTDemuxLittleEndianInt24AudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(QTBigEndianInt24AudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(QTBigEndianDemuxInt24AudioDecoderPcmToFloat)
// 24-bit in 3 bytes.
ZOK_DECLARE_PCM_TO_FLOAT(LittleEndianInt24AudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(LittleEndianInt24MultiAudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(LittleEndianDemuxInt24AudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(BigEndianInt24AudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(BigEndianInt24MultiAudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(BigEndianDemuxInt24AudioDecoderPcmToFloat)
// Signed 8-bit.
ZOK_DECLARE_PCM_TO_FLOAT(Int8AudioDecoderPcmToFloat)
// Little-endian IEEE single precision.
ZOK_DECLARE_PCM_TO_FLOAT(FloatAudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(MultiFloatAudioDecoderPcmToFloat)
ZOK_DECLARE_PCM_TO_FLOAT(DemuxFloatAudioDecoderPcmToFloat)

#undef ZOK_DECLARE_PCM_TO_FLOAT

// The converter for the parameters' PCM type, bits depth, sample size,
// endianness and mux type. Throws "[not pcm encoded] [ Pointer is null ]" for
// null parameters and "[unsupported pcm format] " for any other combination.
ZOKCORE_API std::shared_ptr<ISpecializedAudioDecoderPcmToFloat> CreateDecoderPcmToFloat(
    std::shared_ptr<const PCMAudioParameters> parameters);

}  // namespace zok
