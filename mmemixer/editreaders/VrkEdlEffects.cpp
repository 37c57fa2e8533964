// Clip effects, track effects and transitions of Vrk EDL documents: the
// effect plug-in chosen for each and the parameter XML it reads.
#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

#include <log4cxx/logger.h>

#include "edl/edit.h"
#include "edl/edl_document.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "mmemixer/editreaders/VrkEdlParser.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "toolbox/xmlpp/output.h"

using namespace VRK_EDL_Parser;
using qvn::media::EdlClipEffect;
using qvn::media::EdlTrackEffect;
using qvn::media::kAudioLevelModule;
using qvn::media::kAudioOpsModule;
using qvn::media::kDipToColorModule;
using qvn::media::kFadeWipeModule;
using qvn::media::kHideModule;
using qvn::media::kKeyMixTransitionModule;
using qvn::media::kLineWipeModule;
using qvn::media::kVideoMixModule;
using qvn::media::ModuleOf;

namespace {

// Uses the same logger name as VrkEdlParser.cpp, so messages from both halves of the parser land
// in one log category.
log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("Quorvane.EditReaders.VrkEdl"); }

// Standard stream formatting in the classic locale: integers in decimal,
// reals with six significant digits.
class Xml {
 public:
  // Under another global locale the stream could group digits or print a decimal comma, and the
  // XML handed to the plug-ins would vary from machine to machine.
  Xml() { os.imbue(std::locale::classic()); }
  template <typename T>
  Xml& operator<<(const T& v) {
    os << v;
    return *this;
  }
  // A text placed in element content, escaped.
  Xml& Text(const std::string& text) {
    std::string out;
    xmlpp::detail::append_escaped(out, text);
    os << out;
    return *this;
  }
  std::string str() const { return os.str(); }
  std::ostringstream os;
};

// Accepts a null dictionary, which is why the readers below can be given an effect's parameters
// untested. A null answer means either no dictionary or no such entry.
const vrkedl::Value* Find(const vrkedl::Dictionary* d, const char* name) { return d ? d->Find(name) : nullptr; }

bool Has(const vrkedl::Dictionary* d, const char* name) { return Find(d, name) != nullptr; }

// Integer parameters; reals are taken toward zero. `fallback` when absent.
long long Int(const vrkedl::Dictionary* d, const char* name, long long fallback = 0) {
  // The same parameter may be stored in several kinds. A real of 2.9 gives 2 and -2.9 gives -2, a
  // bool gives 1 or 0, and a stereo value gives its mode. An entry of some other kind, such as a
  // string, counts as absent and yields the fallback.
  const vrkedl::Value* v = Find(d, name);
  if (!v) return fallback;
  if (v->GetKind() == vrkedl::kInteger) return static_cast<const vrkedl::Integer*>(v)->value;
  if (v->GetKind() == vrkedl::kReal) return static_cast<long long>(static_cast<const vrkedl::Real*>(v)->value);
  if (v->GetKind() == vrkedl::kStereo) return static_cast<const vrkedl::Stereo*>(v)->mode;
  if (v->GetKind() == vrkedl::kBool) return static_cast<const vrkedl::Bool*>(v)->value ? 1 : 0;
  return fallback;
}

// Only a real keeps its fraction; other kinds go through Int, so an integer 5 reads as 5.0 and a
// missing entry as 0.
double Real(const vrkedl::Dictionary* d, const char* name) {
  const vrkedl::Value* v = Find(d, name);
  if (v && v->GetKind() == vrkedl::kReal) return static_cast<const vrkedl::Real*>(v)->value;
  return static_cast<double>(Int(d, name));
}

// Goes through Int, so a real between -1 and 1 truncates to 0 and reads as false.
bool Flag(const vrkedl::Dictionary* d, const char* name) { return Int(d, name) != 0; }

// An entry of another kind gives the same empty text as a missing one. Callers that must tell
// absent from empty test Has first.
std::string Str(const vrkedl::Dictionary* d, const char* name) {
  const vrkedl::Value* v = Find(d, name);
  if (v && v->GetKind() == vrkedl::kString) return static_cast<const vrkedl::String*>(v)->text;
  return {};
}

// The pointer stays owned by the dictionary and is valid only as long as the document model lives.
const vrkedl::Color* ColorOf(const vrkedl::Dictionary* d, const char* name) {
  const vrkedl::Value* v = Find(d, name);
  return v && v->GetKind() == vrkedl::kColor ? static_cast<const vrkedl::Color*>(v) : nullptr;
}

// Packs red in the low byte: red 1, green 2, blue 3 give 1 + 512 + 196608 = 197121. A missing
// color gives 0, the same number as black.
long long ColorNumber(const vrkedl::Color* c) { return c ? c->red + 256LL * c->green + 65536LL * c->blue : 0; }

// The integers of an array, or the one integer itself.
std::vector<int> Ints(const vrkedl::Dictionary* d, const char* name) {
  // Array members that are not integers are dropped without leaving a gap, so later values move
  // up: 1, a string, 3 reads as 1, 3.
  std::vector<int> out;
  const vrkedl::Value* v = Find(d, name);
  if (!v) return out;
  if (v->GetKind() == vrkedl::kInteger) {
    out.push_back(static_cast<int>(static_cast<const vrkedl::Integer*>(v)->value));
  } else if (v->GetKind() == vrkedl::kArray) {
    for (const auto& e : static_cast<const vrkedl::Array*>(v)->values)
      if (e && e->GetKind() == vrkedl::kInteger) out.push_back(static_cast<int>(static_cast<const vrkedl::Integer*>(e.get())->value));
  }
  return out;
}

// Key points of one region value: a region, or an array of them.
std::vector<const vrkedl::Region*> Points(const vrkedl::Value* v) {
  // Borrowed pointers into the document model; a missing value, or one of another kind, gives an
  // empty list, which RegionMap and Zones treat as nothing to write.
  std::vector<const vrkedl::Region*> out;
  if (!v) return out;
  if (v->GetKind() == vrkedl::kRegion) {
    out.push_back(static_cast<const vrkedl::Region*>(v));
  } else if (v->GetKind() == vrkedl::kArray) {
    for (const auto& e : static_cast<const vrkedl::Array*>(v)->values)
      if (e && e->GetKind() == vrkedl::kRegion) out.push_back(static_cast<const vrkedl::Region*>(e.get()));
  }
  return out;
}

// Region coordinates are percentages of the picture and are written as pixels of a 1920 by 1080
// raster, truncated toward zero: x 25 becomes 480 and y 50 becomes 540. The shape comes from the
// first key point and stands for the whole map. Without key points no element is written at all.
void RegionMap(Xml& x, const vrkedl::Value* region) {
  const auto points = Points(region);
  if (points.empty()) return;
  x << "<regionmap2 rgntype=\"" << points.front()->shape << "\">";
  for (const vrkedl::Region* p : points) {
    x << "<refp tc=\"" << p->tc << "\" x=\"" << static_cast<long long>(p->x * 1920 / 100) << "\" y=\""
      << static_cast<long long>(p->y * 1080 / 100) << "\" w=\"" << static_cast<long long>(p->width * 1920 / 100)
      << "\" h=\"" << static_cast<long long>(p->height * 1080 / 100) << "\"/>\n";
  }
  x << "</regionmap2>";
}

// Each region of the array "zones"; false when it gives nothing.
bool Zones(Xml& x, const vrkedl::Dictionary* d) {
  // A zone may itself be one region or an array of key points, so each becomes its own regionmap2
  // element. The result lets kPixelMask fall back to the single "region" parameter when no zone
  // was usable.
  const vrkedl::Value* v = Find(d, "zones");
  if (!v || v->GetKind() != vrkedl::kArray) return false;
  bool any = false;
  for (const auto& zone : static_cast<const vrkedl::Array*>(v)->values) {
    if (Points(zone.get()).empty()) continue;
    RegionMap(x, zone.get());
    any = true;
  }
  return any;
}

std::string ColorCorrectionXml(const vrkedl::Dictionary* d) {
  Xml x;
  x << "<config>";
  // Pairs of parameter name and XML tag; they differ for the last two, black and white. A
  // parameter that is absent is left out rather than written as 0.
  const std::pair<const char*, const char*> tags[] = {{"red", "red"},         {"green", "green"},
                                                      {"blue", "blue"},       {"brightness", "brightness"},
                                                      {"contrast", "contrast"}, {"black", "blackLevel"},
                                                      {"white", "whiteLevel"}};
  for (const auto& [name, tag] : tags)
    if (Has(d, name)) x << "<" << tag << ">" << Int(d, name) << "</" << tag << ">";
  x << "</config>";
  return x.str();
}

std::string ConversionXml(const vrkedl::Dictionary* d) {
  const std::string target = Str(d, "videoconversionTarget");
  // A target that matches none of the names, including a missing one, keeps code 0. As the readers
  // accept null, this also works for an effect without parameters.
  int code = 0;
  if (target == "4/3 letter box") code = 1;
  else if (target == "4/3 postscript") code = 2;
  else if (target == "16/9 letter box") code = 3;
  Xml x;
  x << "<config><cvt>" << code << "</cvt>";
  // Signed: the aspect-ratio options read negative offsets as such.
  if (Has(d, "x_offset")) x << "<hoffs>" << static_cast<long long>(Real(d, "x_offset") * 720 / 100) << "</hoffs>";
  // Percent of 288 lines, cut toward zero: 10 gives 28.8 and is written as 28, while -10 gives
  // -28. The horizontal offset works the same way on 720, where 10 gives 72.
  if (Has(d, "y_offset")) x << "<voffs>" << static_cast<long long>(Real(d, "y_offset") * 288 / 100) << "</voffs>";
  x << "</config>";
  return x.str();
}

std::string ColorFadeXml(const vrkedl::Dictionary* d) {
  Xml x;
  // Each fade is written only when its flag is set, with 10 as the length if none is given and
  // color 0 if the color is missing. With neither flag the result is an empty config element.
  x << "<config>";
  if (Flag(d, "fade_in"))
    x << "<fade_in length=\"" << Int(d, "length_in", 10) << "\" color=\"" << ColorNumber(ColorOf(d, "color_in"))
      << "\">1</fade_in>";
  if (Flag(d, "fade_out"))
    x << "<fade_out length=\"" << Int(d, "length_out", 10) << "\" color=\"" << ColorNumber(ColorOf(d, "color_out"))
      << "\">1</fade_out>";
  x << "</config>";
  return x.str();
}

std::string KeyMixXml(const vrkedl::Dictionary* d) {
  Xml x;
  x << "<config>";
  if (Has(d, "name")) x << "<filename>", x.Text(Str(d, "name")) << "</filename>";
  // The fade lengths are written only for an enabled fade; if the flag is off or missing, any
  // fade_in and fade_out values in the document are ignored.
  if (!Flag(d, "fade_enable")) {
    x << "<fadeenable>0</fadeenable>";
  } else {
    x << "<fadeenable>1</fadeenable>";
    if (Has(d, "fade_in")) x << "<fadein>" << Int(d, "fade_in") << "</fadein>";
    if (Has(d, "fade_out")) x << "<fadeout>" << Int(d, "fade_out") << "</fadeout>";
  }
  x << "</config>";
  return x.str();
}

// Puts the collected operations into one config in the order of the list; both clip and track
// effects use it. Offsets and durations are in milliseconds.
std::string AudioOpsXml(const std::vector<_EDL_AUDIO_OP>& ops) {
  Xml x;
  x << "<config>";
  for (const _EDL_AUDIO_OP& op : ops) {
    switch (op.op) {
      case EdlAudioOp::kMuteOn:
      case EdlAudioOp::kMuteOff:
        x << "<mute on=\"" << (op.op == EdlAudioOp::kMuteOn ? 1 : 0) << "\"><offset>" << op.offset
          << "</offset><duration>" << op.duration << "</duration></mute>";
        break;
      case EdlAudioOp::kLevel:
        // Levels are stored in hundredths of a decibel, so -600 is written as -6. Only the first
        // value is used, and an empty list would give 0.
        x << "<level><offset>" << op.offset << "</offset><db>" << (op.values.empty() ? 0.0 : op.values[0] / 100.0)
          << "</db></level>";
        break;
      case EdlAudioOp::kSwap:
        x << "<swap><offset>" << op.offset << "</offset><duration>" << op.duration << "</duration><audio_map>";
        // The matrix counts channels from 1 and the audio map from 0, so a matrix of 2, 1 is
        // written as "1 0".
        for (std::size_t i = 0; i < op.values.size(); ++i) x << (i ? " " : "") << op.values[i] - 1;
        x << "</audio_map></swap>";
        break;
    }
  }
  x << "</config>";
  return x.str();
}

std::string HexColor(const vrkedl::Color& c) {
  std::ostringstream os;
  // The width applies to one insertion only, so it is repeated before each component, while fill,
  // case and base persist. The int casts make a byte-sized component print as a number instead of
  // a character.
  os << '#' << std::uppercase << std::hex << std::setfill('0') << std::setw(2) << int(c.red) << std::setw(2)
     << int(c.green) << std::setw(2) << int(c.blue);
  // Alpha is added only when it is not fully opaque: 255, 128, 0 gives #FF8000, and with an alpha
  // of 128 it gives #FF800080.
  if (c.alpha != 255) os << std::setw(2) << int(c.alpha);
  return os.str();
}

}  // namespace

// ---- clip effects ------------------------------------------------------------

bool CVrkEdlParser::GetEDLMediaEffect(_EDL_TRACK_ELEM& elem, vrkedl::Element& element) {
  // Needs elem.speed and elem.duration, so GetEDLMediaSource must have filled the element first.
  // Video effects are appended as they are met, whereas audio operations and hide ranges are
  // gathered and appended after the loop.
  if (element.effects.empty()) return true;
  bool ok = true;
  std::vector<_EDL_AUDIO_OP> ops;
  struct Range {
    double start;
    double end;
    bool open;
  };
  // Hide on and hide off arrive as separate effects and are paired here into ranges. At most the
  // last range is open at a time.
  std::vector<Range> hides;
  auto video = [&](double duration, double start, const char* plugin, std::string xml) {
    elem.videoClipEffects.push_back(_EDL_FX{duration, start, plugin, std::move(xml)});
  };
  for (const auto& effect : element.effects) {
    const vrkedl::Dictionary* p = effect->parameters.get();
    // An effect start counts fields of the source material, while the result is a time in the
    // played clip. Field 100 at 50 fields a second is 2000 ms, which at speed 2 is reached after
    // 1000 ms. A speed of 0 leaves the time unscaled to avoid dividing by zero.
    double start = 0.0;
    if (effect->start != vrkedl::kNotSet) {
      start = FieldsToMs(effect->start);
      if (elem.speed != 0.0) start /= elem.speed;
    }
    // Called with -1 for video effects and 0 for mute and swap; the fallback is what goes out when
    // the document gives no duration.
    auto d = [&](double fallback) { return Has(p, "duration") ? FieldsToMs(Int(p, "duration")) : fallback; };
    EdlClipEffect type = effect->type;
    // Separate in and out level effects are handled as a plain level change, so the switch needs
    // only one case for the three.
    if (type == EdlClipEffect::kAudioInLevel || type == EdlClipEffect::kAudioOutLevel) type = EdlClipEffect::kAudioLevel;
    switch (type) {
      case EdlClipEffect::kAudioMuteOn: ops.push_back(_EDL_AUDIO_OP{EdlAudioOp::kMuteOn, start, d(0.0), {}}); break;
      case EdlClipEffect::kAudioMuteOff: ops.push_back(_EDL_AUDIO_OP{EdlAudioOp::kMuteOff, start, d(0.0), {}}); break;
      case EdlClipEffect::kAudioSwap: {
        std::vector<int> matrix = Ints(p, "matrix");
        if (!matrix.empty()) ops.push_back(_EDL_AUDIO_OP{EdlAudioOp::kSwap, start, d(0.0), std::move(matrix)});
        break;
      }
      case EdlClipEffect::kStereoMix:
        if (p) elem.stereoMode = static_cast<int>(Int(p, "mode"));
        break;
      case EdlClipEffect::kAudioLevel:
        if (p) {
          // "level" takes precedence, and "matrix" is read only when it is absent. AudioOpsXml
          // writes no duration for a level, so the -1 below does not reach the XML.
          std::vector<int> values = Has(p, "level") ? Ints(p, "level") : Ints(p, "matrix");
          if (!values.empty()) ops.push_back(_EDL_AUDIO_OP{EdlAudioOp::kLevel, start, -1.0, std::move(values)});
        }
        break;
      case EdlClipEffect::kVideoHideOn:
        // A second hide on while a range is still open is ignored, so the earlier start stands.
        if (hides.empty() || !hides.back().open) hides.push_back(Range{start, 0.0, true});
        break;
      case EdlClipEffect::kVideoHideOff:
        // A hide off without an open range has nothing to close and is ignored.
        if (!hides.empty() && hides.back().open) {
          hides.back().end = start;
          hides.back().open = false;
        }
        break;
      case EdlClipEffect::kVideoConversion:
        // No test for parameters here: ConversionXml then writes code 0. Most of the other effects
        // that take a config are skipped when they have no parameters.
        video(d(-1.0), start, ModuleOf(EdlClipEffect::kVideoConversion), ConversionXml(p));
        break;
      case EdlClipEffect::kColorCorrection:
        if (p) video(d(-1.0), start, ModuleOf(EdlClipEffect::kColorCorrection), ColorCorrectionXml(p));
        break;
      case EdlClipEffect::kColorFade:
        video(d(-1.0), start, ModuleOf(EdlClipEffect::kColorFade), p ? ColorFadeXml(p) : std::string());
        break;
      case EdlClipEffect::kFilmEffect: video(d(-1.0), start, ModuleOf(EdlClipEffect::kFilmEffect), ""); break;
      case EdlClipEffect::kHMirror: video(d(-1.0), start, ModuleOf(EdlClipEffect::kHMirror), ""); break;
      case EdlClipEffect::kGrey: video(d(-1.0), start, ModuleOf(EdlClipEffect::kGrey), ""); break;
      case EdlClipEffect::kKeyMix:
        if (p) video(d(-1.0), start, ModuleOf(EdlClipEffect::kKeyMix), KeyMixXml(p));
        break;
      case EdlClipEffect::kHighlight:
        if (p) {
          Xml x;
          x << "<config>";
          if (Has(p, "offset")) x << "<offset>" << Int(p, "offset") << "</offset>";
          RegionMap(x, Find(p, "region"));
          x << "</config>";
          video(d(-1.0), start, ModuleOf(EdlClipEffect::kHighlight), x.str());
        }
        break;
      case EdlClipEffect::kPixelMask:
        if (p) {
          Xml x;
          x << "<config>";
          if (Has(p, "block_width")) x << "<block_width>" << Int(p, "block_width") << "</block_width>";
          if (Has(p, "block_height")) x << "<block_height>" << Int(p, "block_height") << "</block_height>";
          // Zones win over "region"; the single region is read only when Zones wrote nothing.
          if (!Zones(x, p)) RegionMap(x, Find(p, "region"));
          x << "</config>";
          video(d(-1.0), start, ModuleOf(EdlClipEffect::kPixelMask), x.str());
        }
        break;
      case EdlClipEffect::kLinearZoom:
        if (p) {
          Xml x;
          x << "<config>";
          RegionMap(x, Find(p, "region"));
          x << "</config>";
          video(d(-1.0), start, ModuleOf(EdlClipEffect::kLinearZoom), x.str());
        }
        break;
      // A freeze is a property of the element, not an effect plug-in, so its start and duration
      // are not used.
      case EdlClipEffect::kFreeze: elem.freeze = 1; break;
      case EdlClipEffect::kBlur:
        if (p) {
          Xml x;
          x << "<config>";
          if (Has(p, "amount")) x << "<amount>" << Real(p, "amount") << "</amount>";
          if (Has(p, "size")) x << "<size>" << Int(p, "size") << "</size>";
          if (Has(p, "feather")) x << "<feather>" << Int(p, "feather") << "</feather>";
          Zones(x, p);
          x << "</config>";
          video(d(-1.0), start, ModuleOf(EdlClipEffect::kBlur), x.str());
        }
        break;
      default:
        // An unknown effect does not stop the loop, but the false result makes AddTrackElem
        // discard the element and ends the reading of its track.
        LOG4CXX_ERROR(Log(), "CVrkEdlParser::GetEDLMediaEffect UNKNOWN EDL Effect " << effect->type);
        Fail(15, "Unknown EDL Effect !!");
        ok = false;
        break;
    }
  }
  // All audio operations share one entry with start 0 and duration -1, because each operation
  // carries its own offset inside the XML.
  if (!ops.empty()) elem.audioClipEffects.push_back(_EDL_FX{-1.0, 0.0, kAudioOpsModule, AudioOpsXml(ops)});
  // A range from 1000 to 3000 ms gives a start of 1000 and a duration of 2000. A range never
  // closed runs to the end of the clip, which is why elem.duration must already be scaled by the
  // speed.
  for (const Range& r : hides)
    video((r.open ? elem.duration : r.end) - r.start, r.start, kHideModule, "<config><hide/></config>");
  return ok;
}

// ---- track effects -----------------------------------------------------------

std::string CVrkEdlParser::TrackEffectXml(EdlTrackEffect type, const vrkedl::Dictionary* p, std::string& plugin) const {
  // An empty plug-in name tells ParseTrackEffects that there is nothing to add, even if the
  // returned XML is empty for other reasons. Filters without a config return empty XML but do set
  // the name.
  plugin.clear();
  switch (type) {
    case EdlTrackEffect::kColorCorrection:
      if (p) plugin = ModuleOf(EdlTrackEffect::kColorCorrection);
      return p ? ColorCorrectionXml(p) : std::string();
    case EdlTrackEffect::kFilmEffect: plugin = ModuleOf(EdlTrackEffect::kFilmEffect); return {};
    case EdlTrackEffect::kHMirror: plugin = ModuleOf(EdlTrackEffect::kHMirror); return {};
    case EdlTrackEffect::kGrey: plugin = ModuleOf(EdlTrackEffect::kGrey); return {};
    case EdlTrackEffect::kLogo: {
      // The throw is caught in ParseTrackEffects and costs only this one effect. The name is
      // escaped because it is placed inside XML.
      if (!Has(p, "filenamehigh")) throw std::runtime_error("Failed to get filenamehigh !");
      Xml name;
      name.Text(Str(p, "filenamehigh"));
      plugin = ModuleOf(EdlTrackEffect::kLogo);
      if (Has(p, "config")) {
        std::string config = Str(p, "config");
        const auto at = config.find("<filename>");
        // 10 is the length of the "<filename>" tag, so the name lands directly after it. In
        // "<config><filename></filename></config>" the tag is found at 8 and the name goes in at
        // 18. A config without the tag is passed on unchanged.
        if (at != std::string::npos) config.insert(at + 10, name.str());
        return config;
      }
      Xml x;
      x << "<config><filename>" << name.str() << "</filename>";
      if (Flag(p, "fadeenable")) {
        x << "<fadeenable>1</fadeenable>";
        if (Has(p, "fadein")) x << "<fadein>" << Int(p, "fadein") << "</fadein>";
        if (Has(p, "fadeout")) x << "<fadeout>" << Int(p, "fadeout") << "</fadeout>";
      }
      x << "</config>";
      return x.str();
    }
    case EdlTrackEffect::kVizrt: {
      if (!Has(p, "config")) return {};
      plugin = ModuleOf(EdlTrackEffect::kVizrt);
      std::string config = Str(p, "config");
      if (m_appMode) {
        // The mode is added just before the first closing tag, leaving the rest of the supplied
        // config as it was. Without that tag the text is returned unaltered.
        const auto at = config.find("</config>");
        if (at != std::string::npos) config.insert(at, "<app_mode>1</app_mode>");
      }
      return config;
    }
    case EdlTrackEffect::kCharacterGenerator:
      if (!Has(p, "config")) return {};
      plugin = ModuleOf(EdlTrackEffect::kCharacterGenerator);
      return Str(p, "config");
    case EdlTrackEffect::kOrad: {
      if (!Has(p, "pageId")) throw std::runtime_error("Failed to get pageId !");
      Xml x;
      // The page config is built here rather than taken from the document, so app_mode is always
      // written, as 0 or 1.
      x << "<config><app_mode>" << (m_appMode ? 1 : 0) << "</app_mode><pageId>";
      x.Text(Str(p, "pageId")) << "</pageId></config>";
      plugin = ModuleOf(EdlTrackEffect::kOrad);
      return x.str();
    }
    // Types with no case leave the plug-in name empty and so add no effect.
    default: return {};
  }
}

bool CVrkEdlParser::ParseTrackEffects(_EDL_TRACK& track, vrkedl::Track& source) {
  // The false result from an unsupported effect does not end this loop, but it makes ParseEdit
  // stop before the track is handed to the mixer.
  bool ok = true;
  std::vector<_EDL_AUDIO_OP> ops;
  for (const auto& effect : source.trackEffects) {
    // A missing dictionary reads as an empty one.
    const vrkedl::Dictionary* p = effect->parameters.get();
    const double delay = Has(p, "delay") ? FieldsToMs(Int(p, "delay")) : 0.0;
    const double length = Has(p, "duration") ? FieldsToMs(Int(p, "duration")) : 0.0;
    const EdlTrackEffect type = effect->type;
    if (type == EdlTrackEffect::kAudioLevel) {
      if (p) {
        std::vector<int> values = Has(p, "level") ? Ints(p, "level") : Ints(p, "matrix");
        if (!values.empty()) ops.push_back(_EDL_AUDIO_OP{EdlAudioOp::kLevel, delay, 0.0, std::move(values)});
      }
      continue;
    }
    // Passed over without a warning and without failing the track.
    if (type == EdlTrackEffect::kVideoConversion) continue;
    // This relies on the numeric order of the enumerators: a new track effect outside the span
    // from kColorCorrection to kOrad is refused here before TrackEffectXml sees it.
    if (type < EdlTrackEffect::kColorCorrection || type > EdlTrackEffect::kOrad) {
      LOG4CXX_WARN(Log(), "CVrkEdlParser::ParseTrackEffects Unsupported Track Effect ![" << type << "]");
      ok = false;
      continue;
    }
    try {
      std::string plugin;
      std::string xml = TrackEffectXml(type, p, plugin);
      if (!plugin.empty()) track.trackEffects.push_back(_EDL_FX{length, delay, plugin, std::move(xml)});
    } catch (const std::exception&) {
      // That effect is dropped; the others are still mapped.
    }
  }
  if (!ops.empty()) track.trackEffects.push_back(_EDL_FX{-1.0, 0.0, kAudioOpsModule, AudioOpsXml(ops)});
  return ok;
}

// ---- transitions -------------------------------------------------------------

TransitionPtr CVrkEdlParser::BuildTransition(const vrkedl::TransitionEffect& effect) const {
  // Works out when each side of the transition starts and ends, in milliseconds relative to the
  // cut at 0, then picks the plug-in and its XML. Without parameters the timing keeps the defaults
  // of the new structure.
  auto t = std::make_shared<_EDL_TRANSITION_FX>();
  const vrkedl::Dictionary* p = effect.parameters.get();
  const VrkTbx::VideoSystem vs = VrkTbx::ClampVideoSystem(m_videoSystem);
  if (p) {
    const int pos = effect.GetPosition();
    // Maps the document's position to the mixer's: 3 ends at the cut, 1 is centered on it and 2
    // starts at it. 0 means no alignment was given.
    int P = pos == 1 ? 3 : pos == 2 ? 1 : pos == 3 ? 2 : 0;
    long long fields = Int(p, "duration");
    const int perFrame = TcGetFieldsPerFrame(vs);
    // Rounds a field count up toward a whole frame: 25 fields at two per frame become 26.
    if (fields > 0 && perFrame > 0 && fields % perFrame != 0) ++fields;
    double D = FieldsToMs(fields);
    // Delay moves the transition later and advance moves it earlier; the net shift is applied to
    // all four times at the end.
    const double shift = FieldsToMs(Int(p, "delay")) - FieldsToMs(Int(p, "advance"));
    const double pin = FieldsToMs(Int(p, "part_in"));
    const double pout = FieldsToMs(Int(p, "part_out"));
    const double field = TcGetFieldDuration(vs) * 1000.0;
    // Explicit offsets are field counts. If one or more is not zero they decide the timing, and
    // part_in and part_out are not used.
    double IL = static_cast<double>(Int(p, "offset_in_left_clip")) * field;
    double OL = static_cast<double>(Int(p, "offset_out_left_clip")) * field;
    double IR = static_cast<double>(Int(p, "offset_in_right_clip")) * field;
    double OR = static_cast<double>(Int(p, "offset_out_right_clip")) * field;
    double c = shift;
    if (IL == 0 && OL == 0 && IR == 0 && OR == 0) {
      if (pin == 0 && pout == 0) {
        // For 1000 ms both clips run from -1000 to 0 at position 3, from -500 to 500 at 1, and
        // from 0 to 1000 at 2. Without a position the left side takes the time before the cut and
        // the right side the time after it.
        if (P == 3) IL = IR = -D;
        else if (P == 1) IL = IR = -D / 2, OL = OR = D / 2;
        else if (P == 2) OL = OR = D;
        else IL = -D, OR = D;
      } else if (D == 0 || D == pin + pout) {
        // The two parts fill the whole duration, so they meet at one point. With parts of 400 and
        // 600 ms they span -400 to 600; position 1 then shifts by 400 - 500 = -100, giving -500 to
        // 500. Positions 3 and 2 likewise move the end or the start to the cut.
        IL = -pin;
        OR = pout;
        D = pin + pout;
        if (P == 3) c = shift - pout;
        else if (P == 1) c = pin - D / 2 + shift;
        else if (P == 2) c = pin + shift;
        else P = 4;
      } else {
        // The duration differs from the sum of the parts, so a stretch can remain between them. At
        // position 2 with 1000 ms and parts of 300 and 200, the left side runs from 0 to 300 and
        // the right side from 800 to 1000.
        double a = (D - pin - pout) / 2, b = a;
        if (P == 2) a = D, b = 0;
        else if (P == 3) a = 0, b = D;
        IL = -b;
        OL = pin - b;
        IR = a - pout;
        OR = a;
      }
    } else {
      // With no duration given, it is the span from the earliest start to the latest end of the
      // offsets.
      if (D == 0) D = std::max(OL, OR) - std::min(IL, IR);
      if (P == 3) c = shift - D;
      else if (P == 2) c = D + shift;
      // 4 records a transition placed by its offsets or parts alone. It must differ from 0,
      // because ParseTrackItems drops an opening transition whose position is 0.
      if (P == 0) P = 4;
    }
    if (c != 0) IL += c, OL += c, IR += c, OR += c;
    t->position = P;
    t->duration = D;
    t->inLeft = IL;
    t->outLeft = OL;
    t->inRight = IR;
    t->outRight = OR;
  }

  const double D = t->duration;
  switch (effect.type) {
    case vrkedl::kTransitionNone:
    case vrkedl::kAudioMix:
    case vrkedl::kAudioMicroMix:
    case vrkedl::kAudioFade:
      // Kind 2 marks an audio transition and kind 1 a video one.
      t->kind = 2;
      if (D != 0) t->plugin = kAudioLevelModule;
      break;
    case vrkedl::kVideoCut:
      t->kind = 1;
      // A cut is instantaneous whatever duration the document gives, so the computed one is
      // discarded.
      t->duration = 0;
      break;
    case vrkedl::kVideoMix:
      t->kind = 1;
      if (D != 0) t->plugin = kVideoMixModule;
      break;
    case vrkedl::kVideoWipeLR:
    case vrkedl::kVideoWipeRL:
    case vrkedl::kVideoWipeUD:
    case vrkedl::kVideoWipeDU: {
      t->kind = 1;
      if (D == 0) break;
      const std::string mode = Str(p, "mode");
      // No mode, or "line", selects the line wipe; another mode selects the fade wipe. Both get
      // the same XML.
      t->plugin = !Has(p, "mode") || mode == "line" ? kLineWipeModule : kFadeWipeModule;
      Xml x;
      x << "<config>";
      if (const vrkedl::Color* color = ColorOf(p, "color")) x << "<lncolor>" << HexColor(*color) << "</lncolor>";
      // The given width is a percentage of 720, so 2 becomes 14. If absent, it is 10 for
      // progressive HD targets and 5 otherwise.
      const long long width =
          Has(p, "linewidth") ? static_cast<long long>(Real(p, "linewidth") * 720 / 100) : (qvn::media::IsProgressiveHd(m_targetFormat) ? 10 : 5);
      // The direction is split into two flags: upward-to-downward counts as left to right with
      // vertical set, and the two reverse wipes clear the first flag.
      const bool lr = effect.type == vrkedl::kVideoWipeLR || effect.type == vrkedl::kVideoWipeUD;
      const bool vertical = effect.type == vrkedl::kVideoWipeUD || effect.type == vrkedl::kVideoWipeDU;
      x << "<transition_width720>" << width << "</transition_width720><left_to_right>" << (lr ? "true" : "false")
        << "</left_to_right><vertical>" << (vertical ? "true" : "false") << "</vertical></config>";
      t->xml = x.str();
      break;
    }
    case vrkedl::kVideoRtd:
      t->kind = 1;
      // Without a file name or a duration the transition is kept as video but gets no plug-in.
      if (D != 0 && Has(p, "filenamehigh")) {
        Xml x;
        x << "<config><filename>";
        x.Text(Str(p, "filenamehigh")) << "</filename></config>";
        t->plugin = kKeyMixTransitionModule;
        t->xml = x.str();
      }
      break;
    case vrkedl::kDipToColor:
      t->kind = 1;
      if (t->inLeft != 0 || t->outRight != 0) {
        if (t->duration == 0) t->duration = t->outRight - t->inLeft;
        const double d = t->duration;
        Xml x;
        // The parts are written as fractions of the duration: 300 and 200 ms out of 1000 give 0.3
        // and 0.2.
        x << "<config><part_in>" << (t->outLeft - t->inLeft) / d << "</part_in><part_out>"
          << (t->outRight - t->inRight) / d << "</part_out><color>" << ColorNumber(ColorOf(p, "color"))
          << "</color></config>";
        t->plugin = kDipToColorModule;
        t->xml = x.str();
      }
      break;
    default: break;
  }
  // A type with no case above never sets the kind, and ParseTrackItems skips the null result.
  if (t->kind == 0) return nullptr;
  return t;
}
