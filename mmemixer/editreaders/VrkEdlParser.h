#pragma once

// The reader of Vrk EDL documents (root "edl"): each edit is replayed, track
// by track, as calls on an edit handler. A track is first collected into an
// _EDL_TRACK (sources, timing, effects, transitions), then emitted with
// mixer times.

#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/codec/EditPictureFormat.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mmemixer/editreaders/EditHandler.h"
#include "mmemixer/editreaders/EditParser.h"
#include "toolbox/timecode/TimeCode.h"

class EDL;
namespace vrkedl {
class Dictionary;
class Edit;
class Element;
class MediaItem;
class Track;
class TransitionEffect;
}  // namespace vrkedl

namespace VRK_EDL_Parser {

struct _EDL_FX {
  double duration = -1.0;  // ms; -1 = to the end of the element or track
  double start = 0.0;      // ms from the element's or track's start
  std::string plugin;
  std::string xml;
};

struct _EDL_TRANSITION_FX {
  int kind = 0;      // 0 none, 1 video, 2 audio
  int position = 0;  // 0 simple, 1 centred, 2 after, 3 before the cut, 4 explicit offsets
  double duration = 0.0;
  // Milliseconds relative to the cut.
  double inLeft = 0.0, outLeft = 0.0, inRight = 0.0, outRight = 0.0;
  std::string plugin;
  std::string xml;
};
using TransitionPtr = std::shared_ptr<_EDL_TRANSITION_FX>;

// The operations of the audio module's configuration.
enum class EdlAudioOp : int32_t { kMuteOn = 0, kMuteOff = 1, kLevel = 2, kSwap = 3 };

struct _EDL_AUDIO_OP {
  EdlAudioOp op = EdlAudioOp::kMuteOn;
  double offset = 0.0;
  double duration = 0.0;
  std::vector<int> values;
};

struct _EDL_TRACK_ELEM {
  std::string media;
  int inOffset = 0;
  int remaining = -1;
  int mediaVideoSystem = 0;
  CTimeCode tcIn;
  CTimeCode tcDuration;
  double insertion = -1.0;
  double duration = 0.0;
  std::string videoSource;
  std::string audioSource;
  double speed = 1.0;
  std::list<TransitionPtr> openingTransitions;
  std::list<TransitionPtr> closingTransitions;
  int freeze = 0;
  std::list<_EDL_FX> audioClipEffects;
  std::list<_EDL_FX> videoClipEffects;
  std::vector<int> audioSelection;
  int stereoMode = 0;
};

struct _EDL_TRACK {
  std::vector<_EDL_TRACK_ELEM> elements;
  int channelCount = 0;
  std::vector<int> audioTypes;
  std::map<int, std::vector<int>> channelRouting;
  std::list<_EDL_FX> trackEffects;
};

}  // namespace VRK_EDL_Parser

class EDLParserException : public std::exception {
 public:
  EDLParserException(int code, std::string message) : code(code), m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }
  int code;

 private:
  std::string m_message;
};

class CVrkEdlParser : public IEditParser {
 public:
  // targetFormat: the picture format to render in (kAsEdit: the edit's own).
  // The gateway address is read from the registry ("Ovx Gateway IP"), else
  // 127.0.0.1.
  CVrkEdlParser(qvn::media::EditPictureFormat targetFormat, IEditHandler* handler);

  void Parse(const char* pszPath) override;
  // Always false: callers read m_error.
  bool ParseXML(const std::string& xml);

  // An EDL document: the XPath //edl:edl/edl:edit/edl:editinfo matches.
  static bool IsVrkEdlText(const std::string& xml);
  static bool IsVrkEdlFile(const char* pszPath);

  // The first server-clip field that would change the meaning of the clip
  // address it is placed in ("user", "password", "UMID", "camera"), or null.
  static const char* RefusedServerClipField(const std::string& user, const std::string& password,
                                            const std::string& umid, const std::string& camera);

  // The picture format the sources of the document's first edit are in, by
  // the clip metadata of its first video media that tells: its video standard,
  // else an HD-only codec of an interlaced clip (1080i). kAsEdit when none
  // tells or the document does not read. XML: the document's text; empty
  // reads PATH.
  static qvn::media::EditPictureFormat SourcesTargetFormat(const std::string& xml, const char* pszPath);

  std::string GetColorSourceSpec() const;
  std::string GetAudioSourceSpec(const VRK_EDL_Parser::_EDL_TRACK_ELEM& elem) const;

  IEditHandler* m_handler;
  int m_error = 0;
  std::string m_errorText;
  int m_timeline = 0;
  std::string m_gatewayAddress;
  int m_videoSystem = 3;
  int m_audioTrackIndex = 0;
  qvn::media::EditPictureFormat m_targetFormat;
  int m_appMode = 1;
  double m_speed = 1.0;
  std::vector<int> m_defaultAudioTypes;
  // Audio output channels the channel-matrix effects sent connect to; -1
  // before a parse.
  int outputMask = -1;

 private:
  bool ParseEdits(EDL& edl);
  void ParseEdit(vrkedl::Edit& edit, std::vector<int>& audioTypes);
  bool ParseTrackItems(VRK_EDL_Parser::_EDL_TRACK& track, vrkedl::Track& source, bool playlist);
  bool AddTrackElem(vrkedl::Element& element, VRK_EDL_Parser::_EDL_TRACK& track, int flags);
  bool GetEDLMediaSource(VRK_EDL_Parser::_EDL_TRACK_ELEM& elem, vrkedl::Element& element);
  bool GetOvxGatewayMedia(VRK_EDL_Parser::_EDL_TRACK_ELEM& elem, vrkedl::MediaItem& item);
  void GetEDLMediaTiming(VRK_EDL_Parser::_EDL_TRACK_ELEM& elem, vrkedl::Element& element, vrkedl::MediaItem& item);
  void GetEDLMediaSpeed(VRK_EDL_Parser::_EDL_TRACK_ELEM& elem, vrkedl::Element& element, bool limited);
  bool GetEDLMediaEffect(VRK_EDL_Parser::_EDL_TRACK_ELEM& elem, vrkedl::Element& element);
  bool ParseTrackEffects(VRK_EDL_Parser::_EDL_TRACK& track, vrkedl::Track& source);
  VRK_EDL_Parser::TransitionPtr BuildTransition(const vrkedl::TransitionEffect& effect) const;
  bool AddVideoTrack(VRK_EDL_Parser::_EDL_TRACK& track, IEditHandler* handler);
  bool AddAudioTrack(VRK_EDL_Parser::_EDL_TRACK& track, IEditHandler* handler);
  void AddAudioClipEffects(const VRK_EDL_Parser::_EDL_TRACK& track, const VRK_EDL_Parser::_EDL_TRACK_ELEM& e,
                           int index, double dur, double shift, const VRK_EDL_Parser::TransitionPtr& opening,
                           const VRK_EDL_Parser::TransitionPtr& closing, IEditHandler* handler);
  void Fail(int code, const std::string& text);
  void NoteChanMatrix(const std::string& xml);

  // Fields of the edit's video system to milliseconds (signed).
  double FieldsToMs(long long fields) const;
  double FrameSeconds() const;
  std::string TrackEffectXml(qvn::media::EdlTrackEffect type, const vrkedl::Dictionary* parameters,
                             std::string& plugin) const;

  bool m_playlist = false;
};
