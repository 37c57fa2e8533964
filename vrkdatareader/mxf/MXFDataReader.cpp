#include "vrkdatareader/mxf/MXFDataReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/base/ReaderLog.h"

using namespace Vrk_Mxf;

namespace {

constexpr uint16_t kOp1a = 0x0101, kOp2a = 0x0201, kOp40 = 0x4001, kOpAtom0 = 0x1000, kOpAtom2 = 0x1002,
                   kOpAtom3 = 0x1003;

uint32_t CutRate(double rate) { return rate > 0 && rate < 4.0e7 ? static_cast<uint32_t>(rate * 100.0) : 0; }

// Field and millisecond counts of the clip: an unknown (negative) length
// counts as none, and values beyond 32 bits are cut.
uint32_t ToCount(double v) {
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

uint64_t PartitionValue(const CMXFPartition& p, bool keyed) {
  if (!keyed) return p.editUnitByteCount;
  return p.keyedSegments.empty() ? 0 : p.keyedSegments.begin()->second.editUnitByteCount;
}

}  // namespace

CMXFDataReader::CMXFDataReader(int32_t nDataKind, uint32_t nBufferCapacity, std::string sName)
    : CVrkDataReader(nDataKind, nBufferCapacity, std::move(sName)) {}

CMXFDataReader::~CMXFDataReader() = default;

int CMXFDataReader::OnPictureDescriptor(const uint8_t*, uint64_t) { return 0; }
int CMXFDataReader::OnSoundDescriptor(const uint8_t*, uint64_t) { return 0; }

bool CMXFDataReader::GetCDCIVideoInfo(const uint8_t* pValue, uint64_t nLength, CDCIVideoInfo& info) {
  if (ReadPictureDescriptor(pValue, nLength, m_nVideoSystem, info)) return true;
  LOG4CXX_ERROR(VrkReaderLogger(), "CMXFDataReader::GetCDCIVideoInfo: Unsupported essence.");
  return false;
}

bool CMXFDataReader::BufferItem(uint64_t n) {
  if (n > kMaxItemBytes) return false;
  const int64_t size = m_pFileReader ? m_pFileReader->GetFileSize() : -1;
  if (size >= 0 && n > static_cast<uint64_t>(size)) return false;
  if (n > m_nBufferCapacity && ResizeBuffer(static_cast<uint32_t>(n)) != 0) return false;
  return EnsureBuffered(static_cast<uint32_t>(n));
}

int CMXFDataReader::FindHeaderPartition() {
  m_nRunIn = 0;
  if (!EnsureBuffered(14)) return -1;
  while (m_nBytesLeft >= 14) {
    if (std::memcmp(m_pRead, Keys::HeaderPartitionPack.data(), 14) == 0) return 0;
    Consume(1);
    ++m_nRunIn;
  }
  return -2;
}

uint64_t CMXFDataReader::ReadBerLength() {
  if (!EnsureBuffered(1)) return kBadLength;
  const uint8_t first = *m_pRead;
  if (first < 0x80) {
    Consume(1);
    return first;
  }
  const uint32_t n = first & 0x7F;
  if (n > 8 || !EnsureBuffered(1 + n)) return kBadLength;
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = (v << 8) | m_pRead[1 + i];
  Consume(1 + n);
  return v;
}

bool CMXFDataReader::ReadKlvKey(uint8_t* pKey, uint64_t* pLength) {
  if (!EnsureBuffered(16)) return false;
  std::memcpy(pKey, m_pRead, 16);
  Consume(16);
  if (pLength) *pLength = ReadBerLength();
  return true;
}

bool CMXFDataReader::WindowSeek(uint64_t nOffset) { return Seek(nOffset) == 0; }

int64_t CMXFDataReader::WindowFileSize() const {
  CVrkFileReader* file = FileReaderPtr();
  return file ? file->GetFileSize() : -1;
}

int CMXFDataReader::SkipFill() {
  if (!EnsureBuffered(16)) return m_nBytesLeft == 0 ? 0 : 1;
  if (!IsFillKey(m_pRead)) return 0;
  Consume(16);
  const uint64_t len = ReadBerLength();
  if (len == kBadLength || len > 0xFFFFFFFFu) return 2;
  return SkipBytes(static_cast<uint32_t>(len));
}

int CMXFDataReader::ParsePartitionPack(CMXFPartition& p) {
  p.packOffset = ReadPosition();
  uint64_t len = 0;
  if (!ReadKlvKey(p.packKey.data(), &len)) return 1;
  if (!IsPartitionPackKey(p.packKey.data())) {
    p.packLength = 0;
    p.previousPartition = 0;
    p.ResetLocalTags();
    return 0;
  }
  if (len == kBadLength || !BufferItem(len)) return 2;
  p.packLength = static_cast<uint32_t>(len);
  if (!p.ReadPackValues(m_pRead, len, m_nRunIn)) return 2;
  Consume(static_cast<uint32_t>(len));
  const int f = SkipFill();
  if (f != 0) return f;
  p.metadataStart = ReadPosition();
  p.ResetLocalTags();
  return 0;
}

int CMXFDataReader::ScanKlvRange(CMXFPartition& p) {
  if (p.indexByteCount == 0) return 0;
  const uint64_t start = ReadPosition();
  const bool keyed = UsesKeyedIndex();
  while (ReadPosition() < start + p.indexByteCount) {
    uint8_t key[16];
    uint64_t len = 0;
    if (!ReadKlvKey(key, &len)) return 1;
    if (len == kBadLength) return 2;
    if (len >= m_nBufferCapacity) {
      const uint64_t grown = len - (len % 4096) + 4096;
      if (grown > kMaxItemBytes || ResizeBuffer(static_cast<uint32_t>(grown)) != 0) return 2;
    }
    if (!BufferItem(len)) return 2;
    if (keyed) {
      p.ReadKeyedIndexSegment(m_pRead, len);
    } else {
      p.ReadIndexSegment(m_pRead, len);
    }
    if (SkipBytes(static_cast<uint32_t>(len)) != 0) return 1;
    if (SkipFill() != 0) return 1;
  }
  return 0;
}

int CMXFDataReader::FindFooterBack() {
  const int64_t size = m_pFileReader->GetFileSize();
  if (size <= 0 || m_nBufferCapacity < 32) return 0;
  const uint64_t headerAt = m_pHeader->packOffset;
  uint64_t position = static_cast<uint64_t>(size);
  int64_t budget = 0x100000;
  while (position > headerAt) {
    const uint64_t windowStart = position > headerAt + m_nBufferCapacity ? position - m_nBufferCapacity : headerAt;
    if (Seek(windowStart) != 0) {
      LOG4CXX_WARN(VrkReaderLogger(), "CMXFDataReader::FindFooterBack: Failed to set FileIndex");
      return 0;
    }
    FillBuffer();
    const uint64_t winLen = std::min<uint64_t>(m_nBytesLeft, position - windowStart);
    const uint8_t* w = m_pRead;
    for (uint64_t off = winLen >= 14 ? winLen - 14 : 0; winLen >= 14; --off) {
      if (off + 16 <= winLen && KeyEquals(w + off, Keys::RandomIndexPack)) {
        const uint8_t* c = w + off + 16;
        uint64_t r = m_nBytesLeft - (off + 16);
        const uint64_t len = ReadBerLengthAt(c, r);
        if (len != kBadLength && len >= 4) {
          const uint64_t entries = std::min<uint64_t>((len - 4) / 12, r / 12);
          std::vector<uint64_t> found;
          for (uint64_t i = 0; i < entries; ++i) {
            uint64_t v = 0;
            for (int b = 0; b < 8; ++b) v = (v << 8) | c[i * 12 + 4 + b];
            found.push_back(v + m_nRunIn);
          }
          m_ripOffsets = std::move(found);
        }
      }
      if (std::memcmp(w + off, Keys::FooterPartitionClosedComplete.data(), 14) == 0) {
        m_pHeader->footerPartition = windowStart + off;
        return 1;
      }
      if (off == 0) break;
    }
    budget -= static_cast<int64_t>(position - windowStart);
    if (windowStart <= headerAt || budget <= 0) return 0;
    // Windows overlap by 15 bytes: a key across two windows is still seen.
    position = windowStart + 15;
  }
  return 0;
}

int CMXFDataReader::ReadPackage(CMXFPartition& p, CMXFPackage& pkg, const Key& key, bool bSkipFirst) {
  if (Seek(p.metadataStart) != 0 && m_nBytesLeft == 0) return 2;
  if (!BufferItem(p.headerByteCount)) return 2;
  const uint8_t* md = m_pRead;
  const uint64_t mdLen = p.headerByteCount;
  if (mdLen >= 16 && KeyEquals(md, Keys::PrimerPack)) {
    const uint8_t* c = md + 16;
    uint64_t r = mdLen - 16;
    const uint64_t len = ReadBerLengthAt(c, r);
    if (len != kBadLength && len <= r) p.ReadPrimerPack(c, len);
  }
  const uint8_t* c = md;
  uint64_t r = mdLen;
  if (bSkipFirst) {
    if (!FindSetByKey(key.data(), c, r)) return -16;
    const uint64_t len = ReadBerLengthAt(c, r);
    if (len == kBadLength || len > r) return -16;
    c += len;
    r -= len;
  }
  if (!FindSetByKey(key.data(), c, r)) return -16;
  const uint64_t len = ReadBerLengthAt(c, r);
  if (len == kBadLength || len > r) return -16;
  pkg.ReadPackageSet(c, len, p.localTags);
  const int resolved = pkg.ResolveTracks(md, mdLen, p.localTags);
  if (resolved != 0) return resolved;
  // Essence container data link the file packages to their BodySID.
  c = md;
  r = mdLen;
  while (FindSetByKey(Keys::EssenceContainerData.data(), c, r)) {
    const uint64_t n = ReadBerLengthAt(c, r);
    if (n == kBadLength || n > r) break;
    Umid linked{};
    bool hasLinked = false, hasSid = false;
    uint32_t sid = 0;
    ForEachItem(c, n, [&](uint16_t tag, const uint8_t* v, uint64_t l) {
      const int code = p.localTags.CodeOf(tag);
      if (code == kPropLinkedPackageUID && l >= 32) std::memcpy(linked.data(), v, 32), hasLinked = true;
      if (code == kPropBodySID && l >= 4) sid = ReadUInt32BE(v), hasSid = true;
      return true;
    });
    if (hasLinked && hasSid) {
      for (CMXFSourceClip* comp : pkg.components)
        if (comp->sourcePackageID == linked) comp->bodySID = sid;
    }
    c += n;
    r -= n;
  }
  return 0;
}

void CMXFDataReader::SelectEditUnitSize() {
  const bool keyed = UsesKeyedIndex();
  uint64_t v = PartitionValue(*m_pHeader, keyed);
  if (!v && m_nCurrentSegment < m_segments.size()) v = PartitionValue(*m_segments[m_nCurrentSegment].partition, keyed);
  for (size_t i = 0; !v && i < m_partitions.size(); ++i) v = PartitionValue(*m_partitions[i], keyed);
  m_nEditUnitByteCount = static_cast<uint32_t>(v);
}

int32_t CMXFDataReader::Initialize(int32_t) {
  if (!m_pFileReader) return -1;
  // 1. Header partition after any run-in.
  int r = FindHeaderPartition();
  if (r != 0) return r;
  // 2. Defaults.
  m_dEditRate = 25.0;
  m_nDuration = -1;
  m_nStart = 0;
  m_nTcVideoSystem = 0;
  m_bDropFrame = false;
  m_nFieldsPerFrame = 2;
  m_dFieldRate = 50.0;
  // 3, 4.
  if (!EnsureBuffered(16) || !IsHeaderPartitionKey(m_pRead)) return -15;
  m_pHeader = std::make_shared<CMXFPartition>();
  r = ParsePartitionPack(*m_pHeader);
  if (r != 0) return r;
  const int64_t fileSize = m_pFileReader->GetFileSize();
  const uint64_t size = fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0;
  if (m_pHeader->headerByteCount > size) return -1;
  if (SkipBytes(static_cast<uint32_t>(m_pHeader->headerByteCount)) != 0) return -1;
  r = ScanKlvRange(*m_pHeader);
  if (r != 0) return r;
  // 5. Footer.
  if (m_pHeader->footerPartition <= m_pHeader->packOffset) FindFooterBack();
  const uint16_t op = OpCode(*m_pHeader);

  // 6. Partitions.
  auto readPartition = [&](uint64_t at, std::shared_ptr<CMXFPartition>& out) -> int {
    if (Seek(at) != 0 && m_nBytesLeft == 0) return 1;
    out = std::make_shared<CMXFPartition>();
    int pr = ParsePartitionPack(*out);
    if (pr != 0) return pr;
    if (out->indexByteCount != 0) {
      if (out->headerByteCount > size || SkipBytes(static_cast<uint32_t>(out->headerByteCount)) != 0) return -1;
      pr = ScanKlvRange(*out);
      if (pr != 0) return pr;
    }
    return 0;
  };
  if (!m_ripOffsets.empty()) {
    for (size_t i = 0; i < m_ripOffsets.size(); ++i) {
      const uint64_t end = i + 1 < m_ripOffsets.size() ? m_ripOffsets[i + 1] : size;
      if (m_ripOffsets[i] == m_pHeader->packOffset) {
        m_pHeader->endOffset = end;
        continue;
      }
      if (m_ripOffsets[i] >= size) continue;
      std::shared_ptr<CMXFPartition> p;
      r = readPartition(m_ripOffsets[i], p);
      if (r != 0) return r;
      p->packOffset = m_ripOffsets[i];
      p->endOffset = end;
      m_partitions.push_back(p);
    }
  } else if (m_pHeader->footerPartition > m_pHeader->packOffset && m_pHeader->footerPartition < size) {
    uint64_t position = m_pHeader->footerPartition;
    uint64_t end = size;
    bool first = true;
    size_t guard = 0;
    while (position > m_pHeader->packOffset && ++guard < 100000) {
      if (Seek(position) != 0 && m_nBytesLeft == 0) return 1;
      EnsureBuffered(16);
      if (first && size - position > 0x80000 && m_nBytesLeft > 16 &&
          !IsPartitionPackKey(m_pRead)) {
        m_pHeader->footerPartition = size > 0x10000 ? size - 0x10000 : 0;
        position = m_pHeader->footerPartition;
        Seek(position);
      }
      auto p = std::make_shared<CMXFPartition>();
      r = ParsePartitionPack(*p);
      if (r != 0) return r;
      if (position == m_pHeader->footerPartition && !IsClosedCompleteFooterKey(p->packKey.data()))
        m_pHeader->footerPartition = 0;
      if (p->indexByteCount != 0) {
        if (p->headerByteCount > size || SkipBytes(static_cast<uint32_t>(p->headerByteCount)) != 0) return -1;
        r = ScanKlvRange(*p);
        if (r != 0) return r;
      }
      p->endOffset = end;
      m_partitions.push_front(p);
      end = p->packOffset;
      // Previous partitions must lie before this one, or the walk could loop.
      if (p->previousPartition >= position) break;
      position = p->previousPartition;
      first = false;
    }
    m_pHeader->endOffset = end;
  } else {
    if (op == kOp2a) return -16;
    m_pHeader->endOffset = size;
    if (m_partitions.empty() && (op == kOpAtom2 || op == kOpAtom3)) {
      const uint64_t at = m_pHeader->metadataStart + m_pHeader->headerByteCount + m_pHeader->indexByteCount;
      m_pHeader->endOffset = at;
      if (Seek(at) != 0 && m_nBytesLeft == 0) return -17;
      if (!EnsureBuffered(16) || !KeyEquals(m_pRead, Keys::BodyPartitionClosedComplete)) return -17;
      auto p = std::make_shared<CMXFPartition>();
      p->packOffset = ReadPosition();
      uint64_t len = 0;
      if (!ReadKlvKey(p->packKey.data(), &len) || len == kBadLength || !BufferItem(len)) return 2;
      p->ReadPackValues(m_pRead, len, m_nRunIn);
      Consume(static_cast<uint32_t>(len));
      SkipFill();
      p->indexByteCount = ReadPosition() - p->packOffset;
      p->metadataStart = p->packOffset;
      p->headerByteCount = 0;
      if (!UsesKeyedIndex()) p->editUnitByteCount = m_pHeader->editUnitByteCount;
      p->footerPartition = 0;
      p->endOffset = size;
      m_partitions.push_back(p);
      m_pHeader->footerPartition = size;
    }
  }
  // 7.
  m_partitions.push_front(m_pHeader);

  // 8. Packages.
  struct Want {
    CMXFPackage* pkg;
    const Key* key;
    bool skipFirst;
    bool optional;
  } wants[] = {{&m_material, &Keys::MaterialPackage, false, false},
               {&m_filePackage, &Keys::SourcePackage, false, false},
               {&m_secondSource, &Keys::SourcePackage, true, true}};
  for (const Want& w : wants) {
    if (!w.pkg->tracks.empty()) continue;
    CMXFPartition* from = nullptr;
    for (auto& p : m_partitions) {
      const uint8_t status = p->packKey[14];
      if (p->headerByteCount && (status == 2 || status == 4)) {
        from = p.get();
        break;
      }
    }
    bool skip = w.skipFirst;
    if (!from && m_pHeader->headerByteCount) {
      from = m_pHeader.get();
      skip = false;
    }
    if (!from) continue;
    const int pr = ReadPackage(*from, *w.pkg, *w.key, skip);
    if (pr != 0 && !w.optional) return pr;
  }

  // 9. Essence component.
  const auto& comps = m_material.components;
  auto isPicture = [](uint8_t k) { return k == 2 || k == 0x98 || k == 0xE1; };
  const bool noPicture = std::none_of(comps.begin(), comps.end(), [&](const CMXFSourceClip* c) { return isPicture(c->kind); });
  auto trackRate = [](const CMXFSourceClip* c) {
    return c->sequence && c->sequence->track ? c->sequence->track->editRate : -1.0;
  };
  for (size_t i = 0; i < comps.size(); ++i) {
    const CMXFSourceClip* c = comps[i];
    const bool essence = c->kind == 2 || (c->kind == 3 && noPicture) || c->kind == 0x98 || c->kind == 0xE1;
    const bool timecode = c->kind == 1;
    if (!essence && !timecode) continue;
    if (c->start > 0) {
      m_nStart = c->start;
      m_nTcVideoSystem = c->videoSystem;
      m_bDropFrame = c->dropFrame;
    }
    if (timecode && !(op == kOp1a || op == kOp2a || op == kOp40 || op == kOpAtom0)) continue;
    if (m_nStart < 0) m_nStart = 0;
    m_nDuration = c->duration;
    m_dEditRate = trackRate(c);
    for (size_t j = i + 1; m_nDuration == -1 && j < comps.size(); ++j) {
      m_nDuration = comps[j]->duration;
      i = j;
    }
    if (timecode || c->kind == 0x98 || c->kind == 0xE1) break;
  }
  if (m_dEditRate <= 0) m_dEditRate = 25.0;

  // 10. Essence segments.
  uint64_t total = 0;
  const CMXFTrack* segmentTrack = nullptr;
  for (const auto& t : m_material.tracks) {
    if (!t->sequence || t->sequence->components.empty()) continue;
    if (t->sequence->components.front()->bodySID == ~0u && op != kOpAtom2 && op != kOpAtom3) continue;
    for (const auto& comp : t->sequence->components) {
      if (comp->bodySID == ~0u) continue;
      EssenceSegment s;
      for (auto& p : m_partitions) {
        if (p->bodySID == comp->bodySID) {
          s.partition = p;
          break;
        }
      }
      if (s.partition)
        s.essenceStart = s.partition->metadataStart + s.partition->headerByteCount + s.partition->indexByteCount;
      s.firstEditUnit = total;
      s.duration = comp->duration > 0 ? static_cast<uint64_t>(comp->duration) : 0;
      total += s.duration;
      m_segments.push_back(s);
    }
    if (!m_segments.empty()) {
      segmentTrack = t.get();
      break;
    }
  }
  if (m_segments.empty()) return -20;

  // 11. Duration.
  if (m_nDuration <= 0) {
    // Unknown durations (an open header) stay unknown rather than become 0.
    if (total > 0) m_nDuration = static_cast<int64_t>(total);
  } else if (op == kOpAtom3) {
    uint64_t t = total;
    if (segmentTrack && segmentTrack->editRate > 0 && segmentTrack->editRate != m_dEditRate)
      t = static_cast<uint64_t>(static_cast<double>(total) * m_dEditRate / segmentTrack->editRate);
    int64_t moved = 0;
    if (__builtin_sub_overflow(m_nDuration, static_cast<int64_t>(t), &moved) ||
        __builtin_add_overflow(m_nStart, moved, &m_nStart))
      m_nStart = 0;
    m_nDuration = static_cast<int64_t>(t);
  }
  // 12.
  m_nCurrentSegment = 0;
  if (!m_segments[0].partition) return -21;
  // 13.
  if (op == kOp1a) {
    for (const CMXFSourceClip* c : m_filePackage.components) {
      if (c->kind == 2 && c->sequence && c->sequence->track) {
        m_nPictureOrigin = static_cast<uint32_t>(c->sequence->track->origin);
        break;
      }
    }
  }

  // 16 comes before the descriptors so that they see the file's video system.
  m_dEditRate = CutRate(m_dEditRate) / 100.0;
  double systemRate = -1;
  for (const CMXFSourceClip* c : comps) {
    if (c->kind == 2) {
      systemRate = CutRate(trackRate(c)) / 100.0;
      break;
    }
  }
  if (systemRate <= 0) {
    for (const CMXFSourceClip* c : comps) {
      const double rr = CutRate(trackRate(c)) / 100.0;
      if (rr > 0 && (systemRate <= 0 || rr < systemRate)) systemRate = rr;
    }
  }
  if (systemRate <= 0) systemRate = m_dEditRate;
  switch (CutRate(systemRate)) {
    case 2397: m_nVideoSystem = 1, m_nFieldsPerFrame = 2; break;
    case 2400: m_nVideoSystem = 2, m_nFieldsPerFrame = 2; break;
    case 2500: m_nVideoSystem = 3, m_nFieldsPerFrame = 2; break;
    case 2997: m_nVideoSystem = 4, m_nFieldsPerFrame = 2; break;
    case 3000: m_nVideoSystem = 5, m_nFieldsPerFrame = 2; break;
    case 5000: m_nVideoSystem = 6, m_nFieldsPerFrame = 1; break;
    case 5994: m_nVideoSystem = 7, m_nFieldsPerFrame = 1; break;
    case 6000: m_nVideoSystem = 8, m_nFieldsPerFrame = 1; break;
    default: m_nVideoSystem = 0, m_nFieldsPerFrame = 2; break;
  }
  m_dFieldRate = m_nFieldsPerFrame * systemRate;

  // 14. Descriptors.
  CMXFPartition& descPart =
      m_segments[0].partition->headerByteCount ? *m_segments[0].partition : *m_pHeader;
  uint32_t fallbackUnit = 0;
  bool haveFallback = false;
  if (descPart.headerByteCount && Seek(descPart.metadataStart) == 0 && BufferItem(std::min<uint64_t>(descPart.headerByteCount, kMaxItemBytes))) {
    const uint8_t* c = m_pRead;
    uint64_t rem = std::min<uint64_t>(m_nBytesLeft, descPart.headerByteCount);
    while (rem > 16) {
      const uint8_t* key = c;
      c += 16;
      rem -= 16;
      const uint64_t len = ReadBerLengthAt(c, rem);
      if (len == kBadLength || len > rem) break;
      if (KeyEquals(key, Keys::CDCIDescriptor) || KeyEquals(key, Keys::Mpeg2VideoDescriptor)) {
        OnPictureDescriptor(c, len);
      } else if (KeyEquals(key, Keys::GenericSoundDescriptor) || KeyEquals(key, Keys::AES3Descriptor) ||
                 KeyEquals(key, Keys::WaveDescriptor)) {
        OnSoundDescriptor(c, len);
      } else if (KeyEquals(key, Keys::SpecialSet) && !haveFallback) {
        for (uint64_t i = 0; i + 8 <= len; ++i) {
          if (c[i] == 0xFF && c[i + 1] == 0xF1 && c[i + 2] == 0x00 && c[i + 3] == 0x04) {
            fallbackUnit = ReadUInt32BE(c + i + 4);
            haveFallback = true;
            break;
          }
        }
      }
      c += len;
      rem -= len;
    }
  }
  // 15.
  Seek(m_segments[0].essenceStart);
  SelectEditUnitSize();
  if (m_nEditUnitByteCount == 0 && haveFallback) m_nEditUnitByteCount = fallbackUnit;
  m_nEssenceStart = m_segments[0].essenceStart;

  // 17. Timecode into the reader's video system.
  if (m_nTcVideoSystem != 0) {
    if (m_bDropFrame && m_nTcVideoSystem == 5) m_nTcVideoSystem = 4;
    if (m_bDropFrame && m_nTcVideoSystem == 8) m_nTcVideoSystem = 7;
    if (m_nTcVideoSystem != m_nVideoSystem && m_nVideoSystem != 0) {
      const uint32_t tcFields = m_nTcVideoSystem >= 6 ? 1 : 2;
      const uint64_t fields = static_cast<uint64_t>(std::max<int64_t>(m_nStart, 0)) * tcFields;
      CTimeCode tc(static_cast<unsigned>(std::min<uint64_t>(fields, 0xFFFFFFFEu)),
                   VrkTbx::ClampVideoSystem(static_cast<int>(m_nTcVideoSystem)));
      tc.ConvertVideoSystem(VrkTbx::ClampVideoSystem(m_nVideoSystem));
      m_nStart = tc.GetFieldCount() / m_nFieldsPerFrame;
    }
  }
  LOG4CXX_TRACE(VrkReaderLogger(), "CMXFDataReader::Initialize: Initialized");
  return 0;
}

int32_t CMXFDataReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  if (!pVideoSystem) return 1;
  if (m_nVideoSystem != 0) {
    *pVideoSystem = m_nVideoSystem;
    const uint32_t in = ToCount(static_cast<double>(m_nFieldsPerFrame) * static_cast<double>(m_nStart));
    const double field = TcGetFieldDuration(static_cast<VrkTbx::VideoSystem>(m_nVideoSystem));
    const double duration = m_nDuration > 0 ? static_cast<double>(m_nDuration) : 0.0;
    if (pIn) *pIn = in;
    if (pOut) *pOut = ToCount(duration / m_dEditRate / field + in + 0.5);
  } else {
    *pVideoSystem = -1;
    const double duration = m_nDuration > 0 ? static_cast<double>(m_nDuration) : 0.0;
    if (pIn) *pIn = ToCount(static_cast<double>(m_nStart) * 1000.0 / m_dEditRate);
    if (pOut) *pOut = ToCount((static_cast<double>(m_nStart) + duration) * 1000.0 / m_dEditRate);
  }
  return 0;
}

int32_t CMXFDataReader::GoToDataStart() {
  if (m_segments.empty()) return -1;
  m_nCurrentSegment = 0;
  return Seek(m_segments[0].essenceStart);
}

int32_t CMXFDataReader::GoToDataEnd() {
  if (m_segments.empty()) return -1;
  m_nCurrentSegment = m_segments.size();
  const auto& p = m_segments.back().partition;
  return Seek(p ? p->endOffset : 0);
}
