/*
 * Builds and holds the object tree of one AAF file and moves it through create, open, save, close
 * and read-back. A tree is made from scratch or read from a borrowed image when the file is
 * opened; saving turns it into bytes that become readable once the file is closed. Helpers at the
 * top assemble properties and find the mob set, and opening accepts only trees where that set is
 * found, which the mob calls then rely on. Calls on the file first consult a named failure hook,
 * then check whether the file is open.
 */
#include "platform/aaf/File.h"

#include "platform/aaf/Dictionary.h"
#include "platform/mxf/MxfDictionary.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace aaf {
namespace {

// Places the class byte in the high half of data3, so 0x2F gives 0x2F00; the ids built here differ
// in that field alone.
Auid Smpte(uint8_t cls) {
  Auid a;
  a.data1 = 0x0D010101;
  a.data2 = 0x0101;
  a.data3 = static_cast<uint16_t>(cls << 8);
  a.data4 = Vrk_Mxf::Dictionary::Prefixed({0x02, 0x06, 0x01, 0x01});
  return a;
}

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Lays the id out as 16 bytes: the three integer fields low byte first, then data4 unchanged.
std::vector<uint8_t> AuidValue(const Auid& a) {
  std::vector<uint8_t> v;
  Put32(v, a.data1);
  Put16(v, a.data2);
  Put16(v, a.data3);
  v.insert(v.end(), a.data4.begin(), a.data4.end());
  return v;
}
// Eight bytes in UTC: a 16-bit year, then month, day, hour, minute, second and a zero. tm_year
// counts from 1900 and tm_mon from 0, hence the two corrections.
std::vector<uint8_t> NowStamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::vector<uint8_t> v;
  Put16(v, static_cast<uint16_t>(tm.tm_year + 1900));
  v.push_back(static_cast<uint8_t>(tm.tm_mon + 1));
  v.push_back(static_cast<uint8_t>(tm.tm_mday));
  v.push_back(static_cast<uint8_t>(tm.tm_hour));
  v.push_back(static_cast<uint8_t>(tm.tm_min));
  v.push_back(static_cast<uint8_t>(tm.tm_sec));
  v.push_back(0);
  return v;
}

Property Data(uint16_t pid, std::vector<uint8_t> v) {
  Property p;
  p.pid = pid;
  p.form = sf::kData;
  p.data = std::move(v);
  return p;
}

// Joins name and property id in lower-case hex, so Content with 0x3B03 becomes "Content-3b03". The
// writer refuses child names over 31 characters, and a collection adds " index" or "{key}" to this
// one: "IdentificationList-3b06 index" already takes 29.
std::u16string StorageName(const char* name, uint16_t pid) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-%x", name, pid);
  std::u16string s;
  for (const char* c = buf; *c; ++c) s += static_cast<char16_t>(*c);
  return s;
}

Ptr<Object> NewObject(const Auid& cls) {
  auto o = std::make_shared<Object>();
  o->classId = cls;
  return Ptr<Object>(o);
}

// The value bytes stay empty here because the writer derives them from the name.
Property StrongRef(uint16_t pid, const char* name, Ptr<Object> child) {
  Property p;
  p.pid = pid;
  p.form = sf::kStrongRef;
  p.name = StorageName(name, pid);
  p.object = std::move(child);
  return p;
}

// The version value is nine bytes: four 16-bit numbers and the release type. Optional strings that
// are not set leave their property out altogether instead of storing an empty one.
Ptr<Object> IdentificationOf(const ProductIdentification& who) {
  Ptr<Object> id = NewObject(cls::Identification());
  id->properties.push_back(Data(pid::kCompanyName, StringValue(who.companyName)));
  id->properties.push_back(Data(pid::kProductName, StringValue(who.productName)));
  std::vector<uint8_t> ver;
  Put16(ver, who.major);
  Put16(ver, who.minor);
  Put16(ver, who.tertiary);
  Put16(ver, who.patchLevel);
  ver.push_back(who.releaseType);
  id->properties.push_back(Data(pid::kProductVersion, ver));
  if (who.productVersionString)
    id->properties.push_back(Data(pid::kProductVersionString, StringValue(*who.productVersionString)));
  id->properties.push_back(Data(pid::kProductId, AuidValue(who.productId)));
  id->properties.push_back(Data(pid::kDate, NowStamp()));
  if (who.platform) id->properties.push_back(Data(pid::kPlatform, StringValue(*who.platform)));
  id->properties.push_back(Data(pid::kGenerationAuid, AuidValue(Auid{})));
  return id;
}

// Walks root, header, content storage and mobs, and gives null as soon as a step is missing or the
// mobs are not stored as a set. The pointer goes into the content storage's property list, so
// adding properties there can invalidate it.
Property* MobSet(const Object& root) {
  const Property* h = root.Find(pid::kRootHeader);
  if (!h || !h->object) return nullptr;
  Property* c = h->object->Find(pid::kContent);
  if (!c || !c->object) return nullptr;
  Property* m = c->object->Find(pid::kMobs);
  return m && m->form == sf::kStrongRefSet ? m : nullptr;
}

}  // namespace

namespace cls {
Auid Header() { return Smpte(0x2F); }
Auid Identification() { return Smpte(0x30); }
Auid ContentStorage() { return Smpte(0x18); }
Auid Dictionary() { return Smpte(0x22); }
// Starts from class byte 0, which leaves data3 at zero, and replaces data2, the one id here that
// differs there.
Auid MetaDictionary() {
  Auid a = Smpte(0);
  a.data2 = 0x0225;
  return a;
}
Auid CompositionMob() { return Smpte(0x35); }
Auid MasterMob() { return Smpte(0x36); }
Auid SourceMob() { return Smpte(0x37); }
Auid TimelineMobSlot() { return Smpte(0x3B); }
}  // namespace cls

// Low byte first with a closing zero unit, so an empty text still takes two bytes. Surrogate pairs
// pass through as two units.
std::vector<uint8_t> StringValue(std::u16string_view text) {
  std::vector<uint8_t> v;
  for (char16_t c : text) Put16(v, c);
  Put16(v, 0);
  return v;
}

// Stops at the first zero unit or at the end of the data, so a missing terminator is tolerated and
// an odd last byte is ignored. The bytes 41 00 42 00 00 00 give "AB".
std::u16string StringOf(const Property& p) {
  std::u16string s;
  for (size_t i = 0; i + 1 < p.data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(p.data[i] | (p.data[i + 1] << 8));
    if (!c) break;
    s += c;
  }
  return s;
}

Result File::CreateNew(const ProductIdentification& who, Ptr<File>& out) {
  if (Result r = HookResult("CreateFile")) return r;
  auto f = std::make_shared<File>();
  f->m_who = who;
  f->m_new = true;
  out = Ptr<File>(f);
  return res::kSuccess;
}

// Keeps only the pointer and checks only its size; the contents are first looked at in Open, which
// is where a malformed image is reported.
Result File::CreateOnImage(const uint8_t* data, uint64_t size, const ProductIdentification& who, Ptr<File>& out) {
  if (Result r = HookResult("CreateFile")) return r;
  if (!data || size == 0) return res::kNullParam;
  if (size > kMaxImage) return res::kBadSize;
  auto f = std::make_shared<File>();
  f->m_who = who;
  f->m_source = data;
  f->m_sourceSize = size;
  out = Ptr<File>(f);
  return res::kSuccess;
}

Result File::Open() {
  if (Result r = HookResult("Open")) return r;
  if (m_open) return res::kAlreadyOpen;
  // A new file gets a fresh tree at each Open, so a reopened one starts again without the mobs
  // added before.
  if (m_new) {
    Ptr<Object> root = NewObject(FileKindAaf512());
    Ptr<Object> header = NewObject(cls::Header());
    header->properties.push_back(Data(pid::kByteOrder, {0x49, 0x49}));
    header->properties.push_back(Data(pid::kLastModified, NowStamp()));
    Ptr<Object> content = NewObject(cls::ContentStorage());
    Property mobs;
    mobs.pid = pid::kMobs;
    mobs.form = sf::kStrongRefSet;
    mobs.name = StorageName("Mobs", pid::kMobs);
    // The set is keyed by the 32-byte mob id, the same length AddMob insists on.
    mobs.keyPid = pid::kMobId;
    mobs.keySize = 32;
    content->properties.push_back(std::move(mobs));
    header->properties.push_back(StrongRef(pid::kContent, "Content", content));
    header->properties.push_back(StrongRef(pid::kDictionary, "Dictionary", NewObject(cls::Dictionary())));
    header->properties.push_back(Data(pid::kVersion, {1, 1}));
    Property ids;
    ids.pid = pid::kIdentificationList;
    ids.form = sf::kStrongRefVector;
    ids.name = StorageName("IdentificationList", pid::kIdentificationList);
    // The one element has local key 0, so the high-water mark, the next key to hand out, is 1.
    ids.elements.push_back(IdentificationOf(m_who));
    ids.localKeys.push_back(0);
    ids.highWaterMark = 1;
    header->properties.push_back(std::move(ids));
    header->properties.push_back(Data(pid::kObjectModelVersion, {1, 0, 0, 0}));
    root->properties.push_back(StrongRef(pid::kRootMetaDictionary, "MetaDictionary", NewObject(cls::MetaDictionary())));
    root->properties.push_back(StrongRef(pid::kRootHeader, "Header", header));
    m_root = root;
  } else {
    Ptr<Object> root;
    // The source pointer is dropped after a successful read, so a file over an image can be opened
    // from it once; a later Open ends here.
    if (!m_source) return res::kNotAafFile;
    if (Result r = ReadImage(m_source, m_sourceSize, root)) return r;
    m_source = nullptr;  // read: no longer needed
    // Checked before the tree is adopted, because GetMobs and AddMob use the set without testing
    // for null.
    if (!MobSet(*root)) return res::kNotAafFile;
    m_root = root;
  }
  // A cached dictionary was made for the previous root and must not outlive the change of tree.
  m_dictionary.reset();
  m_open = true;
  return res::kSuccess;
}

Result File::Save() {
  if (Result r = HookResult("Save")) return r;
  if (!m_open) return res::kNotOpen;
  // Written into a local first, so a failed save leaves the bytes of the previous one in place.
  SavedImage image;
  if (Result r = WriteImage(*m_root, image)) return r;
  m_image = std::move(image);
  return res::kSuccess;
}

// Does not save. The tree stays reachable through Root, and changes since the last Save are not in
// the image that becomes readable now.
Result File::Close() {
  if (Result r = HookResult("Close")) return r;
  if (!m_open) return res::kNotOpen;
  m_open = false;
  return res::kSuccess;
}

Result File::GetSize(uint64_t& size) const {
  if (Result r = HookResult("GetSize")) return r;
  if (m_open) return res::kAlreadyOpen;
  size = m_image.size();
  return res::kSuccess;
}

Result File::ReadAt(uint8_t* buffer, uint64_t size, uint64_t position) const {
  if (Result r = HookResult("ReadAt")) return r;
  if (!buffer) return res::kNullParam;
  if (m_open) return res::kAlreadyOpen;
  // Comparing the remainder avoids overflow in position + size. With 1000 bytes stored, 200 bytes
  // at 900 are refused since only 100 remain, while zero bytes at 1000 succeed.
  if (position > m_image.size() || m_image.size() - position < size) return res::kBadSize;
  if (size) std::memcpy(buffer, m_image.data() + position, size);
  return res::kSuccess;
}

Result File::TakeImage(std::unique_ptr<uint8_t[]>& bytes, uint64_t& size) {
  if (Result r = HookResult("ReadAt")) return r;
  if (m_open) return res::kAlreadyOpen;
  if (!m_image.data()) return res::kBadSize;
  // The size is taken before Release gives the array away.
  size = m_image.size();
  bytes = m_image.Release();
  return res::kSuccess;
}

Result File::GetHeader(Ptr<Object>& header) const {
  if (Result r = HookResult("GetHeader")) return r;
  if (!m_open) return res::kNotOpen;
  const Property* h = m_root->Find(pid::kRootHeader);
  if (!h || !h->object) return res::kNotAafFile;
  header = h->object;
  return res::kSuccess;
}

Result File::GetDictionary(Ptr<Object>& dictionary) const {
  if (Result r = HookResult("GetDictionary")) return r;
  Ptr<Object> header;
  // GetHeader does the open check, and its own failure hook applies here as well.
  if (Result r = GetHeader(header)) return r;
  const Property* d = header->Find(pid::kDictionary);
  if (!d || !d->object) return res::kPropNotPresent;
  dictionary = d->object;
  return res::kSuccess;
}

Result File::GetDictionary(Ptr<Dictionary>& dictionary) {
  if (Result r = HookResult("GetDictionary")) return r;
  if (!m_open) return res::kNotOpen;
  // Made on first use and shared by later callers until the next Open.
  if (!m_dictionary) m_dictionary = Ptr<Dictionary>(std::make_shared<Dictionary>(m_root));
  dictionary = m_dictionary;
  return res::kSuccess;
}

Result File::GetMobs(MobKind kind, std::vector<Ptr<Object>>& mobs) const {
  if (Result r = HookResult("GetMobs")) return r;
  if (!m_open) return res::kNotOpen;
  const Auid want = kind == MobKind::Master        ? cls::MasterMob()
                    : kind == MobKind::Composition ? cls::CompositionMob()
                                                   : cls::SourceMob();
  mobs.clear();
  for (const auto& m : MobSet(*m_root)->elements)
    if (m->classId == want) mobs.push_back(m);
  return res::kSuccess;
}

Result File::AddMob(const Ptr<Object>& mob) {
  if (Result r = HookResult("AddMob")) return r;
  if (!m_open) return res::kNotOpen;
  const Property* id = mob ? mob->Find(pid::kMobId) : nullptr;
  if (!id || id->data.size() != 32) return res::kInvalidObject;
  Property* set = MobSet(*m_root);
  // A linear search over the keys, so adding many mobs costs quadratic time in all.
  for (const auto& key : set->keys)
    if (key == id->data) return res::kDuplicateMobId;
  // The four lists run in parallel, index for index, and must grow together. The local key names
  // the element's storage, so it comes from the high-water mark and not from the element count.
  set->elements.push_back(mob);
  set->keys.push_back(id->data);
  set->referenceCounts.push_back(1);
  set->localKeys.push_back(set->highWaterMark++);
  return res::kSuccess;
}

}  // namespace aaf
