/*
 * Checks region maps and their lists: which rectangle a time gives, what the XML reader accepts,
 * and whether written text reads back the same. XAt turns the out-of-bound exception into an empty
 * optional, so tables of times can state covered and uncovered moments alike. The expected numbers
 * follow from the unit of the map's sys: two fields or 40 ms for 3, one field or 20 ms for 6.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugins/effects/fxxml/MsXmlWrapper.h"
#include "plugins/effects/regionmap/RegionMap.h"

namespace {

// Only out_of_bound_exception is caught; another exception would fail the test instead of passing
// as an uncovered time.
template <class Map>
std::optional<int32_t> XAt(const Map& map, typename Map::Key t) {
  try {
    return map.GetRegionAt(t).x;
  } catch (const MMERegionMapMaker::out_of_bound_exception& e) {
    EXPECT_STREQ(e.what(), "Out of Bound");
    return std::nullopt;
  }
}

TEST(RegionMapList, EmptyListTextReadsBackAsOneEmptyMap) {
  CMMERegionMapList list;
  EXPECT_EQ(list.SaveToXML(), "<regions><regionmap/></regions>");
  EXPECT_EQ(CMMERegionMap2List().SaveToXML(), "<regions2><regionmap2/></regions2>");
  list.ReadFromXML(list.SaveToXML().c_str());
  ASSERT_EQ(list.size(), 1u);
  const CMMERegionMap& map = list[0];
  EXPECT_EQ(map.GetKeyCount(), 0u);
  EXPECT_EQ((std::vector<int32_t>{map.GetSys(), map.GetRgnType(), map.GetCanvWidth(), map.GetCanvHeight()}),
            (std::vector<int32_t>{3, 0, 1920, 1080}));
  for (double t : {-1.0, 0.0, 1e6}) EXPECT_FALSE(XAt(map, t).has_value()) << t;
}

// A lone key at 500 covers 500 and 501. In the pair, 10 fields plus the unit of 2 form the
// divisor, so 105 gives 100 x 5 / 12, truncated to 41; from 110 the last key holds until 112.
TEST(RegionMap2, TimesAroundTheKeys) {
  CMMERegionMap2 single;
  single.ReadFromXML("<regionmap2 sys=\"3\"><refp tc=\"500\" x=\"7\"/></regionmap2>");
  CMMERegionMap2 pair;
  pair.ReadFromXML("<regionmap2 sys=\"3\"><refp tc=\"100\" x=\"0\"/><refp tc=\"110\" x=\"100\"/></regionmap2>");
  CMMERegionMap2 field;  // sys 6: one field per unit
  field.ReadFromXML("<regionmap2 sys=\"6\"><refp tc=\"500\" x=\"7\"/></regionmap2>");
  struct {
    const CMMERegionMap2* map;
    uint32_t t;
    std::optional<int32_t> x;
  } cases[] = {{&single, 500, 7}, {&single, 501, 7},  {&single, 502, {}},  {&single, 499, {}},
               {&pair, 105, 41},  {&pair, 110, 100},  {&pair, 111, 100},   {&pair, 112, {}},
               {&pair, 100, 0},   {&pair, 99, {}},    {&field, 500, 7},    {&field, 501, {}}};
  for (const auto& c : cases) EXPECT_EQ(XAt(*c.map, c.t), c.x) << c.t;
}

// The end value is reached almost a unit after the second key: 100 x 1000 / 1039.9999 truncates to
// 96 at 1000. 1039.99995 is past the moving segment but still within the last key's 40 ms, and
// 1040 is outside.
TEST(RegionMap, MillisecondsMoveUntilTheEndOfTheLastKeysUnit) {
  CMMERegionMap map;
  map.ReadFromXML("<regionmap sys=\"3\"><refp tm=\"0\" x=\"0\" y=\"-50\"/><refp tm=\"1000\" x=\"100\" y=\"50\"/></regionmap>");
  struct {
    double t;
    std::optional<int32_t> x;
  } cases[] = {{0, 0}, {1000, 96}, {1039.9999, 100}, {1039.99995, 100}, {1040, {}}, {-0.5, {}}};
  for (const auto& c : cases) EXPECT_EQ(XAt(map, c.t), c.x) << c.t;
  // The movement is truncated, not the sum: 48.08 becomes 48 and y is -2.
  EXPECT_EQ(map.GetRegionAt(500).y, -50 + static_cast<int32_t>(100 * 500 / 1039.9999));
}

TEST(RegionMap, AttributesKeysAndRoundTrip) {
  // The 1 x 1 canvas shows that an absent attribute sets the default instead of keeping the old
  // value. The second regionmap has rgntype 1, so the 0 below means that the first was read and
  // its 5 fell back.
  CMMERegionMap map(3, 0, 1, 1);
  map.ReadFromXML("<a><regionmap rgntype=\"5\" sys=\"6\"><refp tm=\"40\" x=\"1\"/><refp tm=\"40\" x=\"-17\" y=\"2\" "
                  "w=\"3\" h=\"4\"/></regionmap><regionmap rgntype=\"1\"/></a>");
  EXPECT_EQ(map.GetRgnType(), 0);
  EXPECT_EQ(map.GetSys(), 6);
  EXPECT_EQ(map.GetCanvWidth(), 1920);
  ASSERT_EQ(map.GetKeyCount(), 1u);
  EXPECT_EQ(map.GetRegionAt(40), CMMERegion(-17, 2, 3, 4));  // the later refp

  const std::string text = map.SaveToXML();
  EXPECT_NE(text.find("tm=\"40.000000000000\""), std::string::npos) << text;
  EXPECT_NE(text.find("x=\"-17\""), std::string::npos) << text;
  CMMERegionMap again;
  again.ReadFromXML(text.c_str());
  EXPECT_EQ(again.SaveToXML(), text);
  EXPECT_EQ(again.GetRegionAt(40), CMMERegion(-17, 2, 3, 4));

  // Types outside 0 to 2 turn into 0, while 2 is still accepted.
  for (const char* type : {"-1", "5", "2"}) {
    CMMERegionMap2 m;
    m.ReadFromXML((std::string("<regionmap2 rgntype=\"") + type + "\"/>").c_str());
    EXPECT_EQ(m.GetRgnType(), std::string(type) == "2" ? 2 : 0) << type;
  }
}

// Both readers get the same text; the path //regionmap matches the whole element name and so
// leaves out regionmap2.
TEST(RegionMapList, ReadsEveryMapOfItsKindAndWritesThemBack) {
  const char* xml =
      "<config><regions><regionmap canvwidth=\"720\" canvheight=\"576\"><refp tm=\"0\" x=\"1\"/></regionmap>"
      "<regionmap rgntype=\"1\"><refp tm=\"20\" x=\"2\"/></regionmap></regions>"
      "<regions2><regionmap2><refp tc=\"4\" x=\"3\"/></regionmap2></regions2></config>";
  CMMERegionMapList list;
  list.ReadFromXML(xml);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].GetCanvWidth(), 720);
  EXPECT_EQ(list[1].GetRgnType(), 1);
  CMMERegionMap2List list2;
  list2.ReadFromXML(xml);
  ASSERT_EQ(list2.size(), 1u);
  EXPECT_EQ(list2[0].GetRegionAt(4).x, 3);
  CMMERegionMapList again;
  again.ReadFromXML(list.SaveToXML().c_str());
  EXPECT_EQ(again.SaveToXML(), list.SaveToXML());
  EXPECT_EQ(again[0].GetCanvHeight(), 576);
}

TEST(RegionMap, Failures) {
  CMMERegionMap map;
  map.ReadFromXML("<regionmap><refp tm=\"0\"/></regionmap>");
  try {
    map.ReadFromXML("<regionmap");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    // rfind from position 0 tests the prefix alone, because the parser's own message follows it.
    EXPECT_EQ(std::string(e.what()).rfind("CMMERegionMap::ReadFromXML - No valid config_string ", 0), 0u) << e.what();
  }
  // The key at 0 is gone although the text did not load: clearing comes first.
  EXPECT_EQ(map.GetKeyCount(), 0u);

  CMMERegionMapList list;
  try {
    list.ReadFromXML("");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("CMMERegionMapList::ReadFromXML - No valid config_string ", 0), 0u);
  }

  // The wrong element leaves the map as it was.
  map.SetKey(5, CMMERegion(1, 2, 3, 4));
  // sys 6 differs from the map's 3, so applying it before the name check would show below.
  MSXMLWrapper::CXml doc;
  ASSERT_TRUE(doc.LoadXml("<regionmap2 sys=\"6\"/>"));
  try {
    map.ReadFromXMLNode(*doc.GetRootNode());
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CMMERegionMap::ReadFromXMLNode - root node != regionmap");
  }
  EXPECT_EQ(map.GetSys(), 3);
  EXPECT_EQ(map.GetRegionAt(5), CMMERegion(1, 2, 3, 4));
}

}  // namespace
