#include "vrktranscoder/vrkformatwriterex/datawriters/CacheFileReader.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

namespace {

class CacheFileReaderTest : public ::testing::Test {
 protected:
  qvn::testsupport::TempDir dir{"qvn-cache-"};
  std::string Write(const std::string& name, const std::string& bytes) {
    dir.WriteFile(name, bytes);
    return dir.File(name).string();
  }
  // Whether PATH is open in the shared readers: asked with an opener that
  // opens nothing, it gets the open file only.
  static bool IsShared(const std::string& path) {
    struct NoOpener : zok::ISharedFileOpener {
      std::unique_ptr<zok::ISharedFileReader> Open(const std::string&) override { return nullptr; }
    };
    auto* readers = zok::GetSharedFileReaders();
    auto r = readers->GetFileReader(path, std::make_shared<NoOpener>());
    if (!r) return false;
    readers->ReleaseFileReader(r);
    return true;
  }
  std::string Read(CCacheFileReader& r, std::uint32_t n) {
    std::string out(n, '\0');
    std::uint32_t got = 0;
    EXPECT_EQ(r.ReadFile(out.data(), n, &got), 0);
    out.resize(got);
    return out;
  }
};

TEST_F(CacheFileReaderTest, ReadersOfOneFileShareItAtTheirOwnPositions) {
  const std::string path = Write("clip.mxf", "0123456789abcdef");
  auto a = CCacheFileReader::Create();
  auto b = CCacheFileReader::Create();
  ASSERT_EQ(a->OpenFile(path.c_str(), 0), 0);
  ASSERT_EQ(b->OpenFile(path.c_str(), 10), 0);
  EXPECT_TRUE(IsShared(path));
  EXPECT_TRUE(a->IsOpen());
  EXPECT_EQ(a->GetFileSize(), 16);
  EXPECT_EQ(Read(*a, 4), "0123");
  EXPECT_EQ(Read(*b, 4), "abcd");
  EXPECT_EQ(Read(*a, 4), "4567");
  std::uint64_t at = 14;
  ASSERT_EQ(a->SetFilePointer(&at), 0);
  EXPECT_FALSE(a->IsEndOfFile());
  EXPECT_EQ(Read(*a, 8), "ef");
  EXPECT_TRUE(a->IsEndOfFile());
  EXPECT_EQ(Read(*a, 8), "");

  EXPECT_EQ(a->GetFileName(), path);
  std::string name(path.size() + 1, 'x');
  EXPECT_EQ(a->GetFileName(name.data(), static_cast<std::uint32_t>(name.size())), 0);
  EXPECT_STREQ(name.c_str(), path.c_str());
  EXPECT_EQ(a->GetFileName(name.data(), static_cast<std::uint32_t>(path.size())), -1);  // no room for the terminator

  a->Close();
  EXPECT_FALSE(a->IsOpen());
  EXPECT_TRUE(IsShared(path));  // b still reads it
  EXPECT_EQ(Read(*b, 2), "ef");
  b.reset();
  EXPECT_FALSE(IsShared(path));
}

TEST_F(CacheFileReaderTest, FailedOpenAndReopen) {
  auto r = CCacheFileReader::Create();
  std::uint32_t got = 5;
  char byte;
  EXPECT_EQ(r->ReadFile(&byte, 1, &got), -1);
  EXPECT_EQ(r->OpenFile(dir.File("missing.mxf").string().c_str(), 0), -1);
  EXPECT_FALSE(r->IsOpen());

  const std::string one = Write("one.bin", "one"), two = Write("two.bin", "two");
  ASSERT_EQ(r->OpenFile(one.c_str(), 0), 0);
  ASSERT_EQ(r->OpenFile(two.c_str(), 0), 0);  // the first file is given back
  EXPECT_FALSE(IsShared(one));
  EXPECT_TRUE(IsShared(two));
  EXPECT_EQ(Read(*r, 3), "two");
  r.reset();
  EXPECT_FALSE(IsShared(two));
  FileReaderCachedFactory cached;
  EXPECT_EQ(cached.CreateInstance(), nullptr);
}

}  // namespace
