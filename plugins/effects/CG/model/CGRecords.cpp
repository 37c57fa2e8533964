/*
 * Converts title records between structs and packed little-endian bytes, independent of the host's
 * byte order and struct padding. A public Read or Write starts a walker at the given pointer and
 * hands it to the field list of that record type, which visits the fields in stored order while
 * the walker advances. The same list serves both directions, so the order and the field widths are
 * the byte format itself. Nothing here checks lengths or the Size field: the caller must supply a
 * whole record's bytes.
 */
#include "plugins/effects/CG/model/CGRecords.h"

#include <cstring>
#include <type_traits>

namespace cgrec {

uint32_t GetU32(const unsigned char* p) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int. Bytes 34 12 00 00 give 0x1234.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t GetU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int64_t GetI64(const unsigned char* p) {
  return static_cast<int64_t>(static_cast<uint64_t>(GetU32(p)) | static_cast<uint64_t>(GetU32(p + 4)) << 32);
}
void PutU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutU16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void PutI64(unsigned char* p, int64_t v) {
  PutU32(p, static_cast<uint32_t>(static_cast<uint64_t>(v)));
  PutU32(p + 4, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}

namespace {

// Walks a record's fields in their order, reading them from the bytes or
// writing them into them; one field list serves both directions.
template <bool Writing>
class Walker {
 public:
  using Byte = std::conditional_t<Writing, unsigned char, const unsigned char>;
  explicit Walker(Byte* p) : m_p(p) {}

  // The width of the member's type picks the number of bytes, so changing a field's type shifts
  // every field after it. Signed values keep their bits: an int16_t of -1 is stored as FF FF and
  // reads back as -1.
  template <class T>
  void operator()(T& v) {
    static_assert(std::is_integral_v<T>);
    if constexpr (sizeof(T) == 1) {
      if constexpr (Writing) *m_p = static_cast<unsigned char>(v);
      else v = static_cast<T>(*m_p);
    } else if constexpr (sizeof(T) == 2) {
      if constexpr (Writing) PutU16(m_p, static_cast<uint16_t>(v));
      else v = static_cast<T>(GetU16(m_p));
    } else if constexpr (sizeof(T) == 4) {
      if constexpr (Writing) PutU32(m_p, static_cast<uint32_t>(v));
      else v = static_cast<T>(GetU32(m_p));
    } else {
      if constexpr (Writing) PutI64(m_p, static_cast<int64_t>(v));
      else v = static_cast<T>(GetI64(m_p));
    }
    m_p += sizeof(T);
  }
  // A fixed text field, copied whole.
  template <size_t N>
  void operator()(char (&text)[N]) {
    // Bytes after a terminator are kept too, and none is added, so a text read from a full field
    // may have no terminating null.
    if constexpr (Writing) std::memcpy(m_p, text, N);
    else std::memcpy(text, m_p, N);
    m_p += N;
  }

 private:
  Byte* m_p;
};

template <class W>
void Fields(CGOBJECTFORMAT& r, W& w) {
  w(r.Size), w(r.Version), w(r.Id), w(r.ACP), w(r.TemplateId), w(r.TemplateLabel), w(r.TCIn), w(r.Reserved);
  w(r.Duration), w(r.InEffectType), w(r.InEffectDuration), w(r.OutEffectType), w(r.OutEffectDuration);
  w(r.System), w(r.VideoResolution), w(r.AspectRatio), w(r.PictureName), w(r.PictureId), w(r.PicturePath);
}

template <class W>
void Fields(CGTEXTAREAFORMAT& r, W& w) {
  w(r.Size), w(r.RcLeft), w(r.RcTop), w(r.RcRight), w(r.RcBottom), w(r.AspectRatio), w(r.ScreenH), w(r.ScreenW);
  w(r.HRScreenH), w(r.UseBackground), w(r.BackgroundColor), w(r.BackgroundOpacity), w(r.BackgroundBorderColor);
  w(r.BackgroundBorderSize), w(r.BackgroundBorderOpacity), w(r.TextAreaId);
}

template <class W>
void Fields(CGTYPO& r, W& w) {
  w(r.Size), w(r.Alignment), w(r.LeftIndent), w(r.RightIndent), w(r.LeftIndentType), w(r.LineSpacing), w(r.Zl);
  w(r.FtSize);
  // The font's fields are walked in place, without a size of their own. They start at byte 30 of
  // the run (4 + 2 + 6 * 4) and take 60, so Spacing lies at byte 90.
  LOGFONTA& f = r.Font;
  w(f.lfHeight), w(f.lfWidth), w(f.lfEscapement), w(f.lfOrientation), w(f.lfWeight), w(f.lfItalic);
  w(f.lfUnderline), w(f.lfStrikeOut), w(f.lfCharSet), w(f.lfOutPrecision), w(f.lfClipPrecision), w(f.lfQuality);
  w(f.lfPitchAndFamily), w(f.lfFaceName);
  w(r.Spacing), w(r.TextColor), w(r.TextOpacity), w(r.EdgeColor), w(r.EdgeOpacity), w(r.EdgeSize);
  w(r.ShadowColor), w(r.ShadowOpacity), w(r.ShadowXOffset), w(r.ShadowYOffset), w(r.ShadowType), w(r.Underlined);
}

template <class W>
void Fields(CGCHAR& r, W& w) {
  w(r.Size), w(r.Val), w(r.X), w(r.Y), w(r.ABCa), w(r.ABCb), w(r.ABCc);
}

template <class R>
void ReadRecord(const unsigned char* p, R& r) {
  Walker<false> w(p);
  Fields(r, w);
}

template <class R>
void WriteRecord(const R& r, unsigned char* p) {
  // The field lists take a mutable record because reading fills it; the copy lets a const one pass
  // through them. Size is written as the record holds it, not computed.
  R copy = r;
  Walker<true> w(p);
  Fields(copy, w);
}

}  // namespace

void Read(const unsigned char* p, CGOBJECTFORMAT& r) { ReadRecord(p, r); }
void Write(const CGOBJECTFORMAT& r, unsigned char* p) { WriteRecord(r, p); }
void Read(const unsigned char* p, CGTEXTAREAFORMAT& r) { ReadRecord(p, r); }
void Write(const CGTEXTAREAFORMAT& r, unsigned char* p) { WriteRecord(r, p); }
void Read(const unsigned char* p, CGTYPO& r) { ReadRecord(p, r); }
void Write(const CGTYPO& r, unsigned char* p) { WriteRecord(r, p); }
void Read(const unsigned char* p, CGCHAR& r) { ReadRecord(p, r); }
void Write(const CGCHAR& r, unsigned char* p) { WriteRecord(r, p); }

}  // namespace cgrec
