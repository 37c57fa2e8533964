/*
 * Turns the atoms of one QuickTime/MP4 track into a list of chunk records holding sample offsets,
 * sizes, times and sync marks, and answers lookups by index or by time. ParseTrackAtom comes
 * first: it stores the header values and copies "stbl" into m_stbl. ParseSampleTable then expands
 * that copy into m_chunks and appends the runs of the fragments handed to AddFragment. The
 * lookups, the seek methods and the sizes read m_chunks, so they find nothing until it is built.
 * Sample times are ticks relative to their chunk, whose start is in seconds.
 */
#include "vrkdatareader/Vrk_QuickTime/QTMediaTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <cstdint>
#include <stdexcept>

#include <log4cxx/logger.h>

#include "platform/sizes/CheckedSize.h"
#include "platform/sizes/PictureAspect.h"
#include "platform/walk/FileWalk.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/base/ReaderLog.h"

using qvn::media::VideoDataType;

namespace {

// Per-sample records are built for at most this many samples of one track
// (almost four days of 25 fps video); a table asking for more is refused.
constexpr uint64_t kMaxSampleRecords = uint64_t(1) << 23;

// Casting a double outside the int32 range is undefined in C++, so the ends are tested first. NaN
// is the one value unequal to itself and becomes 0.
int32_t ClampToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The sum is made in 64 bits and held within 0 to 0xFFFFFFFE, so a duration saturates instead of
// wrapping: 5 plus -10 gives 0.
uint32_t AddTicks(uint32_t a, int32_t b) {
  const int64_t r = int64_t(a) + b;
  return static_cast<uint32_t>(std::clamp<int64_t>(r, 0, 0xFFFFFFFEll));
}

// Calls F(type, atom, size) for each child from START on; stops at a child of
// size below its header or one that runs past the parent, or when F is false.
template <class F>
void WalkAtoms(const uint8_t* p, uint32_t n, uint32_t start, F&& f) {
  // A 64-bit position keeps pos + 8 and pos + 16 from wrapping when n is close to 4 GiB.
  uint64_t pos = start;
  while (pos + 8 <= n) {
    uint64_t size = ReadUInt32BE(p + pos);
    const uint32_t type = ReadUInt32BE(p + pos + 4);
    uint64_t header = 8;
    // Size 1 means that the real size follows the type as 64 bits, which makes the header 16 bytes
    // long.
    if (size == 1) {
      if (pos + 16 > n) return;
      size = ReadUInt64BE(p + pos + 8);
      header = 16;
    }
    // With size at least 8 the position grows on each pass, so the loop ends. With size at most n
    // - pos the child lies inside the parent and the cast to 32 bits below loses nothing. A size
    // of 0 also stops the walk here.
    if (size < header || size > n - pos) return;
    if (!f(type, p + pos, static_cast<uint32_t>(size))) return;
    pos += size;
  }
}

// A null p means that the optional table is absent, which is different from a table that is
// present with a count of 0.
struct TableRef {
  const uint8_t* p = nullptr;
  uint32_t size = 0;
  uint32_t count = 0;
  explicit operator bool() const { return p != nullptr; }
};

// Entry count at byte 12; COUNT entries of ENTRY bytes from byte FIRST must fit.
TableRef CheckedTable(const uint8_t* p, uint32_t size, uint32_t entry, uint32_t first, const char* name) {
  TableRef t;
  t.p = p;
  t.size = size;
  if (size < 16) throw std::logic_error(std::string("Media Track atom error - ") + name + " is too short");
  // The count comes from the file, so it is checked once here and the loops of ParseSampleTable
  // can index entries below it freely. Three "stts" entries of 8 bytes from byte 16 need an atom
  // of 40 bytes. The product is taken in 64 bits so that a huge count cannot wrap to a small one.
  t.count = ReadUInt32BE(p + 12);
  if (uint64_t(first) + uint64_t(t.count) * entry > size)
    throw std::logic_error(std::string("Media Track atom error - ") + name + " entry count exceeds the atom");
  return t;
}

// Accepts both colon and slash paths: "Disk:Media:clip.mov" and "/Media/clip.mov" both give
// "clip.mov". A path ending in a separator gives an empty name.
std::string StripToFileName(const std::string& s) {
  const size_t cut = s.find_last_of(":/");
  return cut == std::string::npos ? s : s.substr(cut + 1);
}

}  // namespace

// Values a fragment states for all its runs. The has... flags tell a value that was given as 0
// from one that was not given, since the latter falls back to m_trex or to the offset of the
// "moof". It stands outside the unnamed namespaces because the member AppendRunChunk takes it as a
// parameter.
struct QTFragmentHeader {
  uint32_t trackId = 0;
  bool hasBase = false;
  uint64_t baseDataOffset = 0;
  bool hasDuration = false, hasSize = false, hasFlags = false;
  uint32_t defaultSampleDuration = 0, defaultSampleSize = 0, defaultSampleFlags = 0;
};

namespace {

// Reads "tfhd", which must be the first atom of the payload. The optional fields have no tags of
// their own: the flag bits say which are present and they follow in a fixed order, so the tests
// below must stay in this order.
QTFragmentHeader ParseTfhd(const uint8_t* p, uint32_t n) {
  const uint8_t* cur = p;
  const uint8_t* end = p + n;
  uint32_t size = 0, type = 0, vf = 0;
  QTFragmentHeader h;
  ReadUInt32Checked(&cur, end, &size);
  ReadUInt32Checked(&cur, end, &type);
  if (type != QTFourCC("tfhd") || size > n || size < 16) throw QTUtils::unsuported_or_invalid();
  // From here on the limit is the atom's own end, so a flag whose field is missing throws instead
  // of reading into the atom behind it.
  end = p + size;
  ReadUInt32Checked(&cur, end, &vf);
  ReadUInt32Checked(&cur, end, &h.trackId);
  // The upper 8 bits of this word are the version, the lower 24 the flags.
  const uint32_t flags = vf & 0xFFFFFF;
  uint32_t hi = 0, lo = 0, skip = 0;
  if (flags & 0x1) {
    ReadUInt32Checked(&cur, end, &hi);
    ReadUInt32Checked(&cur, end, &lo);
    h.baseDataOffset = (uint64_t(hi) << 32) | lo;
    h.hasBase = true;
  }
  // The sample description index is not kept, but it has to be read to bring the cursor to the
  // next field.
  if (flags & 0x2) ReadUInt32Checked(&cur, end, &skip);
  if (flags & 0x8) {
    ReadUInt32Checked(&cur, end, &h.defaultSampleDuration);
    h.hasDuration = true;
  }
  if (flags & 0x10) {
    ReadUInt32Checked(&cur, end, &h.defaultSampleSize);
    h.hasSize = true;
  }
  if (flags & 0x20) {
    ReadUInt32Checked(&cur, end, &h.defaultSampleFlags);
    h.hasFlags = true;
  }
  return h;
}

}  // namespace

// Moves the cursor past the value, and throws with the cursor unmoved when fewer than 4 bytes are
// left. The value is returned as well as stored so that a caller can assign it in the same
// statement.
uint32_t ReadUInt32Checked(const uint8_t** cursor, const uint8_t* end, uint32_t* out) {
  if (end - *cursor < 4) throw QTUtils::unsuported_or_invalid();
  *out = ReadUInt32BE(*cursor);
  *cursor += 4;
  return *out;
}

// Same contract as ReadUInt32Checked for three bytes: 01 02 03 becomes 0x0102 shifted up by 8, or
// 03, which is 0x010203.
uint32_t ReadUInt24Checked(const uint8_t** cursor, const uint8_t* end, uint32_t* out) {
  if (end - *cursor < 3) throw QTUtils::unsuported_or_invalid();
  *out = (uint32_t(ReadUInt16BE(*cursor)) << 8) | (*cursor)[2];
  *cursor += 3;
  return *out;
}

// Finds the ID without building a track. Gives 0 when there is no "tkhd" or it is too short.
uint32_t ReadTrackIdFromTrackAtom(const void* trak, uint32_t size) {
  uint32_t id = 0;
  WalkAtoms(static_cast<const uint8_t*>(trak), size, 8, [&](uint32_t type, const uint8_t* a, uint32_t n) {
    if (type != QTFourCC("tkhd")) return true;
    // Version 1 stores the creation and modification times in 64 bits each, which moves the ID
    // from byte 20 to byte 28. The size test guards the whole atom, not just the ID.
    if (n >= 12 && a[8] == 1) {
      if (n >= 104) id = ReadUInt32BE(a + 28);
    } else if (n > 91) {
      id = ReadUInt32BE(a + 20);
    }
    return false;
  });
  return id;
}

// The track returned has its header values and its copy of "stbl", but no chunks: ParseSampleTable
// is a separate call and may throw. Gives null when ParseTrackAtom fails.
std::shared_ptr<CQTMediaTrack> CQTMediaTrack::CreateFromTrackAtom(const void* trak, uint32_t size) {
  auto track = std::make_shared<CQTMediaTrack>();
  if (!track->ParseTrackAtom(trak, size)) return nullptr;
  return track;
}

// Success depends on the handler type alone: true once a type other than "unkn" is stored. A
// nonzero result of ParseMdia ends the walk but is not passed on.
bool CQTMediaTrack::ParseTrackAtom(const void* trak, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(trak);
  WalkAtoms(p, size, 8, [&](uint32_t type, const uint8_t* a, uint32_t n) {
    if (type == QTFourCC("tkhd")) ParseTkhd(a, n);
    else if (type == QTFourCC("edts")) ParseEdts(a, n);
    else if (type == QTFourCC("mdia")) return ParseMdia(a, n) == 0;
    return true;
  });
  return m_nHandler != QTFourCC("unkn");
}

// An atom too short for its version leaves the members as they were.
void CQTMediaTrack::ParseTkhd(const uint8_t* a, uint32_t n) {
  if (n >= 12 && a[8] == 1) {
    if (n < 104) return;
    m_nTrackId = ReadUInt32BE(a + 28);
    // A version 1 duration has 64 bits but the member has 32, so longer ones are held at
    // 0xFFFFFFFF.
    m_nTrackDuration = static_cast<uint32_t>(std::min<uint64_t>(ReadUInt64BE(a + 36), 0xFFFFFFFF));
    // The picture size is 16.16 fixed point and the shift drops the fraction: 0x07800000 becomes
    // 1920.
    m_nWidth = ReadUInt32BE(a + 96) >> 16;
    m_nHeight = ReadUInt32BE(a + 100) >> 16;
  } else if (n > 91) {
    m_nTrackId = ReadUInt32BE(a + 20);
    m_nTrackDuration = ReadUInt32BE(a + 28);
    m_nWidth = ReadUInt32BE(a + 84) >> 16;
    m_nHeight = ReadUInt32BE(a + 88) >> 16;
  }
}

// Takes the media time of the edit list as the presentation offset, in ticks of the media
// timescale. With several edits the last one that is not empty wins: an empty edit followed by one
// at 1001 gives 1001.
void CQTMediaTrack::ParseEdts(const uint8_t* p, uint32_t size) {
  WalkAtoms(p, size, 8, [&](uint32_t type, const uint8_t* a, uint32_t n) {
    if (type != QTFourCC("elst") || n < 16) return true;
    const bool v1 = a[8] == 1;
    const uint32_t entry = v1 ? 20 : 12;
    const uint32_t count = ReadUInt32BE(a + 12);
    // A count larger than the atom is not an error here; the entries that fit are used. The 64-bit
    // index keeps the product from wrapping.
    for (uint64_t i = 0; i < count && 16 + (i + 1) * entry <= n; ++i) {
      const uint8_t* e = a + 16 + i * entry;
      // The 32-bit form goes through int32_t so that 0xFFFFFFFF is widened to -1 and the test for
      // an empty edit serves both versions.
      const int64_t mediaTime = v1 ? static_cast<int64_t>(ReadUInt64BE(e + 8)) : static_cast<int32_t>(ReadUInt32BE(e + 4));
      if (mediaTime == -1) continue;  // an empty edit has no media time
      m_nPresentationOffset = ClampToInt32(mediaTime);
    }
    return true;
  });
}

// The walk ends at "minf", so "mdhd" and "hdlr" count only when they come before it.
// ParseDataReference relies on this order, as it asks for m_nHandler. The result is 0, or -1 when
// "minf" has no "stsd".
int CQTMediaTrack::ParseMdia(const uint8_t* p, uint32_t size) {
  int result = 0;
  WalkAtoms(p, size, 8, [&](uint32_t type, const uint8_t* a, uint32_t n) {
    if (type == QTFourCC("mdhd")) {
      // As in "tkhd", the 64-bit times of version 1 push the field back, here from byte 20 to byte
      // 28.
      if (n >= 12 && a[8] == 1) {
        if (n >= 32) m_nTimescale = static_cast<int32_t>(ReadUInt32BE(a + 28));
      } else if (n >= 24) {
        m_nTimescale = static_cast<int32_t>(ReadUInt32BE(a + 20));
      }
    } else if (type == QTFourCC("hdlr")) {
      if (n >= 20) m_nHandler = ReadUInt32BE(a + 16);
    } else if (type == QTFourCC("minf")) {
      result = ParseMinf(a, n);
      return false;
    }
    return true;
  });
  return result;
}

int CQTMediaTrack::ParseMinf(const uint8_t* p, uint32_t size) {
  bool haveStsd = false;
  WalkAtoms(p, size, 8, [&](uint32_t type, const uint8_t* a, uint32_t n) {
    if (type == QTFourCC("stbl")) {
      // ParseSampleTable returns early while chunks exist, so the old ones must go or the new
      // table would not be read.
      m_chunks.clear();
      // The table is copied because it is parsed later, when the caller's buffer may be gone. The
      // "stsd" position is kept as an offset into this copy, not as a pointer, so that it stays
      // right if the vector moves its storage.
      m_stbl.assign(a, a + n);
      m_nStsdOffset = 0;
      m_nStsdSize = 0;
      WalkAtoms(m_stbl.data(), n, 8, [&](uint32_t t, const uint8_t* s, uint32_t sn) {
        if (t != QTFourCC("stsd")) return true;
        m_nStsdOffset = static_cast<size_t>(s - m_stbl.data());
        m_nStsdSize = sn;
        haveStsd = true;
        return false;
      });
    } else if (type == QTFourCC("dinf")) {
      WalkAtoms(a, n, 8, [&](uint32_t t, const uint8_t* d, uint32_t dn) {
        if (t == QTFourCC("dref")) ParseDataReference(d, dn);
        // Just the first child of "dinf" is looked at.
        return false;
      });
    }
    return true;
  });
  return haveStsd ? 0 : -1;
}

// Finds out whether the media data lies in another file and under what name. Later entries
// overwrite what earlier ones set, and an entry with a bad size ends the loop with the results so
// far.
void CQTMediaTrack::ParseDataReference(const uint8_t* p, uint32_t n) {
  if (n < 16) return;
  const uint32_t count = ReadUInt32BE(p + 12);
  uint64_t pos = 16;
  for (uint32_t i = 0; i < count && pos + 12 <= n; ++i) {
    const uint8_t* e = p + pos;
    const uint32_t esize = ReadUInt32BE(e);
    // At least 12 bytes are needed for size, type, version and flags; this minimum also makes pos
    // advance on each pass.
    if (esize < 12 || esize > n - pos) break;
    const uint32_t type = ReadUInt32BE(e + 4);
    const uint32_t flags = ReadUInt32BE(e + 8) & 0xFFFFFF;
    std::string name;
    bool named = false;
    if (type == QTFourCC("alis")) {
      // Flag bit 0 says that the data is in this same file. The alias counts as external when that
      // bit is clear and the entry holds more than the 4 bytes of version and flags.
      m_bExternalData = esize - 8 > 4 && !(flags & 1);
      std::string tag2, tag18;
      if (esize > 162) {
        uint64_t f = 162;
        while (f + 4 <= esize) {
          const uint16_t tag = ReadUInt16BE(e + f);
          const uint16_t len = ReadUInt16BE(e + f + 2);
          // Tag 0xFFFF closes the list. A text that would run past the entry ends it as well,
          // before any of it is copied.
          if (tag == 0xFFFF || f + 4 + len > esize) break;
          const std::string text(reinterpret_cast<const char*>(e + f + 4), len);
          if (tag == 2) tag2 = StripToFileName(text);
          if (tag == 18) tag18 = StripToFileName(text);
          // Texts are padded to an even length: one of 5 bytes takes 4 + 5 + 1 = 10 bytes.
          f += 4 + len + (len & 1);
        }
      }
      // Tag 18 is preferred to tag 2. When neither gave a name, the length-prefixed string at byte
      // 70 is used, cut to the bytes the entry has.
      name = !tag18.empty() ? tag18 : tag2;
      if (name.empty() && esize > 71) {
        const uint32_t len = std::min<uint32_t>(e[70], esize - 71);
        name.assign(reinterpret_cast<const char*>(e + 71), len);
      }
      named = !name.empty();
    } else if (type == QTFourCC("url ")) {
      m_bExternalData = esize > 12 && !(flags & 1);
      if (esize > 12) {
        const char* s = reinterpret_cast<const char*>(e + 12);
        // The text may lack its closing zero, so the search for it is limited to the entry.
        name.assign(s, strnlen(s, esize - 12));
        named = !name.empty();
      }
    } else if (type == QTFourCC("hndl") && m_nHandler == QTFourCC("tmcd") && esize >= 29 &&
               std::memcmp(e + 21, "data", 4) == 0) {
      // For a timecode track this form carries a number behind the word "data", not a name. It
      // replaces any presentation offset set so far, and the name is cleared so that one from an
      // earlier entry does not remain. The 29 bytes asked for above cover the 4 bytes read at 25.
      m_bExternalData = true;
      m_sDataReferenceName.clear();
      m_nPresentationOffset = static_cast<int32_t>(ReadUInt32BE(e + 25));
    }
    // Names are kept as UTF-8, the platform's narrow encoding.
    if (named) m_sDataReferenceName = name;
    pos += esize;
  }
}

// Byte 20 is the format of the first entry: 8 bytes of atom header, 4 of version and flags, 4 of
// entry count and 4 of entry size come before it. Gives 0 when there is no such entry.
uint32_t CQTMediaTrack::GetSampleEntryFormat() const {
  if (m_nStsdSize < 24) return 0;
  return ReadUInt32BE(m_stbl.data() + m_nStsdOffset + 20);
}

// Bytes of one frame over all channels: 2 channels of 16 bits give 4. A result of 0 means unknown,
// and ParseSampleTable refuses it.
uint32_t CQTMediaTrack::GetAudioBytesPerFrame() const {
  if (m_nStsdSize < 43) return 0;
  const uint8_t* s = m_stbl.data() + m_nStsdOffset;
  const uint32_t channels = ReadUInt16BE(s + 40);
  uint32_t bytesPerSample = ReadUInt16BE(s + 42) / 8;
  // "in24" is taken as 3 bytes whatever the bit depth field says.
  if (ReadUInt32BE(s + 20) == QTFourCC("in24")) bytesPerSample = 3;
  if (m_nStsdSize >= 68 && s[33] == 1) {
    // A version 1 entry has four more 32-bit fields from byte 52. If they are all zero they say
    // nothing and the plain product below is used. Otherwise bytes per frame goes first, then
    // bytes per sample times channels, with 0 when that product does not fit.
    bool any = false;
    for (int i = 52; i < 68; ++i) any |= s[i] != 0;
    if (any) {
      if (const uint32_t perFrame = ReadUInt32BE(s + 60)) return perFrame;
      if (const uint32_t perSample = ReadUInt32BE(s + 64))
        return qvn::platform::ProductWithinAs<uint32_t>(UINT32_MAX, perSample, channels).value_or(0);
    }
  }
  return channels * bytesPerSample;
}

// Expands the compact tables into one record per chunk and, for most kinds of media, per sample.
// It does nothing when chunks exist already. Structural errors throw std::logic_error; as the
// records are collected in a local list, m_chunks stays empty if a table is bad.
void CQTMediaTrack::ParseSampleTable() {
  if (!m_chunks.empty() || m_stbl.size() <= 8) {
    if (m_chunks.empty() && m_stbl.size() == 8) throw std::logic_error("Media Track atom error - stts not found");
    return;
  }
  const uint32_t tableSize = static_cast<uint32_t>(m_stbl.size());
  const uint8_t *stts = nullptr, *stsc = nullptr, *stsz = nullptr, *stco = nullptr, *stss = nullptr, *stps = nullptr,
                *ctts = nullptr;
  uint32_t sttsN = 0, stscN = 0, stszN = 0, stcoN = 0, stssN = 0, stpsN = 0, cttsN = 0;
  bool co64 = false;
  WalkAtoms(m_stbl.data(), tableSize, 8, [&](uint32_t type, const uint8_t* a, uint32_t n) {
    // The first atom of each type counts and repeats are ignored. "stco" and "co64" share one
    // slot, so whichever comes first decides the width of the offsets.
    auto note = [&](const uint8_t*& ptr, uint32_t& size) {
      if (!ptr) ptr = a, size = n;
    };
    if (type == QTFourCC("stts")) note(stts, sttsN);
    else if (type == QTFourCC("stsc")) note(stsc, stscN);
    else if (type == QTFourCC("stsz")) note(stsz, stszN);
    else if (type == QTFourCC("stco") && !stco) note(stco, stcoN);
    else if (type == QTFourCC("co64") && !stco) note(stco, stcoN), co64 = true;
    else if (type == QTFourCC("stss")) note(stss, stssN);
    else if (type == QTFourCC("stps")) note(stps, stpsN);
    else if (type == QTFourCC("ctts")) note(ctts, cttsN);
    return true;
  });
  if (!stts) throw std::logic_error("Media Track atom error - stts not found");
  if (!stsc) throw std::logic_error("Media Track atom error - stsc not found");
  if (!stsz) throw std::logic_error("Media Track atom error - stsz not found");
  if (!stco) throw std::logic_error("Media Track atom error - stco not found");

  const TableRef tStts = CheckedTable(stts, sttsN, 8, 16, "stts");
  const TableRef tStsc = CheckedTable(stsc, stscN, 12, 16, "stsc");
  const TableRef tStco = CheckedTable(stco, stcoN, co64 ? 8 : 4, 16, co64 ? "co64" : "stco");
  const TableRef tStss = stss ? CheckedTable(stss, stssN, 4, 16, "stss") : TableRef{};
  const TableRef tStps = stps ? CheckedTable(stps, stpsN, 4, 16, "stps") : TableRef{};
  const TableRef tCtts = ctts ? CheckedTable(ctts, cttsN, 8, 16, "ctts") : TableRef{};
  if (stszN < 20) throw std::logic_error("Media Track atom error - stsz is too short");
  const bool isSound = m_nHandler == QTFourCC("soun");
  const bool isVideo = m_nHandler == QTFourCC("vide");
  const bool isClcp = m_nHandler == QTFourCC("clcp");
  const bool isAac = GetSampleEntryFormat() == QTFourCC("mp4a");
  uint32_t constSize = ReadUInt32BE(stsz + 12);
  const uint32_t stszCount = ReadUInt32BE(stsz + 16);
  // A constant size of 0 means that each sample has its own 4-byte entry, and these must all lie
  // in the atom. With a constant size there is no list to check.
  if (constSize == 0 && 20 + uint64_t(stszCount) * 4 > stszN) {
    if (isSound) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CQTMediaTrack::ParseSampleTable QTMediaTrack Bad audio sample size: "
                                           << stszN << " Bytes for " << stszCount << " samples !");
      throw std::logic_error("Bad audio sample size");
    }
    throw std::logic_error("Media Track atom error - stsz entry count exceeds the atom");
  }
  const uint32_t chunkCount = tStco.count;
  const uint32_t stscCount = tStsc.count;
  // A fragmented movie may have an empty sample table and keep its samples in the fragments alone.
  if (chunkCount == 0 || stscCount == 0) {
    if (IsFragmented()) ParseFragments(m_nFragmentsConsumed);
    return;
  }
  if (isSound && constSize == 1) {
    // Constant size 1 says "one frame a sample": its bytes come from the sample entry.
    constSize = GetAudioBytesPerFrame();
    if (constSize == 0) throw std::logic_error("Bad audio sample size");
  }

  m_bHasSyncTable = tStss && tStss.count != 0;
  uint32_t stssIdx = 0, stpsIdx = 0;
  // Sample numbers start at 1, so 0 serves as "no more entries" and matches no sample. The
  // position moves on just when its number is reached, which relies on the numbers being in
  // ascending order.
  uint64_t nextSync = m_bHasSyncTable ? ReadUInt32BE(stss + 16) : 0;
  // Without "stps" there are no partial sync samples: sample 1 is a sync
  // sample only when "stss" lists it.
  uint64_t nextPartial = (tStps && tStps.count) ? ReadUInt32BE(stps + 16) : 0;
  auto advanceSync = [&] {
    ++stssIdx;
    nextSync = stssIdx < tStss.count ? ReadUInt32BE(stss + 16 + 4 * stssIdx) : 0;
  };
  auto advancePartial = [&] {
    ++stpsIdx;
    nextPartial = (tStps && stpsIdx < tStps.count) ? ReadUInt32BE(stps + 16 + 4 * stpsIdx) : 0;
  };

  uint32_t sttsIdx = 0, sttsLeft = 1, delta = 0;
  bool sttsLoaded = false;
  // Called before each use of delta. For entries (3, 100) and (2, 200) the first call loads count
  // 3 and delta 100, the next two count down to 1, and the fourth loads delta 200. Entries with
  // count 0 are skipped. Past the end of the table the last delta stays in force.
  auto countDownStts = [&] {
    if (sttsLoaded && sttsLeft > 1) {
      --sttsLeft;
      return;
    }
    while (sttsIdx < tStts.count) {
      const uint32_t c = ReadUInt32BE(stts + 16 + 8 * sttsIdx);
      const uint32_t d = ReadUInt32BE(stts + 20 + 8 * sttsIdx);
      ++sttsIdx;
      if (c == 0) continue;
      sttsLeft = c;
      delta = d;
      sttsLoaded = true;
      // Changes with each entry loaded, so after parsing it holds the step of the last entry used.
      m_dSampleDuration = m_nTimescale > 0 ? double(delta) / m_nTimescale : 0.0;
      return;
    }
  };
  uint32_t cttsIdx = 0, cttsLeft = 0;
  int32_t compOffset = 0;
  // Runs like countDownStts, but for the composition offsets. They are read as signed, because a
  // picture may be shown earlier than its decoding time.
  auto countDownCtts = [&] {
    if (cttsLeft > 1) {
      --cttsLeft;
      return;
    }
    while (tCtts && cttsIdx < tCtts.count) {
      const uint32_t c = ReadUInt32BE(ctts + 16 + 8 * cttsIdx);
      const int32_t o = static_cast<int32_t>(ReadUInt32BE(ctts + 20 + 8 * cttsIdx));
      ++cttsIdx;
      if (c == 0) continue;
      cttsLeft = c;
      compOffset = o;
      return;
    }
  };

  std::deque<QTChunkRecord> chunks(chunkCount);
  m_dTotalDuration = 0.0;
  double t = 0.0;
  uint64_t sampleNumber = 1;
  uint64_t records = 0;
  uint32_t stscIdx = 0, perChunk = 0, nextFirst = 0;
  for (uint32_t k = 0; k < chunkCount; ++k) {
    QTChunkRecord& c = chunks[k];
    c.offset = co64 ? ReadUInt64BE(stco + 16 + 8 * uint64_t(k)) : ReadUInt32BE(stco + 16 + 4 * uint64_t(k));
    // An entry of "stsc" holds until the first chunk of the next one, counted from 1. With (1, 10)
    // and (5, 3) the chunks k = 0 to 3 get 10 samples, and at k = 4 = 5 - 1 the second entry takes
    // over with 3.
    if (k == 0 || (stscIdx < stscCount && k == nextFirst - 1)) {
      perChunk = ReadUInt32BE(stsc + 20 + 12 * stscIdx);
      ++stscIdx;
      nextFirst = stscIdx < stscCount ? ReadUInt32BE(stsc + 16 + 12 * stscIdx) : 0;
      // A first chunk of 0 cannot be reached, so it closes the table and the current count stays
      // to the end.
      if (nextFirst == 0) stscIdx = stscCount;
    }
    c.startTime = t;
    c.sampleCount = perChunk;
    uint64_t bytes = 0;
    // Sound of constant frame size gets a single record for the whole chunk, which spares a record
    // per audio frame: 1024 frames of 4 bytes become one record of 4096 bytes. sampleCount still
    // says 1024. AAC is excluded since its packets are read one by one.
    if (isSound && constSize != 0 && !isAac) {
      countDownStts();
      bytes = uint64_t(perChunk) * constSize;
      if (bytes > 0xFFFFFFFF) throw std::logic_error("Media Track atom error - chunk larger than 4 GiB");
      c.samples.push_back({0, static_cast<uint32_t>(bytes), 0, 0, 0});
      t += m_dSampleDuration * perChunk;
      m_dTotalDuration += m_dSampleDuration * perChunk;
    } else if (isSound || isVideo || isClcp) {
      records += perChunk;
      // Tested before the resize, so that counts from the file cannot ask for unlimited memory.
      if (records > kMaxSampleRecords) throw std::logic_error("Media Track atom error - too many samples");
      // Keeps the reads of "stsz" below inside the entries checked earlier.
      if (constSize == 0 && sampleNumber - 1 + perChunk > stszCount)
        throw std::logic_error("Media Track atom error - stsz has fewer entries than the chunks");
      c.samples.resize(perChunk);
      int64_t ticks = 0;
      for (uint32_t s = 0; s < perChunk; ++s) {
        countDownStts();
        QTSampleRecord& r = c.samples[s];
        r.offset = static_cast<uint32_t>(bytes);
        r.size = constSize ? constSize : ReadUInt32BE(stsz + 20 + 4 * (sampleNumber - 1));
        bytes += r.size;
        if (bytes > 0xFFFFFFFF) throw std::logic_error("Media Track atom error - chunk larger than 4 GiB");
        // Ticks count from the start of the chunk, which keeps them small enough for 32 bits;
        // startTime carries the rest.
        r.time = ClampToInt32(ticks);
        // 2 marks a full sync sample and 1 a partial one. If a number stands in both lists, the
        // full mark wins.
        if (m_bHasSyncTable) {
          if (sampleNumber == nextSync) {
            r.syncKind = 2;
            advanceSync();
          } else if (isVideo && sampleNumber == nextPartial) {
            r.syncKind = 1;
            advancePartial();
          }
        }
        if (isVideo && tCtts) {
          countDownCtts();
          r.time = ClampToInt32(ticks + compOffset);
          r.compositionOffset = compOffset;
        }
        t += m_dSampleDuration;
        m_dTotalDuration += m_dSampleDuration;
        ticks += delta;
        ++sampleNumber;
      }
    } else if (m_nHandler == QTFourCC("tmcd")) {
      // A timecode chunk is reduced to one sample of the constant size, whatever "stsc" says. t
      // does not advance here, so these chunks all start at 0.
      c.sampleCount = 1;
      c.samples.push_back({0, constSize, 0, 0, 0});
      bytes = constSize;
    }
    c.byteSize = static_cast<uint32_t>(bytes);
    // A chunk whose end wraps round 64 bits would be read from the file's start.
    uint64_t chunkEnd = 0;
    if (!qvn::platform::AddOffset(c.offset, bytes, chunkEnd))
      throw std::logic_error("Media Track atom error - chunk offset wraps past the end of a file");
  }
  // The chunks must be in place before the fragments are parsed, because AppendRunChunk takes the
  // start time of a run from the last chunk.
  m_chunks = std::move(chunks);
  if (IsFragmented()) ParseFragments(m_nFragmentsConsumed);
  if (m_chunks.empty()) throw std::logic_error("Invalid Media track - no data chunk");
  // With reordered pictures the earliest shown time may lie above 0. If the first ten samples
  // start at 2002 ticks and the presentation offset is 0, the offset becomes 2002, and the first
  // picture is then told as time 0. An offset that is already larger is kept.
  int64_t minTick = std::numeric_limits<int64_t>::max();
  int seen = 0;
  for (const auto& c : m_chunks) {
    for (const auto& s : c.samples) {
      if (seen >= 10) break;
      minTick = std::min<int64_t>(minTick, int64_t(std::llround(m_nTimescale * c.startTime)) + s.time);
      ++seen;
    }
    if (seen >= 10) break;
  }
  if (seen && minTick > m_nPresentationOffset) m_nPresentationOffset = ClampToInt32(minTick);
}

// Keeps a copy of the payload behind the 8 bytes of the "moof" offset, highest byte first, as
// ParseFragments reads them back. Nothing is parsed yet, so a bad payload shows up there.
void CQTMediaTrack::AddFragment(uint64_t moofOffset, const uint8_t* payload, uint32_t size) {
  auto f = std::make_shared<std::vector<uint8_t>>(8 + size_t(size));
  for (int i = 0; i < 8; ++i) (*f)[i] = static_cast<uint8_t>(moofOffset >> (56 - 8 * i));
  std::memcpy(f->data() + 8, payload, size);
  m_fragments.push_back(std::move(f));
}

// Parses the fragments from index FIRST on and returns how many are now consumed. ParseSampleTable
// passes the previous count, so a fragment is not appended twice. A bad fragment is logged and
// skipped, but the runs it gave before the error stay in m_chunks.
int32_t CQTMediaTrack::ParseFragments(int32_t first) {
  for (size_t i = static_cast<size_t>(std::max(first, 0)); i < m_fragments.size(); ++i) {
    const std::vector<uint8_t>& f = *m_fragments[i];
    if (f.size() < 8 + 8) continue;
    // The payload is preceded by the file offset of its "moof" (8 bytes):
    // the base of data offsets when "tfhd" gives none.
    const uint64_t moofOffset = ReadUInt64BE(f.data());
    const uint8_t* p = f.data() + 8;
    const uint32_t n = static_cast<uint32_t>(f.size() - 8);
    try {
      QTFragmentHeader h = ParseTfhd(p, n);
      if (!h.hasBase) h.baseDataOffset = moofOffset;
      uint64_t nextData = h.baseDataOffset;
      // ParseTfhd has checked this size to be at least 16 and within the payload, so the walk can
      // start right behind "tfhd".
      const uint32_t tfhdSize = ReadUInt32BE(p);
      WalkAtoms(p, n, tfhdSize, [&](uint32_t type, const uint8_t* a, uint32_t an) {
        if (type == QTFourCC("trun")) {
          QTFragmentHeader run = h;
          run.baseDataOffset = nextData;
          AppendRunChunk(run, a, an);
          // A following run without a data offset starts where this one ended.
          if (!m_chunks.empty()) nextData = m_chunks.back().offset + m_chunks.back().byteSize;
        }
        return true;
      });
    } catch (const QTUtils::unsuported_or_invalid&) {
      LOG4CXX_WARN(VrkReaderLogger(), "CQTMediaTrack::ParseFragments QTMediaTrack invalid track fragment " << i);
    }
  }
  m_nFragmentsConsumed = static_cast<int32_t>(m_fragments.size());
  return m_nFragmentsConsumed;
}

// BASE is where this run's data starts when it carries no data offset; with
// one, it counts from the fragment's base data offset (H's, set by the caller
// to the run's start for the later runs).
void CQTMediaTrack::AppendRunChunk(const QTFragmentHeader& h, const uint8_t* p, uint32_t n) {
  // Reads the optional fields in the order of their flag bits and appends the run as one chunk.
  // Since m_chunks is changed at the very end, a throw on the way leaves no half-filled chunk.
  const uint8_t* cur = p + 8;
  const uint8_t* end = p + n;
  uint32_t vf = 0, count = 0, dataOffset = 0, firstFlags = 0;
  ReadUInt32Checked(&cur, end, &vf);
  ReadUInt32Checked(&cur, end, &count);
  const uint32_t flags = vf & 0xFFFFFF;
  const bool hasOffset = flags & 0x1;
  if (hasOffset) ReadUInt32Checked(&cur, end, &dataOffset);
  const bool hasFirstFlags = flags & 0x4;
  if (hasFirstFlags) ReadUInt32Checked(&cur, end, &firstFlags);
  // Each of the four bits in 0xF00 adds one 32-bit field to every entry: flags of 0x301 have two
  // of them set, so an entry has 8 bytes.
  const uint32_t perEntry = 4 * static_cast<uint32_t>(std::popcount(flags & 0xF00));
  const bool entries = hasFirstFlags || (flags & 0xF00);
  if (entries && uint64_t(count) * perEntry > uint64_t(end - cur)) throw QTUtils::unsuported_or_invalid();
  uint64_t records = 0;
  for (const auto& c : m_chunks) records += c.samples.size();
  // A run whose entries have no fields can state any count in a few bytes, so the payload size
  // does not limit it. The common cap over all chunks does, and it has to come before the vector
  // of sizes is made.
  if (records + count > kMaxSampleRecords) throw QTUtils::unsuported_or_invalid();
  // A value in "tfhd" goes before the one in m_trex; with neither it is 0.
  const uint32_t defaultSize =
      h.hasSize ? h.defaultSampleSize : (m_trex.valid ? m_trex.defaultSampleSize : 0);
  const uint32_t defaultDuration =
      h.hasDuration ? h.defaultSampleDuration : (m_trex.valid ? m_trex.defaultSampleDuration : 0);
  std::vector<uint32_t> sizes(count, defaultSize);
  uint32_t firstDuration = defaultDuration;
  if (entries && perEntry) {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t v = 0;
      // The fields follow in this order: duration, size, flags, composition offset. Those not used
      // are read all the same to keep the cursor in step. Of the durations the first is kept, and
      // just as a fallback.
      if (flags & 0x100) {
        ReadUInt32Checked(&cur, end, &v);
        if (i == 0) firstDuration = v;
      }
      if (flags & 0x200) sizes[i] = ReadUInt32Checked(&cur, end, &v);
      if (flags & 0x400) ReadUInt32Checked(&cur, end, &v);
      if (flags & 0x800) ReadUInt32Checked(&cur, end, &v);
    }
  }
  // Without a sample table (an empty "moov") the runs give the duration.
  if (m_dSampleDuration <= 0 && m_nTimescale > 0 && firstDuration)
    m_dSampleDuration = double(firstDuration) / m_nTimescale;
  // When the sample table or an earlier run has set a step, that step also spaces this run.
  const double dur = std::max(m_dSampleDuration, 0.0);
  const double durationScale = m_nMovieTimescale ? double(m_nMovieTimescale) : double(m_nTimescale);
  QTChunkRecord c;
  // The run's data offset is signed: it may not take the run before the file's
  // start, nor its base past the end of a 64-bit offset.
  c.offset = h.baseDataOffset;
  if (hasOffset) {
    const int64_t delta = int32_t(dataOffset);
    // For example base 1000 with 0xFFFFFF9C, which is -100, gives 900, while -1001 is refused. A
    // positive delta is added by AddOffset within the condition itself; a negative one is
    // subtracted below, after the test has shown that it fits.
    if (delta < 0 ? uint64_t(-delta) > c.offset : !qvn::platform::AddOffset(c.offset, uint64_t(delta), c.offset))
      throw QTUtils::unsuported_or_invalid();
    if (delta < 0) c.offset -= uint64_t(-delta);
  }
  c.sampleCount = count;
  uint64_t total = 0;
  // Without sizes of their own all samples share the default, so one product is enough. The inner
  // test keeps sizes[0] from being read in an empty run.
  if (!(flags & 0x200)) total = uint64_t(count) * (count ? sizes[0] : 0);
  else for (uint32_t s : sizes) total += s;
  uint64_t runEnd = 0;
  if (total > 0xFFFFFFFF || !qvn::platform::AddOffset(c.offset, total, runEnd)) throw QTUtils::unsuported_or_invalid();
  c.byteSize = static_cast<uint32_t>(total);
  if (!m_chunks.empty()) {
    const QTChunkRecord& prev = m_chunks.back();
    c.startTime = prev.startTime + prev.sampleCount * dur;
  }
  // Same rule as in ParseSampleTable: one record for the chunk unless the sound is AAC. The track
  // duration counts in the movie's timescale, so 48000 frames of 1/48000 s add 600 at a timescale
  // of 600.
  if (m_nHandler == QTFourCC("soun") && GetSampleEntryFormat() != QTFourCC("mp4a")) {
    c.samples.push_back({0, c.byteSize, 0, 0, 0});
    m_nTrackDuration = AddTicks(m_nTrackDuration, ClampToInt32(durationScale * dur * count + 0.5));
    m_dTotalDuration += dur * count;
  } else {
    c.samples.resize(count);
    uint64_t off = 0;
    for (uint32_t i = 0; i < count; ++i) {
      c.samples[i] = {static_cast<uint32_t>(off), sizes[i], ClampToInt32(i * m_nTimescale * dur + 0.5), 0, 2};
      off += sizes[i];
      m_nTrackDuration = AddTicks(m_nTrackDuration, ClampToInt32(durationScale * dur + 0.5));
      m_dTotalDuration += dur;
    }
  }
  m_chunks.push_back(std::move(c));
}

// Compares the first four characters; null or a shorter string gives false. The casts to uint8_t
// stop a character above 0x7F from being sign-extended over the others.
bool CQTMediaTrack::IsHandler(const char* fourcc) const {
  return fourcc && std::strlen(fourcc) >= 4 &&
         m_nHandler == ((uint32_t(uint8_t(fourcc[0])) << 24) | (uint32_t(uint8_t(fourcc[1])) << 16) |
                        (uint32_t(uint8_t(fourcc[2])) << 8) | uint32_t(uint8_t(fourcc[3])));
}

// The pointer goes into m_stbl and holds until the track is parsed again or destroyed. Either
// output may be null.
bool CQTMediaTrack::GetSampleDescriptionData(const void** data, uint32_t* size) const {
  if (!m_nStsdSize) return false;
  if (data) *data = m_stbl.data() + m_nStsdOffset;
  if (size) *size = m_nStsdSize;
  return true;
}

// Counts media samples, not records. In a chunk of constant-size sound this may be 1024 while
// IsValidSample accepts index 0 alone.
uint32_t CQTMediaTrack::GetSampleCount(uint32_t chunk) const {
  return chunk < m_chunks.size() ? m_chunks[chunk].sampleCount : 0;
}

bool CQTMediaTrack::IsValidSample(uint32_t chunk, uint32_t sample) const {
  return chunk < m_chunks.size() && sample < m_chunks[chunk].samples.size();
}

// Time in seconds with the presentation offset taken away. At timescale 600, a chunk start of 2 s,
// a time of 60 and an offset of 30 give 0.1 + 2 - 0.05 = 2.05. An invalid index gives -1.0, but a
// sample before the presentation start is negative too.
double CQTMediaTrack::GetSampleTime(uint32_t chunk, uint32_t sample) const {
  if (!IsValidSample(chunk, sample) || m_nTimescale == 0) return -1.0;
  return double(m_chunks[chunk].samples[sample].time) / m_nTimescale + m_chunks[chunk].startTime -
         double(m_nPresentationOffset) / m_nTimescale;
}

// For a full sync sample the composition offset is taken off again, which leads back to its place
// in decoding order. The test t >= 0 must come first: it also rules out an invalid index before
// the record is read.
double CQTMediaTrack::GetSampleSeekTime(uint32_t chunk, uint32_t sample) const {
  double t = GetSampleTime(chunk, sample);
  if (t >= 0 && m_chunks[chunk].samples[sample].syncKind == 2)
    t -= double(m_chunks[chunk].samples[sample].compositionOffset) / m_nTimescale;
  return t;
}

double CQTMediaTrack::GetSampleCompositionOffset(uint32_t chunk, uint32_t sample) const {
  if (!IsValidSample(chunk, sample) || m_nTimescale == 0) return 0.0;
  return double(m_chunks[chunk].samples[sample].compositionOffset) / m_nTimescale;
}

// Gives 0 for an invalid index, so check IsValidSample where that matters.
uint64_t CQTMediaTrack::GetSampleOffset(uint32_t chunk, uint32_t sample) const {
  if (!IsValidSample(chunk, sample)) return 0;
  return m_chunks[chunk].offset + m_chunks[chunk].samples[sample].offset;
}

uint32_t CQTMediaTrack::GetSampleSize(uint32_t chunk, uint32_t sample) const {
  return IsValidSample(chunk, sample) ? m_chunks[chunk].samples[sample].size : 0;
}

// An index outside the table counts as sync, so a loop that searches backwards for one ends there.
bool CQTMediaTrack::IsSyncSample(uint32_t chunk, uint32_t sample) const {
  return !IsValidSample(chunk, sample) || m_chunks[chunk].samples[sample].syncKind != 0;
}

uint64_t CQTMediaTrack::GetChunkEndOffset(uint32_t chunk) const {
  return chunk < m_chunks.size() ? m_chunks[chunk].offset + m_chunks[chunk].byteSize : 0;
}

// The end of the last chunk in table order, which need not be the highest offset if the chunks are
// stored out of order.
uint64_t CQTMediaTrack::GetDataEndOffset() const {
  return m_chunks.empty() ? 0 : GetChunkEndOffset(GetChunkCount() - 1);
}

bool CQTMediaTrack::ChunkContainsTime(uint32_t chunk, double t) const {
  if (chunk >= m_chunks.size() || m_nTimescale == 0) return false;
  const QTChunkRecord& c = m_chunks[chunk];
  const double ts = m_nTimescale;
  double first = c.startTime, last = c.startTime;
  const size_t n = c.samples.size();
  if (n) {
    int32_t lo = c.samples[0].time;
    // Samples are in decoding order, so the first need not be shown first. With times 3003, 1001,
    // 2002, 6006 the scan finds 1001 and stops at 6006, the first one later than sample 0.
    for (size_t i = 1; i < n; ++i) {
      lo = std::min(lo, c.samples[i].time);
      if (c.samples[i].time > c.samples[0].time) break;
    }
    first = lo / ts + c.startTime;
    if (n == 1) {
      // A single record may stand for a whole chunk of sound, so its length is taken from
      // sampleCount.
      last = c.samples[0].time / ts + c.startTime + m_dSampleDuration * c.sampleCount;
    } else {
      int32_t hi = c.samples[n - 1].time;
      // The same from the back: with 6006, 4004, 5005 at the end the latest is 6006, and the scan
      // stops there because the time falls again after it.
      for (size_t i = n - 1; i-- > 0;) {
        hi = std::max(hi, c.samples[i].time);
        if (c.samples[i].time > c.samples[i + 1].time) break;
      }
      last = hi / ts + c.startTime + m_dSampleDuration;
    }
  }
  // The range is widened by a tenth of a sample at both ends against rounding, and moved by the
  // presentation offset, since t is presentation time. Neighbouring chunks therefore overlap
  // slightly.
  const double d = m_dSampleDuration * 0.1;
  const double e = m_nPresentationOffset / ts;
  return first - d - e <= t && t < last + d - e;
}

// Searches from the end, so where two chunks overlap the later one wins. With samples of 0.04 s
// and a border at 2.0 s, a time of 1.998 belongs to the chunk starting at 2.0. When nothing
// matches, the chunk is set to 0 and the result is false.
bool CQTMediaTrack::FindChunkAtTime(double t, uint32_t* chunk) const {
  t += 1e-6;
  for (uint32_t k = GetChunkCount(); k-- > 0;) {
    if (ChunkContainsTime(k, t)) {
      *chunk = k;
      return true;
    }
  }
  *chunk = 0;
  return false;
}

// Takes the last stored sample that starts no later than t plus a tenth of a sample. With a sync
// table it then goes back to one where decoding can start, which may lie in an earlier chunk;
// *chunk is changed in that case, so read it after the call.
uint32_t CQTMediaTrack::FindSampleInChunk(uint32_t* chunk, double t) const {
  if (*chunk >= m_chunks.size() || m_chunks[*chunk].samples.empty()) return 0;
  const double h = t + m_dSampleDuration * 0.1;
  uint32_t s = static_cast<uint32_t>(m_chunks[*chunk].samples.size() - 1);
  while (s > 0 && GetSampleTime(*chunk, s) > h) --s;
  if (!m_bHasSyncTable) return s;
  for (;;) {
    const QTSampleRecord& r = m_chunks[*chunk].samples[s];
    // A partial sync sample is accepted only if it is not shown after the wanted time. A full one
    // is accepted in either case.
    if (r.syncKind == 2 || (r.syncKind == 1 && GetSampleTime(*chunk, s) <= h)) return s;
    if (s > 0) {
      --s;
    } else {
      uint32_t k = *chunk;
      while (k > 0 && m_chunks[k - 1].samples.empty()) --k;
      // There is no sync sample before this point, so the first sample of the earliest chunk
      // reached is given.
      if (k == 0) return 0;
      *chunk = k - 1;
      s = static_cast<uint32_t>(m_chunks[*chunk].samples.size() - 1);
    }
  }
}

// On success the pair may name a sample before t, in an earlier chunk, because FindSampleInChunk
// goes back to a sync sample. On failure both are 0.
bool CQTMediaTrack::FindSampleAtTime(double t, uint32_t* chunk, uint32_t* sample) const {
  if (!FindChunkAtTime(t, chunk)) {
    *sample = 0;
    return false;
  }
  *sample = FindSampleInChunk(chunk, t);
  return true;
}

// Room for the whole first chunk, or for four times its first sample once the chunk reaches 4 MiB:
// a first sample of 1 MiB in a chunk of 8 MiB gives 4 MiB. The product is taken in 64 bits and
// limited, so it cannot wrap to a small buffer. Throws when there are no chunks.
uint32_t CQTMediaTrack::GetReadBufferSize() const {
  if (m_chunks.empty()) throw std::logic_error("invalid Media Track, no data available");
  const QTChunkRecord& c = m_chunks.front();
  if (c.byteSize > 0x3FFFFF && !c.samples.empty())
    return static_cast<uint32_t>(std::min<uint64_t>(4ull * c.samples.front().size, 0xFFFFFFFF));
  return c.byteSize;
}

uint32_t CQTMediaTrack::GetMaxChunkSize() const {
  uint32_t m = 0;
  for (const auto& c : m_chunks) m = std::max(m, c.byteSize);
  return m;
}

uint32_t CQTMediaTrack::GetMaxSampleSize() const {
  uint32_t m = 0;
  for (const auto& c : m_chunks)
    for (const auto& s : c.samples) m = std::max(m, s.size);
  return m;
}

// Affects IsSyncSample and GetSampleSeekTime, which will now take off the composition offset of
// every sample. m_bHasSyncTable is left alone.
void CQTMediaTrack::MarkAllSync() {
  for (auto& c : m_chunks)
    for (auto& s : c.samples) s.syncKind = 2;
}

// Shifts all sample times so that the earliest presentation time near the start becomes 0: if it
// is 20 ticks, each sample loses 20. Whole chunks are examined until more than five samples have
// been seen. With no samples, or a start at 0 already, nothing changes.
void CQTMediaTrack::RebaseSampleTimes() {
  int64_t lo = std::numeric_limits<int64_t>::max();
  int seen = 0;
  for (const auto& c : m_chunks) {
    if (seen > 5) break;
    for (const auto& s : c.samples) {
      lo = std::min<int64_t>(lo, int64_t(ClampToInt32(m_nTimescale * c.startTime - m_nPresentationOffset)) + s.time);
      ++seen;
    }
  }
  if (!seen || lo == 0) return;
  for (auto& c : m_chunks)
    for (auto& s : c.samples) s.time = ClampToInt32(int64_t(s.time) - lo);
}

// Swapping with an empty deque gives the memory back, which clear() need not do. m_stbl stays.
void CQTMediaTrack::ReleaseChunks() { std::deque<QTChunkRecord>().swap(m_chunks); }

// For a file still being written whose table already lists later chunks: true means growing, with
// *out the chunk at which the present data ends. If the last chunk starts within the file, the
// list is complete; *out is then the chunk count and the result false.
bool CQTMediaTrack::UpdateReferenceDuration(uint64_t fileSize, uint32_t* out) const {
  const uint32_t count = GetChunkCount();
  if (count == 0 || m_chunks.back().samples.empty() || m_chunks.back().offset <= fileSize) {
    *out = count;
    LOG4CXX_TRACE(VrkReaderLogger(), "CQTMediaTrack::UpdateReferenceDuration QTMediaTrack Closed QT-Ref chunks number: " << count);
    return false;
  }
  // The first guess assumes chunks of similar size, so a file of half the final length starts at
  // the middle of the list. The loops below then correct it step by step in the direction needed.
  const double end = double(m_chunks.back().offset + m_chunks.back().byteSize);
  uint32_t k = static_cast<uint32_t>(std::min<double>(double(fileSize) / end * count, count - 1));
  if (m_chunks[k].offset <= fileSize) {
    while (k < count && m_chunks[k].offset + m_chunks[k].byteSize < fileSize) ++k;
  } else {
    while (k > 0 && m_chunks[k].offset > fileSize) --k;
  }
  *out = k;
  LOG4CXX_TRACE(VrkReaderLogger(), "CQTMediaTrack::UpdateReferenceDuration QTMediaTrack Growing QT-Ref last chunk: " << k << " / " << count);
  if (k < count) return true;
  *out = count;
  return false;
}

VrkDataReader::_VideoDataType CQTMediaTrack::GetVideoDataType() const {
  const uint32_t f = GetSampleEntryFormat();
  if (!f) return VideoDataType::kUnknown;
  const uint32_t f3 = f & 0xFFFFFF00;
  switch (f) {
    case QTFourCC("mjpa"): return VideoDataType::kMjpeg;
    case QTFourCC("jpeg"): return VideoDataType::kMjpegFrame;
    case QTFourCC("dvc "): case QTFourCC("dvcp"): return VideoDataType::kDv25;
    case QTFourCC("dvpn"): case QTFourCC("dvpp"): case QTFourCC("AVdv"): return VideoDataType::kDvcPro25;
    case QTFourCC("dv5n"): case QTFourCC("dv5p"): return VideoDataType::kDvcPro50;
    case QTFourCC("AVmp"): return VideoDataType::kImx50;
    case QTFourCC("dvh5"): case QTFourCC("dvh6"): return VideoDataType::kDvcPro100;
    case QTFourCC("dvhp"): case QTFourCC("dvhq"): return VideoDataType::kDvcPro720p;
    case QTFourCC("xd59"): case QTFourCC("xd5a"): case QTFourCC("xd5b"): case QTFourCC("xd5c"): return VideoDataType::kHdv;
    case QTFourCC("AVdn"): {
      // Two fixed frame sizes mark the high type. This needs the chunks, so before
      // ParseSampleTable has run the answer is plain kDnxhd.
      if (!m_chunks.empty() && !m_chunks[0].samples.empty()) {
        const uint32_t s = m_chunks[0].samples[0].size;
        if (s == 0xE0000 || s == 0x70000) return VideoDataType::kDnxhdHigh;
      }
      return VideoDataType::kDnxhd;
    }
    case QTFourCC("ai12"): case QTFourCC("ai13"): case QTFourCC("ai15"): case QTFourCC("ai16"):
    case QTFourCC("ai1p"): case QTFourCC("ai1q"): case QTFourCC("AVin"): return VideoDataType::kAvcIntra100;
    case QTFourCC("ai55"): case QTFourCC("ai56"): case QTFourCC("ai5p"): case QTFourCC("ai5q"): return VideoDataType::kAvcIntra50_1080i;
    case QTFourCC("rle "): return VideoDataType::kRleGraphical;
    case QTFourCC("avc1"): return VideoDataType::kH264;
    case QTFourCC("tga "): return VideoDataType::kTga;
    case QTFourCC("mp4v"): {
      const uint8_t* s = m_stbl.data() + m_nStsdOffset;
      // "mp4v" is used for several codecs; the object type inside "esds" tells them apart. The
      // search starts at 4 because the atom's size stands before its name.
      for (uint32_t i = 4; i + 4 <= m_nStsdSize; ++i) {
        if (std::memcmp(s + i, "esds", 4) != 0) continue;
        const uint8_t* a = s + i - 4;
        const uint32_t avail = m_nStsdSize - (i - 4);
        const uint32_t n = ReadUInt32BE(a);
        // Checks the size against the bytes left before reading inside. Tag 3 opens the elementary
        // stream descriptor, tag 4 the decoder configuration, and object types 0x60 to 0x65 are
        // the MPEG-2 video profiles.
        if (n >= 22 && n <= avail && a[12] == 3 && a[17] == 4 && a[19] >= 0x60 && a[19] <= 0x65) return VideoDataType::kMpeg2;
        break;
      }
      return VideoDataType::kMp4Art;
    }
    default: break;
  }
  // The last character is masked out, so "mx3n" and "mx3p" give the same type.
  if (f3 == (QTFourCC("mx3 ") & 0xFFFFFF00)) return VideoDataType::kImx30;
  if (f3 == (QTFourCC("mx4 ") & 0xFFFFFF00)) return VideoDataType::kImx40;
  if (f3 == (QTFourCC("mx5 ") & 0xFFFFFF00)) return VideoDataType::kImx50;
  if (f3 == (QTFourCC("apch") & 0xFFFFFF00)) {
    switch (f & 0xFF) {
      case 'h': return VideoDataType::kProResHigh;
      case 's': return VideoDataType::kProResLt;
      case 'o': return VideoDataType::kProResProxy;
      default: return VideoDataType::kProRes;
    }
  }
  return VideoDataType::kUnknown;
}

// Works from the sample description alone, so ParseSampleTable is needed just for the types that
// look at sample sizes. Gives false when the entry is too short to hold width and height.
bool CQTMediaTrack::GetVideoInfo(VrkDataReader::VideoInfo* info) const {
  if (m_nStsdSize < 52) return false;
  const uint8_t* s = m_stbl.data() + m_nStsdOffset;
  info->videoDataType = GetVideoDataType();
  info->fieldLayout = info->videoDataType == VideoDataType::kHdv ? 2 : 0;
  info->width = ReadUInt16BE(s + 48);
  info->height = ReadUInt16BE(s + 50);
  if (info->videoDataType == VideoDataType::kRleGraphical && m_nStsdSize > 99) info->pixelDepth = s[99];
  const uint32_t h = info->height;
  if (h < 720) {
    // The height picks the nearest standard from below, which also covers stored blanking lines:
    // 512 counts as 480 and 608 as 576.
    info->resolution = h < 576 ? qvn::media::ResolutionCode::kSd480 : qvn::media::ResolutionCode::kSd576;
    info->aspect = 0;
    // "pasp" is searched byte by byte, wherever it stands among the extensions. The bound of 12
    // covers the name and the two values after it. Without it the aspect stays 0.
    for (uint32_t i = 0; i + 12 <= m_nStsdSize; ++i) {
      if (std::memcmp(s + i, "pasp", 4) != 0) continue;
      // By the display ratio the pair gives the stored picture: ffmpeg's
      // 64:45 is as much 16:9 as the standard's 118:81.
      const uint32_t hs = ReadUInt32BE(s + i + 4), vs = ReadUInt32BE(s + i + 8);
      info->aspect = qvn::platform::AspectCodeOfPixelAspect(hs, vs, info->width, info->height);
      break;
    }
  } else {
    info->resolution = h < 1080 ? qvn::media::ResolutionCode::kHd720 : qvn::media::ResolutionCode::kHd1080;
    info->aspect = 3;
  }
  return true;
}

bool CQTMediaTrack::GetSoundInfo(uint32_t* channels, int32_t* format) const {
  if (m_nHandler != QTFourCC("soun") || !m_nStsdSize) return false;
  const uint8_t* s = m_stbl.data() + m_nStsdOffset;
  *channels = m_nStsdSize > 41 ? s[41] : 1;
  *format = (m_nStsdSize >= 16 && ReadUInt32BE(s + 12) != 0 && GetSampleEntryFormat() == QTFourCC("mp4a")) ? 3 : 1000;
  return true;
}

// Not const, because it may fill in m_dSampleDuration: when the sample table has not been parsed
// yet, the delta of the first "stts" entry is used.
bool CQTMediaTrack::GetVideoSystem(VrkTbx::VideoSystem* system, double* fieldDuration) {
  if (m_dSampleDuration <= 0 && m_nTimescale > 0) {
    WalkAtoms(m_stbl.data(), static_cast<uint32_t>(m_stbl.size()), 8, [&](uint32_t type, const uint8_t* a, uint32_t n) {
      if (type != QTFourCC("stts")) return true;
      if (n > 23) m_dSampleDuration = double(ReadUInt32BE(a + 20)) / m_nTimescale;
      return false;
    });
  }
  VrkTbx::VideoSystem best = VrkTbx::VS_PAL;
  double bestErr = std::numeric_limits<double>::max();
  for (int v = 1; v <= 8; ++v) {
    const auto vs = static_cast<VrkTbx::VideoSystem>(v);
    const double frame = TcGetFieldDuration(vs) * TcGetFieldsPerFrame(vs);
    // The error is relative to the frame length, and the smallest one wins. Taking the first
    // within the limit would not do: 0.04 s is only 4 percent away from a frame of 1/24 s.
    const double err = std::fabs(m_dSampleDuration - frame) / frame;
    if (err < bestErr) bestErr = err, best = vs;
  }
  // More than 10 percent off counts as no match. The outputs are then those of PAL, so they are
  // set in either case and the result tells whether to believe them.
  const bool matched = bestErr < 0.1;
  if (!matched) best = VrkTbx::VS_PAL;
  *system = best;
  *fieldDuration = TcGetFieldDuration(best);
  return matched;
}
