// The NLE dialog's Interplay tools against interplay_sim on loopback.
#include "qvn_lib/app/InterplayTools.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/interplay/InterplayPeer.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::testpeers::InterplayPeer;

// A tool that succeeds returns an empty string and one that fails returns a status text, so the
// checks below compare with "" or look for "Status [".
TEST(InterplayToolsTest, FoldersCheckInAndARefusedLogin) {
  InterplayPeer peer;
  const auto tools = quorvane_app::MakeInterplayTools();
  const qvn::nledlg::InterplayLogin login{peer.Url(), "qvn", "qvn"};

  EXPECT_EQ(tools.createFolder(login, "interplay://WG1/Projects/" + std::string("Sport")), "");
  EXPECT_EQ(tools.createFolder(login, "interplay://WG1/Projects/News"), "");
  std::vector<std::string> folders;
  EXPECT_EQ(tools.getSubFolders(login, "interplay://WG1/Projects", folders), "");
  EXPECT_NE(std::find(folders.begin(), folders.end(), "interplay://WG1/Projects/Sport"), folders.end());
  EXPECT_NE(std::find(folders.begin(), folders.end(), "interplay://WG1/Projects/News"), folders.end());

  qvn::testsupport::TempDir dir;
  const std::string aaf = dir.WriteFile("clip.aaf", "AAF bytes").string();
  EXPECT_EQ(tools.checkInAaf(login, aaf, "interplay://WG1/Projects/Sport/"), "");
  bool checkedIn = false;
  // An empty result alone would not show that the file was sent, so the peer's own requests are
  // searched for one that carries the exact bytes.
  for (const auto& r : peer.Requests())
    if (r.hasAttachment && r.attachment == "AAF bytes") checkedIn = true;
  EXPECT_TRUE(checkedIn);

  // The folder and login worked just before, so the absent local file is the only thing that can
  // fail here.
  const std::string missing = tools.checkInAaf(login, dir.FileString("none.aaf"), "interplay://WG1/Projects/Sport/");
  EXPECT_NE(missing.find("Status ["), std::string::npos);

  const qvn::nledlg::InterplayLogin refused{peer.Url(), "qvn", "Zq9-not-it"};
  // The list still holds the folders found above; without this, the check that a refused login
  // lists nothing would fail on old entries.
  folders.clear();
  const std::string failure = tools.getSubFolders(refused, "interplay://WG1/Projects", folders);
  EXPECT_EQ(failure.rfind("Status [", 0), 0u) << failure;
  EXPECT_TRUE(folders.empty());
  EXPECT_EQ(failure.find("Zq9-not-it"), std::string::npos) << failure;  // the password is never in the text
}

}  // namespace
