#pragma once

// A data reader over units given in memory, each with its time stamp, for
// the navigators' tests: forward and backward reading, seeks by field,
// skips, a picture format with a phase count, an essence header and a data
// descriptor. Units that do not fit the offered buffer answer 101 with the
// size needed and the reader stays where it is.

#include <cstring>
#include <string>
#include <vector>

#include "vrkdatareader/base/VrkDataReader.h"

namespace sourcetest {

using Bytes = std::vector<uint8_t>;

class ScriptedReader : public CVrkDataReader {
 public:
  // FIELDSPERUNIT: fields a unit advances (2 a frame, 1 a field); PHASES
  // units share a position.
  ScriptedReader(std::vector<Bytes> units, VrkTbx::VideoSystem system, int fieldsPerUnit, int phases = 1)
      : CVrkDataReader(1, 0, "scripted"), units(std::move(units)), m_system(system), m_fieldsPerUnit(fieldsPerUnit),
        m_phases(phases) {}

  bool IsOpen() override { return true; }
  int32_t Close() override { return 0; }
  int32_t GetInOut(uint32_t* in, uint32_t* out, int32_t* system) override {
    *in = 0;
    *out = uint32_t(units.size()) * uint32_t(m_fieldsPerUnit) / uint32_t(m_phases);
    *system = m_system;
    return 0;
  }
  int32_t GetPictureFormat(int32_t* phases, int32_t*, uint8_t* aspect) override {
    if (phases != nullptr) *phases = m_phases;
    if (aspect != nullptr) *aspect = 2;
    return 0;
  }
  // Like the QuickTime reader: the size, and a copy the caller deletes.
  int32_t GetEssenceHeader(void** header) override {
    if (essenceHeader.empty()) {
      *header = nullptr;
      return 0;
    }
    auto* copy = new uint8_t[essenceHeader.size()];
    std::memcpy(copy, essenceHeader.data(), essenceHeader.size());
    *header = copy;
    return int32_t(essenceHeader.size());
  }
  // Like the maker's reader: a zero-ended copy the caller deletes.
  bool GetDataDescriptor(void** data, int32_t* size) override {
    if (descriptor.empty()) return false;
    auto* copy = new char[descriptor.size() + 1];
    std::memcpy(copy, descriptor.c_str(), descriptor.size() + 1);
    *data = copy;
    if (size != nullptr) *size = int32_t(descriptor.size());
    return true;
  }
  int32_t GoToDataStart() override {
    m_pos = 0;
    return 0;
  }
  int32_t GoToDataEnd() override {
    m_pos = units.size();
    return 0;
  }
  int32_t GoToFieldOffset(int32_t field, int32_t* reached) override {
    const size_t at = size_t(field) * size_t(m_phases) / size_t(m_fieldsPerUnit);
    if (field < 0 || at > units.size()) return -1;
    m_pos = at;
    if (reached != nullptr) *reached = field;
    return 0;
  }
  int32_t SkipNextData() override {
    if (m_pos >= units.size()) return 100;
    ++m_pos;
    ++skipped;
    return 0;
  }
  int32_t SkipPrevData() override {
    if (m_pos == 0) return 100;
    --m_pos;
    ++skipped;
    return 0;
  }
  int32_t GetNextData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) override {
    if (m_pos >= units.size()) return 100;
    const int32_t r = Give(m_pos, data, capacity, size, time);
    if (r == 0) ++m_pos;
    return r;
  }
  int32_t GetPrevData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) override {
    if (m_pos == 0) return 100;
    const int32_t r = Give(m_pos - 1, data, capacity, size, time);
    if (r == 0) --m_pos;
    return r;
  }

  // Seconds of unit I: its position plus its phase.
  double TimeOf(size_t i) const {
    const double field = m_system == VrkTbx::VS_NTSC ? 1001.0 / 60000.0 : 0.02;
    const size_t frame = i / size_t(m_phases);
    const size_t phase = i % size_t(m_phases);
    return (double(frame) * m_fieldsPerUnit + double(phase) / m_phases) * field;
  }

  std::vector<Bytes> units;
  std::vector<uint8_t> essenceHeader;
  std::string descriptor;
  std::vector<uint32_t> offered;  // the capacity of every read
  int skipped = 0;

 private:
  int32_t Give(size_t i, uint8_t** data, uint32_t capacity, uint32_t* size, double* time) {
    const Bytes& u = units[i];
    offered.push_back(capacity);
    *size = uint32_t(u.size());
    *time = TimeOf(i);
    if (u.size() > capacity) return 101;
    if (!u.empty()) std::memcpy(*data, u.data(), u.size());
    return 0;
  }
  VrkTbx::VideoSystem m_system;
  int m_fieldsPerUnit;
  int m_phases;
  size_t m_pos = 0;
};

}  // namespace sourcetest
