/*
 * Keeps the definitions of an AAF file in two stores under the root object: the meta-dictionary
 * holds class and type definitions, and the header's dictionary holds data, container, codec,
 * operation, parameter and interpolation definitions. Class, type, data and container lookups try
 * the stored set first, then fall back on static tables whose entries become objects on demand and
 * are kept in m_builtins. A new definition is created, initialised with its id and then
 * registered, in that order, since registering needs the id. Definitions point to one another by
 * weak references, whose tags index a table of paths kept in a stream on the root. The free
 * functions at the end fill in descriptors, using the dictionary to check classes and to store
 * what they refer to.
 */
#include "platform/aaf/Dictionary.h"

#include <cstdio>
#include <cstring>

namespace aaf {
namespace {

// Parses the text on each call, so a search through a table parses entry after entry until one
// matches.
Auid Id(const char* text) {
  Auid a;
  ParseAuid(text, a);
  return a;
}

// Places the class number in the high byte of data3 and takes the rest from the Header class id:
// 0x28 gives a data3 of 0x2800.
Auid Smpte(uint8_t cls) {
  // The parameter does not hide the namespace of the same name here, because a name before :: is
  // looked up only among namespaces, types and templates.
  Auid a = cls::Header();
  a.data3 = static_cast<uint16_t>(cls << 8);
  return a;
}

// Takes data1 and data4 from the Header class id, puts the meta-class number in data2 and clears
// data3, where Smpte would keep its class number.
Auid Meta(uint16_t d2) {
  Auid a = cls::Header();
  a.data2 = d2;
  a.data3 = 0;
  return a;
}

// One row of the baseline class tree. ParentOf climbs it by number, so a nonzero parent must
// itself be the id of a row.
struct BuiltinClass {
  uint8_t id, parent;  // SMPTE class numbers; parent 0: none
  const char* name;
  bool concrete;
};

// The baseline classes the writer creates or looks up, with their parents.
constexpr BuiltinClass kClasses[] = {
    {0x01, 0x00, "InterchangeObject", false}, {0x02, 0x01, "Component", false},
    {0x03, 0x02, "Segment", false},           {0x06, 0x03, "Event", false},
    {0x08, 0x06, "CommentMarker", true},      {0x09, 0x03, "Filler", true},
    {0x0A, 0x03, "OperationGroup", true},     {0x0E, 0x03, "Selector", true},
    {0x0F, 0x03, "Sequence", true},           {0x10, 0x03, "SourceReference", false},
    {0x11, 0x10, "SourceClip", true},         {0x14, 0x03, "Timecode", true},
    {0x17, 0x02, "Transition", true},         {0x18, 0x01, "ContentStorage", true},
    {0x1A, 0x01, "DefinitionObject", false},  {0x1B, 0x1A, "DataDefinition", true},
    {0x1F, 0x1A, "CodecDefinition", true},    {0x20, 0x1A, "ContainerDefinition", true},
    {0x22, 0x01, "Dictionary", true},         {0x24, 0x01, "EssenceDescriptor", false},
    {0x25, 0x24, "FileDescriptor", false},    {0x27, 0x25, "DigitalImageDescriptor", false},
    {0x28, 0x27, "CDCIDescriptor", true},     {0x29, 0x27, "RGBADescriptor", true},
    {0x2E, 0x24, "TapeDescriptor", true},     {0x2F, 0x01, "Header", true},
    {0x30, 0x01, "Identification", true},     {0x31, 0x01, "Locator", false},
    {0x32, 0x31, "NetworkLocator", true},     {0x34, 0x01, "Mob", false},
    {0x35, 0x34, "CompositionMob", true},     {0x36, 0x34, "MasterMob", true},
    {0x37, 0x34, "SourceMob", true},          {0x38, 0x01, "MobSlot", false},
    {0x39, 0x38, "EventMobSlot", true},       {0x3B, 0x38, "TimelineMobSlot", true},
    {0x3F, 0x01, "TaggedValue", true},        {0x42, 0x25, "SoundDescriptor", true},
    {0x41, 0x08, "DescriptiveMarker", true},  {0x48, 0x42, "PCMDescriptor", true},
    {0x19, 0x01, "ControlPoint", true},       {0x1C, 0x1A, "OperationDefinition", true},
    {0x1D, 0x1A, "ParameterDefinition", true}, {0x21, 0x1A, "InterpolationDefinition", true},
    {0x3C, 0x01, "Parameter", false},         {0x3D, 0x3C, "ConstantValue", true},
    {0x3E, 0x3C, "VaryingValue", true},
};

// One row of the built-in type table. A nonzero size makes BuiltinTypeDef build an integer type
// and ignore meta; with size 0 the object's class comes from meta and isSigned is ignored.
struct BuiltinType {
  const char* id;
  const char* name;
  uint8_t size;  // 0: not an integer type
  bool isSigned;
  uint16_t meta = 0x0206;  // meta-class of a type that is not an integer
};
constexpr BuiltinType kTypes[] = {
    {"{01010100-0000-0000-060E-2B3401040101}", "UInt8", 1, false},
    {"{01010200-0000-0000-060E-2B3401040101}", "UInt16", 2, false},
    {"{01010300-0000-0000-060E-2B3401040101}", "UInt32", 4, false},
    {"{01010400-0000-0000-060E-2B3401040101}", "UInt64", 8, false},
    {"{01010500-0000-0000-060E-2B3401040101}", "Int8", 1, true},
    {"{01010600-0000-0000-060E-2B3401040101}", "Int16", 2, true},
    {"{01010700-0000-0000-060E-2B3401040101}", "Int32", 4, true},
    {"{01010800-0000-0000-060E-2B3401040101}", "Int64", 8, true},
    {"{01100200-0000-0000-060E-2B3401040101}", "String", 0, false},
    {"{01030200-0000-0000-060E-2B3401040101}", "MobIDType", 0, false, 0x020D},
    {"{03010100-0000-0000-060E-2B3401040101}", "Rational", 0, false, 0x020D},
    {"{01040100-0000-0000-060E-2B3401040101}", "Boolean", 0, false, 0x0207},
    // Variable array of strong references to tagged values.
    {"{05060300-0000-0000-060E-2B3401040101}", "TaggedValueStrongReferenceVector", 0, false, 0x0209},
};

// An id and name pair that does not say what kind of definition it is; the class is supplied by
// the lookup that searches the table.
struct BuiltinDef {
  const char* id;
  const char* name;
};
constexpr BuiltinDef kDataDefs[] = {
    {"{01030202-0100-0000-060E-2B3404010101}", "Picture"},
    {"{01030202-0200-0000-060E-2B3404010101}", "Sound"},
    {"{01030201-0100-0000-060E-2B3404010101}", "Timecode"},
    {"{01030203-0100-0000-060E-2B3404010105}", "Auxiliary"},
    {"{01030201-1000-0000-060E-2B3404010105}", "DescriptiveMetadata"},
    {"{6F3C8CE1-6CEF-11D2-807D-006008143E6F}", "LegacyPicture"},
    {"{78E1EBE1-6CEF-11D2-807D-006008143E6F}", "LegacySound"},
    {"{7F275E81-77E5-11D2-807F-006008143E6F}", "LegacyTimecode"},
};
// Clip-wrapped DV-DIF (SMPTE 383M) and DNxHD essence containers, and the
// toolkit's own.
constexpr BuiltinDef kContainerDefs[] = {
    {"{4313B571-D8BA-11D2-809B-006008143E6F}", "External"},
    {"{4313B572-D8BA-11D2-809B-006008143E6F}", "AAF"},
    {"{0D010301-0202-0102-060E-2B3404010101}", "DV-DIF IEC 525/60 clip-wrapped"},
    {"{0D010301-0202-0202-060E-2B3404010101}", "DV-DIF IEC 625/50 clip-wrapped"},
    {"{0D010301-0202-4002-060E-2B3404010101}", "DV-DIF 25 Mbit/s 525/60 clip-wrapped"},
    {"{0D010301-0202-4102-060E-2B3404010101}", "DV-DIF 25 Mbit/s 625/50 clip-wrapped"},
    {"{0D010301-0202-5002-060E-2B3404010101}", "DV-DIF 50 Mbit/s 525/60 clip-wrapped"},
    {"{0D010301-0202-5102-060E-2B3404010101}", "DV-DIF 50 Mbit/s 625/50 clip-wrapped"},
    {"{0D010301-0202-6002-060E-2B3404010101}", "DV-DIF 100 Mbit/s 1080/59.94i clip-wrapped"},
    {"{0D010301-0202-6102-060E-2B3404010101}", "DV-DIF 100 Mbit/s 1080/50i clip-wrapped"},
    {"{0D010301-0202-6202-060E-2B3404010101}", "DV-DIF 100 Mbit/s 720/59.94p clip-wrapped"},
    {"{0D010301-0202-6302-060E-2B3404010101}", "DV-DIF 100 Mbit/s 720/50p clip-wrapped"},
    {"{0E040301-0206-0201-060E-2B3404010101}", "DNxHD 1241"},
    {"{0E040301-0206-0202-060E-2B3404010101}", "DNxHD"},
    {"{0E040301-0206-0203-060E-2B3404010101}", "DNxHD 1243"},
    {"{0E040301-0206-0301-060E-2B3404010101}", "DNxHD 1250"},
    {"{0E040301-0206-0302-060E-2B3404010101}", "DNxHD 1251"},
    {"{0E040301-0206-0303-060E-2B3404010101}", "DNxHD 1252"},
};

// Appends the low byte first, so 0x0206 becomes 06 02.
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Reads the low byte first, the reverse of Put16. The caller must make sure that two bytes are
// there.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The bytes are widened to unsigned before shifting, since a top byte of 0x80 or more would
// otherwise be shifted into the sign bit of an int. Four readable bytes are required.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Widens char by char without decoding, which is right only for 7-bit text such as the names in
// the tables.
std::u16string Ascii(const char* s) {
  std::u16string out;
  for (; *s; ++s) out += static_cast<char16_t>(*s);
  return out;
}

// Appends the pid in lowercase hex without padding: a pid of 0x0A01 gives the suffix "-a01". The
// buffer limits the result to 63 characters.
std::u16string SetName(const char* name, uint16_t pid) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-%x", name, pid);
  return Ascii(buf);
}

// The new object carries nothing but its class id; the caller adds the properties.
Ptr<Object> NewObject(const Auid& cls) {
  auto o = std::make_shared<Object>();
  o->classId = cls;
  return Ptr<Object>(o);
}

// Replaces the whole value of the property, so a second call for the same pid overwrites the
// first.
void SetData(Object& o, uint16_t p, std::vector<uint8_t> v) { o.At(p, sf::kData).data = std::move(v); }

// Leaves out the parent class, because a weak reference needs the path table of a particular file.
// ParentOf reads the parent from kClasses instead, and RegisterOptionalPropertyDef adds the
// reference when the class goes into the file.
Ptr<Object> BuiltinClassDef(const BuiltinClass& c) {
  Ptr<Object> d = NewObject(cls::ClassDefinition());
  SetData(*d, pid::kMetaIdentification, AuidBytes(Smpte(c.id)));
  SetData(*d, pid::kMetaName, StringValue(Ascii(c.name)));
  SetData(*d, pid::kIsConcrete, {static_cast<uint8_t>(c.concrete ? 1 : 0)});
  return d;
}

// Integer types also get their size and sign, which CreateIntValue depends on for its size check.
// The other types carry only an id and a name.
Ptr<Object> BuiltinTypeDef(const BuiltinType& t) {
  Ptr<Object> d = NewObject(t.size ? cls::TypeDefinitionInteger() : Meta(t.meta));
  SetData(*d, pid::kMetaIdentification, AuidBytes(Id(t.id)));
  SetData(*d, pid::kMetaName, StringValue(Ascii(t.name)));
  if (t.size) {
    SetData(*d, pid::kIntSize, {t.size});
    SetData(*d, pid::kIntIsSigned, {static_cast<uint8_t>(t.isSigned ? 1 : 0)});
  }
  return d;
}

// Sets the same three properties as InitializeDefinition, so a built-in definition has the same
// shape as a registered one. The description is present but empty.
Ptr<Object> BuiltinDefinition(const Auid& cls, const BuiltinDef& b) {
  Ptr<Object> d = NewObject(cls);
  SetData(*d, pid::kDefIdentification, AuidBytes(Id(b.id)));
  SetData(*d, pid::kDefName, StringValue(Ascii(b.name)));
  SetData(*d, pid::kDefDescription, StringValue(u""));
  return d;
}

// Builds the full id of row after row until one matches. The result points into the static table,
// so it stays valid and is not to be freed; null means that the id is not a baseline class.
const BuiltinClass* FindBuiltinClass(const Auid& id) {
  for (const auto& c : kClasses)
    if (Smpte(c.id) == id) return &c;
  return nullptr;
}

// Meta-definitions (classes, properties, types) are the 0D010101-02xx classes.
bool IsMeta(const Object& def) { return def.classId.data1 == 0x0D010101 && def.classId.data2 >= 0x0200; }

}  // namespace

namespace cls {
// Meta-class ids differ from one another in data2 alone. Their values from 0x0200 up are what
// IsMeta tests for when DefinitionId has to choose between the two identification properties.
Auid ClassDefinition() { return Meta(0x0201); }
Auid PropertyDefinition() { return Meta(0x0202); }
Auid TypeDefinitionInteger() { return Meta(0x0204); }
Auid TypeDefinitionStrongObjectReference() { return Meta(0x0205); }
Auid TypeDefinitionRecord() { return Meta(0x020D); }
Auid TypeDefinitionFixedArray() { return Meta(0x0208); }
Auid TypeDefinitionVariableArray() { return Meta(0x0209); }
// These numbers must agree with the rows of kClasses, since IsA and IsConcrete find built-in
// classes through that table.
Auid OperationDefinition() { return Smpte(0x1C); }
Auid ParameterDefinition() { return Smpte(0x1D); }
Auid InterpolationDefinition() { return Smpte(0x21); }
Auid DataDefinition() { return Smpte(0x1B); }
Auid ContainerDefinition() { return Smpte(0x20); }
Auid CodecDefinition() { return Smpte(0x1F); }
Auid FileDescriptor() { return Smpte(0x25); }
Auid DigitalImageDescriptor() { return Smpte(0x27); }
Auid CDCIDescriptor() { return Smpte(0x28); }
Auid SoundDescriptor() { return Smpte(0x42); }
}  // namespace cls

// Gives 16 bytes: data1, data2 and data3 with their low bytes first, then data4 in its own order.
// A data1 of 0x01010100 comes out as 00 01 01 01. Keys in sets and weak references use this form.
std::vector<uint8_t> AuidBytes(const Auid& a) {
  std::vector<uint8_t> v;
  Put32(v, a.data1);
  Put16(v, a.data2);
  Put16(v, a.data3);
  v.insert(v.end(), a.data4.begin(), a.data4.end());
  return v;
}

// The inverse of AuidBytes. Input of another length than 16 yields a default Auid instead of an
// error, so callers that must tell the two apart check the size first, as Register does.
Auid AuidOf(const std::vector<uint8_t>& b) {
  Auid a;
  if (b.size() != 16) return a;
  a.data1 = Get32(b.data());
  a.data2 = Get16(b.data() + 4);
  a.data3 = Get16(b.data() + 6);
  std::memcpy(a.data4.data(), b.data() + 8, 8);
  return a;
}

// Meta-definitions and ordinary definitions keep their id under different pids, so the class of
// the object decides which one to read. A definition that has not been initialised yields a
// default Auid.
Auid DefinitionId(const Object& def) {
  const Property* p = def.Find(IsMeta(def) ? pid::kMetaIdentification : pid::kDefIdentification);
  return p ? AuidOf(p->data) : Auid{};
}

// The root must already hold a header object, because Header() follows that property without a
// check and, unlike the two dictionaries, the header is not created on demand.
Dictionary::Dictionary(Ptr<Object> root) : m_root(std::move(root)) {}

Object& Dictionary::Header() const { return *m_root->Find(pid::kRootHeader)->object; }

// Creates the dictionary on first use, so even a lookup can add an empty one to the file. The
// method can still be const because the change is made to the object tree behind m_root and not to
// the pointer.
Object& Dictionary::DictionaryObject() const {
  Property& p = Header().At(pid::kDictionary, sf::kStrongRef);
  if (!p.object) {
    p.form = sf::kStrongRef;
    p.name = SetName("Dictionary", pid::kDictionary);
    p.object = NewObject(cls::Dictionary());
  }
  return *p.object;
}

// Created on first use like the other dictionary, but it hangs directly from the root and not from
// the header. Weak reference paths to classes and types are therefore one pid shorter.
Object& Dictionary::MetaDictionary() const {
  Property& p = m_root->At(pid::kRootMetaDictionary, sf::kStrongRef);
  if (!p.object) {
    p.form = sf::kStrongRef;
    p.name = SetName("MetaDictionary", pid::kRootMetaDictionary);
    p.object = NewObject(cls::MetaDictionary());
  }
  return *p.object;
}

// Walks the set in order and compares the id held by the element itself, not the copy in the set's
// keys. A missing set, an empty element or an element without the key property counts as no match,
// and the result is then empty.
Ptr<Object> Dictionary::FindStored(Object& owner, uint16_t setPid, uint16_t keyPid, const Auid& id) const {
  const Property* set = owner.Find(setPid);
  if (!set) return {};
  for (const auto& e : set->elements) {
    const Property* k = e ? e->Find(keyPid) : nullptr;
    if (k && AuidOf(k->data) == id) return e;
  }
  return {};
}

// The stored definition goes first so that what the file says about a class, including properties
// added to it, wins over the built-in one. A definition made from the tables is cached, so
// repeated lookups share one object.
Ptr<Object> Dictionary::FindClass(const Auid& id) {
  if (Ptr<Object> d = FindStored(MetaDictionary(), pid::kClassDefinitions, pid::kMetaIdentification, id)) return d;
  if (auto it = m_builtins.find(id); it != m_builtins.end()) return it->second;
  if (const BuiltinClass* c = FindBuiltinClass(id)) return m_builtins[id] = BuiltinClassDef(*c);
  // These three meta-classes have no row in kClasses, since their ids are not formed by Smpte, so
  // their definitions are made here.
  if (id == cls::ClassDefinition() || id == cls::PropertyDefinition() || id == cls::TypeDefinitionInteger()) {
    BuiltinClass meta{0, 0, id == cls::ClassDefinition() ? "ClassDefinition" : id == cls::PropertyDefinition() ? "PropertyDefinition" : "TypeDefinitionInteger", true};
    Ptr<Object> d = BuiltinClassDef(meta);
    // BuiltinClassDef derived an id from class number 0, which is not the id of this meta-class,
    // so it is replaced before the definition is cached.
    SetData(*d, pid::kMetaIdentification, AuidBytes(id));
    return m_builtins[id] = d;
  }
  return {};
}

// Prefers the parent recorded in the file and falls back on kClasses. False means the top of the
// tree or an unknown class; parent may then have been overwritten with the child's own id, so it
// must not be read.
bool Dictionary::ParentOf(const Auid& child, Auid& parent) {
  const Auid id = child;  // parent may be the caller's child
  Ptr<Object> stored = FindStored(MetaDictionary(), pid::kClassDefinitions, pid::kMetaIdentification, id);
  if (stored) {
    const Property* p = stored->Find(pid::kParentClass);
    // A stored class that names itself as parent is a root, which is how
    // RegisterOptionalPropertyDef records a class without one. Taking it as a real parent would
    // keep callers climbing on the spot.
    if (p && WeakRefKey(p->data, parent) && parent != id) return true;
  }
  const BuiltinClass* c = FindBuiltinClass(id);
  if (!c || !c->parent) return false;
  parent = Smpte(c->parent);
  return true;
}

// An unknown class, or a flag that is not exactly one byte of value 1, counts as abstract.
bool Dictionary::IsConcrete(const Auid& id) {
  Ptr<Object> d = FindClass(id);
  const Property* p = d ? d->Find(pid::kIsConcrete) : nullptr;
  return p && p->data.size() == 1 && p->data[0] == 1;
}

// Climbs from the object's class towards the root and includes the class itself. A CDCIDescriptor
// (0x28) passes 0x27 and then reaches 0x25, so it is a FileDescriptor.
bool Dictionary::IsA(const Object& object, const Auid& classId) {
  Auid c = object.classId;
  // The bound ends the climb when parent references read from a file form a loop.
  for (uint32_t depth = 0; depth < kMaxDepth; ++depth) {
    if (c == classId) return true;
    if (!ParentOf(c, c)) return false;
  }
  return false;
}

// A nonzero result from HookResult is returned before anything is searched, here and in the other
// lookups. The output is written only on success, so on failure the caller's pointer keeps its old
// value.
Result Dictionary::LookupClassDef(const Auid& id, Ptr<Object>& def) {
  if (Result r = HookResult("LookUp")) return r;
  Ptr<Object> d = FindClass(id);
  if (!d) return res::kObjectNotFound;
  def = d;
  return res::kSuccess;
}

// Searches the stored types, then the cache, then kTypes. A type built from the table is cached
// but not added to the file.
Result Dictionary::LookupTypeDef(const Auid& id, Ptr<Object>& def) {
  if (Result r = HookResult("LookUp")) return r;
  if (Ptr<Object> d = FindStored(MetaDictionary(), pid::kTypeDefinitions, pid::kMetaIdentification, id)) {
    def = d;
    return res::kSuccess;
  }
  if (auto it = m_builtins.find(id); it != m_builtins.end()) {
    def = it->second;
    return res::kSuccess;
  }
  for (const auto& t : kTypes)
    if (Id(t.id) == id) {
      def = m_builtins[id] = BuiltinTypeDef(t);
      return res::kSuccess;
    }
  return res::kObjectNotFound;
}

namespace {
// The array length N is deduced, so a row can be added to a table without a count to update. The
// cache is shared with classes and types and keyed by id alone, so an id must not appear in the
// tables for two kinds of definition.
template <size_t N>
Ptr<Object> FindBuiltinDef(std::map<Auid, Ptr<Object>>& cache, const Auid& cls, const BuiltinDef (&table)[N],
                           const Auid& id) {
  if (auto it = cache.find(id); it != cache.end()) return it->second;
  for (const auto& b : table)
    if (Id(b.id) == id) return cache[id] = BuiltinDefinition(cls, b);
  return {};
}
}  // namespace

// A built-in result is not yet part of the file. EnsureStored has to put it there before something
// refers to it, as AddEssenceKind does.
Result Dictionary::LookupDataDef(const Auid& id, Ptr<Object>& def) {
  if (Result r = HookResult("LookUp")) return r;
  Ptr<Object> d = FindStored(DictionaryObject(), pid::kDataDefinitions, pid::kDefIdentification, id);
  if (!d) d = FindBuiltinDef(m_builtins, cls::DataDefinition(), kDataDefs, id);
  if (!d) return res::kObjectNotFound;
  def = d;
  return res::kSuccess;
}

// Works as LookupDataDef does, with kContainerDefs as the fallback; SetContainerFormat stores the
// result when it is used.
Result Dictionary::LookupContainerDef(const Auid& id, Ptr<Object>& def) {
  if (Result r = HookResult("LookUp")) return r;
  Ptr<Object> d = FindStored(DictionaryObject(), pid::kContainerDefinitions, pid::kDefIdentification, id);
  if (!d) d = FindBuiltinDef(m_builtins, cls::ContainerDefinition(), kContainerDefs, id);
  if (!d) return res::kObjectNotFound;
  def = d;
  return res::kSuccess;
}

// Codecs have no built-in table, so one is found only once it is in the file.
Result Dictionary::LookupCodecDef(const Auid& id, Ptr<Object>& def) {
  if (Result r = HookResult("LookUp")) return r;
  Ptr<Object> d = FindStored(DictionaryObject(), pid::kCodecDefinitions, pid::kDefIdentification, id);
  if (!d) return res::kObjectNotFound;
  def = d;
  return res::kSuccess;
}

// Serves the kinds without built-in entries. The set must belong to the header's dictionary,
// because that is the owner searched and its elements are matched by the ordinary identification
// property.
Result Dictionary::LookupStored(uint16_t setPid, const Auid& id, Ptr<Object>& def) {
  if (Result r = HookResult("LookUp")) return r;
  Ptr<Object> d = FindStored(DictionaryObject(), setPid, pid::kDefIdentification, id);
  if (!d) return res::kObjectNotFound;
  def = d;
  return res::kSuccess;
}

Result Dictionary::LookupOperationDef(const Auid& id, Ptr<Object>& def) {
  return LookupStored(pid::kOperationDefinitions, id, def);
}
Result Dictionary::LookupParameterDef(const Auid& id, Ptr<Object>& def) {
  return LookupStored(pid::kParameterDefinitions, id, def);
}
Result Dictionary::LookupInterpolationDef(const Auid& id, Ptr<Object>& def) {
  return LookupStored(pid::kInterpolationDefinitions, id, def);
}

// Accepts only the meta-classes that callers fill in through the Initialize methods. Property
// definitions are made by the methods that register them, and integer types come from kTypes. The
// new object has no id yet, and Register answers kNotInitialized until it gets one.
Result Dictionary::CreateMetaInstance(const Auid& metaClass, Ptr<Object>& def) {
  if (metaClass != cls::ClassDefinition() && metaClass != cls::TypeDefinitionStrongObjectReference() &&
      metaClass != cls::TypeDefinitionRecord() && metaClass != cls::TypeDefinitionFixedArray() &&
      metaClass != cls::TypeDefinitionVariableArray())
    return res::kNotImplemented;
  def = NewObject(metaClass);
  return res::kSuccess;
}

// Tells an unknown class (kObjectNotFound) from an abstract one (kInvalidObject): MobSlot is
// refused, while TimelineMobSlot is created. The result carries only its class id, with no
// properties filled in.
Result Dictionary::CreateInstance(const Auid& classId, Ptr<Object>& object) {
  if (Result r = HookResult("CreateInstance")) return r;
  if (!FindClass(classId)) return res::kObjectNotFound;
  if (!IsConcrete(classId)) return res::kInvalidObject;
  object = NewObject(classId);
  return res::kSuccess;
}

// Uses nothing but the id of the definition, which is then looked up afresh. A new class that is
// initialised but not registered therefore gives kObjectNotFound.
Result Dictionary::CreateInstance(const Ptr<Object>& classDef, Ptr<Object>& object) {
  if (!classDef || classDef->classId != cls::ClassDefinition()) return res::kNullParam;
  return CreateInstance(DefinitionId(*classDef), object);
}

// The parent is kept as a weak reference by id, so the parent must have its own id before this
// call. Whether it is stored is not checked here.
Result Dictionary::InitializeClassDef(Object& def, const Auid& id, const Ptr<Object>& parent,
                                      std::u16string_view name, bool concrete) {
  if (def.classId != cls::ClassDefinition() || !parent) return res::kNullParam;
  // The identification property doubles as the mark of an initialised definition, so a second call
  // changes nothing.
  if (def.Find(pid::kMetaIdentification)) return res::kAlreadyInitialized;
  SetData(def, pid::kMetaIdentification, AuidBytes(id));
  SetData(def, pid::kMetaName, StringValue(name));
  def.At(pid::kParentClass, sf::kWeakRef).data = WeakRefToClass(DefinitionId(*parent));
  SetData(def, pid::kIsConcrete, {static_cast<uint8_t>(concrete ? 1 : 0)});
  return res::kSuccess;
}

// Fills in the definitions that live in the header's dictionary. Their id goes under a different
// pid from that of classes and types, which DefinitionId relies on when it reads it back.
Result Dictionary::InitializeDefinition(Object& def, const Auid& id, std::u16string_view name,
                                        std::u16string_view description) {
  if (def.Find(pid::kDefIdentification)) return res::kAlreadyInitialized;
  SetData(def, pid::kDefIdentification, AuidBytes(id));
  SetData(def, pid::kDefName, StringValue(name));
  SetData(def, pid::kDefDescription, StringValue(description));
  return res::kSuccess;
}

// The common path into a stored set. It refuses a definition without a 16-byte id and an id that
// the set already holds, then appends to the set's parallel lists.
Result Dictionary::Register(Object& owner, uint16_t setPid, const char* setName, uint16_t keyPid,
                            const Ptr<Object>& def) {
  if (Result r = HookResult("Register")) return r;
  if (!def) return res::kNullParam;
  const Property* key = def->Find(keyPid);
  if (!key || key->data.size() != 16) return res::kNotInitialized;
  if (FindStored(owner, setPid, keyPid, AuidOf(key->data))) return res::kInvalidObject;
  Property& set = owner.At(setPid, sf::kStrongRefSet);
  // An empty name marks a set that has just been created. The form, name and key layout are
  // settled once and stay as they are for later elements, so setName matters only the first time.
  if (set.name.empty()) {
    set.form = sf::kStrongRefSet;
    set.name = SetName(setName, setPid);
    set.keyPid = keyPid;
    set.keySize = 16;
  }
  if (set.elements.size() >= kMaxCollection) return res::kBadSize;
  // Elements, keys, reference counts and local keys are parallel: entry i in each describes the
  // same element, so they must grow together.
  set.elements.push_back(def);
  set.keys.push_back(key->data);
  set.referenceCounts.push_back(1);
  // The local key comes from a counter that only goes up here, so it does not depend on the
  // current number of elements.
  set.localKeys.push_back(set.highWaterMark++);
  return res::kSuccess;
}

// Baseline classes are refused because kClasses already supplies them. RegisterOptionalPropertyDef
// is the way they get into the file, and it calls Register directly for that reason.
Result Dictionary::RegisterClassDef(const Ptr<Object>& def) {
  if (!def || def->classId != cls::ClassDefinition()) return res::kNullParam;
  if (FindBuiltinClass(DefinitionId(*def))) return res::kInvalidObject;
  Result r = Register(MetaDictionary(), pid::kClassDefinitions, "ClassDefinitions", pid::kMetaIdentification, def);
  // The stored definition now answers for this id, so a built-in object cached under it is
  // dropped.
  if (r == res::kSuccess) m_builtins.erase(DefinitionId(*def));
  return r;
}

// The referenced class is given by id and is not looked up, so it may be registered later.
Result Dictionary::InitializeStrongRefTypeDef(Object& def, const Auid& id, const Auid& referencedClass,
                                              std::u16string_view name) {
  if (def.classId != cls::TypeDefinitionStrongObjectReference()) return res::kNullParam;
  if (def.Find(pid::kMetaIdentification)) return res::kAlreadyInitialized;
  SetData(def, pid::kMetaIdentification, AuidBytes(id));
  SetData(def, pid::kMetaName, StringValue(name));
  def.At(pid::kReferencedType, sf::kWeakRef).data = WeakRefToClass(referencedClass);
  return res::kSuccess;
}

// Types and names are two separate lists matched by position, which is why their counts must agree
// and an empty record is refused.
Result Dictionary::InitializeRecordTypeDef(Object& def, const Auid& id, const std::vector<Auid>& memberTypes,
                                           const std::vector<std::u16string>& memberNames, std::u16string_view name) {
  if (def.classId != cls::TypeDefinitionRecord() || memberTypes.size() != memberNames.size() || memberTypes.empty())
    return res::kNullParam;
  if (def.Find(pid::kMetaIdentification)) return res::kAlreadyInitialized;
  SetData(def, pid::kMetaIdentification, AuidBytes(id));
  SetData(def, pid::kMetaName, StringValue(name));
  std::vector<uint8_t> types, names;
  // The member type ids are joined without separators at 16 bytes apiece, so a record of two
  // members has 32 bytes here.
  for (const Auid& t : memberTypes) {
    const std::vector<uint8_t> b = AuidBytes(t);
    types.insert(types.end(), b.begin(), b.end());
  }
  for (const auto& n : memberNames) {
    const std::vector<uint8_t> b = StringValue(n);
    names.insert(names.end(), b.begin(), b.end());
  }
  SetData(def, pid::kMemberTypes, std::move(types));
  SetData(def, pid::kMemberNames, std::move(names));
  return res::kSuccess;
}

// One routine for both array kinds. The count applies to fixed arrays alone, where zero is
// refused; for a variable array it is ignored.
Result Dictionary::InitializeArrayTypeDef(Object& def, const Auid& id, const Ptr<Object>& elementType, uint32_t count,
                                          std::u16string_view name) {
  const bool fixed = def.classId == cls::TypeDefinitionFixedArray();
  if ((!fixed && def.classId != cls::TypeDefinitionVariableArray()) || !elementType) return res::kNullParam;
  if (fixed && count == 0) return res::kBadSize;
  if (def.Find(pid::kMetaIdentification)) return res::kAlreadyInitialized;
  SetData(def, pid::kMetaIdentification, AuidBytes(id));
  SetData(def, pid::kMetaName, StringValue(name));
  // The two array classes keep their element type under different pids, so the class of def
  // selects the property.
  def.At(fixed ? pid::kFixedArrayElementType : pid::kVariableArrayElementType, sf::kWeakRef).data =
      WeakRefToType(DefinitionId(*elementType));
  if (fixed) {
    std::vector<uint8_t> n;
    Put32(n, count);
    SetData(def, pid::kElementCount, n);
  }
  return res::kSuccess;
}

// Ids from kTypes are refused, since LookupTypeDef supplies those types without their being
// stored.
Result Dictionary::RegisterTypeDef(const Ptr<Object>& def) {
  if (!def || !IsMeta(*def)) return res::kNullParam;
  for (const auto& t : kTypes)
    if (Id(t.id) == DefinitionId(*def)) return res::kInvalidObject;
  Result r = Register(MetaDictionary(), pid::kTypeDefinitions, "TypeDefinitions", pid::kMetaIdentification, def);
  if (r == res::kSuccess) m_builtins.erase(DefinitionId(*def));
  return r;
}

// Returns 0 when the property has no two-byte local pid, so 0 has to be read as "none".
uint16_t Dictionary::LocalPid(const Object& propDef) {
  const Property* local = propDef.Find(pid::kLocalIdentification);
  return local && local->data.size() == 2 ? Get16(local->data.data()) : 0;
}

// Ids from kContainerDefs are accepted here, unlike baseline ids in RegisterClassDef, because
// EnsureStored passes built-in definitions through this method. The class check keeps other kinds
// out of the set.
Result Dictionary::RegisterContainerDef(const Ptr<Object>& def) {
  if (!def || def->classId != cls::ContainerDefinition()) return res::kNullParam;
  return Register(DictionaryObject(), pid::kContainerDefinitions, "ContainerDefinitions", pid::kDefIdentification,
                  def);
}

Result Dictionary::RegisterCodecDef(const Ptr<Object>& def) {
  if (!def || def->classId != cls::CodecDefinition()) return res::kNullParam;
  return Register(DictionaryObject(), pid::kCodecDefinitions, "CodecDefinitions", pid::kDefIdentification, def);
}

// Built-in data definitions are accepted for the same reason as built-in containers: EnsureStored
// sends them here.
Result Dictionary::RegisterDataDef(const Ptr<Object>& def) {
  if (!def || def->classId != cls::DataDefinition()) return res::kNullParam;
  return Register(DictionaryObject(), pid::kDataDefinitions, "DataDefinitions", pid::kDefIdentification, def);
}

Result Dictionary::RegisterOperationDef(const Ptr<Object>& def) {
  if (!def || def->classId != cls::OperationDefinition()) return res::kNullParam;
  return Register(DictionaryObject(), pid::kOperationDefinitions, "OperationDefinitions", pid::kDefIdentification,
                  def);
}

Result Dictionary::RegisterParameterDef(const Ptr<Object>& def) {
  if (!def || def->classId != cls::ParameterDefinition()) return res::kNullParam;
  return Register(DictionaryObject(), pid::kParameterDefinitions, "ParameterDefinitions", pid::kDefIdentification,
                  def);
}

// With a four-digit pid and the " index" suffix used in AddEssenceKind, "InterpolationDefinitions"
// would come to 24 + 5 + 6 = 35 characters; the short form comes to 17 + 5 + 6 = 28.
Result Dictionary::RegisterInterpolationDef(const Ptr<Object>& def) {
  if (!def || def->classId != cls::InterpolationDefinition()) return res::kNullParam;
  // Shortened: the index stream's name must keep within 31 characters.
  return Register(DictionaryObject(), pid::kInterpolationDefinitions, "InterpolationDefs",
                  pid::kDefIdentification, def);
}

// setPid must name a set in the header's dictionary, as it forms the last step of the path from
// the root.
std::vector<uint8_t> Dictionary::WeakRefToDefinition(uint16_t setPid, const Auid& id) {
  return WeakRef({pid::kRootHeader, pid::kDictionary, setPid}, pid::kDefIdentification, id);
}

// Can be repeated without harm: an id that is already stored is a success here, whereas Register
// would refuse it. It lets a definition from a lookup, built-in or not, be made part of the file
// before a weak reference names it. Kinds other than container, data and codec give
// kInvalidObject.
Result Dictionary::EnsureStored(const Ptr<Object>& def) {
  if (!def) return res::kNullParam;
  const Auid id = DefinitionId(*def);
  if (def->classId == cls::ContainerDefinition()) {
    if (FindStored(DictionaryObject(), pid::kContainerDefinitions, pid::kDefIdentification, id)) return res::kSuccess;
    return RegisterContainerDef(def);
  }
  if (def->classId == cls::DataDefinition()) {
    if (FindStored(DictionaryObject(), pid::kDataDefinitions, pid::kDefIdentification, id)) return res::kSuccess;
    return RegisterDataDef(def);
  }
  if (def->classId == cls::CodecDefinition()) {
    if (FindStored(DictionaryObject(), pid::kCodecDefinitions, pid::kDefIdentification, id)) return res::kSuccess;
    return RegisterCodecDef(def);
  }
  return res::kInvalidObject;
}

// Appends one data definition to the codec's list of essence kinds.
Result Dictionary::AddEssenceKind(Object& codec, const Ptr<Object>& dataDef) {
  if (codec.classId != cls::CodecDefinition() || !dataDef || dataDef->classId != cls::DataDefinition())
    return res::kNullParam;
  // Stored first, so that the key written below has a definition to lead to.
  if (Result r = EnsureStored(dataDef)) return r;
  // A weak reference vector: its value names the index stream beside it,
  // which holds count, tag, key pid, key size and the keys.
  Property& p = codec.At(pid::kCodecDataDefinitions, sf::kWeakRefVector);
  const std::u16string name = SetName("DataDefinitions", pid::kCodecDataDefinitions);
  p.form = sf::kWeakRefVector;
  p.data = StringValue(name);
  std::vector<uint8_t>& idx = codec.extraStreams[name + u" index"];
  const std::vector<uint8_t> ref = WeakRef({pid::kRootHeader, pid::kDictionary, pid::kDataDefinitions},
                                           pid::kDefIdentification, DefinitionId(*dataDef));
  // The fixed part is 4 bytes of count plus the first 5 bytes of a weak reference: tag, key pid
  // and key size. A shorter stream is started afresh with a count of 0.
  if (idx.size() < 9) {
    idx.assign(4, 0);
    idx.insert(idx.end(), ref.begin(), ref.begin() + 5);
  }
  // The count is rewritten in place, low byte first. After two kinds the stream has 4 + 5 + 2 * 16
  // = 41 bytes and a count of 2.
  const uint32_t count = Get32(idx.data()) + 1;
  for (int i = 0; i < 4; ++i) idx[i] = static_cast<uint8_t>(count >> (8 * i));
  // Only the 16 key bytes are added, since the fixed part at the front is shared by the whole
  // vector.
  idx.insert(idx.end(), ref.begin() + 5, ref.end());
  return res::kSuccess;
}

// Records the class by id as a weak reference; the class is neither stored nor looked up here.
Result Dictionary::SetFileDescriptorClass(Object& codec, const Ptr<Object>& classDef) {
  if (codec.classId != cls::CodecDefinition() || !classDef || classDef->classId != cls::ClassDefinition())
    return res::kNullParam;
  codec.At(pid::kFileDescriptorClass, sf::kWeakRef).data = WeakRefToClass(DefinitionId(*classDef));
  return res::kSuccess;
}

// Looks in the class itself and then in its ancestors, so the nearest class that has the property
// wins. The climb relies on ParentOf, which knows stored and baseline classes; for another class
// only its own properties are searched.
Result Dictionary::LookupPropertyDef(const Ptr<Object>& classDef, const Auid& id, Ptr<Object>& propDef) {
  if (!classDef || classDef->classId != cls::ClassDefinition()) return res::kNullParam;
  Auid c = DefinitionId(*classDef);
  for (uint32_t depth = 0; depth < kMaxDepth; ++depth) {
    // The caller's own object is used for the first step, so properties of a class that is not
    // registered yet are found as well.
    Ptr<Object> d = c == DefinitionId(*classDef) ? classDef : FindClass(c);
    if (d)
      if (Ptr<Object> p = FindStored(*d, pid::kClassProperties, pid::kMetaIdentification, id)) {
        propDef = p;
        return res::kSuccess;
      }
    if (!ParentOf(c, c)) break;
  }
  return res::kObjectNotFound;
}

// Hands out pids downwards from 0xFFFF, one below the lowest dynamic pid found in the stored
// classes: with 0xFFFF and 0xFFFE taken, the result is 0xFFFD. Once 0x8000 is taken it returns
// 0x7FFF, and callers treat a value under 0x8000 as an exhausted range. Pids below 0x8000 in the
// file are passed over.
uint16_t Dictionary::NextDynamicPid() const {
  uint32_t next = 0xFFFF;
  const Property* classes = MetaDictionary().Find(pid::kClassDefinitions);
  if (classes)
    for (const auto& c : classes->elements)
      if (const Property* props = c ? c->Find(pid::kClassProperties) : nullptr)
        for (const auto& p : props->elements)
          if (const Property* local = p ? p->Find(pid::kLocalIdentification) : nullptr)
            if (local->data.size() == 2 && Get16(local->data.data()) >= 0x8000 && Get16(local->data.data()) <= next)
              next = Get16(local->data.data()) - 1u;
  return static_cast<uint16_t>(next);
}

// Adds an optional property to a class, storing the class in the file first if need be. That is
// how a baseline class gets properties of its own.
Result Dictionary::RegisterOptionalPropertyDef(const Ptr<Object>& classDef, const Auid& id, std::u16string_view name,
                                               const Ptr<Object>& typeDef, Ptr<Object>& propDef) {
  if (!classDef || classDef->classId != cls::ClassDefinition() || !typeDef) return res::kNullParam;
  if (FindStored(*classDef, pid::kClassProperties, pid::kMetaIdentification, id)) return res::kInvalidObject;
  // Chosen before anything is changed, so running out of pids leaves the file as it was.
  const uint16_t local = NextDynamicPid();
  if (local < 0x8000) return res::kBadSize;
  const Auid classId = DefinitionId(*classDef);
  if (!FindStored(MetaDictionary(), pid::kClassDefinitions, pid::kMetaIdentification, classId)) {
    // A built-in class extended by this file: stored with its parent.
    Auid parent;
    // A class without a parent refers to itself, which ParentOf takes as the top of the tree. A
    // parent reference that is already there is kept.
    if (!classDef->Find(pid::kParentClass))
      classDef->At(pid::kParentClass, sf::kWeakRef).data = WeakRefToClass(ParentOf(classId, parent) ? parent : classId);
    // Goes to Register directly, because RegisterClassDef refuses baseline ids.
    if (Result r = Register(MetaDictionary(), pid::kClassDefinitions, "ClassDefinitions", pid::kMetaIdentification,
                            classDef))
      return r;
  }
  Ptr<Object> p = NewObject(cls::PropertyDefinition());
  SetData(*p, pid::kMetaIdentification, AuidBytes(id));
  SetData(*p, pid::kMetaName, StringValue(name));
  p->At(pid::kPropertyType, sf::kWeakRef).data = WeakRefToType(DefinitionId(*typeDef));
  SetData(*p, pid::kIsOptional, {1});
  std::vector<uint8_t> lid;
  Put16(lid, local);
  SetData(*p, pid::kLocalIdentification, lid);
  // The class owns its properties as a keyed set of the same layout as the dictionary sets, so
  // Register and FindStored work on it unchanged.
  if (Result r = Register(*classDef, pid::kClassProperties, "Properties", pid::kMetaIdentification, p)) return r;
  propDef = p;
  return res::kSuccess;
}

// Adds a property to a class that is initialised but not yet stored, so it has to be called before
// RegisterClassDef. A stored class is refused; RegisterOptionalPropertyDef covers that case.
Result Dictionary::RegisterNewPropertyDef(const Ptr<Object>& classDef, const Auid& id, std::u16string_view name,
                                          const Ptr<Object>& typeDef, bool optional, bool uniqueIdentifier,
                                          Ptr<Object>& propDef) {
  if (!classDef || classDef->classId != cls::ClassDefinition() || !typeDef) return res::kNullParam;
  if (!classDef->Find(pid::kMetaIdentification)) return res::kNotInitialized;
  if (FindStored(MetaDictionary(), pid::kClassDefinitions, pid::kMetaIdentification, DefinitionId(*classDef)))
    return res::kInvalidObject;
  if (FindStored(*classDef, pid::kClassProperties, pid::kMetaIdentification, id)) return res::kInvalidObject;
  // Below the stored classes' pids and those this class already took.
  uint32_t local = NextDynamicPid();
  // NextDynamicPid sees only stored classes, so the properties already given to this one are
  // scanned too. If nothing is stored, the first property gets 0xFFFF and the second 0xFFFE.
  if (const Property* props = classDef->Find(pid::kClassProperties))
    for (const auto& p : props->elements)
      if (const Property* l = p ? p->Find(pid::kLocalIdentification) : nullptr)
        if (l->data.size() == 2 && Get16(l->data.data()) >= 0x8000 && Get16(l->data.data()) <= local)
          local = Get16(l->data.data()) - 1u;
  if (local < 0x8000) return res::kBadSize;
  Ptr<Object> p = NewObject(cls::PropertyDefinition());
  SetData(*p, pid::kMetaIdentification, AuidBytes(id));
  SetData(*p, pid::kMetaName, StringValue(name));
  p->At(pid::kPropertyType, sf::kWeakRef).data = WeakRefToType(DefinitionId(*typeDef));
  SetData(*p, pid::kIsOptional, {static_cast<uint8_t>(optional ? 1 : 0)});
  std::vector<uint8_t> lid;
  Put16(lid, static_cast<uint16_t>(local));
  SetData(*p, pid::kLocalIdentification, lid);
  // Written only when true; otherwise the property is left out altogether.
  if (uniqueIdentifier) SetData(*p, pid::kIsUniqueIdentifier, {1});
  if (Result r = Register(*classDef, pid::kClassProperties, "Properties", pid::kMetaIdentification, p)) return r;
  propDef = p;
  return res::kSuccess;
}

// Turns a native integer into the bytes of a property value. The size must equal that of the type,
// with no widening or narrowing: 4 bytes for a UInt16 give kBadSize. The sign flag plays no part,
// as the bytes are copied unchanged.
Result Dictionary::CreateIntValue(const Object& typeDef, const void* value, uint32_t size, std::vector<uint8_t>& out) {
  if (typeDef.classId != cls::TypeDefinitionInteger()) return res::kInvalidObject;
  if (!value) return res::kNullParam;
  const Property* s = typeDef.Find(pid::kIntSize);
  if (!s || s->data.size() != 1 || s->data[0] != size) return res::kBadSize;
  const auto* b = static_cast<const uint8_t*>(value);
  out.assign(b, b + size);  // stored little-endian, as this machine holds it
  return res::kSuccess;
}

// Finds the place in the object by the definition's local pid. Neither the object's class nor the
// length of the value is compared with the definition, so the caller has to supply matching bytes.
Result Dictionary::SetPropertyValue(Object& object, const Object& propDef, std::vector<uint8_t> value) {
  const Property* local = propDef.Find(pid::kLocalIdentification);
  if (propDef.classId != cls::PropertyDefinition() || !local || local->data.size() != 2) return res::kNullParam;
  Property& p = object.At(Get16(local->data.data()), sf::kData);
  p.form = sf::kData;
  p.data = std::move(value);
  return res::kSuccess;
}

// Builds a 21-byte reference and adds its path to the root's table if it is new. Paths are only
// appended, never moved, because tags already written into other values are positions in this
// table.
std::vector<uint8_t> Dictionary::WeakRef(const std::vector<uint16_t>& path, uint16_t keyPid, const Auid& id) {
  // The root's table of referenced properties: byte order, path count, pid
  // count, then each path's pids ending in 0. A reference's tag is its
  // path's index.
  std::vector<uint8_t>& table = m_root->extraStreams[u"referenced properties"];
  // The 7-byte head: byte order at 0, path count at 1 and 2, pid count at 3 to 6.
  if (table.size() < 7) table = {0x4C, 0, 0, 0, 0, 0, 0};
  const uint16_t paths = Get16(&table[1]);
  size_t at = 7;
  uint16_t tag = 0;
  // Reads path after path up to its 0 terminator. On a match the loop stops with tag at the index
  // of that path; otherwise tag ends up equal to the path count.
  for (; tag < paths && at < table.size(); ++tag) {
    std::vector<uint16_t> stored;
    for (; at + 1 < table.size() && Get16(&table[at]) != 0; at += 2) stored.push_back(Get16(&table[at]));
    at += 2;
    if (stored == path) break;
  }
  // Not found: the new path goes at the end, and its index is the old path count, which tag
  // already holds.
  if (tag == paths) {
    for (uint16_t p : path) Put16(table, p);
    Put16(table, 0);
    const uint16_t n = static_cast<uint16_t>(paths + 1);
    table[1] = static_cast<uint8_t>(n);
    table[2] = static_cast<uint8_t>(n >> 8);
    // The terminator counts as a pid. A first path of three pids gives a path count of 1 and a pid
    // count of 4; a second one of two pids raises them to 2 and 7.
    const uint32_t pids = Get32(&table[3]) + static_cast<uint32_t>(path.size()) + 1;
    for (int i = 0; i < 4; ++i) table[3 + i] = static_cast<uint8_t>(pids >> (8 * i));
  }
  // Layout: 2 bytes of tag, 2 of key pid, 1 of key size and 16 of key. WeakRefKey and
  // AddEssenceKind depend on the key starting at byte 5.
  std::vector<uint8_t> v;
  Put16(v, tag);
  Put16(v, keyPid);
  v.push_back(16);
  const std::vector<uint8_t> key = AuidBytes(id);
  v.insert(v.end(), key.begin(), key.end());
  return v;
}

std::vector<uint8_t> Dictionary::WeakRefToContainer(const Auid& id) {
  return WeakRef({pid::kRootHeader, pid::kDictionary, pid::kContainerDefinitions}, pid::kDefIdentification, id);
}
// Classes and types are reached through the meta-dictionary at the root, so their paths have two
// pids and their key is the meta identification.
std::vector<uint8_t> Dictionary::WeakRefToClass(const Auid& id) {
  return WeakRef({pid::kRootMetaDictionary, pid::kClassDefinitions}, pid::kMetaIdentification, id);
}
std::vector<uint8_t> Dictionary::WeakRefToType(const Auid& id) {
  return WeakRef({pid::kRootMetaDictionary, pid::kTypeDefinitions}, pid::kMetaIdentification, id);
}

std::vector<uint8_t> Dictionary::WeakRefToDataDef(const Auid& id) {
  return WeakRef({pid::kRootHeader, pid::kDictionary, pid::kDataDefinitions}, pid::kDefIdentification, id);
}

// Accepts only a 5-byte head followed by a 16-byte key, 21 bytes in total. The tag is not compared
// with a path, so the caller must know what kind of definition the property refers to. On false,
// key is unchanged.
bool Dictionary::WeakRefKey(const std::vector<uint8_t>& value, Auid& key) {
  if (value.size() != 21 || value[4] != 16) return false;
  key = AuidOf(std::vector<uint8_t>(value.begin() + 5, value.end()));
  return true;
}

// The pid decides which of the two dictionaries owns the set. Built-in definitions count only once
// they are stored, and a set that does not exist counts as 0.
size_t Dictionary::StoredCount(uint16_t setPid) const {
  const Object& owner =
      setPid == pid::kClassDefinitions || setPid == pid::kTypeDefinitions ? MetaDictionary() : DictionaryObject();
  const Property* set = owner.Find(setPid);
  return set ? set->elements.size() : 0;
}

namespace {
// The conversion to unsigned keeps the two's complement bits, so -1 is stored as FF FF FF FF.
std::vector<uint8_t> Int32Value(int32_t v) {
  std::vector<uint8_t> out;
  Put32(out, static_cast<uint32_t>(v));
  return out;
}
// Writes height, width, x and y to four consecutive pids starting at first, so first must be the
// height property of a group numbered in that order.
Result SetView(Dictionary& dict, Object& d, uint16_t first, int32_t h, int32_t w, int32_t x, int32_t y) {
  if (!dict.IsA(d, cls::DigitalImageDescriptor())) return res::kInvalidObject;
  SetData(d, first, Int32Value(h));
  SetData(d, static_cast<uint16_t>(first + 1), Int32Value(w));
  SetData(d, static_cast<uint16_t>(first + 2), Int32Value(x));
  SetData(d, static_cast<uint16_t>(first + 3), Int32Value(y));
  return res::kSuccess;
}
}  // namespace

// Requires a file descriptor, which includes the classes derived from it, such as the image and
// sound descriptors.
Result SetContainerFormat(Dictionary& dict, Object& fd, const Ptr<Object>& containerDef) {
  if (!dict.IsA(fd, cls::FileDescriptor())) return res::kInvalidObject;
  if (!containerDef || containerDef->classId != cls::ContainerDefinition()) return res::kNullParam;
  // The container definition goes into the file before the reference to it is written; if storing
  // fails, the descriptor is left unchanged.
  if (Result r = dict.EnsureStored(containerDef)) return r;
  fd.At(pid::kContainerFormat, sf::kWeakRef).data = dict.WeakRefToContainer(DefinitionId(*containerDef));
  return res::kSuccess;
}

// The compression is stored as a bare 16-byte id and not as a weak reference, so no definition has
// to exist for it.
Result SetCompression(Dictionary& dict, Object& d, const Auid& compression) {
  if (!dict.IsA(d, cls::DigitalImageDescriptor())) return res::kInvalidObject;
  SetData(d, pid::kCompression, AuidBytes(compression));
  return res::kSuccess;
}

Result SetDisplayView(Dictionary& dict, Object& d, int32_t h, int32_t w, int32_t x, int32_t y) {
  return SetView(dict, d, pid::kDisplayHeight, h, w, x, y);
}

Result SetSampledView(Dictionary& dict, Object& d, int32_t h, int32_t w, int32_t x, int32_t y) {
  return SetView(dict, d, pid::kSampledHeight, h, w, x, y);
}

Result SetVideoLineMap(Dictionary& dict, Object& d, uint32_t count, const int32_t* elements) {
  if (!dict.IsA(d, cls::DigitalImageDescriptor())) return res::kInvalidObject;
  if (!elements || count == 0 || count > 2) return res::kNullParam;
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < count; ++i) Put32(v, static_cast<uint32_t>(elements[i]));
  SetData(d, pid::kVideoLineMap, std::move(v));
  return res::kSuccess;
}

}  // namespace aaf
