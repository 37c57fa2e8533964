#include "platform/ipp/PolyphaseResampler.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <mutex>
#include <numeric>
#include <vector>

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

// Vectors of the compiler: eight lanes (two SSE registers, or one AVX one in
// the AVX2 build of the loops), four for a length not a multiple of 8.
typedef float Lanes8 __attribute__((vector_size(32)));
typedef float Lanes4 __attribute__((vector_size(16)));

// taps is a multiple of 4. Two sums, so that the additions overlap. Loads go
// through memcpy (unaligned) into locals: nothing passes a wide vector by value.
inline __attribute__((always_inline)) float Dot(const float* row, const float* x, std::int32_t taps) {
    Lanes8 a = {};
    Lanes8 b = {};
    Lanes8 r0, x0, r1, x1;
    std::int32_t j = 0;
    for (; j + 16 <= taps; j += 16) {
        std::memcpy(&r0, row + j, sizeof(r0));
        std::memcpy(&x0, x + j, sizeof(x0));
        std::memcpy(&r1, row + j + 8, sizeof(r1));
        std::memcpy(&x1, x + j + 8, sizeof(x1));
        a += r0 * x0;
        b += r1 * x1;
    }
    a += b;
    Lanes4 c = {a[0] + a[4], a[1] + a[5], a[2] + a[6], a[3] + a[7]};
    Lanes4 r, v;
    for (; j < taps; j += 4) {
        std::memcpy(&r, row + j, sizeof(r));
        std::memcpy(&v, x + j, sizeof(v));
        c += r * v;
    }
    return (c[0] + c[1]) + (c[2] + c[3]);
}

// No clones under ThreadSanitizer or libFuzzer's coverage instrumentation: the
// clone resolver runs while the library is relocated, before the sanitizer's
// runtime is up (and, linked by lld, before the library's own calls through
// its procedure linkage table are), and its instrumented entry faults there.
#if defined(__has_feature)
#if __has_feature(coverage_sanitizer)
#define QVN_IPP_COVERAGE 1
#endif
#endif
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(QVN_IPP_COVERAGE)
#define QVN_IPP_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QVN_IPP_CLONES
#endif

// Outputs on the grid of phases from index first (in 1/phases input
// samples) below last, stepping p; returns the count.
QVN_IPP_CLONES std::int64_t RunGrid(const float* src, float* dst, float norm, const float* all, std::int32_t taps,
                                    std::int64_t lead, std::int64_t phases, std::int64_t p, std::int64_t first,
                                    std::int64_t last) {
    std::int64_t k = 0;
    std::int64_t base = first / phases;
    std::int64_t phase = first % phases;
    const std::int64_t baseStep = p / phases;
    const std::int64_t phaseStep = p % phases;
    for (std::int64_t index = first; index < last; index += p, ++k) {
        dst[k] = norm * Dot(all + static_cast<std::size_t>(phase) * taps, src + (base - lead), taps);
        base += baseStep;
        phase += phaseStep;
        if (phase >= phases) {
            phase -= phases;
            ++base;
        }
    }
    return k;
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

    // The taps of a shape already made are copied: each channel of a file
    // configures its own resampler of the same shape, and a ratio of many
    // phases (an odd rate a file declares) costs half a million windows.
    struct Made {
        std::array<double, 5> shape;
        std::vector<float> taps;
    };
    static std::mutex madeLock;
    static std::vector<Made> made;  // the last few shapes, newest last
    const std::array<double, 5> shape{static_cast<double>(inRate), static_cast<double>(outRate),
                                      static_cast<double>(length), rollOff, alpha};
    const std::size_t count = static_cast<std::size_t>(taps) * static_cast<std::size_t>(phases);
    {
        std::lock_guard<std::mutex> guard(madeLock);
        for (const Made& m : made) {
            if (m.shape == shape && m.taps.size() == count) {
                std::memcpy(Taps(state), m.taps.data(), count * sizeof(float));
                return kStatusOk;
            }
        }
    }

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
    std::lock_guard<std::mutex> guard(madeLock);
    if (made.size() >= 8) made.erase(made.begin());
    made.push_back(Made{shape, std::vector<float>(all, all + count)});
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
    const std::int64_t q = state->outRate / std::gcd(state->inRate, state->outRate);
    if (q == phases) {
        // Every output time is on the grid of phases: step through it in integers.
        const std::int64_t p = state->inRate / std::gcd(state->inRate, state->outRate);
        const auto first = static_cast<std::int64_t>(std::llround(start * static_cast<double>(phases)));
        const std::int64_t last = first + static_cast<std::int64_t>(len) * phases;  // exclusive
        k = RunGrid(src, dst, norm, all, taps, lead, phases, p, first, last);
    } else {
        for (;; ++k) {
            const double t = start + static_cast<double>(k) * step;
            if (!(t < end)) break;
            const auto index = static_cast<std::int64_t>(std::llround(t * static_cast<double>(phases)));
            const std::int64_t base = index / phases;
            const float* row = all + static_cast<std::size_t>(index % phases) * taps;
            dst[k] = norm * Dot(row, src + (base - lead), taps);
        }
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
