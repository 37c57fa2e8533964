/*
 * Adds a fixed offset to each of Y, Cb and Cr of a picture, in place. Config turns the XML into
 * three offsets, and Process applies them plane by plane for 'YYUV' or as a repeating four-byte
 * pattern for 'YUY2'. The plain class works byte by byte with bounds 16..235, while the two SIMD
 * classes share one block routine with bounds 0..235 that leaves a tail unchanged. The dialog
 * model edits the same set of offsets and passes it on as XML.
 */
#include "plugins/effects/YuvTrim/YuvTrim.h"

#include <emmintrin.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"

namespace {

// Runs parallel to kMembers, and the dialog's EField values index kMembers too. A new or moved
// entry has to change in all three places, or values land in the wrong component.
constexpr const char* kElements[] = {"offsety", "offsetcb", "offsetcr"};
constexpr int32_t CYuvTrimConfig::*kMembers[] = {&CYuvTrimConfig::offsety, &CYuvTrimConfig::offsetcb,
                                                 &CYuvTrimConfig::offsetcr};

// 16..235 of x + offset (in 64 bits: the XML may carry any int).
uint8_t Bound(uint8_t x, int32_t offset) {
  // 200 + 40 gives 235 and 20 - 30 gives 16. In 32 bits an offset near the largest int would
  // overflow before the clamp.
  return static_cast<uint8_t>(std::clamp<int64_t>(int64_t{x} + offset, 16, 235));
}

void OffsetPlane(uint8_t* p, size_t n, int32_t offset) {
  // A zero offset skips the clamp as well, so bytes outside 16..235 stay as they are.
  if (offset == 0) return;
  for (size_t i = 0; i < n; ++i) p[i] = Bound(p[i], offset);
}

// Loses nothing for bytes: 70000 becomes 32767, which still drives any byte to the top, and -70000
// becomes -32768, which drives it to 0.
int16_t Saturate16(int32_t v) {
  return static_cast<int16_t>(
      std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// floor(n / block) blocks, 8 bytes at a time, each byte position i taking
// pattern[i % 8]: widened, offset with 16-bit saturation, packed to 0..255,
// limited to 235.
void OffsetBlocks(uint8_t* p, size_t n, const __m128i pattern, size_t block) {
  // 90 bytes give 88 for a block of 8 and 80 for 16. The block must be a multiple of 8, because
  // the loop steps by 8 and would otherwise write past end.
  const size_t end = n / block * block;
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi8(static_cast<char>(235));
  for (size_t i = 0; i < end; i += 8) {
    const __m128i x = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)), zero);
    // 200 + 40 = 240 is limited to 235, and 10 - 20 = -10 packs to 0. The saturating add matters
    // for huge offsets: 255 + 32767 would wrap to a negative lane and come out as 0 instead of
    // 235.
    const __m128i r = _mm_min_epu8(_mm_packus_epi16(_mm_adds_epi16(x, pattern), zero), top);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i), r);
  }
}

}  // namespace

// ---- parameters ---------------------------------------------------------------

void CYuvTrimConfig::Reset() { offsety = offsetcb = offsetcr = 0; }

void CYuvTrimConfig::ReadFromXML(const char* configXml) {
  // Comes before any check, so a text that throws leaves zeros and not the offsets of the previous
  // call.
  Reset();
  MSXMLWrapper::CXml xml;
  if (configXml == nullptr || !xml.LoadXml(configXml))
    throw std::runtime_error("CYuvTrimConfig::::ReadFromXML - No valid config_string");
  // The path searches at any depth, so config need not be the root element.
  if (xml.SelectSingleNode("//config[1]")->IsNull())
    throw std::runtime_error("CYuvTrimConfig::::ReadFromXML - No Result from xpath search");
  for (size_t i = 0; i < std::size(kElements); ++i) {
    const std::string path = std::string("//config[1]/") + kElements[i];
    MSXMLWrapper::CXmlNodePtr node = xml.SelectSingleNode(path.c_str());
    if (!node->IsNull()) this->*kMembers[i] = node->GetIntValue(0);
  }
}

std::string CYuvTrimConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = xml.CreateRootNode("config");
  for (size_t i = 0; i < std::size(kElements); ++i) root->AddChild(kElements[i])->SetIntValue(this->*kMembers[i]);
  return xml.GetConfigText();
}

// ---- effect -------------------------------------------------------------------------

void CYuvTrim_586::Config(double /*fxDurationMs*/, const char* configXml, int /*width*/, int /*height*/,
                          VrkTbx::VideoSystem /*videoSystem*/) {
  m_Config.ReadFromXML(configXml);
}

// Has three outcomes: an exception for a missing frame or another layout, null for a good layout
// without a buffer, which callers treat as nothing to do, and else the frame. The name puts the
// calling variant into the message.
CYUVFrame* CYuvTrim_586::Picture(CVideoTarget* target, const char* name) {
  CYUVFrame* frame = target != nullptr ? target->GetFrame() : nullptr;
  if (frame == nullptr || (frame->fourCC != fourcc::YYUV && frame->fourCC != fourcc::YUY2))
    throw std::runtime_error(std::string(name) + "::Process : unsupported input format");
  return frame->buffer != nullptr ? frame : nullptr;
}

void CYuvTrim_586::Process(CVideoTarget* target, double /*positionMs*/) {
  CYUVFrame* f = Picture(target, "CYuvTrim_586");
  if (f == nullptr) return;
  const CYuvTrimConfig& c = m_Config;
  const size_t luma = static_cast<size_t>(f->lumaSize), chroma = static_cast<size_t>(f->chromaSize);
  if (f->fourCC == fourcc::YYUV) {
    // The planes lie one behind the other, Y, Cb, Cr, and each is skipped on its own when its
    // offset is 0.
    OffsetPlane(f->buffer, luma, c.offsety);
    OffsetPlane(f->buffer + luma, chroma, c.offsetcb);
    OffsetPlane(f->buffer + luma + chroma, chroma, c.offsetcr);
    return;
  }
  // Only all three zeros skip a packed picture. With one offset set, the other components are
  // still clamped, unlike in the planar case.
  if (c.offsety == 0 && c.offsetcb == 0 && c.offsetcr == 0) return;
  const int32_t pattern[4] = {c.offsety, c.offsetcb, c.offsety, c.offsetcr};
  // A last partial group stops at the end of the buffer.
  const size_t n = luma + 2 * chroma;
  // The index doesn't restart at a row, so the pattern stays in step only while each row is a
  // multiple of 4 bytes.
  for (size_t i = 0; i < n; ++i) f->buffer[i] = Bound(f->buffer[i], pattern[i % 4]);
}

// Both SIMD classes come here; the block size changes nothing but how many bytes at the end of a
// plane or packed picture stay untouched.
void CYuvTrim_mmx::ProcessBlocks(CVideoTarget* target, const char* name, size_t block) const {
  CYUVFrame* f = Picture(target, name);
  if (f == nullptr) return;
  const CYuvTrimConfig& c = m_Config;
  const size_t luma = static_cast<size_t>(f->lumaSize), chroma = static_cast<size_t>(f->chromaSize);
  if (f->fourCC == fourcc::YYUV) {
    const auto plane = [block](uint8_t* p, size_t n, int32_t offset) {
      if (offset != 0) OffsetBlocks(p, n, _mm_set1_epi16(Saturate16(offset)), block);
    };
    plane(f->buffer, luma, c.offsety);
    plane(f->buffer + luma, chroma, c.offsetcb);
    plane(f->buffer + luma + chroma, chroma, c.offsetcr);
    return;
  }
  if (c.offsety == 0 && c.offsetcb == 0 && c.offsetcr == 0) return;
  const int16_t y = Saturate16(c.offsety), cb = Saturate16(c.offsetcb), cr = Saturate16(c.offsetcr);
  // The lanes are given in memory order and hold two Y Cb Y Cr groups, so every step of 8 bytes
  // starts on a Y.
  OffsetBlocks(f->buffer, luma + 2 * chroma, _mm_setr_epi16(y, cb, y, cr, y, cb, y, cr), block);
}

void CYuvTrim_mmx::Process(CVideoTarget* target, double /*positionMs*/) { ProcessBlocks(target, "CYuvTrim_mmx", 8); }

void CYuvTrim_sse2::Process(CVideoTarget* target, double /*positionMs*/) {
  ProcessBlocks(target, "CYuvTrim_sse2", 16);
}

// ---- dialog model ---------------------------------------------------------------------

int32_t& CYuvTrimConfigBox::Value(EField field) { return m_Config.*kMembers[field]; }

int CYuvTrimConfigBox::Field(EField field) const { return m_Config.*kMembers[field]; }

// Sliders take this way too. The message is posted even when the value stays the same, and only
// after it is stored, so a receiver reads the new one.
void CYuvTrimConfigBox::EnterField(EField field, int value) {
  Value(field) = std::clamp(value, kMin, kMax);
  PostChanged();
}
