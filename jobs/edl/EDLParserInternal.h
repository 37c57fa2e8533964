/*
 * Holds the message texts, the metadata key and the per-track state that the parser's methods
 * share while they work through a track.
 */
#pragma once

// Shared by the source files of the vrkedl parser.
#include <cstdint>
#include <vector>

#include "edl/edit.h"
#include "jobs/edl/EDLParserVrkEdl.h"
#include "jobs/edl/nle/NleElements.h"
#include "mediavocab/codec/MediaCodes.h"

class COvxGbMetaProcEDLHandler;

namespace qvn::jobedl::parser {

inline constexpr const char* kParsePrefix = "*** COvxGbMetaProcEDLParser_VRKEDL::Parse() :";
inline constexpr const char* kNullElement = "Received invalid (NULL) pointer to VRKEDL::Element.";
// UpdateSourceEDL reads the internal id under this key, then erases the entry.
inline constexpr const char* kInternalIdKey = "TMP_QVN_MASTER_INTERNAL_ID";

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
  // Outside timeline mode, ProcessTransition passes this on as the longest an audio mix after the
  // cut may be.
  int32_t prevAudioBeyond = 0;
  int32_t speedNum = 300;
  int32_t speedDen = 300;
  int32_t first = -1;
  int32_t last = -1;
};
