/*
 * Supplies the numbers Layer II decoding looks up: rates by header code, quantization classes,
 * sub-band allocation, scale factors, the synthesis window and the matrixing cosines. The
 * allocation tables hold indices into kQuantClasses, so reordering the classes silently changes
 * what each allocation value means. Rates, classes and scale factors are namespace-scope
 * constants. The allocation tables, the window and the two matrices are function-local statics,
 * built on the first call and returned by reference, so a caller may keep the reference instead of
 * asking again.
 */
#include "zokservices/mpegaudio/M2ATables.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace zok::m2a {

// A Layer II frame takes 144 * bit rate / sampling frequency bytes. Row 2, index 10 gives 192
// kbit/s, which at 48000 Hz makes 576 bytes.
const std::array<std::array<std::uint16_t, 16>, 4> kBitRates = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
}};

const std::array<std::uint32_t, 4> kSamplingFrequencies = {44100, 48000, 32000, 0};

namespace {

// Class(7, false, 3, 2) doubles span through 2 and 4 to 8, so C is 8/7, and two halvings make D
// 1/4. For a grouped class, bits is the width of the word that holds three samples: 3 levels give
// 27 combinations and fit 5 bits, 9 levels give 729 and fit 10.
constexpr QuantClass Class(std::uint32_t levels, bool grouped, std::uint8_t bits, std::uint8_t shift) {
    // C = 2^ceil(log2(levels)) / levels; D = 2^-(shift) except for the
    // grouped 5 and 9 level classes, whose D is 1/2 as the standard lists.
    std::uint32_t span = 1;
    while (span < levels) span <<= 1;
    double d = 1.0;
    for (std::uint8_t i = 0; i < shift; ++i) d /= 2.0;
    // Has to come after the halving loop, whose result it replaces: shifts 2 and 3 would leave 1/4
    // and 1/8. The 3 level class needs no exception, since its shift of 1 already gives 1/2.
    if (levels == 5 || levels == 9) d = 0.5;
    return {levels, grouped, bits, shift, static_cast<double>(span) / levels, d};
}

}  // namespace

const std::array<QuantClass, 17> kQuantClasses = {{
    Class(3, true, 5, 1),      Class(5, true, 7, 2),      Class(7, false, 3, 2),     Class(9, true, 10, 3),
    Class(15, false, 4, 3),    Class(31, false, 5, 4),    Class(63, false, 6, 5),    Class(127, false, 7, 6),
    Class(255, false, 8, 7),   Class(511, false, 9, 8),   Class(1023, false, 10, 9), Class(2047, false, 11, 10),
    Class(4095, false, 12, 11), Class(8191, false, 13, 12), Class(16383, false, 14, 13), Class(32767, false, 15, 14),
    Class(65535, false, 16, 15),
}};

namespace {

struct Rows {
    int count;
    std::uint8_t bits;
    std::initializer_list<int> classes;  // for allocation values 1, 2, ...
};

// Expands runs of equal sub-bands into one row per sub-band. The values are copied into t, so
// nothing points at the lists once it returns. The counts must not add up to more than 32, the
// size of the arrays.
AllocTable MakeTable(std::initializer_list<Rows> rows) {
    AllocTable t{};
    // Zero is a real class index (3 levels), so unused entries need -1; the zeros from t{} would
    // read as that class.
    for (auto& row : t.classes) row.fill(-1);
    int sb = 0;
    for (const Rows& r : rows) {
        for (int i = 0; i < r.count; ++i, ++sb) {
            t.bits[sb] = r.bits;
            // Starts at 1 so that allocation value 0, no samples for the sub-band, keeps its -1. A
            // row of n bits lists 2^n - 1 classes: 15, 7 or 3.
            int a = 1;
            for (int c : r.classes) t.classes[sb][a++] = static_cast<std::int8_t>(c);
        }
    }
    // After the loops sb is the number of rows written, for example 3 + 8 + 12 + 4 = 27 for
    // AllocTableA.
    t.sbLimit = static_cast<std::uint8_t>(sb);
    return t;
}

// Classes by levels: 0:3 1:5 2:7 3:9 4:15 5:31 6:63 7:127 8:255 9:511 10:1023
// 11:2047 12:4095 13:8191 14:16383 15:32767 16:65535.
const Rows kHighRows0{3, 4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
// The last value jumps from class 13 to 16, so the finest quantizer stays reachable although 14
// and 15 are left out.
const Rows kHighRows1{8, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
const Rows kHighRows2{12, 3, {0, 1, 2, 3, 4, 5, 16}};
const Rows kLowRows0{2, 4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};

}  // namespace

const AllocTable& AllocTableA() {
    static const AllocTable t = MakeTable({kHighRows0, kHighRows1, kHighRows2, {4, 2, {0, 1, 16}}});
    return t;
}
const AllocTable& AllocTableB() {
    // Differs from AllocTableA only in the length of the last run, which raises the limit from 27
    // to 30 sub-bands.
    static const AllocTable t = MakeTable({kHighRows0, kHighRows1, kHighRows2, {7, 2, {0, 1, 16}}});
    return t;
}
const AllocTable& AllocTableC() {
    static const AllocTable t = MakeTable({kLowRows0, {6, 3, {0, 1, 3, 4, 5, 6, 7}}});
    return t;
}
const AllocTable& AllocTableD() {
    // Same rows as AllocTableC, but 12 sub-bands in place of 8.
    static const AllocTable t = MakeTable({kLowRows0, {10, 3, {0, 1, 3, 4, 5, 6, 7}}});
    return t;
}

// Three steps halve the factor: index 0 is 2.0, index 3 is 1.0 and index 6 is 0.5.
const std::array<double, 64> kScaleFactors = [] {
    std::array<double, 64> s{};
    for (int i = 0; i < 64; ++i) s[i] = 2.0 * std::pow(2.0, -i / 3.0);
    return s;
}();

namespace {

// D[0..256] in units of 2^-16; the rest follows from D[512 - i] = -D[i],
// except D[512 - i] = D[i] where i is a multiple of 64.
constexpr std::array<std::int32_t, 257> kWindowHalf = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3,
    -3, -4, -4, -5, -5, -6, -7, -7, -8, -9, -10, -11,
    -13, -14, -16, -17, -19, -21, -24, -26, -29, -31, -35, -38,
    -41, -45, -49, -53, -58, -63, -68, -73, -79, -85, -91, -97,
    -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183,
    -190, -196, -202, -208, 213, 218, 222, 225, 227, 228, 228, 227,
    224, 221, 215, 208, 200, 189, 177, 163, 146, 127, 106, 83,
    57, 29, -2, -36, -72, -111, -153, -197, -244, -294, -347, -401,
    -459, -519, -581, -645, -711, -779, -848, -919, -991, -1064, -1137, -1210,
    -1283, -1356, -1428, -1498, -1567, -1634, -1698, -1759, -1817, -1870, -1919, -1962,
    -2001, -2032, -2057, -2075, -2085, -2087, -2080, -2063, 2037, 2000, 1952, 1893,
    1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605, 402, 185,
    -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351,
    -3705, -4063, -4425, -4788, -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597,
    -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585, -9727, -9838, -9916, -9959,
    -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    6574, 5959, 5288, 4561, 3776, 2935, 2037, 1082, 70, -998, -2122, -3300,
    -4533, -5818, -7154, -8540, -9975, -11455, -12980, -14548, -16155, -17799, -19478, -21189,
    -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640, -37489, -39336, -41176, -43006,
    -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,
    -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908,
    -74313, -74630, -74856, -74992, 75038,
};

}  // namespace

const std::array<float, 512>& SynthesisWindow() {
    static const std::array<float, 512> d = [] {
        std::array<float, 512> w{};
        for (int i = 0; i <= 256; ++i) w[i] = static_cast<float>(kWindowHalf[i] / 65536.0);
        // Runs from 1 to 255, because index 0 would mirror to 512, past the end, and 256 is its
        // own mirror. For example w[511] is +1/65536 from w[1] = -1/65536, while w[448] keeps the
        // sign of w[64].
        for (int i = 1; i < 256; ++i) w[512 - i] = (i % 64 == 0) ? w[i] : -w[i];
        return w;
    }();
    return d;
}

const MatrixTable& FillMatrixTable() {
    // Filled once: decoders of other threads read it while a new one is made.
    static const MatrixTable n = [] {
        MatrixTable m{};
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 32; ++k)
                m[i][k] = static_cast<float>(std::cos((16 + i) * (2 * k + 1) * std::numbers::pi / 64.0));
        return m;
    }();
    return n;
}

// Each row holds the 64 cosines of one sub-band side by side, so a loop can add a sub-band's share
// to all 64 outputs while reading memory in order.
const std::array<std::array<float, 64>, 32>& TransposedMatrixTable() {
    static const std::array<std::array<float, 64>, 32> t = [] {
        const MatrixTable& n = FillMatrixTable();
        std::array<std::array<float, 64>, 32> r{};
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 32; ++k) r[k][i] = n[i][k];
        return r;
    }();
    return t;
}

}  // namespace zok::m2a
