// Avid's own mob and component properties: the mob's application code, the
// match reference that ties one mob to another through a portable object,
// and the selected-alternative index of a selector.

#include <string>

#include "nle/Avid/AvidGeneratorImpl.h"
#include "nle/Avid/ComponentsAppender.h"
#include "nle/Avid/MobParts.h"

namespace nle::avid {
namespace {

using G = CVrkNLEAvidGeneratorImpl;

// Takes the shared header id and replaces only data3, with the number moved into the high byte:
// 0x34 gives 0x3400 and 0x01 gives 0x0100. The cast keeps 16 bits, so a number has to fit in one
// byte.
aaf::Auid Smpte(uint16_t number) {
  aaf::Auid a = aaf::cls::Header();
  a.data3 = static_cast<uint16_t>(number << 8);
  return a;
}

// Serves two roles: it is the parent of the mob reference class and the target class of the strong
// reference type, so an object of the former fits a property of the latter.
const aaf::Auid kInterchangeObject = Smpte(0x01);
const aaf::Auid kAppCode = Id("{96C46992-4F62-11D3-A022-006094EB75CB}");
const aaf::Auid kAvidStrongReference = Id("{F9A74D0A-7B30-11D3-A044-006094EB75CB}");
const aaf::Auid kPortableObject = Id("{B6BB5F4E-7B37-11D3-A044-006094EB75CB}");
const aaf::Auid kPortableObjectClassId = Id("{08835F4F-7B28-11D3-A044-006094EB75CB}");
const aaf::Auid kMobReferenceClass = Id("{6619F8E0-FE77-11D3-A084-006094EB75CB}");
const aaf::Auid kMobReferenceMobId = Id("{81110E9F-FE7C-11D3-A084-006094EB75CB}");
const aaf::Auid kMobReferencePosition = Id("{81110EA0-FE7C-11D3-A084-006094EB75CB}");
const aaf::Auid kTypeUInt32 = Id("{01010300-0000-0000-060E-2B3401040101}");
const aaf::Auid kTypeInt64 = Id("{01010800-0000-0000-060E-2B3401040101}");
const aaf::Auid kTypeMobId = Id("{01030200-0000-0000-060E-2B3401040101}");
// "MCMR", most significant byte first.
constexpr uint32_t kMobReferenceClassCode = 0x4D434D52;

// A failed lookup raises through CheckAAFResult, so callers use the result untested. They pass
// their own __LINE__, which makes the error point at the call rather than at this helper.
// LookupClass works the same way.
aaf::Ptr<aaf::Object> LookupType(aaf::Dictionary& dict, const aaf::Auid& id, int line) {
  aaf::Ptr<aaf::Object> type;
  CheckAAFResult(dict.LookupTypeDef(id, type), kGeneratorModule, line);
  return type;
}
aaf::Ptr<aaf::Object> LookupClass(aaf::Dictionary& dict, const aaf::Auid& id, int line) {
  aaf::Ptr<aaf::Object> cls;
  CheckAAFResult(dict.LookupClassDef(id, cls), kGeneratorModule, line);
  return cls;
}

// The optional property of the class, registered when the class lacks it.
aaf::Ptr<aaf::Object> OptionalProperty(aaf::Dictionary& dict, const aaf::Ptr<aaf::Object>& classDef,
                                       const aaf::Auid& id, std::u16string_view name,
                                       const aaf::Ptr<aaf::Object>& type, int line) {
  aaf::Ptr<aaf::Object> prop;
  // Looking up first keeps a second call from registering the property again. Any result other
  // than success leads to registration, and only that step's failure is raised.
  if (dict.LookupPropertyDef(classDef, id, prop) == aaf::res::kSuccess) return prop;
  CheckAAFResult(dict.RegisterOptionalPropertyDef(classDef, id, name, type, prop), kGeneratorModule, line);
  return prop;
}

// The strict counterpart of OptionalProperty: a property that is absent raises an error instead of
// being defined. It suits the mob reference properties, which MobReferenceClass has set up
// beforehand.
aaf::Ptr<aaf::Object> FoundProperty(aaf::Dictionary& dict, const aaf::Ptr<aaf::Object>& classDef, const aaf::Auid& id,
                                    int line) {
  aaf::Ptr<aaf::Object> prop;
  CheckAAFResult(dict.LookupPropertyDef(classDef, id, prop), kGeneratorModule, line);
  return prop;
}

// The number becomes little-endian bytes first, and CreateIntValue then turns those into the value
// for the given type. The size has to match the type's width: callers pass 4 with the 32-bit types
// and 8 with int64.
std::vector<uint8_t> IntValue(const aaf::Ptr<aaf::Object>& type, uint64_t value, uint32_t size,
                              int line) {
  const std::vector<uint8_t> bytes = LeValue(value, size);
  std::vector<uint8_t> out;
  CheckAAFResult(aaf::Dictionary::CreateIntValue(*type, bytes.data(), size, out), kGeneratorModule, line);
  return out;
}

// The "Avid MC Mob Reference" class, defined in the file on first use.
aaf::Ptr<aaf::Object> MobReferenceClass(aaf::Dictionary& dict, const aaf::Ptr<aaf::Object>& int64,
                                        const aaf::Ptr<aaf::Object>& mobIdType) {
  aaf::Ptr<aaf::Object> cls;
  if (dict.LookupClassDef(kMobReferenceClass, cls) == aaf::res::kSuccess) return cls;
  // The order matters: the class is created, initialised under its parent, given its two
  // properties and only then registered. The lookup at the top therefore finds a finished class on
  // later calls and returns it without looking at the properties.
  CheckAAFResult(dict.CreateMetaInstance(aaf::cls::ClassDefinition(), cls), kGeneratorModule, __LINE__);
  CheckAAFResult(dict.InitializeClassDef(*cls, kMobReferenceClass, LookupClass(dict, kInterchangeObject, __LINE__),
                                         u"Avid MC Mob Reference", true),
                 kGeneratorModule, __LINE__);
  aaf::Ptr<aaf::Object> prop;
  if (dict.LookupPropertyDef(cls, kMobReferenceMobId, prop) != aaf::res::kSuccess)
    CheckAAFResult(dict.RegisterNewPropertyDef(cls, kMobReferenceMobId, u"Mob Reference MobID", mobIdType, false,
                                               false, prop),
                   kGeneratorModule, __LINE__);
  if (dict.LookupPropertyDef(cls, kMobReferencePosition, prop) != aaf::res::kSuccess)
    CheckAAFResult(dict.RegisterNewPropertyDef(cls, kMobReferencePosition, u"Mob Reference Position", int64, false,
                                               false, prop),
                   kGeneratorModule, __LINE__);
  // Registration comes last, and an error raised in any earlier step leaves the class
  // unregistered.
  CheckAAFResult(dict.RegisterClassDef(cls), kGeneratorModule, __LINE__);
  return cls;
}

}  // namespace

// Returns -1 for a null mob before the dictionary is touched, and 0 on success. Every dictionary
// failure raises instead of producing a return code.
int G::SetAppCode(aaf::Object* mob, int32_t code) {
  if (!mob) return -1;
  aaf::Dictionary& dict = Dictionary();
  const aaf::Ptr<aaf::Object> int32 = LookupType(dict, TypeIdInt32(), __LINE__);
  // Casting through uint32_t stops a negative code from being sign-extended to 64 bits: -1 becomes
  // 0xFFFFFFFF and is written as four FF bytes.
  std::vector<uint8_t> value = IntValue(int32, static_cast<uint32_t>(code), 4, __LINE__);
  // The definition belongs to the class whose data3 is 0x3400, not to this mob, so it is
  // registered once per dictionary and later calls only add a value.
  const aaf::Ptr<aaf::Object> prop =
      OptionalProperty(dict, LookupClass(dict, Smpte(0x34), __LINE__), kAppCode, u"AppCode", int32, __LINE__);
  CheckAAFResult(dict.SetPropertyValue(*mob, *prop, std::move(value)), kGeneratorModule, __LINE__);
  return 0;
}

// Works in three stages: make sure the types, properties and class exist, build the reference
// object that holds the target's id, then hang it on the mob inside a tagged value. The
// definitions are looked up before they are created, so the method can be called for many mobs. It
// returns 0, or -6 when the attribute lists cannot be registered; other failures raise.
int G::AddMatchReference(aaf::Object* mob, const aafMobID_t& target) {
  aaf::Dictionary& dict = Dictionary();
  // The reference type: looked up, defined once per file.
  aaf::Ptr<aaf::Object> strongRef;
  if (dict.LookupTypeDef(kAvidStrongReference, strongRef) != aaf::res::kSuccess) {
    CheckAAFResult(dict.CreateMetaInstance(aaf::cls::TypeDefinitionStrongObjectReference(), strongRef),
                   kGeneratorModule, __LINE__);
    CheckAAFResult(dict.InitializeStrongRefTypeDef(*strongRef, kAvidStrongReference, kInterchangeObject,
                                                   u"AvidStrongReference"),
                   kGeneratorModule, __LINE__);
    CheckAAFResult(dict.RegisterTypeDef(strongRef), kGeneratorModule, __LINE__);
  }
  const aaf::Ptr<aaf::Object> uint32 = LookupType(dict, kTypeUInt32, __LINE__);
  const aaf::Ptr<aaf::Object> taggedClass = LookupClass(dict, TaggedValueClass(), __LINE__);
  // Both properties are optional on the tagged value class, so ordinary tagged values stay valid
  // without them.
  const aaf::Ptr<aaf::Object> portableObject =
      OptionalProperty(dict, taggedClass, kPortableObject, u"PortableObject", strongRef, __LINE__);
  const aaf::Ptr<aaf::Object> portableClassId =
      OptionalProperty(dict, taggedClass, kPortableObjectClassId, u"PortableObjectClassID", uint32, __LINE__);
  const aaf::Ptr<aaf::Object> int64 = LookupType(dict, kTypeInt64, __LINE__);
  const aaf::Ptr<aaf::Object> mobIdType = LookupType(dict, kTypeMobId, __LINE__);
  const aaf::Ptr<aaf::Object> refClass = MobReferenceClass(dict, int64, mobIdType);

  // The reference always gets position 0; only the mob id differs from one call to the next.
  aaf::Ptr<aaf::Object> reference = CreateObject(*this, refClass, __LINE__);
  CheckAAFResult(dict.SetPropertyValue(*reference, *FoundProperty(dict, refClass, kMobReferencePosition, __LINE__),
                                       IntValue(int64, 0, 8, __LINE__)),
                 kGeneratorModule, __LINE__);
  // The id's bytes are copied in the order the target holds them, with no reordering by field.
  CheckAAFResult(dict.SetPropertyValue(*reference, *FoundProperty(dict, refClass, kMobReferenceMobId, __LINE__),
                                       std::vector<uint8_t>(target.begin(), target.end())),
                 kGeneratorModule, __LINE__);

  aaf::Ptr<aaf::Object> tagged = MakeTaggedValue(u"_MATCH", u"__PortableObject");
  // LeValue puts the low byte first, so the class code 0x4D434D52 enters CreateIntValue as 52 4D
  // 43 4D.
  CheckAAFResult(dict.SetPropertyValue(*tagged, *portableClassId,
                                       IntValue(uint32, kMobReferenceClassCode, 4, __LINE__)),
                 kGeneratorModule, __LINE__);
  // SetStrong addresses properties by 16-bit pid, so the property definition is first translated
  // to the pid it has in this dictionary.
  SetStrong(*tagged, aaf::Dictionary::LocalPid(*portableObject), "PortableObject", reference);

  // The mob has not been changed up to this point, so a return of -6 leaves it as it was.
  if (RegisterAttributeLists(dict, AttributeDefinitionsRegistered()) != 0) return -6;
  if (!mob) throw std::logic_error("empty AAF reference dereferenced");
  // A nonzero code from the append is not passed on; it is raised as kObjectNotFound.
  if (AppendTaggedValue(dict, *mob, tagged) != 0) CheckAAFResult(aaf::res::kObjectNotFound, kGeneratorModule, __LINE__);
  return 0;
}

// Stores the index as text under one attribute name. A null component throws rather than returning
// a code.
int G::SetSelectedAttribute(int32_t index, aaf::Object* component) {
  if (!component) throw std::logic_error("empty AAF reference dereferenced");
  // Formatted in full: any 32-bit index fits.
  const std::string digits = std::to_string(index);
  std::vector<aaf::Ptr<aaf::Object>> created;
  // Names and values are parallel lists with one entry each. Index 3 gives the value \i3 and index
  // -2 gives \i-2; the digits are plain ASCII, so widening them character by character is exact.
  AppendAttributeList({u"_AAF_SELECTED"}, {u"\\i" + std::u16string(digits.begin(), digits.end())}, Dictionary(),
                      *component, &created);
  return 0;
}

}  // namespace nle::avid
