#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "edl/dictionary.h"
#include "edl/track_item.h"
#include "edl/track_items.h"
#include "jobs/edl/EDLParserVrkEdl.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"

namespace {

std::unique_ptr<vrkedl::Marker> MakeMarker(const std::string& name, int32_t insertion, uint8_t interest) {
  auto m = std::make_unique<vrkedl::Marker>();
  m->name = name;
  m->insertion = insertion;
  m->interest = interest;
  return m;
}

TEST(EdlLocators, MarkersBecomeLocatorsWithRatingDateAndColour) {
  vrkedl::Element element;
  auto goal = MakeMarker("Goal", 101, 2);
  goal->description = "Second half";
  goal->creationDate.day = 5;
  goal->creationDate.month = 3;
  goal->creationDate.year = 2012;
  goal->creationDate.hour = 9;
  goal->creationDate.minute = 5;
  goal->creationDate.second = 7;
  goal->metadata = std::make_unique<vrkedl::Dictionary>();
  goal->metadata->Set("AvidColour", std::make_unique<vrkedl::String>("#00FF00"));
  element.markers.push_back(std::move(goal));
  element.markers.push_back(MakeMarker("Plain", 40, 255));

  COvxGbMetaProcEDLParser_VRKEDL parser(nullptr);
  qvn::jobedl::CEDLElement clip;
  ASSERT_EQ(0, parser.GetEDLLocatorsFromVRKEDLElement(&element, clip, false));
  // Ordered by position: the plain marker (40 fields) before the goal (101).
  ASSERT_EQ(2, clip.locators.CountLocators());
  const auto& first = clip.locators.GetLocatorsList()->back();
  EXPECT_EQ(L"Goal - Rating 2", first.wsDetails);
  EXPECT_EQ(L"Second half", first.wsComment);
  EXPECT_EQ(65280u, first.dwColor);
  EXPECT_EQ(50u, first.dwPosition);
  EXPECT_EQ(L"05-3-2012", first.wsDate);
  EXPECT_EQ(L"09:5:7", first.wsTime);
  EXPECT_EQ(L"", first.wsUser);
  const auto& second = clip.locators.GetLocatorsList()->front();
  EXPECT_EQ(L"Plain", second.wsDetails);
  EXPECT_EQ(20u, second.dwPosition);
  EXPECT_EQ(255u, second.dwColor);
  EXPECT_EQ(L"", second.wsDate);
  EXPECT_EQ(L"", second.wsTime);

  qvn::jobedl::CEDLElement frames;
  ASSERT_EQ(0, parser.GetEDLLocatorsFromVRKEDLElement(&element, frames, true));
  EXPECT_EQ(101u, frames.locators.GetLocatorsList()->back().dwPosition);
}

TEST(EdlLocators, NoElementFailsWithTheConversionCode) {
  LogCapture log("quorvane.jobs.edlbackup");
  XStatus status;
  COvxGbMetaProcEDLParser_VRKEDL parser(nullptr);
  parser.jobStatus = &status;
  qvn::jobedl::CEDLElement clip;
  EXPECT_EQ(-1, parser.GetEDLLocatorsFromVRKEDLElement(nullptr, clip, false));
  EXPECT_EQ(6719, status.GetCode());
  EXPECT_NE(std::string::npos, status.GetMessage().find("Received invalid (NULL) pointer to VRKEDL::Element."));
  EXPECT_NE(std::string::npos,
            log.Text().find("*** COvxGbMetaProcEDLParser_VRKEDL::GetEDLLocatorsFromVRKEDLElement() : Received"));
}

}  // namespace
