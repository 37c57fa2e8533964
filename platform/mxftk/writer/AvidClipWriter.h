#pragma once

// The MXF toolkit stand-in (writer half): Avid OP-Atom clips. A clip is
// described by its package definitions (material package, tape source
// package, one file source package per track, user comments); the clip
// writer creates one clip-wrapped, indexed MXF file per file package and
// takes essence by material track. The user comments are tagged values of
// the material package. Completing rewrites every file's header
// with the final durations (and, when given, updated definitions: names and
// user comments); aborting stops writing and keeps the files, completed
// with what they hold.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform_mxftk_export.h"

namespace qvn::platform::mxftk::avid {

using Umid = std::array<uint8_t, 32>;

struct Rational {
  int32_t num = 25;
  int32_t den = 1;
};

// Essence kinds of a file package.
enum class EssenceKind {
  kPcm,
  kImx30,
  kImx40,
  kImx50,
  kDnxhd720p,   // details.dnxhdCompressionId: 1250, 1251, 1252
  kDnxhd1080i,  // 1241, 1242, 1243
  kDvcproHd1080i50,
  kDvcproHd1080i60,
  kDvcproHd720p50,
  kDvcproHd720p60,
  kDvcpro50,
  kDvcpro25,
  kIecDv25,
  kAvcIntra100_1080i50,
  kAvcIntra100_1080i60,
  kAvcIntra100_720p50,
  kAvcIntra100_720p60,
  kAvcIntra50_1080i50,
  kAvcIntra50_1080i60,
  kAvcIntra50_720p50,
  kAvcIntra50_720p60,
  kMjpeg,  // details.mjpegResolution
  kXdcamHd1080i,
  kXdcamHd720p,
  // Long-GOP H.264 (Annex B byte stream, reordered pictures): the raster
  // family of the clip; details.avc gives the stream's own parameters.
  kAvcLongGop1080i,
  kAvcLongGop1080p,
  kAvcLongGop720p,
  kAvcLongGopSd,  // details.system525
  // MPEG-1 Layer II sound (48 kHz mono), one index entry a written sample,
  // edit units at the track's edit rate.
  kMpeg1Layer2,
};

enum class MjpegResolution { k10_1, k15_1s };

// What the parameter set of a long-GOP H.264 stream says; 0 (or -1) where
// unknown: the kind's raster then, High profile.
struct AvcStreamDetails {
  int profile = 0;  // profile_idc
  int level = 0;    // level_idc
  uint32_t width = 0, height = 0;  // frame, after cropping
  int progressive = -1;            // frame_mbs_only_flag
  int chromaFormat = 1;            // 1 4:2:0, 2 4:2:2
  int bitDepth = 8;
};

struct EssenceDetails {
  uint32_t bitsPerSample = 16;                        // PCM
  MjpegResolution mjpegResolution = MjpegResolution::k10_1;
  uint32_t imxFrameSize = 0;                          // IMX
  uint32_t dnxhdCompressionId = 0;                    // DNxHD
  bool system525 = false;                             // SD rasters: 525 lines (else 625)
  AvcStreamDetails avc;                               // long-GOP H.264
};

struct AvidTrack {
  uint32_t id = 1;
  uint32_t number = 1;
  std::u16string name;
  bool picture = true;
  Rational editRate;
  Umid sourcePackage{};  // all zero: none
  uint32_t sourceTrackId = 0;
  int64_t startPosition = 0;
  int64_t length = 0;  // announced; files record what was written
};

struct AvidPackage {
  Umid umid{};
  std::u16string name;
  int64_t creationTime = 0;  // seconds since 1970 (UTC)
  std::vector<AvidTrack> tracks;
};

struct AvidFilePackage : AvidPackage {
  std::filesystem::path file;
  EssenceKind kind = EssenceKind::kPcm;
  EssenceDetails details;
};

struct AvidPackageDefinitions {
  AvidPackage material;
  AvidPackage tape;
  std::vector<AvidFilePackage> files;
  std::vector<std::pair<std::u16string, std::u16string>> userComments;

  void ClearUserComments() { userComments.clear(); }
  // False for an empty name.
  bool AddUserComment(const std::u16string& name, const std::u16string& value) {
    if (name.empty()) return false;
    userComments.emplace_back(name, value);
    return true;
  }
};

// Project format: 0 PAL (25 Hz family), 1 NTSC.
struct AvidClipSettings {
  std::u16string projectName;
  int32_t projectFormat = 0;
  Rational aspect{4, 3};
  Rational editRate;
  bool dropFrame = false;
};

class AvidClipWriter {
 public:
  virtual ~AvidClipWriter() = default;
  // SAMPLES units of the material track's essence (video: one frame; PCM:
  // samples of one channel); a sample may come in parts, all but the last
  // written with SAMPLES 0. FLAGS and TEMPORALOFFSET go to the sample's
  // index entry (variable-size essence).
  virtual bool WriteSamples(uint32_t materialTrackId, uint32_t samples, const uint8_t* data, uint32_t size,
                            uint8_t flags = 0x80, int8_t temporalOffset = 0) = 0;
  // One whole sample of reordered (long-GOP) essence, stored next, shown at
  // DISPLAYPOSITION (counted in samples from the first of the track): the
  // index entries' temporal offsets are worked out from these positions
  // when the index is written.
  virtual bool WriteReorderedSample(uint32_t materialTrackId, const uint8_t* data, uint32_t size, uint8_t flags,
                                    int64_t displayPosition) = 0;
  // Completes every file (with UPDATED's names and comments when given).
  virtual bool Complete(const AvidPackageDefinitions* updated) = 0;
  // Stops writing; the files stay, completed with what they hold.
  virtual void Abort() = 0;
  virtual std::vector<std::filesystem::path> Files() const = 0;
};

// Null when a file cannot be created, a file package has no track or no
// material track leads to it.
PLATFORM_MXFTK_API std::unique_ptr<AvidClipWriter> CreateAvidClipWriter(const AvidClipSettings& settings,
                                                                        const AvidPackageDefinitions& definitions);

}  // namespace qvn::platform::mxftk::avid
