#include "platform/ipp/PolyphaseResampler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <numeric>

namespace qvn::platform::ipp {

struct PolyphaseState {
    std::uint32_t magic;
    std::int32_t inRate;
    std::int32_t outRate;
    std::int32_t length;        // taps that carry weight
    std::int32_t filterLength;  // taps stored per phase (length rounded up to 4)
    std::int32_t phases;
    std::int32_t pad[10];
    // followed by phases * filterLength floats
};

namespace {

constexpr std::uint32_t kMagic = 0x50505331;  // "PPS1"
constexpr std::int32_t kMaxLength = 4096;
// Ratios whose reduced output rate exceeds this use the nearest of this many
// phases (a time error below 1/8192 input sample).
constexpr std::int32_t kMaxPhases = 4096;
constexpr std::size_t kHeaderBytes = 64;
static_assert(sizeof(PolyphaseState) <= kHeaderBytes);

float* Taps(PolyphaseState* state) { return reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(state) + kHeaderBytes); }
const float* Taps(const PolyphaseState* state) {
    return reinterpret_cast<const float*>(reinterpret_cast<const std::uint8_t*>(state) + kHeaderBytes);
}

std::int32_t Phases(std::int32_t inRate, std::int32_t outRate) {
    const std::int32_t q = outRate / std::gcd(inRate, outRate);
    return q > kMaxPhases ? kMaxPhases : q;
}

Status CheckShape(std::int32_t inRate, std::int32_t outRate, std::int32_t length) {
    if (inRate <= 0 || outRate <= 0) return kStatusBadRate;
    if (length < 4 || length > kMaxLength || length % 4 != 0) return kStatusBadSize;
    return kStatusOk;
}

// Modified Bessel function of the first kind, order 0 (power series).
double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 200; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

}  // namespace

Status ResamplePolyphaseFixedGetSize(std::int32_t inRate, std::int32_t outRate, std::int32_t length,
                                     std::int32_t* stateSize, std::int32_t* filterLength, std::int32_t* filterHeight,
                                     Hint) {
    if (stateSize == nullptr || filterLength == nullptr || filterHeight == nullptr) return kStatusNullPointer;
    if (const Status s = CheckShape(inRate, outRate, length); s != kStatusOk) return s;
    const std::int32_t taps = (length + 3) & ~3;
    const std::int32_t phases = Phases(inRate, outRate);
    *stateSize = static_cast<std::int32_t>(kHeaderBytes + sizeof(float) * static_cast<std::size_t>(taps) * phases);
    *filterLength = taps;
    *filterHeight = phases;
    return kStatusOk;
}

Status ResamplePolyphaseFixedInit(std::int32_t inRate, std::int32_t outRate, std::int32_t length, float rollOff,
                                  float alpha, PolyphaseState* state, Hint) {
    if (state == nullptr) return kStatusNullPointer;
    if (const Status s = CheckShape(inRate, outRate, length); s != kStatusOk) return s;
    if (!(rollOff > 0.0f && rollOff <= 1.0f) || !(alpha >= 0.0f)) return kStatusBadArgument;

    const std::int32_t taps = (length + 3) & ~3;
    const std::int32_t phases = Phases(inRate, outRate);
    std::memset(state, 0, kHeaderBytes);
    state->magic = kMagic;
    state->inRate = inRate;
    state->outRate = outRate;
    state->length = length;
    state->filterLength = taps;
    state->phases = phases;

    const int half = length / 2;
    const double ratio = outRate < inRate ? static_cast<double>(outRate) / inRate : 1.0;
    const double cutoff = rollOff * ratio;  // in units of the input Nyquist frequency
    const double i0Alpha = BesselI0(alpha);
    float* all = Taps(state);
    for (std::int32_t p = 0; p < phases; ++p) {
        const double fraction = static_cast<double>(p) / phases;
        float* row = all + static_cast<std::size_t>(p) * taps;
        double weights[kMaxLength];
        double sum = 0.0;
        for (int k = 0; k < length; ++k) {
            // Distance from the output time to input sample base - half + 1 + k.
            const double d = fraction + (half - 1) - k;
            const double x = cutoff * d;
            const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double r = d / half;
            const double window = r * r >= 1.0 ? 0.0 : BesselI0(alpha * std::sqrt(1.0 - r * r)) / i0Alpha;
            weights[k] = sinc * window;
            sum += weights[k];
        }
        for (int k = 0; k < taps; ++k) row[k] = k < length ? static_cast<float>(weights[k] / sum) : 0.0f;
    }
    return kStatusOk;
}

Status ResamplePolyphaseFixed(const float* src, std::int32_t len, float* dst, float norm, double* time,
                              std::int32_t* produced, const PolyphaseState* state) {
    if (src == nullptr || dst == nullptr || time == nullptr || produced == nullptr || state == nullptr)
        return kStatusNullPointer;
    if (state->magic != kMagic) return kStatusBadArgument;
    if (len < 0) return kStatusBadSize;
    if (!std::isfinite(*time) || *time < 0.0) return kStatusBadArgument;

    const double start = *time;
    const double end = start + len;
    const double step = static_cast<double>(state->inRate) / state->outRate;
    const std::int64_t phases = state->phases;
    const std::int32_t taps = state->filterLength;
    const std::int64_t lead = state->length / 2 - 1;
    const float* all = Taps(state);

    std::int64_t k = 0;
    for (;; ++k) {
        const double t = start + static_cast<double>(k) * step;
        if (!(t < end)) break;
        const auto index = static_cast<std::int64_t>(std::llround(t * static_cast<double>(phases)));
        const std::int64_t base = index / phases;
        const float* row = all + static_cast<std::size_t>(index % phases) * taps;
        const float* x = src + (base - lead);
        float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
        for (std::int32_t j = 0; j < taps; j += 4) {
            a0 += row[j] * x[j];
            a1 += row[j + 1] * x[j + 1];
            a2 += row[j + 2] * x[j + 2];
            a3 += row[j + 3] * x[j + 3];
        }
        dst[k] = norm * ((a0 + a1) + (a2 + a3));
    }
    *time = start + static_cast<double>(k) * step;
    *produced = static_cast<std::int32_t>(k);
    return kStatusOk;
}

void* AlignedMalloc(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    return std::aligned_alloc(64, (bytes + 63) & ~std::size_t{63});
}

void AlignedFree(void* block) { std::free(block); }

}  // namespace qvn::platform::ipp
