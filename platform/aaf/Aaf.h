#pragma once

// The AAF stand-in: a generic object store (objects of a class id with
// ordered properties, strong and weak references) kept in an MS-OLE compound
// document in memory, laid out as AAF stores its objects: one storage per
// object, a "properties" stream holding the property index and values,
// collections as numbered storages with an index stream. Objects and
// properties that this library does not know are kept verbatim.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform_aaf_export.h"

namespace aaf {

using Result = int32_t;

// Result values as published for the AAF interfaces.
namespace res {
inline constexpr Result kSuccess = 0;
inline constexpr Result kNotImplemented = static_cast<Result>(0x80004001);
inline constexpr Result kNoMemory = static_cast<Result>(0x80000008);
inline constexpr Result kNullParam = static_cast<Result>(0x80120164);
inline constexpr Result kNotOpen = static_cast<Result>(0x80120033);
inline constexpr Result kAlreadyOpen = static_cast<Result>(0x80120034);
inline constexpr Result kNotAafFile = static_cast<Result>(0x8012003A);
inline constexpr Result kNoMoreObjects = static_cast<Result>(0x80120111);
inline constexpr Result kDuplicateMobId = static_cast<Result>(0x80120108);
inline constexpr Result kObjectNotFound = static_cast<Result>(0x80120106);
inline constexpr Result kPropNotPresent = static_cast<Result>(0x8012010C);
inline constexpr Result kBadSize = static_cast<Result>(0x80120070);
inline constexpr Result kInvalidObject = static_cast<Result>(0x8012016E);
inline constexpr Result kAlreadyInitialized = static_cast<Result>(0x80120004);
inline constexpr Result kNotInitialized = static_cast<Result>(0x80120016);
inline constexpr Result kFileExists = static_cast<Result>(0x80120035);
inline constexpr Result kResultNotRecognized = static_cast<Result>(0x80120501);
}  // namespace res

// The symbolic name of a result, "" for a code the table does not hold.
PLATFORM_AAF_API std::string_view ResultName(Result result);

// A 16-byte identifier in its registry form's field order.
struct Auid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
  auto operator<=>(const Auid&) const = default;
};
// "{0D010101-0101-2F00-060E-2B3402060101}".
PLATFORM_AAF_API std::string ToString(const Auid& id);
// Parses the registry form; false on any other text.
PLATFORM_AAF_API bool ParseAuid(std::string_view text, Auid& out);

// The file kind that an AAF compound document carries as its root class id.
PLATFORM_AAF_API Auid FileKindAaf512();

// Counted reference; dereferencing an empty one throws.
template <typename T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(std::shared_ptr<T> p) : m_p(std::move(p)) {}  // NOLINT(google-explicit-constructor)
  T* operator->() const { return &Deref(); }
  T& operator*() const { return Deref(); }
  explicit operator bool() const { return static_cast<bool>(m_p); }
  T* get() const { return m_p.get(); }
  long use_count() const { return m_p.use_count(); }
  void reset() { m_p.reset(); }
  bool operator==(const Ptr& o) const { return m_p == o.m_p; }

 private:
  T& Deref() const {
    if (!m_p) throw std::logic_error("empty AAF reference dereferenced");
    return *m_p;
  }
  std::shared_ptr<T> m_p;
};

// Stored forms of properties.
namespace sf {
inline constexpr uint16_t kData = 0x82;
inline constexpr uint16_t kDataStream = 0x42;
inline constexpr uint16_t kStrongRef = 0x22;
inline constexpr uint16_t kStrongRefVector = 0x32;
inline constexpr uint16_t kStrongRefSet = 0x3A;
inline constexpr uint16_t kWeakRef = 0x02;
inline constexpr uint16_t kWeakRefVector = 0x12;
inline constexpr uint16_t kWeakRefSet = 0x1A;
}  // namespace sf

struct Object;

// One property of an object. `data` holds the stored value of every form
// but the strong references (for those it is rebuilt from `name` on save);
// a data stream keeps its bytes in `stream`.
struct Property {
  uint16_t pid = 0;
  uint16_t form = sf::kData;
  std::vector<uint8_t> data;
  std::u16string name;                  // storage or collection name (strong refs, streams)
  Ptr<Object> object;                   // strong reference
  std::vector<Ptr<Object>> elements;    // strong vector or set, in order
  std::vector<uint32_t> localKeys;      // element storage numbers
  uint32_t highWaterMark = 0;
  uint32_t lastFree = 0xFFFFFFFF;
  uint16_t keyPid = 0;                  // set: identification property
  uint8_t keySize = 0;
  std::vector<std::vector<uint8_t>> keys;        // set: element keys
  std::vector<uint32_t> referenceCounts;         // set: per element
  std::vector<uint8_t> stream;          // data stream bytes
};

struct Object {
  Auid classId;
  std::vector<Property> properties;  // stored order
  // Streams and storages of the object's storage that no property names.
  std::map<std::u16string, std::vector<uint8_t>> extraStreams;
  std::map<std::u16string, Ptr<Object>> extraStorages;

  Property* Find(uint16_t pid) {
    for (auto& p : properties)
      if (p.pid == pid) return &p;
    return nullptr;
  }
  const Property* Find(uint16_t pid) const { return const_cast<Object*>(this)->Find(pid); }
  // The property, appended when missing.
  Property& At(uint16_t pid, uint16_t form) {
    if (Property* p = Find(pid)) return *p;
    properties.push_back(Property{});
    properties.back().pid = pid;
    properties.back().form = form;
    return properties.back();
  }
};

// Limits the reader holds a peer's image to.
inline constexpr uint32_t kMaxDepth = 64;
inline constexpr uint32_t kMaxObjects = 1u << 20;
inline constexpr uint32_t kMaxCollection = 1u << 20;
inline constexpr uint64_t kMaxImage = 0xFFFFFFFFull;

// Reads a compound-document image into its root object. A malformed image
// gives a failure result and no object; nothing of it is trusted unchecked.
PLATFORM_AAF_API Result ReadImage(const uint8_t* data, uint64_t size, Ptr<Object>& root);
// The bytes of a written image: the one array the compound-document writer
// filled (sized from the object tree beforehand), which can be handed over
// as it is.
class PLATFORM_AAF_API SavedImage {
 public:
  const uint8_t* data() const { return m_bytes.get(); }
  uint64_t size() const { return m_size; }
  void reset() {
    m_bytes.reset();
    m_size = 0;
  }
  // The array, handed over; the image is empty afterwards.
  std::unique_ptr<uint8_t[]> Release() {
    m_size = 0;
    return std::move(m_bytes);
  }

 private:
  friend Result WriteImage(const Object& root, SavedImage& image, uint64_t reserve);
  std::unique_ptr<uint8_t[]> m_bytes;
  uint64_t m_size = 0;
};
// Writes the root object as a compound document of 512-byte sectors whose
// root class id is the AAF file kind.
PLATFORM_AAF_API Result WriteImage(const Object& root, SavedImage& image);
// The same with the writer's array first sized to `reserve` bytes (it grows
// as needed): the bytes written do not depend on it.
PLATFORM_AAF_API Result WriteImage(const Object& root, SavedImage& image, uint64_t reserve);
// What WriteImage sizes its array to: at least the image's length.
PLATFORM_AAF_API uint64_t ImageSizeBound(const Object& root);
PLATFORM_AAF_API Result WriteImage(const Object& root, std::vector<uint8_t>& image);

// Canonical text of an image's object tree (mobs, slots, segments,
// descriptors, locators, comments, tagged values, definitions), stable
// across a save and reopen.
PLATFORM_AAF_API std::string Dump(const Object& root);
// Just the mobs, their slots and segments: a line per mob (class, UMID,
// name), one per slot ("  slot <id> phys <n> rate <n/d>"), then the slot's
// segment and the segments inside it: a transition's operation group, a
// selector's selected and alternative segments, a sequence's components and
// an operation group's inputs ("    <class> length <n>", indented by depth).
PLATFORM_AAF_API std::string MobTree(const Object& root);

// Loads the library by name: kSuccess the first time in the process,
// kAlreadyInitialized after; Unload undoes it. CanUnloadNow: the stand-in
// holds nothing that outlives its objects, so it always may.
PLATFORM_AAF_API Result Load(const char* libraryName);
PLATFORM_AAF_API Result Unload();
PLATFORM_AAF_API bool CanUnloadNow();

// The plug-in manager: the stand-in's codecs are built in, so registering
// the shared plug-ins finds nothing more to do.
class PLATFORM_AAF_API PluginManager {
 public:
  Result RegisterSharedPlugins() { return res::kSuccess; }
};
// Failure hook "GetPluginManager" leaves the out argument empty.
PLATFORM_AAF_API Result GetPluginManager(Ptr<PluginManager>& manager);

// Test hook: the n-th call (1-based, counted from now) of the named operation
// fails with the result. Names: "Load", "CreateRawStorage", "CreateFile",
// "Open", "Save", "Close", "QueryRandomFile", "GetFileBits", "GetSize",
// "ReadAt", "GetHeader", "GetMobs", "NextOne", "GetDictionary", "LookUp" (every
// dictionary look-up of a definition), "Register" (every definition stored in
// a dictionary), "GetPluginManager", "CreateInstance" (every object a
// dictionary creates), "AddMob".
PLATFORM_AAF_API void FailNthCall(const std::string& op, int n, Result result);
PLATFORM_AAF_API void ClearFailures();
// The result an operation reports for this call (kSuccess unless armed).
PLATFORM_AAF_API Result HookResult(const std::string& op);
// Test hook: called with the operation's name on every HookResult, outside
// the hook's own lock (so that a test can see calls that run at once).
using CallObserver = void (*)(const std::string& op);
PLATFORM_AAF_API void SetCallObserver(CallObserver observer);

}  // namespace aaf
