/*
 * Drives CVrkNLEAvidGeneratorImpl directly: it opens a file held in memory, looks up definitions
 * and saves the result into a byte buffer. A generator goes one way, from Initialize through calls
 * on the open file to one successful SaveToBuffer, and calls outside that order are expected to
 * throw std::logic_error. Failures are armed by step name and call number through aaf::FailNthCall
 * and come back as an NLEStatus. The arming belongs to the process and not to one generator, so
 * the fixture clears it after a test.
 */
#include <gtest/gtest.h>

#include "nle/Avid/AvidGeneratorImpl.h"

namespace nle::avid {
namespace {

class AvidGenerator : public ::testing::Test {
 protected:
  void TearDown() override { aaf::ClearFailures(); }
};

// The status Initialize raises, 0 when it succeeds.
int InitializeStatus(CVrkNLEAvidGeneratorImpl& g) {
  // An exception of another type, such as the std::logic_error of a second Initialize, is let
  // through and fails the test.
  try {
    g.Initialize();
  } catch (const NLEStatus& s) {
    return s.GetStatusCode();
  }
  return 0;
}

TEST_F(AvidGenerator, InitializeThenSaveGivesACompleteEmptyFileOfItsExactLength) {
  CVrkNLEAvidGeneratorImpl g;
  g.Initialize();
  EXPECT_TRUE(g.HeldInMemory());
  EXPECT_EQ(aaf::DefinitionId(*g.GetClassDef(CVrkNLEAvidGeneratorImpl::kCDCIDescriptor)), aaf::cls::CDCIDescriptor());
  EXPECT_EQ(aaf::ToString(aaf::DefinitionId(*g.GetDataDef(CVrkNLEAvidGeneratorImpl::kTimecode))),
            "{7F275E81-77E5-11D2-807F-006008143E6F}");
  g.AttributeDefinitionsRegistered() = true;
  std::unique_ptr<uint8_t[]> image;
  uint32_t size = 0;
  g.SaveToBuffer(image, size);
  ASSERT_TRUE(image);
  // The flag set before the save must not outlive the open file: SaveToBuffer puts it back to
  // false.
  EXPECT_FALSE(g.AttributeDefinitionsRegistered());
  EXPECT_EQ(size % 512, 0u);
  aaf::Ptr<aaf::Object> root;
  ASSERT_EQ(aaf::ReadImage(image.get(), size, root), aaf::res::kSuccess);
  ASSERT_NE(aaf::ReadImage(image.get(), size - 512, root), aaf::res::kSuccess) << "size is the whole image";
  // The shortened read was handed the same root, so the whole image is read again before the dump.
  ASSERT_EQ(aaf::ReadImage(image.get(), size, root), aaf::res::kSuccess);
  const std::string dump = aaf::Dump(*root);
  EXPECT_NE(dump.find("CompanyName: \"Vrk Systems\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("ProductName: \"Vrk Media Device\""), std::string::npos);
  EXPECT_NE(dump.find("ProductVersion: 1.0.0.0"), std::string::npos);
  EXPECT_EQ(aaf::MobTree(*root), "");
}

TEST_F(AvidGenerator, CallsOutsideTheOpenFileAreRefused) {
  CVrkNLEAvidGeneratorImpl g;
  EXPECT_THROW(g.Dictionary(), std::logic_error);
  std::unique_ptr<uint8_t[]> image;
  uint32_t size = 0;
  EXPECT_THROW(g.SaveToBuffer(image, size), std::logic_error);
  g.Initialize();
  EXPECT_THROW(g.Initialize(), std::logic_error);
  g.SaveToBuffer(image, size);
  EXPECT_THROW(g.Header(), std::logic_error);
  EXPECT_THROW(g.GetClassDef(CVrkNLEAvidGeneratorImpl::kMob), std::logic_error);
  EXPECT_THROW(g.SaveToBuffer(image, size), std::logic_error);
}

TEST_F(AvidGenerator, EachSetUpStepFailureRaisesItsStatus) {
  struct Case {
    const char* op;
    int n;
    int status;
  };
  std::vector<Case> cases = {{"GetPluginManager", 1, 25802}, {"CreateRawStorage", 1, 25804},
                             {"CreateFile", 1, 25804},       {"Open", 1, 25804},
                             {"GetHeader", 1, 25808},        {"GetDictionary", 1, 25810}};
  // Each of the sixteen definition look-ups: the check's error becomes 25815.
  for (int n = 1; n <= 16; ++n) cases.push_back({"LookUp", n, 25815});
  for (const Case& c : cases) {
    CVrkNLEAvidGeneratorImpl g;
    aaf::FailNthCall(c.op, c.n, aaf::res::kObjectNotFound);
    EXPECT_EQ(InitializeStatus(g), c.status) << c.op << " " << c.n;
    aaf::ClearFailures();
  }
  // Exactly sixteen: a seventeenth look-up armed to fail is not reached.
  CVrkNLEAvidGeneratorImpl g;
  aaf::FailNthCall("LookUp", 17, aaf::res::kObjectNotFound);
  EXPECT_EQ(InitializeStatus(g), 0);
  aaf::Ptr<aaf::Object> def;
  // The count of look-ups runs on after Initialize, so this call is the seventeenth and meets the
  // armed failure. Had Initialize made fifteen, it would be the sixteenth and would not.
  EXPECT_EQ(g.Dictionary().LookupClassDef(aaf::cls::SourceMob(), def), aaf::res::kObjectNotFound);
}

TEST_F(AvidGenerator, EachSaveStepFailureRaisesItsTextAndLeavesTheBufferAsTheStepFoundIt) {
  struct Case {
    const char* op;
    const char* text;
    // True where buffer and size were handed out before the failure, which is the case for ReadAt
    // alone: the size has to be known before the read.
    bool bufferSet;
  } cases[] = {{"Save", "Failed to _pFile->Save()", false},
               {"Close", "Failed to _pFile->Close()", false},
               {"QueryRandomFile", "Failed to _pFile->QueryInterface()", false},
               {"GetFileBits", "Failed to pRandFile->GetFileBits()", false},
               {"GetSize", "Failed to pGetBits->GetSize()", false},
               {"ReadAt", "Failed to pGetBits->ReadAt()", true}};
  for (const auto& c : cases) {
    CVrkNLEAvidGeneratorImpl g;
    g.Initialize();
    aaf::FailNthCall(c.op, 1, aaf::res::kNoMemory);
    std::unique_ptr<uint8_t[]> image;
    uint32_t size = 0;
    try {
      g.SaveToBuffer(image, size);
      ADD_FAILURE() << c.op << " did not fail";
    } catch (const NLEStatus& s) {
      EXPECT_EQ(s.GetStatusCode(), XStatus_AafNotSavedToBuffer) << c.op;
      EXPECT_EQ(s.GetExtraInfo(), c.text);
    }
    EXPECT_EQ(static_cast<bool>(image), c.bufferSet) << c.op;
    EXPECT_EQ(size != 0, c.bufferSet) << c.op;
  }
}

}  // namespace
}  // namespace nle::avid
