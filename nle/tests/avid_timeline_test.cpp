// The Avid target's edit: tracks, groups, effects, the edit AAF with its
// group AAFs checked in to interplay_sim, and their removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "jobs/edl/nle/NleElements.h"
#include "nle/AvidProcessor.h"
#include "nle/tests/AvidFixtures.h"
#include "sim/interplay/InterplayPeer.h"
#include "testsupport/testsupport.h"
#include "writers/avid/tests/UmidTexts.h"

namespace fs = std::filesystem;

namespace {

using avid_test::Make;

// Clip N of 100 frames on `folder`/CLIPn_V01.mxf with UMIDs of its own.
int32_t AddClip(CVrkNLEAvidProcessor& p, const std::string& folder, int n) {
  // The third argument shifts the record's UMIDs. A record uses up to five of them, so steps of
  // five keep clips apart: clip 0 starts at 0, clip 1 at 5. Shared UMIDs would make two clips look
  // like the same media.
  const VrkMXFInfoEx info = avid_test::ClipInfo();
  const std::string name = folder + "CLIP" + std::to_string(n) + "_V01.mxf";
  return p.AddClip(&info, avid_test::WriterRecord(name, {}, 5 * n), -1, "", "");
}

// A video element of length 50 that shows clip `clip`. A group of -1 means the element belongs to
// none.
_sSeqElem Element(int32_t clip, int32_t group = -1) {
  _sSeqElem e;
  e.kind = _sSeqElem::kVideo;
  e.length = 50;
  e.mediaId = clip;
  e.groupId = group;
  return e;
}

TEST(AvidTimeline, TracksGroupsAndEffects) {
  const auto p = Make("");
  EXPECT_EQ(p->CreateTimeLine(2), 0);
  // A refused count leaves the existing timeline as it was, so there are still two tracks.
  EXPECT_EQ(p->CreateTimeLine(0), -11);
  EXPECT_EQ(p->GetTracksCount(), 2);
  EXPECT_EQ(p->AddElementToTrack(Element(0), -1, false), -11);

  EXPECT_EQ(p->AddGroup({}), -3);
  // A group is known by its members, not their order: {2, 3, 1} finds the group made from {3, 1,
  // 2} and returns its id 0. {3, 4} and {2, 4} overlap with others but are new, so they get ids of
  // their own.
  EXPECT_EQ(p->AddGroup({3, 1, 2}), 0);
  EXPECT_EQ(p->AddGroup({2, 3, 1}), 0);
  EXPECT_EQ(p->AddGroup({3, 4}), 1);
  EXPECT_EQ(p->AddGroup({2, 4}), 2);
  // 3 -> 2, 4 -> 3: the groups of 3 and 4 and of 2 and 4 both become 2 and
  // 3; every group holding all of the first of them is skipped for it.
  EXPECT_EQ(p->UpdateEDLInternalIDs({{3, 2}, {4, 3}}), 0);
  EXPECT_EQ(p->Group(1).members.size(), 2u);
  // Members are unique, so a sum of 2 means that both 2 and 3 are present.
  EXPECT_EQ(p->Group(1).members.count(2) + p->Group(1).members.count(3), 2u);
  EXPECT_FALSE(p->Group(1).skip);
  EXPECT_TRUE(p->Group(2).skip);
  // 1, 2, 3 became 1 and 2: two members ended as one, and it holds no 3.
  EXPECT_EQ(p->Group(0).members.size(), 2u);
  EXPECT_FALSE(p->Group(0).skip);

  // Kind 3 is not supported and gives null, so callers have to test the result before using it.
  EXPECT_EQ(p->CreateEffect(3), nullptr);
  for (int kind : {1, 2, 4, 5, 100, 101, 500}) EXPECT_NE(p->CreateEffect(kind), nullptr) << kind;
  EXPECT_EQ(p->GenerateTimeLine(nullptr), -1);
}

TEST(AvidTimeline, TheTargetClipsMetadataBecomesTheEditsRecord) {
  const auto p = Make("");
  VrkMXFInfoEx target;
  target.m_nVideoSystem = 3;
  target.m_nOut = 80;
  VrkMXFClipInfo clip{};
  clip.SetClipName("Cut");
  target.AddClipInfo(clip);
  sTimeLineInfo timeline;
  // The metadata is turned into XML and parsed again, which is the form a job hands over. Text
  // that is not metadata, or is empty, returns -1.
  ASSERT_EQ(p->BuildAmtInfos(VrkMXFInfoEx::GetMetadataXmlString(target, "", 0), timeline), 0);
  EXPECT_EQ(p->TimelineRecord().info.m_nOut, 80);
  EXPECT_EQ(p->TimelineRecord().clipName, L"Cut");
  EXPECT_EQ(p->BuildAmtInfos("<not metadata/>", timeline), -1);
  EXPECT_EQ(p->BuildAmtInfos("", timeline), -1);
}

class AvidEdit : public ::testing::Test {
 protected:
  std::string Folder() const { return m_dir.Path().string() + "/"; }
  // The target is passed in because it decides the edit's name. The check-in is active, with an
  // account the peer accepts.
  std::unique_ptr<CVrkNLEAvidProcessor> MakeWithCheckIn(const std::string& target) {
    return Make("<EDLTargetPath>" + target + "</EDLTargetPath><CheckIn isActive='true' username='qvn' password='qvn' "
                "uri='interplay://WG1/Cuts' host='" + m_peer.Url() + "'/>");
  }
  // Each test has its own peer, so its request list starts empty and counts only this test's
  // calls.
  qvn::testpeers::InterplayPeer m_peer;
  qvn::testsupport::TempDir m_dir;
};

TEST_F(AvidEdit, GroupsAndTheEditAreWrittenCheckedInAndDeleted) {
  const auto p = MakeWithCheckIn(Folder() + "cut.aaf");
  for (int n = 0; n < 3; ++n) ASSERT_EQ(AddClip(*p, Folder() + "media/", n), n);
  ASSERT_EQ(p->AddGroup({0, 1}), 0);
  ASSERT_EQ(p->AddGroup({1, 2}), 1);
  ASSERT_EQ(p->CreateTimeLine(1), 0);
  ASSERT_EQ(p->AddElementToTrack(Element(0, 0), 0, false), 0);
  ASSERT_EQ(p->AddElementToTrack(Element(2, 1), 0, false), 0);
  // Adding the clips may already have sent requests. Counting from here leaves only those made for
  // the edit.
  const std::size_t clipCheckIns = m_peer.Requests().size();
  sTimeLineInfo info;
  info.name = "cut";
  ASSERT_EQ(p->GenerateTimeLine(&info), 0);

  // Group files take the edit's name plus a number from 1. They are expected before the edit in
  // the check-in order, because the edit refers to the groups.
  const std::vector<std::string> files = {Folder() + "cut_Group_Clip_1.aaf", Folder() + "cut_Group_Clip_2.aaf",
                                          Folder() + "cut.aaf"};
  std::vector<std::string> sent;
  const auto requests = m_peer.Requests();
  for (std::size_t i = clipCheckIns; i < requests.size(); ++i)
    if (requests[i].operation == "CheckInAAF") sent.push_back(requests[i].attachment);
  ASSERT_EQ(sent.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(fs::exists(files[i])) << files[i];
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files.
    EXPECT_TRUE(sent[i] == qvn::testsupport::ReadFile(files[i])) << "check-in " << i << " is " << files[i];
  }
  // The edit names the clips' master mobs.
  const std::string edit = qvn::testsupport::ReadFile(files[2]);
  EXPECT_FALSE(edit.empty());

  // This file shares the "cut_" start with the group files but was not written by the processor.
  // DeleteEDL must remove only the files of this edit, not everything with a matching name.
  const std::string foreign = Folder() + "cut_x.aaf";
  qvn::testsupport::WriteFile(foreign, "not ours");
  EXPECT_TRUE(p->DeleteEDL());
  for (const auto& f : files) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(foreign));
}

TEST_F(AvidEdit, AFolderTargetTakesTheFirstClipsName) {
  const auto p = Make("<EDLTargetPath>" + Folder() + "edl/</EDLTargetPath>");
  ASSERT_EQ(AddClip(*p, Folder(), 1), 0);
  ASSERT_EQ(AddClip(*p, Folder(), 2), 1);
  // A removed clip keeps its entry in the list, and generating the edit has to cope with it.
  ASSERT_EQ(p->RemoveClip(1), 0);
  ASSERT_EQ(p->CreateTimeLine(1), 0);
  ASSERT_EQ(p->AddElementToTrack(Element(0), 0, false), 0);
  sTimeLineInfo info;
  ASSERT_EQ(p->GenerateTimeLine(&info), 0);
  EXPECT_TRUE(fs::exists(Folder() + "edl/CLIP1_V01.aaf"));
  // The clip's own AAF already has this path from AddClip, so the stored target is what shows that
  // the edit took the first clip's name.
  EXPECT_EQ(p->GetEDLTargetPath(), Folder() + "edl/CLIP1_V01.aaf");
  // No check-in is configured, so the edit must not contact the peer.
  EXPECT_TRUE(m_peer.Requests().empty());
  // Without a clip the folder names no file.
  const auto empty = Make("<EDLTargetPath>" + Folder() + "edl/</EDLTargetPath>");
  EXPECT_EQ(empty->GenerateTimeLine(&info), -1);
}

TEST_F(AvidEdit, AFailedCheckInFailsTheEdit) {
  const auto p = Make("<EDLTargetPath>" + Folder() + "cut.aaf</EDLTargetPath><CheckIn isActive='true' "
                      "username='qvn' password='bad' uri='interplay://WG1/Cuts' host='" + m_peer.Url() + "'/>");
  VrkMXFInfoEx none;
  // The clip is registered without writing or checking in an AAF, so the check-in refused for its
  // password is the edit's own and -7 belongs to GenerateTimeLine.
  ASSERT_EQ(p->AddUnfinishedClip(&none, Folder() + "SRC.mxf", "", "", qvn::media::WrapperType::kNone), 0);
  ASSERT_EQ(p->CreateTimeLine(1), 0);
  sTimeLineInfo info;
  EXPECT_EQ(p->GenerateTimeLine(&info), -7);
  // The file written before the check-in stays.
  EXPECT_TRUE(fs::exists(Folder() + "cut.aaf"));
}

}  // namespace
