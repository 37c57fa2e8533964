#pragma once

// The navigation index of a file stream: the kit reports every navigation
// unit of a DVD-Video program stream; when the stream is done, the search
// and synchronisation fields of the packs already written are patched, one
// segment file at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vrktranscoder/encoder/streams/FileHandle.h"

namespace VrkEncoder {

namespace nav_aux {
inline constexpr uint32_t kStart = 0x000F1000;
inline constexpr uint32_t kEntry = 0x000F2000;  // sector, duration, flags
inline constexpr uint32_t kSegmentEnd = 0x000F4000;
inline constexpr uint32_t kDisable = 0x000F8000;
inline constexpr uint32_t kEndInHeader = 0x000E0020;
inline constexpr uint32_t kCell = 0x000E0080;
inline constexpr uint32_t kAddAudio = 0x000E0101;
inline constexpr uint32_t kAudioValue = 0x000E0102;  // table, value
inline constexpr uint32_t kAddSubPicture = 0x000E0201;
inline constexpr uint32_t kSubPictureValue = 0x000E0202;
inline constexpr uint32_t kAudioEnd = 0x000E0203;  // the offset argument
}  // namespace nav_aux

class NavIndex {
 public:
  static constexpr uint32_t kMaxEntries = 50400;
  static constexpr uint32_t kMaxCells = 999;
  static constexpr uint32_t kPackSize = 2048;

  static bool IsNavCode(uint32_t code);
  bool Active() const { return m_active; }
  bool Disabled() const { return m_disabled; }
  // One of the codes above; currentName names the file being written.
  uint32_t Aux(uint32_t offset, uint32_t code, const void* data, uint32_t size, const std::string& currentName);
  // A split opened the next segment file.
  void StartSegment(const std::string& name);
  // Patches every segment's packs; a file that cannot be opened is skipped.
  void FixUp(const std::function<std::unique_ptr<Handle>(const std::string&)>& open) const;

 private:
  struct Segment {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t end = 0;
    std::string name;
  };
  void FixSegment(const Segment& seg, Handle& file) const;
  void PatchPack(uint8_t* pack, uint32_t j, uint32_t c, uint32_t d, uint32_t rs, uint32_t re,
                 uint32_t end) const;

  bool m_active = false;
  bool m_disabled = false;
  bool m_endInHeader = false;
  std::vector<uint32_t> m_sector, m_duration, m_flags;
  std::vector<uint32_t> m_cells;
  std::vector<std::vector<int32_t>> m_audio, m_sub;
  uint32_t m_audioEnd = 0;
  std::vector<Segment> m_segments;
};

}  // namespace VrkEncoder
