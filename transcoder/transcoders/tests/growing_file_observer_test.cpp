/*
 * Checks how an observer of a file that is still being recorded holds back a reader that comes too
 * close to the end. The observer reads a side file to learn whether the media grows, asks the
 * media tool for the length, and counts fields on each Update; at its limit it asks again and
 * waits until the file has grown, stopped growing or been cancelled. The tests replace the tool
 * and the wait, so they change the side file or the length from inside a wait and count the
 * questions and waits.
 */
#include <gtest/gtest.h>

#include <string>

#include "testsupport/testsupport.h"
#include "transcoder/transcoders/GrowingFileObserver.h"
#include "transcoder/transcoders/tests/FakeMediaTool.h"

namespace qvn::transcoders::testing {
namespace {

std::string SideFile(int growing) {
  return "<Vrk_Metadatas><General_Infos><File_Growing>" + std::to_string(growing) +
         "</File_Growing></General_Infos><Clips_Infos><Clip/></Clips_Infos></Vrk_Metadatas>";
}

TEST(GrowingFileSidePath, OnlyTheFileNamesExtensionIsReplaced) {
  struct Case {
    std::string media;
    std::string side;
  };
  // Only the last dot of the file name counts: the dot in the folder v1.2 is no extension, so the
  // suffix is appended to clip, and a.b.mxf loses just .mxf.
  const Case cases[] = {
      {"/a/v1.2/clip", "/a/v1.2/clip.vrk.xml"},
      {"/clips/a.b.mxf", "/clips/a.b.vrk.xml"},
      {"D:\\clips\\a.b.mxf", "D:\\clips\\a.b.vrk.xml"},
      {"/clips/take.dv", "/clips/take.vrk.xml"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CQvnGrowingFileObserver::SidePathOf(c.media), c.side) << c.media;
    EXPECT_EQ(CQvnGrowingFileObserver(c.media, "").SidePath(), c.side);
  }
  // A side path given explicitly wins over the derived one.
  EXPECT_EQ(CQvnGrowingFileObserver("/clips/take.dv", "/meta/x.xml").SidePath(), "/meta/x.xml");
}

// An observer on a DV file whose side file and media-tool answers the test
// moves on; every wait goes through `OnWait` and takes no time.
class GrowingObserver : public ::testing::Test {
 protected:
  GrowingObserver() {
    media = dir.FileString("take.dv");
    // Only the media file exists at first. Until a test calls Growing there is no side file to
    // read.
    dir.WriteFile("take.dv", "dv");
    tool.info.tcIn = 1000;
    tool.info.tcDuration = 400;
    tool.info.systemCode = 3;
    tool.info.frameRate = 25.0;
  }
  // The observer keeps functions that refer to the fixture, so changes to the tool state,
  // makeFails or onWait take effect on an observer already made.
  std::unique_ptr<CQvnGrowingFileObserver> Make() {
    return std::make_unique<CQvnGrowingFileObserver>(
        media, "", [this] { return makeFails ? nullptr : std::make_unique<FakeMediaTool>(tool); },
        [this](VrkTbx::CEvent& cancel, uint32_t ms) {
          EXPECT_EQ(ms, 2000u);
          ++waits;
          // The hook runs before the cancel event is polled, so a stop issued inside it ends this
          // same wait. In the other order the stop would be noticed one wait later.
          if (onWait) onWait(waits);
          return cancel.Wait(0) == VrkTbx::kWaitObject0;
        });
  }
  void Growing(int state) { dir.WriteFile("take.vrk.xml", SideFile(state)); }

  testsupport::TempDir dir;
  std::string media;
  FakeMediaToolState tool;
  bool makeFails = false;
  int waits = 0;
  std::function<void(int)> onWait;
};

TEST_F(GrowingObserver, UnreadableSideFileLeavesItPassive) {
  auto observer = Make();
  observer->OnStateChanging(7);
  EXPECT_FALSE(observer->IsGrowing());
  // A passive observer must let any number of updates through without a wait or a question to the
  // tool.
  for (int i = 0; i < 300; ++i) observer->Update();
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(tool.tcOutCalls, 0);
  EXPECT_EQ(tool.infoCalls, 0);
}

TEST_F(GrowingObserver, NotGrowingStaysPassive) {
  Growing(0);
  auto observer = Make();
  EXPECT_EQ(observer->Init(), 0);
  EXPECT_FALSE(observer->IsGrowing());
  observer->Update();
  EXPECT_EQ(tool.infoCalls, 0);
}

TEST_F(GrowingObserver, ShortDurationAsksForTheEndAtOnceThenWaitsUntilTheFileGrew) {
  Growing(1);
  auto observer = Make();
  observer->OnStateChanging(7);
  ASSERT_TRUE(observer->IsGrowing());
  EXPECT_EQ(tool.openedPath, media);
  // The limit stays 500 fields short of the known length and does not drop below zero: 400 fields
  // give 0, so the very first Update has to ask.
  EXPECT_EQ(observer->FieldsLimit(), 0u);
  // Two waits without growth, then the recorder appends 2000 fields.
  onWait = [&](int n) {
    // The new length reaches the observer through GetInfo, since the fake GetTCOut returns only
    // its fixed result.
    if (n == 2) tool.info.tcDuration = 2400;
  };
  observer->Update();
  EXPECT_EQ(waits, 2);
  // One question comes before the first wait and one after each of the two waits. The last finds
  // 2400 fields, which moves the limit to 2400 - 500 = 1900.
  EXPECT_EQ(tool.tcOutCalls, 3);
  EXPECT_EQ(observer->FieldsLimit(), 1900u);
  // Far from the new end: no question asked.
  observer->Update();
  EXPECT_EQ(tool.tcOutCalls, 3);
}

TEST_F(GrowingObserver, AsksAgainExactlyAtTheLimit) {
  Growing(1);
  tool.info.tcDuration = 10500;
  // With one field for each picture, updates and consumed fields match one to one, which lets the
  // test hit the limit exactly.
  tool.info.systemCode = 7;  // one field per picture
  auto observer = Make();
  ASSERT_EQ(observer->Init(), 0);
  EXPECT_EQ(observer->FieldsLimit(), 10000u);
  for (int i = 0; i < 9999; ++i) observer->Update();
  EXPECT_EQ(observer->ConsumedFields(), 9999u);
  EXPECT_EQ(tool.tcOutCalls, 0);
  tool.info.tcDuration = 12000;
  // The 10000th field reaches the limit of 10500 - 500. The length is 12000 by now, so a single
  // question lifts the limit and no wait follows.
  observer->Update();
  EXPECT_EQ(tool.tcOutCalls, 1);
  EXPECT_EQ(waits, 0);
}

TEST_F(GrowingObserver, FileThatStopsGrowingEndsTheWait) {
  Growing(1);
  auto observer = Make();
  ASSERT_EQ(observer->Init(), 0);
  // The side file changes during the wait, so the observer has to read it again afterwards. A
  // length that never grows would otherwise keep it waiting.
  onWait = [&](int) { Growing(0); };
  observer->Update();
  EXPECT_EQ(waits, 1);
  EXPECT_FALSE(observer->IsGrowing());
  observer->Update();
  EXPECT_EQ(waits, 1);
}

TEST_F(GrowingObserver, StopEndsAWaitAndResetCancelArmsTheNextOne) {
  Growing(1);
  auto observer = Make();
  observer->OnStateChanging(7);
  // State 0 arrives while Update is waiting, as a stop from another thread would, and ends the
  // wait after one round although the file has not grown.
  onWait = [&](int) { observer->OnStateChanging(0); };
  observer->Update();
  EXPECT_EQ(waits, 1);
  // The cancellation lasts until it is reset; without this call the next wait would end at once.
  observer->ResetCancel();
  onWait = [&](int n) {
    // The counter runs on from the first Update, so growth at 3 means two more waits.
    if (n == 3) tool.info.tcDuration = 5000;
  };
  observer->Update();
  EXPECT_EQ(waits, 3);
}

TEST_F(GrowingObserver, GivesUpAfterSeventeenWaits) {
  Growing(1);
  auto observer = Make();
  ASSERT_EQ(observer->Init(), 0);
  observer->Update();
  // The length never changes here, so the bound alone ends the loop: 17 waits of 2000 ms, about 34
  // seconds in real use.
  EXPECT_EQ(waits, 17);
}

TEST_F(GrowingObserver, FailedQuestionsLeaveItPassiveOrSkipTheWait) {
  Growing(1);
  makeFails = true;
  auto noClient = Make();
  noClient->OnStateChanging(7);
  EXPECT_FALSE(noClient->IsGrowing());
  makeFails = false;

  // Any non-zero result of Open makes Init fail, not just the library failure. Each round needs a
  // new observer because the tool is opened during Init.
  for (int result : {VrkFluxbench::kLibraryFailed, 3}) {
    tool.openResult = result;
    EXPECT_EQ(Make()->Init(), -1);
  }
  tool.openResult = 0;
  tool.infoResult = 6;
  EXPECT_EQ(Make()->Init(), -1);
  tool.infoResult = 0;

  auto observer = Make();
  ASSERT_EQ(observer->Init(), 0);
  // A tool that cannot answer the question for the end must not stall the render: Update asks once
  // and goes on without waiting.
  tool.tcOutResult = VrkFluxbench::kNotOffered;
  observer->Update();
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(tool.tcOutCalls, 1);
}

}  // namespace
}  // namespace qvn::transcoders::testing
