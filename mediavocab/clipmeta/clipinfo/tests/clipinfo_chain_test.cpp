/*
 * Checks how a clip-info object keeps its linked records: which one is main, how the others are
 * ordered and numbered, and which values pass between the object and its main record. The table
 * test plays create and remove steps on a fresh object, then compares the walked chain, the
 * removal results, the count and the lookups. The later tests cover value syncing, the main record
 * made on demand and the owner's creation and deletion hooks.
 */
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The chain as "umid/index" from the main record on.
std::vector<std::string> Chain(CMXF_Tarro_ClipInfo& info) {
  std::vector<std::string> out;
  for (CMXF_Tarro_ClipInfo_Louth* p = info.GetFirstClipInfo(); p != nullptr; p = p->m_pNext) {
    out.push_back(p->m_szUmId.str() + "/" + std::to_string(p->m_nIndex));
    // A looped chain stops at 101 entries, which matches no expected list, so the test fails
    // rather than running forever.
    if (out.size() > 100) break;  // a loop in the chain
  }
  return out;
}

using Steps = std::vector<std::string>;  // "+X" create, "-X" remove (result checked separately)

TEST(ClipChain, OperationsKeepTheChainInOrder) {
  struct Case {
    const char* name;
    Steps steps;
    std::vector<std::string> chain;
    std::vector<int> removeResults;
  } cases[] = {
      {"first record is main", {"+A"}, {"A/0"}, {}},
      {"others append", {"+A", "+B", "+C"}, {"A/0", "B/1", "C/2"}, {}},
      {"material id takes over the main place", {"+A", "+B", "+MAT"}, {"MAT/0", "A/1", "B/2"}, {}},
      // After a takeover no last record is known: the next one goes first among the others.
      {"after a takeover", {"+A", "+MAT", "+B"}, {"MAT/0", "B/1", "A/2"}, {}},
      {"existing umid is not duplicated", {"+A", "+B", "+A"}, {"A/0", "B/1"}, {}},
      {"only record stays", {"+A", "-A"}, {"A/0"}, {-1}},
      {"unknown umid", {"+A", "+B", "-Z"}, {"A/0", "B/1"}, {-1}},
      {"remove main", {"+A", "+B", "+C", "-A"}, {"B/0", "C/1"}, {0}},
      {"remove middle", {"+A", "+B", "+C", "-B"}, {"A/0", "C/1"}, {0}},
      {"remove last, then append", {"+A", "+B", "+C", "-C", "+D"}, {"A/0", "B/1", "D/2"}, {0}},
      {"remove only other, then append", {"+A", "+B", "-B", "+C", "+D"}, {"A/0", "C/1", "D/2"}, {0}},
      {"remove main of two, then append", {"+A", "+B", "-A", "+C"}, {"B/0", "C/1"}, {0}},
      {"remove former main", {"+A", "+MAT", "-A", "+B"}, {"MAT/0", "B/1"}, {0}},
  };
  for (const Case& c : cases) {
    CMXF_Tarro_ClipInfo info;
    // Set before the first step because creation depends on it: in +A +B +MAT, A is main until MAT
    // arrives, takes index 0 and pushes A to 1 and B to 2.
    info.Id_Material = "MAT";
    std::vector<int> results;
    for (const std::string& s : c.steps) {
      if (s[0] == '+') ASSERT_NE(info.CreateClipInfo(s.substr(1), false), nullptr);
      else results.push_back(info.RemoveClipInfo(s.substr(1)));
    }
    EXPECT_EQ(Chain(info), c.chain) << c.name;
    EXPECT_EQ(results, c.removeResults) << c.name;
    EXPECT_EQ(info.GetClipCount(), c.chain.size()) << c.name;
    // Lookup by umid has to agree with the links, also for records that were renumbered or
    // promoted on the way.
    for (const std::string& entry : c.chain) {
      const std::string umid = entry.substr(0, entry.find('/'));
      EXPECT_NE(info.FindClipInfo(umid), nullptr) << c.name << " " << umid;
    }
  }
}

TEST(ClipChain, NewRecordsTakeTheMaterialValues) {
  CMXF_Tarro_ClipInfo info;
  info.Id_Material = "MAT";
  info.IN = 100;
  info.OUT = 900;
  CMXF_Tarro_ClipInfo_Louth* a = info.CreateClipInfo("A", false);
  // Written to the record alone; the object's mirrors show these values at the end of the test,
  // when A is main again.
  a->m_szClipName = "main name";
  a->m_nTcSystem = 6;
  EXPECT_EQ(a->m_szMaterialId.str(), "MAT");
  EXPECT_EQ(a->m_nLimitIn, 100u);
  EXPECT_EQ(a->m_nLimitOut, 900u);
  EXPECT_EQ(a->m_nFileFieldIn, 100);
  EXPECT_EQ(a->m_nFileFieldOut, 900);
  EXPECT_EQ(info.FindClipInfo("a"), nullptr);  // case-sensitive
  EXPECT_EQ(info.CreateClipInfo("A", true), a);

  // Sync with a new main record copies it into the mirrors and moves the file fields.
  info.IN = 200;
  CMXF_Tarro_ClipInfo_Louth* m = info.CreateClipInfo("MAT", true);
  // The sync inside CreateClipInfo ran before this name was set, so clip_name needs the explicit
  // SyncFromMainClip below.
  m->m_szClipName = "material";
  EXPECT_EQ(info.Id_Louth.str(), "MAT");
  EXPECT_EQ(a->m_nFileFieldIn, 200);
  info.SyncFromMainClip();
  EXPECT_EQ(info.clip_name.str(), "material");

  // Removing the main record promotes the next and syncs from it.
  EXPECT_EQ(info.RemoveClipInfo("MAT"), 0);
  EXPECT_EQ(info.GetFirstClipInfo(), a);
  EXPECT_EQ(info.clip_name.str(), "main name");
  EXPECT_EQ(info.tc_system, 6);
}

TEST(ClipChain, MainRecordOnDemandAndRemoveAll) {
  CMXF_Tarro_ClipInfo info;
  EXPECT_EQ(info.GetFirstClipInfo(), nullptr);
  // On an empty chain GetFirstClipInfo returns null, while GetMainClipInfo creates the record and
  // hands out the same one on the next call.
  CMXF_Tarro_ClipInfo_Louth* m = info.GetMainClipInfo();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(info.GetMainClipInfo(), m);
  EXPECT_EQ(info.GetClipCount(), 1u);
  info.CreateClipInfo("B", false);
  info.CreateClipInfo("C", false);
  EXPECT_EQ(info.GetClipCount(), 3u);
  info.RemoveAllClipInfos();
  EXPECT_EQ(info.GetClipCount(), 0u);
  EXPECT_EQ(info.GetFirstClipInfo(), nullptr);
  EXPECT_EQ(info.FindClipInfo("B"), nullptr);
  info.CreateClipInfo("D", false);
  EXPECT_EQ(Chain(info), std::vector<std::string>{"D/0"});
}

// Records made and destroyed through the owner's virtual hooks.
class CountingClipInfo : public CMXF_Tarro_ClipInfo {
 public:
  // Once this destructor is done, virtual calls no longer reach the override below, so the
  // remaining records are removed here, while deletion still goes through the counting hook.
  ~CountingClipInfo() override { RemoveAllClipInfos(); }
  CMXF_Tarro_ClipInfo_Louth* NewClipRecord() override {
    if (refuse) return nullptr;
    ++made;
    return CMXF_Tarro_ClipInfo::NewClipRecord();
  }
  void DeleteClipRecord(CMXF_Tarro_ClipInfo_Louth* p) override {
    ++deleted;
    CMXF_Tarro_ClipInfo::DeleteClipRecord(p);
  }
  int made = 0;
  int deleted = 0;
  bool refuse = false;
};

TEST(ClipChain, RecordsGoThroughTheOwnersHooks) {
  CountingClipInfo info;
  info.CreateClipInfo("A", false);
  info.CreateClipInfo("B", false);
  info.RemoveClipInfo("B");
  EXPECT_EQ(info.made, 2);
  EXPECT_EQ(info.deleted, 1);
  // A null from the hook makes the creation fail and must leave the chain as it was, with A alone.
  info.refuse = true;
  EXPECT_EQ(info.CreateClipInfo("C", false), nullptr);
  EXPECT_EQ(info.GetClipCount(), 1u);
  info.RemoveAllClipInfos();
  EXPECT_EQ(info.deleted, 2);
}

}  // namespace
