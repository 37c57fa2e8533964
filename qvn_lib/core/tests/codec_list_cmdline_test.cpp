#include "qvn_lib/core/CmdLine.h"
#include "qvn_lib/core/CodecList.h"

#include <gtest/gtest.h>

namespace {

TEST(CodecListTest, ThirtyNineCodesInFamilyOrderWithTheirNames) {
  std::vector<int> list{42};
  GetSourceCodecTypes(list);
  const std::vector<int> expected{2,  1,  5,  6,  3,  4,  9,   8,   7,   11,  10,  13,  12,  16,  15,  18,  17,  20,  21, 31,
                                  32, 50, 51, 52, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 115};
  EXPECT_EQ(list, expected);
  for (int code : list) EXPECT_FALSE(GetSourceCodecName(code).empty()) << code;
  EXPECT_EQ(GetSourceCodecName(1), "MJPEG");
  EXPECT_EQ(GetSourceCodecName(3), "MPEG2 Intra Progressive");
  EXPECT_EQ(GetSourceCodecName(5), "Avid DNxHD");
  EXPECT_EQ(GetSourceCodecName(6), "Apple ProRes");
  EXPECT_EQ(GetSourceCodecName(7), "DVCPRO HD");
  EXPECT_EQ(GetSourceCodecName(8), "DVCPRO HD");
  EXPECT_EQ(GetSourceCodecName(12), "AVC-Intra 50");
  EXPECT_EQ(GetSourceCodecName(115), "Apple ProRes 422 (Proxy)");
  for (int code : {0, 14, 114, 201, -1}) EXPECT_EQ(GetSourceCodecName(code), "") << code;
}

struct Parsed {
  bool noGui, dnd, minimize;
  int keepLogs;
  std::vector<std::string> passedOn;
};

Parsed Parse(std::vector<const char*> args) {
  Parsed p{};
  CQuorvaneCmdLine cmd([&] { ++p.keepLogs; },
                       [&](const std::string& param, bool, bool) { p.passedOn.push_back(param); });
  args.insert(args.begin(), "Quorvane");
  cmd.ParseCommandLine(static_cast<int>(args.size()), args.data());
  p.noGui = cmd.m_bNoGUI;
  p.dnd = cmd.m_bDnD;
  p.minimize = cmd.m_bMinimize;
  return p;
}

TEST(CommandLineTest, SwitchesAreExactAndKeepLogsActsPerOccurrence) {
  struct Case {
    std::vector<const char*> args;
    bool noGui, dnd, minimize;
    int keepLogs;
    std::vector<std::string> passedOn;
  };
  const Case cases[] = {
      {{}, false, false, false, 0, {}},
      {{"/NoGUI"}, true, false, false, 0, {}},
      {{"-NoGUI"}, true, false, false, 0, {}},
      {{"NoGUI"}, true, false, false, 0, {}},
      {{"/nogui"}, false, false, false, 0, {"nogui"}},
      {{"/DnD", "/Minimize"}, false, true, true, 0, {}},
      {{"/Minimize", "/NoGUI"}, true, false, true, 0, {}},
      {{"/KeepLogs", "-KeepLogs"}, false, false, false, 2, {}},
      {{"clip.mxf", "/p", "/DnD"}, false, true, false, 0, {"clip.mxf", "p"}},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.noGui, c.noGui) << c.args.size();
    EXPECT_EQ(p.dnd, c.dnd);
    EXPECT_EQ(p.minimize, c.minimize);
    EXPECT_EQ(p.keepLogs, c.keepLogs);
    EXPECT_EQ(p.passedOn, c.passedOn);
  }
}

TEST(CommandLineTest, TheDefaultHandlerSeesFlagAndLast) {
  std::vector<std::tuple<std::string, bool, bool>> seen;
  CQuorvaneCmdLine cmd(nullptr, [&](const std::string& p, bool f, bool l) { seen.emplace_back(p, f, l); });
  const char* argv[] = {"Quorvane", "/pt", "file"};
  cmd.ParseCommandLine(3, argv);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_tuple(std::string("pt"), true, false));
  EXPECT_EQ(seen[1], std::make_tuple(std::string("file"), false, true));
}

}  // namespace
