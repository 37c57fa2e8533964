#pragma once

// The definitions of an AAF file: classes, types, data, container and codec
// definitions. A look-up searches the file first (the meta-dictionary for
// classes and types, the dictionary for the rest), then the built-in
// baseline. Registered extensions are stored in the file as the object
// specification lays them out, so they survive a save and a reopen; a
// property registered on a class gets a dynamic local pid (from 0xFFFF down)
// that the objects of that class store its values under.

#include <map>
#include <string>
#include <vector>

#include "platform/aaf/File.h"

namespace aaf {

namespace cls {
PLATFORM_AAF_API Auid ClassDefinition();     // meta-class {0D010101-0201-...}
PLATFORM_AAF_API Auid PropertyDefinition();  // {0D010101-0202-...}
PLATFORM_AAF_API Auid TypeDefinitionInteger();
PLATFORM_AAF_API Auid TypeDefinitionStrongObjectReference();
PLATFORM_AAF_API Auid TypeDefinitionRecord();
PLATFORM_AAF_API Auid TypeDefinitionFixedArray();
PLATFORM_AAF_API Auid TypeDefinitionVariableArray();
PLATFORM_AAF_API Auid OperationDefinition();
PLATFORM_AAF_API Auid ParameterDefinition();
PLATFORM_AAF_API Auid InterpolationDefinition();
PLATFORM_AAF_API Auid DataDefinition();
PLATFORM_AAF_API Auid ContainerDefinition();
PLATFORM_AAF_API Auid CodecDefinition();
PLATFORM_AAF_API Auid FileDescriptor();
PLATFORM_AAF_API Auid DigitalImageDescriptor();
PLATFORM_AAF_API Auid CDCIDescriptor();
PLATFORM_AAF_API Auid SoundDescriptor();
}  // namespace cls

namespace pid {
// Meta-definitions (classes, properties, types) and the meta-dictionary.
inline constexpr uint16_t kClassDefinitions = 0x0003;
inline constexpr uint16_t kTypeDefinitions = 0x0004;
inline constexpr uint16_t kMetaIdentification = 0x0005;
inline constexpr uint16_t kMetaName = 0x0006;
inline constexpr uint16_t kMetaDescription = 0x0007;
inline constexpr uint16_t kParentClass = 0x0008;
inline constexpr uint16_t kClassProperties = 0x0009;
inline constexpr uint16_t kIsConcrete = 0x000A;
inline constexpr uint16_t kPropertyType = 0x000B;
inline constexpr uint16_t kIsOptional = 0x000C;
inline constexpr uint16_t kLocalIdentification = 0x000D;
inline constexpr uint16_t kIsUniqueIdentifier = 0x000E;
inline constexpr uint16_t kIntSize = 0x000F;
inline constexpr uint16_t kIntIsSigned = 0x0010;
inline constexpr uint16_t kReferencedType = 0x0011;
inline constexpr uint16_t kMemberTypes = 0x0012;  // record: the members' type ids in order
inline constexpr uint16_t kMemberNames = 0x0013;  // record: their names, each zero-terminated
inline constexpr uint16_t kFixedArrayElementType = 0x0017;
inline constexpr uint16_t kElementCount = 0x0018;
inline constexpr uint16_t kVariableArrayElementType = 0x0019;
// Definition objects and the dictionary.
inline constexpr uint16_t kDefIdentification = 0x1B01;
inline constexpr uint16_t kDefName = 0x1B02;
inline constexpr uint16_t kDefDescription = 0x1B03;
inline constexpr uint16_t kFileDescriptorClass = 0x2301;
inline constexpr uint16_t kCodecDataDefinitions = 0x2302;
inline constexpr uint16_t kOperationDefinitions = 0x2603;
inline constexpr uint16_t kParameterDefinitions = 0x2604;
inline constexpr uint16_t kInterpolationDefinitions = 0x2609;
inline constexpr uint16_t kDataDefinitions = 0x2605;
inline constexpr uint16_t kCodecDefinitions = 0x2607;
inline constexpr uint16_t kContainerDefinitions = 0x2608;
// Descriptors.
inline constexpr uint16_t kContainerFormat = 0x3004;
inline constexpr uint16_t kCompression = 0x3201;
inline constexpr uint16_t kStoredHeight = 0x3202;
inline constexpr uint16_t kStoredWidth = 0x3203;
inline constexpr uint16_t kSampledHeight = 0x3204;
inline constexpr uint16_t kSampledWidth = 0x3205;
inline constexpr uint16_t kSampledXOffset = 0x3206;
inline constexpr uint16_t kSampledYOffset = 0x3207;
inline constexpr uint16_t kDisplayHeight = 0x3208;
inline constexpr uint16_t kDisplayWidth = 0x3209;
inline constexpr uint16_t kDisplayXOffset = 0x320A;
inline constexpr uint16_t kDisplayYOffset = 0x320B;
inline constexpr uint16_t kVideoLineMap = 0x320D;
}  // namespace pid

// The 16 stored bytes of an AUID (little-endian first three fields).
PLATFORM_AAF_API std::vector<uint8_t> AuidBytes(const Auid& id);
PLATFORM_AAF_API Auid AuidOf(const std::vector<uint8_t>& bytes);  // zero AUID unless 16 bytes

// The identification of a definition object (meta or not).
PLATFORM_AAF_API Auid DefinitionId(const Object& def);

class PLATFORM_AAF_API Dictionary {
 public:
  explicit Dictionary(Ptr<Object> root);

  // Each look-up is one call of the "LookUp" failure hook; a definition
  // neither in the file nor built in gives kObjectNotFound.
  Result LookupClassDef(const Auid& id, Ptr<Object>& def);
  Result LookupTypeDef(const Auid& id, Ptr<Object>& def);
  Result LookupDataDef(const Auid& id, Ptr<Object>& def);
  Result LookupContainerDef(const Auid& id, Ptr<Object>& def);
  Result LookupCodecDef(const Auid& id, Ptr<Object>& def);
  // Operation, parameter and interpolation definitions: the file's only.
  Result LookupOperationDef(const Auid& id, Ptr<Object>& def);
  Result LookupParameterDef(const Auid& id, Ptr<Object>& def);
  Result LookupInterpolationDef(const Auid& id, Ptr<Object>& def);

  // An uninitialised meta-definition (the meta-classes ClassDefinition,
  // TypeDefinitionStrongObjectReference, TypeDefinitionRecord and the fixed
  // and variable array types).
  Result CreateMetaInstance(const Auid& metaClass, Ptr<Object>& def);
  // An object of a concrete class this dictionary knows.
  Result CreateInstance(const Auid& classId, Ptr<Object>& object);
  Result CreateInstance(const Ptr<Object>& classDef, Ptr<Object>& object);

  // Fill definitions made by CreateMetaInstance / CreateInstance.
  Result InitializeClassDef(Object& def, const Auid& id, const Ptr<Object>& parent, std::u16string_view name,
                            bool concrete);
  static Result InitializeDefinition(Object& def, const Auid& id, std::u16string_view name,
                                     std::u16string_view description);

  // A strong object reference type to objects of the class.
  Result InitializeStrongRefTypeDef(Object& def, const Auid& id, const Auid& referencedClass,
                                    std::u16string_view name);

  // A record type of the members (types and names in member order).
  Result InitializeRecordTypeDef(Object& def, const Auid& id, const std::vector<Auid>& memberTypes,
                                 const std::vector<std::u16string>& memberNames, std::u16string_view name);

  // An array type of the element type: fixed with `count` elements (not 0)
  // for a TypeDefinitionFixedArray, variable (count ignored) otherwise.
  Result InitializeArrayTypeDef(Object& def, const Auid& id, const Ptr<Object>& elementType, uint32_t count,
                                std::u16string_view name);

  // Registration stores the definition in the file; one already there (or
  // built in) gives kInvalidObject.
  Result RegisterTypeDef(const Ptr<Object>& def);
  Result RegisterClassDef(const Ptr<Object>& def);
  Result RegisterContainerDef(const Ptr<Object>& def);
  Result RegisterCodecDef(const Ptr<Object>& def);
  Result RegisterDataDef(const Ptr<Object>& def);
  Result RegisterOperationDef(const Ptr<Object>& def);
  Result RegisterParameterDef(const Ptr<Object>& def);
  Result RegisterInterpolationDef(const Ptr<Object>& def);
  // A built-in data, container or codec definition is stored in the file
  // once something refers to it; nothing happens for one already stored.
  Result EnsureStored(const Ptr<Object>& def);

  // Codec definition contents.
  Result AddEssenceKind(Object& codec, const Ptr<Object>& dataDef);
  Result SetFileDescriptorClass(Object& codec, const Ptr<Object>& classDef);

  // A property of the class or of one of its parents; kObjectNotFound when missing.
  Result LookupPropertyDef(const Ptr<Object>& classDef, const Auid& id, Ptr<Object>& propDef);
  // Registers an optional property on the class: the class definition is
  // stored in the file when it was built in, the property gets a dynamic pid.
  Result RegisterOptionalPropertyDef(const Ptr<Object>& classDef, const Auid& id, std::u16string_view name,
                                     const Ptr<Object>& typeDef, Ptr<Object>& propDef);
  // A property of a new class, before RegisterClassDef stores it (a class
  // already in the file gives kInvalidObject); the pid is dynamic as above.
  Result RegisterNewPropertyDef(const Ptr<Object>& classDef, const Auid& id, std::u16string_view name,
                                const Ptr<Object>& typeDef, bool optional, bool uniqueIdentifier,
                                Ptr<Object>& propDef);
  // The value of an integer type: size must match the type's.
  static Result CreateIntValue(const Object& typeDef, const void* value, uint32_t size, std::vector<uint8_t>& out);
  // The pid that objects store a registered property under (0: none).
  static uint16_t LocalPid(const Object& propDef);
  // Sets (or overwrites) the property the definition describes.
  Result SetPropertyValue(Object& object, const Object& propDef, std::vector<uint8_t> value);

  // True when the object's class is the class or derives from it.
  bool IsA(const Object& object, const Auid& classId);

  // Weak reference values to a definition of the file or the baseline.
  std::vector<uint8_t> WeakRefToContainer(const Auid& id);
  std::vector<uint8_t> WeakRefToClass(const Auid& id);
  std::vector<uint8_t> WeakRefToType(const Auid& id);
  std::vector<uint8_t> WeakRefToDataDef(const Auid& id);
  // To a definition of one of the dictionary's sets (pid::kOperationDefinitions ...).
  std::vector<uint8_t> WeakRefToDefinition(uint16_t setPid, const Auid& id);
  // The key a weak reference value names; false for another form.
  static bool WeakRefKey(const std::vector<uint8_t>& value, Auid& key);

  // Counts of definitions stored in the file, by kind (for callers that
  // check that a second pass registers nothing).
  size_t StoredCount(uint16_t setPid) const;

 private:
  Object& Header() const;
  Object& DictionaryObject() const;
  Object& MetaDictionary() const;
  Ptr<Object> FindStored(Object& owner, uint16_t setPid, uint16_t keyPid, const Auid& id) const;
  Ptr<Object> FindClass(const Auid& id);
  Result LookupStored(uint16_t setPid, const Auid& id, Ptr<Object>& def);
  bool ParentOf(const Auid& id, Auid& parent);
  bool IsConcrete(const Auid& id);
  Result Register(Object& owner, uint16_t setPid, const char* setName, uint16_t keyPid, const Ptr<Object>& def);
  uint16_t NextDynamicPid() const;
  std::vector<uint8_t> WeakRef(const std::vector<uint16_t>& path, uint16_t keyPid, const Auid& id);

  Ptr<Object> m_root;
  // Built-in class and type definitions handed out, one object per AUID.
  std::map<Auid, Ptr<Object>> m_builtins;
};

// Descriptor properties. Each checks that the descriptor is of the class the
// property belongs to (kInvalidObject otherwise).
PLATFORM_AAF_API Result SetContainerFormat(Dictionary& dict, Object& fileDescriptor, const Ptr<Object>& containerDef);
PLATFORM_AAF_API Result SetCompression(Dictionary& dict, Object& imageDescriptor, const Auid& compression);
PLATFORM_AAF_API Result SetDisplayView(Dictionary& dict, Object& imageDescriptor, int32_t height, int32_t width,
                                       int32_t xOffset, int32_t yOffset);
PLATFORM_AAF_API Result SetSampledView(Dictionary& dict, Object& imageDescriptor, int32_t height, int32_t width,
                                       int32_t xOffset, int32_t yOffset);
PLATFORM_AAF_API Result SetVideoLineMap(Dictionary& dict, Object& imageDescriptor, uint32_t count,
                                        const int32_t* elements);

}  // namespace aaf
