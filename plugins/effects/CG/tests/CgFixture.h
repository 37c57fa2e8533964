#pragma once

// Titles as the effect takes them: parameter XML of records built in the test.

#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/CG/model/tests/TitleFixture.h"

namespace cgtest {

// 25 area units per line of a 576-line screen.
constexpr int U = 25;

inline std::string Xml(const Title& t) {
  const std::vector<unsigned char> bytes = t.Bytes();
  char* xml = nullptr;
  const int n = CCGContainer::To_XML(bytes.data(), static_cast<int>(bytes.size()), &xml);
  std::string out = n > 0 && xml != nullptr ? std::string(xml, static_cast<size_t>(n)) : std::string();
  delete[] xml;
  return out;
}

// A text area at (left, top) - (right, bottom) in lines of a 576-line screen.
inline CGTEXTAREAFORMAT Area(int left, int top, int right, int bottom, int64_t id, bool background = false) {
  CGTEXTAREAFORMAT a = AreaFormat(left * U, top * U, right * U, bottom * U);
  a.TextAreaId = id;
  if (background) {
    a.UseBackground = 1;
    a.BackgroundColor = 0x808080;
    a.BackgroundOpacity = 50;
    a.BackgroundBorderColor = 0xFFFFFF;
    a.BackgroundBorderSize = 2 * U;
  }
  return a;
}

// Two areas in "DejaVu Sans" (36 and 28 points), the first on a
// half-transparent box with a border, fading in over 10 frames; laid out for
// ASPECT (2 4:3, 3 16:9).
inline Title TwoAreaTitle(uint32_t aspect = 2) {
  Title t;
  t.Format().Id = 11;
  t.Format().AspectRatio = aspect;
  t.Format().InEffectType = 1;
  t.Format().InEffectDuration = 20;  // fields
  CGTEXTAREAFORMAT boxed = Area(60, 60, 400, 160, 1, true), plain = Area(60, 360, 600, 460, 2);
  boxed.AspectRatio = plain.AspectRatio = aspect;
  t.Add(boxed).Add(Typo("DejaVu Sans", 36)).Text("Title");
  t.Add(plain).Add(Typo("DejaVu Sans", 28)).Text("Second line");
  return t;
}

}  // namespace cgtest
