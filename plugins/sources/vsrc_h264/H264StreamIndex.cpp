#include "plugins/sources/vsrc_h264/H264StreamIndex.h"

#include <algorithm>

#include "tools/fluxbench/extractors/FileLoader.h"

namespace {

constexpr size_t kScanChunk = 1u << 20;

enum NalType : int {
  kSlice = 1,
  kIdrSlice = 5,
  kSei = 6,
  kSps = 7,
  kPps = 8,
  kDelimiter = 9,
};

// A NAL unit of these types opens a new access unit once the current one
// holds a coded picture (besides the first slice of a new picture).
bool StartsUnit(int type) { return type == kSei || type == kSps || type == kPps || type == kDelimiter || (type >= 13 && type <= 18); }

struct Scan {
  std::vector<CH264StreamIndex::Unit>& units;
  std::vector<uint8_t>& sps;
  bool open = false;  // a unit is being gathered
  bool hasPicture = false;
  bool idr = false;
  uint64_t unitStart = 0;
  bool inSps = false;  // the first parameter set's bytes are being copied
  bool failed = false;

  void Close(uint64_t end) {
    if (open && hasPicture) {
      if (end - unitStart > CH264StreamIndex::kMaxUnitSize) {
        failed = true;
      } else {
        units.push_back({unitStart, static_cast<uint32_t>(end - unitStart), idr});
      }
    }
    open = false;
    hasPicture = false;
    idr = false;
  }

  // A NAL unit of TYPE whose start code begins at AT; firstSlice: a slice
  // whose first macroblock is 0.
  void Nal(uint64_t at, int type, bool firstSlice) {
    const bool picture = type == kSlice || type == kIdrSlice;
    if (open && hasPicture && ((picture && firstSlice) || StartsUnit(type))) Close(at);
    if (!open) {
      open = true;
      unitStart = at;
    }
    if (picture) {
      hasPicture = true;
      idr = idr || type == kIdrSlice;
    }
  }
};

}  // namespace

void CH264StreamIndex::Clear() {
  m_units.clear();
  m_entries.clear();
  m_sps.clear();
}

bool CH264StreamIndex::Build(CMpegFileLoader& loader) {
  Clear();
  Scan scan{m_units, m_sps};
  std::vector<uint8_t> chunk(kScanChunk);
  uint64_t pos = 0;
  int zeros = 0;
  int pending = 0;  // 1: the NAL header byte is next, 2: a slice's first byte is next
  uint64_t codeAt = 0;
  int type = 0;
  bool seenCode = false;
  for (;;) {
    const int64_t n = loader.Read(pos, chunk.data(), chunk.size());
    if (n <= 0) break;
    for (int64_t i = 0; i < n; ++i) {
      const uint8_t b = chunk[static_cast<size_t>(i)];
      const uint64_t at = pos + static_cast<uint64_t>(i);
      if (!seenCode && b != 0 && !(b == 1 && zeros >= 2)) return false;  // not a byte stream
      if (pending == 1) {
        pending = 0;
        const bool firstNal = !scan.open && m_units.empty();
        const int t = b & 0x1F;
        // The first NAL unit of a stream is a delimiter, a parameter set, a
        // message or a picture, without the forbidden bit.
        if (firstNal && ((b & 0x80) != 0 || !(t == kSlice || t == kIdrSlice || (t >= kSei && t <= kDelimiter)))) return false;
        if ((b & 0x80) != 0) {
          // The forbidden bit: not a NAL unit header.
          scan.inSps = false;
        } else {
          type = b & 0x1F;
          if (type == kSlice || type == kIdrSlice) {
            pending = 2;
          } else {
            scan.Nal(codeAt, type, false);
          }
          // A sequence parameter set is always a reference (nal_ref_idc not 0).
          if (type == kSps && (b & 0x60) != 0 && m_sps.empty()) scan.inSps = true;
        }
      } else if (pending == 2) {
        pending = 0;
        // first_mb_in_slice is ue(v): a leading 1 bit codes 0.
        scan.Nal(codeAt, type, (b & 0x80) != 0);
      } else if (b == 1 && zeros >= 2) {
        codeAt = at - static_cast<uint64_t>(std::min(zeros, 3));
        if (scan.inSps) {
          // The copy took the start code's zeros: give them back.
          const size_t drop = static_cast<size_t>(std::min<uint64_t>(m_sps.size(), std::min(zeros, 3)));
          m_sps.resize(m_sps.size() - drop);
          scan.inSps = false;
        }
        seenCode = true;
        pending = 1;
        zeros = 0;
        continue;
      }
      if (scan.inSps) {
        m_sps.push_back(b);
        if (m_sps.size() > kMaxParameterSetSize) scan.inSps = false;
      }
      zeros = b == 0 ? zeros + 1 : 0;
      if (scan.failed) {
        Clear();
        return false;
      }
    }
    pos += static_cast<uint64_t>(n);
  }
  scan.Close(pos);
  if (scan.failed || m_units.empty() || m_sps.empty()) {
    Clear();
    return false;
  }
  for (size_t i = 0; i < m_units.size(); ++i)
    if (m_units[i].idr) m_entries.push_back(i);
  return true;
}

size_t CH264StreamIndex::EntryBefore(size_t index) const {
  auto it = std::upper_bound(m_entries.begin(), m_entries.end(), index);
  if (it == m_entries.begin()) return 0;
  return *(it - 1);
}
