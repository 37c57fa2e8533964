#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/edl/nle/NleElements.h"
#include "jobs/edl/nle/NleTimeline.h"
#include "mediavocab/codec/MediaCodes.h"

class VrkMXFInfoEx;

// The timeline and clip-table side of an editing-system processor that the
// EDL processing drives. The processor of the NLE export implements it next
// to CVrkNLEProcessor; the EDL handler finds it on the first destination's
// processor. Results: 0 success, other values the processor's failures.
class IVrkNLETimeline {
 public:
  virtual ~IVrkNLETimeline() = default;

  virtual int32_t AlignAllTracks(int32_t trackCount, int32_t position) = 0;
  virtual int32_t AlignTracks(int32_t first, int32_t last, int32_t position) = 0;
  virtual int32_t AlignTrack(int32_t track, int32_t position) = 0;
  virtual int32_t AddElementToTrack(const _sSeqElem& element, int32_t track, bool fromClip) = 0;
  virtual int32_t CompensateOffset(int32_t track, const _sSeqElem& element) = 0;
  virtual int32_t GetTracksCount() = 0;
  virtual int32_t GetMaxTrackLength() = 0;
  virtual int32_t MuteTrack(int32_t first, int32_t last) = 0;
  // The length of the track's last audio or video element, at most `wanted`
  // when `wanted` is not -1; -1 when the track has none.
  virtual int32_t GetLastAVElementLength(int32_t track, int32_t wanted) = 0;
  virtual std::shared_ptr<CVrkNLEEffect> CreateEffect(int32_t kind) = 0;

  virtual int32_t SetClipInOut(int32_t internalId, int32_t in, int32_t out) = 0;
  virtual int32_t UpdateEDLInternalIDs(const std::map<int32_t, int32_t>& mapping) = 0;
  // The writer file format of the media is `writerFormat`.
  virtual bool IsBackupNeeded(int32_t internalId, const std::string& mediaPath, const VrkMXFInfoEx& clip,
                              int32_t writerFormat) = 0;
  virtual int32_t UseExistingMedia(int32_t internalId) = 0;
  virtual int32_t AddGroup(const std::vector<int32_t>& internalIds) = 0;
  virtual int32_t SetClipTrackNames(int32_t internalId, const std::vector<std::string>& names) = 0;
  virtual int32_t UpdateClipFileNames(int32_t internalId, const std::string& fileName) = 0;
  // The encoder profile XML for sources of that codec; empty when none.
  virtual std::string GetSelectiveTargetProfile(qvn::media::OvxVideoCodec sourceCodec) = 0;
  // Writes the target timeline; 0 on success. A target that writes no
  // timeline of its own refuses with -1.
  virtual int32_t GenerateTimeLine(const sTimeLineInfo* info) {
    (void)info;
    return -1;
  }
};
