/*
 * Turns the transitions and effects of a parsed EDL into work for the handler: transitions become
 * entries in a pending list, clip effects become calls on the clip element. ProcessTransition
 * decides what may come before the first track, then hands over to AddTransitionEffectToList,
 * which builds the effect object and appends it. ProcessElementEffect works out position and
 * length once, then branches on the effect type. Both paths read their parameters through the same
 * helpers, where a missing flag is false, a missing number is 0 and a duration of -1 means none
 * was found.
 */
#include <algorithm>

#include "edl/track_items.h"
#include "edl/values.h"
#include "jobs/edl/EDLHandler.h"
#include "jobs/edl/EDLParserInternal.h"
#include "jobs/edl/EDLParserVrkEdl.h"
#include "mediavocab/codes/XStatusCodes.h"

using qvn::jobedl::CEDLElement;
using qvn::jobedl::EdlLog;
using namespace qvn::jobedl::parser;
using qvn::media::EdlClipEffect;

namespace {

constexpr const char* kListPrefix = "*** COvxGbMetaProcEDLParser_VRKEDL::AddTransitionEffectToList() :";

// Takes a null dictionary, so code handling a transition without parameters needs no check of its
// own. A null result means either no dictionary or no such name.
const vrkedl::Value* Find(const vrkedl::Dictionary* parameters, const char* name) {
  return parameters != nullptr ? parameters->Find(name) : nullptr;
}

// Packs red into the low byte, then green, then blue: red 255, green 128 and blue 0 give 0x80FF.
// When the parameter is missing or is not a Color the outputs are left alone, so values the caller
// sets beforehand act as defaults.
bool ColourOf(const vrkedl::Dictionary* parameters, const char* name, uint32_t& colour, uint8_t& alpha) {
  const auto* c = dynamic_cast<const vrkedl::Color*>(Find(parameters, name));
  if (c == nullptr) return false;
  colour = uint32_t{c->red} | uint32_t{c->green} << 8 | uint32_t{c->blue} << 16;
  alpha = c->alpha;
  return true;
}

// Relies on the audio transition values lying in one unbroken run from kAudioCut to kAudioFade. An
// audio type numbered outside it would be treated as video.
bool IsAudioTransition(int32_t type) { return type >= vrkedl::kAudioCut && type <= vrkedl::kAudioFade; }

}  // namespace

// A missing flag is false without a log line; a value of another type is also false but leaves a
// warning.
bool COvxGbMetaProcEDLParser_VRKEDL::GetFlagParam(const vrkedl::Dictionary* parameters, const std::string& name) {
  const vrkedl::Value* v = parameters != nullptr ? parameters->Find(name) : nullptr;
  if (v == nullptr) return false;
  if (const auto* b = dynamic_cast<const vrkedl::Bool*>(v)) return b->value;
  LOG4CXX_WARN(EdlLog(), "Bad type parametter in EDL");
  return false;
}

// Gives 0 for a missing parameter, for a wrong type and for a real 0 alike. A caller that must
// tell them apart looks the name up with Find first, as ComputeEffectDuration does.
int32_t COvxGbMetaProcEDLParser_VRKEDL::GetIntParam(const vrkedl::Dictionary* parameters, const std::string& name) {
  const vrkedl::Value* v = parameters != nullptr ? parameters->Find(name) : nullptr;
  if (v == nullptr) return 0;
  if (const auto* i = dynamic_cast<const vrkedl::Integer*>(v)) return static_cast<int32_t>(i->value);
  LOG4CXX_WARN(EdlLog(), "Bad type parametter in EDL");
  return 0;
}

// Returns the length, or -1 when none is known. The alignment codes are 1 for before, 2 for after
// and 3 for centred. The alignment is left untouched when nothing decides it, so the caller has to
// set it beforehand.
int32_t COvxGbMetaProcEDLParser_VRKEDL::ComputeEffectDuration(const vrkedl::Dictionary* parameters, int32_t* alignment) {
  if (parameters == nullptr) return -1;
  int32_t duration = -1;
  if (const auto* d = dynamic_cast<const vrkedl::Integer*>(parameters->Find("duration")))
    duration = static_cast<int32_t>(d->value);
  // The offsets, when accepted, override the plain duration. Both clips must carry the same pair:
  // in -10 and out 10 give length 20, centred; in -20 and out 0 give 20, before; in 0 and out 15
  // give 15, after. For other combinations the duration read above stays.
  if (parameters->Find("offset_in_left_clip") != nullptr) {
    const int32_t lin = GetIntParam(parameters, "offset_in_left_clip");
    const int32_t lout = GetIntParam(parameters, "offset_out_left_clip");
    const int32_t rin = GetIntParam(parameters, "offset_in_right_clip");
    const int32_t rout = GetIntParam(parameters, "offset_out_right_clip");
    const bool symmetric = rin == lin && rout == lout;
    const bool centred = lin + lout == 0 && rin + rout == 0;
    const bool before = lout == 0 && rout == 0;
    const bool after = lin == 0 && rin == 0;
    if (symmetric && (centred || before || after)) {
      duration = lout - lin;
      // Before is tested first, so four zero offsets, which meet all three conditions, give
      // alignment 1 with length 0.
      if (alignment != nullptr) *alignment = before ? 1 : after ? 2 : 3;
    } else {
      LOG4CXX_WARN(EdlLog(), "Asymmetric or not centred audio Mix not supported!");
    }
  }
  const vrkedl::Value* in = parameters->Find("part_in");
  const vrkedl::Value* out = parameters->Find("part_out");
  const int32_t partIn = in != nullptr ? GetIntValue(in) : -1;
  const int32_t partOut = out != nullptr ? GetIntValue(out) : -1;
  // An explicit position beats the alignment found from the offsets. Without an alignment output
  // the whole step is skipped, so clip effects get a duration that part_in and part_out have not
  // touched.
  if (alignment != nullptr) {
    if (const auto* position = dynamic_cast<const vrkedl::String*>(parameters->Find("position"))) {
      const std::string& p = position->text;
      if (p == "BEFORE" || p == "before") *alignment = 1;
      else if (p == "AFTER" || p == "after") *alignment = 2;
      else if (p == "CENTER" || p == "center" || p == "CENTERED" || p == "centered") *alignment = 3;
      if (*alignment == 1 && partOut != -1) duration -= partOut;
      else if ((*alignment == 2 || *alignment == 3) && partIn != -1) duration = partIn;
    }
  }
  return duration;
}

// Appends at most one element to pending. Only a null handler or transition is returned as an
// error. A transition that is unsupported, on the wrong kind of track or impossible to create
// leaves the list as it was and still returns 0, so parsing goes on.
int COvxGbMetaProcEDLParser_VRKEDL::AddTransitionEffectToList(COvxGbMetaProcEDLHandler* handler,
                                                              vrkedl::TransitionEffect* transition,
                                                              std::vector<_sSeqElem>& pending, int trackType,
                                                              int32_t fieldsAvailable) {
  if (handler == nullptr || transition == nullptr)
    return SetError(kListPrefix, XStatus_EdlEffectError, -1,
                    "NULL reference provided when adding transition effect to list");
  _sSeqElem element;
  element.kind = _sSeqElem::kVideoTransition;
  element.length = 0;
  element.mediaId = -1;
  element.groupId = -1;
  const vrkedl::Dictionary* parameters = transition->parameters.get();
  int32_t alignment = 0;
  int32_t length = 0;
  bool mixStill = false;
  if (parameters != nullptr) {
    length = ComputeEffectDuration(parameters, &alignment);
    // An unknown length becomes 0, which turns an audio mix into a hard cut further down.
    if (length == -1) length = 0;
    mixStill = GetFlagParam(parameters, "mixstill");
  }
  const int32_t type = transition->type;
  // Alignment is still 0 here when the parameters gave none, and the dip to colour accepts that
  // too.
  const bool supported = type == vrkedl::kVideoMix || (type >= 1 && type <= 6) || (type >= 8 && type <= 11) ||
                         (type == vrkedl::kDipToColor && alignment >= 0 && alignment <= 4);
  if (!supported) return 0;
  const bool audio = IsAudioTransition(type);
  // Only a track known to be video or audio filters here. A track of another type, such as unset,
  // takes both kinds.
  if (audio && trackType == vrkedl::kTrackVideo) {
    LOG4CXX_WARN(EdlLog(), "Ignoring audio transition effect in video track");
    return 0;
  }
  if (!audio && trackType == vrkedl::kTrackAudio) {
    LOG4CXX_WARN(EdlLog(), "Ignoring video transition effect in audio track");
    return 0;
  }
  std::shared_ptr<CVrkNLEEffect> made;
  // Keeps the new effect in made and returns a typed pointer into it, valid only while made holds
  // the object. If the handler gives no transition effect, made is cleared and the error recorded,
  // so nothing is appended at the end.
  auto create = [&](int32_t kind, const char* failure) -> CVrkNLETransitionEffect* {
    made = handler->CreateEffect(kind);
    auto* t = dynamic_cast<CVrkNLETransitionEffect*>(made.get());
    if (t == nullptr) {
      made.reset();
      SetError(kParsePrefix, XStatus_EdlEffectError, -1, "%s", failure);
    }
    return t;
  };
  switch (type) {
    case vrkedl::kAudioMix:
    case vrkedl::kAudioMicroMix: {
      // A mix placed after the cut may not run longer than the fields available: length 25 with 10
      // available is shortened to 10. The value -1 switches the limit off.
      if (fieldsAvailable != -1 && alignment == 2 && fieldsAvailable < length) {
        LOG4CXX_WARN(EdlLog(), "WARNING !!! Not enough fields available for 'audio mix after' ["
                                   << fieldsAvailable << " on " << length << "], using maximum available ["
                                   << fieldsAvailable << "]");
        length = fieldsAvailable;
      }
      // Has to follow the limit above, since 0 fields available also ends in a hard cut. The
      // element length then stays 0.
      if (length == 0) {
        create(kFxHardCut, "Failed to create hard cut instead of audio mix effect ! Skipping.");
      } else if (auto* t = create(kFxAudioMix, "Failed to create audio mix effect ! Skipping.")) {
        t->alignment = alignment;
        t->duration = length;
        element.length = length;
      }
      break;
    }
    case vrkedl::kAudioFade: {
      if (auto* t = create(kFxAudioFade, "Failed to create audio fade effect ! Skipping.")) {
        // A fade is described by its two parts, not by alignment and length: part_in 10 and
        // part_out 15 give duration 25. A duration parameter has no influence here.
        t->alignment = CVrkNLETransitionEffect::kInParts;
        t->firstPart = GetIntParam(parameters, "part_in");
        t->secondPart = GetIntParam(parameters, "part_out");
        t->duration = t->firstPart + t->secondPart;
        element.length = t->duration;
      }
      break;
    }
    case vrkedl::kVideoMix: {
      if (auto* t = create(kFxVideoMix, "Failed to create video mix effect ! Skipping.")) {
        t->mixStill = mixStill;
        t->alignment = alignment;
        t->duration = length;
        element.length = length;
      }
      break;
    }
    case vrkedl::kVideoWipeLR:
    case vrkedl::kVideoWipeRL:
    case vrkedl::kVideoWipeUD:
    case vrkedl::kVideoWipeDU: {
      if (auto* t = create(kFxVideoWipe, "Failed to create video wipe effect ! Skipping.")) {
        t->mixStill = mixStill;
        t->alignment = alignment;
        t->duration = length;
        element.length = length;
        // kVideoWipeLR gives 1 and the other wipes follow by their distance from it, so the order
        // of these enum values matters.
        t->direction = type - vrkedl::kVideoWipeLR + 1;
        // The line width is a percentage of the target picture width: 2 on a picture 1920 wide
        // gives 38.4, cut to 38.
        if (const vrkedl::Value* width = Find(parameters, "linewidth"))
          t->lineWidth = static_cast<int32_t>(GetRealValue(width) * handler->GetTargetPictureWidth() / 100);
        ColourOf(parameters, "color", t->colour, t->alpha);
        const auto* mode = dynamic_cast<const vrkedl::String*>(Find(parameters, "mode"));
        // Only the exact lower case text "fade" selects 2. Anything else, including no mode at
        // all, gives 1.
        t->mode = mode != nullptr && mode->text == "fade" ? 2 : 1;
      }
      break;
    }
    case vrkedl::kDipToColor: {
      const int32_t first = GetIntValue(Find(parameters, "part_in"));
      const int32_t second = GetIntValue(Find(parameters, "part_out"));
      const vrkedl::Value* d = Find(parameters, "duration");
      // Without a duration parameter the sum of the parts stands in, so the sum check below can
      // fail only on an explicit duration. Parts 10 and 15 pass with 25 and are dropped with 30.
      const int32_t duration = d != nullptr ? GetIntValue(d) : first + second;
      uint32_t colour = 0;
      uint8_t alpha = 255;
      ColourOf(parameters, "color", colour, alpha);
      auto* t = create(kFxDipToColour, "Failed to create video dip to color effect ! Skipping.");
      if (t == nullptr) break;
      if (first == 0 && second == 0) {
        LOG4CXX_WARN(EdlLog(), "Transition not supported");
        // Clearing made is what drops the transition, because the code after the switch appends
        // only when it is set.
        made.reset();
      } else if (first + second != duration) {
        LOG4CXX_WARN(EdlLog(), "Transition not supported. PartIn+PartOut!=Duration");
        made.reset();
      } else {
        t->alignment = CVrkNLETransitionEffect::kInParts;
        t->firstPart = first;
        t->secondPart = second;
        t->colour = colour;
        t->alpha = alpha;
        t->duration = duration;
        element.length = duration;
      }
      break;
    }
    default:
      break;  // cuts make no effect
  }
  if (made) {
    // The kind was preset to video, so only audio needs changing. A hard cut made from an audio
    // mix counts as audio too.
    if (audio) element.kind = _sSeqElem::kAudioTransition;
    element.effect = made;
    pending.push_back(element);
  }
  return 0;
}

int COvxGbMetaProcEDLParser_VRKEDL::ProcessTransition(TrackState& state, vrkedl::TransitionEffect& transition) {
  // Timeline mode passes -1, so audio mixes are never shortened to the available fields there.
  const int32_t fields = m_timelineMode ? -1 : state.prevAudioBeyond;
  // With no track in the handler yet there is no earlier material to mix from, so only audio fades
  // and dips to colour go on.
  if (state.handler->GetTracksCount() <= 0) {
    if (transition.type != vrkedl::kAudioFade && transition.type != vrkedl::kDipToColor) return 0;
    // The part before the cut has nothing to act on here, so it is set to 0. This changes the
    // transition's own parameters, not a copy. A part_in that is absent is not added.
    if (transition.parameters && transition.parameters->Find("part_in") != nullptr) {
      auto zero = std::make_unique<vrkedl::Integer>();
      zero->value = 0;
      transition.parameters->Set("part_in", std::move(zero));
    }
    if (AddTransitionEffectToList(state.handler, &transition, state.pending, state.type, fields) != 0)
      return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                      "Error processing transition effect (on first element)");
    return 0;
  }
  if (AddTransitionEffectToList(state.handler, &transition, state.pending, state.type, fields) != 0)
    return SetError(kParsePrefix, XStatus_EdlEffectError, -1, "Error processing transition effect");
  return 0;
}

// The caller decides silencedBySwap, which makes the audio level effects do nothing while other
// effects still apply. An effect type without a case returns 0 and leaves no log line.
int COvxGbMetaProcEDLParser_VRKEDL::ProcessElementEffect(TrackState& state, const vrkedl::Effect& effect,
                                                         CEDLElement& clip, bool silencedBySwap) {
  const vrkedl::Dictionary* parameters = effect.parameters.get();
  int32_t duration = parameters != nullptr ? ComputeEffectDuration(parameters, nullptr) : -1;
  // An effect without a duration takes the full video length of the clip.
  if (duration == -1) duration = clip.videoLength;
  int32_t position = clip.in;
  if (effect.start != vrkedl::kNotSet && effect.start != -1) {
    // The start is counted without the extension, so the extension is added first. With in 100,
    // extensionBefore 10 and start 20, shifted is 30 and the position becomes 130. A start equal
    // to the clip length is still accepted.
    const int32_t shifted = effect.start + clip.extensionBefore;
    if (shifted > clip.videoLength) {
      return SetError(kParsePrefix, XStatus_EdlEffectError, -1, "Invalid effect start value [%ld] for clip [%s]",
                      static_cast<long>(shifted), clip.name.c_str());
    }
    position = shifted + clip.in;
    // An effect at the very start of the unextended clip is pulled back to cover the extension as
    // well: with in 100, extensionBefore 10 and start 0, the position goes from 110 to 100.
    if (clip.extensionBefore != 0 && position == clip.in + clip.extensionBefore) position = clip.in;
  }
  switch (effect.type) {
    case EdlClipEffect::kAudioMuteOn:
    case EdlClipEffect::kAudioMuteOff: {
      const bool mute = effect.type == EdlClipEffect::kAudioMuteOn;
      const char* onOff = mute ? "ON" : "OFF";
      // On a track of unset type the mute goes to each audio track of the clip, counted from 1.
      // Otherwise only the track being processed is touched.
      if (state.type == vrkedl::kTrackUnset) {
        for (int k = 1; k <= clip.audioTrackCount; ++k) {
          if (clip.SetAudioMute(position, k, duration, mute) != 0) {
            return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                            "Failed to add audio mute [%s] to whole clip ! [Track %d - %ld - %ld]", onOff, k,
                            static_cast<long>(position), static_cast<long>(duration));
          }
        }
      } else if (clip.SetAudioMute(position, state.index, duration, mute) != 0) {
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                        "Failed to add audio mute [%s] to single track ! [Track %d - %ld - %ld]", onOff, state.index,
                        static_cast<long>(position), static_cast<long>(duration));
      }
      return 0;
    }
    case EdlClipEffect::kAudioSwap: {
      if (parameters == nullptr) {
        LOG4CXX_WARN(EdlLog(), "WARNING !!! No audio matrix provided ! Skipping.");
        return 0;
      }
      const auto* matrix = dynamic_cast<const vrkedl::Array*>(parameters->Find("matrix"));
      if (matrix == nullptr)
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1, "Could not find audio matrix for audio swap effect");
      // Entry i names the source for track i + 1, and source 0 means silence. A matrix of 2, 1, 0
      // asks for source 2 on track 1, source 1 on track 2 and a mute on track 3.
      for (size_t i = 0; i < matrix->values.size(); ++i) {
        const int k = static_cast<int>(i) + 1;
        const int32_t source = GetIntValue(matrix->values[i].get());
        // An entry outside the clip's tracks is skipped with a warning, and the rest of the matrix
        // still applies.
        if (source > clip.audioTrackCount || k > clip.audioTrackCount) {
          LOG4CXX_WARN(EdlLog(), "Audio swap : skipping map [" << k << " <- " << source << "] (invalid channel - max "
                                                                 << clip.audioTrackCount << ")");
          continue;
        }
        if (source == 0) {
          if (clip.SetAudioMute(position, k, duration, true) != 0) {
            return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                            "Failed to add audio mute when swapping with 0 ! [Track %d - %ld - %ld]", k,
                            static_cast<long>(position), static_cast<long>(duration));
          }
        } else if (clip.SwapAudio(source, k, position, duration, state.handler) != 0) {
          return SetError(kParsePrefix, XStatus_EdlEffectError, -1, "Failed to swap audio ! [%d - %d - %ld - %ld]", k,
                          source, static_cast<long>(position), static_cast<long>(duration));
        }
      }
      return 0;
    }
    case EdlClipEffect::kAudioInLevel:
    case EdlClipEffect::kAudioOutLevel:
    case EdlClipEffect::kAudioLevel: {
      if (silencedBySwap) return 0;
      if (parameters == nullptr) {
        LOG4CXX_WARN(EdlLog(), "WARNING !!! No audio control points found. Skipping audio level effect.");
        return 0;
      }
      // The in and out level effects carry one value per track under "matrix". The plain level
      // effect has its value under "level", and the first entry serves all tracks.
      const bool perTrack = effect.type != EdlClipEffect::kAudioLevel;
      const auto* points = dynamic_cast<const vrkedl::Array*>(parameters->Find(perTrack ? "matrix" : "level"));
      if (points == nullptr || points->values.empty())
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                        "Could not find audio control points matrix for audio level effect");
      // Outside timeline mode, or on a track of unset type, the same level is also set at the end
      // of the clip. In timeline mode on a typed track only the point at the effect's position is
      // written.
      const bool atEnd = !m_timelineMode || state.type == vrkedl::kTrackUnset;
      for (int k = 1; k <= clip.audioTrackCount; ++k) {
        // A matrix shorter than the track count leaves the remaining tracks without a point from
        // this effect.
        if (perTrack && static_cast<size_t>(k) > points->values.size()) break;
        // The division cuts towards zero, so -1850 becomes -18.
        const int32_t level = GetIntValue(points->values[perTrack ? k - 1 : 0].get()) / 100;
        if (clip.SetLevelPoint(k, position, level) != 0)
          return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                          "Failed to add audio level to track [Track %d - %ld]", k, static_cast<long>(level));
        if (atEnd && clip.SetLevelPoint(k, clip.in + clip.videoLength, level) != 0) {
          return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                          "Failed to add audio level to end of track (PL mode) [Track %d - %ld]", k,
                          static_cast<long>(level));
        }
      }
      return 0;
    }
    case EdlClipEffect::kVideoHideOn:
    case EdlClipEffect::kVideoHideOff: {
      const bool hide = effect.type == EdlClipEffect::kVideoHideOn;
      // A hide switch takes only a position, so the duration worked out above plays no part.
      if (clip.AddVideoHide(position, hide) != 0)
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1, "Failed to add video hide [%s] to clip ! [%ld]",
                        hide ? "ON" : "OFF", static_cast<long>(position));
      return 0;
    }
    case EdlClipEffect::kColorFade: {
      if (parameters == nullptr) return 0;
      uint32_t colourIn = 0, colourOut = 0;
      // ColourOf needs a place for alpha, but the fade does not use it. A colour that is not given
      // stays 0.
      uint8_t alpha = 0;
      ColourOf(parameters, "color_in", colourIn, alpha);
      ColourOf(parameters, "color_out", colourOut, alpha);
      // A length counts only when its flag is true; otherwise that side of the fade gets 0.
      const int32_t fadeIn = GetFlagParam(parameters, "fade_in") ? GetIntParam(parameters, "length_in") : 0;
      const int32_t fadeOut = GetFlagParam(parameters, "fade_out") ? GetIntParam(parameters, "length_out") : 0;
      if (clip.AddTintFade(state.handler, colourOut, colourIn, fadeIn, fadeOut) != 0)
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1, "Failed to add video color fade to clip ! [%ld]",
                        static_cast<long>(position));
      return 0;
    }
    case EdlClipEffect::kFreeze: {
      // Parameters may be null here, which GetFlagParam reads as false.
      if (clip.AddFreeze(position, duration, GetFlagParam(parameters, "on_frame")) != 0)
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1, "Failed to add video freeze to clip ! [%ld - %ld]",
                        static_cast<long>(position), static_cast<long>(duration));
      return 0;
    }
    default:
      return 0;
  }
}
