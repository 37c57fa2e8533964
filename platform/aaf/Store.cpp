// Objects to and from MS-OLE compound documents, in the AAF object layout:
// an object is a storage whose class id is its class; its "properties"
// stream holds a byte-order mark ('L'), the format version, the entry count
// and (pid, stored form, length) per entry, then the values. A strong
// reference's value names the child storage; a vector or set names the
// collection, whose elements are the storages "<name>{<hex key>}" listed by
// the stream "<name> index".

#include <gsf/gsf.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/aaf/Aaf.h"
#include "platform/aaf/Cfb.h"

namespace aaf {
namespace {

constexpr uint8_t kLittleEndian = 0x4C;
constexpr uint8_t kFormatVersion = 0x20;

struct GObj {
  void* p = nullptr;
  explicit GObj(void* o) : p(o) {}
  ~GObj() {
    if (p) g_object_unref(p);
  }
  GObj(const GObj&) = delete;
  GObj& operator=(const GObj&) = delete;
};

std::string Utf8(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    uint32_t cp = c;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string Utf16(const char* s) {
  std::u16string out;
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  while (*u) {
    uint32_t cp = *u++;
    if (cp >= 0xE0 && u[0] && u[1]) {
      cp = ((cp & 0x0F) << 12) | ((u[0] & 0x3F) << 6) | (u[1] & 0x3F);
      u += 2;
    } else if (cp >= 0xC0 && u[0]) {
      cp = ((cp & 0x1F) << 6) | (u[0] & 0x3F);
      u += 1;
    }
    out += static_cast<char16_t>(cp);
  }
  return out;
}

uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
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

std::u16string ElementName(const std::u16string& coll, uint32_t key) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "{%x}", key);
  return coll + Utf16(buf);
}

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

class Reader {
 public:
  Result Read(GsfInfile* dir, uint32_t depth, Ptr<Object>& out);

 private:
  Result ReadStream(GsfInfile* dir, const std::u16string& name, std::vector<uint8_t>& out, bool& found);
  Result ReadChild(GsfInfile* dir, const std::u16string& name, uint32_t depth, Ptr<Object>& out);
  Result ReadCollection(GsfInfile* dir, Property& p, uint32_t depth, std::set<std::u16string>& used);
  uint32_t m_objects = 0;
};

Result Reader::ReadStream(GsfInfile* dir, const std::u16string& name, std::vector<uint8_t>& out, bool& found) {
  found = false;
  GsfInput* in = gsf_infile_child_by_name(dir, Utf8(name).c_str());
  if (!in) return res::kSuccess;
  GObj hold(in);
  if (GSF_IS_INFILE(in) && gsf_infile_num_children(GSF_INFILE(in)) >= 0) return res::kNotAafFile;
  gsf_off_t size = gsf_input_size(in);
  if (size < 0 || static_cast<uint64_t>(size) > kMaxImage) return res::kNotAafFile;
  // In pieces from libgsf's own buffer: no zero fill of the whole stream first.
  out.clear();
  out.reserve(static_cast<size_t>(size));
  constexpr size_t kPiece = 64 * 1024;
  for (size_t left = static_cast<size_t>(size); left > 0;) {
    const size_t n = std::min(kPiece, left);
    const guint8* piece = gsf_input_read(in, n, nullptr);
    if (!piece) return res::kNotAafFile;
    out.insert(out.end(), piece, piece + n);
    left -= n;
  }
  found = true;
  return res::kSuccess;
}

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
  size_t head = isSet ? 15 : 12;
  if (idx.size() < head) return res::kNotAafFile;
  uint32_t count = Rd32(&idx[0]);
  p.highWaterMark = Rd32(&idx[4]);
  p.lastFree = Rd32(&idx[8]);
  size_t entry = 4;
  if (isSet) {
    p.keyPid = Rd16(&idx[12]);
    p.keySize = idx[14];
    entry = 8 + p.keySize;
  }
  if (count > kMaxCollection || (idx.size() - head) / entry < count) return res::kNotAafFile;
  std::set<uint32_t> seen;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = &idx[head + i * entry];
    uint32_t key = Rd32(e);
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
  if (depth > kMaxDepth || ++m_objects > kMaxObjects) return res::kNotAafFile;
  auto obj = std::make_shared<Object>();
  uint8_t clsid[16] = {};
  if (GSF_IS_INFILE_MSOLE(dir)) gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(dir), clsid);
  obj->classId = FromClsid(clsid);

  std::vector<uint8_t> ps;
  bool found = false;
  if (Result r = ReadStream(dir, u"properties", ps, found); r || !found) return r ? r : res::kNotAafFile;
  std::set<std::u16string> used{u"properties"};
  if (ps.size() < 4 || ps[0] != kLittleEndian) return res::kNotAafFile;
  uint16_t count = Rd16(&ps[2]);
  if ((ps.size() - 4) / 6 < count) return res::kNotAafFile;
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
        nameBytes.assign(p.data.begin() + 1, p.data.end());
        if (!ParseName(nameBytes, p.name)) return res::kNotAafFile;
        if (Result r = ReadStream(dir, p.name, p.stream, found); r || !found) return r ? r : res::kNotAafFile;
        used.insert(p.name);
        break;
      }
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
      if (Result r = Read(GSF_INFILE(in), depth + 1, o)) return r;
      obj->extraStorages[name] = o;
    } else {
      std::vector<uint8_t> bytes;
      if (Result r = ReadStream(dir, name, bytes, found); r || !found) return r ? r : res::kNotAafFile;
      obj->extraStreams[name] = std::move(bytes);
    }
  }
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
    std::u16string key = name;
    for (char16_t& c : key)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return m_names.insert(key).second;
  }

 private:
  std::set<std::u16string> m_names;
};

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
  std::vector<uint8_t> head, values;
  head.push_back(kLittleEndian);
  head.push_back(kFormatVersion);
  Wr16(head, static_cast<uint16_t>(o.properties.size()));
  for (const Property& p : o.properties) {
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
          if (i >= p.localKeys.size() || !p.elements[i]) return false;
          Wr32(idx, p.localKeys[i]);
          if (isSet) {
            Wr32(idx, i < p.referenceCounts.size() ? p.referenceCounts[i] : 1);
            std::vector<uint8_t> key = i < p.keys.size() ? p.keys[i] : std::vector<uint8_t>{};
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
  for (const auto& [name, bytes] : o.extraStreams)
    if (!names.Claim(name) || !PutStream(dir, name, bytes)) return false;
  for (const auto& [name, child] : o.extraStorages)
    if (!child || !names.Claim(name) || !PutChild(dir, name, *child, depth)) return false;
  return true;
}

}  // namespace

Result ReadImage(const uint8_t* data, uint64_t size, Ptr<Object>& root) {
  root.reset();
  if (!data || size < 512 || size > kMaxImage) return res::kNotAafFile;
  if (!CheckCompoundDocument(data, size)) return res::kNotAafFile;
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
  if (FromClsid(clsid) != FileKindAaf512()) return res::kNotAafFile;
  Reader reader;
  return reader.Read(ole, 0, root);
}

SavedImage::~SavedImage() { reset(); }
SavedImage::SavedImage(SavedImage&& o) noexcept : m_output(o.m_output) { o.m_output = nullptr; }
SavedImage& SavedImage::operator=(SavedImage&& o) noexcept {
  if (this != &o) {
    reset();
    m_output = o.m_output;
    o.m_output = nullptr;
  }
  return *this;
}
void SavedImage::reset() {
  if (m_output) g_object_unref(m_output);
  m_output = nullptr;
}
const uint8_t* SavedImage::data() const {
  return m_output ? gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(m_output)) : nullptr;
}
uint64_t SavedImage::size() const {
  return m_output ? static_cast<uint64_t>(gsf_output_size(GSF_OUTPUT(m_output))) : 0;
}

Result WriteImage(const Object& root, SavedImage& image) {
  image.reset();
  GsfOutput* mem = gsf_output_memory_new();
  if (!mem) return res::kNoMemory;
  GObj holdMem(mem);
  GsfOutfile* ole = gsf_outfile_msole_new_full(mem, 512, 64);
  if (!ole) return res::kNoMemory;
  bool ok;
  {
    GObj holdOle(ole);
    Writer writer;
    ok = writer.Write(ole, root, 0);
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
  }
  if (!ok) return res::kInvalidObject;
  image.m_output = mem;
  holdMem.p = nullptr;  // the image keeps it
  return res::kSuccess;
}

Result WriteImage(const Object& root, std::vector<uint8_t>& image) {
  image.clear();
  SavedImage saved;
  if (Result r = WriteImage(root, saved)) return r;
  if (saved.size()) image.assign(saved.data(), saved.data() + saved.size());
  return res::kSuccess;
}

}  // namespace aaf
