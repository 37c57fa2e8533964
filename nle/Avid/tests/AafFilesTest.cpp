/*
 * Checks opening an AAF image from memory, finding its first master mob and saving it back to a
 * buffer, along with the result texts, the edit rates and the mob id conversion.
 * ImageWithMasterMob builds the input through the aaf layer itself, and ErrorOf turns a thrown
 * exception into text that can be compared. Failure tests arm a named call with FailNthCall before
 * running the code under test. Those armed failures are shared by the whole program, so the
 * fixture clears them after each test.
 */
#include <gtest/gtest.h>

#include "nle/Avid/AafFiles.h"

namespace nle::avid {
namespace {

// Passing false changes only the class of the mob, which gives an image that still opens but holds
// no master mob.
std::vector<uint8_t> ImageWithMasterMob(bool withMaster = true) {
  aaf::Ptr<aaf::File> f;
  EXPECT_EQ(aaf::File::CreateNew(VrkProductIdentification(), f), 0);
  EXPECT_EQ(f->Open(), 0);
  auto mob = aaf::Ptr<aaf::Object>(std::make_shared<aaf::Object>());
  mob->classId = withMaster ? aaf::cls::MasterMob() : aaf::cls::SourceMob();
  mob->At(aaf::pid::kMobId, aaf::sf::kData).data.assign(32, 0x5A);
  mob->At(aaf::pid::kMobName, aaf::sf::kData).data = aaf::StringValue(u"master");
  EXPECT_EQ(f->AddMob(mob), 0);
  EXPECT_EQ(f->Save(), 0);
  EXPECT_EQ(f->Close(), 0);
  // The size is asked for after Save and Close, when the image is complete, and the buffer is
  // sized from it before the read.
  uint64_t size = 0;
  EXPECT_EQ(f->GetSize(size), 0);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(f->ReadAt(bytes.data(), size, 0), 0);
  return bytes;
}

// Catches what derives from std::exception; something else thrown would escape and fail the test.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

class AafFiles : public ::testing::Test {
 protected:
  // A failure armed but not reached would otherwise strike in the next test.
  void TearDown() override { aaf::ClearFailures(); }
};

TEST_F(AafFiles, CheckTextNamesResultModuleAndLineInHex) {
  EXPECT_NO_THROW(CheckAAFResult(0, "M", 1));
  // The line number is printed in hex without a prefix: 37 appears as 25, and 16 below as 10.
  EXPECT_EQ(ErrorOf([] { CheckAAFResult(static_cast<aaf::Result>(0x80120111), "LoadAAFFile", 37); }),
            "AAF error: 0x80120111 AAFRESULT_NO_MORE_OBJECTS LoadAAFFile 25");
  // A code without a known name leaves the name empty, hence the two spaces.
  EXPECT_EQ(ErrorOf([] { CheckAAFResult(0x7fff, "X", 16); }), "AAF error: 0x7fff  X 10");
}

TEST_F(AafFiles, OpenFirstMasterMobAndSaveGiveTheImageBack) {
  std::vector<uint8_t> image = ImageWithMasterMob();
  AAFFileHolder holder = OpenAAFFromBuffer(image.data(), static_cast<uint32_t>(image.size()));
  EXPECT_TRUE(holder.open);
  aaf::Ptr<aaf::Object> mob, dictionary;
  GetFirstMasterMob(holder, mob);
  EXPECT_EQ(aaf::StringOf(*mob->Find(aaf::pid::kMobName)), u"master");
  GetFileDictionary(holder, dictionary);
  EXPECT_EQ(dictionary->classId, aaf::cls::Dictionary());
  // Edits through the pointer that GetFirstMasterMob returned. The new name turns up in the saved
  // image, so that pointer refers to the file's own object.
  mob->At(aaf::pid::kMobName, aaf::sf::kData).data = aaf::StringValue(u"renamed");

  std::unique_ptr<uint8_t[]> out;
  uint32_t size = 0;
  SaveAAFToBuffer(holder, out, size);
  EXPECT_FALSE(holder.open);
  aaf::Ptr<aaf::Object> root;
  // An ASSERT, because root is dereferenced next.
  ASSERT_EQ(aaf::ReadImage(out.get(), size, root), 0) << "size is the image's length";
  EXPECT_NE(aaf::MobTree(*root).find("\"renamed\""), std::string::npos);
}

TEST_F(AafFiles, BadImagesGiveTheirTexts) {
  EXPECT_EQ(ErrorOf([] { OpenAAFFromBuffer(nullptr, 10); }), "NULL buffer");
  uint8_t one = 0;
  EXPECT_EQ(ErrorOf([&] { OpenAAFFromBuffer(&one, 0); }), "NULL buffer");
  std::vector<uint8_t> junk(2048, 0xAB);
  // rfind with position 0 tests for a prefix, which leaves the line number at the end of the text
  // free to change.
  EXPECT_EQ(ErrorOf([&] { OpenAAFFromBuffer(junk.data(), 2048); }).rfind("AAF error: 0x8012003a AAFRESULT_NOT_AAF_FILE LoadAAFFile ", 0), 0u);
  std::vector<uint8_t> noMaster = ImageWithMasterMob(false);
  // Opening succeeds here; the lack of a master mob shows up only when one is asked for.
  AAFFileHolder holder = OpenAAFFromBuffer(noMaster.data(), static_cast<uint32_t>(noMaster.size()));
  aaf::Ptr<aaf::Object> mob;
  EXPECT_NE(ErrorOf([&] { GetFirstMasterMob(holder, mob); }).find("AAFRESULT_NO_MORE_OBJECTS"), std::string::npos);
}

TEST_F(AafFiles, EachSaveStepFailureRaisesItsStatusText) {
  const std::vector<uint8_t> image = ImageWithMasterMob();
  // The cases follow the order of the save steps. From QueryRandomFile on, the file has already
  // been closed, so the holder no longer counts as open.
  struct Case {
    const char* op;
    const char* text;
    bool leftOpen;
  } cases[] = {{"Save", "Failed to _pFile->Save()", true},
               {"Close", "Failed to _pFile->Close()", true},
               {"QueryRandomFile", "Failed to _pFile->QueryInterface()", false},
               {"GetFileBits", "Failed to pRandFile->GetFileBits()", false},
               {"GetSize", "Failed to pGetBits->GetSize()", false},
               {"ReadAt", "Failed to pGetBits->ReadAt()", false}};
  for (const auto& c : cases) {
    AAFFileHolder holder = OpenAAFFromBuffer(image.data(), static_cast<uint32_t>(image.size()));
    // Armed after the open, so that the call meant to fail is the one made while saving.
    aaf::FailNthCall(c.op, 1, aaf::res::kNoMemory);
    std::unique_ptr<uint8_t[]> out;
    uint32_t size = 0;
    try {
      SaveAAFToBuffer(holder, out, size);
      ADD_FAILURE() << c.op << " did not fail";
    } catch (const NLEStatus& s) {
      EXPECT_EQ(s.GetStatusCode(), kStatusSaveToBuffer) << c.op;
      EXPECT_EQ(s.GetExtraInfo(), c.text);
    }
    // The caller's buffer stays null whichever step fails.
    EXPECT_FALSE(out) << c.op;
    EXPECT_EQ(holder.open, c.leftOpen) << c.op;
    // A holder left open closes on destruction; a failing close there stays silent.
    if (c.leftOpen) aaf::FailNthCall("Close", 1, aaf::res::kNoMemory);
  }
}

TEST_F(AafFiles, OpenFailuresOfEachStepAreChecked) {
  const std::vector<uint8_t> image = ImageWithMasterMob();
  for (const char* op : {"CreateRawStorage", "CreateFile", "Open"}) {
    aaf::FailNthCall(op, 1, aaf::res::kNoMemory);
    EXPECT_EQ(ErrorOf([&] { OpenAAFFromBuffer(image.data(), static_cast<uint32_t>(image.size())); })
                  .rfind("AAF error: 0x80000008 AAFRESULT_NOMEMORY LoadAAFFile ", 0),
              0u)
        << op;
  }
}

TEST_F(AafFiles, EditRatesOfTheVideoSystems) {
  // Codes 0, 3 and 9 share 25/1. The fractions are pinned as written: code 4 is 2997/100, not
  // 30000/1001, and code 1 is 27000000/1126125, about 23.976.
  const std::pair<int, aafRational_t> table[] = {
      {0, {25, 1}},   {1, {27000000, 1126125}}, {2, {27000000, 1125000}}, {3, {25, 1}},  {4, {2997, 100}},
      {5, {30, 1}},   {6, {50, 1}},             {7, {5994, 100}},         {8, {60, 1}},  {9, {25, 1}}};
  for (const auto& [code, rate] : table) EXPECT_EQ(GetEditRateFromVideoSystem(code), rate) << code;
}

TEST_F(AafFiles, MobIdToUmidReordersTheMaterialNumberAndIsItsOwnInverse) {
  aafMobID_t id;
  // Each byte holds its own index, so an output byte tells which position it came from.
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(i);
  aafMobID_t u = ConvertMobIDToUMID(id);
  // Bytes 16 to 19 are reversed as one group of four, then 20 with 21 and 22 with 23 as pairs.
  // Reversals undo themselves, so converting twice returns the id.
  const uint8_t material[] = {19, 18, 17, 16, 21, 20, 23, 22};
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(u[i], i);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(u[16 + i], material[i]);
  for (size_t i = 24; i < 32; ++i) EXPECT_EQ(u[i], i);
  EXPECT_EQ(ConvertMobIDToUMID(u), id);
}

}  // namespace
}  // namespace nle::avid
