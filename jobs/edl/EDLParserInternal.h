#pragma once

// Shared by the source files of the vrkedl parser.
#include <cstdint>
#include <vector>

#include "edl/edit.h"
#include "jobs/edl/EDLParserVrkEdl.h"
#include "jobs/edl/nle/NleElements.h"

class COvxGbMetaProcEDLHandler;

namespace qvn::jobedl::parser {

inline constexpr const char* kParsePrefix = "*** COvxGbMetaProcEDLParser_VRKEDL::Parse() :";
inline constexpr const char* kNullElement = "Received invalid (NULL) pointer to VRKEDL::Element.";
inline constexpr const char* kInternalIdKey = "TMP_QVN_MASTER_INTERNAL_ID";

// Element effect types of the EDL.
enum : int32_t {
  kFxMuteOn = 0,
  kFxMuteOff = 1,
  kFxAudioSwap = 2,
  kFxInLevel = 4,
  kFxOutLevel = 5,
  kFxLevel = 6,
  kFxHideOn = 7,
  kFxHideOff = 8,
  kFxTintFade = 11,
  kFxFreeze = 19,
};

}  // namespace qvn::jobedl::parser

struct COvxGbMetaProcEDLParser_VRKEDL::TrackState {
  COvxGbMetaProcEDLHandler* handler = nullptr;
  vrkedl::Edit* edit = nullptr;
  vrkedl::Track* track = nullptr;
  int index = 0;
  int type = vrkedl::kTrackUnset;
  bool updateIds = false;
  std::vector<_sSeqElem> pending;
  int32_t prevAudioTracks = 0;
  int32_t prevAudioBeyond = 0;
  int32_t speedNum = 300;
  int32_t speedDen = 300;
  int32_t first = -1;
  int32_t last = -1;
};
