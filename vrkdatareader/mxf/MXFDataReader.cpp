/*
 * Parses an MXF file once, in Initialize, and leaves the results in members that the positioning
 * calls and the subclasses read. The walk in m_walk does the parsing and sees the file through
 * this reader's own window, so parsing moves the read position. Partitions lead to packages,
 * packages to essence segments, and the segments with the track rates give duration, video system
 * and the start of the essence. Subclasses join in through the virtual descriptor and index hooks,
 * which run while Initialize is still working. GetInOut, GoToDataStart and GoToDataEnd rely on its
 * results.
 */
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

// A rate in hundredths, cut and not rounded, so 30000/1001 gives 2997 and 24000/1001 gives 2397.
// The upper limit keeps the product within 32 bits; rates outside the range give 0.
uint32_t CutRate(double rate) { return rate > 0 && rate < 4.0e7 ? static_cast<uint32_t>(rate * 100.0) : 0; }


// With a keyed index the first segment in key order speaks for the partition; 0 means that it
// gives no size.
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

// Depends on m_nVideoSystem, which Initialize sets before it calls the descriptor hooks.
bool CMXFDataReader::GetCDCIVideoInfo(const uint8_t* pValue, uint64_t nLength, CDCIVideoInfo& info) {
  if (ReadPictureDescriptor(pValue, nLength, m_nVideoSystem, info)) return true;
  LOG4CXX_ERROR(VrkReaderLogger(), "CMXFDataReader::GetCDCIVideoInfo: Unsupported essence.");
  return false;
}

int CMXFDataReader::FindHeaderPartition() {
  const int r = m_walk.FindHeaderPartition();
  m_nRunIn = m_walk.RunIn();
  return r;
}

uint64_t CMXFDataReader::ReadBerLength() { return m_walk.ReadBerLength(); }

bool CMXFDataReader::ReadKlvKey(uint8_t* pKey, uint64_t* pLength) { return m_walk.ReadKlvKey(pKey, pLength); }

int CMXFDataReader::SkipFill() { return m_walk.SkipFill(); }

int CMXFDataReader::ScanKlvRange(CMXFPartition& p) { return m_walk.ScanKlvRange(p); }

bool CMXFDataReader::WindowSeek(uint64_t nOffset) { return Seek(nOffset) == 0; }

// SkipBytes takes a 32-bit count, so longer skips become an absolute seek.
bool CMXFDataReader::WindowSkip(uint64_t n) {
  if (n <= 0xFFFFFFFFu) return SkipBytes(static_cast<uint32_t>(n)) == 0;
  return Seek(ReadPosition() + n) == 0;
}

int64_t CMXFDataReader::WindowFileSize() const {
  CVrkFileReader* file = FileReaderPtr();
  return file ? file->GetFileSize() : -1;
}

// The first non-zero count wins, looked for in the header, then in the current segment's
// partition, then in the partitions in list order.
void CMXFDataReader::SelectEditUnitSize() {
  const bool keyed = UsesKeyedIndex();
  uint64_t v = PartitionValue(*m_pHeader, keyed);
  if (!v && m_nCurrentSegment < m_segments.size()) v = PartitionValue(*m_segments[m_nCurrentSegment].partition, keyed);
  for (size_t i = 0; !v && i < m_partitions.size(); ++i) v = PartitionValue(*m_partitions[i], keyed);
  // The index's count wins; without one the count a descriptor hook gave
  // (read just before) stands.
  if (v) m_nEditUnitByteCount = static_cast<uint32_t>(v);
}

// Returns 0, -1 without a file reader, -20 without an essence segment, -21 when the first segment
// has no partition, or the walk's own error code. After a failure the members hold only what the
// steps up to that point have set.
int32_t CMXFDataReader::Initialize(int32_t) {
  if (!m_pFileReader) return -1;
  m_walk.keyedIndex = UsesKeyedIndex();
  // Routed through the virtual call, so a subclass that overrides ScanKlvRange also sees the index
  // scans that the walk starts.
  m_walk.scanIndex = [this](CMXFPartition& p) { return ScanKlvRange(p); };
  // 1. Header partition after any run-in.
  int r = FindHeaderPartition();
  if (r != 0) return r;
  // 2. Defaults.
  m_dEditRate = 25.0;
  // -1 stands for unknown, which differs from a length of 0; later steps test for it.
  m_nDuration = -1;
  m_nStart = 0;
  m_nTcVideoSystem = 0;
  m_bDropFrame = false;
  m_nFieldsPerFrame = 2;
  m_dFieldRate = 50.0;
  // The descriptor hooks may set the count; none is left from an earlier file.
  m_nEditUnitByteCount = 0;
  // 3, 4.
  m_pHeader = std::make_shared<CMXFPartition>();
  r = m_walk.ReadHeaderPartition(*m_pHeader);
  if (r != 0) return r;
  // 5. Footer.
  if (m_pHeader->footerPartition <= m_pHeader->packOffset &&
      m_walk.FindFooterBack(*m_pHeader, m_ripOffsets) < 0)
    LOG4CXX_WARN(VrkReaderLogger(), "CMXFDataReader::FindFooterBack: Failed to set FileIndex");
  const uint16_t op = OpCode(*m_pHeader);
  // 6, 7. Partitions.
  r = m_walk.FindPartitions(*m_pHeader, m_ripOffsets, m_partitions);
  if (r != 0) return r;
  // The header goes first, so the searches below that stop at the first match prefer it.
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
      // Byte 14 of the partition pack key is the status; 2 and 4 are the closed states, whose
      // header metadata is final.
      const uint8_t status = p->packKey[14];
      if (p->headerByteCount && (status == 2 || status == 4)) {
        from = p.get();
        break;
      }
    }
    bool skip = w.skipFirst;
    // Without a closed partition, as in a file still being written, the header's own metadata has
    // to do. If it has none either, the package stays empty.
    if (!from && m_pHeader->headerByteCount) {
      from = m_pHeader.get();
      skip = false;
    }
    if (!from) continue;
    const int pr = m_walk.ReadPackage(*from, *w.pkg, *w.key, skip);
    if (pr != 0 && !w.optional) return pr;
  }

  // 9. Essence component.
  const auto& comps = m_material.components;
  auto isPicture = [](uint8_t k) { return k == 2 || k == 0x98 || k == 0xE1; };
  const bool noPicture = std::none_of(comps.begin(), comps.end(), [&](const CMXFSourceClip* c) { return isPicture(c->kind); });
  auto trackRate = [](const CMXFSourceClip* c) {
    return c->sequence && c->sequence->track ? c->sequence->track->editRate : -1.0;
  };
  // Kind 3 counts as essence only when there is no picture component. Kinds 2 and 3 do not end the
  // loop, so a later component can replace their duration and rate; kinds 1, 0x98 and 0xE1 end it
  // once their values are taken.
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
    // In the other operational patterns a timecode component gives only its start, taken just
    // above; duration and rate must come from essence.
    if (timecode && !(op == kOp1a || op == kOp2a || op == kOp40 || op == kOpAtom0)) continue;
    if (m_nStart < 0) m_nStart = 0;
    m_nDuration = c->duration;
    m_dEditRate = trackRate(c);
    // An unknown duration is borrowed from the following components: with -1, -1 and 250 the
    // result is 250. Moving i along keeps the outer loop from visiting the components already
    // used.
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
    // A body SID of ~0u marks a component without essence. Here it rules out the whole track when
    // it comes first, while in the two excepted patterns only the component itself is passed over.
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
      // Units are numbered across segments: durations of 100 and 50 give first units 0 and 100.
      s.firstEditUnit = total;
      s.duration = comp->duration > 0 ? static_cast<uint64_t>(comp->duration) : 0;
      total += s.duration;
      m_segments.push_back(s);
    }
    // Only the first track that yields segments is used; adding a second one would count the same
    // stretch of time twice in the total.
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
    // For this pattern the segments decide the length, converted to the main edit rate: 480000
    // units at 48000 per second become 250 at 25. The start moves by the difference, so a stated
    // duration of 300 would shift it by 50. If that sum overflows, the start falls back to 0.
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
  // The picture track's rate decides the video system. Without one the lowest positive rate is
  // taken, so a 48000 Hz sound track next to a 25 fps timecode track gives 25.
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
  // Systems 6 to 8 count one field per frame, the others two. An unlisted rate gives system 0,
  // which makes GetInOut answer in milliseconds.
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
  // A hook is called for each matching descriptor, so an override may run more than once in one
  // parse.
  m_walk.ForEachMetadataItem(descPart, [&](const uint8_t* key, const uint8_t* c, uint64_t len) {
    if (KeyEquals(key, Keys::CDCIDescriptor) || KeyEquals(key, Keys::Mpeg2VideoDescriptor)) {
      OnPictureDescriptor(c, len);
    } else if (KeyEquals(key, Keys::GenericSoundDescriptor) || KeyEquals(key, Keys::AES3Descriptor) ||
               KeyEquals(key, Keys::WaveDescriptor)) {
      OnSoundDescriptor(c, len);
    } else if (KeyEquals(key, Keys::SpecialSet) && !haveFallback) {
      // Looks for tag FF F1 with length 4 and takes the big-endian value behind it: FF F1 00 04 00
      // 03 D0 90 gives 250000. The bound i + 8 keeps tag, length and value inside the item.
      for (uint64_t i = 0; i + 8 <= len; ++i) {
        if (c[i] == 0xFF && c[i + 1] == 0xF1 && c[i + 2] == 0x00 && c[i + 3] == 0x04) {
          fallbackUnit = ReadUInt32BE(c + i + 4);
          haveFallback = true;
          break;
        }
      }
    }
  });
  // 15.
  Seek(m_segments[0].essenceStart);
  SelectEditUnitSize();
  // Last choice, after the index and the descriptor hooks.
  if (m_nEditUnitByteCount == 0 && haveFallback) m_nEditUnitByteCount = fallbackUnit;
  // CMXFClipReader later moves this behind the element's key, while the segment keeps the original
  // offset for GoToDataStart.
  m_nEssenceStart = m_segments[0].essenceStart;

  // 17. Timecode into the reader's video system.
  if (m_nTcVideoSystem != 0) {
    // Drop-frame counting belongs to 29.97 and 59.94, so a nominal 30 or 60 is taken as those.
    if (m_bDropFrame && m_nTcVideoSystem == 5) m_nTcVideoSystem = 4;
    if (m_bDropFrame && m_nTcVideoSystem == 8) m_nTcVideoSystem = 7;
    if (m_nTcVideoSystem != m_nVideoSystem && m_nVideoSystem != 0) {
      const uint32_t tcFields = m_nTcVideoSystem >= 6 ? 1 : 2;
      // The conversion works on fields: a start of 1000 frames in system 3 goes in as 2000 fields,
      // and the converted count is divided by this reader's fields per frame.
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

// In and out are field counts when the video system is known; otherwise they are milliseconds and
// the system is given as -1. Either output pointer may be null, but a null pVideoSystem returns 1.
int32_t CMXFDataReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  if (!pVideoSystem) return 1;
  if (m_nVideoSystem != 0) {
    *pVideoSystem = m_nVideoSystem;
    const uint32_t in = ClipCountFromDouble(static_cast<double>(m_nFieldsPerFrame) * static_cast<double>(m_nStart));
    const double field = TcGetFieldDuration(static_cast<VrkTbx::VideoSystem>(m_nVideoSystem));
    const double duration = m_nDuration > 0 ? static_cast<double>(m_nDuration) : 0.0;
    if (pIn) *pIn = in;
    // With a start of 100 frames, a duration of 250 at 25 fps and two fields per frame, in is 200
    // and the 10 s add 500 fields of 0.02 s.
    if (pOut) *pOut = ClipCountFromDouble(duration / m_dEditRate / field + in + 0.5);
  } else {
    *pVideoSystem = -1;
    const double duration = m_nDuration > 0 ? static_cast<double>(m_nDuration) : 0.0;
    if (pIn) *pIn = ClipCountFromDouble(static_cast<double>(m_nStart) * 1000.0 / m_dEditRate);
    if (pOut) *pOut = ClipCountFromDouble((static_cast<double>(m_nStart) + duration) * 1000.0 / m_dEditRate);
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
  // One past the last segment marks the end, so the index must be checked against the size before
  // use, as SelectEditUnitSize does.
  m_nCurrentSegment = m_segments.size();
  const auto& p = m_segments.back().partition;
  return Seek(p ? p->endOffset : 0);
}
