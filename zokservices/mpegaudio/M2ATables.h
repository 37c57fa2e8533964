#pragma once

// Constant tables of MPEG-1 audio Layer II decoding (ISO/IEC 11172-3).

#include <array>
#include <cstdint>

namespace zok::m2a {

// Bit rates in kbit/s by layer code (3 Layer I, 2 Layer II, 1 Layer III) and
// bit-rate index; index 0 (free format) and 15 give 0.
extern const std::array<std::array<std::uint16_t, 16>, 4> kBitRates;
// Hz by sampling-frequency code; code 3 gives 0.
extern const std::array<std::uint32_t, 4> kSamplingFrequencies;

// A quantization class: levels, three codes grouped in one word, bits per
// word, requantization shift (bits per sample - 1), and the constants C, D.
struct QuantClass {
    std::uint32_t levels;
    bool grouped;
    std::uint8_t bits;
    std::uint8_t shift;
    double c;
    double d;
};
extern const std::array<QuantClass, 17> kQuantClasses;

// One allocation table: per sub-band the allocation bits and, per allocation
// value, the quantization class index (-1: none).
struct AllocTable {
    std::uint8_t sbLimit;
    std::array<std::uint8_t, 32> bits;
    std::array<std::array<std::int8_t, 16>, 32> classes;
};
// Tables 3-B.2a to 3-B.2d.
const AllocTable& AllocTableA();
const AllocTable& AllocTableB();
const AllocTable& AllocTableC();
const AllocTable& AllocTableD();

// 2.0 * 2^(-i/3), i = 0..62; index 63, which encoders never write, continues
// the series.
extern const std::array<double, 64> kScaleFactors;

// The synthesis window D, 512 coefficients.
const std::array<float, 512>& SynthesisWindow();

// N[i][k] = cos((16 + i)(2k + 1) pi / 64).
using MatrixTable = std::array<std::array<float, 32>, 64>;
// The shared matrixing table, filled on the first call.
const MatrixTable& FillMatrixTable();
// The same values as [k][i], the order the matrixing loop runs in.
const std::array<std::array<float, 64>, 32>& TransposedMatrixTable();

}  // namespace zok::m2a
