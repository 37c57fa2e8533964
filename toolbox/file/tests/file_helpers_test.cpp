/*
 * Checks the small file helpers one group at a time: path splitting, file sizes, sector size, byte
 * swaps and trimmed strings, creation time, tick conversion and the slot counter. Tests that need
 * real files make their own temporary folder, so they share no state and can run in any order.
 * Expected numeric return codes are written out, as they differ between helpers and are part of
 * what is checked.
 */
#include <cstring>
#include <regex>

#include <gtest/gtest.h>
#include <unistd.h>

#include "toolbox/file/Bench.h"
#include "toolbox/file/FileHelpers.h"
#include "toolbox/file/TBXPerfCounter.h"
#include "testsupport/testsupport.h"

namespace {

TEST(TbxSplitPath, DrivesSharesAndPosixPaths) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  };
  // The extension starts at the last dot, so clip.tar.gz gives clip.tar and .gz. In the last two
  // rows a path with neither a drive nor a leading separator gives four empty parts, not a bare
  // name.
  const Case cases[] = {
      {"\\\\server\\share\\dir\\clip.mxf", "\\\\server\\share", "\\dir\\", "clip", ".mxf"},
      {"\\\\server\\share\\clip", "\\\\server\\share", "\\", "clip", ""},
      {"\\\\server", "", "\\\\", "server", ""},  // no share name: the drive stays empty
      {"C:\\VrkLogs\\Quorvane\\app.log", "C:", "\\VrkLogs\\Quorvane\\", "app", ".log"},
      {"d:clip.tar.gz", "d:", "", "clip.tar", ".gz"},
      {"/srv/media/clip.mxf", "", "/srv/media/", "clip", ".mxf"},
      {"relative\\clip.mxf", "", "", "", ""},
      {"x", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Filled beforehand so that a part left unwritten shows up as junk where an empty string is
    // expected.
    std::string drive = "junk", dir = "junk", name = "junk", ext = "junk";
    TbxSplitPath(c.path, &drive, &dir, &name, &ext);
    EXPECT_EQ(drive, c.drive);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(ext, c.ext);
    // A caller may pass null for the parts it doesn't want.
    TbxSplitPath(c.path, nullptr, nullptr, &name, nullptr);
    EXPECT_EQ(name, c.name);
  }
}

TEST(TbxFileSizes, HandleAndNameHelpers) {
  qvn::testsupport::TempDir dir;
  std::string path = dir.FileString("data.bin");
  qvn::testsupport::WriteFile(path, std::string(1000, 'x'));
  EXPECT_TRUE(TbxPathExists(path.c_str()));
  EXPECT_FALSE(TbxPathExists(dir.File("missing").c_str()));

  uint64_t size = 0;
  EXPECT_EQ(TbxGetFileSizeByName(path.c_str(), &size), 0);
  EXPECT_EQ(size, 1000u);
  EXPECT_EQ(TbxGetFileSize(dir.File("missing").c_str(), &size), 1);

  TbxHandle h = TbxCreateFile(path.c_str(), O_RDWR);
  ASSERT_NE(h, TBX_INVALID_HANDLE);
  // Moves the pointer off zero first; otherwise the position check after the resize would pass
  // without proving anything.
  ASSERT_EQ(TbxSeek(h, 700), 0);
  EXPECT_EQ(TbxSetHandleSize(h, 4096), 0);
  EXPECT_EQ(::lseek(h, 0, SEEK_CUR), 0);  // the pointer is back at the start
  EXPECT_EQ(TbxGetHandleSize(h, &size), 0);
  EXPECT_EQ(size, 4096u);
  ::close(h);

  EXPECT_EQ(TbxSetFileSizeByName(path.c_str(), 10), 0);
  EXPECT_EQ(qvn::testsupport::ReadFile(path), std::string(10, 'x'));
  // The same missing file gives 1 from the size query above but 3 here, so callers can't compare
  // against one shared code.
  EXPECT_EQ(TbxSetFileSize(dir.File("missing").c_str(), 10), 3);
}

TEST(TbxGetSectorSize, NullDeviceRealVolumeAndMissingPaths) {
  qvn::testsupport::ScopedRoot sandbox;  // share names map through its table
  uint32_t n = 0;
  EXPECT_EQ(TbxGetSectorSize("\\\\.\\NUL", &n), 0);
  EXPECT_EQ(n, 512u);
  qvn::testsupport::TempDir dir;
  // Cleared so the 512 from the null device can't satisfy the checks below.
  n = 0;
  EXPECT_EQ(TbxGetSectorSize(dir.File("not-yet-created.mxf").c_str(), &n), 0);
  EXPECT_GE(n, 512u);
  // A power of two has a single bit set: 4096 & 4095 is 0, while 1536 & 1535 is 1024.
  EXPECT_EQ(n & (n - 1), 0u);  // a power of two
  EXPECT_EQ(TbxGetSectorSize("", &n), 1);
  EXPECT_EQ(TbxGetSectorSize("\\\\noserver\\noshare\\x", &n), 1);  // unmapped share
}

TEST(TbxBytes, SwapsAndTrimmedStrings) {
  const uint8_t src[4] = {1, 2, 3, 4};
  uint8_t dst[4] = {};
  EXPECT_EQ(SwapBytes(src, 4, dst), 4u);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
  uint16_t v16 = 0;
  // The swapped value is both returned and stored.
  EXPECT_EQ(Swap16(src, &v16), v16);
  uint16_t expect16;
  const uint8_t e16[2] = {2, 1};
  // The expected number is built from bytes in memory, so the check holds whatever the byte order
  // of the host.
  std::memcpy(&expect16, e16, 2);
  EXPECT_EQ(v16, expect16);
  // The output pointer may be null; the result then comes from the return value alone.
  uint32_t v32 = Swap32(src, nullptr), expect32;
  std::memcpy(&expect32, dst, 4);
  EXPECT_EQ(v32, expect32);

  const uint8_t bytes[] = {'x', 'C', 'L', 'I', 'P', ' ', '\t', ' ', 0, 'Z', 'A', 'B', ' ', ' '};
  // Offset 1 and length 9 reach as far as the Z, but the text ends at the zero byte at index 8,
  // and the blanks and tab before it are trimmed.
  EXPECT_EQ(TbxBytesToTrimmedCString(1, 9, bytes), "CLIP");
  EXPECT_EQ(TbxBytesToTrimmedCString(9, 100, bytes), "ZAB");  // clipped to the buffer
  // A start beyond the 14 bytes gives an empty string.
  EXPECT_EQ(TbxBytesToTrimmedCString(50, 4, bytes), "");
}

TEST(TbxGetFileCreationTime, FormatsFirstMatchInUtc) {
  qvn::testsupport::TempDir dir;
  EXPECT_EQ(TbxGetFileCreationTime(dir.File("clip*.mxf").c_str()), "");
  qvn::testsupport::WriteFile(dir.File("clip1.mxf"), "a");
  const std::regex form(R"([0-3][0-9]/[01][0-9]/20[0-9]{2}  [0-2][0-9]:[0-5][0-9]:[0-5][0-9]:[0-9]{3})");
  std::string direct = TbxGetFileCreationTime(dir.File("clip1.mxf").c_str());
  EXPECT_TRUE(std::regex_match(direct, form)) << direct;
  EXPECT_EQ(TbxGetFileCreationTime(dir.File("cl?p*.mxf").c_str()), direct);
  EXPECT_EQ(TbxGetFileCreationTime(dir.File("clip*.mov").c_str()), "");
}

TEST(CBench, TickConversionsRound) {
  CBench at1MHz(1000000);
  // At 1 MHz 1500 ticks are 1.5 ms and round up to 2, while 1499 round down to 1.
  EXPECT_EQ(at1MHz.TicksToMs(1500), 2u);
  EXPECT_EQ(at1MHz.TicksToMs(1499), 1u);
  EXPECT_EQ(at1MHz.TicksToUs(1500), 1500u);
  EXPECT_EQ(at1MHz.TicksToNs(3), 3000u);
  // A frequency of zero gives 0 instead of a division by zero.
  EXPECT_EQ(CBench(0).TicksToMs(100), 0u);

  CBench real;
  int64_t t = 0;
  real.Start(t);
  ::usleep(2000);
  real.Stop(t);
  // Only a lower bound is checked, since the scheduler may stretch the sleep.
  EXPECT_GE(real.TicksToUs(t), 2000u);
}

TEST(CTBXPerfCounter, ElapsedBetweenSlots) {
  CTBXPerfCounter c;
  EXPECT_EQ(c.GetElapsed(0, 31), 0.0);  // zeroed at construction
  c.Set(3, 1000);
  // A quarter of the frequency is a quarter of a second: 250000 ticks at 1 MHz.
  c.Set(4, 1000 + TbxQueryPerformanceFrequency() / 4);
  EXPECT_DOUBLE_EQ(c.GetElapsed(3, 4), 0.25);
  EXPECT_DOUBLE_EQ(c.GetElapsed(4, 3), -0.25);
  // 32 is the first slot number past the end.
  EXPECT_EQ(c.GetElapsed(3, 32), 0.0);
}

}  // namespace
