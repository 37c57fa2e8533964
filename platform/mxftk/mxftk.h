#pragma once

// The MXF toolkit stand-in (reader half): opens an MXF file, names its
// operational pattern, lists its packages and tracks with their timing,
// reads its picture and sound descriptors and gives each edit unit of the
// essence by offset and size, from the index tables where the essence is
// clip-wrapped. Growing files (no closed footer yet) are reported as such.
// Failures go to an error queue that the caller drains.
// The writer half (OP1a files, the toolkit's error log) is in
// platform/mxftk/writer/MxfWriter.h.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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

// Essence kinds of a picture descriptor.
inline constexpr int32_t kEssenceOther = 0;
inline constexpr int32_t kEssenceMpeg2Video = 7;

struct PictureInfo {
  bool present = false;
  bool mpeg2 = false;
  int32_t essenceKind = kEssenceOther;
  // The coding label names an I-frame-only MPEG-2 coding (D-10 among them).
  bool intraOnly = false;
  uint32_t width = 0;   // stored
  uint32_t height = 0;  // stored
  uint32_t displayWidth = 0;
  uint32_t displayHeight = 0;
  // 0 when the stored picture is a whole frame, 1 when it is a field.
  int32_t fieldStructure = 0;
  int32_t frameLayout = -1;  // as stored (0 full frame, 1 separate fields, 2 single field, 3 mixed, 4 segmented)
  uint8_t aspect = 0;        // 2 4:3, 3 16:9
  double aspectRatio = 0;    // 0 when the descriptor has none
  int32_t videoDataType = 0;  // the descriptor's code, from its coding label
};

// One identification set of the file.
struct Identification {
  std::u16string applicationSupplierName;
  std::u16string applicationName;
  std::u16string applicationPlatform;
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

  virtual const std::vector<Identification>& Identifications() const = 0;
  // Origin of the source package's first essence track; INT64_MAX when the
  // file has no source package track.
  virtual int64_t SourceOrigin() const = 0;
  // Sound streams in track order (frame-wrapped elements of one track
  // number each), with the same unit numbering as the picture.
  virtual size_t SoundStreamCount() const = 0;
  virtual int64_t SoundUnitCount(size_t nStream) const = 0;
  // 0; 1 short read; -1 no such unit or stream.
  virtual int ReadSoundUnit(size_t nStream, int64_t nUnit, std::vector<uint8_t>& bytes) = 0;
  // Picture units a growing file holds now: complete elements, index
  // entries whose bytes are present, or bytes present / constant unit size.
  // -1 when nothing can be estimated.
  virtual int64_t EstimatedDuration() const = 0;
  // Reads the file again as it is now (a growing file may have grown or been
  // closed). False when it can no longer be read; the state is then kept.
  virtual bool Refresh() = 0;
};

// The members of one OP-Atom clip, kept in step.
class IMxfOpAtomSet {
 public:
  virtual ~IMxfOpAtomSet() = default;
  virtual void Add(IMxfFile* pFile) = 0;
  virtual size_t Count() const = 0;
  // True when the members share the clip's rate (their timecode tracks'); the
  // common length is then the shortest member's, in units of that rate.
  virtual bool Synchronise() = 0;
  virtual int64_t CommonLength() const = 0;
};

// The bytes of an opened file, read at an offset.
class IMxfByteSource {
 public:
  virtual ~IMxfByteSource() = default;
  // The file's size now (a growing file grows); -1 when it cannot be told.
  virtual int64_t Size() = 0;
  // Reads up to N bytes at OFFSET into P: the count read, fewer than N only
  // at the end of the file or on a failure.
  virtual size_t ReadAt(uint64_t nOffset, void* p, size_t n) = 0;
};

// The local file at PATH, read with pread; null when it cannot be opened.
PLATFORM_MXFTK_API std::unique_ptr<IMxfByteSource> OpenLocalByteSource(const std::string& sPath);

using ByteSourceOpener = std::function<std::unique_ptr<IMxfByteSource>(const std::string& sPath)>;

// Open parameters by their registry names ("TrimlockMinimumReadSize", ...)
// with the log file of the toolkit (already mapped to a local path; empty:
// no log).
struct OpenParameters {
  // Bytes of the read-ahead window, unless "TrimlockMinimumReadSize" says.
  uint32_t bufferBytes = 1u << 20;
  std::map<std::string, int64_t> values;
  std::filesystem::path logPath;
  // The path as the toolkit's errors and log show it: a caller that may be
  // given an address with a password puts its masked form here. Empty: the
  // path itself.
  std::string shownPath;
  // How the file's bytes are opened (again at each refresh); empty: the
  // local file.
  ByteSourceOpener openSource;
};

// The toolkit's log file, "C:\VrkLogs\MXFTk\mxftk.log" below the data root.
PLATFORM_MXFTK_API std::filesystem::path TrimlockLogPath();

class IMxfToolkit {
 public:
  virtual ~IMxfToolkit() = default;
  // 0 ready.
  virtual int StartupState() const = 0;
  // Checked under a process-wide lock, as every user of the toolkit shares it.
  virtual bool IsError() const = 0;
  // False for 0 or sizes above 1 GiB.
  virtual bool SetBufferSize(uint32_t nBytes) = 0;
  virtual std::unique_ptr<IMxfOpAtomSet> CreateOpAtomSet() = 0;
  virtual std::vector<std::string> TakeErrors() = 0;
  // Null on failure (the reason is queued).
  virtual std::unique_ptr<IMxfFile> Open(const std::string& sPath, const OpenParameters& params) = 0;
};

PLATFORM_MXFTK_API std::shared_ptr<IMxfToolkit> CreateMxfToolkit();

}  // namespace qvn::platform::mxftk
