/*
 * Builds the tagged values, attribute lists and comment markers that carry Avid metadata on mobs
 * and components. Registration comes first: the list properties and their reference types have to
 * be in the dictionary before a list can be written, because their pids are looked up there.
 * MakeTaggedValue is the common end of the paths that take name and value strings, and it stores
 * text starting with "\i" as an integer. Some writers append to a list and others replace it.
 * AddLocatorsToMob uses most of these pieces together and touches the mob only after every marker
 * has been built.
 */
#include "nle/Avid/ComponentsAppender.h"

#include "platform/mxf/MxfDictionary.h"
#include "nle/Avid/MobParts.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/text/Utf16.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <stdexcept>

namespace nle::avid {
namespace {

// Limit in UTF-16 units for the name and, separately, the value of a mob comment.
constexpr size_t kCommentChars = 31;
constexpr size_t kKeywordBytes = 12;

// Type ids built here differ only in data1; the rest is common to them.
aaf::Auid TypeId(uint32_t d1) {
  aaf::Auid a;
  a.data1 = d1;
  a.data4 = Vrk_Mxf::Dictionary::Prefixed({0x01, 0x04, 0x01, 0x01});
  return a;
}

}  // namespace

aaf::Auid TaggedValueClass() {
  aaf::Auid a = aaf::cls::Header();
  a.data3 = 0x3F00;
  return a;
}
aaf::Auid TypeIdString() { return TypeId(0x01100200); }
aaf::Auid TypeIdInt32() { return TypeId(0x01010700); }

namespace {
// Puts the class number in the high byte of data3, so 0x34 gives 0x3400, the mob class used below.
aaf::Auid Smpte(uint16_t number) {
  aaf::Auid a = aaf::cls::Header();
  a.data3 = static_cast<uint16_t>(number << 8);
  return a;
}

// Registers the property on the class unless it has it. False on failure.
bool EnsureProperty(aaf::Dictionary& dict, const aaf::Auid& classId, const aaf::Auid& property,
                    std::u16string_view name, const aaf::Ptr<aaf::Object>& type) {
  aaf::Ptr<aaf::Object> classDef, propDef;
  if (dict.LookupClassDef(classId, classDef) != aaf::res::kSuccess) return false;
  // An existing property counts as success, so the registration functions can be run repeatedly on
  // one dictionary.
  if (dict.LookupPropertyDef(classDef, property, propDef) == aaf::res::kSuccess) return true;
  return dict.RegisterOptionalPropertyDef(classDef, property, name, type, propDef) == aaf::res::kSuccess;
}

// The registered property's pid on objects of the class, 0 when missing.
uint16_t PropertyPid(aaf::Dictionary& dict, const aaf::Auid& classId, const aaf::Auid& property) {
  // The pid is read from the dictionary on each call instead of being held as a constant, because
  // it belongs to the definition registered there. Callers have to treat 0 as "not registered" and
  // write nothing.
  aaf::Ptr<aaf::Object> classDef, propDef;
  if (dict.LookupClassDef(classId, classDef) != aaf::res::kSuccess) return 0;
  if (dict.LookupPropertyDef(classDef, property, propDef) != aaf::res::kSuccess) return 0;
  return aaf::Dictionary::LocalPid(*propDef);
}

// The property's name and pid; the name is cut so that the list's index
// stream and its elements keep within the 31 characters a storage name has.
std::u16string StorageName(std::u16string_view name, uint16_t pid) {
  // Holds the dash, at most four hex digits and the terminator, six characters in all.
  char buf[8];
  std::snprintf(buf, sizeof buf, "-%x", pid);
  // "TaggedValueAttributeList" has 24 characters and is cut to "TaggedValueAttribute"; with pid
  // 0xfffe the result is "TaggedValueAttribute-fffe", 25 characters. "MobAttributeList" has 16 and
  // stays whole.
  std::u16string out(name.substr(0, 20));
  for (const char* c = buf; *c; ++c) out += static_cast<char16_t>(*c);
  return out;
}

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }
}  // namespace

aaf::Auid TaggedValueStrongReferenceType() { return Id("{DA60BB00-BA41-11D4-A812-8E541B972EA3}"); }
aaf::Auid TaggedValueStrongReferenceVectorType() { return Id("{05060300-0000-0000-060E-2B3401040101}"); }
// One list property per kind of holder: mob, component and tagged value. RegisterAttributeLists
// gives all three the same vector type.
aaf::Auid MobAttributeListProperty() { return Id("{60958183-47B1-11D4-A01C-0004AC969F50}"); }
aaf::Auid ComponentAttributeListProperty() { return Id("{60958184-47B1-11D4-A01C-0004AC969F50}"); }
aaf::Auid TaggedValueAttributeListProperty() { return Id("{60958185-47B1-11D4-A01C-0004AC969F50}"); }

namespace {
aaf::Auid CommentMarkerAttributeListProperty() { return Id("{C72CC817-AAC5-499B-AF34-BC47FEC1EAA8}"); }
aaf::Auid DescriptiveMarkerClass() { return Smpte(0x41); }

// The tagged-value reference type, registered when missing, and the vector
// type of attribute lists; false without the vector type.
bool TaggedValueVectorType(aaf::Dictionary& dict, aaf::Ptr<aaf::Object>& vectorType) {
  aaf::Ptr<aaf::Object> refType;
  // The list writers look this type up and refuse to work without it, so it's created here before
  // a list property is registered.
  if (dict.LookupTypeDef(TaggedValueStrongReferenceType(), refType) != aaf::res::kSuccess) {
    // Unchecked, as the property registrations after it report the outcome.
    if (dict.CreateMetaInstance(aaf::cls::TypeDefinitionStrongObjectReference(), refType) == aaf::res::kSuccess &&
        dict.InitializeStrongRefTypeDef(*refType, TaggedValueStrongReferenceType(), TaggedValueClass(),
                                        u"TaggedValueStrongReference") == aaf::res::kSuccess)
      dict.RegisterTypeDef(refType);
  }
  // The vector type is only looked up, never created, so its absence is what makes registration
  // fail.
  return dict.LookupTypeDef(TaggedValueStrongReferenceVectorType(), vectorType) == aaf::res::kSuccess;
}
}  // namespace

// Returns 0 once the marker class has the list property and -2 on failure. It may be called for
// every marker, since after the first success it stops at the lookup.
int RegisterCommentMarkerAttributeList(aaf::Dictionary& dict, const aaf::Ptr<aaf::Object>& descriptiveMarkerClass) {
  aaf::Ptr<aaf::Object> propDef, vectorType;
  if (!descriptiveMarkerClass) return -2;
  if (dict.LookupPropertyDef(descriptiveMarkerClass, CommentMarkerAttributeListProperty(), propDef) ==
      aaf::res::kSuccess)
    return 0;
  if (!TaggedValueVectorType(dict, vectorType)) return -2;
  if (dict.RegisterOptionalPropertyDef(descriptiveMarkerClass, CommentMarkerAttributeListProperty(),
                                       u"CommentMarkerAttributeList", vectorType, propDef) != aaf::res::kSuccess)
    return -2;
  // Tagged values get their own nested list property as well, which SetBundleAttributes depends
  // on.
  return EnsureProperty(dict, TaggedValueClass(), TaggedValueAttributeListProperty(), u"TaggedValueAttributeList",
                        vectorType)
             ? 0
             : -2;
}

aaf::Result SetCommentMarkerAttributes(const std::array<std::u16string, 7>& names,
                                       const std::array<std::u16string, 7>& values, aaf::Dictionary& dict,
                                       aaf::Object* marker, std::vector<aaf::Ptr<aaf::Object>>* created) {
  aaf::Ptr<aaf::Object> refType;
  // The result vector is required, and the reference type has to be registered already; the marker
  // stays untouched when this fails.
  if (!marker || !created || dict.LookupTypeDef(TaggedValueStrongReferenceType(), refType) != aaf::res::kSuccess)
    return -1;
  const uint16_t pid = PropertyPid(dict, DescriptiveMarkerClass(), CommentMarkerAttributeListProperty());
  if (pid == 0) return -1;
  // Always a new list of the seven, whatever the marker held.
  aaf::Property& list = marker->At(pid, aaf::sf::kStrongRefVector);
  // The reset also clears the pid and form, so both are set again before anything is appended.
  list = aaf::Property{};
  list.pid = pid;
  list.form = aaf::sf::kStrongRefVector;
  created->clear();
  for (size_t i = 0; i < names.size(); ++i) {
    // The caller's vector and the marker's list refer to the same objects, so a later change
    // through one is seen through the other.
    created->push_back(MakeTaggedValue(names[i], values[i]));
    AppendStrong(*marker, pid, "CommentMarkerAttrib", created->back());
  }
  return aaf::res::kSuccess;
}

int RegisterAttributeLists(aaf::Dictionary& dict, bool& registered) {
  // The flag spares the lookups after the first success, but it knows nothing of the dictionary:
  // for a new dictionary the caller has to pass a flag that is false.
  if (registered) return 0;
  aaf::Ptr<aaf::Object> mobClass, vectorType;
  if (dict.LookupClassDef(Smpte(0x34), mobClass) != aaf::res::kSuccess) return -2;
  if (!TaggedValueVectorType(dict, vectorType)) return -2;
  if (!EnsureProperty(dict, Smpte(0x34), MobAttributeListProperty(), u"MobAttributeList", vectorType) ||
      !EnsureProperty(dict, TaggedValueClass(), TaggedValueAttributeListProperty(), u"TaggedValueAttributeList",
                      vectorType) ||
      !EnsureProperty(dict, Smpte(0x02), ComponentAttributeListProperty(), u"ComponentAttributeList", vectorType))
    return -2;
  // Set only after all three properties are in place, so a failed attempt is tried again on the
  // next call.
  registered = true;
  return 0;
}

namespace {
// The mob's or component's attribute list, named on first use; null when
// the property is not registered.
aaf::Property* AttributeList(aaf::Dictionary& dict, aaf::Object& object) {
  // Whatever isn't a mob is treated as a component, so other kinds of object must not be passed
  // in.
  const bool mob = dict.IsA(object, Smpte(0x34));
  const uint16_t pid = mob ? PropertyPid(dict, Smpte(0x34), MobAttributeListProperty())
                           : PropertyPid(dict, Smpte(0x02), ComponentAttributeListProperty());
  if (pid == 0) return nullptr;
  aaf::Property& list = object.At(pid, aaf::sf::kStrongRefVector);
  if (list.name.empty()) list.name = StorageName(mob ? u"MobAttributeList" : u"ComponentAttributeList", pid);
  return &list;
}
}  // namespace

// Adds to the list without looking for existing names, so a second call with the same name leaves
// two entries. Names and values are paired by position. All checks come before the first element
// is added, so a refused call adds no entries.
int AppendAttributeList(const std::vector<std::u16string>& names, const std::vector<std::u16string>& values,
                        aaf::Dictionary& dict, aaf::Object& object, std::vector<aaf::Ptr<aaf::Object>>* created) {
  aaf::Ptr<aaf::Object> refType;
  if (!created || names.size() != values.size() ||
      dict.LookupTypeDef(TaggedValueStrongReferenceType(), refType) != aaf::res::kSuccess)
    return -1;
  aaf::Property* list = AttributeList(dict, object);
  if (!list) return -1;
  created->clear();
  for (size_t i = 0; i < names.size(); ++i) {
    created->push_back(MakeTaggedValue(names[i], values[i]));
    list->elements.push_back(created->back());
    // Elements and local keys run in parallel, and the high-water mark goes up with each element
    // so that a key isn't handed out twice. Every append to a list has to keep all three in step.
    list->localKeys.push_back(list->highWaterMark++);
  }
  return 0;
}

// Appends a tagged value the caller has already built, under the same conditions as
// AppendAttributeList but without making a new object.
int AppendTaggedValue(aaf::Dictionary& dict, aaf::Object& object, const aaf::Ptr<aaf::Object>& tagged) {
  aaf::Ptr<aaf::Object> refType;
  if (!tagged || dict.LookupTypeDef(TaggedValueStrongReferenceType(), refType) != aaf::res::kSuccess) return -1;
  aaf::Property* list = AttributeList(dict, object);
  if (!list) return -1;
  list->elements.push_back(tagged);
  list->localKeys.push_back(list->highWaterMark++);
  return 0;
}

aaf::Result SetBundleAttributes(aaf::Dictionary& dict, aaf::Object& bundle, const std::vector<std::u16string>& names,
                                const std::vector<std::u16string>& values) {
  const uint16_t pid = PropertyPid(dict, TaggedValueClass(), TaggedValueAttributeListProperty());
  // Throws instead of returning a code, so RegisterAttributeLists has to have succeeded on this
  // dictionary before a bundle is filled.
  if (pid == 0 || names.size() != values.size()) throw std::logic_error("empty AAF reference dereferenced");
  aaf::Property& list = bundle.At(pid, aaf::sf::kStrongRefVector);
  list = aaf::Property{};
  list.pid = pid;
  list.form = aaf::sf::kStrongRefVector;
  // The reset above wiped the storage name too, so it's derived again from the pid.
  list.name = StorageName(u"TaggedValueAttributeList", pid);
  for (size_t i = 0; i < names.size(); ++i) {
    list.elements.push_back(MakeTaggedValue(names[i], values[i]));
    list.localKeys.push_back(list.highWaterMark++);
  }
  return aaf::res::kSuccess;
}

int AddInOutAttributes(aaf::Dictionary& dict, aaf::Object& mob, const AvidNLEInfos& clip, bool& registered) {
  if (RegisterAttributeLists(dict, registered) != 0) return -2;
  // Windows long arithmetic: 32 bits, wrapping.
  const auto in = static_cast<int32_t>(static_cast<uint32_t>(clip.markIn) - static_cast<uint32_t>(clip.inPoint));
  // Marks are counted from the clip's in point: markIn 1100, inPoint 1000 and markLength 50 give
  // an in of 100 and an out of 150.
  auto out = static_cast<int32_t>(static_cast<uint32_t>(in) + static_cast<uint32_t>(clip.markLength));
  const auto written = static_cast<uint32_t>(clip.writtenVideoSamples);
  // Applies only once the written count equals the duration. With 250 samples written and a mark
  // length of 300, out becomes 250 whatever the in value is.
  if (written == clip.duration && static_cast<uint32_t>(clip.markLength) > written) out = static_cast<int32_t>(written);
  std::vector<aaf::Ptr<aaf::Object>> created;
  return AppendAttributeList({u"_IN", u"_OUT"}, {u"\\i" + Ascii(std::to_string(in)), u"\\i" + Ascii(std::to_string(out))},
                             dict, mob, &created);
}

AvidRGBColor ConvertColorToAvidRGB(uint32_t colour) {
  static constexpr AvidRGBColor kByKey[8] = {
      {0x0000, 0x0000, 0x0000}, {0x3333, 0x3333, 0xCCCC}, {0x3333, 0xCCCC, 0x3333}, {0x3333, 0xCCCC, 0xCCCC},
      {0xA1FF, 0x2F66, 0x19A4}, {0xCCCC, 0x3333, 0xCCCC}, {0xE665, 0xE665, 0x1999}, {0xFFFE, 0xFFFF, 0xFFFF}};
  // The lowest byte is red, then green, then blue; the top byte is ignored.
  const uint8_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  auto pure = [](uint8_t c) { return c == 0 || c == 0xFF; };
  // A colour with any channel other than 0 or 255 has no entry of its own and gets entry 4, the
  // one pure red uses.
  if (!pure(r) || !pure(g) || !pure(b)) return kByKey[4];
  // Red counts 4, green 2 and blue 1, so 0x0000FF selects entry 4 and 0x00FFFF, red with green,
  // selects entry 6. The order of the table depends on these weights.
  return kByKey[(r == 0xFF ? 4 : 0) + (g == 0xFF ? 2 : 0) + (b == 0xFF ? 1 : 0)];
}

// At least one character has to follow the prefix, so a bare "\i" stays a string. What follows
// isn't checked: "\ix" passes and parses to 0.
bool IsTaggedInteger(std::u16string_view value) {
  return value.size() > 2 && value[0] == u'\\' && value[1] == u'i';
}

// Expects a value that IsTaggedInteger has accepted, since it starts behind the two prefix
// characters. It skips white space, takes one sign and stops at the first non-digit, so "\i-12x"
// gives -12.
int32_t ParseTaggedInteger(std::u16string_view value) {
  size_t i = 2;
  while (i < value.size() && (value[i] == u' ' || (value[i] >= u'\t' && value[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == u'+' || value[i] == u'-')) negative = value[i++] == u'-';
  int64_t n = 0;
  for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
    n = n * 10 + (value[i] - u'0');
    // Stopping here also keeps n far from overflowing 64 bits however many digits follow. The
    // extra 1 lets -2147483648 through exactly, while "\i3000000000" ends as INT32_MAX.
    if (n > static_cast<int64_t>(INT32_MAX) + 1) break;  // saturated either way
  }
  if (negative) n = -n;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

std::string AvidDatabaseId(std::string_view id) {
  // Any other length gives an empty string, which callers have to read as "no id". The characters
  // themselves aren't checked.
  if (id.size() != 32) return {};
  std::string out = "060a2b340101010101010f0013-000000-";
  // The 32 characters are split 16, 12 and 4 behind the fixed prefix.
  out.append(id.substr(0, 16)).append("-").append(id.substr(16, 12)).append("-").append(id.substr(28, 4));
  return out;
}

std::vector<uint8_t> IndirectValue(const aaf::Auid& type, const uint8_t* bytes, size_t size) {
  // The layout is one lead byte, the 16-byte type id and then the value, so a 32-bit integer takes
  // 21 bytes. The value bytes have to arrive in stored order, as nothing is swapped here.
  std::vector<uint8_t> v{0x4C};
  const std::vector<uint8_t> t = aaf::AuidBytes(type);
  v.insert(v.end(), t.begin(), t.end());
  v.insert(v.end(), bytes, bytes + size);
  return v;
}

// Builds the object directly, without a dictionary, so the types it names have to be known to the
// file by other means. The choice of type rests on the text alone: a user comment reading "\i5" is
// stored as the integer 5 too.
aaf::Ptr<aaf::Object> MakeTaggedValue(std::u16string_view name, std::u16string_view value) {
  auto tv = aaf::Ptr<aaf::Object>(std::make_shared<aaf::Object>());
  tv->classId = TaggedValueClass();
  tv->At(aaf::pid::kTaggedName, aaf::sf::kData).data = aaf::StringValue(name);
  std::vector<uint8_t> v;
  if (IsTaggedInteger(value)) {
    const auto n = static_cast<uint32_t>(ParseTaggedInteger(value));
    uint8_t b[4];
    // Writes the lowest byte first whatever the machine's byte order: 256 becomes 00 01 00 00, and
    // -2 becomes FE FF FF FF.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(n >> (8 * i));
    v = IndirectValue(TypeIdInt32(), b, 4);
  } else {
    const std::vector<uint8_t> s = aaf::StringValue(value);
    v = IndirectValue(TypeIdString(), s.data(), s.size());
  }
  tv->At(aaf::pid::kTaggedValue, aaf::sf::kData).data = std::move(v);
  return tv;
}

int RegisterComponentAttributeList(aaf::Dictionary* dict) {
  if (!dict) return -1;
  aaf::Ptr<aaf::Object> componentClass;
  if (dict->LookupClassDef(Smpte(0x02), componentClass) != aaf::res::kSuccess) return -1;
  // A local flag forces the real lookups for this dictionary; properties already registered are
  // left as they are.
  bool registered = false;
  // Failure gives -2 here, against -1 for a missing dictionary or component class, so a caller can
  // tell the two apart.
  return RegisterAttributeLists(*dict, registered) == 0 ? 0 : -2;
}

// Leaves the component with exactly this one attribute. Use AppendAttributeList or
// AppendTaggedValue to keep what is already there.
int SetComponentAttribute(aaf::Object& component, std::u16string_view name, std::u16string_view value,
                          aaf::Dictionary& dict) {
  aaf::Property* list = AttributeList(dict, component);
  aaf::Ptr<aaf::Object> refType;
  if (!list || dict.LookupTypeDef(TaggedValueStrongReferenceType(), refType) != aaf::res::kSuccess) return -2;
  // The list is replaced, whatever it held.
  const uint16_t pid = list->pid;
  // The name is copied before the reset, which would otherwise clear it along with the pid.
  const std::u16string storage = list->name;
  *list = aaf::Property{};
  list->pid = pid;
  list->form = aaf::sf::kStrongRefVector;
  list->name = storage;
  list->elements.push_back(MakeTaggedValue(name, value));
  list->localKeys.push_back(list->highWaterMark++);
  return 0;
}

void AppendMobComments(aaf::Object& mob, const std::vector<std::pair<std::u16string, std::u16string>>& comments) {
  // Returning early keeps a mob without comments free of an empty comment list.
  if (comments.empty()) return;
  aaf::Property& list = mob.At(aaf::pid::kUserComments, aaf::sf::kStrongRefVector);
  if (list.name.empty()) list.name = u"UserComments-4406";
  for (const auto& [name, value] : comments) {
    // Name and value are cut separately, so a 40-character value keeps its first 31 characters
    // while a short name stays whole.
    list.elements.push_back(MakeTaggedValue(std::u16string_view(name).substr(0, kCommentChars),
                                            std::u16string_view(value).substr(0, kCommentChars)));
    list.localKeys.push_back(list.highWaterMark++);
  }
}

// Writes the timeline's own comments first and then its keywords, both into the mob's one comment
// list, since AppendMobComments adds to what is there.
void AppendTimelineKeywords(aaf::Object& mob, const sTimeLineInfo& timeline) {
  std::vector<std::pair<std::u16string, std::u16string>> comments;
  for (const auto& [name, value] : timeline.comments) comments.emplace_back(VrkTbx::Text::Utf8ToUtf16(WideToUtf8(name)), VrkTbx::Text::Utf8ToUtf16(WideToUtf8(value)));
  AppendMobComments(mob, comments);
  comments.clear();
  for (size_t n = 1; n <= timeline.keywords.size(); ++n) {
    // A keyword slot holds at most twelve bytes of UTF-8, cut before a
    // character that would not fit whole.
    const std::string& keyword = timeline.keywords[n - 1];
    // With eleven ASCII letters followed by "é" the keyword has 13 bytes. The cut at 12 would fall
    // inside the "é", so the loop steps back to 11 and only the letters are kept.
    size_t bytes = std::min(keyword.size(), kKeywordBytes);
    while (bytes < keyword.size() && bytes > 0 && (static_cast<unsigned char>(keyword[bytes]) & 0xC0) == 0x80) --bytes;
    // Numbers follow the position in the list, starting at 1, and an empty keyword still takes its
    // number, so later ones don't move up.
    comments.emplace_back(Ascii("Vrk_Keyword_" + std::to_string(n)),
                          VrkTbx::Text::Utf8ToUtf16(std::string_view(keyword).substr(0, bytes)));
  }
  AppendMobComments(mob, comments);
}

}  // namespace nle::avid

namespace nle::avid {
namespace {

constexpr char kAppenderModule[] = "VrkNLEAvidAafComponentsAppender";
constexpr uint16_t kComponentComments = 0x0204;
constexpr uint16_t kEventPosition = 0x0601;
constexpr uint16_t kEventComment = 0x0602;
constexpr uint16_t kDescribedSlots = 0x6102;
constexpr uint16_t kEventSlotEditRate = 0x4901;

std::u16string U16(const std::wstring& text) { return VrkTbx::Text::Utf8ToUtf16(WideToUtf8(text)); }

// The registered property of the class, registered now when missing.
aaf::Ptr<aaf::Object> Property(aaf::Dictionary& dict, const aaf::Auid& classId, const aaf::Auid& property,
                               std::u16string_view name, const aaf::Auid& type, int line) {
  // Differs from EnsureProperty in returning the definition and in passing failures to
  // CheckAAFResult with the caller's line. The type is looked up only when the property has to be
  // registered, and it must be in the dictionary by then.
  aaf::Ptr<aaf::Object> classDef, propDef, typeDef;
  CheckAAFResult(dict.LookupClassDef(classId, classDef), kAppenderModule, line);
  if (dict.LookupPropertyDef(classDef, property, propDef) == aaf::res::kSuccess) return propDef;
  CheckAAFResult(dict.LookupTypeDef(type, typeDef), kAppenderModule, line);
  CheckAAFResult(dict.RegisterOptionalPropertyDef(classDef, property, name, typeDef, propDef), kAppenderModule, line);
  return propDef;
}

// The mob's slot of that id, null when it has none.
aaf::Ptr<aaf::Object> SlotOfId(const aaf::Object& mob, uint32_t slotId) {
  const aaf::Property* slots = mob.Find(aaf::pid::kSlots);
  if (!slots) return {};
  for (const aaf::Ptr<aaf::Object>& slot : slots->elements) {
    const aaf::Property* id = slot ? slot->Find(aaf::pid::kSlotId) : nullptr;
    // A slot whose id isn't exactly four bytes can't match and is passed over.
    if (!id || id->data.size() != 4) continue;
    // The id is stored lowest byte first. The top byte is widened to unsigned before the shift, so
    // a value of 0x80 or more doesn't reach the sign bit of an int.
    if ((id->data[0] | id->data[1] << 8 | id->data[2] << 16 | static_cast<uint32_t>(id->data[3]) << 24) == slotId)
      return slot;
  }
  return {};
}

aaf::Auid RgbColorType() { return Id("{E96E6D43-C383-11D3-A069-006094EB75CB}"); }

// Has to run before the marker colour property is registered, because that registration looks this
// type up.
void EnsureRgbColorType(aaf::Dictionary& dict) {
  aaf::Ptr<aaf::Object> type;
  if (dict.LookupTypeDef(RgbColorType(), type) == aaf::res::kSuccess) return;
  const aaf::Auid uint16 = Id("{01010200-0000-0000-060E-2B3401040101}");
  CheckAAFResult(dict.CreateMetaInstance(aaf::cls::TypeDefinitionRecord(), type), kAppenderModule, __LINE__);
  // Three 16-bit fields in the order red, green, blue; the six value bytes in AddLocatorsToMob are
  // laid out in the same order.
  CheckAAFResult(dict.InitializeRecordTypeDef(*type, RgbColorType(), {uint16, uint16, uint16},
                                              {u"red", u"green", u"blue"}, u"RGBColor"),
                 kAppenderModule, __LINE__);
  CheckAAFResult(dict.RegisterTypeDef(type), kAppenderModule, __LINE__);
}

void SetValue(aaf::Dictionary& dict, aaf::Object& o, const aaf::Ptr<aaf::Object>& propDef, std::vector<uint8_t> v,
              int line) {
  CheckAAFResult(dict.SetPropertyValue(o, *propDef, std::move(v)), kAppenderModule, line);
}

}  // namespace

// Writes the locators as markers in an event slot of the mob. The slot and markers are built apart
// from the mob and joined to it at the end, so the order of the last steps matters.
void AddLocatorsToMob(aaf::Dictionary& dict, aaf::Object* mob, const CVrkNLELocators& locators, int videoSystem,
                      uint32_t describedSlot, uint32_t physical, int64_t now) {
  aaf::Ptr<aaf::Object> sequenceClass, dataDef;
  CheckAAFResult(dict.LookupClassDef(Smpte(0x0F), sequenceClass), kAppenderModule, __LINE__);
  if (!mob) throw std::runtime_error("AddLocatorsToMob _pMob is null");
  // Without locators the mob gets no slot at all, not an empty one.
  if (locators.CountLocators() == 0) return;
  const aafRational_t rate = GetEditRateFromVideoSystem(videoSystem);
  // Markers for a slot the mob already has join its sequence: a mob holds
  // one slot of an id.
  const uint32_t slotId = describedSlot + 999;
  aaf::Ptr<aaf::Object> slot = SlotOfId(*mob, slotId), sequence;
  const bool join = static_cast<bool>(slot);
  if (join) {
    const aaf::Property* segment = slot->Find(aaf::pid::kSegment);
    if (!dict.IsA(*slot, Smpte(0x39)) || !segment || !segment->object || !dict.IsA(*segment->object, Smpte(0x0F)))
      throw std::runtime_error("AddLocatorsToMob slot " + std::to_string(slotId) + " is no marker slot");
    sequence = segment->object;
  } else {
    // The new slot stays unattached until the end of the function.
    CheckAAFResult(dict.CreateInstance(Smpte(0x39), slot), kAppenderModule, __LINE__);
    slot->At(kEventSlotEditRate, aaf::sf::kData).data = RationalValue(rate);
    CheckAAFResult(dict.CreateInstance(sequenceClass, sequence), kAppenderModule, __LINE__);
  }
  CheckAAFResult(dict.LookupDataDef(Id("{01030201-1000-0000-060E-2B3404010105}"), dataDef), kAppenderModule, __LINE__);
  CheckAAFResult(dict.EnsureStored(dataDef), kAppenderModule, __LINE__);
  // One reference serves the sequence and all its markers, which keeps the data definition of the
  // components equal to that of the sequence holding them.
  const std::vector<uint8_t> descriptive = dict.WeakRefToDataDef(aaf::DefinitionId(*dataDef));
  // A joined sequence that already has a data definition keeps it.
  if (!sequence->Find(0x0201)) sequence->At(0x0201, aaf::sf::kWeakRef).data = descriptive;
  // Wraps to 32 bits first, since tagged integers hold no more. All markers of one call share this
  // stamp, for creation as well as modification.
  const std::u16string stamp = u"\\i" + Ascii(std::to_string(static_cast<int32_t>(static_cast<uint32_t>(now))));
  aaf::Ptr<aaf::Object> markerClass;
  CheckAAFResult(dict.LookupClassDef(DescriptiveMarkerClass(), markerClass), kAppenderModule, __LINE__);
  std::vector<aaf::Ptr<aaf::Object>> markers;
  for (const _sLocatorItem& item : *locators.GetLocatorsList()) {
    // The two texts are joined with nothing in between; any separator has to be part of the texts
    // themselves.
    const std::u16string comment = U16(item.wsComment + item.wsDetails);
    const std::string databaseId = AvidDatabaseId(WideToUtf8(item.wsGuid));
    aaf::Ptr<aaf::Object> marker;
    CheckAAFResult(dict.CreateInstance(markerClass, marker), kAppenderModule, __LINE__);
    marker->At(0x0201, aaf::sf::kWeakRef).data = descriptive;
    AppendStrong(*marker, kComponentComments, "UserComments", MakeTaggedValue(u"Comment", comment));
    AppendStrong(*marker, kComponentComments, "UserComments", MakeTaggedValue(u"CommentMarkerAnnotationList", u""));
    if (!databaseId.empty())
      AppendStrong(*marker, kComponentComments, "UserComments", MakeTaggedValue(u"DatabaseID", Ascii(databaseId)));
    // Ties the marker to the track slot it describes, not to the marker slot that holds it.
    marker->At(kDescribedSlots, aaf::sf::kData).data = LeValue(describedSlot, 4);
    marker->At(kEventPosition, aaf::sf::kData).data = LeValue(item.dwPosition, 8);
    marker->At(kEventComment, aaf::sf::kData).data = aaf::StringValue(comment);

    // The seven "_ATN_CRM_" values Avid reads a marker's log entry from.
    CheckAAFResult(RegisterCommentMarkerAttributeList(dict, markerClass) == 0 ? aaf::res::kSuccess
                                                                               : aaf::res::kInvalidObject,
                   kAppenderModule, __LINE__);
    // Names and values below are paired by position, so both lists have to be changed together.
    // Without a usable guid the DatabaseID comment is left out, while _ATN_CRM_ID is still
    // written, with an empty value.
    std::vector<aaf::Ptr<aaf::Object>> attributes;
    CheckAAFResult(SetCommentMarkerAttributes({u"_ATN_CRM_ID", u"_ATN_CRM_LONG_CREATE_DATE", u"_ATN_CRM_USER",
                                               u"_ATN_CRM_DATE", u"_ATN_CRM_TIME", u"_ATN_CRM_COM",
                                               u"_ATN_CRM_LONG_MOD_DATE"},
                                              {Ascii(databaseId), stamp, U16(item.wsUser), U16(item.wsDate),
                                               U16(item.wsTime), comment, stamp},
                                              dict, marker.get(), &attributes),
                   kAppenderModule, __LINE__);

    const AvidRGBColor colour = ConvertColorToAvidRGB(item.dwColor);
    EnsureRgbColorType(dict);
    // Each channel takes two bytes, lowest first. Pure green gives 0x3333, 0xCCCC, 0x3333 and so
    // the bytes 33 33 CC CC 33 33.
    std::vector<uint8_t> rgb = LeValue(colour.red, 2);
    for (uint16_t c : {colour.green, colour.blue}) {
      const std::vector<uint8_t> b = LeValue(c, 2);
      rgb.insert(rgb.end(), b.begin(), b.end());
    }
    SetValue(dict, *marker,
             Property(dict, Smpte(0x08), Id("{E96E6D44-C383-11D3-A069-006094EB75CB}"), u"CommentMarkerColor",
                      RgbColorType(), __LINE__),
             std::move(rgb), __LINE__);
    // The entries refer to the locator's strings without copying them, which holds because the
    // table is used up within the same pass of the loop.
    const struct {
      const char* id;
      const char16_t* name;
      const std::wstring& value;
    } texts[] = {{"{C4C45D9A-0967-11D4-A08A-006094EB75CB}", u"CommentMarkerUSer", item.wsUser},
                 {"{C4C45D9B-0967-11D4-A08A-006094EB75CB}", u"CommentMarkerDate", item.wsDate},
                 {"{C4C45D9C-0967-11D4-A08A-006094EB75CB}", u"CommentMarkerTime", item.wsTime}};
    for (const auto& t : texts)
      SetValue(dict, *marker, Property(dict, Smpte(0x08), Id(t.id), t.name, TypeIdString(), __LINE__),
               aaf::StringValue(U16(t.value)), __LINE__);
    markers.push_back(std::move(marker));
  }
  // Only whole work reaches the mob: a failure above leaves it as it was.
  for (const aaf::Ptr<aaf::Object>& marker : markers) AppendComponent(*sequence, marker);
  // A joined slot already has its id, its number and its place in the mob; adding it again would
  // give the mob the same slot twice.
  if (join) return;
  SetStrong(*slot, aaf::pid::kSegment, "Segment", sequence);
  // This id is what SlotOfId finds on a later call for the same track, so further markers join
  // this slot.
  SetSlotID(*slot, slotId);
  SetPhysicalNum(*slot, physical);
  AppendStrong(*mob, aaf::pid::kSlots, "Slots", slot);
}

}  // namespace nle::avid
