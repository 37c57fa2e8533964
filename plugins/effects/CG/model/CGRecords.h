#pragma once

// The records of a title object buffer: packed, little-endian, each led by
// its own size, which also tells its kind. Read and written field by field.

#include <cstddef>
#include <cstdint>

constexpr uint32_t CGOBJECTFORMATSIZE = 842;
constexpr uint32_t CGTEXTAREAFORMATSIZE = 68;
constexpr uint32_t CGTYPOSIZE = 136;
constexpr uint32_t CGCHARSIZE = 28;
constexpr uint32_t CGCURRENTVERSION = 101;

// A buffer held by its owner.
struct CGBUF_tag {
  const unsigned char* buf = nullptr;
  int32_t length = 0;
};
using CGBUF = CGBUF_tag;

struct CGOBJECTFORMAT_tag {
  uint32_t Size = 0;
  uint32_t Version = 0;
  uint32_t Id = 0;
  uint32_t ACP = 0;
  uint32_t TemplateId = 0;
  char TemplateLabel[258] = {};
  uint32_t TCIn = 0;
  uint32_t Reserved = 0;  // after TCIn; has no XML element
  uint32_t Duration = 0;
  uint32_t InEffectType = 0;
  uint32_t InEffectDuration = 0;
  uint32_t OutEffectType = 0;
  uint32_t OutEffectDuration = 0;
  uint32_t System = 0;
  uint32_t VideoResolution = 0;
  uint32_t AspectRatio = 0;
  char PictureName[258] = {};
  uint32_t PictureId = 0;
  char PicturePath[262] = {};
};
using CGOBJECTFORMAT = CGOBJECTFORMAT_tag;

struct CGTEXTAREAFORMAT_tag {
  uint32_t Size = 0;
  int32_t RcLeft = 0;
  int32_t RcTop = 0;
  int32_t RcRight = 0;
  int32_t RcBottom = 0;
  uint32_t AspectRatio = 0;
  uint32_t ScreenH = 0;
  uint32_t ScreenW = 0;
  uint32_t HRScreenH = 0;
  uint32_t UseBackground = 0;
  uint32_t BackgroundColor = 0;
  uint32_t BackgroundOpacity = 0;
  uint32_t BackgroundBorderColor = 0;
  uint32_t BackgroundBorderSize = 0;
  uint32_t BackgroundBorderOpacity = 0;
  int64_t TextAreaId = 0;
};
using CGTEXTAREAFORMAT = CGTEXTAREAFORMAT_tag;

// The 60-byte font description inside a typography run.
struct LOGFONTA {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};

constexpr uint8_t CG_ANTIALIASED_QUALITY = 4;

struct CGTYPO_tag {
  uint32_t Size = 0;
  uint16_t Alignment = 0;  // 1 left, 2 right, 3 centred
  int32_t LeftIndent = 0;
  int32_t RightIndent = 0;
  uint32_t LeftIndentType = 0;
  int32_t LineSpacing = 0;
  uint32_t Zl = 0;
  uint32_t FtSize = 0;
  LOGFONTA Font;
  int16_t Spacing = 0;
  uint32_t TextColor = 0;
  uint32_t TextOpacity = 0;
  uint32_t EdgeColor = 0;
  uint32_t EdgeOpacity = 0;
  uint32_t EdgeSize = 0;
  uint32_t ShadowColor = 0;
  uint32_t ShadowOpacity = 0;
  int32_t ShadowXOffset = 0;
  int32_t ShadowYOffset = 0;
  uint32_t ShadowType = 0;
  uint32_t Underlined = 0;
};
using CGTYPO = CGTYPO_tag;

// Character values that end a line.
constexpr uint32_t CG_SOFTCR = 11;
constexpr uint32_t CG_FORCECR = 12;
constexpr uint32_t CG_RET = 13;

struct CGCHAR_tag {
  uint32_t Size = 0;
  uint32_t Val = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t ABCa = 0;
  int32_t ABCb = 0;
  int32_t ABCc = 0;
};
using CGCHAR = CGCHAR_tag;

// One text area in memory, built from a buffer by CCGContainer::SetObjectData.
struct CGTEXTAREA_tag {
  uint32_t dwReserved1 = 0;
  uint32_t dwReserved2 = 0;
  CGTEXTAREAFORMAT Format;
  // Owned copy of the area's element records (new[]); length in bytes.
  CGBUF stContents;
};
using CGTEXTAREA = CGTEXTAREA_tag;

namespace cgrec {

uint32_t GetU32(const unsigned char* p);
uint16_t GetU16(const unsigned char* p);
int64_t GetI64(const unsigned char* p);
void PutU32(unsigned char* p, uint32_t v);
void PutU16(unsigned char* p, uint16_t v);
void PutI64(unsigned char* p, int64_t v);

// Each reads or writes exactly the record's size in bytes at p.
void Read(const unsigned char* p, CGOBJECTFORMAT& r);
void Write(const CGOBJECTFORMAT& r, unsigned char* p);
void Read(const unsigned char* p, CGTEXTAREAFORMAT& r);
void Write(const CGTEXTAREAFORMAT& r, unsigned char* p);
void Read(const unsigned char* p, CGTYPO& r);
void Write(const CGTYPO& r, unsigned char* p);
void Read(const unsigned char* p, CGCHAR& r);
void Write(const CGCHAR& r, unsigned char* p);

}  // namespace cgrec
