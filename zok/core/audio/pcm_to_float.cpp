/*
 * Turns packed PCM bytes into one float array per channel. A reader struct gives the width, scale
 * and byte assembly of one sample, and a layout template walks the input and calls Decode with
 * that reader. The macro further down joins one reader and one layout into each Convert method, so
 * a new format is a new pairing, not a new loop. CreateDecoderPcmToFloat picks the class from the
 * stream parameters, and Pick makes the last choice by mux type. The converters hold no state;
 * progress between calls lives only in the caller's pointer array.
 */
#include "zok/core/audio/pcm_to_float.h"

#include "zok/core/audio/simd_dispatch.h"
#include "zok/core/media/check.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace zok {

namespace {

// Sample readers: the integer value of one sample from its bytes in input
// order, and the exact power-of-two scale that maps it to [-1, 1).
struct Int16LE {
    static constexpr std::size_t kSize = 2;
    static constexpr float kScale = 1.0f / 32768.0f;
    // The bytes are joined as int, and the cast to 16 bits brings the sign back: 0x00 0x80 gives
    // 0x8000, which becomes -32768 and scales to -1.0.
    static std::int32_t Read(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }
};
struct Int16BE {
    static constexpr std::size_t kSize = 2;
    static constexpr float kScale = 1.0f / 32768.0f;
    static std::int32_t Read(const std::uint8_t* p) { return static_cast<std::int16_t>(p[1] | (p[0] << 8)); }
};
// Steps over three bytes per sample but reads only the upper two: 0x12 0x34 0x56 gives 0x5634. The
// scale is therefore the 16-bit one.
struct Int16In24LE {
    static constexpr std::size_t kSize = 3;
    static constexpr float kScale = 1.0f / 32768.0f;
    static std::int32_t Read(const std::uint8_t* p) { return static_cast<std::int16_t>(p[1] | (p[2] << 8)); }
};
// Here the low byte comes last, so p[2] is the one left out: 0x12 0x34 0x56 gives 0x1234.
struct Int16In24BE {
    static constexpr std::size_t kSize = 3;
    static constexpr float kScale = 1.0f / 32768.0f;
    static std::int32_t Read(const std::uint8_t* p) { return static_cast<std::int16_t>(p[1] | (p[0] << 8)); }
};
struct Int24LE {
    static constexpr std::size_t kSize = 3;
    // A 24-bit code fits the significand of a float, so neither the conversion nor the
    // power-of-two scale rounds; -8388608 becomes exactly -1.0.
    static constexpr float kScale = 1.0f / 8388608.0f;
    static std::int32_t Read(const std::uint8_t* p) {
        // Joined as unsigned so that the later shift by 8 cannot overflow a signed value. Bytes
        // 0xFF 0xFF 0xFF give 0x00FFFFFF, then 0xFFFFFF00 after the left shift, and -1 after the
        // arithmetic right shift.
        const std::uint32_t u = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
        return static_cast<std::int32_t>(u << 8) >> 8;  // sign-extend from bit 23
    }
};
struct Int24BE {
    static constexpr std::size_t kSize = 3;
    static constexpr float kScale = 1.0f / 8388608.0f;
    static std::int32_t Read(const std::uint8_t* p) {
        const std::uint32_t u = std::uint32_t{p[2]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[0]} << 16);
        // Bit 23 goes up to bit 31 and the signed right shift copies it back down, as in Int24LE.
        return static_cast<std::int32_t>(u << 8) >> 8;
    }
};
struct Int8 {
    static constexpr std::size_t kSize = 1;
    static constexpr float kScale = 1.0f / 128.0f;
    // Codes are signed: 0x80 is -128 and becomes -1.0, while 0x00 is silence.
    static std::int32_t Read(const std::uint8_t* p) { return static_cast<std::int8_t>(p[0]); }
};

template <class R>
inline float Decode(const std::uint8_t* p) {
    return static_cast<float>(R::Read(p)) * R::kScale;
}

// Has neither Read nor kScale, so the general Decode cannot compile for it; the specialisation
// below must stay visible before the layouts use it.
struct Float32LE {
    static constexpr std::size_t kSize = 4;
};
template <>
inline float Decode<Float32LE>(const std::uint8_t* p) {
    // Building the word from single bytes makes the result independent of host byte order and of
    // the alignment of p.
    const std::uint32_t bits = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                               (std::uint32_t{p[3]} << 24);
    // The bits are kept as they are: nothing is scaled or clamped, so values outside [-1, 1) and
    // NaN pass through.
    return std::bit_cast<float>(bits);
}

// The trailing space is part of the error text that callers see, and the decoder tests compare
// that text exactly.
constexpr const char* kOddPairs = "invalid number of input channels ";

// The vector kernels, built for AVX2 processors; others take the scalar loops.
#if defined(__x86_64__)
ZOK_AVX2_BEGIN
namespace simd_avx2 {
#include "zok/core/audio/pcm_to_float_simd.inc"
}  // namespace simd_avx2
ZOK_AVX2_END
#endif

using audio_simd::HasAvx2;

// Bits of the readers the kernels serve; 0 for the others.
template <class R>
constexpr int kVectorBits = 0;
// A non-zero width does two things: it lets VectorFrames call a kernel, and it sends eight-channel
// interleaved input to ConvertFrames. A reader added here needs a kernel of the same width.
template <>
constexpr int kVectorBits<Int16LE> = 16;
template <>
constexpr int kVectorBits<Int24LE> = 24;

// Frames the vector kernel converted from the start (0 when none applies).
template <int Channels, class R>
std::uint64_t VectorFrames(const std::uint8_t* in, std::uint64_t count, float* const* out) {
#if defined(__x86_64__)
    // Decided at compile time, so no kernel is instantiated with a width of 0.
    if constexpr (kVectorBits<R> != 0) {
        // The processor is asked at run time. The kernel returns how many frames it finished, and
        // the caller's scalar loop goes on from that index.
        if (HasAvx2()) return simd_avx2::PcmFramesVector<Channels, kVectorBits<R>>(in, count, out);
    }
#else
    (void)in;
    (void)out;
#endif
    (void)count;
    // Zero leaves the whole run to the caller's scalar loop.
    return 0;
}

// Channel after channel.
template <class R>
QVN_VECTORISE void ConvertPlanar(const std::uint8_t* in, std::uint32_t n, std::uint64_t count, float** channels) {
    // The input pointer is never reset between channels; it ends each pass on the first sample of
    // the next one. With 16-bit samples and a count of 4, channel 0 takes bytes 0 to 7 and channel
    // 1 starts at byte 8.
    for (std::uint32_t c = 0; c < n; ++c) {
        float* out = channels[c];
        // The address of the local pointer serves as a pointer array of length one, which is what
        // a one-channel kernel expects.
        std::uint64_t k = VectorFrames<1, R>(in, count, &out);
        // The initialiser first skips the input that the kernel has used; without it the scalar
        // tail would decode the start of the channel again.
        for (in += k * R::kSize; k < count; ++k, in += R::kSize) out[k] = Decode<R>(in);
    }
}

// Frames of a channel count known at compile time.
template <int Channels, class R>
QVN_VECTORISE void ConvertFrames(const std::uint8_t* __restrict in, std::uint64_t count, float** channels) {
    // Works on a local copy of the pointers. The caller's array stays as it was until Advance
    // moves it.
    float* out[Channels];
    for (int c = 0; c < Channels; ++c) out[c] = channels[c];
    for (std::uint64_t k = VectorFrames<Channels, R>(in, count, out); k < count; ++k) {
        // Offsets are in bytes: for 24-bit stereo, frame 5 starts at byte 5 * 6 = 30 and its
        // second channel at byte 33.
        const std::uint8_t* frame = in + k * (Channels * R::kSize);
        for (int c = 0; c < Channels; ++c) out[c][k] = Decode<R>(frame + c * R::kSize);
    }
}

// Frames of n samples; four channels per inner step, then the rest.
template <class R>
QVN_VECTORISE void ConvertInterleaved(const std::uint8_t* in, std::uint32_t n, std::uint64_t count,
                                      float** channels) {
    // With a single channel, interleaved and planar data have the same bytes, so the planar loop
    // and its kernel serve both.
    if (n == 1) {
        ConvertPlanar<R>(in, 1, count, channels);
        return;
    }
    if (n == 2) {
        ConvertFrames<2, R>(in, count, channels);
        return;
    }
    // Eight channels leave the general loop only for readers that have a kernel. If the processor
    // lacks AVX2, ConvertFrames still converts them from frame 0 with its scalar loop.
    if (n == 8 && kVectorBits<R> != 0) {
        ConvertFrames<8, R>(in, count, channels);
        return;
    }
    // Rounds down to a multiple of four: 6 channels give 4, so channels 4 and 5 go through the
    // tail loop. With fewer than four channels the tail does everything.
    const std::uint32_t blocks = n & ~3u;
    for (std::uint64_t k = 0; k < count; ++k) {
        std::uint32_t c = 0;
        for (; c < blocks; c += 4, in += 4 * R::kSize) {
            channels[c][k] = Decode<R>(in);
            channels[c + 1][k] = Decode<R>(in + R::kSize);
            channels[c + 2][k] = Decode<R>(in + 2 * R::kSize);
            channels[c + 3][k] = Decode<R>(in + 3 * R::kSize);
        }
        for (; c < n; ++c, in += R::kSize) channels[c][k] = Decode<R>(in);
    }
}

// Blocks of interleaved stereo frames, one block per channel pair.
template <class R>
void ConvertPairs(const std::uint8_t* in, std::uint32_t n, std::uint64_t count, float** channels) {
    // Each pair fills 2 * kSize * count bytes: with 4 channels of 16-bit samples and 10 frames,
    // the second pair starts at byte 40. An odd n would make the last step use channels[n], so the
    // even count has to be checked before this runs.
    for (std::uint32_t p = 0; p < n; p += 2, in += 2 * R::kSize * count) ConvertFrames<2, R>(in, count, channels + p);
}

// Moves the caller's pointers by samples, not bytes, so that a following Convert call with the
// same array appends to what was written.
void Advance(std::uint32_t n, std::uint64_t count, float** channels) {
    for (std::uint32_t c = 0; c < n; ++c) channels[c] += count;
}

}  // namespace

// The order matters: the pair check comes before any write, and Advance comes last because the
// layouts take channels[c] as the start of the output.
#define ZOK_DEFINE_PCM_TO_FLOAT(NAME, READER, LAYOUT, ADVANCE, PAIRS)                                    \
    void NAME::Convert(const std::uint8_t* input, std::uint32_t channelCount, std::uint64_t sampleCount, \
                       float** channels) const {                                                         \
        if (PAIRS) CheckEqual(channelCount % 2u, 0u, kOddPairs);                                         \
        LAYOUT<READER>(input, channelCount, sampleCount, channels);                                      \
        if (ADVANCE) Advance(channelCount, sampleCount, channels);                                       \
    }

// The last two arguments say whether the caller's pointers move and whether the channel count must
// be even. The second must be true for each ConvertPairs row.
ZOK_DEFINE_PCM_TO_FLOAT(LittleEndianInt16AudioDecoderPcmToFloat, Int16LE, ConvertPlanar, true, false)
ZOK_DEFINE_PCM_TO_FLOAT(LittleEndianInt16MultiAudioDecoderPcmToFloat, Int16LE, ConvertInterleaved, true, false)
ZOK_DEFINE_PCM_TO_FLOAT(DemuxLittleEndianInt16AudioDecoderPcmToFloat, Int16LE, ConvertPairs, true, true)
ZOK_DEFINE_PCM_TO_FLOAT(BigEndianInt16AudioDecoderPcmToFloatAsm, Int16BE, ConvertInterleaved, true, false)
ZOK_DEFINE_PCM_TO_FLOAT(QTLittleEndianInt24AudioDecoderPcmToFloat, Int16In24LE, ConvertPlanar, true, false)
ZOK_DEFINE_PCM_TO_FLOAT(QTDemuxLittleEndianInt24AudioDecoderPcmToFloat, Int16In24LE, ConvertPairs, true, true)
ZOK_DEFINE_PCM_TO_FLOAT(QTBigEndianInt24AudioDecoderPcmToFloat, Int16In24BE, ConvertPlanar, true, false)
ZOK_DEFINE_PCM_TO_FLOAT(QTBigEndianDemuxInt24AudioDecoderPcmToFloat, Int16In24BE, ConvertPairs, true, true)
ZOK_DEFINE_PCM_TO_FLOAT(LittleEndianInt24AudioDecoderPcmToFloat, Int24LE, ConvertPlanar, true, false)
ZOK_DEFINE_PCM_TO_FLOAT(LittleEndianInt24MultiAudioDecoderPcmToFloat, Int24LE, ConvertInterleaved, true, false)
ZOK_DEFINE_PCM_TO_FLOAT(LittleEndianDemuxInt24AudioDecoderPcmToFloat, Int24LE, ConvertPairs, true, true)
ZOK_DEFINE_PCM_TO_FLOAT(BigEndianInt24AudioDecoderPcmToFloat, Int24BE, ConvertPlanar, true, false)
ZOK_DEFINE_PCM_TO_FLOAT(BigEndianInt24MultiAudioDecoderPcmToFloat, Int24BE, ConvertInterleaved, true, false)
ZOK_DEFINE_PCM_TO_FLOAT(BigEndianDemuxInt24AudioDecoderPcmToFloat, Int24BE, ConvertPairs, true, true)
ZOK_DEFINE_PCM_TO_FLOAT(Int8AudioDecoderPcmToFloat, Int8, ConvertPlanar, true, false)
ZOK_DEFINE_PCM_TO_FLOAT(FloatAudioDecoderPcmToFloat, Float32LE, ConvertPlanar, false, false)
ZOK_DEFINE_PCM_TO_FLOAT(MultiFloatAudioDecoderPcmToFloat, Float32LE, ConvertInterleaved, false, false)
ZOK_DEFINE_PCM_TO_FLOAT(DemuxFloatAudioDecoderPcmToFloat, Float32LE, ConvertPairs, false, true)

#undef ZOK_DEFINE_PCM_TO_FLOAT

namespace {

// A plain function per class, so that a table row can name a converter without creating it.
template <class T>
std::shared_ptr<ISpecializedAudioDecoderPcmToFloat> Make() {
    return std::make_shared<T>();
}

// By mux type 1, 2, 3; empty where the layout is not supported.
using Maker = std::shared_ptr<ISpecializedAudioDecoderPcmToFloat> (*)();
// Rows are filled by position, so the order of these fields must match the order of the braces in
// CreateDecoderPcmToFloat.
struct LayoutRow {
    Maker planar;
    Maker interleaved;
    Maker pairs;
};

std::shared_ptr<ISpecializedAudioDecoderPcmToFloat> Pick(const LayoutRow& row, audio_mux_type mux) {
    Maker maker = nullptr;
    switch (mux) {
        case audio_mux_type_None: maker = row.planar; break;
        case audio_mux_type_Multi: maker = row.interleaved; break;
        case audio_mux_type_Stereo: maker = row.pairs; break;
        default: break;
    }
    // Catches both a mux type outside the switch and an empty slot, such as planar big-endian
    // 16-bit.
    if (maker == nullptr) ThrowError("unsupported pcm format");
    return maker();
}

}  // namespace

// Narrows by PCM type, bits depth, sample size and byte order, then leaves the mux type to Pick. A
// combination without a branch drops through to the final throw.
std::shared_ptr<ISpecializedAudioDecoderPcmToFloat> CreateDecoderPcmToFloat(
    std::shared_ptr<const PCMAudioParameters> parameters) {
    CheckNotNull(parameters, "not pcm encoded");
    const PCMAudioParameters& p = *parameters;
    // Two flags instead of one, so that an endianness that is neither value matches no branch and
    // ends in the error.
    const bool little = p.GetEndianness() == endianness_Little;
    const bool big = p.GetEndianness() == endianness_Big;
    const audio_mux_type mux = p.GetAudioMuxType();

    if (p.GetPCMType() == pcm_type_Integer) {
        switch (p.GetBitsDepth()) {
            case 16:
                if (p.GetSampleSize() == 2) {
                    if (little) {
                        return Pick({Make<LittleEndianInt16AudioDecoderPcmToFloat>,
                                     Make<LittleEndianInt16MultiAudioDecoderPcmToFloat>,
                                     Make<DemuxLittleEndianInt16AudioDecoderPcmToFloat>},
                                    mux);
                    }
                    if (big) return Pick({nullptr, Make<BigEndianInt16AudioDecoderPcmToFloatAsm>, nullptr}, mux);
                }
                // Depth and container size are separate: 16 bits in 3 bytes needs the readers that
                // drop the low byte, not the 24-bit ones.
                if (p.GetSampleSize() == 3) {
                    if (little) {
                        return Pick({Make<QTLittleEndianInt24AudioDecoderPcmToFloat>, nullptr,
                                     Make<QTDemuxLittleEndianInt24AudioDecoderPcmToFloat>},
                                    mux);
                    }
                    if (big) {
                        return Pick({Make<QTBigEndianInt24AudioDecoderPcmToFloat>, nullptr,
                                     Make<QTBigEndianDemuxInt24AudioDecoderPcmToFloat>},
                                    mux);
                    }
                }
                break;
            case 24:
                if (p.GetSampleSize() == 3) {
                    if (little) {
                        return Pick({Make<LittleEndianInt24AudioDecoderPcmToFloat>,
                                     Make<LittleEndianInt24MultiAudioDecoderPcmToFloat>,
                                     Make<LittleEndianDemuxInt24AudioDecoderPcmToFloat>},
                                    mux);
                    }
                    if (big) {
                        return Pick({Make<BigEndianInt24AudioDecoderPcmToFloat>,
                                     Make<BigEndianInt24MultiAudioDecoderPcmToFloat>,
                                     Make<BigEndianDemuxInt24AudioDecoderPcmToFloat>},
                                    mux);
                    }
                }
                break;
            case 8:
                // Byte order cannot change a one-byte sample, yet only parameters marked
                // little-endian are accepted here, and only the planar layout.
                if (p.GetSampleSize() == 1 && little) return Pick({Make<Int8AudioDecoderPcmToFloat>, nullptr, nullptr}, mux);
                break;
            default: break;
        }
    } else if (p.GetPCMType() == pcm_type_Float) {
        if (p.GetBitsDepth() == 32 && p.GetSampleSize() == 4 && little) {
            return Pick({Make<FloatAudioDecoderPcmToFloat>, Make<MultiFloatAudioDecoderPcmToFloat>,
                         Make<DemuxFloatAudioDecoderPcmToFloat>},
                        mux);
        }
    }
    // No return follows, so the function relies on this call to leave by throwing.
    ThrowError("unsupported pcm format");
}

}  // namespace zok
