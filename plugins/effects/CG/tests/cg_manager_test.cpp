/*
 * Checks which effects a CAllCGMgr owns, which objects it disables, how it adds up statistics and
 * how it moves editing from one object to another. Ownership and statistics run on private
 * managers with a clock and a directory set by the test. Editing runs on the process-wide manager,
 * because that is where Config registers an effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/CG/CG.h"
#include "plugins/effects/CG/tests/CgFixture.h"
#include "testsupport/testsupport.h"

namespace {

using namespace cgtest;

// Counts the effects alive of this kind.
int g_Alive = 0;
// The manager deletes through a base pointer, so the count falls only because the destructor is
// virtual.
class CountedFx : public CCG_586 {
 public:
  CountedFx() { ++g_Alive; }
  ~CountedFx() override { --g_Alive; }
};

CGSYSTEMTIME At(uint16_t h, uint16_t m, uint16_t s) {
  CGSYSTEMTIME t;
  t.wYear = 2021;
  t.wMonth = 3;
  t.wDay = 2;
  t.wHour = h;
  t.wMinute = m;
  t.wSecond = s;
  return t;
}

class CgManager : public ::testing::Test {
 protected:
  // The clock reads the member now at each call, so a test moves time by assigning to it. Members
  // are built in the order declared, which is why dir and now stand before mgr: both are ready
  // when it is built and are still there when it is destroyed.
  CgManager() : mgr([this] { return now; }, dir.Path()) {}
  void TearDown() override { CAllCGMgr::GetAllCGMgrPtr()->Reset(); }
  // An effect of that object, configured: registered with the process's
  // manager.
  CountedFx* Fx(uint32_t id) {
    auto* fx = new CountedFx();
    Title t;
    t.Format().Id = id;
    t.Add(Area(40, 40, 340, 140, 12)).Add(Typo()).Text("A");
    t.Add(Area(40, 300, 340, 400, 13)).Add(Typo()).Text("B");
    fx->Config(1000, Xml(t).c_str(), 720, 288, VrkTbx::VS_PAL);
    return fx;
  }
  qvn::testsupport::TempDir dir;
  CGSYSTEMTIME now = At(8, 0, 0);
  CAllCGMgr mgr;
};

TEST_F(CgManager, RegisterOwnsItsEffects) {
  CAllCGMgr::GetAllCGMgrPtr()->Reset();
  g_Alive = 0;
  auto* a = new CountedFx();
  auto* b = new CountedFx();
  EXPECT_EQ(mgr.AddCGObject(a), 1);
  // Adding an effect twice keeps one entry, so three calls leave a count of 2.
  EXPECT_EQ(mgr.AddCGObject(a), 1);
  EXPECT_EQ(mgr.AddCGObject(b), 1);
  EXPECT_EQ(mgr.Count(), 2u);
  EXPECT_EQ(mgr.RemoveCGObject(a), 1);
  EXPECT_EQ(g_Alive, 1);
  EXPECT_EQ(mgr.RemoveCGObject(a), 0);
  auto* stranger = new CountedFx();
  EXPECT_EQ(mgr.RemoveCGObject(stranger), 0);
  EXPECT_EQ(g_Alive, 2);
  delete stranger;
  mgr.AddCGObject(new CountedFx());
  // Null stands for every registered effect: b and the new one are both deleted.
  EXPECT_EQ(mgr.RemoveCGObject(nullptr), 1);
  EXPECT_EQ(g_Alive, 0);
  EXPECT_EQ(mgr.Count(), 0u);
  // Reset and the end of the manager delete what is registered.
  mgr.AddCGObject(new CountedFx());
  mgr.Reset();
  EXPECT_EQ(g_Alive, 0);
  {
    CAllCGMgr local([this] { return now; }, dir.Path());
    local.AddCGObject(new CountedFx());
    local.AddCGObject(new CountedFx());
  }
  EXPECT_EQ(g_Alive, 0);
}

TEST_F(CgManager, DisabledSetAndStatisticKinds) {
  const std::vector<uint32_t> ids{7, 7, 2};
  mgr.SetDisabled(&ids);
  EXPECT_TRUE(mgr.IsDisabled(2));
  EXPECT_TRUE(mgr.IsDisabled(7));
  EXPECT_FALSE(mgr.IsDisabled(3));
  // The low 32 bits of this number are 7, so it would match if ids were cut to 32 bits.
  EXPECT_FALSE(mgr.IsDisabled(0x100000007ul));
  mgr.SetDisabled(nullptr);
  EXPECT_FALSE(mgr.IsDisabled(7));

  // Kinds 0 and 5 are counted nowhere. The others add end minus start and one call: kind 1 gives
  // 15 - 10 = 5 for Pictures, and kind 3 gives 4 + 4 = 8 in 2 calls for Foregrounds.
  mgr.AddStatistic(0, 0, 100);
  mgr.AddStatistic(5, 0, 100);
  mgr.AddStatistic(1, 10, 15);
  mgr.AddStatistic(2, 0, 3);
  mgr.AddStatistic(3, 0, 4);
  mgr.AddStatistic(3, 0, 4);
  EXPECT_EQ(mgr.StatisticsText(At(9, 0, 0)),
            "Begin=2021-03-02 08:00:00 End=2021-03-02 09:00:00 Foregrounds=8/2 BackGrounds=3/1 Pictures=5/1 "
            "Configs=0/0");
}

TEST_F(CgManager, StatisticsAreWrittenAtTheEnd) {
  {
    CAllCGMgr local([this] { return now; }, dir.Path());
    // 16 * 300 + 434 = 5234 in 17 calls. The text is written when local is destroyed, so now is
    // moved on before the scope closes.
    for (int i = 0; i < 17; ++i) local.AddStatistic(4, 0, i < 16 ? 300 : 434);
    now = At(18, 30, 5);
  }
  const qvn::platform::Registry reg(dir.Path());
  auto key = reg.OpenKey(qvn::platform::RegHive::LocalMachine, "Software\\Vrk Systems\\Velmacut Suite\\CG");
  ASSERT_TRUE(key.ok()) << key.message();
  EXPECT_EQ(key->ReadString("Statistics", ""),
            "Begin=2021-03-02 08:00:00 End=2021-03-02 18:30:05 Foregrounds=0/0 BackGrounds=0/0 Pictures=0/0 "
            "Configs=5234/17");
}

// Whether the text of the area in those field rows is in the effect's fields.
bool Shows(const CCG_586& fx, int row0, int row1) {
  // Only field 0 is read. Rows 25 to 65 lie inside area 12 and rows 155 to 195 inside area 13.
  const VrkEdit::CVideoAlphaKeyDatas& key = *fx.Container().m_pKMDatas->GetAlpha(0);
  int top = 0;
  for (int y = row0; y < row1; ++y)
    for (int x = 0; x < 720; ++x) top = std::max<int>(top, key.GetBuffer()[y * 720 + x]);
  return top > 200;
}

TEST_F(CgManager, EditingOneObjectAtATime) {
  CAllCGMgr& g = *CAllCGMgr::GetAllCGMgrPtr();
  CountedFx* three = Fx(3);
  CountedFx* five = Fx(5);
  ASSERT_EQ(g.Count(), 2u);
  const auto areas = [](const CCG_586& fx) {
    return std::to_string(Shows(fx, 25, 65)) + std::to_string(Shows(fx, 155, 195));
  };
  EXPECT_EQ(areas(*five), "11");

  // The steps build on each other, so their order matters. In the area strings the first digit is
  // area 12 and the second area 13, with 0 for the one left out. An unknown object returns -1 but
  // still ends the editing of the object before it.
  const struct {
    int object;
    int64_t area;
    int result;
    int threeEdit, fiveEdit;
    int64_t fiveArea;
    const char *threeAreas, *fiveAreas;
  } steps[] = {
      {5, 12, 1, 0, 1, 12, "11", "01"},   // into editing: area 12 left out
      {5, 12, 1, 0, 1, 12, "11", "01"},   // no change
      {5, 13, 1, 0, 1, 13, "11", "10"},   // another area of the same object
      {3, 12, 1, 1, 0, 0, "01", "11"},    // 5 out, 3 in
      {-1, 0, 1, 0, 0, 0, "11", "11"},    // out of editing
      {3, 13, 1, 1, 0, 0, "10", "11"},
      {9, 0, -1, 0, 0, 0, "11", "11"},    // unknown: 3 out, nothing in
  };
  for (const auto& s : steps) {
    const std::string at = std::to_string(s.object) + "/" + std::to_string(s.area);
    EXPECT_EQ(g.SetStoredEditedId(s.object, s.area), s.result) << at;
    EXPECT_EQ(three->EditFlag(), s.threeEdit) << at;
    EXPECT_EQ(five->EditFlag(), s.fiveEdit) << at;
    if (s.fiveEdit != 0) {
      EXPECT_EQ(five->EditedId(), s.fiveArea) << at;
    }
    EXPECT_EQ(areas(*three), s.threeAreas) << at;
    EXPECT_EQ(areas(*five), s.fiveAreas) << at;
  }
  // Released through the manager, which deletes it.
  g_Alive = 2;
  five->SelfDelete();
  EXPECT_EQ(g_Alive, 1);
  EXPECT_FALSE(g.IsRegistered(five));
}

}  // namespace
