#pragma once

// The MXF toolkit stand-in (reader half): opens an MXF file, names its
// operational pattern, lists its packages and tracks with their timing,
// reads its picture and sound descriptors and gives each edit unit of the
// essence by offset and size, from the index tables where the essence is
// clip-wrapped. Growing files (no closed footer yet) are reported as such.
// Failures go to an error queue that the caller drains.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform_mxftk_export.h"

namespace qvn::platform::mxftk {

enum class TrackKind : uint8_t { Timecode = 1, Picture = 2, Sound = 3, Data = 4, Other = 255 };

struct TrackInfo {
  TrackKind kind = TrackKind::Other;
  double editRate = 0;
  int64_t origin = 0;
  int64_t start = 0;      // timecode start, in edit units
  int64_t duration = -1;  // -1 when the file does not say
};

struct PackageInfo {
  std::u16string name;
  std::vector<TrackInfo> tracks;
};

struct PictureInfo {
  bool present = false;
  bool mpeg2 = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t aspect = 0;  // 2 4:3, 3 16:9
  int32_t videoDataType = 0;
};

struct SoundInfo {
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;
  uint32_t channels = 0;
};

struct EditUnit {
  uint64_t offset = 0;  // file offset of the unit's bytes
  uint32_t size = 0;
  bool keyFrame = false;  // an I-frame (or a unit of intra-only essence)
  int64_t displayPosition = 0;  // the unit's place in display order
};

class IMxfFile {
 public:
  virtual ~IMxfFile() = default;
  // "OP1a", "OP1b", ..., "OPAtom", or "" when the label is not one of them.
  virtual std::string OperationalPatternName() const = 0;
  virtual bool IsGrowing() const = 0;
  virtual const PackageInfo& MaterialPackage() const = 0;
  virtual const PackageInfo& SourcePackage() const = 0;
  virtual const PictureInfo& Picture() const = 0;
  virtual const std::vector<SoundInfo>& Sounds() const = 0;
  // Picture units in stored order.
  virtual int64_t EditUnitCount() const = 0;
  virtual bool GetEditUnit(int64_t nUnit, EditUnit& unit) const = 0;
  // 0; 1 when fewer bytes than the unit's size could be read; -1 no such unit.
  virtual int ReadEditUnit(int64_t nUnit, std::vector<uint8_t>& bytes) = 0;
  // The unit where decoding of NUNIT starts (its key frame), or -1.
  virtual int64_t DecodeStartOf(int64_t nUnit) const = 0;
};

struct OpenParameters {
  uint32_t bufferBytes = 1u << 20;
};

class IMxfToolkit {
 public:
  virtual ~IMxfToolkit() = default;
  // 0 ready.
  virtual int StartupState() const = 0;
  virtual bool IsError() const = 0;
  virtual std::vector<std::string> TakeErrors() = 0;
  // Null on failure (the reason is queued).
  virtual std::unique_ptr<IMxfFile> Open(const std::string& sPath, const OpenParameters& params) = 0;
};

PLATFORM_MXFTK_API std::shared_ptr<IMxfToolkit> CreateMxfToolkit();

}  // namespace qvn::platform::mxftk
