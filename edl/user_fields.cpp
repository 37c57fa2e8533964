/*
 * Reads and writes bins, user fields, keywords and profiles as XML, in two layers. The vrkmd types
 * handle one element each, while the vrkedl types hold a list or a pointer to them and hand each
 * child on. A user field has two written forms: child elements inside a profile, and attributes
 * with text inside a vrkedl user field list. UserField::Read accepts both and chooses by the
 * attributes and type it finds. Attributes are read before the text or children, because reading
 * those moves the reader away from the start tag.
 */
#include "edl/user_fields.h"

namespace vrkmd {

using vrkedl::ReadChildren;
using vrkedl::ReadText;

namespace {

// A missing or empty attribute counts as 1, which is why UserField::Write can leave out a 1.
// Larger numbers are kept in 16 bits: 40000 is held as -25536, and the unsigned cast in Write
// turns it back into 40000.
int16_t AttributeNumber(const xmlpp::TextReader& reader, const char* name) {
  const std::string text = reader.get_attribute(name);
  if (text.empty()) return 1;
  int64_t v = 0;
  vrkedl::ExtractInt64(text, v);
  return static_cast<int16_t>(v);
}

// One reader serves both element names, so either end tag closes a field.
bool IsUserFieldEnd(const std::string& name) { return name == "UserField" || name == "AutomaticKeyword"; }

// The position is the kind number. UserFieldKindName and UserFieldKindFromName both assume seven
// entries.
constexpr const char* kUserFieldKinds[] = {"TEXT", "MEMO", "COMBO", "DATE", "TC", "NUMBER", "BOOLEAN"};

}  // namespace

// The name follows the '>' directly and without a line break, because Read takes the element's
// text as the name and would otherwise pick up the layout.
void Bin::Write(std::ostream& out, int level, const char* prefix) const {
  vrkedl::OpenTag(out, level, "Bin", prefix);
  if (!guid.IsNull()) vrkedl::WriteAttribute(out, "GUID", guid.ToString());
  if (!owner.empty()) vrkedl::WriteAttribute(out, "Owner", owner);
  if (!publishedGroups.empty()) {
    std::string joined;
    // Puts the separator before the second and later groups, so "A" and "B" become "A;B" without a
    // trailing semicolon.
    for (std::size_t i = 0; i < publishedGroups.size(); ++i) joined += (i ? ";" : "") + publishedGroups[i];
    vrkedl::WriteAttribute(out, "PublishedGroups", joined);
  }
  out << '>';
  vrkedl::WriteText(out, name);
  vrkedl::CloseTag(out, "Bin", prefix);
}

void Bin::Read(xmlpp::TextReader& reader) {
  if (reader.get_attribute_count() != 0) {
    guid = Guid(reader.get_attribute("GUID"));
    owner = reader.get_attribute("Owner");
    // Clears what an earlier Read left, so the groups do not pile up when a Bin is read twice.
    publishedGroups.clear();
    const std::string groups = reader.get_attribute("PublishedGroups");
    std::size_t start = 0;
    // Cuts at each semicolon, and the last piece is added after the loop if it is not empty.
    // "a;;b" gives "a", "" and "b", while "a;" gives just "a".
    for (std::size_t semi; (semi = groups.find(';', start)) != std::string::npos; start = semi + 1)
      publishedGroups.push_back(groups.substr(start, semi - start));
    if (start < groups.size()) publishedGroups.push_back(groups.substr(start));
  }
  name = ReadText(reader);
}

const char* UserFieldKindName(int32_t kind) { return kind >= 0 && kind < 7 ? kUserFieldKinds[kind] : ""; }
// An unknown or empty name gives kUserFieldUnset, and Write then leaves the type out.
int32_t UserFieldKindFromName(std::string_view name) {
  for (int32_t i = 0; i < 7; ++i)
    if (name == kUserFieldKinds[i]) return i;
  return kUserFieldUnset;
}

// Writes nothing when there are neither values nor set text. With set text alone the block is
// still written, since the text travels in its UFSet attribute.
void UserField::WriteValues(std::ostream& out, int level, const char* prefix) const {
  if (values.empty() && setText.empty()) return;
  vrkedl::OpenTag(out, level, "Values", prefix);
  if (!setText.empty()) vrkedl::WriteAttribute(out, "UFSet", setText);
  out << ">\n";
  for (const auto& v : values) vrkedl::WriteTextElement(out, level + 1, "Value", prefix, v);
  vrkedl::WriteEndTag(out, level, "Values", prefix);
}

void UserField::Write(std::ostream& out, int level, const char* prefix, bool automatic, bool attributeForm) const {
  const char* element = automatic ? "AutomaticKeyword" : "UserField";
  // In the element form Header and Description are written even when empty, and a length or
  // occurrence of 1 is stated. The attribute form below leaves out an empty description and a 1.
  if (!attributeForm) {
    vrkedl::WriteStartTag(out, level, element, prefix);
    vrkedl::WriteTextElement(out, level + 1, "Header", prefix, header);
    if (type != kUserFieldUnset) vrkedl::WriteRawElement(out, level + 1, "Type", prefix, UserFieldKindName(type));
    vrkedl::WriteTextElement(out, level + 1, "Description", prefix, description);
    if (maxLength != -1)
      vrkedl::WriteRawElement(out, level + 1, "MaxLength", prefix, std::to_string(static_cast<uint16_t>(maxLength)));
    if (maxOccurrence != -1)
      vrkedl::WriteRawElement(out, level + 1, "MaxOccurrence", prefix,
                              std::to_string(static_cast<uint16_t>(maxOccurrence)));
    WriteValues(out, level + 1, prefix);
    vrkedl::WriteEndTag(out, level, element, prefix);
    return;
  }
  vrkedl::OpenTag(out, level, element, prefix);
  vrkedl::WriteAttribute(out, "Header", header);
  if (type != kUserFieldUnset) vrkedl::WriteAttribute(out, "Type", UserFieldKindName(type));
  if (!description.empty()) vrkedl::WriteAttribute(out, "Description", description);
  // A value of 1 can go, because AttributeNumber gives 1 for a missing attribute. The element form
  // has no such default and so writes it.
  if (maxLength != -1 && maxLength != 1)
    vrkedl::WriteAttribute(out, "MaxLength", std::to_string(static_cast<uint16_t>(maxLength)));
  if (maxOccurrence != -1 && maxOccurrence != 1)
    vrkedl::WriteAttribute(out, "MaxOccurrence", std::to_string(static_cast<uint16_t>(maxOccurrence)));
  if (setText.empty() && values.empty()) {
    out << "/>\n";
    return;
  }
  out << '>';
  // Chooses between a values block and plain text. A kText field with one value writes that value
  // as text and with two values a block; another kind needs the block from its first value on.
  // Without values the set text is written.
  if ((type != kText && !values.empty()) || values.size() >= 2) {
    out << '\n';
    WriteValues(out, level + 1, prefix);
    // The block ended with a line break, so the closing tag needs its own indent to line up with
    // the start tag.
    vrkedl::Indent(out, level);
  } else {
    vrkedl::WriteText(out, type == kText && values.size() == 1 ? values[0] : setText);
  }
  vrkedl::CloseTag(out, element, prefix);
}

void UserField::Read(xmlpp::TextReader& reader, bool strict) {
  // Asked for now, because the reader may have moved on to another node by the time the answer is
  // needed.
  const bool empty = reader.is_empty_element();
  if (reader.get_attribute_count() != 0) {
    header = reader.get_attribute("Header");
    type = UserFieldKindFromName(reader.get_attribute("Type"));
    description = reader.get_attribute("Description");
    maxLength = AttributeNumber(reader, "MaxLength");
    maxOccurrence = AttributeNumber(reader, "MaxOccurrence");
    if (type != kText) {
      // The set text is the text up to the first end tag. The rest of the
      // element (a values block) is passed over here, so that the holder's
      // loop does not meet its children.
      setText = ReadText(reader);
      // A self-closing field has no end tag. The loop below would run on into the following
      // elements in search of one.
      if (empty) return;
      if (reader.get_node_type() == xmlpp::TextReader::kEndElement && IsUserFieldEnd(reader.get_name())) return;
      while (reader.read())
        if (reader.get_node_type() == xmlpp::TextReader::kEndElement && IsUserFieldEnd(reader.get_name())) return;
      return;
    }
  }
  // Reached by a field without attributes, which has the element form, and by a kText field with
  // attributes, whose text or values are still to be read.
  if (empty) return;
  bool childSeen = false;
  while (reader.read()) {
    const int nodeType = reader.get_node_type();
    if (nodeType == xmlpp::TextReader::kEndElement) {
      if (IsUserFieldEnd(reader.get_name())) return;
      continue;
    }
    if (nodeType == xmlpp::TextReader::kText || nodeType == xmlpp::TextReader::kCdata) {
      // Text counts as set text only before the first child; later text is layout between
      // elements. The plain text of a kText field lands here and not in `values`, and Write puts
      // it out the same way from there.
      if (!childSeen) setText = reader.get_value();
      continue;
    }
    if (nodeType != xmlpp::TextReader::kElement) continue;
    childSeen = true;
    // Drops text picked up before the first child. A Values child sets it again from UFSet just
    // below, and Write puts Values last so that no later child clears it.
    setText.clear();
    const std::string name = reader.get_name();
    if (name == "Header") {
      header = ReadText(reader);
    } else if (name == "Description") {
      description = ReadText(reader);
    } else if (name == "Type") {
      type = UserFieldKindFromName(ReadText(reader));
    } else if (name == "MaxLength") {
      maxLength = static_cast<int16_t>(vrkedl::ReadInteger(reader, 0));
    } else if (name == "MaxOccurrence") {
      maxOccurrence = static_cast<int16_t>(vrkedl::ReadInteger(reader, 0));
    } else if (name == "Values" || name == "values") {
      if (reader.get_attribute_count() != 0) setText = reader.get_attribute("UFSet");
      // An empty block has no end tag of its own, so the inner loop would read past it and swallow
      // what follows the block.
      if (reader.is_empty_element()) continue;
      // Takes the whole block up to its end tag, so that the outer loop does not meet the Value
      // elements and turn them down in strict mode.
      while (reader.read()) {
        const int t = reader.get_node_type();
        if (t == xmlpp::TextReader::kEndElement) {
          const std::string end = reader.get_name();
          if (end == "Values" || end == "values") break;
          continue;
        }
        if (t != xmlpp::TextReader::kElement) continue;
        const std::string child = reader.get_name();
        if (child == "Value" || child == "value")
          values.push_back(ReadText(reader));
        else if (strict)
          vrkedl::ThrowCantContain("Values", child);
      }
    } else if (strict) {
      vrkedl::ThrowCantContain("UserField", name);
    }
  }
}

// The type is always written, also for a plain keyword. On reading, anything except "Participant"
// counts as a keyword.
void Keyword::Write(std::ostream& out, int level, const char* prefix) const {
  vrkedl::OpenTag(out, level, "Keyword", prefix);
  vrkedl::WriteAttribute(out, "Type", type == kParticipant ? "Participant" : "Keyword");
  out << '>';
  vrkedl::WriteText(out, text);
  vrkedl::CloseTag(out, "Keyword", prefix);
}

void Keyword::Read(xmlpp::TextReader& reader) {
  if (reader.get_attribute_count() != 0) type = reader.get_attribute("Type") == "Participant" ? kParticipant : kKeyword;
  text = ReadText(reader);
}

// Writes both children even when they are empty; Profile::Write decides beforehand whether a
// header is needed at all.
void ProfileHeader::Write(std::ostream& out, int level, const char* prefix) const {
  vrkedl::WriteStartTag(out, level, "Header", prefix);
  vrkedl::WriteTextElement(out, level + 1, "Name", prefix, name);
  vrkedl::WriteTextElement(out, level + 1, "Description", prefix, description);
  vrkedl::WriteEndTag(out, level, "Header", prefix);
}

void ProfileHeader::Read(xmlpp::TextReader& reader, bool strict) {
  if (reader.is_empty_element()) return;
  // Names are compared as exact text here, so the hash goes unused and "name" in lower case is not
  // accepted.
  ReadChildren(reader, "Header", strict, [&](uint32_t, const std::string& child) {
    if (child == "Name") name = ReadText(reader);
    else if (child == "Description") description = ReadText(reader);
    else return false;
    return true;
  });
}

void Profile::Write(std::ostream& out, int level, const char* prefix, const std::string& elementName) const {
  // A given elementName is used as it stands and must already contain its prefix. The children
  // still use `prefix`, so the outer tag and the content can have different ones.
  const std::string element = !elementName.empty() ? elementName : (prefix ? std::string(prefix) + ":" : "") + "Profile";
  vrkedl::Indent(out, level);
  out << '<' << element;
  if (!guid.IsNull()) vrkedl::WriteAttribute(out, "GUID", guid.ToString());
  out << ">\n";
  if (!header.name.empty() || !header.description.empty()) header.Write(out, level + 1, prefix);
  if (!userFields.empty()) {
    vrkedl::WriteStartTag(out, level + 1, "UserFields", prefix);
    // The two false arguments ask for "UserField" as the name and for the element form.
    for (const auto& f : userFields) f.Write(out, level + 2, prefix, false, false);
    vrkedl::WriteEndTag(out, level + 1, "UserFields", prefix);
  }
  vrkedl::Indent(out, level);
  out << "</" << element << ">\n";
}

void Profile::Read(xmlpp::TextReader& reader, bool strict) {
  // The element may be called "Profile" or have the name a caller chose in Write. Its real name is
  // taken from the reader so that ReadChildren gets the one that is there.
  const std::string self = reader.get_name();
  if (reader.get_attribute_count() != 0) guid = Guid(reader.get_attribute("GUID"));
  if (reader.is_empty_element()) return;
  ReadChildren(reader, self, strict, [&](uint32_t, const std::string& child) {
    if (child == "Header") header.Read(reader, strict);
    else if (child == "UserFields") ReadUserFields(reader, strict);
    else if (strict) vrkedl::ThrowCantContain("Profile", child);
    return true;
  });
}

void Profile::ReadUserFields(xmlpp::TextReader& reader, bool strict) {
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "UserFields", strict, [&](uint32_t, const std::string& child) {
    if (child != "UserField") return false;
    // The field is read in place in the list, and fields from an earlier Read stay in front of it.
    userFields.emplace_back().Read(reader, strict);
    return true;
  });
}

namespace {
// Both tables are indexed by number, so the order matters. The name functions clamp the number
// first and thus stay inside the tables.
constexpr const char* kTimecodeKinds[] = {"tod", "user", "undefined"};
constexpr const char* kUserTimecodeTypes[] = {"HANC VITC", "HANC LTC", "Anal LTC", "undefined"};
}  // namespace

const char* TimecodeKindName(int32_t kind) { return kTimecodeKinds[ClampTimecodeKind(kind)]; }
int32_t TimecodeKindFromName(std::string_view name) {
  if (name == "tod") return kTod;
  if (name == "user") return kUser;
  return kTimecodeUndefined;
}
// The unsigned cast lets one comparison cover both ends: -1 becomes 4294967295, is greater than 2
// and gives kTimecodeUndefined.
int32_t ClampTimecodeKind(int32_t kind) { return static_cast<uint32_t>(kind) > 2 ? kTimecodeUndefined : kind; }

const char* UserTimecodeTypeName(int32_t type) { return kUserTimecodeTypes[ClampUserTimecodeType(type)]; }
int32_t UserTimecodeTypeFromName(std::string_view name) {
  // The search covers the three real names. The text "undefined" needs no match, since it ends in
  // the return below like an unknown name.
  for (int32_t i = 0; i < 3; ++i)
    if (name == kUserTimecodeTypes[i]) return i;
  return kUserTimecodeUndefined;
}
int32_t ClampUserTimecodeType(int32_t type) {
  return static_cast<uint32_t>(type) > 3 ? kUserTimecodeUndefined : type;
}

}  // namespace vrkmd

namespace vrkedl {

void Bins::Read(xmlpp::TextReader& reader, bool strict, bool) {
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "bins", strict, [&](uint32_t, const std::string& child) {
    if (child != "Bin") return false;
    bins.emplace_back().Read(reader);
    return true;
  });
}

void Bins::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "bins", prefix);
  // Bins that report themselves empty are left out, so a list can become shorter after being read
  // and written.
  for (const auto& b : bins)
    if (!b.IsEmpty()) b.Write(out, level + 1, prefix);
  WriteEndTag(out, level, "bins", prefix);
}

void UserFields::Read(xmlpp::TextReader& reader, bool strict, bool) {
  if (reader.is_empty_element()) return;
  // The element name differs from one object to another, as GetNodeName in Write shows, so it is
  // taken from the reader and not fixed here.
  const std::string self = reader.get_name();
  ReadChildren(reader, self, strict, [&](uint32_t, const std::string& child) {
    if (child == "UserField" || child == "AutomaticKeyword") {
      fields.emplace_back().Read(reader, strict);
    } else if (strict) {
      ThrowCantContain("userfields", child);
    }
    return true;
  });
}

void UserFields::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, GetNodeName(), prefix);
  // Fields go out in the attribute form under the fixed prefix "vrkmd", while the surrounding
  // element uses the caller's prefix. The element name follows `automatic` and not the name a
  // field was read under.
  for (const auto& f : fields) f.Write(out, level + 1, "vrkmd", automatic, true);
  WriteEndTag(out, level, GetNodeName(), prefix);
}

// Read and Write go straight through `profile`, so it must point to an object before either is
// called.
void Profile::Read(xmlpp::TextReader& reader, bool strict, bool) { profile->Read(reader, strict); }
void Profile::Write(std::ostream& out, int level, const char* prefix) const {
  // Passes the complete outer name, such as "x:profile" for the prefix "x", while the content gets
  // the prefix "vrkmd".
  profile->Write(out, level, "vrkmd", (prefix ? std::string(prefix) + ":" : std::string()) + "profile");
}

void Keywords::Read(xmlpp::TextReader& reader, bool strict, bool) {
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "keywords", strict, [&](uint32_t, const std::string& child) {
    if (child != "Keyword") return false;
    keywords.emplace_back().Read(reader);
    return true;
  });
}

void Keywords::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "keywords", prefix);
  // As with user fields, the entries have the fixed prefix "vrkmd" whatever prefix the list itself
  // has.
  for (const auto& k : keywords) k.Write(out, level + 1, "vrkmd");
  WriteEndTag(out, level, "keywords", prefix);
}

}  // namespace vrkedl
