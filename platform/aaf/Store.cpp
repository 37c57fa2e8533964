// Objects to and from MS-OLE compound documents, in the AAF object layout:
// an object is a storage whose class id is its class; its "properties"
// stream holds a byte-order mark ('L'), the format version, the entry count
// and (pid, stored form, length) per entry, then the values. A strong
// reference's value names the child storage; a vector or set names the
// collection, whose elements are the storages "<name>{<hex key>}" listed by
// the stream "<name> index".

#include <gsf/gsf.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <set>

#include "platform/aaf/Aaf.h"
#include "platform/aaf/Cfb.h"
#include "platform/unicode/Unicode.h"

namespace aaf {
namespace {

constexpr uint8_t kLittleEndian = 0x4C;
// Written into each properties stream; the reader checks the byte-order mark and does not look at
// this byte.
constexpr uint8_t kFormatVersion = 0x20;

// Owns one GObject reference and drops it at scope end, so early error returns need no cleanup.
// Copying is disabled because two holders would release the same reference twice.
struct GObj {
  void* p = nullptr;
  explicit GObj(void* o) : p(o) {}
  ~GObj() {
    if (p) g_object_unref(p);
  }
  GObj(const GObj&) = delete;
  GObj& operator=(const GObj&) = delete;
};

// A fresh array of several megabytes (a stream, an image) is asked to be
// backed by huge pages where the system offers them: filling it then takes a
// few page faults instead of one per 4 KiB. Memory already in use is left as
// it is.
void AdviseLargeArray(void* p, size_t n) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (n < 2 * kHuge) return;
  // Shrinks the range to the whole 2 MiB pages inside the array, so neighbouring memory is not
  // touched. An array of 5 MiB starting at 1 MiB is advised from 2 to 6 MiB. The result is ignored
  // since this is only a hint.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A large array's length rounded up to whole huge pages, less what the
// allocator puts before it: mapped on its own, it then takes whole huge
// pages; and freed, it leaves the allocator's threshold for handing memory
// back above what a stream read and an image written together hold, so a
// second save reuses the memory of the first.
uint64_t LargeArraySize(uint64_t n) {
  constexpr uint64_t kHuge = uint64_t{2} << 20, kHead = 32;
  // Below 4 MiB the length is unchanged. For 5 MiB the result is 6 MiB less 32 bytes; it is never
  // smaller than the length asked for.
  return n < 2 * kHuge ? n : (n + kHead + kHuge - 1) / kHuge * kHuge - kHead;
}

std::string Utf8(std::u16string_view s) { return qvn::unicode::Utf16ToUtf8(s); }

std::u16string Utf16(const char* s) { return qvn::unicode::Utf8ToUtf16(s); }

uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before shifting, as a top byte moved by 24 as an int could reach the sign
// bit. Callers must have checked that four bytes are there.
uint32_t Rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Wr16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Wr32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A zero-terminated UTF-16 name that fills the value exactly.
bool ParseName(const std::vector<uint8_t>& v, std::u16string& out) {
  // At least one character and the terminator, at most 1023 characters and the terminator. A zero
  // before the last unit is refused, so 41 00 00 00 gives "A" but 41 00 00 00 00 00 fails.
  if (v.size() < 4 || v.size() % 2 || v.size() > 2 * 1024) return false;
  out.clear();
  for (size_t i = 0; i + 2 < v.size(); i += 2) {
    char16_t c = Rd16(&v[i]);
    if (c == 0) return false;
    out += c;
  }
  return Rd16(&v[v.size() - 2]) == 0;
}
std::vector<uint8_t> NameValue(const std::u16string& name) {
  std::vector<uint8_t> v;
  for (char16_t c : name) Wr16(v, c);
  Wr16(v, 0);
  return v;
}

// Key 0x1a in collection "Mobs-1901" gives "Mobs-1901{1a}", without padding. Reader and Writer
// both find element storages by this spelling, so it must stay the same for both.
std::u16string ElementName(const std::u16string& coll, uint32_t key) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "{%x}", key);
  return coll + Utf16(buf);
}

// The first eight bytes are three little-endian fields and the last eight are copied in order;
// ToClsid is the exact inverse.
Auid FromClsid(const uint8_t* b) {
  Auid a;
  a.data1 = Rd32(b);
  a.data2 = Rd16(b + 4);
  a.data3 = Rd16(b + 6);
  std::memcpy(a.data4.data(), b + 8, 8);
  return a;
}
void ToClsid(const Auid& a, uint8_t* b) {
  std::vector<uint8_t> v;
  Wr32(v, a.data1);
  Wr16(v, a.data2);
  Wr16(v, a.data3);
  std::memcpy(b, v.data(), 8);
  std::memcpy(b + 8, a.data4.data(), 8);
}

// Rebuilds the tree by recursion, one Read per storage. The depth is passed down, while the object
// count is a member and runs over the whole tree, so one Reader serves one image.
class Reader {
 public:
  Result Read(GsfInfile* dir, uint32_t depth, Ptr<Object>& out);

 private:
  Result ReadStream(GsfInfile* dir, const std::u16string& name, std::vector<uint8_t>& out, bool& found);
  Result ReadChild(GsfInfile* dir, const std::u16string& name, uint32_t depth, Ptr<Object>& out);
  Result ReadCollection(GsfInfile* dir, Property& p, uint32_t depth, std::set<std::u16string>& used);
  uint32_t m_objects = 0;
};

// An absent stream is a success with found left false; callers that need the stream turn that into
// an error themselves.
Result Reader::ReadStream(GsfInfile* dir, const std::u16string& name, std::vector<uint8_t>& out, bool& found) {
  found = false;
  GsfInput* in = gsf_infile_child_by_name(dir, Utf8(name).c_str());
  if (!in) return res::kSuccess;
  GObj hold(in);
  // A child that reports a child count of zero or more is a storage, not a stream.
  if (GSF_IS_INFILE(in) && gsf_infile_num_children(GSF_INFILE(in)) >= 0) return res::kNotAafFile;
  gsf_off_t size = gsf_input_size(in);
  // The limit is applied before reserving, so a size stated by the image cannot ask for more than
  // kMaxImage.
  if (size < 0 || static_cast<uint64_t>(size) > kMaxImage) return res::kNotAafFile;
  // In pieces from libgsf's own buffer: no zero fill of the whole stream first.
  out.clear();
  out.reserve(static_cast<size_t>(size));
  // Must come after reserve and before the first byte is copied, while the new memory is still
  // untouched.
  AdviseLargeArray(out.data(), out.capacity());
  constexpr size_t kPiece = 64 * 1024;
  for (size_t left = static_cast<size_t>(size); left > 0;) {
    const size_t n = std::min(kPiece, left);
    // With a null buffer libgsf returns a pointer into its own memory, good only until the next
    // read, so each piece is copied at once. A stream of 150000 bytes comes as 65536, 65536 and
    // 18928.
    const guint8* piece = gsf_input_read(in, n, nullptr);
    if (!piece) return res::kNotAafFile;
    out.insert(out.end(), piece, piece + n);
    left -= n;
  }
  found = true;
  return res::kSuccess;
}

// Unlike ReadStream, a missing child is an error here, because some property or index has named
// it.
Result Reader::ReadChild(GsfInfile* dir, const std::u16string& name, uint32_t depth, Ptr<Object>& out) {
  GsfInput* in = gsf_infile_child_by_name(dir, Utf8(name).c_str());
  if (!in) return res::kNotAafFile;
  GObj hold(in);
  if (!GSF_IS_INFILE(in) || gsf_infile_num_children(GSF_INFILE(in)) < 0) return res::kNotAafFile;
  return Read(GSF_INFILE(in), depth + 1, out);
}

Result Reader::ReadCollection(GsfInfile* dir, Property& p, uint32_t depth, std::set<std::u16string>& used) {
  std::vector<uint8_t> idx;
  bool found = false;
  const std::u16string indexName = p.name + u" index";
  if (Result r = ReadStream(dir, indexName, idx, found); r || !found) return r ? r : res::kNotAafFile;
  used.insert(indexName);
  const bool isSet = p.form == sf::kStrongRefSet;
  // The index starts with the count, high-water mark and last free key, 12 bytes; a set adds a
  // 2-byte key property id and a 1-byte key size.
  size_t head = isSet ? 15 : 12;
  if (idx.size() < head) return res::kNotAafFile;
  uint32_t count = Rd32(&idx[0]);
  p.highWaterMark = Rd32(&idx[4]);
  p.lastFree = Rd32(&idx[8]);
  size_t entry = 4;
  if (isSet) {
    p.keyPid = Rd16(&idx[12]);
    p.keySize = idx[14];
    // A set entry is the local key, a reference count and the key itself, so 32-byte mob ids make
    // entries of 40 bytes.
    entry = 8 + p.keySize;
  }
  // Dividing the space that is left avoids overflow in count * entry. A set index of 95 bytes with
  // 40-byte entries has room for (95 - 15) / 40 = 2.
  if (count > kMaxCollection || (idx.size() - head) / entry < count) return res::kNotAafFile;
  std::set<uint32_t> seen;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = &idx[head + i * entry];
    uint32_t key = Rd32(e);
    // Local keys name the storages, so a repeated key would read one storage as two elements.
    if (!seen.insert(key).second) return res::kNotAafFile;
    p.localKeys.push_back(key);
    if (isSet) {
      p.referenceCounts.push_back(Rd32(e + 4));
      p.keys.emplace_back(e + 8, e + 8 + p.keySize);
    }
    std::u16string elem = ElementName(p.name, key);
    Ptr<Object> o;
    if (Result r = ReadChild(dir, elem, depth, o)) return r;
    used.insert(elem);
    p.elements.push_back(o);
  }
  return res::kSuccess;
}

Result Reader::Read(GsfInfile* dir, uint32_t depth, Ptr<Object>& out) {
  // Bounds both the recursion and the total work, however the storages are nested.
  if (depth > kMaxDepth || ++m_objects > kMaxObjects) return res::kNotAafFile;
  auto obj = std::make_shared<Object>();
  uint8_t clsid[16] = {};
  if (GSF_IS_INFILE_MSOLE(dir)) gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(dir), clsid);
  obj->classId = FromClsid(clsid);

  std::vector<uint8_t> ps;
  bool found = false;
  if (Result r = ReadStream(dir, u"properties", ps, found); r || !found) return r ? r : res::kNotAafFile;
  // Collects the children that properties account for; what is not in here by the end becomes an
  // extra stream or storage.
  std::set<std::u16string> used{u"properties"};
  if (ps.size() < 4 || ps[0] != kLittleEndian) return res::kNotAafFile;
  uint16_t count = Rd16(&ps[2]);
  // Ensures the whole entry table is present before it is walked, and that off below starts within
  // the stream.
  if ((ps.size() - 4) / 6 < count) return res::kNotAafFile;
  // Values follow the table back to back in entry order, so with two entries the first value
  // begins at byte 16. off never passes the end, which keeps the subtraction in the loop from
  // wrapping.
  size_t off = 4 + static_cast<size_t>(count) * 6;
  std::set<uint16_t> pids;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = &ps[4 + i * 6];
    Property p;
    p.pid = Rd16(e);
    p.form = Rd16(e + 2);
    uint16_t len = Rd16(e + 4);
    if (!pids.insert(p.pid).second || ps.size() - off < len) return res::kNotAafFile;
    p.data.assign(ps.begin() + static_cast<std::ptrdiff_t>(off), ps.begin() + static_cast<std::ptrdiff_t>(off + len));
    off += len;
    switch (p.form) {
      case sf::kStrongRef:
        // A child already taken is refused, so a strong reference cannot share the storage of an
        // earlier property.
        if (!ParseName(p.data, p.name) || used.count(p.name)) return res::kNotAafFile;
        if (Result r = ReadChild(dir, p.name, depth, p.object)) return r;
        used.insert(p.name);
        break;
      case sf::kStrongRefVector:
      case sf::kStrongRefSet:
        if (!ParseName(p.data, p.name)) return res::kNotAafFile;
        if (Result r = ReadCollection(dir, p, depth, used)) return r;
        break;
      case sf::kDataStream: {
        std::vector<uint8_t> nameBytes;
        if (p.data.empty()) return res::kNotAafFile;
        // The first byte is a byte-order mark, which stays in p.data so that the writer can put it
        // back; the name follows it.
        nameBytes.assign(p.data.begin() + 1, p.data.end());
        if (!ParseName(nameBytes, p.name)) return res::kNotAafFile;
        if (Result r = ReadStream(dir, p.name, p.stream, found); r || !found) return r ? r : res::kNotAafFile;
        used.insert(p.name);
        break;
      }
      // Other forms, known or not, keep their raw value bytes, and the writer stores them
      // unchanged.
      default:
        break;
    }
    obj->properties.push_back(std::move(p));
  }
  // Whatever else the storage holds is kept as it is.
  int n = gsf_infile_num_children(dir);
  for (int i = 0; i < n; ++i) {
    const char* cname = gsf_infile_name_by_index(dir, i);
    if (!cname) return res::kNotAafFile;
    std::u16string name = Utf16(cname);
    if (used.count(name)) continue;
    GsfInput* in = gsf_infile_child_by_index(dir, i);
    if (!in) return res::kNotAafFile;
    GObj hold(in);
    if (GSF_IS_INFILE(in) && gsf_infile_num_children(GSF_INFILE(in)) >= 0) {
      Ptr<Object> o;
      // An extra storage is parsed as an object too, so it needs a valid properties stream of its
      // own or the whole read fails.
      if (Result r = Read(GSF_INFILE(in), depth + 1, o)) return r;
      obj->extraStorages[name] = o;
    } else {
      std::vector<uint8_t> bytes;
      if (Result r = ReadStream(dir, name, bytes, found); r || !found) return r ? r : res::kNotAafFile;
      obj->extraStreams[name] = std::move(bytes);
    }
  }
  // Set only at the end, so a failure anywhere below leaves the caller without a partial tree.
  out = Ptr<Object>(obj);
  return res::kSuccess;
}

// The names of one storage's children: at most 31 characters and unique as
// the compound document compares them (case-blind), or the image would not
// read back.
class ChildNames {
 public:
  bool Claim(const std::u16string& name) {
    if (name.empty() || name.size() > 31) return false;
    // Folds only a to z for the comparison, so "Content-3b03" and "CONTENT-3B03" collide. The
    // caller's spelling is what gets written.
    std::u16string key = name;
    for (char16_t& c : key)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return m_names.insert(key).second;
  }

 private:
  std::set<std::u16string> m_names;
};

// The mirror of Reader. A tree that cannot be represented, such as one with a null child, a
// clashing name or an oversized value, gives false, and WriteImage drops the whole image.
class Writer {
 public:
  bool Write(GsfOutfile* dir, const Object& o, uint32_t depth);

 private:
  static bool PutStream(GsfOutfile* dir, const std::u16string& name, const std::vector<uint8_t>& bytes);
  bool PutChild(GsfOutfile* dir, const std::u16string& name, const Object& o, uint32_t depth);
};

bool Writer::PutStream(GsfOutfile* dir, const std::u16string& name, const std::vector<uint8_t>& bytes) {
  GsfOutput* out = gsf_outfile_new_child(dir, Utf8(name).c_str(), FALSE);
  if (!out) return false;
  GObj hold(out);
  // In sector-sized pieces: libgsf's writer is far slower given one large block.
  bool ok = true;
  constexpr size_t kPiece = 4096;
  for (size_t at = 0; ok && at < bytes.size(); at += kPiece)
    ok = gsf_output_write(out, std::min(kPiece, bytes.size() - at), bytes.data() + at);
  // Close stands first so that it runs even after a failed write; PutChild and WriteImage keep the
  // same order.
  return gsf_output_close(out) && ok;
}

bool Writer::PutChild(GsfOutfile* dir, const std::u16string& name, const Object& o, uint32_t depth) {
  GsfOutput* out = gsf_outfile_new_child(dir, Utf8(name).c_str(), TRUE);
  if (!out) return false;
  GObj hold(out);
  bool ok = Write(GSF_OUTFILE(out), o, depth + 1);
  return gsf_output_close(out) && ok;
}

bool Writer::Write(GsfOutfile* dir, const Object& o, uint32_t depth) {
  if (depth > kMaxDepth) return false;
  uint8_t clsid[16];
  ToClsid(o.classId, clsid);
  gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(dir), clsid);
  // The table precedes all the values in the stream, so the two are gathered apart in one pass and
  // joined afterwards.
  std::vector<uint8_t> head, values;
  head.push_back(kLittleEndian);
  head.push_back(kFormatVersion);
  Wr16(head, static_cast<uint16_t>(o.properties.size()));
  for (const Property& p : o.properties) {
    // Kept as is for plain data only. For references and streams the value is made again from the
    // name, so renaming the property is enough.
    std::vector<uint8_t> v = p.data;
    switch (p.form) {
      case sf::kStrongRef:
      case sf::kStrongRefVector:
      case sf::kStrongRefSet:
        v = NameValue(p.name);
        break;
      case sf::kDataStream:
        v = NameValue(p.name);
        v.insert(v.begin(), p.data.empty() ? kLittleEndian : p.data[0]);
        break;
      default:
        break;
    }
    // The table stores the length in 16 bits; a longer value fails the write instead of being cut.
    if (v.size() > 0xFFFF) return false;
    Wr16(head, p.pid);
    Wr16(head, p.form);
    Wr16(head, static_cast<uint16_t>(v.size()));
    values.insert(values.end(), v.begin(), v.end());
  }
  head.insert(head.end(), values.begin(), values.end());
  ChildNames names;
  if (!names.Claim(u"properties") || !PutStream(dir, u"properties", head)) return false;
  for (const Property& p : o.properties) {
    switch (p.form) {
      case sf::kStrongRef:
        if (!p.object || !names.Claim(p.name) || !PutChild(dir, p.name, *p.object, depth)) return false;
        break;
      case sf::kStrongRefVector:
      case sf::kStrongRefSet: {
        const bool isSet = p.form == sf::kStrongRefSet;
        std::vector<uint8_t> idx;
        Wr32(idx, static_cast<uint32_t>(p.elements.size()));
        Wr32(idx, p.highWaterMark);
        Wr32(idx, p.lastFree);
        if (isSet) {
          Wr16(idx, p.keyPid);
          idx.push_back(p.keySize);
        }
        for (size_t i = 0; i < p.elements.size(); ++i) {
          // Each element needs a local key, as its storage name comes from it. This pass finishes
          // before the elements are written, so the loop below can use keys and pointers
          // unchecked.
          if (i >= p.localKeys.size() || !p.elements[i]) return false;
          Wr32(idx, p.localKeys[i]);
          if (isSet) {
            // Sets built without counts or keys still get full entries: a missing count is written
            // as 1 and a missing key as zeros.
            Wr32(idx, i < p.referenceCounts.size() ? p.referenceCounts[i] : 1);
            std::vector<uint8_t> key = i < p.keys.size() ? p.keys[i] : std::vector<uint8_t>{};
            // Pads or cuts the key to the size stated in the index head, since the reader steps
            // through entries of one fixed width.
            key.resize(p.keySize);
            idx.insert(idx.end(), key.begin(), key.end());
          }
        }
        if (!names.Claim(p.name + u" index") || !PutStream(dir, p.name + u" index", idx)) return false;
        for (size_t i = 0; i < p.elements.size(); ++i) {
          const std::u16string element = ElementName(p.name, p.localKeys[i]);
          if (!names.Claim(element) || !PutChild(dir, element, *p.elements[i], depth)) return false;
        }
        break;
      }
      case sf::kDataStream:
        if (!names.Claim(p.name) || !PutStream(dir, p.name, p.stream)) return false;
        break;
      default:
        break;
    }
  }
  // Extras claim their names last, so one that clashes with a property's child fails the write
  // instead of replacing it.
  for (const auto& [name, bytes] : o.extraStreams)
    if (!names.Claim(name) || !PutStream(dir, name, bytes)) return false;
  for (const auto& [name, child] : o.extraStorages)
    if (!child || !names.Claim(name) || !PutChild(dir, name, *child, depth)) return false;
  return true;
}

// The writer's sink: one array, sized beforehand from the tree, that the
// compound document is written into at the writer's offsets (it seeks back to
// finish the header). A write past the end grows the array; a gap left by a
// seek past the end reads as zeros.
struct SinkBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;
  size_t size = 0;  // the furthest byte written
  bool Fit(uint64_t end) {
    if (end <= capacity) return true;
    // This limit also keeps the doubling below from overflowing, because capacity is smaller than
    // end at this point.
    if (end > SIZE_MAX / 2) return false;
    // Doubling keeps repeated small overruns cheap: with a capacity of 1000, a write ending at
    // 1001 gives 2000.
    const size_t grown = std::max(static_cast<size_t>(end), 2 * capacity);
    std::unique_ptr<uint8_t[]> next(new (std::nothrow) uint8_t[grown]);
    if (!next) return false;
    AdviseLargeArray(next.get(), grown);
    // Only the written part is carried over; the rest of the new array is uninitialised, which is
    // why SinkWrite must clear gaps itself.
    if (size) std::memcpy(next.get(), bytes.get(), size);
    bytes = std::move(next);
    capacity = grown;
    return true;
  }
};

// GObject casts between this struct and its base, so the GsfOutput must be the first member; the
// same holds for the class struct.
struct ImageSink {
  GsfOutput output;
  SinkBuffer* buffer;
};
struct ImageSinkClass {
  GsfOutputClass outputClass;
};

gboolean SinkWrite(GsfOutput* output, size_t n, const guint8* data) {
  SinkBuffer* b = reinterpret_cast<ImageSink*>(output)->buffer;
  const gsf_off_t at = output->cur_offset;
  // Limiting n first keeps at + n from wrapping. The buffer is null until NewImageSink sets it.
  if (!b || at < 0 || n > SIZE_MAX / 2 || !b->Fit(static_cast<uint64_t>(at) + n))
    return gsf_output_set_error(output, 0, "no room for the image");
  const size_t offset = static_cast<size_t>(at);
  // With 100 bytes written and a write at 512, bytes 100 to 511 are cleared, so no uninitialised
  // memory ends up in the image.
  if (offset > b->size) std::memset(b->bytes.get() + b->size, 0, offset - b->size);
  std::memcpy(b->bytes.get() + offset, data, n);
  // Going back to rewrite the header must not shorten the image, hence the maximum.
  b->size = std::max(b->size, offset + n);
  return TRUE;
}
gboolean SinkSeek(GsfOutput*, gsf_off_t, GSeekType) { return TRUE; }  // the base keeps the offset
// Nothing to release: the buffer belongs to WriteImage, which takes the bytes after closing.
gboolean SinkClose(GsfOutput*) { return TRUE; }
void SinkClassInit(gpointer cls, gpointer) {
  auto* c = static_cast<GsfOutputClass*>(cls);
  c->Write = SinkWrite;
  c->Seek = SinkSeek;
  c->Close = SinkClose;
}
GType ImageSinkType() {
  // A GObject type name can be registered once per process; the static local does so on first use,
  // also when threads race.
  static const GType type = g_type_register_static_simple(GSF_OUTPUT_TYPE, "QvnAafImageSink", sizeof(ImageSinkClass),
                                                          SinkClassInit, sizeof(ImageSink), nullptr, GTypeFlags{});
  return type;
}
GsfOutput* NewImageSink(SinkBuffer& buffer) {
  auto* sink = static_cast<ImageSink*>(g_object_new(ImageSinkType(), nullptr));
  // Borrowed, so the buffer must outlive the sink. WriteImage declares it first, which destroys it
  // last.
  if (sink) sink->buffer = &buffer;
  return reinterpret_cast<GsfOutput*>(sink);
}

// What the writer lays out for a tree, counted as libgsf lays it: streams of
// 4096 bytes or more in 512-byte sectors, smaller ones in 64-byte mini
// sectors, 128 bytes of directory per entry.
class Layout {
 public:
  // Follows Writer::Write stream by stream without writing, so a change to the stored layout
  // belongs in both. An estimate that is too low costs a larger array and a copy, not a wrong
  // image.
  void Visit(const Object& o, uint32_t depth) {
    if (depth > kMaxDepth) return;
    uint64_t props = 4;
    for (const Property& p : o.properties) {
      props += 6;
      switch (p.form) {
        case sf::kStrongRef:
        case sf::kStrongRefVector:
        case sf::kStrongRefSet: props += 2 * (p.name.size() + 1); break;
        case sf::kDataStream: props += 1 + 2 * (p.name.size() + 1); break;
        default: props += p.data.size(); break;
      }
    }
    Stream(props);
    for (const Property& p : o.properties) {
      switch (p.form) {
        case sf::kStrongRef:
          if (p.object) Storage(*p.object, depth);
          break;
        case sf::kStrongRefVector:
        case sf::kStrongRefSet: {
          const bool isSet = p.form == sf::kStrongRefSet;
          // Same sizes as the index the writer builds: 12 or 15 bytes of head, then 4 bytes per
          // element, or 8 plus the key size in a set.
          Stream((isSet ? 15 : 12) + p.elements.size() * (isSet ? 8 + uint64_t{p.keySize} : 4));
          for (const auto& e : p.elements)
            if (e) Storage(*e, depth);
          break;
        }
        case sf::kDataStream: Stream(p.stream.size()); break;
        default: break;
      }
    }
    for (const auto& [name, bytes] : o.extraStreams) Stream(bytes.size());
    for (const auto& [name, child] : o.extraStorages)
      if (child) Storage(*child, depth);
  }
  uint64_t Bound() const {
    auto sectors = [](uint64_t bytes) { return (bytes + 511) / 512; };
    // Big streams, the mini stream, its allocation table at 4 bytes per mini sector, and the
    // directory, each in whole sectors.
    const uint64_t data = m_big / 512 + sectors(m_mini) + sectors(4 * (m_mini / 64)) + sectors(128 * m_entries);
    // 128 entries a FAT sector, which lists the FAT and DIFAT sectors too.
    const uint64_t fat = (data + 125) / 126 + 1;
    // The header lists the first 109 FAT sectors and each DIFAT sector 127 more, so the 110th
    // brings in the first one.
    const uint64_t difat = fat > 109 ? (fat - 109 + 126) / 127 : 0;
    return 512 * (1 + data + fat + difat);
  }

 private:
  void Storage(const Object& o, uint32_t depth) {
    ++m_entries;
    Visit(o, depth + 1);
  }
  void Stream(uint64_t n) {
    ++m_entries;
    // 5000 bytes count as 5120 in big sectors and 100 bytes as 128 in mini sectors; an empty
    // stream costs only its directory entry.
    if (n >= 4096)
      m_big += (n + 511) / 512 * 512;
    else
      m_mini += (n + 63) / 64 * 64;
  }
  uint64_t m_big = 0, m_mini = 0, m_entries = 1;  // the root's entry
};

}  // namespace

uint64_t ImageSizeBound(const Object& root) {
  Layout layout;
  layout.Visit(root, 0);
  return layout.Bound();
}

Result ReadImage(const uint8_t* data, uint64_t size, Ptr<Object>& root) {
  root.reset();
  // A compound document has a 512-byte header, so anything shorter cannot be one.
  if (!data || size < 512 || size > kMaxImage) return res::kNotAafFile;
  // Runs before libgsf is given the bytes, so an image refused here never reaches its parser.
  if (!CheckCompoundDocument(data, size)) return res::kNotAafFile;
  // FALSE leaves the bytes with the caller. The tree copies what it keeps, so they are needed only
  // during this call.
  GsfInput* in = gsf_input_memory_new(data, static_cast<gsf_off_t>(size), FALSE);
  if (!in) return res::kNoMemory;
  GObj holdIn(in);
  GError* err = nullptr;
  GsfInfile* ole = gsf_infile_msole_new(in, &err);
  if (err) g_error_free(err);
  if (!ole) return res::kNotAafFile;
  GObj holdOle(ole);
  uint8_t clsid[16] = {};
  gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole), clsid);
  // The root storage's class id tells the file kind; a compound document of another kind is turned
  // away before any object is read.
  if (FromClsid(clsid) != FileKindAaf512()) return res::kNotAafFile;
  Reader reader;
  return reader.Read(ole, 0, root);
}

Result WriteImage(const Object& root, SavedImage& image) { return WriteImage(root, image, ImageSizeBound(root)); }

Result WriteImage(const Object& root, SavedImage& image, uint64_t reserve) {
  image.reset();
  SinkBuffer buffer;
  // The reserve is only a starting size: zero skips it, and the sink grows when more is needed.
  if (reserve > 0 && !buffer.Fit(LargeArraySize(reserve))) return res::kNoMemory;
  GsfOutput* sink = NewImageSink(buffer);
  if (!sink) return res::kNoMemory;
  GObj holdSink(sink);
  bool ok;
  {
    GsfOutfile* ole = gsf_outfile_msole_new_full(sink, 512, 64);
    if (!ole) return res::kNoMemory;
    GObj holdOle(ole);
    Writer writer;
    ok = writer.Write(ole, root, 0);
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
  }
  // The furthest byte stored must agree with the size libgsf reports, or the array would not hold
  // the whole image.
  if (!ok || buffer.size != static_cast<uint64_t>(gsf_output_size(sink))) return res::kInvalidObject;
  // Reached only on success; after a failure the image stays as empty as the reset at the top left
  // it.
  image.m_bytes = std::move(buffer.bytes);
  image.m_size = buffer.size;
  return res::kSuccess;
}

// Goes through a SavedImage and copies it, so both exist at once for a moment; callers with large
// images can avoid that with the other overload.
Result WriteImage(const Object& root, std::vector<uint8_t>& image) {
  image.clear();
  SavedImage saved;
  if (Result r = WriteImage(root, saved)) return r;
  if (saved.size()) image.assign(saved.data(), saved.data() + saved.size());
  return res::kSuccess;
}

}  // namespace aaf
