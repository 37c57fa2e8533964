/*
 * Holds the rules for Avid clip descriptions that do not depend on a toolkit session: where
 * configuration values come from, how clip and tape names are chosen, and how a description
 * becomes the writer info XML. ReadWriterConfig runs before the naming functions, because they
 * take its values as their first choice. The sources are tried in a fixed order, explicit
 * configuration first, then clip metadata or user settings, then a default. The functions at the
 * end are independent text helpers for XML elements, URLs and escaping.
 */
#include "writers/avid/AvidOPAtomWriterCommon.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/clipmeta/info/VrkMXFClipInfo.h"
#include "mediavocab/settings/UserSettings.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "writers/avid/common/Umid.h"
#include "writers/avid/common/Vc3Rates.h"
#include "zok/core/params/video_parameters.h"

namespace {

log4cxx::LoggerPtr Log() {
  static log4cxx::LoggerPtr l = log4cxx::Logger::getLogger("quorvane.writers.avid");
  return l;
}

constexpr const char* kClipInfos = "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/";

// Keeps a missing node (no value) apart from an empty one (empty text). Callers depend on this: a
// missing node leaves a setting untouched, an empty one overwrites it.
std::optional<std::string> NodeText(MSXMLWrapper2::CXml& doc, const std::string& xpath) {
  const auto node = doc.SelectSingleNode(xpath);
  if (!node || node->IsNull()) return std::nullopt;
  return node->GetTextContent();
}

// Reads numbered items starting at 1, all or nothing. With three children and no item named with
// 3, the whole list is emptied, so a caller never sees a list with gaps.
void ReadUmidList(MSXMLWrapper2::CXml& doc, const char* list, const char* item, std::vector<std::string>& out) {
  const std::string base = std::string("//VrkBlockWriterCfg/") + list;
  const auto node = doc.SelectSingleNode(base);
  if (!node || node->IsNull()) {
    out.clear();
    return;
  }
  // Sized by the element children: the text between them is layout only.
  const auto children = node->GetChildNodes();
  out.assign(children ? children->GetLength() : 0, std::string());
  for (size_t n = 1; n <= out.size(); ++n) {
    const auto text = NodeText(doc, base + "/" + item + std::to_string(n));
    if (!text) {
      out.clear();
      return;
    }
    out[n - 1] = *text;
  }
}

// std::string::substr throws when the start lies beyond the end; this returns empty text, so short
// metadata values are harmless to slice.
std::string Substr(const std::string& s, size_t from, size_t count) {
  return from < s.size() ? s.substr(from, count) : std::string();
}

// Accepts both slash kinds, since targets may be Windows or local paths. Just the last extension
// goes: "/media/A.B.mxf" gives "A.B".
std::string FileNameStem(const std::string& path) {
  std::string name = path;
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  return name;
}

}  // namespace

namespace AvidOPAtomWriterCommon {

// Reads the configuration first, then derives the tape and material UMIDs from the clip metadata
// where the configuration gave none. XML that does not load is skipped and leaves the values as
// they were.
void ReadWriterConfig(const char* configXml, const char* clipMetadataXml, AvidWriterConfig& config) {
  if (configXml && *configXml) {
    MSXMLWrapper2::CXml doc;
    if (doc.LoadXml(configXml)) {
      // The lists are replaced whenever the configuration loads, even by empty ones, while the
      // single values below change only if their node exists.
      ReadUmidList(doc, "VideoUMIDs", "OPAtomVideoUMID", config.videoUmids);
      ReadUmidList(doc, "AudioUMIDs", "OPAtomAudioUMID", config.audioUmids);
      ReadUmidList(doc, "DataUMIDs", "OPAtomDataUMID", config.dataUmids);
      if (auto t = NodeText(doc, "//VrkBlockWriterCfg/OPAtomTapeUMID")) config.tapeUmid = *t;
      if (auto t = NodeText(doc, "//VrkBlockWriterCfg/OPAtomMaterialUMID")) config.materialUmid = *t;
      if (auto t = NodeText(doc, "//VrkBlockWriterCfg/OPAtomProjectName")) config.projectName = *t;
      if (auto t = NodeText(doc, "//VrkBlockWriterCfg/OPAtomTapeName")) config.tapeName = *t;
      if (auto t = NodeText(doc, "//VrkBlockWriterCfg/OPAtomTapeNameXPath")) config.tapeNameXPath = *t;
    }
  }
  if (!clipMetadataXml || !*clipMetadataXml) return;
  if (config.tapeUmid && config.materialUmid) return;
  MSXMLWrapper2::CXml meta;
  if (!meta.LoadXml(clipMetadataXml)) return;
  // Tests for presence, not content: an empty UMID element in the configuration counts as given
  // and suppresses the derived one.
  if (!config.tapeUmid) {
    const std::string source = NodeText(meta, std::string(kClipInfos) + "Ovx_ClipIdSrc").value_or("");
    const std::string ltc = NodeText(meta, std::string(kClipInfos) + "Ovx_Short_IN_LTC_str_Vrk").value_or("");
    if (const auto u = qvn::avid::TapeUmidFromClip(source, ltc)) config.tapeUmid = qvn::avid::FormatUmid(*u);
  }
  if (!config.materialUmid) {
    const std::string umid = NodeText(meta, std::string(kClipInfos) + "Ovx_UmID").value_or("");
    if (const auto u = qvn::avid::MaterialUmidFromClip(umid)) config.materialUmid = qvn::avid::FormatUmid(*u);
  }
}

// A name from the configuration wins over the user setting. When the key had to be created, the
// name stays empty.
void InitProjectName(std::string& projectName) {
  if (!projectName.empty()) return;
  const auto stored = qvn::settings::AvidProjectName();
  if (stored.found) {
    projectName = stored.value;
    LOG4CXX_INFO(Log(), "found key [AvidProjectName] with value " << projectName);
  } else if (stored.created) {
    LOG4CXX_INFO(Log(), "Created key [AvidProjectName] with value " << projectName);
  }
}

namespace {

// A configured XPath comes before the user setting; the remaining branches differ in what they
// log, and each returns the setting's value.
std::string TapeNameXPath(const std::string& configured) {
  if (!configured.empty()) return configured;
  const auto xpath = qvn::settings::AvidTapeNameXPath();
  if (xpath.found) {
    LOG4CXX_INFO(Log(), "found key [AvidMxfOPAtomTapeNameXPath] with value " << xpath.value);
    return xpath.value;
  }
  if (xpath.tookOlder) LOG4CXX_INFO(Log(), "found key [ClipsTapeNameXPath] with value " << xpath.value);
  if (xpath.olderDeleted) LOG4CXX_INFO(Log(), "deleted old key [ClipsTapeNameXPath]");
  if (xpath.created) LOG4CXX_INFO(Log(), "Created key [AvidMxfOPAtomTapeNameXPath] with value " << xpath.value);
  return xpath.value;
}

}  // namespace

// Tries the configured name, then the metadata, then falls back to "Tape". Metadata that is absent
// or does not load also ends in the fallback.
std::string computeTapeName(const char* clipMetadataXml, const std::string& tapeNameXPath,
                            const std::string& configuredTapeName) {
  if (!configuredTapeName.empty()) return configuredTapeName;
  std::string name = "Tape";
  if (!clipMetadataXml || !*clipMetadataXml) return name;
  MSXMLWrapper2::CXml meta;
  if (!meta.LoadXml(clipMetadataXml)) return name;
  const std::string infos = kClipInfos;
  // atol gives 0 for text that is not a number, so an empty or non-numeric clip number takes this
  // branch as well. A missing node goes on to the XPath instead.
  if (const auto number = NodeText(meta, infos + "Ovx_NumClip"); number && std::atol(number->c_str()) == 0) {
    if (const auto label = NodeText(meta, infos + "Ovx_Camera_Label")) name = *label;
    if (const auto date = NodeText(meta, infos + "Ovx_Short_IN_LTC_Original_str_Vrk"))
      name += "_" + Substr(*date, 7, 4) + "-" + Substr(*date, 3, 3) + "-" + Substr(*date, 0, 2);
    if (const auto tc = NodeText(meta, infos + "Ovx_Short_IN_TC_str"))
      name += "_" + Substr(*tc, 0, 2) + "h" + Substr(*tc, 3, 2) + "m" + Substr(*tc, 6, 2);
    return name;
  }
  if (const auto text = NodeText(meta, TapeNameXPath(tapeNameXPath))) return *text;
  return name;
}

// The name in the user comments wins, then a name already set, then the file name. A trailing _V01
// is cut off in either case, so "Match_v01.mxf" gives "Match", while "Match_V02.mxf" keeps its
// suffix.
void ComputeClipName(const std::string& destinationPath, std::string& clipName, const UserComments& comments) {
  if (!comments.clipName.empty()) clipName = comments.clipName;
  if (!clipName.empty()) return;
  clipName = std::regex_replace(FileNameStem(destinationPath), std::regex("_V01$", std::regex::icase), "");
}

// Rebuilds the user comments when the written length differs from the announced one. It returns
// false with the comments unchanged when the lengths agree or the metadata is missing or
// unreadable.
bool UpdateUserComments(const char* clipMetadataXml, std::int64_t written, std::int64_t announced,
                        UserComments& comments) {
  if (written == announced || !clipMetadataXml || !*clipMetadataXml) return false;
  VrkMXFInfoEx info;
  if (!info.LoadFromVrkMetadatasXMLString(clipMetadataXml)) return false;
  LOG4CXX_INFO(Log(), "AvidOPAtomWriterCommon::UpdateUserComments: Closing file : Updating out values in User "
                      "Comments with actual frames count");
  const auto count = static_cast<int32_t>(written);
  info.m_nFileEndField = info.m_nFileFirstField + count;
  info.m_nOut = info.m_nIn + count;
  if (VrkMXFClipInfo* clip = info.GetClipInfoCount() > 0 ? info.GetClipInfo() : nullptr) {
    // Pulls the short out point back when it lies beyond the written material: with in 100, short
    // out 400 and 200 written, 200 is less than 300, so it moves to 300. It also follows the new
    // out point when more was written than announced.
    if (written < static_cast<std::int64_t>(clip->m_nShortOut) - info.m_nIn || announced < written)
      clip->m_nShortOut = info.m_nOut;
  }
  // The old entries are dropped first, because the new metadata yields the complete set again.
  comments.comments.clear();
  const std::string text = VrkMXFInfoEx::GetMetadataXmlString(info, "", 0);
  ExtractClipMetadataComments(text.c_str(), comments);
  return true;
}

// The 0x100 flag selects 10-bit quality whatever the bit rate; without it the bit rate decides
// between the two 8-bit qualities.
std::int32_t ComputeDNxHDCompressionId(const AvidClipDescription& d) {
  using P = zok::VC3VideoParameters;
  const zok::scan_mode scan = d.init.progressive ? zok::scan_mode_Progressive : zok::scan_mode_Interlaced;
  P::DNxQuality quality = P::DNxQuality_10Bit;
  if (!(d.init.codecFlags & 0x100))
    quality = qvn::avid::IsDnxhdHigherRate(d.init.bitRate) ? P::DNxQuality_High8Bit : P::DNxQuality_Low8Bit;
  return P::computeDNxCompressionId(quality, scan, static_cast<std::uint32_t>(d.init.width),
                                    static_cast<std::uint32_t>(d.init.height));
}

// Also keeps the result in lastWriterInfoXml, which is why the description is not const. It can be
// called while the clip grows and reflects the counts at that moment.
std::string BuildWriterInfoXml(AvidClipDescription& d) {
  MSXMLWrapper2::CXml doc;
  doc.CreateDocument();
  const auto root = doc.CreateRootNode("FormatWriterInfo");
  const auto text = [&](const std::string& name, const std::string& value) { root->AddChild(name)->SetText(value.c_str()); };
  const auto number = [&](const std::string& name, long long value) { root->AddChild(name)->SetInt64Value(value); };
  // Writes the list's size, then its entries with names numbered from 1, as in
  // OPAtomAudioFileName1. An index offset of 0 is left out.
  const auto files = [&](const char* count, const char* kind, const std::vector<AvidFileEntry>& list) {
    number(count, static_cast<long long>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      text(std::string("OPAtom") + kind + "FileName" + n, list[i].fileName);
      text(std::string("OPAtom") + kind + "UMID" + n, list[i].umid);
      if (list[i].offsetToFrameIndexes != 0)
        number(std::string("OPAtom") + kind + "OffsetToFrameIndexes" + n, list[i].offsetToFrameIndexes);
    }
  };
  files("VideoFiles", "Video", d.videoFiles);
  files("AudioFiles", "Audio", d.audioFiles);
  files("DataFiles", "Data", d.dataFiles);
  text("OPAtomTapeUMID", d.tapeUmid);
  text("OPAtomMaterialUMID", d.materialUmid);
  text("ClipName", d.clipName);
  text("TapeName", d.tapeName);
  if (d.videoCodec == qvn::media::OvxVideoCodec::kDnxhd)
    number("DNxHDCompressionID", ComputeDNxHDCompressionId(d));
  // An invalid start timecode gives an origin of 0.
  const long long origin = d.init.startTimecode.IsValid() ? d.init.startTimecode.GetFrameCount() : 0;
  number("AudioOrigin", origin);
  number("VideoOrigin", origin);
  number("AudioShortOrigin", d.audioShortOrigin);
  number("VideoShortOrigin", d.videoShortOrigin);
  number("WrittenVideoSamples", d.writtenVideoSamples);
  number("WrittenAudioSamples", d.writtenAudioSamples);
  number("VideoShortDuration", d.videoShortDuration);
  number("AudioShortDuration", d.audioShortDuration);
  // Takes the larger of the announced length and what has been written, so a recording that runs
  // over is covered: a length of 100 and 75 interlaced pictures give 150. The explicit type is
  // needed because the two operands differ.
  number("VideoDuration", std::max<long long>(d.init.length, d.writtenVideoSamples * (d.init.progressive ? 1 : 2)));
  number("VideoWidth", d.init.width);
  number("VideoHeight", d.init.height);
  number("AudioBitsPerSample", d.audioBitsPerSample);
  number("VideoCodec", qvn::media::Code(d.videoCodec));
  number("VideoBitRate", d.init.bitRate);
  number("AudioCodec", d.audioCodec);
  if (!d.audioFiles.empty()) number("VideoSystem", d.init.videoSystem);
  WriteUserCommentsList(d.userComments, root->AddChild("UserCommentsList"));
  d.lastWriterInfoXml = "<?xml version=\"1.0\"?>\n" + root->GetXml();
  return d.lastWriterInfoXml;
}

}  // namespace AvidOPAtomWriterCommon

// Moves whole entries, so a UMID and offset already filled in stay with their file. The comparison
// is plain text order, which puts "a10" before "a2".
void SortFileLists(AvidClipDescription& d) {
  const auto byName = [](const AvidFileEntry& a, const AvidFileEntry& b) { return a.fileName < b.fileName; };
  std::sort(d.videoFiles.begin(), d.videoFiles.end(), byName);
  std::sort(d.audioFiles.begin(), d.audioFiles.end(), byName);
  std::sort(d.dataFiles.begin(), d.dataFiles.end(), byName);
}

namespace {

// Puts a backslash before each character with a meaning in a regular expression; in the
// replacement, $& stands for the matched character.
std::string RegexEscape(const std::string& s) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(s, special, R"(\$&)");
}

}  // namespace

// Changes an element that is already there and leaves the text unchanged if there is none. The
// element must have no attributes and sit on one line, as the dot does not match a line break, and
// occur once in that line, as the match is greedy. The value is inserted without XML escaping.
void SetXmlElementText(const std::string& name, const std::string& value, std::string& xml) {
  const std::string n = RegexEscape(name);
  const std::regex pattern("<" + n + ">.*</" + n + ">");
  // The replacement is literal text ("$" in a value is not a group).
  xml = std::regex_replace(xml, pattern, "<" + name + ">" + std::regex_replace(value, std::regex(R"(\$)"), "$$$$") +
                                             "</" + name + ">");
}

void SetXmlElementNumber(const std::string& name, unsigned value, std::string& xml) {
  SetXmlElementText(name, std::to_string(value), xml);
}

// Removes the space character alone; tabs and line breaks stay.
void RemoveBlanks(std::string& text) { text.erase(std::remove(text.begin(), text.end(), ' '), text.end()); }

namespace {

// The search resumes behind the inserted text, so a replacement that contains the searched text
// does not loop. The searched text must not be empty.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

void FileUrlToPath(std::string& text) {
  ReplaceAll(text, "file:///", "\\\\");
  ReplaceAll(text, "file://", "\\\\");
  ReplaceAll(text, "/", "\\");
}

const wchar_t* UniqueNameModel() { return L"%%%%-%%%%-%%%%-%%%%"; }

// Works in a single pass, so the ampersands it inserts are not escaped again; calling it twice on
// the same text would do that. Apostrophes pass unchanged, so attribute values need double quotes.
std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}
