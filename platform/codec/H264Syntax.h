#pragma once

// The few H.264 syntax elements the readers and the encoder kit look at:
// RBSP escaping, a bit reader for RBSP and the sequence parameter set and
// slice header fields up to the picture structure. Nothing is decoded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qvn::h264 {

// NAL payload bytes without their emulation-prevention bytes.
inline std::vector<uint8_t> Unescape(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(data[i]);
    zeros = data[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

// RBSP bytes into NAL bytes, appended to out.
inline void Escape(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>& out) {
  int zeros = 0;
  for (const uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);  // emulation prevention
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
}

// Reads an RBSP bit by bit; reading past its end marks the reader failed.
class RbspReader {
 public:
  RbspReader(const uint8_t* data, size_t size) : m_data(data), m_bits(size * 8) {}
  bool Ok() const { return m_ok; }
  // Bits read so far.
  size_t Position() const { return m_pos; }
  uint32_t U(unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  uint32_t Ue() {
    unsigned zeros = 0;
    while (m_ok && Bit() == 0)
      if (++zeros > 31) m_ok = false;
    if (!m_ok) return 0;
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + U(zeros));
  }
  int32_t Se() {
    const uint32_t k = Ue();
    return (k & 1u) != 0 ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }

 private:
  uint32_t Bit() {
    if (m_pos >= m_bits) {
      m_ok = false;
      return 0;
    }
    const uint32_t b = (m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1u;
    ++m_pos;
    return b;
  }
  const uint8_t* m_data;
  size_t m_bits;
  size_t m_pos = 0;
  bool m_ok = true;
};

// The profiles whose sequence parameter set carries the chroma format.
inline bool HasChromaFormat(uint32_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

inline void SkipScalingList(RbspReader& r, int entries) {
  int last = 8, next = 8;
  for (int j = 0; j < entries && next != 0 && r.Ok(); ++j) {
    // delta_scale lies in [-128, 127]; a damaged one must not overflow.
    next = static_cast<int>(((int64_t{last} + r.Se()) % 256 + 256) % 256);
    last = next == 0 ? last : next;
  }
}

// What a slice header needs of the sequence parameter set to reach the
// picture structure.
struct SliceLayout {
  unsigned frameNumBits = 4;
  bool frameMbsOnly = true;
  bool separateColourPlanes = false;
};

// The sequence parameter set's fields up to frame_mbs_only_flag, read from
// its RBSP after the NAL header byte; nothing when it does not parse.
inline std::optional<SliceLayout> ReadSliceLayout(RbspReader& r) {
  SliceLayout layout;
  const uint32_t profile = r.U(8);
  r.U(16);  // constraint flags, level
  r.Ue();   // seq_parameter_set_id
  if (HasChromaFormat(profile)) {
    const uint32_t chroma = r.Ue();
    if (chroma == 3) layout.separateColourPlanes = r.U(1) != 0;
    r.Ue();  // bit depths
    r.Ue();
    r.U(1);  // qpprime_y_zero_transform_bypass_flag
    if (r.U(1) != 0) {
      for (int i = 0; i < (chroma != 3 ? 8 : 12) && r.Ok(); ++i)
        if (r.U(1) != 0) SkipScalingList(r, i < 6 ? 16 : 64);
    }
  }
  const uint32_t frameNumBits = r.Ue() + 4;
  const uint32_t pocType = r.Ue();
  if (pocType == 0) {
    r.Ue();
  } else if (pocType == 1) {
    r.U(1);
    r.Se();
    r.Se();
    const uint32_t cycle = r.Ue();
    if (cycle > 255) return std::nullopt;
    for (uint32_t i = 0; i < cycle && r.Ok(); ++i) r.Se();
  }
  r.Ue();  // max_num_ref_frames
  r.U(1);  // gaps_in_frame_num_value_allowed_flag
  r.Ue();  // pic_width_in_mbs_minus1
  r.Ue();  // pic_height_in_map_units_minus1
  layout.frameMbsOnly = r.U(1) != 0;
  if (!r.Ok() || frameNumBits > 16) return std::nullopt;
  layout.frameNumBits = frameNumBits;
  return layout;
}

// A sequence parameter set NAL unit, its header byte first.
inline std::optional<SliceLayout> ReadSliceLayout(const uint8_t* sps, size_t size) {
  if (sps == nullptr || size < 2) return std::nullopt;
  const std::vector<uint8_t> rbsp = Unescape(sps + 1, size - 1);
  RbspReader r(rbsp.data(), rbsp.size());
  return ReadSliceLayout(r);
}

struct SlicePicture {
  bool known = false;
  int structure = 0;  // 0 a frame, 1 a top field, 2 a bottom field
  uint32_t frameNum = 0;
};

// The picture of a slice from its payload after the NAL header byte.
inline SlicePicture ReadSlicePicture(const uint8_t* payload, size_t size, const SliceLayout& layout) {
  const std::vector<uint8_t> rbsp = Unescape(payload, size);
  RbspReader r(rbsp.data(), rbsp.size());
  r.Ue();  // first_mb_in_slice
  r.Ue();  // slice_type
  r.Ue();  // pic_parameter_set_id
  if (layout.separateColourPlanes) r.U(2);
  SlicePicture picture;
  picture.frameNum = r.U(layout.frameNumBits);
  if (!layout.frameMbsOnly && r.U(1) != 0) picture.structure = r.U(1) != 0 ? 2 : 1;
  picture.known = r.Ok();
  if (!picture.known) picture = {};
  return picture;
}

}  // namespace qvn::h264
