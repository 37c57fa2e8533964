#include "platform/fdio/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
namespace ts = qvn::testsupport;
using qvn::platform::ReplaceFile;
using qvn::platform::ReplaceFileWith;
using qvn::platform::ReplaceOptions;

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file format's own temporary name: a stale one from a crash is taken
// over, a link in its place is never followed, and nothing stays behind.
TEST(ReplaceFileOptions, ANamedTemporaryIsTakenOverNeverFollowed) {
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "synced" : "not synced");
    ts::TempDir dir;
    const std::string path = dir.FileString("live.m3u8");
    ts::WriteFile(path, "old");
    dir.WriteFile("live.m3u8.tmp", "a stale longer temporary");
    ReplaceOptions options;
    options.sync = sync;
    options.temporary = dir.FileString("live.m3u8.tmp");
    std::string seen;
    options.beforeRename = [&](const std::string& temporary) { seen = temporary + "=" + ts::ReadFile(temporary); };
    ASSERT_FALSE(ReplaceFile(path, "new", options));
    // Named through the folder's descriptor, not the path text.
    EXPECT_TRUE(seen.ends_with("/live.m3u8.tmp=new")) << seen;
    EXPECT_EQ(ts::ReadFile(path), "new");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"live.m3u8"});

    dir.WriteFile("elsewhere", "keep");
    ASSERT_EQ(::symlink(dir.FileString("elsewhere").c_str(), options.temporary.c_str()), 0);
    options.beforeRename = {};
    EXPECT_EQ(ReplaceFile(path, "newer", options), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(ts::ReadFile(path), "new");
    EXPECT_EQ(ts::ReadFile(dir.File("elsewhere")), "keep");
  }
}

// A library that writes the file by its name: its failure leaves the old
// file whole; its success keeps the old file's mode.
TEST(ReplaceFileOptions, AWriterByNameFailsCleanOrReplaces) {
  ts::TempDir dir;
  const std::string path = dir.FileString("link.xml");
  ts::WriteFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  auto halfThenFail = [](const std::string& temporary) {
    std::ofstream(temporary, std::ios::binary) << "<half";
    return false;
  };
  EXPECT_TRUE(ReplaceFileWith(path, halfThenFail));
  EXPECT_EQ(ts::ReadFile(path), "old");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"link.xml"});

  // A writer that makes the file anew under the name is flushed as it is.
  auto remake = [](const std::string& temporary) {
    ::unlink(temporary.c_str());
    std::ofstream(temporary, std::ios::binary) << "<whole/>";
    return true;
  };
  ASSERT_FALSE(ReplaceFileWith(path, remake));
  EXPECT_EQ(ts::ReadFile(path), "<whole/>");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"link.xml"});
}

}  // namespace
