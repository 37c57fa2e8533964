#pragma once

// The per-clip record of the NLE targets and the pieces that fill it from a
// clip's metadata and the format writer information of its media.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/edl/nle/NleTimeline.h"
#include "jobs/metadata/clipinfo/VrkMXFInfoEx.h"
#include "nle_export_export.h"
#include "writers/avid/common/FormatWriterInfo.h"
#include "writers/avid/common/Umid.h"

// One clip as the export targets see it; positions and lengths in frames
// once field counts are halved.
struct _sNLEInfos {
  int videoTrackCount = 0;
  uint32_t duration = 0;
  int codec = 0;
  int videoSystem = 0;
  int pictureWidth = 0;
  int pictureHeight = 0;
  int pictureFormat = 0;  // 1 486 lines, 2 576, 3 720, 4 1080, 17 and 18 the 352-pixel proxies
  int aspectRatio = 0;
  bool frameCounted = false;
  int inPoint = 0;
  std::vector<std::string> videoFileNames;
  std::vector<int64_t> offsetsToFrameIndexes;
  int compressionId = 0;
  int bitrate = 0;
  int markIn = 0;
  int markLength = 0;
  bool stereo = false;
  int audioTrackCount = 0;
  int audioCodec = 0;
  uint32_t audioLength = 0;
  int audioSampleRate = 0;
  int audioBitsPerSample = 16;
  int audioIn = 0;
  std::vector<std::string> audioFileNames;
  int audioMarkIn = 0;
  uint32_t audioMarkLength = 0;
  std::wstring clipName;
  UserComments comments;
  CVrkNLELocators locators;
  std::wstring tapeName = L"Tape";
  bool removed = false;
  std::vector<std::string> trackNames;
  VrkMXFInfoEx info;  // the clip information it was registered with
};

namespace nle_export {

// The DNxHD compression id of a DNxHD clip (codec 5) of 720 progressive or
// 1080 interlaced lines; other clips keep theirs.
NLE_EXPORT_API void SetCompressionId(_sNLEInfos& record, const VrkMXFInfoEx& info);
// Width and height from the record's picture format, codec and video system;
// other formats keep theirs.
NLE_EXPORT_API void SetPictureSize(_sNLEInfos& record);
// Compression id, picture size (the writer's, else from the format), codec,
// bit rate, audio layout, aspect ratio, format and scan.
NLE_EXPORT_API void SetPictureAndAudioDescription(_sNLEInfos& record, const VrkMXFInfoEx& info,
                                                  const IFormatWriterInfo& writer);
// Clip name from the metadata, tape name from the writer (else kept).
NLE_EXPORT_API void SetNames(_sNLEInfos& record, const VrkMXFInfoEx& info, const IFormatWriterInfo& writer);
NLE_EXPORT_API void SetComments(_sNLEInfos& record, const IFormatWriterInfo& writer);
// In point, mark and duration from the metadata's field counts and the
// writer's preroll; halved to frames unless the clip is progressive in a
// field-rate video system.
NLE_EXPORT_API void SetTiming(_sNLEInfos& record, const VrkMXFInfoEx& info, const IFormatWriterInfo& writer);

}  // namespace nle_export

// The Avid target's record: the written samples, the clip's AAF file and
// its UMIDs, made when first asked for.
struct NLE_EXPORT_API AvidNLEInfos : _sNLEInfos {
  int writtenVideoSamples = -1;
  std::string aafFilePath;
  bool checkedIn = false;

  const qvn::avid::Umid* GetMaterialUMID();
  const qvn::avid::Umid* GetTapeUMID();
  // Track 0 only; null for any other track.
  const qvn::avid::Umid* GetVideoUMID(int track);

  std::unique_ptr<qvn::avid::Umid> materialUmid;
  std::unique_ptr<qvn::avid::Umid> videoUmid;
  std::unique_ptr<qvn::avid::Umid> audioUmids[16];
  std::unique_ptr<qvn::avid::Umid> tapeUmid;
};

// A clip group of the Avid target: its UMID and the span of its members.
struct NLE_EXPORT_API AvidGroupRecord {
  AvidGroupRecord();
  // Adds the clip (kept when already there) and widens the span; a start or
  // end of 0 is "not set".
  void AddMember(int32_t clipId, uint32_t start, uint32_t end);

  qvn::avid::Umid umid{};
  bool skip = false;
  std::map<int32_t, std::vector<int32_t>> members;
  uint32_t earliestStart = 0;
  uint32_t latestEnd = 0;
};
