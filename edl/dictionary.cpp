/*
 * Implements the two container values, a keyed dictionary and an ordered array, and the factory
 * that turns a node name into an empty value object. Reading is recursive: a container asks the
 * factory for a child, takes ownership of it and then lets the child read itself, which may lead
 * back into another container. Writing, cloning and comparing follow the same tree. Strict reading
 * throws on malformed key and value sequences that lenient reading accepts.
 */
#include "edl/dictionary.h"

#include <algorithm>
#include <cctype>

#include "edl/user_fields.h"

namespace vrkedl {

// Deep copy: the entries own their values, so each one is cloned. A null entry stays null, which
// keeps the copy equal to its source.
Dictionary::Dictionary(const Dictionary& other) : Value(other), type_(other.type_) {
  for (const auto& [key, value] : other.entries) entries.emplace(key, value ? value->Clone() : nullptr);
}

// Read and Write both use this name. GetNodeName answers "dictionary" whatever the type is, so it
// cannot replace this one for tags.
const char* Dictionary::ElementName() const {
  switch (type_) {
    case kMetadataDictionary: return "metadata";
    case kParametersDictionary: return "parameters";
    case kGraphicInfoDictionary: return "graphicinfo";
    default: return "dictionary";
  }
}

// The pointer is borrowed from the map. Null stands for a missing key as well as for a key that
// holds no value.
const Value* Dictionary::Find(const std::string& name) const {
  const auto it = entries.find(name);
  return it == entries.end() ? nullptr : it->second.get();
}

// A pointer obtained earlier from Find for this key dangles once the entry is replaced.
void Dictionary::Set(const std::string& name, ValuePtr value) { entries[name] = std::move(value); }

int Dictionary::GetPosition() const {
  const Value* v = Find("position");
  if (!v || v->GetKind() != kString) return 0;
  std::string text = static_cast<const String*>(v)->text;
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF, which plain char can produce for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  if (text == "before") return 1;
  if (text == "center" || text == "centered") return 2;
  if (text == "after") return 3;
  return 0;
}

int32_t Dictionary::GetInteger(const std::string& name) const {
  const Value* v = Find(name);
  // A stored -1 cannot be told apart from a missing entry or one of another kind.
  if (!v || v->GetKind() != kInteger) return -1;
  return static_cast<int32_t>(static_cast<const Integer*>(v)->value);
}

void Dictionary::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, ElementName(), prefix);
  for (const auto& [key, value] : entries) {
    // Lenient reading files a value without a key under the empty string; such an entry stays in
    // memory but is left out here, as are null values.
    if (key.empty() || !value) continue;
    WriteTextElement(out, level + 1, "key", prefix, key);
    value->Write(out, level + 1, prefix);
  }
  WriteEndTag(out, level, ElementName(), prefix);
}

void Dictionary::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.is_empty_element()) return;
  // Holds the last key until its value arrives. In lenient mode a second key simply replaces the
  // first, and a repeated key later replaces the earlier entry.
  std::string pending;
  ReadChildren(reader, ElementName(), strict, [&](uint32_t id, const std::string& name) {
    if (name == "key") {
      if (strict && !pending.empty()) throw vrkmd::Exception("node dictionary can't contain two successive key");
      pending = ReadText(reader);
      if (strict && pending.empty()) throw vrkmd::Exception("node dictionary can't contain empty key");
      return true;
    }
    ValuePtr value = CreateValue(id);
    // False reports the node as not handled, so ReadChildren decides what becomes of an unknown
    // name.
    if (!value) return false;
    if (strict && pending.empty())
      throw vrkmd::Exception("node dictionary can't contain a " + name + " without a key");
    // The map takes ownership before the value is read, so the raw pointer is kept to reach the
    // object after the move.
    Value* raw = value.get();
    entries[pending] = std::move(value);
    pending.clear();
    raw->Read(reader, strict, pal);
    return true;
  });
}

bool Dictionary::Equals(const Value& other) const {
  if (other.GetKind() != kDictionary) return false;
  const auto& o = static_cast<const Dictionary&>(other);
  if (o.type_ != type_ || o.entries.size() != entries.size()) return false;
  // Both maps are sorted by key and have the same size, so walking them in step compares matching
  // entries and neither iterator passes its end.
  auto a = entries.begin();
  for (auto b = o.entries.begin(); b != o.entries.end(); ++a, ++b) {
    if (a->first != b->first) return false;
    if (!a->second || !b->second) {
      if (a->second || b->second) return false;
    } else if (!a->second->Equals(*b->second)) {
      return false;
    }
  }
  return true;
}

std::unique_ptr<Dictionary> CreateDictionary(int32_t type) { return std::make_unique<Dictionary>(type); }

Array::Array(const Array& other) : Value(other) {
  for (const auto& v : other.values) values.push_back(v ? v->Clone() : nullptr);
}

void Array::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "array", strict, [&](uint32_t id, const std::string&) {
    ValuePtr value = CreateValue(id);
    if (!value) return false;
    Value* raw = value.get();
    values.push_back(std::move(value));
    raw->Read(reader, strict, pal);
    return true;
  });
}

void Array::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "array", prefix);
  for (const auto& v : values)
    if (v) v->Write(out, level + 1, prefix);
  WriteEndTag(out, level, "array", prefix);
}

bool Array::Equals(const Value& other) const {
  if (other.GetKind() != kArray) return false;
  const auto& o = static_cast<const Array&>(other);
  if (o.values.size() != values.size()) return false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Value* a = values[i].get();
    const Value* b = o.values[i].get();
    // Two nulls count as equal; a null against a value does not.
    if (!a || !b) {
      if (a || b) return false;
    } else if (!a->Equals(*b)) {
      return false;
    }
  }
  return true;
}

// New value kinds must be added here to be readable inside dictionaries and arrays. The hashes are
// case labels, so two listed names with the same hash would not compile. "metadata", "parameters"
// and "graphicinfo" are absent because their owners create them with a type through
// ReadDictionaryChild.
ValuePtr CreateValue(uint32_t nodeId) {
  switch (nodeId) {
    case NodeNameHash("dictionary"): return std::make_unique<Dictionary>(kPlainDictionary);
    case NodeNameHash("array"): return std::make_unique<Array>();
    case NodeNameHash("base64"): return std::make_unique<Base64>();
    case NodeNameHash("date"): return std::make_unique<Date>();
    case NodeNameHash("time"): return std::make_unique<Time>();
    case NodeNameHash("datetime"): return std::make_unique<DateTime>();
    case NodeNameHash("timecode"): return std::make_unique<TimeCode>();
    case NodeNameHash("real"): return std::make_unique<Real>();
    case NodeNameHash("integer"): return std::make_unique<Integer>();
    case NodeNameHash("string"): return std::make_unique<String>();
    case NodeNameHash("true"): return std::make_unique<Bool>(true);
    case NodeNameHash("false"): return std::make_unique<Bool>(false);
    case NodeNameHash("keywords"): return std::make_unique<Keywords>();
    case NodeNameHash("profile"): return std::make_unique<Profile>();
    case NodeNameHash("userfields"): return std::make_unique<UserFields>(false);
    case NodeNameHash("automatickeywords"): return std::make_unique<UserFields>(true);
    case NodeNameHash("videosystem"): return std::make_unique<VideoSystem>();
    case NodeNameHash("ganged"): return std::make_unique<Ganged>();
    case NodeNameHash("fillandkey"): return std::make_unique<FillAndKey>();
    case NodeNameHash("bins"): return std::make_unique<Bins>();
    case NodeNameHash("color"): return std::make_unique<Color>();
    case NodeNameHash("ipaddress"): return std::make_unique<IPAddress>();
    case NodeNameHash("ipaddressport"): return std::make_unique<IPAddressPort>();
    case NodeNameHash("region"): return std::make_unique<Region>();
    case NodeNameHash("stereomixmode"): return std::make_unique<Stereo>();
    default: return nullptr;
  }
}

// Builds a value and drops it again, which keeps the switch above as the single list of known
// names.
bool IsValueNode(uint32_t nodeId) { return CreateValue(nodeId) != nullptr; }

ValuePtr CreateValueByName(std::string_view name) {
  ValuePtr v = CreateValue(NodeNameHash(name));
  // The hash chose a kind; the name must also be that kind's own.
  if (v && v->GetNodeName() != name) return nullptr;
  return v;
}

void ReadDictionaryChild(xmlpp::TextReader& reader, bool strict, bool pal, std::unique_ptr<Dictionary>& slot,
                         int32_t type, std::string_view holder, std::string_view duplicateText) {
  if (slot) {
    // The first dictionary is kept when reading is lenient; the slot is not touched by a later
    // one.
    if (strict) throw vrkmd::Exception("node " + std::string(holder) + std::string(duplicateText) + reader.get_name());
    return;
  }
  // The type must be set before reading, since it decides the element name handed to ReadChildren.
  slot = CreateDictionary(type);
  slot->Read(reader, strict, pal);
}

}  // namespace vrkedl

