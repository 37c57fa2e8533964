#pragma once

// The access units of an H.264 Annex-B elementary stream, found by one scan
// of its start codes and kept in memory: where each unit lies, and whether it
// holds an IDR picture (a point where decoding can start).

#include <cstddef>
#include <cstdint>
#include <vector>

class CMpegFileLoader;

class CH264StreamIndex {
 public:
  struct Unit {
    uint64_t offset = 0;
    uint32_t size = 0;
    bool idr = false;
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
  // The unit decoding must start from to reach unit INDEX: the last IDR unit
  // at or before it, else the first unit.
  size_t EntryBefore(size_t index) const;

 private:
  std::vector<Unit> m_units;
  std::vector<size_t> m_entries;  // indices of the IDR units, ascending
  std::vector<uint8_t> m_sps;
};
