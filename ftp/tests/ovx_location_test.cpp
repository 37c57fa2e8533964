// Clip location search: the SITE CMSK / GNFN exchange, checked against the
// simulator's command log.

#include <gtest/gtest.h>

#include "ftp/tests/OvxSimPeer.h"

using ovxtest::OvxSim;
using ovxtest::TestOvxClient;

namespace {
// Drops logins and other traffic, so that a test can compare the search's commands, and their
// order, as one list.
std::vector<std::string> SiteCommands(const OvxSim& sim) {
  std::vector<std::string> out;
  for (const auto& l : sim.Commands())
    if (l.rfind("SITE CMSK", 0) == 0 || l.rfind("SITE GNFN", 0) == 0) out.push_back(l);
  return out;
}
// The reply for a taken location. The client reads the next location to try from the file name in
// it: Exists("311A_X") points to 311.
std::string Exists(const std::string& name) { return "451 File '/clips/" + name + "' exists"; }
}  // namespace

TEST(OvxClipLocation, IsClipResolved) {
  struct Case {
    const char* name;
    bool resolved;
  } cases[] = {{"110A_X", true}, {"110A.MXF", true}, {"?_X", false}, {"[135]?_X", false},
               {"110[AB]_X", false}, {"110A", false}, {"110A_?", true}};
  // A name is resolved when it starts with a plain number and camera letter and something follows
  // them. A wildcard further back does no harm (110A_?), while 110A with nothing behind it does
  // not count.
  for (const auto& c : cases) {
    TestOvxClient client;
    client.SetClipFileName(c.name);
    EXPECT_EQ(client.IsClipResolved(), c.resolved) << c.name;
  }
}

TEST(OvxClipLocation, SearchTable) {
  struct Case {
    std::string label;
    std::string name;
    // Asks the server even when the name already holds a fixed location.
    bool force;
    std::vector<std::string> simArgs;
    bool result;
    // The name left in the client afterwards. A failed search can leave the last location it was
    // given, such as 610A_X.
    std::string resolvedName;
    std::vector<std::string> commands;
    // Empty means that the log is not checked.
    std::string logLine;
  };
  // Each candidate digit starts at its own 10: 1, 3 and 5 give 110, 310 and 510, padded to six
  // digits, with the camera left open.
  std::vector<std::string> abc = {"SITE GNFN 000110?_X", "SITE GNFN 000310?_X", "SITE GNFN 000510?_X"};
  std::vector<std::string> allCameras;
  // Candidates without a fixed camera are tried again for each camera: 6 cameras with one CMSK and
  // three GNFN each, 24 commands.
  for (char cam = 'A'; cam <= 'F'; ++cam) {
    allCameras.push_back(std::string("SITE CMSK ") + cam);
    allCameras.insert(allCameras.end(), abc.begin(), abc.end());
  }
  // In the [135] case the reply for 110 names 210, which fits no candidate, so the search goes on
  // to 310. That reply names 311, still a 3xx, so 311 is asked next and accepted. In the wrap case
  // 510 leads to 999, whose reply names 1000. The search continues at 110, and the reply there
  // names 510, where it began, so everything counts as tested.
  std::vector<Case> cases = {
      {"fixed location needs no server", "123A_X", false, {}, true, "123A_X", {}, ""},
      {"any camera from 10", "?_X", false, {}, true, "010A_X", {"SITE CMSK ABCDEF", "SITE GNFN 000010?_X"}, ""},
      {"camera taken moves to the next camera", "?_X", false, {"--occupied", "010A"}, true, "010B_X",
       {"SITE CMSK ABCDEF", "SITE GNFN 000010?_X"}, ""},
      {"candidate digits: 2xx moves to the next candidate", "[135]?_X", false,
       {"--gnfn", "110=" + Exists("210A_X"), "--gnfn", "310=" + Exists("311A_X")}, true, "311A_X",
       {"SITE CMSK A", "SITE GNFN 000110?_X", "SITE GNFN 000310?_X", "SITE GNFN 000311?_X"}, ""},
      {"every candidate and camera fails", "[135]?_X", false,
       {"--gnfn", "110=" + Exists("210A_X"), "--gnfn", "310=" + Exists("410A_X"), "--gnfn",
        "510=" + Exists("610A_X")},
       false, "610A_X", allCameras, ""},
      {"candidates with a camera set stop after the last candidate", "[13][AB]_X", false,
       {"--gnfn", "110=" + Exists("210A_X"), "--gnfn", "310=" + Exists("410A_X")}, false, "410A_X",
       {"SITE CMSK AB", "SITE GNFN 000110?_X", "SITE GNFN 000310?_X"}, ""},
      {"wrap past 999 to 110 and back to the start: full", "510[AB]_X", false,
       {"--gnfn", "510=" + Exists("999A_X"), "--gnfn", "999=" + Exists("1000A_X"), "--gnfn",
        "110=" + Exists("510A_X")},
       false, "510A_X",
       {"SITE CMSK AB", "SITE GNFN 000510?_X", "SITE GNFN 000999?_X", "SITE GNFN 000110?_X"},
       "ALL CLIP LOCATIONS TESTED -> Ovx FULL"},
      {"451 naming the asked location", "?_X", false, {"--gnfn", "10=" + Exists("010A_X")}, false, "010A_X",
       {"SITE CMSK ABCDEF", "SITE GNFN 000010?_X"}, "Clip Location UNCHANGED"},
      {"forced check confirmed", "123A_X", true, {}, true, "123A_X", {"SITE CMSK A", "SITE GNFN 000123?_X"}, ""},
      {"forced check answered with another location", "123A_X", true, {"--gnfn", "123=200 124A_X"}, false,
       "123A_X", {"SITE CMSK A", "SITE GNFN 000123?_X"}, "returned different location [124]"},
      {"other reply fails", "?_X", false, {"--gnfn", "10=550 No space"}, false, "?_X",
       {"SITE CMSK ABCDEF", "SITE GNFN 000010?_X"}, "FAILED to Get Location - SITE GNFN returned 550"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OvxSim sim(c.simArgs);
    TestOvxClient client;
    ASSERT_EQ(client.OpenOvxClip(sim.Server() + "/clips/" + c.name, true), 0);
    // Capturing starts after the open, so only messages of the search itself can match.
    ftptest::ScopedLogCapture log;
    EXPECT_EQ(client.ResolveOvxClip(c.force), c.result);
    EXPECT_EQ(client.ClipFileName(), c.resolvedName);
    EXPECT_EQ(SiteCommands(sim), c.commands);
    if (!c.logLine.empty()) {
      EXPECT_TRUE(log.capture->Contains(c.logLine));
    }
  }
}

TEST(OvxClipLocation, SearchGivesUpAfter150Commands) {
  // Each reply names the next location: never accepted, never the start again.
  std::vector<std::string> args;
  // The chain has 290 links, 110 to 399, and so outlasts the limit.
  for (int loc = 110; loc < 400; ++loc) {
    char next[16];
    std::snprintf(next, sizeof next, "%03dA_X", loc + 1);
    args.insert(args.end(), {"--gnfn", std::to_string(loc) + "=451 File '/clips/" + next + "' exists"});
  }
  OvxSim sim(args);
  TestOvxClient client;
  ASSERT_EQ(client.OpenOvxClip(sim.Server() + "/clips/110?_X", true), 0);
  EXPECT_FALSE(client.ResolveOvxClip(false));
  // Counting from 110, the 150th command asks for 259. Without the limit a server that keeps
  // naming new locations would hold the job in this loop.
  EXPECT_EQ(ovxtest::Count(sim.Commands(), "SITE GNFN"), 150u);
}

TEST(OvxClipLocation, StoreResolvesFirstAndPathHasTheName) {
  ftptest::ScopedFtpRecovery flags(true);
  OvxSim sim({"--occupied", "010A"});
  TestOvxClient client;
  ASSERT_EQ(client.OpenOvxClip(sim.Server() + "/clips/?_X.MXF", true), 0);
  std::string path;
  // Asking for the path runs the search first: 010A is occupied, so the path holds 010B and no
  // wildcard.
  EXPECT_TRUE(client.GetFullClipPath(path, false));
  EXPECT_EQ(path, sim.Server() + "/clips/010B_X.MXF");
  client.SetClipFileName("?_Y.MXF");
  // The new name is unresolved again, and no resolve is called here. Opening for a store has to do
  // it before the STOR goes out, or the wildcard would reach the server as a file name.
  ASSERT_EQ(client.OpenClipFile(kFtpTransferStore, 0), 0);
  ASSERT_EQ(client.WriteOvxData("abc", 3), 0);
  client.CloseClip(false);
  EXPECT_EQ(ovxtest::Count(sim.Commands(), "STOR 010B_Y.MXF"), 1u);
}

TEST(OvxClipLocation, ABareNameReplacesOnlyTheClipFileName) {
  TestOvxClient client;
  // Backslashes are accepted and turned into slashes when the address is split into server, folder
  // and name.
  ASSERT_EQ(client.OpenOvxClip("ftp://127.0.0.1:2121\\clips\\000000A_NEWS.MXF", false), 0);
  EXPECT_EQ(client.ClipServer(), "ftp://127.0.0.1:2121");
  EXPECT_EQ(client.ClipFolder(), "/clips/");
  EXPECT_EQ(client.ClipFileName(), "000000A_NEWS.MXF");
  ASSERT_EQ(client.OpenOvxClip("000000A_NEWS.TRN", false), 0);
  EXPECT_EQ(client.ClipServer(), "ftp://127.0.0.1:2121");
  EXPECT_EQ(client.ClipFolder(), "/clips/");
  EXPECT_EQ(client.ClipFileName(), "000000A_NEWS.TRN");
  std::string path;
  // 000000A already counts as a location with a camera, so the path is built without a search and
  // without a connection.
  EXPECT_TRUE(client.GetFullClipPath(path, false));
  EXPECT_EQ(path, "ftp://127.0.0.1:2121/clips/000000A_NEWS.TRN");
}
