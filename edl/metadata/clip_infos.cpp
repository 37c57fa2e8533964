/*
 * Converts a clip's technical data between the "Tarro_Clip_Infos" XML element and the fields of
 * ClipInfos. Read picks the field by the hash of the child's name, then falls back to string
 * comparisons for the two groups of IN timecodes, whose names differ only by a suffix. Several
 * values appear twice in the XML, as a number and as readable text, and Read settles which one
 * counts. Points given as text are converted with the timecode system and offset known at that
 * moment, so Write puts those two ahead of the points.
 */
#include <sstream>

#include "edl/metadata/clip_metadata.h"
#include "edl/metadata/md_io.h"

namespace vrkmd {

namespace {

std::string AddressText(const IPAddress& address) {
  std::ostringstream s;
  s << address;
  return s.str();
}

// Creates the record on first use, so a group without elements in the XML stays null and Write
// leaves it out.
InTimecodes& Record(std::unique_ptr<InTimecodes>& record) {
  if (!record) record = std::make_unique<InTimecodes>();
  return *record;
}

// "Ovx_Short_IN_TC_str" and its siblings: the point from its timecode text
// when the number did not come first.
void ReadPointText(xmlpp::TextReader& reader, uint32_t& point, int system, int32_t offset) {
  const std::string text = Text(reader);
  // 0xFFFFFFFF means the point is still unset. The opposite order works too, because the number's
  // own case in Read assigns without looking and so replaces a point taken from text.
  if (point != 0xFFFFFFFF) return;
  TimecodeParts parts;
  parts.Parse(text);
  // The text holds the point with the offset added, so the offset comes off again: a count of 350
  // with offset 100 gives point 250. Unsigned arithmetic lets a negative offset work by wrapping:
  // a count of 150 with offset -100 also gives 250.
  point = static_cast<uint32_t>(parts.ToCount(system)) - static_cast<uint32_t>(offset);
}

}  // namespace

void ClipInfos::Read(xmlpp::TextReader& reader, bool strict) {
  // An empty element has no end tag of its own to read up to, so this returns before looking for
  // children and leaves the fields as they were.
  if (reader.is_empty_element()) return;
  vrkedl::ReadChildren(reader, "Tarro_Clip_Infos", strict, [&](uint32_t id, const std::string& child) {
    switch (id) {
      case NodeNameHash("Ovx_UmID"): umid = Text(reader); return true;
      case NodeNameHash("Ovx_VarID"): varId = Text(reader); return true;
      case NodeNameHash("Ovx_Name"): name = Text(reader); return true;
      case NodeNameHash("Ovx_Camera_Label"): cameraLabel = Text(reader); return true;
      case NodeNameHash("Ovx_Clip_Material_ID"): clipMaterialId = Text(reader); return true;
      case NodeNameHash("Ovx_ClipName"): clipName = Text(reader); return true;
      case NodeNameHash("Ovx_Keyword_1"): keywords[0] = Text(reader); return true;
      case NodeNameHash("Ovx_Keyword_2"): keywords[1] = Text(reader); return true;
      case NodeNameHash("Ovx_Keyword_3"): keywords[2] = Text(reader); return true;
      case NodeNameHash("Ovx_Keyword_4"): keywords[3] = Text(reader); return true;
      case NodeNameHash("Ovx_Keyword_5"): keywords[4] = Text(reader); return true;
      case NodeNameHash("Ovx_ClipIdSrc"): clipIdSource = Text(reader); return true;
      case NodeNameHash("Ovx_FillAndKey"): fillAndKey = Text(reader); return true;
      case NodeNameHash("Ovx_UserNb"): userNumber = static_cast<uint8_t>(Integer(reader, 255)); return true;
      case NodeNameHash("Ovx_SerialNumber"): serialNumber = static_cast<uint32_t>(Integer(reader, 0xFFFFFFFF)); return true;
      case NodeNameHash("Ovx_Camera_Pref"): cameraPreference = static_cast<uint32_t>(Integer(reader, 0xFFFFFFFF)); return true;
      case NodeNameHash("Ovx_Limit_IN"): limitIn = static_cast<uint32_t>(Integer(reader, 0xFFFFFFFF)); return true;
      case NodeNameHash("Ovx_Limit_OUT"): limitOut = static_cast<uint32_t>(Integer(reader, 0xFFFFFFFF)); return true;
      case NodeNameHash("Ovx_Short_IN"): shortIn = static_cast<uint32_t>(Integer(reader, 0xFFFFFFFF)); return true;
      case NodeNameHash("Ovx_Short_REF"): shortRef = static_cast<uint32_t>(Integer(reader, 0xFFFFFFFF)); return true;
      case NodeNameHash("Ovx_Short_OUT"): shortOut = static_cast<uint32_t>(Integer(reader, 0xFFFFFFFF)); return true;
      case NodeNameHash("Ovx_IP_Address1"): address1 = ParseIPAddress(Text(reader)); return true;
      case NodeNameHash("Ovx_IP_Address2"): address2 = ParseIPAddress(Text(reader)); return true;
      case NodeNameHash("Ovx_NumClip"): clipNumber = static_cast<uint16_t>(Integer(reader, 0xFFFF)); return true;
      case NodeNameHash("Ovx_Camera"): {
        // One byte of the text; a byte that starts a longer UTF-8 character
        // would not be XML once written back on its own.
        const std::string text = Text(reader);
        if (!text.empty() && static_cast<unsigned char>(text[0]) < 0x80) camera = text[0];
        return true;
      }
      case NodeNameHash("Ovx_Rating"): {
        const auto v = static_cast<uint8_t>(Integer(reader, 255));
        // 255 stands for "no rating" and must survive the limit; other values above 3 become 3, so
        // 7 is stored as 3.
        rating = v != 255 && v > 3 ? 3 : v;
        return true;
      }
      case NodeNameHash("Ovx_TC_System"): timecodeSystem = Ranged(reader, 0, 0, 8, 0); return true;
      case NodeNameHash("Ovx_TC_System_str"): {
        const std::string text = Text(reader);
        // The name only fills in for a system that is still 0. A number that comes later
        // overwrites what the name gave.
        if (timecodeSystem == 0) timecodeSystem = TimecodeSystemFromName(text);
        return true;
      }
      case NodeNameHash("Ovx_Offset_TC"): offset = static_cast<int32_t>(Integer(reader, 0)); return true;
      // These three use timecodeSystem and offset as read so far; a system or offset that follows
      // them in the XML does not correct a point already converted.
      case NodeNameHash("Ovx_Short_IN_TC_str"): ReadPointText(reader, shortIn, timecodeSystem, offset); return true;
      case NodeNameHash("Ovx_Short_REF_TC_str"): ReadPointText(reader, shortRef, timecodeSystem, offset); return true;
      case NodeNameHash("Ovx_Short_OUT_TC_str"): ReadPointText(reader, shortOut, timecodeSystem, offset); return true;
      case NodeNameHash("Ovx_FillAndKey_Type"): fillAndKeyType = Ranged(reader, 0, 0, 2, 0); return true;
      case NodeNameHash("Ovx_Short_IN_TC_version"):
        timecodeVersion = static_cast<uint16_t>(Integer(reader, 0xFFFF));
        return true;
      case NodeNameHash("Ovx_Clip_Duration"):
      case NodeNameHash("Ovx_Clip_Duration_str"):
      // Write gives both groups the single timecodeVersion, so the copy in the "_Original" group
      // carries nothing to store.
      case NodeNameHash("Ovx_Short_IN_TC_version_Original"):
        Text(reader);  // derived from the points
        return true;
      default: break;
    }
    // The two IN timecode groups.
    struct Group {
      const char* suffix;
      std::unique_ptr<InTimecodes>* record;
    };
    // The suffix is not always at the end of the name: it comes before "_str_Vrk" and "_str", as
    // in "Ovx_Short_IN_LTC_Original_str_Vrk". That is why the names below are assembled from
    // parts.
    const Group groups[] = {{"", &inTimecodes}, {"_Original", &originalInTimecodes}};
    // Worked out afresh for each child that reaches this point, so the system must already have
    // been read for the timecode texts below to be parsed with the right flag.
    const bool pal = timecodeSystem != 5 && timecodeSystem != 8;
    for (const Group& g : groups) {
      const std::string s = g.suffix;
      if (child == "Ovx_Short_IN_Primary_TC" + s) {
        Record(*g.record).primary = Ranged(reader, 2, 0, 1, 2);
      } else if (child == "Ovx_Short_IN_LTC" + s || child == "Ovx_Short_IN_UserTC" + s) {
        InTimecodes& r = Record(*g.record);
        TcDate& tc = child == "Ovx_Short_IN_LTC" + s ? r.ltc : r.user;
        const std::string text = Text(reader);
        // The packed and the "_str_Vrk" forms describe the same timecode. Whichever comes first
        // and gives a non-null value wins; the other only fills a gap.
        if (tc.IsNull()) tc = ParsePackedTimecode(text, PackedVersion());
      } else if (child == "Ovx_Short_IN_LTC" + s + "_str_Vrk" || child == "Ovx_Short_IN_UserTC" + s + "_str_Vrk") {
        InTimecodes& r = Record(*g.record);
        TcDate& tc = child == "Ovx_Short_IN_LTC" + s + "_str_Vrk" ? r.ltc : r.user;
        const std::string text = Text(reader);
        if (tc.IsNull()) tc = vrkedl::ParseTimeCode(text, pal);
      } else if (child == "Ovx_Short_IN_UserTC_Type" + s) {
        InTimecodes& r = Record(*g.record);
        const int32_t type = Ranged(reader, 3, 0, 2, 3);
        // The same rule for the type: number or name, the first to give a defined value is kept.
        if (r.userType == kUserTimecodeUndefined) r.userType = type;
      } else if (child == "Ovx_Short_IN_UserTC_Type" + s + "_str") {
        InTimecodes& r = Record(*g.record);
        const std::string text = Text(reader);
        if (r.userType == kUserTimecodeUndefined) r.userType = UserTimecodeTypeFromName(text);
      } else {
        // No name matched with this suffix, so the next group is tried.
        continue;
      }
      return true;
    }
    // Neither the switch nor the groups know this child; false leaves its treatment to
    // ReadChildren, which was given the strict flag.
    return false;
  });
}

// Writes one group under the given suffix. The names must stay in step with those Read assembles,
// or the group would not be read back. The version comes from the ClipInfos, not from the record,
// so both groups repeat the same one.
void ClipInfos::WriteInTimecodes(std::ostream& out, int l, const InTimecodes& r, const char* suffix) const {
  const std::string s = suffix;
  if (timecodeVersion != 0xFFFF) Number(out, l, "Ovx_Short_IN_TC_version" + s, timecodeVersion);
  if (r.primary != 2) Number(out, l, "Ovx_Short_IN_Primary_TC" + s, r.primary);
  TextElement(out, l, "Ovx_Short_IN_LTC" + s, FormatPackedTimecode(r.ltc, PackedVersion()));
  vrkedl::WriteTimeCodeElement(out, l, "Ovx_Short_IN_LTC" + s + "_str_Vrk", nullptr, r.ltc);
  TextElement(out, l, "Ovx_Short_IN_UserTC" + s, FormatPackedTimecode(r.user, PackedVersion()));
  vrkedl::WriteTimeCodeElement(out, l, "Ovx_Short_IN_UserTC" + s + "_str_Vrk", nullptr, r.user);
  // The name is derived from the number, so the two elements cannot disagree, and an undefined
  // type writes neither.
  if (r.userType != kUserTimecodeUndefined) {
    Number(out, l, "Ovx_Short_IN_UserTC_Type" + s, r.userType);
    Raw(out, l, "Ovx_Short_IN_UserTC_Type" + s + "_str", UserTimecodeTypeName(r.userType));
  }
}

// Most fields have a value that means "unset" and are skipped when they hold it. Those values have
// to match the ones Read tests for and the members start with.
void ClipInfos::Write(std::ostream& out, int level) const {
  const int l = level + 1;
  Start(out, level, "Tarro_Clip_Infos");
  if (!umid.empty()) TextElement(out, l, "Ovx_UmID", umid);
  if (!varId.empty()) TextElement(out, l, "Ovx_VarID", varId);
  if (!name.empty()) TextElement(out, l, "Ovx_Name", name);
  if (userNumber != 255) Number(out, l, "Ovx_UserNb", unsigned{userNumber});
  if (serialNumber != 0xFFFFFFFF) Number(out, l, "Ovx_SerialNumber", serialNumber);
  if (address1.address != 0) Raw(out, l, "Ovx_IP_Address1", AddressText(address1));
  if (address2.address != 0) Raw(out, l, "Ovx_IP_Address2", AddressText(address2));
  if (clipNumber != 0xFFFF) Number(out, l, "Ovx_NumClip", unsigned{clipNumber});
  // 0xFF marks a missing camera. Read cannot store it from a document, because it accepts only
  // bytes below 0x80.
  if (camera != static_cast<char>(0xFF)) TextElement(out, l, "Ovx_Camera", std::string(1, camera));
  if (cameraPreference != 0xFFFFFFFF) Number(out, l, "Ovx_Camera_Pref", cameraPreference);
  if (!cameraLabel.empty()) TextElement(out, l, "Ovx_Camera_Label", cameraLabel);
  if (rating != 255) Number(out, l, "Ovx_Rating", unsigned{rating});
  if (timecodeSystem != 0) {
    Number(out, l, "Ovx_TC_System", timecodeSystem);
    Raw(out, l, "Ovx_TC_System_str", TimecodeSystemName(timecodeSystem));
  }
  // Written even when it is 0, and before the points, since Read needs it to turn their texts back
  // into counts.
  Number(out, l, "Ovx_Offset_TC", offset);
  if (limitIn != 0xFFFFFFFF) Number(out, l, "Ovx_Limit_IN", limitIn);
  if (limitOut != 0xFFFFFFFF) Number(out, l, "Ovx_Limit_OUT", limitOut);
  if (!clipMaterialId.empty()) TextElement(out, l, "Ovx_Clip_Material_ID", clipMaterialId);
  const auto base = static_cast<uint32_t>(offset);
  const std::pair<const char*, uint32_t> points[] = {
      {"Ovx_Short_IN", shortIn}, {"Ovx_Short_REF", shortRef}, {"Ovx_Short_OUT", shortOut}};
  for (const auto& [element, point] : points) {
    if (point == 0xFFFFFFFF) continue;
    Number(out, l, element, point);
    // The number is relative to the offset while the text includes it: point 250 with offset 100
    // is written as 250 beside the timecode of count 350. ReadPointText undoes this addition.
    TextElement(out, l, std::string(element) + "_TC_str", FormatTimecode(base + point, timecodeSystem));
  }
  // A duration needs both ends. It is recomputed from them at each write, for example 90000 - 250
  // = 89750, and Read ignores both of its elements, so changing a point cannot leave a stale
  // length.
  if (shortIn != 0xFFFFFFFF && shortOut != 0xFFFFFFFF) {
    const uint32_t duration = shortOut - shortIn;
    Number(out, l, "Ovx_Clip_Duration", duration);
    TextElement(out, l, "Ovx_Clip_Duration_str", FormatTimecode(duration, timecodeSystem));
  }
  if (!clipName.empty()) TextElement(out, l, "Ovx_ClipName", clipName);
  // Element names count from 1 while the array counts from 0. An empty keyword is skipped without
  // moving the others up, so each one returns to its own slot.
  for (std::size_t i = 0; i < keywords.size(); ++i)
    if (!keywords[i].empty()) TextElement(out, l, "Ovx_Keyword_" + std::to_string(i + 1), keywords[i]);
  if (!clipIdSource.empty()) TextElement(out, l, "Ovx_ClipIdSrc", clipIdSource);
  // 3 means no type, and the text depends on it: without a type, fillAndKey is not written even if
  // it is set.
  if (fillAndKeyType != 3) {
    Number(out, l, "Ovx_FillAndKey_Type", fillAndKeyType);
    if (!fillAndKey.empty()) TextElement(out, l, "Ovx_FillAndKey", fillAndKey);
  }
  if (inTimecodes) WriteInTimecodes(out, l, *inTimecodes, "");
  if (originalInTimecodes) WriteInTimecodes(out, l, *originalInTimecodes, "_Original");
  End(out, level, "Tarro_Clip_Infos");
}

}  // namespace vrkmd
