#pragma once

// The clip records of the NLE targets: what every target keeps of a clip,
// and the Avid target's record from which the AAF writer builds the clip's
// mobs (it owns the clip's UMIDs).

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/edl/nle/NleTimeline.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/codec/MediaCodes.h"
#include "writers/avid/common/UserComments.h"
#include "writers/avid/common/Umid.h"

// One clip as the export targets see it; positions and lengths in frames
// once field counts are halved.
struct _sNLEInfos {
  int videoTrackCount = 0;
  uint32_t duration = 0;
  qvn::media::OvxVideoCodec codec = qvn::media::OvxVideoCodec::kNotSet;  // the clip record's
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
  qvn::media::WriterAudioCodec audioCodec = qvn::media::WriterAudioCodec::kPcm;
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

// The Avid target's record: the written samples, the clip's AAF file and
// its UMIDs, made when first asked for.
struct AvidNLEInfos : _sNLEInfos {
  int writtenVideoSamples = -1;
  uint32_t position = 0;  // in a group: the first frame, on the group's scale
  std::string aafFilePath;
  bool checkedIn = false;

  const qvn::avid::Umid* GetMaterialUMID() { return Lazily(materialUmid); }
  const qvn::avid::Umid* GetTapeUMID() { return Lazily(tapeUmid); }
  // Track 0 only; null for any other track.
  const qvn::avid::Umid* GetVideoUMID(int track) { return track == 0 ? Lazily(videoUmid) : nullptr; }

  std::unique_ptr<qvn::avid::Umid> materialUmid;
  std::unique_ptr<qvn::avid::Umid> videoUmid;
  std::unique_ptr<qvn::avid::Umid> audioUmids[16];
  std::unique_ptr<qvn::avid::Umid> tapeUmid;

 private:
  static const qvn::avid::Umid* Lazily(std::unique_ptr<qvn::avid::Umid>& slot) {
    if (!slot) slot = std::make_unique<qvn::avid::Umid>(qvn::avid::GetUniqueUmid());
    return slot.get();
  }
};

// A clip group of the Avid target: its UMID, the span of its members and,
// per member clip index, the member's track map (track number from 1, video
// first, to the slot id the group's track composition gave it).
struct AvidGroupRecord {
  AvidGroupRecord() : umid(qvn::avid::GetUniqueUmid()) {}
  // Adds the clip (kept when already there) and widens the span; a start or
  // end of 0 is "not set".
  void AddMember(int32_t clipId, uint32_t start, uint32_t end) {
    members.try_emplace(clipId);
    earliestStart = earliestStart == 0 ? start : std::min(earliestStart, start);
    latestEnd = latestEnd == 0 ? end : std::max(latestEnd, end);
  }

  qvn::avid::Umid umid{};
  bool skip = false;
  std::map<int32_t, std::map<int32_t, int32_t>> members;
  uint32_t earliestStart = 0;
  uint32_t latestEnd = 0;
};
