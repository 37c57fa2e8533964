/*
 * Turns a Vrk EDL document into tracks of clips, effects and transitions and passes them to an
 * edit handler. Parse and ParseXML build the document model; ParseEdit then announces video
 * system, resolution and start time, and after that builds and hands over the tracks in document
 * order. Each element is resolved in a fixed order of source, timing, speed and effects, since
 * later steps use values set by earlier ones. Time conversions share m_videoSystem, set at the
 * start of each edit, and m_speed carries over between the elements of a track. Problems surface
 * as exceptions or false results, with a code and text stored by Fail. SourcesTargetFormat is a
 * separate scan that only reports a picture format.
 */
#include "mmemixer/editreaders/VrkEdlParser.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <log4cxx/logger.h>

#include "edl/edl_document.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "mediavocab/paths/ServerList.h"
#include "mmemixer/editreaders/PlstFileParser.h"
#include "mediavocab/settings/MachineSettings.h"
#include "platform/paths/below_root.h"
#include "toolbox/timecode/VideoSystemTable.h"

using namespace VRK_EDL_Parser;
using qvn::media::EditPictureFormat;

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("Quorvane.EditReaders.VrkEdl"); }

// Marks a clip or file position that the metadata leaves out. Such a value must be tested for
// before it enters arithmetic, or it would count as a huge field number.
constexpr uint32_t kUnset32 = 0xFFFFFFFF;

// Video systems are kept as plain ints in the members and metadata, so they pass through this
// clamp before a timecode is built from them.
VrkTbx::VideoSystem Vs(int v) { return VrkTbx::ClampVideoSystem(v); }

// Audio type codes of the mixer from the EDL's: stereo 0, 5.1 1, mono 2.
int AudioTypeCode(int32_t edlType) {
  if (edlType == vrkedl::kAudioStereo) return 0;
  if (edlType == vrkedl::kAudio51) return 1;
  // A type that is neither stereo nor 5.1 is counted as mono.
  return 2;
}

// Takes the mixer codes returned by AudioTypeCode, not the document's own types.
int ChannelsOf(int code) { return code == 0 ? 2 : code == 1 ? 6 : 1; }

// Systems 3 and 6 form one family and 4, 5, 7 and 8 the other, and a clip must share its edit's
// family. Source 6 fits edit 3, but source 4 does not. An unset source, or one outside 3 to 8, is
// let through.
bool Compatible(int source, int edit) {
  if (source == 0 || source == edit || source < 3 || source > 8) return true;
  auto in = [](int v, std::initializer_list<int> set) {
    for (int s : set)
      if (s == v) return true;
    return false;
  };
  return (in(source, {3, 6}) && in(edit, {3, 6})) || (in(source, {4, 5, 7, 8}) && in(edit, {4, 5, 7, 8}));
}

// The video source plug-in of a clip-metadata codec code; "novideo.dll" for a
// code no plug-in decodes.
std::string VideoSourceOf(int codec) {
  const qvn::media::ClipCodecRow* row = qvn::media::FindClipCodec(codec);
  return qvn::media::Dll(row != nullptr ? row->videoSource : qvn::media::kNoVideoSource);
}

// The most significant byte is written first.
std::string Ipv4(uint32_t a) {
  return std::to_string((a >> 24) & 0xFF) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

// The address needs exactly eight characters: "AB" gets six trailing spaces, and a ten-character
// text loses its last two.
std::string Fit8(std::string s) {
  s.resize(8, ' ');
  return s;
}

// A field of a server-clip address that would change the address's meaning.
bool Unsafe(const std::string& s, const char* extra) {
  // Read as unsigned so that the bytes of UTF-8 letters, which can be negative as plain char, are
  // not taken for control characters.
  for (unsigned char c : s) {
    // The semicolon and the backslash separate the parts of the address GetOvxGatewayMedia builds;
    // extra adds the separators that matter for one particular field.
    if (c < 0x20 || c == 0x7F || c == ';' || c == '\\') return true;
    for (const char* e = extra; *e; ++e)
      if (c == static_cast<unsigned char>(*e)) return true;
  }
  return false;
}

std::string ReadFileText(const char* path) {
  // A null path, or a file that cannot be opened, gives an empty text instead of an error.
  qvn::platform::InFileBelowRoot in(path ? path : "", std::ios::binary);
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// A null handler is accepted; Parse and ParseXML then return without reading. The gateway address
// is read once here, so a later settings change affects only parsers created afterwards.
CVrkEdlParser::CVrkEdlParser(qvn::media::EditPictureFormat targetFormat, IEditHandler* handler)
    : m_handler(handler), m_targetFormat(targetFormat) {
  m_gatewayAddress = qvn::settings::OvxGatewayAddress();
  if (m_gatewayAddress.size() > 255) m_gatewayAddress.resize(255);
}

bool CVrkEdlParser::IsVrkEdlText(const std::string& xml) { return QUORVANE_JOB::IsVrkEdlText(xml); }

bool CVrkEdlParser::IsVrkEdlFile(const char* pszPath) { return IsVrkEdlText(ReadFileText(pszPath)); }

// Keeps only the latest failure, overwriting an earlier one. Parse and ParseXML clear both fields
// before they start.
void CVrkEdlParser::Fail(int code, const std::string& text) {
  m_error = code;
  m_errorText = text;
}

void CVrkEdlParser::NoteChanMatrix(const std::string& xml) {
  // Bits accumulate over the calls of one read; Parse and ParseXML reset the mask to 0.
  outputMask = static_cast<int>(static_cast<uint32_t>(outputMask) | ParseChanMatrixConfig(xml));
}

// Standard exceptions do not leave this method; the caller learns of a failure from the stored
// code and text.
void CVrkEdlParser::Parse(const char* pszPath) {
  if (!m_handler) return;
  m_error = 0;
  m_errorText.clear();
  outputMask = 0;
  try {
    std::unique_ptr<EDL> edl = EDL::parse(std::string(pszPath ? pszPath : ""), false);
    ParseEdits(*edl);
  } catch (const EDLParserException& e) {
    LOG4CXX_ERROR(Log(), "CVrkEdlParser::Parse " << e.what());
    Fail(e.code, e.what());
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CVrkEdlParser::Parse VRKEDL parser failed [" << e.what() << "].");
    Fail(11, e.what());
  }
}

bool CVrkEdlParser::ParseXML(const std::string& xml) {
  if (!m_handler) return false;
  m_error = 0;
  m_errorText.clear();
  outputMask = 0;
  try {
    // The model is built from the text in memory; error handling and reset match Parse.
    std::unique_ptr<EDL> edl = EDL::parse(xml.data(), static_cast<unsigned>(xml.size()), false);
    return ParseEdits(*edl);
  } catch (const EDLParserException& e) {
    LOG4CXX_ERROR(Log(), "CVrkEdlParser::ParseXML " << e.what());
    Fail(e.code, e.what());
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CVrkEdlParser::ParseXML VRKEDL parser failed [" << e.what() << "].");
    Fail(11, e.what());
  }
  return false;
}

namespace {

// The picture format a clip's file infos give; kAsEdit when they do not tell.
EditPictureFormat TargetFormatOf(const vrkmd::FileInfos& fi) {
  switch (fi.videoStandard) {
    case 0:  // SD 525
    case 1:  // SD 625
      return EditPictureFormat::kSd;
    case 2:  // HD 720
      return EditPictureFormat::kHd720p;
    case 3:  // HD 1080
      return fi.interlaced ? EditPictureFormat::kHd1080i : EditPictureFormat::kHd1080p;
    default:
      break;
  }
  using qvn::media::ClipCodec;
  // Reached only when the video standard does not settle the format. The codec can show that a
  // clip is HD but not its line count, so a progressive clip stays undecided.
  switch (qvn::media::ClipCodecOf(fi.videoCodec)) {
    case ClipCodec::kHdMjpegVrk: case ClipCodec::kHdMjpeg: case ClipCodec::kHdMjpeg4Bands: case ClipCodec::kDnxhd8Low: case ClipCodec::kDnxhd8High:
    case ClipCodec::kDnxhd10High: case ClipCodec::kHdMpeg2Intra: case ClipCodec::kHdMpeg2IntraB: case ClipCodec::kDvcProHd: case ClipCodec::kAvcIntra50:
    case ClipCodec::kAvcIntra100: case ClipCodec::kXdcamHd: case ClipCodec::kXdcamEx: case ClipCodec::kHdMpeg2: case ClipCodec::kXavcIntra50:
    case ClipCodec::kXavcIntra100:
      // 720 lines are progressive: an interlaced HD clip has 1080.
      return fi.interlaced ? EditPictureFormat::kHd1080i : EditPictureFormat::kAsEdit;
    default:
      return EditPictureFormat::kAsEdit;
  }
}

}  // namespace

EditPictureFormat CVrkEdlParser::SourcesTargetFormat(const std::string& xml, const char* pszPath) {
  try {
    // The text wins over the path, which is used only when the text is empty.
    std::unique_ptr<EDL> edl = xml.empty() ? EDL::parse(std::string(pszPath ? pszPath : ""), false)
                                           : EDL::parse(xml.data(), static_cast<unsigned>(xml.size()), false);
    if (edl->edits.empty() || !edl->edits.front()->editInfo) return EditPictureFormat::kAsEdit;
    vrkedl::Edit& edit = *edl->edits.front();
    // Selects the same walk over the track that ParseTrackItems uses: 1 for a playlist, 2
    // otherwise.
    const int mode = edit.GetType() == vrkedl::kPlaylist ? 1 : 2;
    for (auto& track : edit.tracks) {
      if (track->type == vrkedl::kTrackAudio) continue;
      for (auto it = track->Begin(mode), end = track->End(); it != end; ++it) {
        vrkedl::TrackItem* item = *it;
        if (!item) break;
        if (item->GetKind() != vrkedl::kElementItem) continue;
        const vrkedl::Media* media = static_cast<vrkedl::Element&>(*item).GetMedia();
        // Fillers and generated color clips have no file metadata to judge by, so the search moves
        // on to the next element.
        if (!media || media->fillerMark || media->mediaItems.empty()) continue;
        const VrkMetaData* md = media->mediaItems.front()->clipMetadata.get();
        if (!md || !md->generalInfos || !md->generalInfos->fileInfos) continue;
        const EditPictureFormat format = TargetFormatOf(*md->generalInfos->fileInfos);
        // The first clip with a clear format decides, in track order; later clips are not compared
        // with it.
        if (format != EditPictureFormat::kAsEdit) return format;
      }
    }
  } catch (const std::exception& e) {
    // A document that cannot be read is only logged, and the answer is that the edit's own format
    // applies. The stored error code is left alone.
    LOG4CXX_WARN(Log(), "CVrkEdlParser::SourcesTargetFormat " << e.what());
  }
  return EditPictureFormat::kAsEdit;
}

bool CVrkEdlParser::ParseEdits(EDL& edl) {
  // Shared by the edits of one document: the first edit that gives audio types fixes them for
  // those after it.
  std::vector<int> audioTypes;
  for (auto& edit : edl.edits) {
    if (!edit->editInfo) break;
    ParseEdit(*edit, audioTypes);
  }
  return false;
}

void CVrkEdlParser::ParseEdit(vrkedl::Edit& edit, std::vector<int>& audioTypes) {
  const vrkedl::EditInfo& info = *edit.editInfo;
  if (info.videoSystem == vrkedl::kPal) m_videoSystem = 3;
  else if (info.videoSystem == vrkedl::kNtsc) m_videoSystem = 4;
  m_playlist = edit.GetType() == vrkedl::kPlaylist;
  m_timeline = m_playlist ? 0 : 1;
  // Progressive HD moves PAL from 3 to 6 and NTSC from 4 to 7. This must come before the handler
  // calls and the timecode work below, which all use the final number.
  if (qvn::media::IsProgressiveHd(m_targetFormat)) m_videoSystem += 3;
  m_handler->SetVideoSystem(m_videoSystem);
  if (m_targetFormat != EditPictureFormat::kAsEdit) {
    int code = 0;
    switch (m_targetFormat) {
      // For SD the code depends on the video system: 2 for system 3, otherwise 1.
      case EditPictureFormat::kSd: code = m_videoSystem == 3 ? 2 : 1; break;
      case EditPictureFormat::kHd: case EditPictureFormat::kHd1080i: case EditPictureFormat::kHd1080p: code = 4; break;
      case EditPictureFormat::kHd720p: code = 3; break;
      default: break;
    }
    m_handler->SetVideoResolution(code);
  }

  const int standard = edit.refTimeCode.m_nStandard;
  const int refSystem = standard == 1 ? 5 : standard == 2 ? 4 : 3;
  // The start timecode is counted in its own standard first and only then converted, so the
  // handler receives a field count in the edit's system.
  CTimeCode initial(edit.refTimeCode.GetFieldOfDay(), Vs(refSystem));
  initial.ConvertVideoSystem(Vs(m_videoSystem));
  m_handler->SetInitialTC(static_cast<int>(initial.GetFieldCount()));

  if (audioTypes.empty()) {
    const vrkedl::AudioLayout& layout = info.audioLayout;
    if (layout.HasEntries()) {
      const int wanted = layout.GetChannelCount();
      int channels = 0;
      for (int32_t t : layout.audioTypes) {
        // Entries are taken until the wanted channels are covered. With 4 wanted and three stereo
        // entries, the count goes 2, 4 and the third is left out. An entry is never split, so the
        // total can exceed the wanted number.
        if (channels >= wanted) break;
        const int code = AudioTypeCode(t);
        audioTypes.push_back(code);
        channels += ChannelsOf(code);
      }
    } else if (layout.outputChannels != -1) {
      // With only a channel count, each channel becomes a mono entry: 6 gives six entries of code
      // 2. A count of -1 means none was given, and another negative one is raised to 0.
      audioTypes.assign(static_cast<std::size_t>(std::max(layout.outputChannels, 0)), 2);
    }
  }

  m_audioTrackIndex = 0;
  // GetEDLMediaSpeed keeps the previous speed for an element that has none, so the auxiliary
  // element needs a fresh start at 1.
  m_speed = 1.0;
  _EDL_TRACK aux;
  bool auxOk = false;
  // Outside the per-item catch: a failure here ends the whole read.
  if (edit.auxiliaryElement) auxOk = AddTrackElem(*edit.auxiliaryElement, aux, 2);

  for (auto& track : edit.tracks) {
    if (track->items.empty()) continue;
    _EDL_TRACK collected;
    // A failing track ends the edit, but tracks already passed to the handler stay there. The
    // effects are read second so that they are appended to a track whose items are complete.
    if (!ParseTrackItems(collected, *track, m_playlist)) break;
    if (!ParseTrackEffects(collected, *track)) break;
    bool ok = true;
    if (track->type == vrkedl::kTrackVideo) {
      ok = AddVideoTrack(collected, m_handler);
    } else if (track->type == vrkedl::kTrackAudio) {
      ok = AddAudioTrack(collected, m_handler);
      ++m_audioTrackIndex;
    } else if (auxOk) {
      // For a track that is neither video nor audio, the auxiliary element supplies the sound in
      // place of the track's own audio. The branch below takes both picture and sound from the
      // track.
      ok = AddVideoTrack(collected, m_handler);
      if (ok) ok = AddAudioTrack(aux, m_handler);
    } else {
      ok = AddVideoTrack(collected, m_handler);
      if (ok) ok = AddAudioTrack(collected, m_handler);
    }
    if (!ok) break;
  }

  // Types from the document take precedence over the defaults; if both are empty the handler is
  // not told any.
  if (!audioTypes.empty()) m_handler->SetAudioType(&audioTypes);
  else if (!m_defaultAudioTypes.empty()) m_handler->SetAudioType(&m_defaultAudioTypes);
}

bool CVrkEdlParser::ParseTrackItems(_EDL_TRACK& track, vrkedl::Track& source, bool playlist) {
  if (source.items.empty()) return true;
  m_speed = 1.0;
  const vrkedl::TrackInfo* info = source.trackInfo.get();
  // Audio tracks always carry their own channel layout, while other tracks do so only in a
  // playlist.
  if (info && (source.type == vrkedl::kTrackAudio || playlist)) {
    for (int32_t t : info->audioLayout.audioTypes) {
      const int code = AudioTypeCode(t);
      track.channelCount += ChannelsOf(code);
      track.audioTypes.push_back(code);
    }
    if (info->audioOutput.HasEntries()) {
      int input = 0;
      for (const auto& outputs : info->audioOutput.lists) {
        for (int32_t o : outputs)
          if (o != 0) track.channelRouting[input].push_back(o - 1);
        ++input;
      }
    } else {
      int base = 0;
      // Without explicit routing, channels go straight through, placed after those of the default
      // types. With a stereo and a mono default the base is 3, so a two-channel track maps 3 to 3
      // and 4 to 4.
      for (int code : m_defaultAudioTypes) base += ChannelsOf(code);
      for (int i = 0; i < track.channelCount; ++i) track.channelRouting[base + i].push_back(base + i);
    }
  }
  // Tested after the layout is filled, so an unselected audio track keeps its channels and routing
  // but has no elements.
  if (info && info->selected == 0) return source.type == vrkedl::kTrackAudio;

  // Bit 1 asks AddTrackElem for the video system check and bit 2 for the audio channel selection.
  const int flags = source.type == vrkedl::kTrackVideo   ? 1
                    : source.type == vrkedl::kTrackAudio ? 2
                    : source.type == vrkedl::kTrackEmptyName ? 0
                                                             : 3;
  // Opening transitions come before the element they belong to, so they wait here until it is
  // added.
  std::list<TransitionPtr> pending;
  bool result = true;
  try {
    for (auto it = source.Begin(playlist ? 1 : 2), end = source.End(); it != end && result; ++it) {
      vrkedl::TrackItem* item = *it;
      if (!item) break;
      if (item->GetKind() == vrkedl::kElementItem) {
        auto& element = static_cast<vrkedl::Element&>(*item);
        // The gap before the first element gets its filler from the video
        // pass; gaps between elements stay empty.
        if (element.GetMedia() && element.GetMedia()->fillerMark) continue;
        const std::size_t before = track.elements.size();
        result = AddTrackElem(element, track, flags);
        if (result && track.elements.size() > before && !pending.empty()) {
          track.elements.back().openingTransitions = std::move(pending);
          // A moved-from list has no guaranteed content; clearing it keeps these transitions from
          // being given to a later element as well.
          pending.clear();
        }
      } else if (item->GetKind() == vrkedl::kTransitionEffectItem) {
        TransitionPtr t = BuildTransition(static_cast<const vrkedl::TransitionEffect&>(*item));
        if (!t) continue;
        const auto binding = static_cast<const vrkedl::TransitionEffect&>(*item).binding;
        // A transition not marked as opening closes the element before it, and is dropped if there
        // is none yet. An opening one waits for the next element, provided BuildTransition gave it
        // a position other than 0.
        if (!track.elements.empty() && binding != vrkedl::kBindingOpening)
          track.elements.back().closingTransitions.push_back(t);
        else if (binding == vrkedl::kBindingOpening && t->position != 0)
          pending.push_back(t);
      }
    }
  } catch (const EDLParserException& e) {
    Fail(e.code, e.what());
    LOG4CXX_ERROR(Log(), "CVrkEdlParser::ParseTrackItems Track Element exception: " << e.what());
    // A false result makes ParseEdit stop before handing over this track, so its partly collected
    // elements are not used.
    result = false;
  } catch (const std::exception& e) {
    // A model failure in mid-walk: the edit is not complete.
    Fail(11, e.what());
    LOG4CXX_ERROR(Log(), "CVrkEdlParser::ParseTrackItems VRKEDL parser failed [" << e.what() << "].");
    result = false;
  }
  return result;
}

bool CVrkEdlParser::AddTrackElem(vrkedl::Element& element, _EDL_TRACK& track, int flags) {
  _EDL_TRACK_ELEM elem;
  // Must run first: it sets the video system checked next, and the speed and duration that
  // GetEDLMediaEffect depends on.
  if (!GetEDLMediaSource(elem, element)) return false;
  if ((flags & 1) && !Compatible(elem.mediaVideoSystem, m_videoSystem)) {
    LOG4CXX_ERROR(Log(), "CVrkEdlParser::AddTrackElem Element VrkTbx::VideoSystem [" << elem.mediaVideoSystem
                                                                                      << "] NOT COMPATIBLE with Edit ["
                                                                                      << m_videoSystem << "] !");
    Fail(11, "Media Item VideoSystem NOT COMPATIBLE with Edit !");
    return false;
  }
  if (flags & 2)
    for (const auto& list : element.audioSelection.lists)
      for (int32_t c : list) elem.audioSelection.push_back(c - 1);
  if (!GetEDLMediaEffect(elem, element)) return false;
  // Added only once every step has succeeded, so a failure leaves the track as it was.
  track.elements.push_back(std::move(elem));
  return true;
}

// ---- media sources -----------------------------------------------------------

bool CVrkEdlParser::GetEDLMediaSource(_EDL_TRACK_ELEM& elem, vrkedl::Element& element) {
  vrkedl::Media* media = element.GetMedia();
  if (!media) throw EDLParserException(11, "EDL Element doesn't contain media !");
  if (media->mediaItems.empty()) {
    // Media without items is a generated color clip. It needs no file metadata and returns early,
    // without passing through GetEDLMediaTiming.
    const vrkedl::VirtualMediaItem& v = media->virtualItem;
    if (v.type == vrkedl::kBlackClip) {
      elem.media = "RGB 0 0 0";
    } else if (v.type == vrkedl::kWhiteClip) {
      elem.media = "RGB " + std::to_string(v.red) + " " + std::to_string(v.green) + " " + std::to_string(v.blue);
    } else {
      throw EDLParserException(10, "VRK EDL Contains unsupported VirtualMediaItem !");
    }
    elem.videoSource = GetColorSourceSpec();
    elem.audioSource.clear();
    elem.inOffset = 0;
    elem.tcIn = CTimeCode(0, Vs(m_videoSystem));
    // A generated clip may lack a duration and then gets 0, whereas GetEDLMediaTiming refuses a
    // real clip without one.
    const uint32_t d = element.duration == vrkedl::kDurationNotSet ? 0 : element.duration;
    elem.tcDuration = CTimeCode(d, Vs(m_videoSystem));
    if (element.insertion != vrkedl::kNotSet)
      elem.insertion = TcToMilliseconds(CTimeCode(static_cast<uint32_t>(element.insertion), Vs(m_videoSystem)));
    // The 300% speed limit is switched off, because a still color has no material to read faster.
    GetEDLMediaSpeed(elem, element, false);
    return true;
  }
  // Only the first media item is used, here and in the timing.
  vrkedl::MediaItem& item = *media->mediaItems.front();
  // A missing location also fails this cast and goes to GetOvxGatewayMedia, which throws for it.
  if (auto* file = dynamic_cast<vrkedl::FileLocation*>(item.location.get())) {
    // Paths stay UTF-8; Windows-form paths are mapped where the mixer opens them.
    elem.media = file->path;
    if (!item.clipMetadata || !item.clipMetadata->generalInfos || !item.clipMetadata->generalInfos->fileInfos)
      throw EDLParserException(11, "Missing MediaItem's Metadata !");
    const vrkmd::FileInfos& fi = *item.clipMetadata->generalInfos->fileInfos;
    elem.videoSource = VideoSourceOf(fi.videoCodec);
    const int32_t level = item.clipMetadata->generalInfos->format;
    elem.audioSource = (level >= 1 && level <= 18) || level == 50 ? qvn::media::Dll(qvn::media::kAudioSource) : "";
  } else if (!GetOvxGatewayMedia(elem, item)) {
    return false;
  }
  GetEDLMediaTiming(elem, element, item);
  return true;
}

const char* CVrkEdlParser::RefusedServerClipField(const std::string& user, const std::string& password,
                                                  const std::string& umid, const std::string& camera) {
  // Each field is checked against the characters that would end it early in the address: the user
  // name stops at a colon, and the credentials at the at sign. The password may hold a colon,
  // since the first one already marks the end of the user name. The first refused field is named,
  // or null if none is.
  if (Unsafe(user, ":@")) return "user";
  if (Unsafe(password, "@,")) return "password";
  if (Unsafe(umid, "")) return "UMID";
  if (Unsafe(camera, "")) return "camera";
  return nullptr;
}

bool CVrkEdlParser::GetOvxGatewayMedia(_EDL_TRACK_ELEM& elem, vrkedl::MediaItem& item) {
  VrkMetaData* md = item.clipMetadata.get();
  // Checked up front because the code below uses the first clip and the file infos directly.
  if (!item.location || !md || !md->generalInfos || !md->generalInfos->fileInfos || md->clips.empty()) {
    LOG4CXX_ERROR(Log(), "CVrkEdlParser::GetOvxGatewayMedia Not enough information provided (no location and/or "
                         "incomplete vrk metadatas)");
    throw EDLParserException(11, "Missing Ovx Clip Metadata");
  }
  auto* clip = dynamic_cast<vrkedl::ClipLocation*>(item.location.get());
  // Another kind of location is not an error with a code here; the false result stops the track.
  if (!clip) return false;
  const vrkmd::ClipInfos* record = md->clips.front()->clipInfos.get();

  // When the location has no UMID the address takes it, with the camera, from the clip record. The
  // check therefore runs on whichever values will actually be written.
  const bool byRecord = clip->umid.empty() && record;
  if (const char* field = RefusedServerClipField(clip->user, clip->password, byRecord ? record->umid : clip->umid,
                                                 byRecord ? std::string(1, record->camera) : std::string()))
    throw EDLParserException(11, std::string("Server clip ") + field + " holds a character a clip address cannot carry");

  // The first essence picks the stream; with none, or a number other than 0 to 2, the address
  // names no stream.
  const int stream = clip->essences.empty() ? -1 : clip->essences.front();
  std::string m = "Ovx:\\\\" + m_gatewayAddress + "\\OvxNum=" + std::to_string(clip->numId) + ";OvxFtp=" + clip->user +
                  ":" + clip->password + "@" + Ipv4(clip->address1.address) + "," + Ipv4(clip->address2.address) +
                  ";OvxSN=" + std::to_string(clip->serial);
  if (m_appMode) m += ";OvxWait";
  if (stream == 0) m += ";Main";
  else if (stream == 1) m += ";Aux";
  else if (stream == 2) m += ";Low";
  m += "\\";
  if (!clip->umid.empty()) {
    m += "UMID=" + Fit8(clip->umid);
  } else if (record) {
    m += "UMID=" + Fit8(record->umid) + ";ClipNum=" + std::to_string(record->clipNumber) + ";CamId=" +
         std::string(1, record->camera);
  }
  elem.media = m;
  LOG4CXX_DEBUG(Log(), "CVrkEdlParser::GetOvxGatewayMedia " << m);
  // The auxiliary stream has its own video source, as the codec in the metadata is used only for
  // the other streams.
  elem.videoSource = stream == 1 ? qvn::media::Dll(qvn::media::kXdcamHdSource)
                                 : VideoSourceOf(md->generalInfos->fileInfos->videoCodec);
  elem.audioSource = qvn::media::Dll(qvn::media::kAudioSource);
  return true;
}

void CVrkEdlParser::GetEDLMediaTiming(_EDL_TRACK_ELEM& elem, vrkedl::Element& element, vrkedl::MediaItem& item) {
  VrkMetaData* md = item.clipMetadata.get();
  if (!md || md->clips.empty() || !md->clips.front()->clipInfos)
    throw EDLParserException(11, "Incomplete clip Metadata");
  const vrkmd::ClipInfos& clip = *md->clips.front()->clipInfos;
  const vrkmd::FileInfos* file = md->generalInfos ? md->generalInfos->fileInfos.get() : nullptr;

  const long long fileIn = file && file->in != kUnset32 ? file->in : 0;
  // r is where the clip begins in the media, in fields: its limit in, else the file's in point,
  // else 0. The offsets and lengths below are measured from it.
  const long long r = clip.limitIn != kUnset32 ? clip.limitIn : fileIn;
  elem.mediaVideoSystem = file ? file->videoSystem : 0;
  // A video system outside 1 to 9 is not usable, so the clip is then read in the edit's system.
  const int mediaVs = elem.mediaVideoSystem >= 1 && elem.mediaVideoSystem <= 9 ? elem.mediaVideoSystem : m_videoSystem;
  long long inOffset = 0;
  if (element.in == vrkedl::kNotSet) {
    // Without an in point the clip's short in is used. A limit in of 1000 and a short in of 1200
    // give an offset of 200; if the short in is missing too, the offset is 0.
    inOffset = (clip.shortIn != kUnset32 ? static_cast<long long>(clip.shortIn) : r) - r;
  } else {
    CTimeCode in(static_cast<uint32_t>(element.in), Vs(m_videoSystem));
    // The in point is given in the edit's system but is applied to the media, so it is converted
    // when the two differ.
    if (mediaVs != m_videoSystem) in.ConvertVideoSystem(Vs(mediaVs));
    inOffset = in.GetFieldCount();
  }
  elem.inOffset = static_cast<int>(inOffset);
  const long long base = item.location ? (file ? file->offset : 0) : clip.offset;
  // Limited to 0 because a negative sum would wrap to a huge position in the unsigned cast.
  elem.tcIn = CTimeCode(static_cast<uint32_t>(std::max(0LL, r + inOffset + base)), Vs(mediaVs));
  if (file && file->out != kUnset32 && file->out != 0)
    elem.remaining = static_cast<int>(static_cast<long long>(file->out) - (r + inOffset));

  long long q = 0;
  if (element.duration != vrkedl::kDurationNotSet) {
    q = element.duration;
  } else {
    const uint32_t out = clip.shortOut != kUnset32 ? clip.shortOut : clip.limitOut;
    // The length runs from the actual start to the short out, or else the limit out: an out of
    // 1700 with a start of 1200 gives 500 fields. The subtraction is signed, so an out before the
    // start turns negative and is refused below instead of wrapping.
    if (out != kUnset32) q = static_cast<long long>(out) - (r + inOffset);
  }
  if (q <= 0) throw EDLParserException(11, "MediaItem's duration is NULL !!");
  elem.tcDuration = CTimeCode(static_cast<uint32_t>(q), Vs(m_videoSystem));
  if (element.insertion != vrkedl::kNotSet)
    elem.insertion = TcToMilliseconds(CTimeCode(static_cast<uint32_t>(element.insertion), Vs(m_videoSystem)));
  // Comes last because it derives the playing time from tcDuration.
  GetEDLMediaSpeed(elem, element, true);
}

void CVrkEdlParser::GetEDLMediaSpeed(_EDL_TRACK_ELEM& elem, vrkedl::Element& element, bool limited) {
  // A zero denominator means the element states no speed, and it then keeps the speed of the
  // element before it. ParseTrackItems resets that to 1 for each track. Exactly 300% is still
  // accepted.
  if (element.speed.denominator != 0) {
    m_speed = static_cast<double>(element.speed.numerator) / element.speed.denominator;
    if (limited && m_speed > 3.0) {
      LOG4CXX_ERROR(Log(), "CVrkEdlParser::GetEDLMediaSpeed Edit Clip speed too high "
                               << std::lround(m_speed * 100) << "% > MAX 300%");
      throw EDLParserException(15, "Edit Clip Speed too high !!");
    }
  }
  elem.speed = m_speed;
  elem.duration = TcToMilliseconds(elem.tcDuration);
  // Speed changes how long the material plays: 2000 ms at speed 2 lasts 1000 ms. At speed 0 the
  // length is left undivided.
  if (m_speed != 0.0) elem.duration /= m_speed;
}

std::string CVrkEdlParser::GetColorSourceSpec() const {
  std::string size;
  switch (m_targetFormat) {
    // A system above 5 is one that ParseEdit raised for progressive HD, so this must run after the
    // system is set.
    case EditPictureFormat::kHd: size = m_videoSystem > 5 ? ";--width 1280 --height 720 --progressive" : ";--width 1920 --height 1080"; break;
    case EditPictureFormat::kHd1080p: size = ";--width 1920 --height 1080 --progressive"; break;
    case EditPictureFormat::kHd1080i: size = ";--width 1920 --height 1080"; break;
    case EditPictureFormat::kHd720p: size = ";--width 1280 --height 720 --progressive"; break;
    // Covers SD and targets that follow the edit: 480 lines for system 4, 576 otherwise.
    default: size = m_videoSystem == 4 ? ";--width 720 --height 480" : ";--width 720 --height 576"; break;
  }
  return qvn::media::Dll(qvn::media::kColorSource) + size;
}

std::string CVrkEdlParser::GetAudioSourceSpec(const _EDL_TRACK_ELEM& elem) const {
  std::string spec = elem.audioSource + ";--audio_select=";
  // No selection means all tracks are asked for; a selection of 0 and 1 is written as "0_1".
  if (elem.audioSelection.empty()) return spec + "multitrack";
  for (std::size_t i = 0; i < elem.audioSelection.size(); ++i)
    spec += (i ? "_" : "") + std::to_string(elem.audioSelection[i]);
  return spec;
}

double CVrkEdlParser::FieldsToMs(long long fields) const {
  // The timecode takes an unsigned count, so the sign is removed first and put back afterwards: at
  // 50 fields a second, -50 gives -1000 ms. BuildTransition depends on this for negative delays
  // and advances.
  const double ms = TcToMilliseconds(CTimeCode(static_cast<uint32_t>(std::llabs(fields)), Vs(m_videoSystem)));
  return fields < 0 ? -ms : ms;
}

// Gives seconds, whereas FieldsToMs gives milliseconds.
double CVrkEdlParser::FrameSeconds() const { return TcGetFrameDuration(Vs(m_videoSystem)); }
