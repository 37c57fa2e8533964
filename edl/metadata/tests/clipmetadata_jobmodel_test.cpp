// The clip metadata text of the job model's serializer: read leniently and
// written back, it differs only where that serializer and this model differ.
#include <gtest/gtest.h>

#include "edl/metadata/tests/clipmetadata_support.h"
#include "testsupport/testsupport.h"

namespace {

namespace ts = qvn::testsupport;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string CutBlock(const std::string& text, const std::string& name) {
  const auto start = text.rfind('\n', text.find("<" + name + ">")) + 1;
  const std::string end = "</" + name + ">\n";
  const auto stop = text.find(end) + end.size();
  return text.substr(0, start) + text.substr(stop);
}

TEST(JobModelText, ReadsLenientlyAndWritesBackWithOnlyTheKnownDifferences) {
  const std::string input = ts::ReadFile(mdtest::TestDir() + "/jobmodel/serializer_form.xml");
  EXPECT_NE(mdtest::MessageOf([&] { mdtest::Parse(input, true); }).find("can't contain Halvorin_Clip_Infos"),
            std::string::npos);
  const std::string written = mdtest::Print(*mdtest::Parse(input, false));

  // The input with each listed difference applied must be what was written.
  std::string expected = input.substr(input.find('\n') + 1);  // no declaration is written
  expected = Replace(expected, "<Ovx_SerialNumber>012<", "<Ovx_SerialNumber>12<");
  expected = Replace(expected, ">Analog LTC<", ">Anal LTC<");
  expected = Replace(expected, ">04 Mar 2012 10:00:00<", ">04 MAR 2012 10:00:00<");
  expected = Replace(expected, ">04 Mar 2012 08:00:00<", ">04 MAR 2012 08:00:00<");
  expected = CutBlock(expected, "Halvorin_Clip_Infos");
  // Codes only the serializer's tables name.
  expected = Replace(expected, "<Ovx_Video_Codec>33</Ovx_Video_Codec>\n      <Ovx_Video_Codec_str>XAVC-Intra 50<",
                     "<Ovx_Video_Codec>200</Ovx_Video_Codec>\n      <Ovx_Video_Codec_str>Unknown<");
  expected = Replace(expected, "      <Ovx_Video_Std>6</Ovx_Video_Std>\n      <Ovx_Video_Std_str>UHD_2160</Ovx_Video_Std_str>\n",
                     "");
  expected = Replace(expected, ">Dolby-E<", ">Dolby E<");
  EXPECT_EQ(written, expected);
}

}  // namespace
