// Which file reader serves a path, as the caller's settings and the registry choose.

#include <gtest/gtest.h>

#include "ftp/FileReaderFactory.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

// Must be the key the factory reads, or the values written by the tests would have no effect.
constexpr const char* kKey = "SOFTWARE\\Vrk Systems\\VrkEdit Framework";

// Readers of the media readers are opaque here: the fake hands out tokens.
struct Made {
  std::string kind;
  // Hold the numbers passed to the maker: minimum and maximum for "tbx", the size in a for "ftp",
  // zeros for "local".
  uint32_t a = 0, b = 0;
  std::string name;
};

// Records each request in order, so a test can tell which reader was asked for and with which
// arguments.
class FakeMaker : public IFileReaderMaker {
 public:
  CVrkFileReader* MakeLocalReader() override { return Token({"local", 0, 0, ""}); }
  CVrkFileReader* MakeTbxReader(uint32_t min, uint32_t max) override { return Token({"tbx", min, max, ""}); }
  CVrkFileReader* MakeFtpReader(uint32_t size, const std::string& name) override {
    return Token({"ftp", size, 0, name});
  }
  std::vector<Made> made;

 private:
  CVrkFileReader* Token(Made m) {
    made.push_back(std::move(m));
    // Not a reader, only a non-null address: it may be compared with null but never dereferenced
    // or deleted. All tokens from one maker are equal, so the records in made tell the calls
    // apart.
    return reinterpret_cast<CVrkFileReader*>(&made);
  }
};

class ReaderChoice : public ::testing::Test {
 protected:
  // Writes just the values that are given. An empty optional leaves a value as it was and does not
  // remove one written earlier.
  void Registry(std::optional<uint32_t> use, std::optional<uint32_t> min, std::optional<uint32_t> max) {
    auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine, kKey);
    // A failure here returns from this helper only; the calling test goes on.
    ASSERT_TRUE(key.ok()) << key.message();
    if (use) key->SetDword("UseTbxReader", *use);
    if (min) key->SetDword("TbxReader MinRd", *min);
    if (max) key->SetDword("TbxReader MaxRd", *max);
  }
  qvn::testsupport::ScopedRoot m_root;
  // Built without a maker: choosing a kind and reading the settings work without one, creating a
  // reader does not.
  FileReaderFactory m_factory{nullptr};
};

// The path must begin with "ftp:" in any case. No slashes need to follow, while "ftp" without the
// colon, or "ftp:" further inside, is local.
TEST_F(ReaderChoice, FtpPathsWhateverTheCase) {
  struct Case {
    const char* path;
    int kind;
  } cases[] = {
      {"ftp://h/x.mxf", kFileReaderFtp}, {"FTP://h/x", kFileReaderFtp}, {"fTp:x", kFileReaderFtp},
      {"ftp:", kFileReaderFtp},          {"ftp", kFileReaderLocal},     {"ftp/x.mxf", kFileReaderLocal},
      {"ftpx:/a", kFileReaderLocal},     {"", kFileReaderLocal},        {"/media/ftp:/x", kFileReaderLocal},
  };
  // 5 and 6 differ from the 1 and 2 passed in below, so a registry read would show up in min and
  // max.
  Registry(1, 5, 6);
  for (const Case& c : cases) {
    bool use = false;
    uint32_t min = 1, max = 2;
    EXPECT_EQ(m_factory.ChooseReaderKind(c.path, use, min, max), c.kind) << c.path;
    EXPECT_EQ(min, 1u);
    EXPECT_EQ(max, 2u);
  }
  // An FTP path leaves the toolbox settings alone even when the toolbox reader is allowed.
  bool use = true;
  uint32_t min = 1, max = 2;
  // With use true a local path would take 5 and 6 from the registry; min staying 1 shows that the
  // FTP path bypasses it.
  EXPECT_EQ(m_factory.ChooseReaderKind("FTP://h/x", use, min, max), kFileReaderFtp);
  EXPECT_EQ(min, 1u);
}

TEST_F(ReaderChoice, TheRegistryCanSwitchTheToolboxReaderOffButNeverOn) {
  // The reader is used only if the caller allows it and the registry does not say 0. Any other
  // number counts as on, as 2 does here, and a missing value keeps the caller's: with only a
  // minimum of 9 set, the maximum stays 2097152.
  struct Case {
    bool callerUse;
    std::optional<uint32_t> use, min, max;
    int kind;
    uint32_t minOut, maxOut;
    bool useOut;
  } cases[] = {
      {false, 1, 7, 8, kFileReaderLocal, 65536, 2097152, false},   // registry not read at all
      {true, 0, 7, 8, kFileReaderLocal, 7, 8, false},              // off, sizes still read
      {true, 1, 131072, 4194304, kFileReaderToolbox, 131072, 4194304, true},
      {true, std::nullopt, 9, std::nullopt, kFileReaderToolbox, 9, 2097152, true},
      {true, 2, std::nullopt, std::nullopt, kFileReaderToolbox, 65536, 2097152, true},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh key, because Registry leaves absent values alone. Otherwise the
    // fourth row, which sets no maximum, would still find 4194304 from the third.
    auto key = qvn::platform::Registry().OpenKey(qvn::platform::RegHive::LocalMachine, kKey);
    if (key.ok()) qvn::platform::Registry().DeleteKey(qvn::platform::RegHive::LocalMachine, kKey);
    Registry(c.use, c.min, c.max);
    bool use = c.callerUse;
    // Set again for each row, since ChooseReaderKind writes its results through these references.
    uint32_t min = 65536, max = 2097152;
    EXPECT_EQ(m_factory.ChooseReaderKind("/media/clip.mxf", use, min, max), c.kind);
    EXPECT_EQ(use, c.useOut);
    EXPECT_EQ(min, c.minOut);
    EXPECT_EQ(max, c.maxOut);
  }
}

TEST_F(ReaderChoice, WithoutTheKeyTheCallersSettingsHold) {
  bool use = true;
  uint32_t min = 131072, max = 2097152;
  EXPECT_EQ(m_factory.ChooseReaderKind("C:\\clips\\a.mxf", use, min, max), kFileReaderToolbox);
  EXPECT_EQ(min, 131072u);
  EXPECT_EQ(max, 2097152u);
  // Any registry type is read as a 4-byte number.
  auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine, kKey);
  // Two bytes are enough: read low byte first, with the missing upper bytes as zero, 00 10 gives
  // 0x1000.
  key->SetBinary("TbxReader MinRd", {0x00, 0x10});
  key->SetString("TbxReader MaxRd", "");
  key->SetQword("UseTbxReader", 1);  // 8 bytes: unreadable as a number, the flag holds
  // min still holds 131072 from above, so the 0x1000 expected below can only come from the
  // registry.
  m_factory.ReadTbxReaderSettings(use, min, max);
  EXPECT_TRUE(use);
  EXPECT_EQ(min, 0x1000u);
}

TEST_F(ReaderChoice, CreationGoesThroughTheMediaReadersMaker) {
  EXPECT_EQ(m_factory.CreateLocalFileReader(), nullptr) << "no maker, no reader";
  // Shared with the factory, so the test can still look into made after the calls.
  auto maker = std::make_shared<FakeMaker>();
  FileReaderFactory factory(maker);
  EXPECT_NE(factory.CreateLocalFileReader(), nullptr);
  EXPECT_NE(factory.CreateTbxFileReader(131072, 2097152), nullptr);
  EXPECT_NE(factory.CreateFTPFileReader(2097152, "reader"), nullptr);
  // Guards the indexing below, which relies on the records being in call order.
  ASSERT_EQ(maker->made.size(), 3u);
  EXPECT_EQ(maker->made[0].kind, "local");
  EXPECT_EQ(maker->made[1].kind, "tbx");
  EXPECT_EQ(maker->made[1].a, 131072u);
  EXPECT_EQ(maker->made[1].b, 2097152u);
  EXPECT_EQ(maker->made[2].kind, "ftp");
  EXPECT_EQ(maker->made[2].a, 2097152u);
  EXPECT_EQ(maker->made[2].name, "reader");
  // Another factory over the same maker.
  auto instance = factory.CreateInstance();
  ASSERT_NE(instance, nullptr);
  // A separate factory object, but its reader request lands in the same maker as the fourth
  // record.
  EXPECT_NE(instance.get(), &factory);
  EXPECT_NE(instance->CreateLocalFileReader(), nullptr);
  EXPECT_EQ(maker->made.size(), 4u);
}

}  // namespace
