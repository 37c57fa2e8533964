#pragma once

// The access units of an H.264 Annex-B elementary stream, found by one scan
// of its start codes and kept in memory: where each unit lies, and whether it
// holds an IDR picture (a point where decoding can start). A unit is one
// frame: the two field pictures of a field-coded frame share one unit.

#include <cstddef>
#include <cstdint>
#include <vector>

class CMpegFileLoader;

class CH264StreamIndex {
 public:
  // The structure of a unit's first picture.
  struct Picture {
    uint32_t frameNum = 0;
    int structure = 0;  // 0 frame, 1 top field, 2 bottom field
  };
  struct Unit {
    uint64_t offset = 0;
    uint32_t size = 0;
    bool idr = false;
    Picture picture;
    int fields = 0;  // field pictures in the unit: 0 (a coded frame), 1 or 2
  };
  // No unit of a stream is larger than this; a larger one stops the scan.
  static constexpr uint32_t kMaxUnitSize = 64u << 20;
  static constexpr uint32_t kMaxParameterSetSize = 4096;

  // Scans the whole stream. False when it does not begin with a start code,
  // holds no coded picture or carries no sequence parameter set.
  bool Build(CMpegFileLoader& loader);
  void Clear();

  const std::vector<Unit>& Units() const { return m_units; }
  size_t Count() const { return m_units.size(); }
  // The first sequence parameter set: NAL header byte onwards, no start code.
  const std::vector<uint8_t>& SequenceParameterSet() const { return m_sps; }
  // The first picture parameter set, alike; empty when the stream has none.
  const std::vector<uint8_t>& PictureParameterSet() const { return m_pps; }
  // The unit decoding must start from to reach unit INDEX: the last IDR unit
  // at or before it, else the first unit.
  size_t EntryBefore(size_t index) const;

 private:
  std::vector<Unit> m_units;
  std::vector<size_t> m_entries;  // indices of the IDR units, ascending
  std::vector<uint8_t> m_sps;
  std::vector<uint8_t> m_pps;
};
