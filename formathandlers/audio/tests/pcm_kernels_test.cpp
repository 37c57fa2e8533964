// The run conversions against a sample-by-sample reference: runs that cross
// the kernels' blocks, both widths and byte orders, interleaved strides.
#include "formathandlers/audio/PcmKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The reference result, worked out in double for one sample. The lower bound is 1 - scale, or
// -32767, only for symmetric 16-bit; 3-byte samples ignore the flag.
std::int32_t Expected(float x, int bytes, bool symmetric = false) {
  const double scale = bytes == 2 ? 32768.0 : 8388608.0;
  double d = static_cast<double>(x) * scale;
  if (d != d) d = 0;
  return static_cast<std::int32_t>(std::clamp(d, bytes == 2 && symmetric ? 1 - scale : -scale, scale - 1));
}

// Joins the bytes and then moves the sample's top bit to bit 31, so that the shift back extends
// the sign: 0x8000 moved up and down by 16 gives -32768.
std::int32_t Decode(const std::uint8_t* p, int bytes, bool little) {
  std::uint32_t u = 0;
  for (int b = 0; b < bytes; ++b) u |= std::uint32_t(p[b]) << (little ? 8 * b : 8 * (bytes - 1 - b));
  const int shift = 32 - 8 * bytes;
  return static_cast<std::int32_t>(u << shift) >> shift;
}

// Puts the 16 edge values first, then a sine of amplitude 1.1, whose peaks exceed full scale and
// exercise the clamp. Short runs see only the beginning of the list: a run of 1 is just 0.0.
std::vector<float> Values(std::size_t n) {
  const float edges[] = {0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 1.0000001f, -1.0000001f, 2.0f, -3.0f, 1.5e-7f,
                         -1.5e-7f, 0.99999999f, std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::denorm_min()};
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = i < std::size(edges) ? edges[i] : static_cast<float>(std::sin(static_cast<double>(i) * 0.37) * 1.1);
  return v;
}

// The lengths sit around the kernels' 64-sample block: 1 and 63 are partial, 64 is exactly one,
// and 150 is two full blocks and a rest of 22. The strides cover packed samples and samples with
// gaps.
TEST(PcmKernels, FloatRunsToIntegersMatchTheSampleBySampleValues) {
  for (int bytes : {2, 3})
    for (bool little : {false, true})
      for (std::size_t stride : {std::size_t(bytes), std::size_t(2 * bytes), std::size_t(8)})
        for (std::size_t n : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(150)}) {
          SCOPED_TRACE(::testing::Message() << bytes << " bytes, little " << little << ", stride " << stride << ", n " << n);
          const std::vector<float> in = Values(n);
          // The 0xAB filler makes a write into the gaps between samples visible, as it would
          // damage a neighbouring channel in interleaved sound.
          std::vector<std::uint8_t> out(n * stride, 0xAB);
          qvn::pcm::FloatToInteger(in.data(), n, bytes, little, out.data(), stride);
          for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(Decode(out.data() + i * stride, bytes, little), Expected(in[i], bytes)) << i << " " << in[i];
            for (std::size_t b = std::size_t(bytes); b < stride; ++b) ASSERT_EQ(out[i * stride + b], 0xAB) << i;
          }
          // The symmetric range: 16-bit held to -32767, 24-bit as before.
          qvn::pcm::FloatToInteger(in.data(), n, bytes, little, out.data(), stride, qvn::pcm::Low16::kSymmetric);
          for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(Decode(out.data() + i * stride, bytes, little), Expected(in[i], bytes, true)) << i << " " << in[i];
          if (bytes == 3) {
            std::vector<std::int32_t> codes(n);
            qvn::pcm::FloatToCodes24(in.data(), n, codes.data());
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(codes[i], Expected(in[i], 3)) << i;
          }
          // No run: silence, in the samples' bytes only.
          qvn::pcm::FloatToInteger(nullptr, n, bytes, little, out.data(), stride);
          for (std::size_t i = 0; i < n; ++i)
            for (std::size_t b = 0; b < stride; ++b)
              ASSERT_EQ(out[i * stride + b], b < std::size_t(bytes) ? 0 : 0xAB) << i;
        }
}

// Takes known codes through little-endian bytes to codes, and for packed 24-bit input on to
// big-endian bytes and floats, with equality demanded at each stage.
TEST(PcmKernels, IntegerRunsReadAsTheirExactValues) {
  const std::size_t n = 150;
  for (int bytes : {2, 3})
    for (std::size_t stride : {std::size_t(bytes), std::size_t(4 * bytes)}) {
      SCOPED_TRACE(::testing::Message() << bytes << " bytes, stride " << stride);
      std::vector<std::uint8_t> in(n * stride);
      std::vector<std::int32_t> codes(n);
      const std::int32_t top = bytes == 2 ? 0x7FFF : 0x7FFFFF;
      for (std::size_t i = 0; i < n; ++i) {
        // The first three codes are the highest, the lowest and -1, where sign mistakes show. The
        // multiplication scatters the others between -top and top - 1.
        codes[i] = i == 0 ? top : i == 1 ? -top - 1 : i == 2 ? -1 : static_cast<std::int32_t>((i * 2654435761u) % (2u * top)) - top;
        for (int b = 0; b < bytes; ++b) in[i * stride + b] = static_cast<std::uint8_t>(std::uint32_t(codes[i]) >> (8 * b));
      }
      std::vector<std::int32_t> out(n);
      qvn::pcm::LittleToCodes24(in.data(), stride, bytes, out.data(), n);
      // A 16-bit value is expected in the upper bits of the 24-bit range: 0x7FFF becomes 0x7FFF00,
      // not 0x7FFFFF.
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], bytes == 2 ? codes[i] * 256 : codes[i]) << i;
      if (bytes == 3 && stride == 3) {
        // Big-endian packing of the codes, and back as floats.
        std::vector<std::uint8_t> big(n * 3);
        qvn::pcm::CodesToBig24(out.data(), n, big.data());
        // Byte b of a big-endian sample is byte 2 - b of the little-endian input, so the check
        // needs no second packing routine.
        for (std::size_t i = 0; i < n; ++i)
          for (int b = 0; b < 3; ++b) ASSERT_EQ(big[i * 3 + b], in[i * 3 + 2 - b]) << i;
        std::vector<float> back(n);
        qvn::pcm::Big24ToFloat(big.data(), back.data(), n);
        // No tolerance is given, because the float has to hold code / 2^23 exactly.
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(double(back[i]), codes[i] / 8388608.0) << i;
      }
    }
}

}  // namespace
