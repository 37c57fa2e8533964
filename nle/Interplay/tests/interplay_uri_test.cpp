#include "nle/Interplay/InterplayUri.h"

#include <gtest/gtest.h>

namespace {

using namespace nle_interplay;

// A material UMID in UMID text form (95 characters).
const std::string kUmid =
    "06 0a 2b 34 01 01 01 05 01 01 0d 43 13 00 00 00 ab cd ef 01 23 45 67 89 0a 1b 2c 3d 4e 5f 60 71";

TEST(InterplayUri, ClipUriFromUmidText) {
  const std::string uri = MasterIDToUri(kUmid, "WG1");
  EXPECT_EQ(uri, "interplay://WG1?mobid=060a2b340101010501010d4313-000000-abcdef0123456789-0a1b2c3d4e5f-6071");
  EXPECT_EQ(uri.substr(uri.find('=') + 1).size(), 68u);
  // The octet form gives the same URI for a lower-case text.
  std::string fromOctets = "unchanged";
  ConvertMasterIDToInterplayURI(kUmid, fromOctets, "WG1");
  EXPECT_EQ(fromOctets, uri);
}

TEST(InterplayUri, ClipUriEdges) {
  struct Case {
    std::string masterId, expected;
  } cases[] = {
      // 59 characters without blanks: too short.
      {std::string(59, 'a'), ""},
      {"", ""},
      // 60 characters are enough; the last group is then empty.
      {std::string(60, '1'), "interplay://W?mobid=" + std::string(26, '1') + "-" + std::string(6, '1') + "-" +
                                 std::string(16, '1') + "-" + std::string(12, '1') + "-"},
      // Upper-case digits keep their case (the octet form lowers them).
      {"0A" + std::string(62, 'F'), "interplay://W?mobid=0A" + std::string(24, 'F') + "-" + std::string(6, 'F') + "-" +
                                        std::string(16, 'F') + "-" + std::string(12, 'F') + "-FFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(MasterIDToUri(c.masterId, "W"), c.expected) << c.masterId;

  std::string lowered;
  ConvertMasterIDToInterplayURI(
      "0A FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", lowered, "W");
  EXPECT_EQ(lowered, "interplay://W?mobid=0a" + std::string(24, 'f') + "-" + std::string(6, 'f') + "-" +
                         std::string(16, 'f') + "-" + std::string(12, 'f') + "-ffff");
}

TEST(InterplayUri, LocatorUriFromGuid) {
  std::string uri = "kept";
  ConvertHLVGUIDToInterplayURI("01234567-89ab-cdef-0123-456789abcdef", uri, "WG");
  EXPECT_EQ(uri, "interplay://WG?locatorid=060a2b340101010101010f0013-000000-0123456789abcdef-0123456789ab-cdef");

  uri = "kept";
  ConvertHLVGUIDToInterplayURI("01234567-89ab-cdef-0123-456789abcde", uri, "WG");  // 31 digits
  EXPECT_EQ(uri, "kept");
}

TEST(InterplayUri, WorkgroupOfFolder) {
  EXPECT_EQ(WorkgroupOfFolderUri("interplay://WG1/Projects/Sport/"), "WG1");
  EXPECT_EQ(WorkgroupOfFolderUri("interplay://WG1"), "WG1");
  EXPECT_EQ(WorkgroupOfFolderUri("WG1/Projects"), "");
}

TEST(InterplayUri, LocatorColours) {
  struct Case {
    unsigned colour;
    const char* name;
  } cases[] = {
      {0x00FFFFFF, "White"}, {0x000000FF, "Red"},     {0x00A0A0A0, "Black"},  // 160 is not above 160
      {0x0000FF00, "Green"}, {0x00FF0000, "Blue"},    {0x00FFFF00, "Cyan"},
      {0x00FF00FF, "Magenta"}, {0x0000FFFF, "Yellow"}, {0xFF000000, "Black"},  // the top byte is ignored
      {0x00A1A1A1, "White"},
  };
  for (const Case& c : cases) EXPECT_STREQ(LocatorColourName(c.colour), c.name) << std::hex << c.colour;
}

}  // namespace
