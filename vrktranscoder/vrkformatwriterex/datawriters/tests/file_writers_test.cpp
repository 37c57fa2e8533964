#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatFileWriter.h"

#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/base/tests/RecordingHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <vector>

namespace fs = std::filesystem;
using qvn::testsupport::ReadFile;
using qvn::testsupport::ScopedRoot;

namespace {

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

std::string AsText(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

class DataWriterFactoryTest : public ::testing::Test {
 protected:
  ScopedRoot root;
  RecordingHandler handler;
  VrkFormatDataWriterFactoryImpl factory{false};

  fs::path Drive(const char* rel) { return root.Root() / rel; }
  void MakeFolder(const char* rel) { fs::create_directories(Drive(rel)); }
};

TEST(TargetSplit, FoldersCutAtStars) {
  struct Case { const char* in; std::vector<std::string> out; };
  const Case cases[] = {
      {"C:\\a\\*D:\\b\\clip.mxf", {"C:\\a\\clip.mxf", "D:\\b\\clip.mxf"}},
      {"clip.mxf", {"clip.mxf"}},
      {"C:\\a\\cl*ip.mxf", {"C:\\a\\cl*ip.mxf"}},  // a star behind the last separator is the name's
      {"ftp://h/x/*C:\\a\\clip.mxf", {"ftp://h/x/clip.mxf", "C:\\a\\clip.mxf"}},
      {"/a/*/b/n", {"/a/n", "/b/n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitTargets(c.in), c.out) << c.in;
}

TEST(TargetSplit, AliasesFirstMatchCaseSensitive) {
  CWriterAlias a;
  a.Add("X:", "\\\\srv\\media");
  a.Add("X:\\clip", "Y:");
  EXPECT_EQ(a.Resolve("X:\\clip.mxf"), "\\\\srv\\media\\clip.mxf");
  EXPECT_EQ(a.Resolve("x:\\clip.mxf"), "x:\\clip.mxf");
}

TEST_F(DataWriterFactoryTest, FileWriterWritesMappedPathWithPrefixInEitherCase) {
  MakeFolder("C/out");
  for (const char* path : {"C:\\out\\a.bin", "vrk:C:\\out\\b.bin", "VRK:C:\\out\\c.bin"}) {
    auto w = factory.CreateDataWriter(path, &handler);
    ASSERT_TRUE(w) << path;
    EXPECT_EQ(factory.GetLastError(), 0);
    const auto data = Pattern(100000, 3);
    std::uint32_t written = 0;
    ASSERT_EQ(w->WriteData(data.data(), static_cast<std::uint32_t>(data.size()), written), 0);
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(w->WriteData(data.data(), 0, written), 0);
    ASSERT_EQ(w->Close(), 0);
    EXPECT_FALSE(w->IsOpen());
    const std::string name = std::string(path).substr(std::string(path).find("C:"));
    EXPECT_EQ(w->GetFileName(), name);
  }
  EXPECT_EQ(ReadFile(Drive("C/out/a.bin")), AsText(Pattern(100000, 3)));
  EXPECT_EQ(ReadFile(Drive("C/out/b.bin")), AsText(Pattern(100000, 3)));
  EXPECT_EQ(ReadFile(Drive("C/out/c.bin")), AsText(Pattern(100000, 3)));
  EXPECT_TRUE(handler.HasReport("FileWriter: CFileWriter File Open !"));
}

TEST_F(DataWriterFactoryTest, SeekBackAndKeepContent) {
  MakeFolder("C/out");
  {
    auto w = factory.CreateDataWriter("C:\\out\\s.bin", 4096, 65536, &handler);
    ASSERT_TRUE(w);
    std::uint32_t n = 0;
    const std::vector<std::uint8_t> abc(10, 'a');
    ASSERT_EQ(w->WriteData(abc.data(), 10, n), 0);
    ASSERT_EQ(w->SeekPos(2), 0);
    ASSERT_EQ(w->WriteData("ZZ", 2, n), 0);
    ASSERT_EQ(w->Close(), 0);
  }
  EXPECT_EQ(ReadFile(Drive("C/out/s.bin")), "aaZZaaaaaa");
  {
    auto w = factory.CreateDataWriter("C:\\out\\s.bin", 4096, 65536, &handler, kDataWriterKeepContent);
    ASSERT_TRUE(w);
    std::uint32_t n = 0;
    ASSERT_EQ(w->SeekPos(10), 0);
    ASSERT_EQ(w->WriteData("!", 1, n), 0);
    ASSERT_EQ(w->Close(), 0);
  }
  EXPECT_EQ(ReadFile(Drive("C/out/s.bin")), "aaZZaaaaaa!");
  {
    auto w = factory.CreateDataWriter("C:\\out\\s.bin", &handler);  // no keep flag: truncated
    ASSERT_TRUE(w);
    ASSERT_EQ(w->Close(), 0);
  }
  EXPECT_EQ(ReadFile(Drive("C/out/s.bin")), "");
}

TEST_F(DataWriterFactoryTest, MultiTargetWithOneFolderFailing) {
  MakeFolder("C/a");  // D:\b\ does not exist
  auto w = factory.CreateDataWriter("C:\\a\\*D:\\b\\clip.mxf", &handler);
  ASSERT_TRUE(w);
  EXPECT_EQ(factory.GetLastError(), VrkFormatDataWriterFactoryImpl::kOpenFailed);
  auto* multi = dynamic_cast<CVrkFormatMultiWriter*>(w.get());
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->Count(), 1u);
  EXPECT_TRUE(handler.HasReport("Creating MULTIPLE Writers"));
  EXPECT_TRUE(handler.HasReport("VrkFormatDataWriterFactoryImpl: Writer::Open FAILED !"));
  EXPECT_TRUE(handler.HasReportContaining("FileWriter:  Open FAILED ! error code : "));
  std::uint32_t n = 0;
  ASSERT_EQ(w->WriteData("data", 4, n), 0);
  EXPECT_EQ(w->GetFileName(), "C:\\a\\clip.mxf");
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(ReadFile(Drive("C/a/clip.mxf")), "data");
}

TEST_F(DataWriterFactoryTest, MultiTargetBothOpenWritesBothAndNamesSplitBack) {
  MakeFolder("C/a");
  MakeFolder("D/b");
  auto w = factory.CreateDataWriter("C:\\a\\*D:\\b\\clip.mxf", &handler);
  ASSERT_TRUE(w);
  EXPECT_EQ(factory.GetLastError(), 0);
  const auto data = Pattern(3000000, 11);
  std::uint32_t n = 0;
  ASSERT_EQ(w->WriteData(data.data(), static_cast<std::uint32_t>(data.size()), n), 0);
  EXPECT_EQ(w->GetFileName(), "C:\\a\\*D:\\b\\clip.mxf");
  EXPECT_EQ(SplitTargets(w->GetFileName()), SplitTargets("C:\\a\\*D:\\b\\clip.mxf"));
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(ReadFile(Drive("C/a/clip.mxf")), AsText(data));
  EXPECT_EQ(ReadFile(Drive("D/b/clip.mxf")), AsText(data));
}

TEST_F(DataWriterFactoryTest, MultiTargetWithNoneOpen) {
  auto w = factory.CreateDataWriter("C:\\none\\*D:\\none\\clip.mxf", &handler);
  ASSERT_TRUE(w);
  EXPECT_TRUE(handler.HasReport("VrkFormatDataWriterFactoryImpl: MultipleWriter NOT Opened !"));
  EXPECT_FALSE(w->IsOpen());
  std::uint32_t n = 0;
  EXPECT_EQ(w->WriteData("x", 1, n), -1);
  EXPECT_TRUE(handler.HasReport("MultiWriter: WriteData ALL Writers Closed !"));
}

TEST_F(DataWriterFactoryTest, SingleTargetFailures) {
  EXPECT_FALSE(factory.CreateDataWriter("C:\\missing\\clip.mxf", &handler));
  EXPECT_EQ(factory.GetLastError(), VrkFormatDataWriterFactoryImpl::kOpenFailed);
  // An unmapped share is an error, never a local file.
  EXPECT_FALSE(factory.CreateDataWriter("\\\\nosrv\\noshare\\clip.mxf", &handler));
  EXPECT_EQ(factory.GetLastError(), VrkFormatDataWriterFactoryImpl::kOpenFailed);
  // Climbing out of the drive is refused.
  EXPECT_FALSE(factory.CreateDataWriter("C:\\..\\..\\etc\\x", &handler));
  EXPECT_FALSE(fs::exists(root.Root().parent_path() / "etc" / "x"));
  MakeFolder("C/out");
  ASSERT_TRUE(factory.CreateDataWriter("C:\\out\\ok.bin", &handler));
  EXPECT_EQ(factory.GetLastError(), 0) << "each creation starts clean";
}

TEST_F(DataWriterFactoryTest, AliasResolvesBeforeTheSplit) {
  MakeFolder("E/media");
  MakeFolder("F/copy");
  factory.AddAlias("X:\\", "E:\\media\\*F:\\copy\\");
  auto w = factory.CreateDataWriter("X:\\clip.mxf", &handler);
  ASSERT_TRUE(w);
  std::uint32_t n = 0;
  ASSERT_EQ(w->WriteData("alias", 5, n), 0);
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(ReadFile(Drive("E/media/clip.mxf")), "alias");
  EXPECT_EQ(ReadFile(Drive("F/copy/clip.mxf")), "alias");
}


}  // namespace
