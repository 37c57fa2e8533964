#include "plugins/sources/vsrc_h264/H264StreamIndex.h"

#include <algorithm>
#include <optional>

#include "platform/codec/H264Syntax.h"
#include "vrkdatareader/extractors/FileLoader.h"

namespace {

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

// The picture structure of a slice: the payload after the NAL header byte.
CH264StreamIndex::Picture ReadPicture(const std::vector<uint8_t>& head, const qvn::h264::SliceLayout& layout) {
  const qvn::h264::SlicePicture slice = qvn::h264::ReadSlicePicture(head.data(), head.size(), layout);
  if (!slice.known) return {};
  CH264StreamIndex::Picture picture;
  picture.frameNum = slice.frameNum;
  picture.structure = slice.structure;
  return picture;
}

struct Scan {
  Scan(std::vector<CH264StreamIndex::Unit>& u, std::vector<uint8_t>& s, std::vector<uint8_t>& p)
      : units(u), sps(s), pps(p) {}
  std::vector<CH264StreamIndex::Unit>& units;
  std::vector<uint8_t>& sps;
  std::vector<uint8_t>& pps;
  bool open = false;  // a unit is being gathered
  bool hasPicture = false;
  bool idr = false;
  uint64_t unitStart = 0;
  std::vector<uint8_t>* copy = nullptr;  // the first parameter set of a kind being copied
  bool failed = false;
  // The first slice header of the unit's picture, as far as it is kept.
  std::vector<uint8_t> head;
  bool inHead = false;
  std::optional<qvn::h264::SliceLayout> layout;
  bool layoutRead = false;
  bool lastIsFirstField = false;  // the last unit is a field still waiting for its pair

  CH264StreamIndex::Picture Structure() {
    if (!layoutRead && !sps.empty() && copy != &sps) {
      layout = qvn::h264::ReadSliceLayout(sps.data(), sps.size());
      layoutRead = true;
    }
    return layout ? ReadPicture(head, *layout) : CH264StreamIndex::Picture{};
  }

  void Close(uint64_t end) {
    inHead = false;
    if (open && hasPicture) {
      const CH264StreamIndex::Picture picture = Structure();
      CH264StreamIndex::Unit* last = units.empty() ? nullptr : &units.back();
      // The second field of a frame joins the unit of the first: a unit is
      // one frame, whichever way its pictures are coded.
      if (lastIsFirstField && last != nullptr && picture.structure != 0 &&
          picture.structure != last->picture.structure && picture.frameNum == last->picture.frameNum &&
          last->offset + last->size == unitStart) {
        if (end - last->offset > CH264StreamIndex::kMaxUnitSize) {
          failed = true;
        } else {
          last->size = static_cast<uint32_t>(end - last->offset);
          last->fields = 2;
        }
        lastIsFirstField = false;
      } else if (end - unitStart > CH264StreamIndex::kMaxUnitSize) {
        failed = true;
      } else {
        CH264StreamIndex::Unit unit;
        unit.offset = unitStart;
        unit.size = static_cast<uint32_t>(end - unitStart);
        unit.idr = idr;
        unit.picture = picture;
        unit.fields = picture.structure != 0 ? 1 : 0;
        units.push_back(unit);
        lastIsFirstField = picture.structure != 0;
      }
    }
    open = false;
    hasPicture = false;
    idr = false;
    head.clear();
  }

  void HeadByte(uint8_t b) {
    if (!inHead) return;
    head.push_back(b);
    if (head.size() >= kHeadBytes) inHead = false;
  }
  static constexpr size_t kHeadBytes = 32;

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
      if (!hasPicture) {
        head.clear();
        inHead = true;
      }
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
  m_pps.clear();
}

bool CH264StreamIndex::Build(CMpegFileLoader& loader) {
  Clear();
  Scan scan(m_units, m_sps, m_pps);
  uint64_t pos = 0;
  int zeros = 0;
  int pending = 0;  // 1: the NAL header byte is next, 2: a slice's first byte is next
  uint64_t codeAt = 0;
  int type = 0;
  bool seenCode = false;
  for (;;) {
    // Straight from the loader's block: no copy, no buffer of our own.
    size_t n = 0;
    const uint8_t* chunk = loader.Peek(pos, n);
    if (chunk == nullptr || n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = chunk[i];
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
          scan.copy = nullptr;
        } else {
          type = b & 0x1F;
          if (type == kSlice || type == kIdrSlice) {
            pending = 2;
          } else {
            scan.Nal(codeAt, type, false);
          }
          // Parameter sets are always references (nal_ref_idc not 0).
          if (type == kSps && (b & 0x60) != 0 && m_sps.empty()) scan.copy = &m_sps;
          if (type == kPps && (b & 0x60) != 0 && m_pps.empty()) scan.copy = &m_pps;
        }
      } else if (pending == 2) {
        pending = 0;
        // first_mb_in_slice is ue(v): a leading 1 bit codes 0.
        scan.Nal(codeAt, type, (b & 0x80) != 0);
        scan.HeadByte(b);
      } else if (b == 1 && zeros >= 2) {
        if (scan.inHead) {
          // The start code's zeros went into the header copy.
          const size_t drop = std::min<size_t>(scan.head.size(), static_cast<size_t>(std::min(zeros, 3)));
          scan.head.resize(scan.head.size() - drop);
          scan.inHead = false;
        }
        codeAt = at - static_cast<uint64_t>(std::min(zeros, 3));
        if (scan.copy != nullptr) {
          // The copy took the start code's zeros: give them back.
          std::vector<uint8_t>& set = *scan.copy;
          set.resize(set.size() - std::min<size_t>(set.size(), static_cast<size_t>(std::min(zeros, 3))));
          scan.copy = nullptr;
        }
        seenCode = true;
        pending = 1;
        zeros = 0;
        continue;
      } else {
        scan.HeadByte(b);
      }
      if (scan.copy != nullptr) {
        scan.copy->push_back(b);
        if (scan.copy->size() > kMaxParameterSetSize) scan.copy = nullptr;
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
