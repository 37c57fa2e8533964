#pragma once

// The text-layout engine of one text area: its elements (typography runs
// and characters, in text order), laid out into lines and drawn into 32-bit
// surfaces through the text drawing layer.
//
// Lengths of an area are units of 1/14400 of the picture height on both
// axes, from the surface's top left.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "plugins/effects/CG/model/CGApi.h"
#include "platform/text/Text.h"
#include "plugins/effects/CG/model/CGRecords.h"

class CG_API CEElem {
 public:
  explicit CEElem(int nKind) : m_nKind(nKind) {}
  virtual ~CEElem() = default;
  CEElem(const CEElem&) = default;
  CEElem& operator=(const CEElem&) = default;
  int m_nKind;  // 1 character, 2 typography run
};

class CG_API CEElemTYPO : public CEElem {
 public:
  CEElemTYPO();
  explicit CEElemTYPO(const CGTYPO* pTypo);
  CGTYPO m_Typo;
};

class CG_API CEElemCHA : public CEElem {
 public:
  CEElemCHA();
  explicit CEElemCHA(unsigned int nVal);
  CGCHAR m_Char;
};

// The device a layout is made for: its vertical resolution and, to display
// into, a surface.
struct CGDC {
  int nLogPixelsY = 96;
  const qvntext::Surface* pSurface = nullptr;
};

struct CGRECT {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Header of a drawing surface: 32 bits per pixel; a positive height is a
// bottom-up picture, a negative one top-down.
struct CGBITMAPINFOHEADER {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 32;
  uint32_t biCompression = 0;
};

struct TOYUVPARAMS {
  CGDC* hDC = nullptr;
  const CGBITMAPINFOHEADER* pBmi = nullptr;
  unsigned char* pBits = nullptr;
  int nVideoWidth = 0;
  int nVideoHeight = 0;
  int bBackground = 0;
  int bEdit = 0;
  // When set, grown by the surface pixels the drawing may have written.
  qvntext::Extent* pTouched = nullptr;
};

class CG_API CCharGen {
 public:
  CCharGen();
  virtual ~CCharGen();
  CCharGen(const CCharGen&) = delete;
  CCharGen& operator=(const CCharGen&) = delete;

  // Replaces the elements by the record's and copies its format; with a
  // code page of 0 or more applies it first. Negative on a malformed
  // element list.
  int Load(const CGTEXTAREA* pArea, int nCodePage);
  int DoPaint(CGDC* hDC, const CGRECT* pClient, double* pScaleX, double* pScaleY, int bWindowEnabled, int bJustify,
              int bDisplay);
  int DoToYUV(const TOYUVPARAMS* pParams);

  // Windows code page -> GDI character set.
  static int GetCharset(int nCodePage);

  const std::vector<std::unique_ptr<CEElem>>& Elements() const { return m_Elems; }
  const CGTEXTAREAFORMAT& Format() const { return m_Format; }
  int CodePage() const { return m_nACP; }

 private:
  // Layout records stay inside the plug-in: the containers' code made for
  // them is not exported with the class.
  struct __attribute__((visibility("hidden"))) Placed;
  struct __attribute__((visibility("hidden"))) Line;
  struct __attribute__((visibility("hidden"))) Layout;

  void CheckACP(int nCodePage);
  void RemoveAllElems();
  // The face of a run at pxPerUnit pixels per area unit; null when none.
  const qvntext::Font* GetFont(const CGTYPO& typo, double pxPerUnit);
  bool MakeLayout(double pxPerUnit, Layout& out);
  // What a layout for storage is made of, as bytes.
  std::string LayoutKey() const;
  bool Justify();
  bool DrawText(const qvntext::Surface& s, double pxPerUnit);
  void DrawBackground(const qvntext::Surface& s, double pxPerUnit) const;
  void DrawEditFrame(const qvntext::Surface& s, double pxPerUnit) const;

  std::vector<std::unique_ptr<CEElem>> m_Elems;
  CGTEXTAREAFORMAT m_Format;
  int m_nACP;
  char32_t m_aCharMap[256];
  std::map<std::tuple<std::string, int, int64_t>, std::unique_ptr<qvntext::Font>> m_Fonts;
};
