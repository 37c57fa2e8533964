// The Final Cut Pro interchange file ("xmeml" version 5) beside a QuickTime
// movie: one master clip referring to the movie, with its rate, timecode,
// picture and sound, logging information, comments and markers taken from
// the clip metadata.

#include "toolbox/timecode/VideoSystemTable.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTFileWriter.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

using Node = MSXMLWrapper2::CXmlNodePtr;

// Children keep the order in which they are added, so the sequence of Add calls below is the
// element order of the saved document.
Node Add(const Node& parent, const std::string& name, const std::string& text) {
  Node n = parent->AddChild(name);
  n->SetText(text.c_str());
  return n;
}

std::string Num(long long v) { return std::to_string(v); }

// A missing node and an empty element both give an empty string. Callers that must tell them apart
// use ChildText with its found flag.
std::string TextOf(MSXMLWrapper2::CXml& doc, const std::string& xpath) {
  const Node n = doc.SelectSingleNode(xpath);
  return n && !n->IsNull() ? n->GetTextContent() : std::string();
}

// Looks the name up relative to n, not from the document root. The optional found flag is true for
// an element that exists but is empty, which lets AddMarkers write an empty name yet leave out an
// absent one.
std::string ChildText(const Node& n, const std::string& name, bool* found = nullptr) {
  const Node c = n->SelectSingleNode(name);
  if (found) *found = c && !c->IsNull();
  return c && !c->IsNull() ? c->GetTextContent() : std::string();
}

std::string Trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Rate of the movie's time base.
std::pair<const char*, const char*> RateOf(int videoSystem) {
  // In xmeml the ntsc flag scales the time base by 1000/1001, so TRUE with 30 means 29.97 frames
  // per second and TRUE with 24 means 23.976. Systems without a case of their own, 3 among them,
  // get plain 25.
  switch (videoSystem) {
    case 1: return {"TRUE", "24"};
    case 2: return {"FALSE", "24"};
    case 4: case 5: return {"TRUE", "30"};
    case 6: return {"FALSE", "50"};
    case 7: case 8: return {"TRUE", "60"};
    default: return {"FALSE", "25"};
  }
}

// The mapping document pairs a comment slot with an XPath into the clip metadata: a FieldToMap
// named MasterComment1 holding a path puts the text found there into mastercomment1. Slots that
// are unmapped, or whose text is blank after trimming, are left out. An empty mapping adds nothing
// at all, while one that fails to parse still leaves an empty comments element.
void AddComments(MSXMLWrapper2::CXml& meta, const std::string& fieldsToMapXml, const Node& clip) {
  if (fieldsToMapXml.empty()) return;
  std::map<std::string, std::string> table;
  MSXMLWrapper2::CXml fields;
  if (fields.LoadXml(fieldsToMapXml.c_str())) {
    const Node root = fields.GetRootNode();
    const auto children = root && !root->IsNull() ? root->SelectNodes("FieldToMap") : nullptr;
    for (std::size_t i = 0; children && i < children->GetLength(); ++i) {
      const Node f = children->GetItem(i);
      std::string name = f->GetAttribute("name");
      // Lower-casing makes the lookup below independent of how the configuration spells the slot.
      // The lambda takes unsigned char because tolower is undefined for negative values.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      // With duplicate names the first entry wins, since emplace does not replace an existing key.
      table.emplace(name, f->GetTextContent());
    }
  }
  const Node comments = clip->AddChild("comments");
  for (const char* name :
       {"mastercomment1", "mastercomment2", "mastercomment3", "mastercomment4", "clipcommenta", "clipcommentb"}) {
    const auto it = table.find(name);
    if (it == table.end() || it->second.empty()) continue;
    const std::string text = Trim(TextOf(meta, it->second));
    if (!text.empty()) Add(comments, name, text);
  }
}

// Turns the clip's log entries into markers placed relative to the clip's in point. The second log
// path is tried when the first holds no entries.
void AddMarkers(MSXMLWrapper2::CXml& meta, const Node& clip) {
  auto logs = meta.SelectNodes("/Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/Logs/Log");
  if (!logs || logs->GetLength() == 0) logs = meta.SelectNodes("/Vrk_Metadatas/Clips_Infos/Clip/Halvorin_Clip_Infos/Logs/Log");
  if (!logs) return;
  const std::string info = "/Vrk_Metadatas/General_Infos/Tarro_File_Infos/";
  // Start of the clip, offset included. It has to be in fields, because it is subtracted from a
  // field count below.
  const long long tcIn = std::atoll(TextOf(meta, info + "Ovx_IN").c_str()) + std::atoll(TextOf(meta, info + "Ovx_Offset_TC").c_str());
  const auto vs = static_cast<VrkTbx::VideoSystem>(std::atoi(TextOf(meta, info + "Ovx_Video_System").c_str()));
  const bool interlaced = std::atoi(TextOf(meta, info + "Ovx_Video_Interlaced").c_str()) == 1;
  for (std::size_t i = 0; i < logs->GetLength(); ++i) {
    const Node log = logs->GetItem(i);
    const std::string tc = ChildText(log, "TC");
    // Two digits are read at offsets 0, 3, 6 and 9, so a full timecode such as 10:00:05:12 needs
    // 11 characters. A shorter one skips this entry and the loop carries on with the next.
    if (tc.size() < 11) {
      LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::QTCreateXMLLogs: log entry with timecode \"" << tc << "\" skipped");
      continue;
    }
    // Reads two characters at a fixed offset. The separators between the pairs are not examined,
    // so colon and semicolon forms read alike.
    const auto two = [&tc](std::size_t at) {
      return static_cast<int>(static_cast<std::uint16_t>(std::atoi(tc.substr(at, 2).c_str())));
    };
    const int h = two(0), m = two(3), s = two(6), f = two(9);
    const CTimeCode at(h, m, s, f, false, vs);
    // Fields from the clip start, halved for interlaced material to give frames. A log at field
    // 500 with tcIn 100 is 400 fields in, hence frame 200. The signed type lets an entry before
    // the in point come out negative instead of wrapping.
    long long position = static_cast<long long>(at.GetFieldCount()) - tcIn;
    if (interlaced) position /= 2;
    LOG4CXX_INFO(WriterLogger(), "New locator at h(" << h << "), m(" << m << "), s(" << s << "), f(" << f << "), frame("
                                                     << at.GetFrameCount() << ") - tcIn(" << tcIn << ") = pos("
                                                     << position << ")");
    const Node marker = clip->AddChild("marker");
    Add(marker, "in", Num(position));
    // An out value of -1 marks a single point with no duration.
    Add(marker, "out", "-1");
    bool has = false;
    const std::string description = ChildText(log, "Description", &has);
    if (has) Add(marker, "name", description);
    // The comment is joined from the parts that are present. Rating 3, keywords a and b and
    // participant c give "Rating 3 - Keywords (a, b) - Participants (c)".
    std::string comment;
    const std::string rating = ChildText(log, "InterestLevel", &has);
    if (has) comment += "Rating " + rating;
    // Collects the words of one type; a and b are the two accepted spellings of that type,
    // compared exactly. The separator after the last word is cut off again, which is why the size
    // is tested first.
    const auto list = [&log](const char* a, const char* b) {
      std::string out;
      const auto words = log->SelectNodes("Keywords/Keyword");
      for (std::size_t k = 0; words && k < words->GetLength(); ++k) {
        const Node w = words->GetItem(k);
        const std::string type = w->GetAttribute("Type");
        if (type == a || type == b) out += w->GetTextContent() + ", ";
      }
      if (!out.empty()) out.resize(out.size() - 2);
      return out;
    };
    if (const std::string k = list("Keyword", "KEYWORD"); !k.empty()) comment += " - Keywords (" + k + ")";
    if (const std::string p = list("Participant", "PARTICIPANT"); !p.empty()) comment += " - Participants (" + p + ")";
    Add(marker, "comment", comment);
    // The colour is matched as text: "#00FF00" becomes "0x00FF00" and selects 48, 191, 72. The
    // comparison is case-sensitive, and a missing or unlisted colour stays at red 255, 0, 0.
    std::string colour = ChildText(log, "AvidColour", &has);
    if (!has) colour = "0xFF0000";
    if (colour.size() == 7 && colour[0] == '#') colour = "0x" + colour.substr(1);
    int r = 255, g = 0, b = 0;
    if (colour == "0x00FF00") r = 48, g = 191, b = 72;
    else if (colour == "0x0000FF") r = 0, g = 128, b = 255;
    else if (colour == "0x00FFFF") r = 48, g = 191, b = 191;
    else if (colour == "0xFF00FF") r = 127, g = 0, b = 255;
    else if (colour == "0xFFFF00") r = 255, g = 255, b = 0;
    else if (colour == "0xFF7F00") r = 255, g = 127, b = 0;
    const Node color = marker->AddChild("color");
    Add(color, "alpha", "0");
    Add(color, "red", Num(r));
    Add(color, "green", Num(g));
    Add(color, "blue", Num(b));
  }
}

}  // namespace

// Returns the escaped text and appends to nothing passed in. Slashes and colons stay, so whole
// paths can go through it, and backslashes become slashes. Apply it once per string: "a b" gives
// "a%20b", and a second pass would turn that into "a%2520b".
std::string CQTFileWriter::AppendUrlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += '/'; break;
      case ' ': out += "%20"; break;
      case '<': out += "%3C"; break;
      case '>': out += "%3E"; break;
      case '#': out += "%23"; break;
      case '{': out += "%7B"; break;
      case '}': out += "%7D"; break;
      case '|': out += "%7C"; break;
      case ';': out += "%3B"; break;
      case '^': out += "%5E"; break;
      case '~': out += "%7E"; break;
      case '[': out += "%5B"; break;
      case ']': out += "%5D"; break;
      case '`': out += "%60"; break;
      case '?': out += "%3F"; break;
      case '&': out += "%26"; break;
      // A literal percent sign would read as the start of an escape.
      case '%': out += "%25"; break;
      default: out += c;
    }
  }
  return out;
}

// With a target path set, the file goes there under the movie's base name: "/x/" and "/v/clip.mov"
// give "/x/clip.xml". The target is joined as it is, so it must end with its separator. Without
// one the result is "/v/clip.xml", beside the movie.
std::string CQTFileWriter::FcpXmlPath() const {
  const auto dot = moviePath.rfind('.');
  if (!fcpXmemlTargetPath.empty()) {
    const auto sep = moviePath.rfind('/');
    const std::string name = sep == std::string::npos ? moviePath : moviePath.substr(sep + 1);
    const auto nameDot = name.rfind('.');
    return fcpXmemlTargetPath + (nameDot == std::string::npos ? name + "." : name.substr(0, nameDot + 1)) + "xml";
  }
  return (dot == std::string::npos ? moviePath + "." : moviePath.substr(0, dot + 1)) + "xml";
}

// Here d is the clip length in frames: the announced length while a reference movie grows, the
// written length at close. Nothing is returned, and a standard exception is logged here, so a
// failed interchange file does not change the result of closing the movie.
void CQTFileWriter::QTCreateXML(std::uint32_t d) {
  std::string path;
  try {
    path = FcpXmlPath();
    // The movie's base name: after the last "/", before the last ".".
    const auto sep = moviePath.rfind('/');
    std::string movieName = sep == std::string::npos ? moviePath : moviePath.substr(sep + 1);
    // Replaces a clip name taken from the configuration, and GetQTWriterInfoXml reports the new
    // value from then on.
    clipName = movieName.substr(0, movieName.rfind('.'));

    MSXMLWrapper2::CXml meta;
    // Without usable metadata the document is still written, only without comments and markers and
    // with the movie's name as display name.
    const bool loaded = !clipMetadataXml.empty() && meta.LoadXml(clipMetadataXml.c_str());
    if (!loaded) LOG4CXX_INFO(WriterLogger(), "CQTFileWriter::QTCreateXML: vrkMetadatas not loaded.");
    std::string displayName;
    if (loaded) {
      displayName = TextOf(meta, "/Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/LongClipName");
      if (displayName.empty()) displayName = TextOf(meta, "/Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_ClipName");
    }
    if (displayName.empty()) displayName = clipName;
    std::string clipId = fcpClipId;
    // Spaces and backslashes are dropped to form the id: "My clip 1" gives Myclip1, and from it
    // Myclip1_file and Myclip1_track. These ids tie the clip, its items and the file together.
    if (clipId.empty())
      for (char c : clipName)
        if (c != ' ' && c != '\\') clipId += c;
    const std::string fileId = fcpFileId.empty() ? clipId + "_file" : fcpFileId;
    const std::string itemId = clipId + "_track";
    // Counts single channels, so two stereo tracks make four. The links and the sequence's audio
    // tracks below are per channel, while the file's audio elements are per track.
    const int channels = stereoTracks ? 2 * audioTrackCount : audioTrackCount;
    const std::string dur = Num(d);

    MSXMLWrapper2::CXml xml;
    xml.CreateDocument();
    const Node root = xml.CreateRootNode("xmeml");
    root->SetAttribute("version", "5");
    const Node clip = root->AddChild("clip");
    clip->SetAttribute("id", clipId.c_str());
    if (!fcpClipUuid.empty()) {
      Add(clip, "uuid", fcpClipUuid);
      Add(clip, "updatebehavior", "replaceoradd");
    }
    Add(clip, "name", displayName);
    Add(clip, "duration", dur);
    const auto [ntsc, timebase] = RateOf(videoSystem);
    const Node rate = clip->AddChild("rate");
    Add(rate, "ntsc", ntsc);
    Add(rate, "timebase", timebase);
    Add(clip, "in", Num(selectionStart));
    // Widened before adding so that the sum cannot wrap at 32 bits. Start 100 and length 50 give
    // in 100 and out 150.
    Add(clip, "out", Num(static_cast<long long>(selectionStart) + selectionLength));
    Add(clip, "masterclipid", clipId);
    Add(clip, "ismasterclip", "TRUE");
    if (!loggingInfo.empty()) {
      // Splits at semicolons: "12;3A;windy" gives scene 12, shottake 3A and lognote windy. Missing
      // fields stay empty, and text after a third semicolon is ignored.
      std::string fields[3];
      std::size_t at = 0;
      for (int k = 0; k < 3 && at <= loggingInfo.size(); ++k) {
        const auto semi = loggingInfo.find(';', at);
        fields[k] = loggingInfo.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
        at = semi == std::string::npos ? loggingInfo.size() + 1 : semi + 1;
      }
      const Node logging = clip->AddChild("logginginfo");
      Add(logging, "scene", fields[0]);
      Add(logging, "shottake", fields[1]);
      Add(logging, "lognote", fields[2]);
      Add(logging, "good", "TRUE");
    }
    if (loaded) AddComments(meta, fieldsToMapXml, clip);

    const Node media = clip->AddChild("media");
    const Node videoTrackNode = media->AddChild("video")->AddChild("track");
    Add(videoTrackNode, "enabled", "TRUE");
    Add(videoTrackNode, "locked", "FALSE");
    const Node item = videoTrackNode->AddChild("clipitem");
    item->SetAttribute("id", itemId.c_str());
    Add(item, "name", "video track");
    Add(item, "in", "0");
    Add(item, "out", dur);
    Add(item, "start", "0");
    Add(item, "end", dur);
    Add(item, "pixelaspectratio", GetPixelAspectRatioName());
    Add(item, "enabled", "TRUE");
    Add(item, "anamorphic", IsAnamorphic() ? "TRUE" : "FALSE");
    Add(item, "fielddominance", GetFieldDominanceName());
    Add(item, "alphatype", "none");
    Add(item, "masterclipid", clipId);
    // The file is described in full here once. The audio items further down carry just its id, so
    // fileId must be the same in both places.
    const Node file = item->AddChild("file");
    file->SetAttribute("id", fileId.c_str());
    Add(file, "name", clipName);
    // The internal path takes precedence over the external one. "/vol/My clips" and "a b.mov" give
    // "file:/vol/My%20clips/a%20b.mov". The prefix keeps the string non-empty, so back() always
    // has a character to look at.
    std::string url = "file:" + AppendUrlEscaped(fcpInternalPath.empty() ? externalPath : fcpInternalPath);
    if (url.back() != '/') url += '/';
    url += AppendUrlEscaped(movieName);
    Add(file, "pathurl", url.substr(0, url.rfind('.')) + ".mov");
    const Node tc = file->AddChild("timecode");
    char text[CTimeCode::kTextSize];
    Add(tc, "string", startTimecode.IsValid() ? startTimecode.Format(text, CTimeCode::FMT_HMSF_DOT) : "");
    Add(tc, "displayformat", TcIsDropFrame(static_cast<VrkTbx::VideoSystem>(videoSystem)) ? "DF" : "NDF");
    Add(tc, "source", "source");
    const Node fileMedia = file->AddChild("media");
    const Node fileVideo = fileMedia->AddChild("video");
    Add(fileVideo, "duration", dur);
    const Node pictures = fileVideo->AddChild("samplecharacteristics");
    // A display size of -1 means none was set, and the stored picture size is written instead.
    Add(pictures, "width", Num(displayWidth != -1 ? displayWidth : width));
    Add(pictures, "height", Num(displayHeight != -1 ? displayHeight : height));
    for (int t = 0; t < audioTrackCount; ++t) {
      const Node a = fileMedia->AddChild("audio");
      Add(a, "channelcount", stereoTracks ? "2" : "1");
      const Node sound = a->AddChild("samplecharacteristics");
      Add(sound, "samplerate", "48000");
      Add(sound, "depth", audio24Bit ? "24" : "16");
    }
    const Node sourceTrack = item->AddChild("sourcetrack");
    Add(sourceTrack, "mediatype", "video");
    const Node link = item->AddChild("link");
    Add(link, "mediatype", "video");
    Add(link, "trackindex", "1");
    Add(link, "clipindex", "1");
    for (int i = 0; i < channels; ++i) {
      const Node l = item->AddChild("link");
      Add(l, "mediatype", "audio");
      Add(l, "trackindex", Num(i + 1));
      Add(l, "clipindex", "1");
      // Pairs the channels of a stereo track: i of 0 and 1 gives group 1, 2 and 3 give group 2.
      if (stereoTracks) Add(l, "groupindex", Num(i / 2 + 1));
    }

    const Node audio = media->AddChild("audio");
    for (int j = 1; j <= channels; ++j) {
      const Node track = audio->AddChild("track");
      Add(track, "enabled", "TRUE");
      Add(track, "locked", "FALSE");
      const Node a = track->AddChild("clipitem");
      a->SetAttribute("id", itemId.c_str());
      Add(a, "name", "audio track " + Num(j));
      Add(a, "duration", dur);
      Add(a, "in", "0");
      Add(a, "out", dur);
      Add(a, "start", "0");
      Add(a, "end", dur);
      Add(a, "enabled", "TRUE");
      Add(a, "masterclipid", clipId);
      a->AddChild("file")->SetAttribute("id", fileId.c_str());
      const Node st = a->AddChild("sourcetrack");
      Add(st, "mediatype", "audio");
      Add(st, "trackindex", Num(j));
    }
    if (loaded) AddMarkers(meta, clip);
    // Called again while a reference movie grows, so this writes the same path repeatedly with a
    // newer duration.
    xml.Save(path.c_str(), true);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(WriterLogger(), "CQTFileWriter::QTCreateXML: *** FAILED to save XMEML to "
                                      << path << " (" << e.what() << ")");
  }
}
