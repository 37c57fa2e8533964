// Emission of one collected EDL track: elements placed on the mixer time line
// with their transitions, fillers, clip effects, fades and track effects.
#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

#include "mediavocab/codec/MediaRegistry.h"
#include "mmemixer/editreaders/VrkEdlParser.h"
#include "toolbox/timecode/VideoSystemTable.h"

using namespace VRK_EDL_Parser;
using qvn::media::EffectFileName;
using qvn::media::EffectModule;
using qvn::media::kAudioLevelModule;

namespace {

// Matches the kind values of _EDL_TRANSITION_FX, so OfKind can pick the video or audio transitions
// out of a mixed list.
constexpr int kVideo = 1;
constexpr int kAudio = 2;
constexpr const char* kBlack = "RGB 0 0 0";
// The ramps run between -60 dB, a thousandth of full amplitude, and unity gain.
constexpr const char* kFadeIn = "<config><db_start>-60</db_start><db_stop>0</db_stop></config>";
constexpr const char* kFadeOut = "<config><db_start>0</db_start><db_stop>-60</db_stop></config>";

// Returns the first match, skipping null entries. The pointer is shared, so changes made through
// it by Clamp or Place are seen wherever the transition is read later.
TransitionPtr OfKind(const std::list<TransitionPtr>& list, int kind) {
  for (const TransitionPtr& t : list)
    if (t && t->kind == kind) return t;
  return nullptr;
}

// Decides which fields count: position 0 works from duration alone, the others from the four
// offsets around the cut.
bool Positioned(const _EDL_TRANSITION_FX& t) { return t.position != 0; }

// Scales about the cut, which is offset 0, so the proportions on both sides of it are kept.
void Rescale(_EDL_TRANSITION_FX& t, double factor) {
  t.inLeft *= factor;
  t.outLeft *= factor;
  t.inRight *= factor;
  t.outRight *= factor;
}

// Runs from the earlier start to the later end of the two sides: inLeft -500, outLeft 0, inRight
// -300, outRight 400 give 900.
double Span(const _EDL_TRANSITION_FX& t) {
  return std::max(t.outRight, t.outLeft) - std::min(t.inLeft, t.inRight);
}

// Shortens the transitions of `kind` to the elements they touch.
void Clamp(_EDL_TRACK& track, int kind) {
  TransitionPtr previous;
  for (_EDL_TRACK_ELEM& e : track.elements) {
    TransitionPtr a = OfKind(e.openingTransitions, kind);
    // Without an opening transition of its own, an element starts under the one that closed its
    // predecessor. That one may thus be shortened twice, once for each neighbour.
    if (!a) a = previous;
    TransitionPtr b = OfKind(e.closingTransitions, kind);
    double x = e.duration;
    if (a) {
      if (Positioned(*a)) {
        if (a->outRight > x) {
          // With explicit offsets the incoming window slides and keeps its length: -500..500 in a
          // 400 ms element becomes -600..400. Other positions shrink by ratio instead, here 0.8,
          // giving -400..400.
          if (a->position == 4) {
            a->inRight -= a->outRight - x;
            a->outRight = x;
          } else {
            Rescale(*a, x / a->outRight);
          }
        }
        a->duration = Span(*a);
        x = 0;
      } else {
        // A simple transition can't outlast the element, and what it takes is no longer there for
        // the closing one: 2000 ms less a 500 ms opening leaves 1500.
        if (x < a->duration) a->duration = x;
        x -= a->duration;
      }
    }
    if (b) {
      if (Positioned(*b)) {
        if (b->inLeft < -x) {
          if (b->position == 4) {
            b->outLeft -= b->inLeft + x;
            b->inLeft = -x;
          } else {
            Rescale(*b, -x / b->inLeft);
          }
        }
        b->duration = Span(*b);
      } else {
        if (x < b->duration) b->duration = x;
        x -= b->duration;
      }
    }
    previous = b;
  }
}

// Where an element lands once its opening transition is applied. Times are in milliseconds; shift
// is how far the head moved earlier, and tail is the part played past the cut, which the callers
// fill in and take off again when advancing R.
struct Placement {
  double pos = 0.0;
  double dur = 0.0;
  CTimeCode tcIn;
  double shift = 0.0;
  double tail = 0.0;
  TransitionPtr opening;  // the transition the element starts under
  double transitionStart = 0.0;
};

Placement Place(_EDL_TRACK_ELEM& e, double R, const TransitionPtr& previous, int kind) {
  Placement p;
  // An insertion of -1 means none was given, so the element follows the end of the previous one.
  p.pos = e.insertion != -1.0 ? e.insertion : R;
  p.dur = e.duration;
  p.tcIn = e.tcIn;
  p.opening = OfKind(e.openingTransitions, kind);
  if (!p.opening) p.opening = previous;
  if (!p.opening) return p;
  _EDL_TRANSITION_FX& t = *p.opening;
  if (!Positioned(t)) {
    // Keeps the start from going below zero: at position 300 a 500 ms transition is cut to 300 and
    // starts at 0.
    if (p.pos < t.duration) t.duration = p.pos;
    p.transitionStart = p.pos - t.duration;
    p.pos = p.transitionStart;
    return p;
  }
  p.transitionStart = p.pos + std::min(t.inLeft, t.inRight);
  const double ir = t.inRight;
  p.pos += ir;
  // Moving the start by inRight while taking it off the length leaves the end where it was. With
  // inRight -500, an element at 1000 lasting 2000 starts at 500 and lasts 2500.
  p.dur -= ir;
  p.shift = -ir;
  if (ir != 0) {
    const VrkTbx::VideoSystem vs = p.tcIn.GetVideoSystem();
    // The source in point moves by the same stretch times the speed, so the picture at the cut
    // stays the same. The sign is applied on the field count, which is held at zero or above
    // before the unsigned cast.
    const CTimeCode move = TcFromMilliseconds(e.speed * std::fabs(ir) + 0.5, vs, false);
    const long long fields = static_cast<long long>(p.tcIn.GetFieldCount()) +
                             (ir > 0 ? 1 : -1) * static_cast<long long>(move.GetFieldCount());
    p.tcIn = CTimeCode(static_cast<uint32_t>(std::max(0LL, fields)), vs);
  }
  return p;
}

std::string Pairs(const std::vector<std::pair<int, int>>& pairs) {
  std::ostringstream os;
  // The classic locale keeps digit grouping of a global locale out of the attributes.
  os.imbue(std::locale::classic());
  os << "<config>";
  for (const auto& [in, out] : pairs) os << "<connect in=\"" << in << "\" out=\"" << out << "\"/>";
  os << "</config>";
  return os.str();
}

// Pairs are input, output: mode 1 sends input 0 to both outputs, mode 5 swaps the two, and an
// unlisted mode connects nothing.
std::string StereoMatrixXml(int mode) {
  switch (mode) {
    case 0: return Pairs({{0, 0}, {1, 1}});
    case 1: return Pairs({{0, 0}, {0, 1}});
    case 2: return Pairs({{1, 0}, {1, 1}});
    case 3: return Pairs({{0, 0}, {1, 0}});
    case 4: return Pairs({{0, 1}, {1, 1}});
    case 5: return Pairs({{0, 1}, {1, 0}});
    case 6: return Pairs({{1, 1}});
    case 7: return Pairs({{0, 0}});
    case 8: return Pairs({{0, 0}, {0, 1}, {1, 0}, {1, 1}});
    case 9: return Pairs({{0, 1}});
    case 10: return Pairs({{1, 0}});
    default: return Pairs({});
  }
}

}  // namespace

bool CVrkEdlParser::AddVideoTrack(_EDL_TRACK& track, IEditHandler* handler) {
  if (track.elements.empty()) return false;
  if (m_timeline) Clamp(track, kVideo);
  const VrkTbx::VideoSystem vs = VrkTbx::ClampVideoSystem(m_videoSystem);
  const double F = FrameSeconds();
  const std::string color = GetColorSourceSpec();
  const CTimeCode zero(0, vs);
  auto black = [&](double start, double length, double lengthForTc) {
    const CTimeCode tcLength = TcFromMilliseconds(lengthForTc, vs, false);
    handler->AddVideo(0, kBlack, color.c_str(), start, length, &zero, &tcLength, 1, 0, 0);
  };

  double R = 0.0;
  const double first = track.elements.front().insertion;
  // F, a frame in seconds, taken as milliseconds.
  if (m_timeline && first > R + F) {
    black(0.0, first, first);
    R = first;
  }
  TransitionPtr previous;
  for (_EDL_TRACK_ELEM& e : track.elements) {
    Placement p = Place(e, R, previous, kVideo);
    // F * 990 is 99% of a frame in milliseconds, 39.6 at 25 frames per second; anything shorter is
    // not sent as a transition.
    if (p.opening && p.opening->duration >= F * 990) {
      const _EDL_TRANSITION_FX& t = *p.opening;
      handler->AddVideoTransitionFx(t.plugin.c_str(), p.transitionStart, t.duration, t.xml.c_str());
      if (Positioned(t) && (t.inLeft != t.inRight || t.outLeft != t.outRight)) {
        black(p.transitionStart, t.duration, t.duration);
        if (t.outLeft != t.inRight) black(p.transitionStart + t.outLeft - t.inLeft, t.inRight - t.outLeft, t.outLeft);
      }
    }
    TransitionPtr closing = OfKind(e.closingTransitions, kVideo);
    if (closing && closing->plugin.empty()) {
      closing = nullptr;  // a cut
    } else if (closing && Positioned(*closing)) {
      // The outgoing element plays on past the cut for as long as the transition needs it. Lasting
      // 2000 with outLeft 500, it is sent with 2500, yet R still advances by 2000.
      p.tail = std::max(closing->outLeft, 0.0);
      p.dur += p.tail;
    }
    previous = closing;
    // Source length is the mixer length times the speed, so 1000 ms at speed 2 uses 2000 ms of
    // media. A freeze or zero speed needs a single frame.
    const CTimeCode tcLength = !e.freeze && e.speed != 0.0 ? TcFromMilliseconds(e.speed * p.dur + 0.5, vs, false)
                                                            : CTimeCode(static_cast<uint32_t>(TcGetFieldsPerFrame(vs)), vs);
    const int index = handler->AddVideo(0, e.media.c_str(), e.videoSource.c_str(), p.pos, p.dur, &p.tcIn, &tcLength,
                                        1, 0, 0);
    int layer = 0;
    // A refused element gets no clip effects.
    for (const _EDL_FX& fx : e.videoClipEffects) {
      if (index <= 0) break;
      // An effect from the element's start stays at 0 and grows with the head, while a later one
      // moves with its pictures. With shift 500, 0..1000 becomes 0..1500 and 200..500 becomes
      // 700..1000.
      const double start = fx.start > 0 ? fx.start + p.shift : 0.0;
      const double duration = fx.duration > 0 ? fx.duration + (fx.start <= 0 ? p.shift : 0.0) : p.dur;
      handler->AddVideoClipFx(index, fx.plugin.c_str(), start, duration, layer++, fx.xml.c_str());
    }
    R = p.pos + p.dur - p.tail;
  }
  // Sent after the loop because R, by then the end of the last element, stands in for an unset
  // duration.
  for (const _EDL_FX& fx : track.trackEffects)
    handler->AddVideoFx(fx.plugin.c_str(), fx.start, fx.duration > 0 ? fx.duration : R, 0, fx.xml.c_str());
  return true;
}

void CVrkEdlParser::AddAudioClipEffects(const _EDL_TRACK& track, const _EDL_TRACK_ELEM& e, int index, double dur,
                                        double shift, const TransitionPtr& opening, const TransitionPtr& closing,
                                        IEditHandler* handler) {
  const double F = FrameSeconds();
  int layer = 0;
  // Mode 0 is the straight 0 to 0, 1 to 1 connection, so it needs no matrix.
  if (track.channelRouting.size() == 2 && e.stereoMode != 0) {
    const std::string xml = StereoMatrixXml(e.stereoMode);
    NoteChanMatrix(xml);
    handler->AddAudioClipFx(index, EffectFileName(EffectModule::kChanMatrix), 0.0, dur, layer++, xml.c_str());
  }
  for (const _EDL_FX& fx : e.audioClipEffects) {
    const bool whole = fx.start == 0;
    handler->AddAudioClipFx(index, fx.plugin.c_str(), whole ? 0.0 : fx.start + shift, whole ? dur : fx.duration,
                            layer++, fx.xml.c_str());
  }
  // The element begins at inRight, so its fade lasts from there to outRight. With no transition
  // the ramp is one frame, 40 ms at 25 frames per second.
  const double in =
      opening ? (Positioned(*opening) ? opening->outRight - opening->inRight : opening->duration) : F * 1000;
  if (in > 0) handler->AddAudioClipFx(index, kAudioLevelModule, 0.0, in, layer++, kFadeIn);
  const double out =
      closing ? (Positioned(*closing) ? closing->outLeft - closing->inLeft : closing->duration) : F * 1000;
  // dur already includes outLeft, so the fade ends exactly with the element.
  if (out > 0) handler->AddAudioClipFx(index, kAudioLevelModule, dur - out, out, layer++, kFadeOut);
}

bool CVrkEdlParser::AddAudioTrack(_EDL_TRACK& track, IEditHandler* handler) {
  if (track.elements.empty()) {
    // An empty track still adds an entry per channel. channelCount must not be negative, as it is
    // cast to an unsigned size.
    m_defaultAudioTypes.insert(m_defaultAudioTypes.end(), static_cast<std::size_t>(track.channelCount), 2);
    return true;
  }
  if (m_timeline) {
    Clamp(track, kAudio);
  } else {
    for (_EDL_TRACK_ELEM& e : track.elements) {
      TransitionPtr audio = OfKind(e.closingTransitions, kAudio);
      if (!audio || Positioned(*audio)) continue;
      // Keeps sound level with picture when their simple transitions differ. With 2000 ms
      // elements, video 500 and audio 800, the sound is extended by 300 and the next starts at
      // 2300 - 800 = 1500, as the picture does. The offsets are added to, so this must run once
      // per track.
      double x = audio->duration;
      TransitionPtr video = OfKind(e.closingTransitions, kVideo);
      if (video && !Positioned(*video)) x -= video->duration;
      audio->inLeft += x;
      audio->outLeft += x;
    }
  }
  double R = 0.0;
  TransitionPtr previous;
  for (_EDL_TRACK_ELEM& e : track.elements) {
    Placement p = Place(e, R, previous, kAudio);
    TransitionPtr closing = OfKind(e.closingTransitions, kAudio);
    if (closing) {
      p.dur += closing->outLeft;
      // Unlike for video, outLeft may be negative here: -200 shortens 2000 to 1800, and the
      // equally negative tail brings R back to 2000.
      if (Positioned(*closing)) p.tail = closing->outLeft;
    }
    // Sound at another speed, or without a source, is left out, but R still advances past it.
    // Clearing previous keeps the next element from opening under the transition of one that was
    // not sent.
    if (e.speed == 1.0 && !e.audioSource.empty()) {
      const std::string source = GetAudioSourceSpec(e);
      // Position and length go in milliseconds, the in point and source length in seconds.
      const int index = handler->AddAudio(m_audioTrackIndex, e.media.c_str(), source.c_str(), p.pos, p.dur,
                                          TcToSeconds(p.tcIn), p.dur / 1000.0, -1, 0);
      // A refused element gets no clip effects and no fades.
      if (index > 0) AddAudioClipEffects(track, e, index, p.dur, p.shift, p.opening, closing, handler);
      previous = closing;
    } else {
      previous = nullptr;
    }
    R = p.pos + p.dur - p.tail;
  }
  if (track.channelCount != 0) {
    if (m_timeline) {
      std::vector<std::pair<int, int>> pairs;
      for (const auto& [in, outs] : track.channelRouting)
        for (int out : outs) pairs.emplace_back(in, out);
      const std::string xml = Pairs(pairs);
      // Each matrix sent is noted too, so that outputMask covers the outputs it connects.
      NoteChanMatrix(xml);
      handler->AddAudioTrackFx(m_audioTrackIndex, EffectFileName(EffectModule::kChanMatrix), 0.0, R, 0, xml.c_str());
    }
    m_defaultAudioTypes.insert(m_defaultAudioTypes.end(), static_cast<std::size_t>(track.channelCount), 2);
  }
  for (const _EDL_FX& fx : track.trackEffects)
    handler->AddAudioTrackFx(m_audioTrackIndex, fx.plugin.c_str(), fx.start, fx.duration > 0 ? fx.duration : R, 0,
                             fx.xml.c_str());
  return true;
}
