#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One marker of a clip or timeline as the editing-system processors take it.
struct sVrkNLELocator {
  int32_t position = 0;
  std::string text;
  std::string colour;
};

// The markers of a clip or timeline, in position order.
class CVrkNLELocators {
 public:
  std::vector<sVrkNLELocator> items;
};

// The target timeline the EDL processing hands to an editing-system processor.
struct sTimeLineInfo {
  std::string name = "Composition";
  CVrkNLELocators locators;
};
