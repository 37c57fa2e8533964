#include <gtest/gtest.h>

#include "services/RequestLimits.h"

namespace {

using jobsv2::RequestLimits;

TEST(RequestLimits, DepthCountsElementsOnlyAcrossChunks) {
  struct Case {
    std::string xml;
    unsigned maxDepth;
    bool ok;
  } cases[] = {
      {"<a><b/><c/><d/></a>", 2, true},  // empty elements do not stay open
      {"<a><b><c></c></b></a>", 2, false},
      {"<?xml version='1.0'?><!-- <x><y><z> --><a>t</a>", 1, true},
      {"<a><![CDATA[<b><c><d>]]></a>", 1, true},
      {"<a x='>' y=\"/>\"><b/></a>", 2, true},
      {"<a x='>' y=\"/>\"><b><c/></b></a>", 2, false},
      {"<!DOCTYPE a><a><!-- - -- ---><b/></a>", 2, true},
  };
  for (const auto& c : cases) {
    RequestLimits whole(0, c.maxDepth);
    EXPECT_EQ(whole.Feed(c.xml.data(), c.xml.size()), c.ok) << c.xml;
    RequestLimits bytes(0, c.maxDepth);  // one byte a time gives the same answer
    bool ok = true;
    for (char ch : c.xml) ok = ok && bytes.Feed(&ch, 1);
    EXPECT_EQ(ok, c.ok) << c.xml;
    if (!c.ok) {
      EXPECT_EQ(bytes.Error(), "XML nesting exceeds the limit of " + std::to_string(c.maxDepth) + " levels");
    }
  }
}

TEST(RequestLimits, SizeCapAndReset) {
  RequestLimits limits(10, 100);
  EXPECT_TRUE(limits.Feed("<a>12", 5));
  EXPECT_TRUE(limits.Feed("</a>6", 5));
  EXPECT_FALSE(limits.Feed("x", 1));
  EXPECT_EQ(limits.Error(), "Request exceeds the limit of 10 bytes");
  EXPECT_FALSE(limits.Feed("", 0));  // stays stopped
  limits.Reset();
  EXPECT_FALSE(limits.Exceeded());
  EXPECT_TRUE(limits.Feed("<a/>", 4));
  EXPECT_EQ(limits.Depth(), 0u);
}

}  // namespace
