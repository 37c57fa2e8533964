#pragma once

// Records, timeline elements and a fixed identifier clock for the Final Cut
// target's tests.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "nle/FCP/FcpEffects.h"
#include "nle/FCP/FcpRecords.h"
#include "toolbox/log/CodePage.h"

namespace fcp_test {

// Identifiers from a fixed time and a tick counted from 1000, so documents
// compare with their goldens.
inline nle_fcp::IdClock FixedIds() {
  auto tick = std::make_shared<std::atomic<uint32_t>>(1000);  // processors may take ids on several threads
  return {[] { return 0x5F5E1000u; }, [tick] { return tick->fetch_add(1); }};
}

// A 25-frame clip of 1080 lines: file 100 frames from frame 10, used 10 to 60.
inline std::unique_ptr<_sFCPNLEInfos> Record(const nle_fcp::IdClock& clock, const std::string& name, int video,
                                             int audio, int videoSystem = 3) {
  auto r = std::make_unique<_sFCPNLEInfos>(clock);
  r->clipName = Utf8ToWide(name);
  r->videoTrackCount = video;
  r->audioTrackCount = audio;
  r->videoSystem = videoSystem;
  r->duration = 100;
  r->inPoint = 10;
  r->markIn = 20;
  r->markLength = 50;
  r->pictureWidth = 1920;
  r->pictureHeight = 1080;
  r->pictureFormat = 4;
  r->codec = qvn::media::OvxVideoCodec::kDvcProHdI;
  r->audioBitsPerSample = 24;
  r->audioSampleRate = 48000;
  r->videoFileNames = {"D:\\Media\\" + name + ".mov"};
  r->mappedPath = "file:/Volumes/Media/" + name + ".mov";
  return r;
}

inline std::unique_ptr<_sFCPNLEInfos> Record(const std::string& name, int video, int audio, int videoSystem = 3) {
  return Record({}, name, video, audio, videoSystem);
}

inline _sSeqElem Media(int clip, int length, int start, int kind = _sSeqElem::kVideo) {
  _sSeqElem e;
  e.kind = kind;
  e.mediaId = clip;
  e.length = length;
  e.start = start;
  e.insertion = 0;
  e.name = "clip" + std::to_string(clip);
  return e;
}

inline _sSeqElem Slug(int length, uint32_t colour = 0) {
  _sSeqElem e;
  e.isGenerated = 1;
  e.length = length;
  e.colourMode = colour != 0 ? 1 : 0;
  e.colour = colour;
  return e;
}

inline _sSeqElem Transition(std::shared_ptr<CVrkNLEEffect> effect, int length, int kind = _sSeqElem::kVideoTransition) {
  _sSeqElem e;
  e.kind = kind;
  e.length = length;
  e.effect = std::move(effect);
  return e;
}

}  // namespace fcp_test
