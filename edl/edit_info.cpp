/*
 * Moves the descriptive data of an edit between the editinfo XML node and an EditInfo object. Read
 * hands each child to one callback, which stores it by name and reports whether it knew it. Write
 * emits the children in a fixed order and leaves out fields that are unset. The two meet in the
 * video system: it is stored on the object while reading and then decides how the metadata
 * dictionary is read, so its place before the metadata matters.
 */
#include "edl/edit_info.h"

#include <sstream>

namespace vrkedl {

// Fields whose child is missing keep the value they had, and an empty node changes nothing. The
// strict flag is only handed on to the nested readers for the audio layout, the cameras and the
// metadata.
void EditInfo::Read(xmlpp::TextReader& reader, bool strict) {
  if (reader.is_empty_element()) return;
  // An unknown child is refused whatever `strict` says.
  ReadChildren(reader, "editinfo", true, [&](uint32_t nodeId, const std::string& child) {
    // The case labels need NodeNameHash at compile time, so two child names with the same hash
    // would stop the build instead of being mixed up.
    switch (nodeId) {
      case NodeNameHash("application"):
        // Both fields are assigned together as soon as the node carries an attribute; a bare
        // application node leaves them untouched.
        if (reader.get_attribute_count() != 0) {
          applicationName = reader.get_attribute("name");
          applicationVersion = reader.get_attribute("version");
        }
        return true;
      case NodeNameHash("name"): name = ReadText(reader); return true;
      case NodeNameHash("id"): id = ReadText(reader); return true;
      case NodeNameHash("guid"): guid = ReadGuid(reader); return true;
      case NodeNameHash("varid"): varid = ReadText(reader); return true;
      case NodeNameHash("umid"): umid = ReadText(reader); return true;
      case NodeNameHash("videotype"): {
        const std::string t = ReadText(reader);
        // The comparison is exact: "lowres" gives 1, while "LowRes" or an empty text gives 2, the
        // undefined value that Write leaves out.
        videoType = t == "highres" ? 0 : t == "lowres" ? 1 : 2;
        return true;
      }
      case NodeNameHash("videoratio"): videoRatio = vrkmd::AspectRatioCode(ReadText(reader)); return true;
      case NodeNameHash("videosystem"): videoSystem = ParseVideoSystem(ReadText(reader)); return true;
      case NodeNameHash("audiolayout"): audioLayout.Read(reader, strict); return true;
      case NodeNameHash("creationdate"): creationDate.ParseDateTime(ReadText(reader)); return true;
      case NodeNameHash("cameras"):
        if (reader.is_empty_element()) return true;
        // Ids are appended in document order without a check for duplicates, so a second cameras
        // node extends the list.
        ReadChildren(reader, "cameras", strict, [&](uint32_t inner, const std::string&) {
          if (inner != NodeNameHash("cameraid")) return false;
          cameras.push_back(ReadText(reader));
          return true;
        });
        return true;
      case NodeNameHash("description"): description = ReadText(reader); return true;
      case NodeNameHash("metadata"):
        // An undefined video system counts as PAL here. Only a videosystem child that was read
        // before this one has an effect, because the flag is worked out at this moment.
        ReadDictionaryChild(reader, strict, videoSystem != kNtsc, metadata, kMetadataDictionary, "editinfo",
                            " can't contain more than one ");
        return true;
      default: (void)child; return false;
    }
  });
}

void EditInfo::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "editinfo", prefix);
  const int l = level + 1;
  // The tag is built by hand since it can carry one or two attributes and has no content.
  if (!applicationName.empty() || !applicationVersion.empty()) {
    Indent(out, l);
    out << '<' << (prefix ? std::string(prefix) + ":" : std::string()) << "application";
    if (!applicationName.empty()) WriteAttribute(out, "name", applicationName);
    if (!applicationVersion.empty()) WriteAttribute(out, "version", applicationVersion);
    out << "/>\n";
  }
  if (!name.empty()) WriteTextElement(out, l, "name", prefix, CutName(name));
  if (!id.empty()) WriteTextElement(out, l, "id", prefix, id);
  if (!guid.IsNull()) WriteGuidElement(out, l, "guid", prefix, guid);
  if (!varid.empty()) WriteTextElement(out, l, "varid", prefix, varid);
  if (!umid.empty()) WriteTextElement(out, l, "umid", prefix, umid);
  // The range test comes first, so 2 or another unexpected code never reaches the choice between
  // the two names.
  if (videoType == 0 || videoType == 1) WriteRawElement(out, l, "videotype", prefix, videoType ? "lowres" : "highres");
  if (videoRatio != 0) WriteRawElement(out, l, "videoratio", prefix, vrkmd::AspectRatioText(videoRatio));
  // This has to stay ahead of the metadata, as Read needs the system before it meets the
  // dictionary.
  if (videoSystem == kPal || videoSystem == kNtsc) WriteRawElement(out, l, "videosystem", prefix, VideoSystemName(videoSystem));
  if (audioLayout.HasEntries()) audioLayout.Write(out, l, prefix);
  if (creationDate.IsSet()) {
    // The date is formatted into a string first because WriteRawElement takes finished text.
    std::ostringstream s;
    creationDate.WriteDateTime(s, 4);
    WriteRawElement(out, l, "creationdate", prefix, s.str());
  }
  // Empty ids are skipped one by one, so a list holding nothing but empty ids still gives a
  // cameras node without children.
  if (!cameras.empty()) {
    WriteStartTag(out, l, "cameras", prefix);
    for (const auto& c : cameras)
      if (!c.empty()) WriteTextElement(out, l + 1, "cameraid", prefix, c);
    WriteEndTag(out, l, "cameras", prefix);
  }
  if (!description.empty()) WriteTextElement(out, l, "description", prefix, description);
  if (metadata) metadata->Write(out, l, prefix);
  WriteEndTag(out, level, "editinfo", prefix);
}

}  // namespace vrkedl
