#include "zok/core/audio/float_to_pcm.h"

#include "zok/core/media/check.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zok {

namespace {

// Scaled, truncated toward zero, saturated; NaN gives 0. The low Bits bits
// of the result are the code.
template <int Bits>
inline std::uint32_t Code(float x) {
    constexpr double kScale = static_cast<double>(1 << (Bits - 1));
    constexpr double kHighest = kScale - 1.0;
    constexpr double kLowest = -kScale;
    double v = static_cast<double>(x) * kScale;
    // Written as selects so that the compiler can keep the loop branch-free.
    v = v == v ? v : 0.0;
    v = v < kLowest ? kLowest : v;
    v = v > kHighest ? kHighest : v;
    const auto code = static_cast<std::int32_t>(v);
    return static_cast<std::uint32_t>(code);
}

template <int Endianness, int Bits, int Size>
inline std::uint8_t* Put(std::uint8_t* out, std::uint32_t code) {
    constexpr int kCodeBytes = Bits / 8;
    if constexpr (Endianness == 1) {
        for (int i = 0; i < kCodeBytes; ++i) out[i] = static_cast<std::uint8_t>(code >> (8 * i));
        for (int i = kCodeBytes; i < Size; ++i) out[i] = 0;
    } else {
        constexpr int kPad = Size - kCodeBytes;
        for (int i = 0; i < kPad; ++i) out[i] = 0;
        for (int i = 0; i < kCodeBytes; ++i) out[kPad + i] = static_cast<std::uint8_t>(code >> (8 * (kCodeBytes - 1 - i)));
    }
    return out + Size;
}

}  // namespace

template <int MuxType, int Endianness, int BitsDepth, int SampleSize>
void FloatToPcm<MuxType, Endianness, BitsDepth, SampleSize>::Convert(const float* const* channels,
                                                                     std::uint32_t channelCount,
                                                                     std::uint64_t sampleCount,
                                                                     std::uint8_t* output) const {
    std::uint8_t* out = output;
    if constexpr (MuxType == 1) {
        for (std::uint32_t c = 0; c < channelCount; ++c) {
            const float* in = channels[c];
            for (std::uint64_t i = 0; i < sampleCount; ++i)
                out = Put<Endianness, BitsDepth, SampleSize>(out, Code<BitsDepth>(in[i]));
        }
    } else if constexpr (MuxType == 2) {
        for (std::uint64_t i = 0; i < sampleCount; ++i) {
            for (std::uint32_t c = 0; c < channelCount; ++c)
                out = Put<Endianness, BitsDepth, SampleSize>(out, Code<BitsDepth>(channels[c][i]));
        }
    } else {
        if (channelCount % 2 != 0) {
            ThrowRuntimeError("Unable to mux stereo pcm, odd number off audio channels : " +
                              std::to_string(channelCount) + " channels");
        }
        for (std::uint32_t p = 0; p < channelCount; p += 2) {
            const float* first = channels[p];
            const float* second = channels[p + 1];
            for (std::uint64_t i = 0; i < sampleCount; ++i) {
                out = Put<Endianness, BitsDepth, SampleSize>(out, Code<BitsDepth>(first[i]));
                out = Put<Endianness, BitsDepth, SampleSize>(out, Code<BitsDepth>(second[i]));
            }
        }
    }
}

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
ZOK_FLOAT_TO_PCM_ALL(ZOK_FLOAT_TO_PCM_INSTANTIATE)
#undef ZOK_FLOAT_TO_PCM_INSTANTIATE

bool FloatToPcmComparator::operator()(const FloatToPcmRegistration& entry) const {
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
    CheckNotNull(parameters, "not pcm encoded");
    const auto& table = Registrations();
    const auto it = std::find_if(table.begin(), table.end(), FloatToPcmComparator(parameters));
    if (it == table.end()) ThrowError("unsupported pcm format");
    return it->factory();
}

}  // namespace zok
