/*
 * Turns the log and other-information blocks of a clip into fields and back into XML. On reading,
 * ReadChildren passes the name hash of a child to a lambda, which consumes the child and returns
 * true, or returns false to refuse it. Log refuses unknown children, while OtherClipInfos stores
 * them as raw text and appends them on writing. OtherClipInfos owns its logs and hands the same
 * reader and strict flag down to them. Writing follows a fixed element order and leaves out most
 * fields that still hold their not-set value, so those values have to agree between the read and
 * write sides.
 */
#include <cstdio>
#include <sstream>

#include "edl/metadata/clip_metadata.h"
#include "edl/metadata/md_io.h"

namespace vrkmd {

namespace {

// Runs readItem with the reader standing on a child whose name hash matches item; readItem has to
// consume that child itself. A child of another name is refused: a strict read then raises an
// error naming the list, such as "node Keywords can't contain Word", and a lenient read skips it.
// The callers append, so a list element that occurs twice adds to the same vector.
template <class F>
void ReadList(xmlpp::TextReader& reader, bool strict, const char* list, const char* item, F&& readItem) {
  // A self-closed list has no end tag of its own to read up to.
  if (reader.is_empty_element()) return;
  const uint32_t itemId = NodeNameHash(item);
  vrkedl::ReadChildren(reader, list, strict, [&](uint32_t id, const std::string&) {
    if (id != itemId) return false;
    readItem();
    return true;
  });
}

// Fills the user fields of "AutomaticKeywords" or "UserFields" (either item name).
void ReadUserFieldList(xmlpp::TextReader& reader, bool strict, std::vector<UserField>& fields) {
  if (reader.is_empty_element()) return;
  // Taken before the children are read, while the reader still stands on the list element, since
  // the name differs by caller.
  const std::string self = reader.get_name();
  vrkedl::ReadChildren(reader, self, strict, [&](uint32_t id, const std::string& child) {
    // Both item names are accepted in either list, so a UserField inside AutomaticKeywords is read
    // like an AutomaticKeyword.
    if (id == NodeNameHash("UserField") || id == NodeNameHash("AutomaticKeyword")) {
      fields.emplace_back().Read(reader, strict);
    } else if (strict) {
      // The text names UserFields for both lists, and the failure tests expect it for
      // AutomaticKeywords too.
      vrkedl::ThrowCantContain("UserFields", child);
    }
    return true;
  });
}

// Collects the stream output of WriteDate in a string, because Raw takes its content as text. The
// form is passed through: logs use 3, the timecode dates of OtherClipInfos use 2.
std::string DateText(const Date& date, int form) {
  std::ostringstream s;
  date.WriteDate(s, form);
  return s.str();
}

// The two dates are always written, empty when not set; an empty element
// therefore leaves the date unset instead of reading as 1 January 1970.
void ReadOptionalDate(xmlpp::TextReader& reader, Date& date) {
  const std::string text = Text(reader);
  if (!text.empty()) date.ParseDate(text);
}

// "TC" is written empty when not set, which reads back as not set.
void ReadOptionalTimecode(xmlpp::TextReader& reader, TimecodeParts& parts) {
  const std::string text = Text(reader);
  if (!text.empty()) parts.Parse(text);
}

// A character that is no hex digit counts as 0 rather than failing, so AvidColour::Parse accepts a
// colour with a bad digit: in "#1AF00G" the last pair gives blue 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

// ---- Avid colour -----------------------------------------------------------

void AvidColour::Parse(std::string_view text) {
  // Text that is not a hash sign plus six characters puts the whole colour back to its default, so
  // a value parsed earlier does not survive an empty or malformed one.
  if (text.size() != 7 || text[0] != '#') {
    *this = AvidColour{};
    return;
  }
  set = true;
  // The first digit of a pair is the high half: "A3" gives 10 << 4 | 3 = 163. The shift binds
  // tighter than the or, so no brackets are needed.
  red = static_cast<uint8_t>(HexValue(text[1]) << 4 | HexValue(text[2]));
  green = static_cast<uint8_t>(HexValue(text[3]) << 4 | HexValue(text[4]));
  blue = static_cast<uint8_t>(HexValue(text[5]) << 4 | HexValue(text[6]));
}

// Writes nothing for an unset colour. Digits come out in upper case, so "#ff8000" is written as
// "#FF8000".
void AvidColour::Print(std::ostream& out) const {
  if (!set) return;
  // Room for seven characters and the terminating null; a byte needs at most two hex digits, so
  // the text fits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", unsigned{red}, unsigned{green}, unsigned{blue});
  out << buf;
}

// ---- log -------------------------------------------------------------------

void Log::Read(xmlpp::TextReader& reader, bool strict) {
  // Attributes have to be read before the children, while the reader still stands on the Log tag.
  if (reader.get_attribute_count() != 0) {
    guid = Guid(reader.get_attribute("GUID"));
    logsheetGuid = Guid(reader.get_attribute("LOGSHEET_GUID"));
    dbGuid = Guid(reader.get_attribute("DB_GUID"));
    version = reader.get_attribute("Version");
    dbVersion = reader.get_attribute("DBVersion");
    thirdPartyLogsheetId = reader.get_attribute("ThirdParty_LOGSHEET_ID");
    thirdPartyId = reader.get_attribute("ThirdParty_ID");
    id = reader.get_attribute("Vrk_ID");
    // A missing attribute gives -1, which Write leaves out; text that is no number gives 0, which
    // Write prints like a real 0.
    logsheetId = AttributeInteger(reader.get_attribute("Vrk_LOGSHEET_ID"), -1);
  }
  // Comes after the attributes so that a self-closed Log still keeps them.
  if (reader.is_empty_element()) return;
  vrkedl::ReadChildren(reader, "Log", strict, [&](uint32_t nodeId, const std::string&) {
    // The case labels are hashes computed at compile time, so two names here with the same hash
    // would not compile.
    switch (nodeId) {
      case NodeNameHash("Date"): date.ParseDate(Text(reader)); return true;
      case NodeNameHash("DateUser"): userDate.ParseDate(Text(reader)); return true;
      case NodeNameHash("TC"): ReadOptionalTimecode(reader, timecode); return true;
      case NodeNameHash("TCUser"): ReadOptionalTimecode(reader, userTimecode); return true;
      case NodeNameHash("TCTable"): timecodeTable = static_cast<int16_t>(Integer(reader, -1)); return true;
      case NodeNameHash("Description"): description = Text(reader); return true;
      case NodeNameHash("TapeID"): tapeId = Text(reader); return true;
      case NodeNameHash("RGBColour"): rgbColour = Text(reader); return true;
      case NodeNameHash("Comment"): comment = Text(reader); return true;
      case NodeNameHash("Owner"): owner = Text(reader); return true;
      case NodeNameHash("InterestLevel"): {
        const auto v = static_cast<uint8_t>(Integer(reader, 0));
        // Values above 3 are held at 3, so 7 is stored as 3. A level that was read can therefore
        // not be 255, which Write treats as not set.
        interestLevel = v > 3 ? 3 : v;
        return true;
      }
      case NodeNameHash("Colour"): colour = static_cast<int16_t>(Integer(reader, -1)); return true;
      case NodeNameHash("AvidColour"): avidColour.Parse(Text(reader)); return true;
      case NodeNameHash("VideoFormat"): videoFormat = static_cast<int32_t>(Integer(reader, -1)); return true;
      case NodeNameHash("Keywords"):
        ReadList(reader, strict, "Keywords", "Keyword", [&] { keywords.emplace_back().Read(reader); });
        return true;
      case NodeNameHash("AssociatedClips"):
        ReadList(reader, strict, "AssociatedClips", "AssociatedClip", [&] {
          // Leaves just this item's lambda: the item still counts as accepted, so an
          // AssociatedClip without a UmID is dropped silently, even in a strict read.
          if (reader.get_attribute_count() == 0) return;
          std::string umid = reader.get_attribute("UmID");
          if (!umid.empty()) associatedClips.push_back(std::move(umid));
        });
        return true;
      case NodeNameHash("AutomaticKeywords"):
      // Both lists end up in automaticKeywords, and Write emits them under AutomaticKeywords, so a
      // UserFields list in a log changes its name on a round trip.
      case NodeNameHash("UserFields"): ReadUserFieldList(reader, strict, automaticKeywords); return true;
      default: return false;
    }
  });
}

// Element and attribute order is part of the written form: the golden tests compare bytes, so
// moving a line changes the result even though Read does not depend on the order.
void Log::Write(std::ostream& out, int level) const {
  vrkedl::Indent(out, level);
  out << "<Log";
  if (!guid.IsNull()) vrkedl::WriteAttribute(out, "GUID", guid.ToString());
  if (!version.empty()) vrkedl::WriteAttribute(out, "Version", version);
  if (!dbVersion.empty()) vrkedl::WriteAttribute(out, "DBVersion", dbVersion);
  if (!thirdPartyLogsheetId.empty()) vrkedl::WriteAttribute(out, "ThirdParty_LOGSHEET_ID", thirdPartyLogsheetId);
  // 0 is a valid id, so the test is for a negative value and not for zero.
  if (logsheetId >= 0) vrkedl::WriteAttribute(out, "Vrk_LOGSHEET_ID", std::to_string(logsheetId));
  if (!logsheetGuid.IsNull()) vrkedl::WriteAttribute(out, "LOGSHEET_GUID", logsheetGuid.ToString());
  if (!dbGuid.IsNull()) vrkedl::WriteAttribute(out, "DB_GUID", dbGuid.ToString());
  if (!thirdPartyId.empty()) vrkedl::WriteAttribute(out, "ThirdParty_ID", thirdPartyId);
  if (!id.empty()) vrkedl::WriteAttribute(out, "Vrk_ID", id);
  out << ">\n";
  const int l = level + 1;
  // Left out when unset, because Read hands even empty text to ParseDate, which would give a date
  // instead of none. TC can be written empty since its reader skips empty text.
  if (date.IsSet()) Raw(out, l, "Date", DateText(date, 3));
  Raw(out, l, "TC", timecode.ToString(0));
  if (userDate.IsSet()) Raw(out, l, "DateUser", DateText(userDate, 3));
  if (userTimecode.IsSet()) Raw(out, l, "TCUser", userTimecode.ToString(0));
  if (timecodeTable >= 0) Number(out, l, "TCTable", timecodeTable);
  if (!description.empty()) TextElement(out, l, "Description", description);
  if (!tapeId.empty()) TextElement(out, l, "TapeID", tapeId);
  if (interestLevel != 255) Number(out, l, "InterestLevel", unsigned{interestLevel});
  if (colour != -1) Number(out, l, "Colour", colour);
  if (!rgbColour.empty()) TextElement(out, l, "RGBColour", rgbColour);
  // Tested here as well as in Print, which would otherwise write nothing and leave an empty
  // AvidColour element behind.
  if (avidColour.set) {
    std::ostringstream s;
    avidColour.Print(s);
    Raw(out, l, "AvidColour", s.str());
  }
  if (!keywords.empty()) {
    Start(out, l, "Keywords");
    for (const auto& k : keywords) k.Write(out, l + 1, nullptr);
    End(out, l, "Keywords");
  }
  if (!associatedClips.empty()) {
    Start(out, l, "AssociatedClips");
    for (const auto& umid : associatedClips) {
      vrkedl::WriteStartTagOptAttr(out, l + 1, "AssociatedClip", nullptr, "UmID", umid);
      End(out, l + 1, "AssociatedClip");
    }
    End(out, l, "AssociatedClips");
  }
  if (!automaticKeywords.empty()) {
    Start(out, l, "AutomaticKeywords");
    for (const auto& f : automaticKeywords) f.Write(out, l + 1, nullptr, true, true);
    End(out, l, "AutomaticKeywords");
  }
  if (!owner.empty()) TextElement(out, l, "Owner", owner);
  End(out, level, "Log");
}

// ---- other clip information ------------------------------------------------

void OtherClipInfos::Read(xmlpp::TextReader& reader, bool strict) {
  if (reader.is_empty_element()) return;
  vrkedl::ReadChildren(reader, "Other_Clip_Infos", strict, [&](uint32_t id, const std::string&) {
    switch (id) {
      case NodeNameHash("LongClipName"): longClipName = Text(reader); return true;
      case NodeNameHash("ThumbnailPath"): thumbnailPath = Text(reader); return true;
      case NodeNameHash("Owner"): owner = Text(reader); return true;
      case NodeNameHash("Category"): category = Text(reader); return true;
      case NodeNameHash("TapeID"): tapeId = Text(reader); return true;
      case NodeNameHash("Label"): label = Text(reader); return true;
      case NodeNameHash("Description"): description = Text(reader); return true;
      case NodeNameHash("GangListGUID"): gangListGuid = vrkedl::ReadGuid(reader); return true;
      case NodeNameHash("AssetGUID"): assetGuid = vrkedl::ReadGuid(reader); return true;
      case NodeNameHash("AssetItemGUID"): assetItemGuid = vrkedl::ReadGuid(reader); return true;
      case NodeNameHash("FillAndKeyGUID"): fillAndKeyGuid = vrkedl::ReadGuid(reader); return true;
      case NodeNameHash("MainBackupGUID"): mainBackupGuid = vrkedl::ReadGuid(reader); return true;
      // 65535 doubles as the not-set value, so Write leaves out a position of 65535 found in a
      // document.
      case NodeNameHash("GangListPosition"): gangListPosition = static_cast<uint16_t>(Integer(reader, 0xFFFF)); return true;
      // A mode outside 0 to 3 becomes 3, the value Write omits, so a mode of 9 disappears on a
      // round trip.
      case NodeNameHash("AssetItemMode"): assetItemMode = Ranged(reader, 3, 0, 3, 3); return true;
      // Falls back to 0, not to the omitted value: a type of 5 is written back as 0. Write skips
      // 3, which this range does not let through.
      case NodeNameHash("FillAndKeyType"): fillAndKeyType = Ranged(reader, 0, 0, 2, 0); return true;
      case NodeNameHash("MainBackupType"): mainBackupType = Ranged(reader, 2, 0, 2, 2); return true;
      case NodeNameHash("PublishedGroups"):
        ReadList(reader, strict, "PublishedGroups", "Group", [&] { publishedGroups.push_back(Text(reader)); });
        return true;
      case NodeNameHash("Bins"):
        ReadList(reader, strict, "Bins", "Bin", [&] { bins.emplace_back().Read(reader); });
        return true;
      case NodeNameHash("Logs"):
        ReadList(reader, strict, "Logs", "Log", [&] {
          // The vector owns the log before it is read, so if a strict read throws halfway, the
          // partly filled log stays in logs and is freed with it.
          logs.push_back(std::make_unique<Log>());
          logs.back()->Read(reader, strict);
        });
        return true;
      case NodeNameHash("Keywords"):
        ReadList(reader, strict, "Keywords", "Keyword", [&] { keywords.emplace_back().Read(reader); });
        return true;
      case NodeNameHash("UserFields"):
        ReadList(reader, strict, "UserFields", "UserField", [&] { userFields.emplace_back().Read(reader, strict); });
        return true;
      case NodeNameHash("Profile"):
        // A repeated Profile element is read into the same object, not into a fresh one.
        if (!profile) profile = Profile::Create();
        profile->Read(reader, strict);
        return true;
      case NodeNameHash("TCInDate"): ReadOptionalDate(reader, tcInDate); return true;
      case NodeNameHash("TCOutDate"): ReadOptionalDate(reader, tcOutDate); return true;
      case NodeNameHash("ShootingDate"): shootingDate.ParseDateTime(Text(reader)); return true;
      // -1 stands for not stated, so that 0 and 1 are both written back as given.
      case NodeNameHash("Published"): published = static_cast<int8_t>(Integer(reader, -1)); return true;
      case NodeNameHash("Treated"): treated = static_cast<int8_t>(Integer(reader, -1)); return true;
      case NodeNameHash("ClassID"): classId = static_cast<int32_t>(Integer(reader, -1)); return true;
      default:
        // Kept as written, so that a document passes through unchanged.
        keptChildren.push_back(reader.read_outer_xml());
        // Accepted in a strict read too, so a direct child of this block is never refused for its
        // name.
        return true;
    }
  });
}

// Known elements come first in a fixed order and kept children last, so an unknown element that
// stood before Label in the input is written after it.
void OtherClipInfos::Write(std::ostream& out, int level) const {
  const int l = level + 1;
  Start(out, level, "Other_Clip_Infos");
  if (!longClipName.empty()) TextElement(out, l, "LongClipName", longClipName);
  if (!thumbnailPath.empty()) TextElement(out, l, "ThumbnailPath", thumbnailPath);
  if (!gangListGuid.IsNull()) vrkedl::WriteGuidElement(out, l, "GangListGUID", nullptr, gangListGuid);
  if (gangListPosition != 0xFFFF) Number(out, l, "GangListPosition", unsigned{gangListPosition});
  if (!assetGuid.IsNull()) vrkedl::WriteGuidElement(out, l, "AssetGUID", nullptr, assetGuid);
  if (assetItemMode != 3) Number(out, l, "AssetItemMode", assetItemMode);
  if (!assetItemGuid.IsNull()) vrkedl::WriteGuidElement(out, l, "AssetItemGUID", nullptr, assetItemGuid);
  if (!fillAndKeyGuid.IsNull()) vrkedl::WriteGuidElement(out, l, "FillAndKeyGUID", nullptr, fillAndKeyGuid);
  if (fillAndKeyType != 3) Number(out, l, "FillAndKeyType", fillAndKeyType);
  if (!mainBackupGuid.IsNull()) vrkedl::WriteGuidElement(out, l, "MainBackupGUID", nullptr, mainBackupGuid);
  if (mainBackupType != 2) Number(out, l, "MainBackupType", mainBackupType);
  if (!owner.empty()) TextElement(out, l, "Owner", owner);
  if (!category.empty()) TextElement(out, l, "Category", category);
  if (!publishedGroups.empty()) {
    Start(out, l, "PublishedGroups");
    // Empty names are skipped one by one, but the list tags depend on the vector alone, so a list
    // holding one empty group is written as an empty PublishedGroups.
    for (const auto& g : publishedGroups)
      if (!g.empty()) TextElement(out, l + 1, "Group", g);
    End(out, l, "PublishedGroups");
  }
  if (!bins.empty()) {
    Start(out, l, "Bins");
    for (const auto& b : bins)
      if (!b.IsEmpty()) b.Write(out, l + 1, nullptr);
    End(out, l, "Bins");
  }
  if (!logs.empty()) {
    Start(out, l, "Logs");
    for (const auto& log : logs) log->Write(out, l + 1);
    End(out, l, "Logs");
  }
  if (!tapeId.empty()) TextElement(out, l, "TapeID", tapeId);
  if (!keywords.empty()) {
    Start(out, l, "Keywords");
    for (const auto& k : keywords) k.Write(out, l + 1, nullptr);
    End(out, l, "Keywords");
  }
  if (!userFields.empty()) {
    Start(out, l, "UserFields");
    for (const auto& f : userFields) f.Write(out, l + 1, nullptr, false, true);
    End(out, l, "UserFields");
  }
  // A profile without a name, description or user fields is left out, whatever else it holds. The
  // pointer is tested first because it can be null when no Profile element was read.
  if (profile && (!profile->header.name.empty() || !profile->header.description.empty() || !profile->userFields.empty()))
    profile->Write(out, l, nullptr, "Profile");
  Raw(out, l, "TCInDate", DateText(tcInDate, 2));
  Raw(out, l, "TCOutDate", DateText(tcOutDate, 2));
  if (!label.empty()) TextElement(out, l, "Label", label);
  if (!description.empty()) TextElement(out, l, "Description", description);
  // Number goes through to_string, which promotes the 8-bit value to int; streaming it directly
  // would print a character.
  if (published != -1) Number(out, l, "Published", published);
  if (shootingDate.IsSet()) {
    std::ostringstream s;
    shootingDate.WriteDateTime(s, 1);
    Raw(out, l, "ShootingDate", s.str());
  }
  if (treated != -1) Number(out, l, "Treated", treated);
  if (classId != -1) Number(out, l, "ClassID", classId);
  // The kept text starts at its own opening tag, so the indent is added here and does not pile up
  // over repeated round trips; its inner lines go out as stored.
  for (const auto& kept : keptChildren) {
    vrkedl::Indent(out, l);
    out << kept << '\n';
  }
  End(out, level, "Other_Clip_Infos");
}

}  // namespace vrkmd
