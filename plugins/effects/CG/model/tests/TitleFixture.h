/*
 * Builds the byte buffers the title loader reads, with helpers that fill each record kind with
 * drawable defaults. Title collects records in the order they are added and puts the object format
 * in front when Bytes is called. Raw bytes can go between the records, which is how tests make
 * malformed buffers.
 */
#pragma once

// Title object buffers built record by record for the tests.

#include <cstring>
#include <string>
#include <vector>

#include "plugins/effects/CG/model/CGRecords.h"

namespace cgtest {

inline CGOBJECTFORMAT ObjectFormat() {
  CGOBJECTFORMAT f;
  f.Size = CGOBJECTFORMATSIZE;
  f.Version = CGCURRENTVERSION;
  f.ACP = 1252;
  f.System = 3;
  f.VideoResolution = 2;
  f.AspectRatio = 2;
  return f;
}

// An area of the whole 4:3 picture's middle band, 576-line screen.
inline CGTEXTAREAFORMAT AreaFormat(int left = 1440, int top = 1440, int right = 12960, int bottom = 7200) {
  // At 25 units a pixel on 576 lines, the default top of 1440 is 57.6 pixels and the bottom of
  // 7200 is 288.
  CGTEXTAREAFORMAT f;
  f.Size = CGTEXTAREAFORMATSIZE;
  f.RcLeft = left;
  f.RcTop = top;
  f.RcRight = right;
  f.RcBottom = bottom;
  f.AspectRatio = 2;
  f.ScreenH = 576;
  f.ScreenW = 720;
  f.BackgroundOpacity = 100;
  f.BackgroundBorderOpacity = 100;
  return f;
}

inline CGTYPO Typo(const char* face = "DejaVu Sans", uint32_t points = 36) {
  CGTYPO t;
  t.Size = CGTYPOSIZE;
  t.Alignment = 1;
  t.FtSize = points;
  t.Font.lfWeight = 400;
  t.Font.lfQuality = CG_ANTIALIASED_QUALITY;
  std::strncpy(t.Font.lfFaceName, face, sizeof(t.Font.lfFaceName) - 1);
  t.TextColor = 0x0000FF;  // red
  t.TextOpacity = 100;
  t.EdgeOpacity = 100;
  t.ShadowOpacity = 100;
  return t;
}

inline CGCHAR Char(uint32_t val) {
  CGCHAR c;
  c.Size = CGCHARSIZE;
  c.Val = val;
  return c;
}

class Title {
 public:
  Title() : m_Format(ObjectFormat()) {}
  CGOBJECTFORMAT& Format() { return m_Format; }
  template <class R>
  Title& Add(const R& r) {
    // The record's own Size decides how much room is made before Write fills it, so Size must be
    // set first.
    const size_t at = m_Body.size();
    m_Body.resize(at + r.Size);
    cgrec::Write(r, m_Body.data() + at);
    return *this;
  }
  Title& Text(const std::string& s) {
    // Iterating as unsigned char makes a byte such as 0xDF the value 223 and not a negative
    // number.
    for (unsigned char c : s) Add(Char(c));
    return *this;
  }
  Title& Raw(std::vector<unsigned char> bytes) {
    m_Body.insert(m_Body.end(), bytes.begin(), bytes.end());
    return *this;
  }
  std::vector<unsigned char> Bytes() const {
    // The format is written at this point, so changes made through Format() after records were
    // added still count.
    std::vector<unsigned char> out(CGOBJECTFORMATSIZE);
    cgrec::Write(m_Format, out.data());
    out.insert(out.end(), m_Body.begin(), m_Body.end());
    return out;
  }

 private:
  CGOBJECTFORMAT m_Format;
  std::vector<unsigned char> m_Body;
};

}  // namespace cgtest
