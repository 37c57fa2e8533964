#include "platform/mxftk/mxftk.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include "vrkdatareader/mxf/vrkmxf/MxfModel.h"

namespace qvn::platform::mxftk {

namespace {

using namespace Vrk_Mxf;

constexpr uint64_t kMaxMetadata = 64u << 20;
constexpr uint64_t kMaxIndexItem = 64u << 20;
constexpr uint64_t kMaxRunIn = 65536;

struct Element {
  uint64_t valueOffset = 0;
  uint64_t length = 0;
};

class ErrorQueue {
 public:
  void Push(std::string s) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.push_back(std::move(s));
  }
  bool Any() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_errors.empty();
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_errors, {});
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_errors;
};

TrackKind KindOf(uint8_t k) {
  switch (k) {
    case 1: return TrackKind::Timecode;
    case 2: return TrackKind::Picture;
    case 3: return TrackKind::Sound;
    case 4: return TrackKind::Data;
    default: return TrackKind::Other;
  }
}

PackageInfo Describe(const CMXFPackage& pkg) {
  PackageInfo info;
  info.name = pkg.name;
  for (const auto& t : pkg.tracks) {
    TrackInfo ti;
    ti.editRate = t->editRate;
    ti.origin = t->origin;
    if (t->sequence && !t->sequence->components.empty()) {
      const CMXFSourceClip& c = *t->sequence->components.front();
      ti.kind = KindOf(c.kind);
      ti.start = c.start;
      int64_t total = 0;
      bool known = true;
      for (const auto& comp : t->sequence->components) {
        if (comp->duration < 0) known = false;
        total += comp->duration;
      }
      ti.duration = known ? total : -1;
    }
    info.tracks.push_back(ti);
  }
  return info;
}

class MxfFile : public IMxfFile {
 public:
  MxfFile(std::ifstream in, ErrorQueue& errors) : m_in(std::move(in)), m_errors(errors) {}

  bool Parse();

  std::string OperationalPatternName() const override { return m_opName; }
  bool IsGrowing() const override { return m_growing; }
  const PackageInfo& MaterialPackage() const override { return m_material; }
  const PackageInfo& SourcePackage() const override { return m_source; }
  const PictureInfo& Picture() const override { return m_picture; }
  const std::vector<SoundInfo>& Sounds() const override { return m_sounds; }
  int64_t EditUnitCount() const override { return static_cast<int64_t>(m_units.size()); }
  bool GetEditUnit(int64_t n, EditUnit& unit) const override {
    if (n < 0 || n >= EditUnitCount()) return false;
    unit = m_units[static_cast<size_t>(n)];
    return true;
  }
  int ReadEditUnit(int64_t n, std::vector<uint8_t>& bytes) override {
    EditUnit u;
    if (!GetEditUnit(n, u)) return -1;
    bytes.assign(u.size, 0);
    m_in.clear();
    m_in.seekg(static_cast<std::streamoff>(u.offset));
    m_in.read(reinterpret_cast<char*>(bytes.data()), u.size);
    const auto got = static_cast<size_t>(std::max<std::streamsize>(0, m_in.gcount()));
    if (got < u.size) {
      bytes.resize(got);
      return 1;
    }
    return 0;
  }
  int64_t DecodeStartOf(int64_t n) const override {
    auto it = m_index.find(n);
    if (it == m_index.end()) return -1;
    const int64_t at = n + it->second.keyFrameOffset;
    return at >= 0 ? at : -1;
  }

 private:
  bool ReadAt(uint64_t offset, void* p, size_t n) {
    m_in.clear();
    m_in.seekg(static_cast<std::streamoff>(offset));
    m_in.read(static_cast<char*>(p), static_cast<std::streamsize>(n));
    return static_cast<size_t>(m_in.gcount()) == n;
  }
  // Key and BER length at OFFSET; the value's offset out.
  bool ReadKlv(uint64_t offset, uint8_t* key, uint64_t& length, uint64_t& valueAt) {
    uint8_t b[25];
    const uint64_t avail = offset < m_size ? m_size - offset : 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(25, avail));
    if (n < 17 || !ReadAt(offset, b, n)) return false;
    std::memcpy(key, b, 16);
    const uint8_t* c = b + 16;
    uint64_t r = n - 16;
    length = ReadBerLengthAt(c, r);
    if (length == kBadLength) return false;
    valueAt = offset + static_cast<uint64_t>(c - b);
    return true;
  }
  bool ReadValue(uint64_t at, uint64_t len, uint64_t cap, std::vector<uint8_t>& out) {
    if (len > cap || at > m_size || len > m_size - at) return false;
    out.resize(static_cast<size_t>(len));
    return ReadAt(at, out.data(), out.size());
  }
  void ReadDescriptors(const std::vector<uint8_t>& md, const LocalTags& tags);

  std::ifstream m_in;
  ErrorQueue& m_errors;
  uint64_t m_size = 0;
  std::string m_opName;
  bool m_growing = true;
  PackageInfo m_material, m_source;
  PictureInfo m_picture;
  std::vector<SoundInfo> m_sounds;
  std::vector<EditUnit> m_units;
  std::map<int64_t, IndexEntry> m_index;
};

void MxfFile::ReadDescriptors(const std::vector<uint8_t>& md, const LocalTags&) {
  const uint8_t* c = md.data();
  uint64_t rem = md.size();
  while (rem > 16) {
    const uint8_t* key = c;
    c += 16;
    rem -= 16;
    const uint64_t len = ReadBerLengthAt(c, rem);
    if (len == kBadLength || len > rem) break;
    const bool mpeg2 = KeyEquals(key, Keys::Mpeg2VideoDescriptor);
    if ((mpeg2 || KeyEquals(key, Keys::CDCIDescriptor)) && !m_picture.present) {
      CDCIVideoInfo info;
      ReadPictureDescriptor(c, len, 0, info);
      m_picture.present = true;
      m_picture.mpeg2 = mpeg2;
      m_picture.width = info.width;
      m_picture.height = info.height;
      m_picture.aspect = info.aspect;
      m_picture.videoDataType = info.videoDataType;
    } else if (KeyEquals(key, Keys::GenericSoundDescriptor) || KeyEquals(key, Keys::AES3Descriptor) ||
               KeyEquals(key, Keys::WaveDescriptor)) {
      SoundInfo s;
      ForEachItem(c, len, [&](uint16_t tag, const uint8_t* v, uint64_t l) {
        auto be32 = [](const uint8_t* p) {
          return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        };
        if (tag == 0x3D03 && l == 8 && be32(v + 4) != 0) s.sampleRate = be32(v) / be32(v + 4);
        if (tag == 0x3D01 && l == 4) s.bitsPerSample = be32(v);
        if (tag == 0x3D07 && l == 4) s.channels = be32(v);
        return true;
      });
      m_sounds.push_back(s);
    }
    c += len;
    rem -= len;
  }
}

bool MxfFile::Parse() {
  m_in.seekg(0, std::ios::end);
  m_size = static_cast<uint64_t>(std::max<std::streamoff>(0, m_in.tellg()));
  // Header partition after any run-in.
  uint64_t at = 0;
  {
    std::vector<uint8_t> head;
    const uint64_t n = std::min<uint64_t>(m_size, kMaxRunIn + 16);
    if (!ReadValue(0, n, n, head)) return m_errors.Push("cannot read the file"), false;
    size_t i = 0;
    while (i + 14 <= head.size() && std::memcmp(head.data() + i, Keys::HeaderPartitionPack.data(), 14) != 0) ++i;
    if (i + 14 > head.size()) return m_errors.Push("no header partition"), false;
    at = i;
  }
  const uint32_t runIn = static_cast<uint32_t>(at);
  bool haveMetadata = false;
  std::vector<Element> pictures;
  CMXFPartition current;
  uint32_t editUnitByteCount = 0;
  while (at < m_size) {
    uint8_t key[16];
    uint64_t len = 0, valueAt = 0;
    if (!ReadKlv(at, key, len, valueAt)) break;
    if (valueAt > m_size || len > m_size - valueAt) break;  // a unit still being written
    std::vector<uint8_t> value;
    if (IsPartitionPackKey(key) && key[13] >= 2 && key[13] <= 4) {
      if (!ReadValue(valueAt, len, 4096, value) || !current.ReadPackValues(value.data(), len, runIn)) {
        m_errors.Push("bad partition pack");
        return false;
      }
      if (m_opName.empty() && at == runIn) {
        const uint8_t a = current.operationalPattern[0], b = current.operationalPattern[1];
        if (a >= 1 && a <= 3 && b >= 1 && b <= 3) m_opName = "OP" + std::to_string(a) + char('a' + b - 1);
        if (a == 0x10) m_opName = "OPAtom";
      }
      if (IsFooterPartitionKey(key)) m_growing = false;
      uint64_t next = valueAt + len;
      if (current.headerByteCount && !haveMetadata) {
        uint8_t fk[16];
        uint64_t fl = 0, fv = 0;
        if (ReadKlv(next, fk, fl, fv) && IsFillKey(fk)) next = fv + fl;
        std::vector<uint8_t> md;
        if (ReadValue(next, current.headerByteCount, kMaxMetadata, md)) {
          LocalTags& tags = current.localTags;
          tags.Reset();
          const uint8_t* c = md.data();
          uint64_t r = md.size();
          if (r >= 16 && KeyEquals(c, Keys::PrimerPack)) {
            c += 16;
            r -= 16;
            const uint64_t pl = ReadBerLengthAt(c, r);
            if (pl != kBadLength && pl <= r) current.ReadPrimerPack(c, pl);
          }
          CMXFPackage material, source;
          for (auto [pkg, k] : {std::pair{&material, &Keys::MaterialPackage}, std::pair{&source, &Keys::SourcePackage}}) {
            const uint8_t* s = md.data();
            uint64_t sr = md.size();
            if (!FindSetByKey(k->data(), s, sr)) continue;
            const uint64_t sl = ReadBerLengthAt(s, sr);
            if (sl == kBadLength || sl > sr) continue;
            pkg->ReadPackageSet(s, sl, tags);
            pkg->ResolveTracks(md.data(), md.size(), tags);
          }
          m_material = Describe(material);
          m_source = Describe(source);
          ReadDescriptors(md, tags);
          haveMetadata = true;
        }
        next += current.headerByteCount;
      }
      at = next;
      continue;
    }
    if (KeyEquals(key, Keys::IndexTableSegment)) {
      if (ReadValue(valueAt, len, kMaxIndexItem, value)) {
        CMXFPartition seg;
        seg.localTags = current.localTags;
        seg.ReadIndexSegment(value.data(), len);
        if (seg.editUnitByteCount) editUnitByteCount = seg.editUnitByteCount;
        for (size_t i = 0; i < seg.indexEntries.size(); ++i)
          m_index[static_cast<int64_t>(seg.indexStartPosition + i)] = seg.indexEntries[i];
      }
    } else if (IsEssenceElementKey(key) && (key[12] == 0x05 || key[12] == 0x15)) {
      pictures.push_back({valueAt, len});
    }
    at = valueAt + len;
  }
  if (!haveMetadata) return m_errors.Push("no header metadata"), false;

  // Frame-wrapped: one element a unit. Clip-wrapped: the units inside the
  // one element, from the index entries or a constant unit size.
  if (pictures.size() > 1) {
    for (const Element& e : pictures)
      m_units.push_back({e.valueOffset, static_cast<uint32_t>(std::min<uint64_t>(e.length, 0xFFFFFFFFu)), false});
  } else if (pictures.size() == 1) {
    const Element& e = pictures.front();
    if (!m_index.empty() && m_index.begin()->first == 0) {
      for (auto it = m_index.begin(); it != m_index.end(); ++it) {
        const uint64_t start = it->second.streamOffset;
        auto nx = std::next(it);
        const uint64_t end = nx == m_index.end() ? e.length : nx->second.streamOffset;
        if (start > end || end > e.length) break;
        m_units.push_back({e.valueOffset + start, static_cast<uint32_t>(end - start), false});
      }
    } else if (editUnitByteCount) {
      for (uint64_t o = 0; o + editUnitByteCount <= e.length; o += editUnitByteCount)
        m_units.push_back({e.valueOffset + o, editUnitByteCount, false});
    } else {
      m_units.push_back({e.valueOffset, static_cast<uint32_t>(std::min<uint64_t>(e.length, 0xFFFFFFFFu)), false});
    }
  }
  for (size_t i = 0; i < m_units.size(); ++i) {
    auto it = m_index.find(static_cast<int64_t>(i));
    // Random access, or neither forward nor backward prediction: an I-frame.
    m_units[i].displayPosition = static_cast<int64_t>(i);
    m_units[i].keyFrame = it != m_index.end() ? ((it->second.flags & 0x80) != 0 || (it->second.flags & 0x30) == 0)
                                              : m_index.empty();
  }
  // Temporal offsets are kept by display position: display unit D is stored
  // at D + offset.
  for (const auto& [d, e] : m_index) {
    const int64_t stored = d + e.temporalOffset;
    if (d < EditUnitCount() && stored >= 0 && stored < EditUnitCount())
      m_units[static_cast<size_t>(stored)].displayPosition = d;
  }
  return true;
}

class MxfToolkit : public IMxfToolkit {
 public:
  int StartupState() const override { return 0; }
  bool IsError() const override { return m_errors.Any(); }
  std::vector<std::string> TakeErrors() override { return m_errors.Take(); }
  std::unique_ptr<IMxfFile> Open(const std::string& sPath, const OpenParameters&) override {
    std::ifstream in(sPath, std::ios::binary);
    if (!in) {
      m_errors.Push("cannot open " + sPath);
      return nullptr;
    }
    auto file = std::make_unique<MxfFile>(std::move(in), m_errors);
    if (!file->Parse()) return nullptr;
    return file;
  }

 private:
  ErrorQueue m_errors;
};

}  // namespace

std::shared_ptr<IMxfToolkit> CreateMxfToolkit() { return std::make_shared<MxfToolkit>(); }

}  // namespace qvn::platform::mxftk
