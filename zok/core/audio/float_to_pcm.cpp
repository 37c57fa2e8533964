/*
 * Converts planar float channels to integer codes laid out for one PCM format.
 * CreateDecoderFloatToInt searches the registration table for the parameters' format and calls the
 * matching factory; the instance's Convert then picks a loop by mux type and channel count.
 * ConvertInterleaved runs an AVX2 kernel where one applies and lets the scalar loops finish the
 * rest, so both must produce the same bytes. In the scalar loops Code computes the number and
 * Store lays out its bytes.
 */
#include "zok/core/audio/float_to_pcm.h"

#include "zok/core/audio/simd_dispatch.h"
#include "zok/core/media/check.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace zok {

namespace {

// Scaled, truncated toward zero, saturated; NaN gives 0. The low Bits bits
// of the result are the code. Scaling by a power of two is exact in float,
// and every limit is a float, so this equals the computation in double.
// Written as selects so that loops over it vectorise.
template <int Bits>
inline std::int32_t Code(float x) {
    // For 16 bits the scale is 32768: 0.5 gives 16384, -1.0 gives -32768, and 1.0 reaches 32768
    // and is cut to 32767. At 24 bits the top limit 8388607 still fits a float's 24-bit
    // significand exactly; a deeper format would round it up.
    constexpr float kScale = static_cast<float>(1 << (Bits - 1));
    constexpr float kHighest = kScale - 1.0f;
    constexpr float kLowest = -kScale;
    float v = x * kScale;
    // NaN is the one value unequal to itself. It has to go before the limits, since both
    // comparisons below are false for NaN and would pass it on to the cast. Building with options
    // that assume no NaN would remove this test.
    v = v == v ? v : 0.0f;
    v = v < kLowest ? kLowest : v;
    v = v > kHighest ? kHighest : v;
    // The limits above keep the value in range; converting an out-of-range float to an integer is
    // undefined. The cast drops the fraction, so -1.3 becomes -1.
    return static_cast<std::int32_t>(v);
}

constexpr bool kHostLittle = std::endian::native == std::endian::little;

// The container of Size bytes holds the code in its low Bits bits, zero
// above, in the stream's byte order; containers of 1, 2 and 4 bytes are
// stored as one word.
template <int Endianness, int Bits, int Size>
inline void Store(std::uint8_t* out, std::int32_t code) {
    // Clears the sign extension of negative codes: -1 with 8 bits in a 2-byte container becomes
    // 0x00FF, not 0xFFFF. Bits must stay below 32 for the shift to be defined.
    constexpr std::uint32_t kMask = (std::uint32_t{1} << Bits) - 1;
    const std::uint32_t v = static_cast<std::uint32_t>(code) & kMask;
    // Swaps just when stream and host order differ; Endianness 1 is little-endian.
    constexpr bool kSwap = (Endianness == 1) != kHostLittle;
    if constexpr (Size == 1) {
        *out = static_cast<std::uint8_t>(v);
    } else if constexpr (Size == 2) {
        auto w = static_cast<std::uint16_t>(v);
        if constexpr (kSwap) w = __builtin_bswap16(w);
        // memcpy because out is a byte address that need not be aligned for a word.
        std::memcpy(out, &w, 2);
    } else if constexpr (Size == 4) {
        std::uint32_t w = v;
        if constexpr (kSwap) w = __builtin_bswap32(w);
        std::memcpy(out, &w, 4);
    } else if constexpr (Endianness == 1) {
        // Single-byte writes need no swap and do not touch a fourth byte, which would belong to
        // the next container. Code 0x123456 is stored as 56 34 12 here and as 12 34 56 in the
        // branch below.
        out[0] = static_cast<std::uint8_t>(v);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v >> 16);
    } else {
        out[0] = static_cast<std::uint8_t>(v >> 16);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v);
    }
}

// One channel into consecutive containers.
template <int Endianness, int Bits, int Size>
QVN_VECTORISE void ConvertRun(const float* __restrict in, std::uint64_t count, std::uint8_t* __restrict out) {
    // The __restrict promise matters: byte stores may alias anything, so without it the compiler
    // must allow for a store changing later input. Callers must not let the buffers overlap.
    for (std::uint64_t i = 0; i < count; ++i) Store<Endianness, Bits, Size>(out + i * Size, Code<Bits>(in[i]));
}

// Channels known at compile time, interleaved frame by frame.
template <int Channels, int Endianness, int Bits, int Size>
QVN_VECTORISE void ConvertFrames(const float* const* channels, std::uint64_t count, std::uint8_t* __restrict out) {
    const float* in[Channels];
    for (int c = 0; c < Channels; ++c) in[c] = channels[c];
    for (std::uint64_t i = 0; i < count; ++i) {
        // With 2 channels of 3 bytes, frame 10 starts at byte 60 and its second channel at byte
        // 63.
        std::uint8_t* frame = out + i * (Channels * Size);
        for (int c = 0; c < Channels; ++c) Store<Endianness, Bits, Size>(frame + c * Size, Code<Bits>(in[c][i]));
    }
}

// Any channel count, interleaved: blocks of codes per channel, then spread.
template <int Endianness, int Bits, int Size>
QVN_VECTORISE void ConvertFramesAny(const float* const* channels, std::uint32_t channelCount, std::uint64_t count,
                                    std::uint8_t* __restrict out) {
    // Splitting the work keeps the float arithmetic on consecutive values, apart from the strided
    // stores. The block takes 1 KB of stack; a count of 600 runs as 256, 256 and 88.
    constexpr std::uint64_t kBlock = 256;
    std::int32_t codes[kBlock];
    const std::size_t frameBytes = static_cast<std::size_t>(channelCount) * Size;
    for (std::uint64_t first = 0; first < count; first += kBlock) {
        const std::uint64_t n = std::min(kBlock, count - first);
        for (std::uint32_t c = 0; c < channelCount; ++c) {
            const float* in = channels[c] + first;
            for (std::uint64_t i = 0; i < n; ++i) codes[i] = Code<Bits>(in[i]);
            // Start of channel c in the block's first frame: with 6 channels of 2 bytes, block 256
            // and channel 3 give 256 * 12 + 6 = 3078.
            std::uint8_t* base = out + first * frameBytes + c * Size;
            for (std::uint64_t i = 0; i < n; ++i) Store<Endianness, Bits, Size>(base + i * frameBytes, codes[i]);
        }
    }
}

// The vector kernels, built for AVX2 processors; others take the scalar loops.
#if defined(__x86_64__)
ZOK_AVX2_BEGIN
namespace simd_avx2 {
#include "zok/core/audio/float_to_pcm_simd.inc"
}  // namespace simd_avx2
ZOK_AVX2_END
#endif

using audio_simd::HasAvx2;

// Formats the vector kernel handles: little-endian, 16 bits in 2 bytes or 24 bits in 3 or 4. For
// the others the kernel call is discarded at compile time, so a format added here needs a kernel
// that supports it.
template <int Endianness, int Bits, int Size>
constexpr bool kHasKernel = Endianness == 1 && ((Bits == 16 && Size == 2) || (Bits == 24 && (Size == 3 || Size == 4)));

// Channels interleaved (1: one run), the vector kernel first, the scalar
// loops for what is left.
template <int Channels, int Endianness, int Bits, int Size>
void ConvertInterleaved(const float* const* channels, std::uint64_t count, std::uint8_t* out) {
    // Counts samples per channel, not bytes, and stays 0 when no kernel runs. It must not exceed
    // count, as count - done is unsigned.
    std::uint64_t done = 0;
    if constexpr (kHasKernel<Endianness, Bits, Size>) {
#if defined(__x86_64__)
        // Tested at run time, since AVX2 instructions would fault on a processor that lacks them.
        if (HasAvx2()) done = simd_avx2::ConvertFramesVector<Channels, Bits, Size>(channels, count, out);
#endif
    }
    if (done == count) return;
    const float* rest[Channels];
    for (int c = 0; c < Channels; ++c) rest[c] = channels[c] + done;
    // If the kernel stops at 992 of 1000 frames with 2 channels of 3 bytes, the tail starts at
    // byte 992 * 6 = 5952 and the scalar loop writes 8 frames.
    std::uint8_t* tail = out + done * (Channels * Size);
    if constexpr (Channels == 1)
        ConvertRun<Endianness, Bits, Size>(rest[0], count - done, tail);
    else
        ConvertFrames<Channels, Endianness, Bits, Size>(rest, count - done, tail);
}

}  // namespace

// Mux type 1 writes the channels one after another, 2 interleaves them together, and 3 writes
// interleaved stereo pairs one pair after another. output must have room for channelCount *
// runBytes.
template <int MuxType, int Endianness, int BitsDepth, int SampleSize>
void FloatToPcm<MuxType, Endianness, BitsDepth, SampleSize>::Convert(const float* const* channels,
                                                                     std::uint32_t channelCount,
                                                                     std::uint64_t sampleCount,
                                                                     std::uint8_t* output) const {
    // Bytes one channel contributes: 48000 samples of 3 bytes make 144000, so with mux type 1
    // channel 2 starts at 288000.
    const std::size_t runBytes = static_cast<std::size_t>(sampleCount) * SampleSize;
    if constexpr (MuxType == 1) {
        for (std::uint32_t c = 0; c < channelCount; ++c)
            ConvertInterleaved<1, Endianness, BitsDepth, SampleSize>(channels + c, sampleCount, output + c * runBytes);
    } else if constexpr (MuxType == 2) {
        // The listed counts get loops with the channel number fixed at compile time; the byte
        // layout is the same as in the default branch. 6 channels take the default, and so does 0,
        // which writes nothing.
        switch (channelCount) {
            case 1:
                ConvertInterleaved<1, Endianness, BitsDepth, SampleSize>(channels, sampleCount, output);
                break;
            case 2:
                ConvertInterleaved<2, Endianness, BitsDepth, SampleSize>(channels, sampleCount, output);
                break;
            case 8:
                ConvertInterleaved<8, Endianness, BitsDepth, SampleSize>(channels, sampleCount, output);
                break;
            default:
                ConvertFramesAny<Endianness, BitsDepth, SampleSize>(channels, channelCount, sampleCount, output);
                break;
        }
    } else {
        // An odd count would make the last pair read one pointer past the channel array.
        if (channelCount % 2 != 0) {
            ThrowRuntimeError("Unable to mux stereo pcm, odd number off audio channels : " +
                              std::to_string(channelCount) + " channels");
        }
        // p counts channels, not pairs, so p * runBytes skips the pairs already written: with
        // 48000 samples of 2 bytes, the pair at p = 2 starts at byte 192000.
        for (std::uint32_t p = 0; p < channelCount; p += 2)
            ConvertInterleaved<2, Endianness, BitsDepth, SampleSize>(channels + p, sampleCount, output + p * runBytes);
    }
}

// The supported depth and container pairs. These 9, times 3 mux types and 2 byte orders, make 54
// formats. The list feeds both the instantiations and the registration table, so a pair added here
// reaches both.
#define ZOK_FLOAT_TO_PCM_CONTAINERS(X, M, E) \
    X(M, E, 8, 1)                            \
    X(M, E, 8, 2)                            \
    X(M, E, 8, 3)                            \
    X(M, E, 8, 4)                            \
    X(M, E, 16, 2)                           \
    X(M, E, 16, 3)                           \
    X(M, E, 16, 4)                           \
    X(M, E, 24, 3)                           \
    X(M, E, 24, 4)
// Registration order: endianness, then mux type, then container.
#define ZOK_FLOAT_TO_PCM_ALL(X)             \
    ZOK_FLOAT_TO_PCM_CONTAINERS(X, 1, 1)    \
    ZOK_FLOAT_TO_PCM_CONTAINERS(X, 2, 1)    \
    ZOK_FLOAT_TO_PCM_CONTAINERS(X, 3, 1)    \
    ZOK_FLOAT_TO_PCM_CONTAINERS(X, 1, 2)    \
    ZOK_FLOAT_TO_PCM_CONTAINERS(X, 2, 2)    \
    ZOK_FLOAT_TO_PCM_CONTAINERS(X, 3, 2)

#define ZOK_FLOAT_TO_PCM_INSTANTIATE(M, E, B, S) template class FloatToPcm<M, E, B, S>;
// Convert is defined in this source, so code that sees just the header relies on these explicit
// instantiations to link.
ZOK_FLOAT_TO_PCM_ALL(ZOK_FLOAT_TO_PCM_INSTANTIATE)
#undef ZOK_FLOAT_TO_PCM_INSTANTIATE

bool FloatToPcmComparator::operator()(const FloatToPcmRegistration& entry) const {
    // The parameters must not be null. The keys are plain integers, so the enum values must match
    // the numbers used as template arguments.
    const PCMAudioParameters& p = *m_parameters;
    return entry.key.muxType == static_cast<int>(p.GetAudioMuxType()) &&
           entry.key.endianness == static_cast<int>(p.GetEndianness()) &&
           entry.key.bitsDepth == static_cast<int>(p.GetBitsDepth()) &&
           entry.key.sampleSize == static_cast<int>(p.GetSampleSize());
}

namespace {

const std::vector<FloatToPcmRegistration>& Registrations() {
    // Built once, on first use, thread-safely; read-only afterwards and never
    // destroyed, as decoders may be made on workers while the process exits.
    static const auto* table = new std::vector<FloatToPcmRegistration>([] {
        std::vector<FloatToPcmRegistration> entries;
#define ZOK_FLOAT_TO_PCM_REGISTER(M, E, B, S)                                                           \
    entries.push_back({{M, E, B, S}, []() -> std::shared_ptr<ISpecializedAudioDecoderFloatToInt> { \
                           return std::make_shared<FloatToPcm<M, E, B, S>>();                         \
                       }});
        // Expands to one entry per format. The keys are all different, so the order does not
        // affect which entry a search finds.
        ZOK_FLOAT_TO_PCM_ALL(ZOK_FLOAT_TO_PCM_REGISTER)
#undef ZOK_FLOAT_TO_PCM_REGISTER
        return entries;
    }());
    return *table;
}

}  // namespace

#undef ZOK_FLOAT_TO_PCM_ALL
#undef ZOK_FLOAT_TO_PCM_CONTAINERS

std::shared_ptr<ISpecializedAudioDecoderFloatToInt> CreateDecoderFloatToInt(
    std::shared_ptr<const PCMAudioParameters> parameters) {
    // Must precede the search, because the comparator dereferences the parameters.
    CheckNotNull(parameters, "not pcm encoded");
    const auto& table = Registrations();
    const auto it = std::find_if(table.begin(), table.end(), FloatToPcmComparator(parameters));
    // ThrowError must not return here, as the next line dereferences the iterator.
    if (it == table.end()) ThrowError("unsupported pcm format");
    return it->factory();
}

}  // namespace zok
