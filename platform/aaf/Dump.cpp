// Canonical text of an AAF object tree: one line per object with its class,
// one per property with its name and a value decoded by what the property
// holds; timestamps and storage numbers, which change on every save, are
// left out.

#include <cstdio>
#include <map>

#include "platform/aaf/Dictionary.h"
#include "platform/aaf/File.h"
#include "platform/unicode/Unicode.h"

namespace aaf {
namespace {

// One entry of the name table. The kind letter matters for properties stored as plain data, where
// Value uses it to pick the decoding; for references and streams the stored form decides instead.
// The exception is t, which drops the property whatever its form is.
struct Named {
  uint16_t pid;
  const char* name;
  char kind;  // s: string, u: 32-byte mob id, r: rational, i: int, v: product version, t: skip, x: hex,
             // a: AUID, w: weak reference (its key), l: int32 array, p: a pid, n: indirect value
};

// DumpProperty scans this table to the end without stopping, so if a pid were listed twice the
// later entry would win. A pid belongs here once, with a kind that fits its stored bytes; a kind
// that doesn't fit falls back to hex.
constexpr Named kPids[] = {
    {pid::kByteOrder, "ByteOrder", 'i'},       {pid::kLastModified, "LastModified", 't'},
    {pid::kContent, "Content", 'x'},           {pid::kDictionary, "Dictionary", 'x'},
    {pid::kVersion, "Version", 'x'},           {pid::kIdentificationList, "IdentificationList", 'x'},
    {pid::kObjectModelVersion, "ObjectModelVersion", 'i'},
    {pid::kCompanyName, "CompanyName", 's'},   {pid::kProductName, "ProductName", 's'},
    {pid::kProductVersion, "ProductVersion", 'v'}, {pid::kProductVersionString, "ProductVersionString", 's'},
    {pid::kProductId, "ProductID", 'x'},       {pid::kDate, "Date", 't'},
    {pid::kToolkitVersion, "ToolkitVersion", 'x'}, {pid::kPlatform, "Platform", 's'},
    {pid::kGenerationAuid, "GenerationAUID", 'x'}, {pid::kMobs, "Mobs", 'x'},
    {pid::kMobId, "MobID", 'u'},               {pid::kMobName, "Name", 's'},
    {pid::kSlots, "Slots", 'x'},               {pid::kUserComments, "UserComments", 'x'},
    {pid::kAttributes, "Attributes", 'x'},     {0x4404, "LastModified", 't'},
    {0x4405, "CreationTime", 't'},             {pid::kSlotId, "SlotID", 'i'},
    {pid::kSlotName, "SlotName", 's'},         {pid::kSegment, "Segment", 'x'},
    {pid::kPhysicalTrackNumber, "PhysicalTrackNumber", 'i'}, {pid::kEditRate, "EditRate", 'r'},
    {pid::kOrigin, "Origin", 'i'},             {pid::kTaggedName, "Name", 's'},
    {pid::kTaggedValue, "Value", 'n'},         {0x0201, "DataDefinition", 'x'},
    {0x0202, "Length", 'i'},                   {0x4001, "URLString", 's'},
    {pid::kMetaIdentification, "Identification", 'a'}, {pid::kMetaName, "Name", 's'},
    {pid::kMetaDescription, "Description", 's'}, {pid::kParentClass, "ParentClass", 'w'},
    {pid::kClassProperties, "Properties", 'x'}, {pid::kIsConcrete, "IsConcrete", 'i'},
    {pid::kPropertyType, "Type", 'w'},        {pid::kIsOptional, "IsOptional", 'i'},
    {pid::kLocalIdentification, "LocalIdentification", 'p'}, {pid::kClassDefinitions, "ClassDefinitions", 'x'},
    {pid::kTypeDefinitions, "TypeDefinitions", 'x'}, {pid::kDefIdentification, "Identification", 'a'},
    {pid::kDefName, "Name", 's'},             {pid::kDefDescription, "Description", 's'},
    {pid::kFileDescriptorClass, "FileDescriptorClass", 'w'},
    {pid::kCodecDataDefinitions, "DataDefinitions", 'x'}, {pid::kDataDefinitions, "DataDefinitions", 'x'},
    {pid::kCodecDefinitions, "CodecDefinitions", 'x'}, {pid::kContainerDefinitions, "ContainerDefinitions", 'x'},
    {pid::kContainerFormat, "ContainerFormat", 'w'}, {pid::kCompression, "Compression", 'a'},
    {pid::kStoredHeight, "StoredHeight", 'i'}, {pid::kStoredWidth, "StoredWidth", 'i'},
    {pid::kSampledHeight, "SampledHeight", 'i'}, {pid::kSampledWidth, "SampledWidth", 'i'},
    {pid::kSampledXOffset, "SampledXOffset", 'i'}, {pid::kSampledYOffset, "SampledYOffset", 'i'},
    {pid::kDisplayHeight, "DisplayHeight", 'i'}, {pid::kDisplayWidth, "DisplayWidth", 'i'},
    {pid::kDisplayXOffset, "DisplayXOffset", 'i'}, {pid::kDisplayYOffset, "DisplayYOffset", 'i'},
    {pid::kVideoLineMap, "VideoLineMap", 'l'}, {0x4701, "EssenceDescription", 'x'},
    {0x1001, "Components", 'x'},             {0x1101, "SourceID", 'u'},
    {0x1102, "SourceMobSlotID", 'i'},        {0x1201, "StartTime", 'i'},
    {0x1501, "Start", 'i'},                  {0x1502, "FPS", 'i'},
    {0x1503, "Drop", 'i'},                   {0x2F01, "Locator", 'x'},
    {0x3001, "SampleRate", 'r'},             {0x3002, "Length", 'i'},
    {0x320C, "FrameLayout", 'i'},            {0x320E, "ImageAspectRatio", 'r'},
    {0x3301, "ComponentWidth", 'i'},         {0x3302, "HorizontalSubsampling", 'i'},
    {0x3D01, "QuantizationBits", 'i'},       {0x3D03, "AudioSamplingRate", 'r'},
    {0x3D06, "Compression", 'a'},            {0x3D07, "Channels", 'i'},
    {0x3D09, "AverageBPS", 'i'},             {0x3D0A, "BlockAlign", 'i'},
    {pid::kReferencedType, "ReferencedType", 'w'},
    {0x0204, "UserComments", 'x'},           {0x0601, "Position", 'i'},
    {0x0602, "Comment", 's'},                {0x4901, "EditRate", 'r'},
    {0x6102, "DescribedSlots", 'l'},
    {0x0B01, "Operation", 'w'},              {0x0B02, "InputSegments", 'x'},
    {0x0B03, "Parameters", 'x'},             {0x1801, "OperationGroup", 'x'},
    {0x1802, "CutPoint", 'i'},               {0x4C01, "Definition", 'a'},
    {0x4D01, "Value", 'n'},                  {0x4E01, "Interpolation", 'w'},
    {0x4E02, "PointList", 'x'},              {0x1A02, "Value", 'n'},
    {0x1A03, "Time", 'r'},                   {0x1E01, "DataDefinition", 'w'},
    {0x1F01, "Type", 'w'},                   {pid::kFixedArrayElementType, "ElementType", 'w'},
    {pid::kElementCount, "ElementCount", 'i'}, {pid::kVariableArrayElementType, "ElementType", 'w'},
    {pid::kOperationDefinitions, "OperationDefinitions", 'x'},
    {pid::kParameterDefinitions, "ParameterDefinitions", 'x'},
    {pid::kInterpolationDefinitions, "InterpolationDefinitions", 'x'},
    {0x4408, "UsageCode", 'a'},              {0x0F01, "Selected", 'x'},
    {0x0F02, "Alternates", 'x'},
};

// Properties registered in the file: dynamic pid -> name and how to show it.
struct Dynamic {
  std::string name;
  // A letter from the same set as Named::kind. DynamicPidsOf fills in i for integer types and x
  // for everything else.
  char kind;
};
using DynamicPids = std::map<uint16_t, Dynamic>;

// Builds a class AUID from the Header class by replacing only data3, with the number in its high
// byte: 0x0F gives data3 = 0x0F00. It suits only classes whose AUID equals Header's in every other
// field.
Auid Segment(uint8_t number) {
  Auid a = cls::Header();
  a.data3 = static_cast<uint16_t>(number << 8);
  return a;
}

// The id is a function rather than a value because the cls identifiers are obtained by calls. That
// keeps the table constexpr, and lambdas without captures can stand in where no named function is
// used.
struct NamedClass {
  Auid (*id)();
  const char* name;
};
constexpr NamedClass kClasses[] = {
    {cls::Header, "Header"},
    {cls::Identification, "Identification"},
    {cls::ContentStorage, "ContentStorage"},
    {cls::Dictionary, "Dictionary"},
    {cls::MetaDictionary, "MetaDictionary"},
    {cls::CompositionMob, "CompositionMob"},
    {cls::MasterMob, "MasterMob"},
    {cls::SourceMob, "SourceMob"},
    {cls::TimelineMobSlot, "TimelineMobSlot"},
    {[] { return Segment(0x0F); }, "Sequence"},
    {[] { return Segment(0x11); }, "SourceClip"},
    {[] { return Segment(0x09); }, "Filler"},
    {[] { return Segment(0x14); }, "Timecode"},
    {[] { return Segment(0x0E); }, "Selector"},
    {[] { return Segment(0x0A); }, "OperationGroup"},
    {[] { return Segment(0x17); }, "Transition"},
    {[] { return Segment(0x08); }, "CommentMarker"},
    {[] { return Segment(0x2E); }, "TapeDescriptor"},
    {[] { return Segment(0x32); }, "NetworkLocator"},
    {[] { return Segment(0x3F); }, "TaggedValue"},
    {[] { return Segment(0x48); }, "PCMDescriptor"},
    {[] { return Segment(0x41); }, "DescriptiveMarker"},
    {[] { return Segment(0x39); }, "EventMobSlot"},
    {[] { return Segment(0x19); }, "ControlPoint"},
    {[] { return Segment(0x3D); }, "ConstantValue"},
    {[] { return Segment(0x3E); }, "VaryingValue"},
    {cls::OperationDefinition, "OperationDefinition"},
    {cls::ParameterDefinition, "ParameterDefinition"},
    {cls::InterpolationDefinition, "InterpolationDefinition"},
    {cls::TypeDefinitionFixedArray, "TypeDefinitionFixedArray"},
    {cls::TypeDefinitionVariableArray, "TypeDefinitionVariableArray"},
    {cls::TypeDefinitionStrongObjectReference, "TypeDefinitionStrongObjectReference"},
    {cls::TypeDefinitionRecord, "TypeDefinitionRecord"},
    {cls::ClassDefinition, "ClassDefinition"},
    {cls::PropertyDefinition, "PropertyDefinition"},
    {cls::ContainerDefinition, "ContainerDefinition"},
    {cls::CodecDefinition, "CodecDefinition"},
    {cls::DataDefinition, "DataDefinition"},
    {cls::CDCIDescriptor, "CDCIDescriptor"},
    {cls::SoundDescriptor, "SoundDescriptor"},
    {FileKindAaf512, "Root"},
};

// Classes the file itself defines, by name (set while one file is dumped).
thread_local const std::map<Auid, std::string>* t_fileClasses = nullptr;

// Tries the fixed table, then the classes the dumped file defines, then falls back to the AUID as
// text, so an unknown class still gets a distinct label.
std::string ClassName(const Auid& id) {
  for (const auto& c : kClasses)
    if (c.id() == id) return c.name;
  // The pointer is set only while Dump runs. Under MobTree it is null, so a class known only from
  // the file appears there as its AUID.
  if (t_fileClasses)
    if (auto it = t_fileClasses->find(id); it != t_fileClasses->end()) return it->second;
  return ToString(id);
}

std::string Utf8(std::u16string_view s) { return qvn::unicode::Utf16ToUtf8(s); }

std::string Hex(const std::vector<uint8_t>& v) {
  std::string s;
  char b[4];
  for (uint8_t x : v) {
    std::snprintf(b, sizeof b, "%02x", x);
    s += b;
  }
  return s;
}

// Reads up to eight little-endian bytes as a signed number; further bytes are ignored and an empty
// value gives 0. Callers that need an unsigned result must cast it back, as MobTree does.
int64_t Int(const std::vector<uint8_t>& v) {
  uint64_t x = 0;
  for (size_t i = 0; i < v.size() && i < 8; ++i) x |= static_cast<uint64_t>(v[i]) << (8 * i);
  // Sign extension from the last byte: FE FF is first read as 0xFFFE, then the bits from 16 up are
  // set, giving -2. The size test keeps eight-byte values out, since a shift by 64 bits is
  // undefined.
  if (!v.empty() && v.size() < 8 && (v.back() & 0x80)) x |= ~0ull << (8 * v.size());
  return static_cast<int64_t>(x);
}

// A mob id as a SMPTE UMID: label, length, instance, then the material
// number with its GUID-style fields in big-endian order.
std::string Umid(const std::vector<uint8_t>& v) {
  // The input must hold at least 24 bytes, as the swaps index up to 23; both callers check for
  // exactly 32. Bytes 16 to 23 stored as 04 03 02 01 06 05 08 07 come out as 01 02 03 04 05 06 07
  // 08.
  std::vector<uint8_t> u = v;
  std::swap(u[16], u[19]);
  std::swap(u[17], u[18]);
  std::swap(u[20], u[21]);
  std::swap(u[22], u[23]);
  return "urn:smpte:umid:" + Hex(u);
}

// Decodes the raw bytes by kind. Most cases check the size first and break when it doesn't fit,
// which leads to the hex line at the end, so a malformed value is still shown and still makes a
// difference when two dumps are compared.
std::string Value(const Property& p, char kind) {
  const auto& v = p.data;
  switch (kind) {
    case 's':
      return "\"" + Utf8(StringOf(p)) + "\"";
    case 'u':
      if (v.size() == 32) return Umid(v);
      break;
    case 'r':
      // Numerator first, then denominator, each a signed 32-bit number: 19 00 00 00 01 00 00 00
      // prints as 25/1. The fraction isn't reduced.
      if (v.size() == 8) {
        std::vector<uint8_t> a(v.begin(), v.begin() + 4), b(v.begin() + 4, v.end());
        return std::to_string(Int(a)) + "/" + std::to_string(Int(b));
      }
      break;
    case 'i':
      if (!v.empty() && v.size() <= 8) return std::to_string(Int(v));
      break;
    case 'a':
      if (v.size() == 16) return ToString(AuidOf(v));
      break;
    case 'p':
      // Two little-endian bytes, shown in hex like the pids themselves: FE FF prints as 0xfffe.
      // The text takes six characters and a terminator, which fits the buffer of eight.
      if (v.size() == 2) {
        char b[8];
        std::snprintf(b, sizeof b, "0x%04x", v[0] | (v[1] << 8));
        return b;
      }
      break;
    case 'n':
      // An indirect value: byte order, its type, then the value's bytes.
      if (v.size() >= 17) {
        // Byte 0 is skipped, bytes 1 to 16 are the type and the value starts at 17. An Int32 is
        // therefore 21 bytes long in all, and a value of exactly 17 bytes has an empty rest.
        const Auid type = AuidOf(std::vector<uint8_t>(v.begin() + 1, v.begin() + 17));
        const std::vector<uint8_t> rest(v.begin() + 17, v.end());
        // The type is compared as text, so these literals must match the output of ToString
        // exactly, including braces, dashes and letter case.
        if (ToString(type) == "{01010700-0000-0000-060E-2B3401040101}" && rest.size() == 4)
          return "Int32 " + std::to_string(Int(rest));
        // UTF-16 units take two bytes each, so an odd length isn't treated as a string and goes to
        // the hex output below.
        if (ToString(type) == "{01100200-0000-0000-060E-2B3401040101}" && rest.size() % 2 == 0) {
          // StringOf works on a Property, so the bytes after the type are wrapped in a temporary
          // one.
          Property text;
          text.data = rest;
          return "String \"" + Utf8(StringOf(text)) + "\"";
        }
        return ToString(type) + " 0x" + Hex(rest);
      }
      break;
    case 'w': {
      Auid key;
      if (Dictionary::WeakRefKey(v, key)) return "-> " + ToString(key);
      break;
    }
    case 'l':
      // Each group of four bytes is one signed element: 15 00 00 00 4E 01 00 00 prints as "21,
      // 334". An empty value or a length that isn't a multiple of four is shown as hex.
      if (!v.empty() && v.size() % 4 == 0) {
        std::string s;
        for (size_t i = 0; i < v.size(); i += 4)
          s += (i ? ", " : "") + std::to_string(static_cast<int32_t>(Int(std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(i + 4)))));
        return s;
      }
      break;
    case 'v':
      // The first four little-endian 16-bit numbers are joined with dots, so 01 00 02 00 03 00 04
      // 00 gives 1.2.3.4. Bytes after the eighth are not printed.
      if (v.size() >= 8) {
        std::string s;
        for (int i = 0; i < 4; ++i) s += (i ? "." : "") + std::to_string(v[2 * i] | (v[2 * i + 1] << 8));
        return s;
      }
      break;
    default:
      break;
  }
  return "0x" + Hex(v);
}

// Declared ahead because DumpProperty and DumpObject call each other to walk down the tree.
void DumpObject(const Object& o, int depth, const DynamicPids& dyn, std::string& out);

void DumpProperty(const Property& p, int depth, const DynamicPids& dyn, std::string& out) {
  const Named* n = nullptr;
  for (const auto& e : kPids)
    if (e.pid == p.pid) n = &e;
  // Leaves before anything is appended, so not even the property's name shows up.
  if (n && n->kind == 't') return;
  // Stands in for a table entry when the pid is a registered one. Its name pointer borrows from
  // the string in dyn, which must stay unchanged while this call runs.
  Named dynamicName{p.pid, nullptr, 'x'};
  // The registered names are used only when the fixed table has no entry, so a file can't rename a
  // pid listed there.
  if (auto it = dyn.find(p.pid); !n && it != dyn.end()) {
    dynamicName.name = it->second.name.c_str();
    dynamicName.kind = it->second.kind;
    n = &dynamicName;
  }
  char pidText[8];
  std::snprintf(pidText, sizeof pidText, "%04x", p.pid);
  out += std::string(static_cast<size_t>(depth) * 2, ' ') + (n ? n->name : pidText) + ":";
  switch (p.form) {
    // The object goes one level below its property. A null reference leaves just the line with the
    // name.
    case sf::kStrongRef:
      out += "\n";
      if (p.object) DumpObject(*p.object, depth + 1, dyn, out);
      return;
    case sf::kStrongRefVector:
    case sf::kStrongRefSet:
      // The count covers all elements, including null ones, which are then skipped; it can exceed
      // the number of objects listed below it.
      out += " [" + std::to_string(p.elements.size()) + "]\n";
      for (const auto& e : p.elements)
        if (e) DumpObject(*e, depth + 1, dyn, out);
      return;
    // Only the length is given, so two streams of equal size with different contents dump alike.
    case sf::kDataStream:
      out += " stream " + std::to_string(p.stream.size()) + " bytes\n";
      return;
    case sf::kData:
      out += " " + Value(p, n ? n->kind : 'x') + "\n";
      return;
    case sf::kWeakRef:
      out += " " + Value(p, 'w') + "\n";
      return;
    // Prints the text held in the property's own data; the single references are not resolved or
    // listed.
    case sf::kWeakRefVector:
    case sf::kWeakRefSet:
      out += " weak references \"" + Utf8(StringOf(p)) + "\"\n";
      return;
    // A form not handled above is shown by its decimal number with the raw bytes, so that it stays
    // visible in the dump.
    default:
      out += " form " + std::to_string(p.form) + " 0x" + Hex(p.data) + "\n";
      return;
  }
}

// Writes the class line at the given depth, then properties, extra streams and extra storages one
// level deeper, in the order their containers hold them. No sorting is done here, so stable output
// depends on that order.
void DumpObject(const Object& o, int depth, const DynamicPids& dyn, std::string& out) {
  out += std::string(static_cast<size_t>(depth) * 2, ' ') + ClassName(o.classId) + "\n";
  for (const auto& p : o.properties) DumpProperty(p, depth + 1, dyn, out);
  for (const auto& [name, bytes] : o.extraStreams)
    out += std::string(static_cast<size_t>(depth + 1) * 2, ' ') + "stream \"" + Utf8(name) + "\" " +
           std::to_string(bytes.size()) + " bytes\n";
  // The storage's name takes a line of its own at depth + 1, hence the child object at depth + 2.
  for (const auto& [name, child] : o.extraStorages) {
    out += std::string(static_cast<size_t>(depth + 1) * 2, ' ') + "storage \"" + Utf8(name) + "\"\n";
    if (child) DumpObject(*child, depth + 2, dyn, out);
  }
}

}  // namespace

namespace {
// A slot's segment and the segments inside it: "<class> length <n>".
void SegmentTree(const Object& seg, int depth, std::string& out) {
  // The length shows as a dash when it is missing, empty or longer than eight bytes, which keeps
  // it apart from a real length of 0.
  const Property* length = seg.Find(0x0202);
  out += std::string(static_cast<size_t>(depth) * 2, ' ') + ClassName(seg.classId) + " length " +
         (length && !length->data.empty() && length->data.size() <= 8 ? std::to_string(Int(length->data)) : "-") +
         "\n";
  // Bounds the recursion. The check comes after the line is written, so a segment one level past
  // kMaxDepth is still printed but nothing inside it is.
  if (depth > static_cast<int>(kMaxDepth)) return;
  // A transition's operation group, a selector's choice, then the
  // components, an operation group's inputs and a selector's alternatives.
  for (uint16_t pid : {uint16_t{0x1801}, uint16_t{0x0F01}})
    if (const Property* p = seg.Find(pid); p && p->object) SegmentTree(*p->object, depth + 1, out);
  for (uint16_t pid : {uint16_t{0x1001}, uint16_t{0x0B02}, uint16_t{0x0F02}})
    if (const Property* p = seg.Find(pid))
      for (const auto& c : p->elements)
        if (c) SegmentTree(*c, depth + 1, out);
}
}  // namespace

// Follows root, header, content and mobs, and returns an empty string if a link is missing. Each
// mob gets a line, its slots are indented below it, and SegmentTree adds what each slot holds.
std::string MobTree(const Object& root) {
  std::string out;
  const Property* h = root.Find(pid::kRootHeader);
  const Property* c = h && h->object ? h->object->Find(pid::kContent) : nullptr;
  const Property* mobs = c && c->object ? c->object->Find(pid::kMobs) : nullptr;
  if (!mobs) return out;
  // Int sign-extends four-byte values; the cast undoes that, so FF FF FF FF prints as 4294967295
  // and not -1. A missing property or one of another size counts as 0.
  auto u32 = [](const Property* p) -> int64_t {
    return p && p->data.size() == 4 ? static_cast<uint32_t>(Int(p->data)) : 0;
  };
  for (const auto& mob : mobs->elements) {
    const Property* id = mob->Find(pid::kMobId);
    const Property* name = mob->Find(pid::kMobName);
    out += ClassName(mob->classId) + " " + (id && id->data.size() == 32 ? Umid(id->data) : "-") + " \"" +
           (name ? Utf8(StringOf(*name)) : "") + "\"\n";
    const Property* slots = mob->Find(pid::kSlots);
    if (!slots) continue;
    for (const auto& slot : slots->elements) {
      const Property* rate = slot->Find(pid::kEditRate);
      out += "  slot " + std::to_string(u32(slot->Find(pid::kSlotId))) + " phys " +
             std::to_string(u32(slot->Find(pid::kPhysicalTrackNumber))) + " rate " +
             (rate ? Value(*rate, 'r') : "-") + "\n";
      // Depth 2 indents the segment by four spaces, under the slot line's two.
      const Property* seg = slot->Find(pid::kSegment);
      if (seg && seg->object) SegmentTree(*seg->object, 2, out);
    }
  }
  return out;
}

namespace {
// Collects the properties of all classes stored in the file's meta-dictionary into one map keyed
// by local pid. DumpProperty sees only the pid, not the class, so if a pid occurs twice the later
// definition supplies the name.
DynamicPids DynamicPidsOf(const Object& root) {
  DynamicPids dyn;
  const Property* m = root.Find(pid::kRootMetaDictionary);
  const Property* classes = m && m->object ? m->object->Find(pid::kClassDefinitions) : nullptr;
  if (!classes) return dyn;
  for (const auto& c : classes->elements) {
    const Property* props = c ? c->Find(pid::kClassProperties) : nullptr;
    if (!props) continue;
    for (const auto& p : props->elements) {
      const Property* local = p ? p->Find(pid::kLocalIdentification) : nullptr;
      const Property* name = p ? p->Find(pid::kMetaName) : nullptr;
      const Property* type = p ? p->Find(pid::kPropertyType) : nullptr;
      // The pid is read from bytes 0 and 1 below, so exactly two are required. A missing type
      // doesn't exclude the property; its value is then shown as hex.
      if (!local || local->data.size() != 2 || !name) continue;
      // Filled by WeakRefKey and read only when that succeeds. The mask ignores the size and sign
      // byte: 0x01010700 becomes 0x01010000 and counts as an integer, while 0x01100200 becomes
      // 0x01100000 and doesn't.
      Auid typeId;
      // The integer types are {0101xx00-0000-0000-060E-2B3401040101}.
      const bool integer = type && Dictionary::WeakRefKey(type->data, typeId) && (typeId.data1 & 0xFFFF00FF) == 0x01010000;
      dyn[static_cast<uint16_t>(local->data[0] | (local->data[1] << 8))] = {Utf8(StringOf(*name)), integer ? 'i' : 'x'};
    }
  }
  return dyn;
}
}  // namespace

std::string Dump(const Object& root) {
  std::string out;
  // Must outlive the DumpObject call, as ClassName reaches it through a plain pointer. Definitions
  // without a name are left out and so appear by AUID.
  std::map<Auid, std::string> classes;
  const Property* m = root.Find(pid::kRootMetaDictionary);
  if (const Property* defs = m && m->object ? m->object->Find(pid::kClassDefinitions) : nullptr)
    for (const auto& d : defs->elements)
      if (const Property* name = d ? d->Find(pid::kMetaName) : nullptr) classes[DefinitionId(*d)] = Utf8(StringOf(*name));
  // Set before the walk and cleared after it, because the map dies with this call. The pointer is
  // per thread, so dumps running on different threads don't mix their class names.
  t_fileClasses = &classes;
  DumpObject(root, 0, DynamicPidsOf(root), out);
  t_fileClasses = nullptr;
  return out;
}

}  // namespace aaf
