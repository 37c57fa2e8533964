#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "toolbox/file/FileIoCommon.h"
#include "toolbox/file/FileReader.h"
#include "toolbox/file/FileWriter.h"
#include "toolbox/file/tests/FileTestSupport.h"
#include "toolbox/log/LogFile.h"

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Page-aligned memory, for the reads and writes that go straight through.
struct Aligned {
  explicit Aligned(size_t n) { buf.Allocate(n + 8192, 4096); }
  uint8_t* at(size_t offset) { return buf.Data() + offset; }
  VrkTbx::CAlignedBuffer buf;
};

struct Volume {
  const char* name;
  std::filesystem::path base;
  bool expectDirect;
};

// ext4 (the temporary folder here) does direct I/O; tmpfs is memory, where
// the same rules run buffered.
std::vector<Volume> Volumes() {
  std::vector<Volume> v{{"disk", std::filesystem::temp_directory_path(), true}};
  if (std::filesystem::exists("/dev/shm")) v.push_back({"tmpfs", "/dev/shm", false});
  return v;
}

TEST(CFileReader, ReadsAnySpanExactlyOnEveryVolume) {
  for (const auto& vol : Volumes()) {
    SCOPED_TRACE(vol.name);
    CFileTestDir dir(vol.base);
    ASSERT_TRUE(dir.Ok());
    const std::string data = RandomBytes(3 * 1024 * 1024 + 123, 1);
    WriteFileBytes(dir.File("src.bin"), data);
    if (vol.expectDirect && VrkTbx::GetDriveTypeOf(dir.Path().string()) != VrkTbx::DriveType::Fixed)
      GTEST_SKIP() << "temporary folder is not on a local disk";

    CFileReader reader("test");
    reader.SetMinMaxRd(0x1000, 0x40000);
    ASSERT_EQ(reader.Open(dir.File("src.bin").c_str()), 0);
    EXPECT_EQ(reader.IsDirectIo(), vol.expectDirect);
    struct Span {
      uint64_t pos;
      uint32_t len;
      size_t bufOffset;  // from a page boundary
    };
    const Span spans[] = {
        {0, 1, 0},           {513, 10, 0},          {523, 4096, 0},        {4096, 0x40000, 0},
        {4096, 0x80000, 0},  {12345, 0x80001, 3},   {0x100000, 600000, 0}, {7, 1000000, 1},
        {data.size() - 5, 5, 0}, {data.size() - 100, 1000, 0},  // past the end: the bytes that are there
    };
    Aligned out(0x100000);
    for (const auto& sp : spans) {
      SCOPED_TRACE(sp.pos);
      ASSERT_EQ(reader.SetFilePos(sp.pos), 0);
      uint32_t got = 0;
      ASSERT_EQ(reader.ReadData(out.at(sp.bufOffset), sp.len, &got), 0);
      uint32_t expect = static_cast<uint32_t>(std::min<uint64_t>(sp.len, data.size() - sp.pos));
      ASSERT_EQ(got, expect);
      EXPECT_EQ(std::memcmp(out.at(sp.bufOffset), data.data() + sp.pos, got), 0);
    }
    EXPECT_EQ(reader.IsDirectIo(), vol.expectDirect);
    EXPECT_EQ(reader.Close(), 0);
  }
}

TEST(CFileReader, SmallReadsAreServedFromTheWindow) {
  CFileTestDir dir;
  const std::string data = RandomBytes(8192, 2);
  WriteFileBytes(dir.File("src.bin"), data);
  CFileReader reader("test");
  reader.SetSectorSizeOverride(512);
  reader.SetMinMaxRd(0, 512);
  ASSERT_EQ(reader.Open(dir.File("src.bin").c_str()), 0);
  char buf[16];
  uint32_t got = 0;
  ASSERT_EQ(reader.SetFilePos(513), 0);
  ASSERT_EQ(reader.ReadData(buf, 10, &got), 0);
  EXPECT_EQ(std::string(buf, got), data.substr(513, 10));
  uint64_t reads = reader.GetSystemReads();
  EXPECT_EQ(reads, 1u);
  ASSERT_EQ(reader.ReadData(buf, 10, &got), 0);  // 523..532, same sector
  EXPECT_EQ(std::string(buf, got), data.substr(523, 10));
  EXPECT_EQ(reader.GetSystemReads(), reads);
}

TEST(CFileReader, InvalidatedWindowRereadsAGrowingFile) {
  CFileTestDir dir;
  std::string data(1024, 'a');
  WriteFileBytes(dir.File("growing.bin"), data);
  CFileReader reader("test");
  reader.SetSectorSizeOverride(512);
  reader.SetMinMaxRd(0, 4096);
  ASSERT_EQ(reader.Open(dir.File("growing.bin").c_str()), 0);
  char buf[8];
  uint32_t got = 0;
  ASSERT_EQ(reader.ReadData(buf, 4, &got), 0);
  EXPECT_EQ(reader.GetFilePos(), 4u);
  data.replace(0, 8, "bbbbbbbb");
  WriteFileBytes(dir.File("growing.bin"), data);  // another writer changes the file
  ASSERT_EQ(reader.SetFilePos(0), 0);
  ASSERT_EQ(reader.ReadData(buf, 4, &got), 0);
  EXPECT_EQ(std::string(buf, got), "aaaa") << "served from the read-ahead";
  reader.InvalidateBuffer();
  ASSERT_EQ(reader.SetFilePos(0), 0);
  ASSERT_EQ(reader.ReadData(buf, 4, &got), 0);
  EXPECT_EQ(std::string(buf, got), "bbbb");
  EXPECT_EQ(reader.GetFilePos(), 4u);
}

TEST(CFileReader, OpenErrors) {
  CFileReader reader("test");
  EXPECT_EQ(reader.Open(""), 6);
  EXPECT_EQ(reader.Open("/no/such/folder/clip.mxf"), 1);
  EXPECT_EQ(reader.Open("\\\\unmapped\\share\\clip.mxf"), 6);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.Open("\\\\.\\nul"), 0);
  EXPECT_EQ(reader.GetSectorSize(), 512u);
  EXPECT_FALSE(reader.IsDirectIo());
  char c;
  uint32_t got = 7;
  EXPECT_EQ(reader.ReadData(&c, 1, &got), 0);
  EXPECT_EQ(got, 0u);
}

// A model of the file beside the writer: what the file must hold at close.
struct Model {
  std::string bytes;
  uint64_t pos = 0;
  void Write(const std::string& d) {
    if (bytes.size() < pos + d.size()) bytes.resize(pos + d.size(), '\0');
    bytes.replace(pos, d.size(), d);
    pos += d.size();
  }
};

TEST(CFileWriter, ExactFilesFromPartialSectorsAndUnalignedPositions) {
  for (const auto& vol : Volumes()) {
    SCOPED_TRACE(vol.name);
    CFileTestDir dir(vol.base);
    ASSERT_TRUE(dir.Ok());
    if (vol.expectDirect && VrkTbx::GetDriveTypeOf(dir.Path().string()) != VrkTbx::DriveType::Fixed)
      GTEST_SKIP() << "temporary folder is not on a local disk";
    std::string path = dir.File("out.bin");
    Model model;
    model.bytes = RandomBytes(70000, 3);  // an existing file, partly overwritten
    WriteFileBytes(path, model.bytes);

    CFileWriter writer;
    writer.SetMinMaxWr(0x1000, 0x20000);
    ASSERT_EQ(writer.Open(path.c_str()), 0);
    EXPECT_EQ(writer.IsDirectIo(), vol.expectDirect);
    EXPECT_EQ(writer.GetHighWaterMark(), 70000u);

    std::mt19937 rng(4);
    Aligned src(0x100000);
    for (int op = 0; op < 200; ++op) {
      if (rng() % 5 == 0) {
        uint64_t p = rng() % 300000;
        ASSERT_EQ(writer.SetFilePos(p), 0) << op;
        model.pos = p;
        continue;
      }
      static const uint32_t kLens[] = {1, 7, 100, 511, 512, 513, 4096, 5000, 0x20000, 0x30001, 0x80000};
      uint32_t len = kLens[rng() % std::size(kLens)];
      size_t misalign = rng() % 2 ? 0 : rng() % 64;
      std::string d = RandomBytes(len, static_cast<unsigned>(op + 10));
      std::memcpy(src.at(misalign), d.data(), len);
      uint32_t taken = 0;
      ASSERT_EQ(writer.WriteData(src.at(misalign), len, &taken), 0) << op;
      ASSERT_EQ(taken, len);
      model.Write(d);
    }
    EXPECT_EQ(writer.GetHighWaterMark(), model.bytes.size());
    EXPECT_EQ(writer.IsDirectIo(), vol.expectDirect);  // never fell back on the way
    ASSERT_EQ(writer.Close(true), 0);
    std::string onDisk = ReadFileBytes(path);
    ASSERT_EQ(onDisk.size(), model.bytes.size());
    EXPECT_TRUE(onDisk == model.bytes);
  }
}

TEST(CFileWriter, SmallNewFileAndSizeChanges) {
  CFileTestDir dir;
  std::string path = dir.File("small.bin");
  CFileWriter writer;
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  std::string hundred = RandomBytes(100, 5);
  uint32_t taken = 0;
  ASSERT_EQ(writer.WriteData(hundred.data(), 100, &taken), 0);
  EXPECT_EQ(taken, 100u);
  ASSERT_EQ(writer.Close(true), 0);
  EXPECT_EQ(ReadFileBytes(path), hundred);

  // Into the middle of a sector: the bytes before the position survive.
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  ASSERT_EQ(writer.SetFilePos(37), 0);
  ASSERT_EQ(writer.WriteData("XY", 2, &taken), 0);
  ASSERT_EQ(writer.Close(true), 0);
  std::string expect = hundred;
  expect.replace(37, 2, "XY");
  EXPECT_EQ(ReadFileBytes(path), expect);

  ASSERT_EQ(writer.Open(path.c_str()), 0);
  ASSERT_EQ(writer.SetFileSize(10), 0);
  EXPECT_EQ(writer.GetHighWaterMark(), 10u);
  ASSERT_EQ(writer.WriteData("abc", 3, &taken), 0);  // the position is back at 0
  ASSERT_EQ(writer.Close(true), 0);
  EXPECT_EQ(ReadFileBytes(path), "abc" + expect.substr(3, 7));
}

TEST(CFileWriter, NullDeviceAndOpenErrors) {
  CFileWriter writer;
  EXPECT_EQ(writer.Open(""), 6);
  EXPECT_EQ(writer.Open("/no/such/folder/out.bin"), 1);
  ASSERT_EQ(writer.Open("\\\\.\\NUL"), 0);
  EXPECT_EQ(writer.GetSectorSize(), 512u);
  EXPECT_FALSE(writer.IsDirectIo());
  uint32_t taken = 0;
  EXPECT_EQ(writer.WriteData("abc", 3, &taken), 0);
  EXPECT_EQ(writer.Close(true), 0);
}

// A sector size the disk does not have makes the kernel refuse the first
// direct transfer; reader and writer go on buffered and lose nothing.
TEST(UnbufferedIo, RefusedDirectTransfersFallBackToBuffered) {
  CFileTestDir dir;
  if (VrkTbx::GetDriveTypeOf(dir.Path().string()) != VrkTbx::DriveType::Fixed) GTEST_SKIP();
  std::string path = dir.File("odd.bin");
  const std::string data = RandomBytes(10000, 6);
  CFileWriter writer;
  writer.SetSectorSizeOverride(3);
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  ASSERT_TRUE(writer.IsDirectIo());
  uint32_t taken = 0;
  ASSERT_EQ(writer.WriteData(data.data(), static_cast<uint32_t>(data.size()), &taken), 0);
  EXPECT_FALSE(writer.IsDirectIo());
  ASSERT_EQ(writer.Close(true), 0);
  EXPECT_EQ(ReadFileBytes(path), data);

  CFileReader reader("test");
  reader.SetSectorSizeOverride(3);
  ASSERT_EQ(reader.Open(path.c_str()), 0);
  ASSERT_TRUE(reader.IsDirectIo());
  std::string back(5000, '\0');
  ASSERT_EQ(reader.SetFilePos(1001), 0);
  uint32_t got = 0;
  ASSERT_EQ(reader.ReadData(back.data(), 5000, &got), 0);
  EXPECT_FALSE(reader.IsDirectIo());
  EXPECT_EQ(back.substr(0, got), data.substr(1001, 5000));
}

// A clock that advances two seconds per reading makes every call slow.
TEST(UnbufferedIo, SlowCallsAreLoggedToTheSecondLog) {
  CFileTestDir dir;
  CLogFile log;
  ASSERT_EQ(log.Open(dir.File("io.log").c_str(), 1 << 20), 1);
  double t = 0;
  VrkTbx::CFileIoTiming slow;
  slow.now = [&] { return t += 2.0; };
  std::string path = dir.File("slow.bin");
  {
    CFileWriter writer;
    writer.SetLogFile(&log);
    writer.SetTiming(slow);
    ASSERT_EQ(writer.Open(path.c_str()), 0);
    uint32_t taken = 0;
    ASSERT_EQ(writer.WriteData(std::string(5000, 'w').data(), 5000, &taken), 0);
    ASSERT_EQ(writer.Close(true), 0);
  }
  CFileReader reader("test");
  reader.SetLogFile(&log);
  reader.SetTiming(slow);
  ASSERT_EQ(reader.Open(path.c_str()), 0);
  char buf[10];
  uint32_t got = 0;
  ASSERT_EQ(reader.ReadData(buf, 10, &got), 0);
  reader.Close();
  log.Close();
  std::string text = ReadFileBytes(dir.File("io.log"));
  for (const char* expected :
       {"CFileWriter (CFileWriter::Open)  CreateFile  SLOW (", "CFileWriter (CFileWriter::WriteFileT) WriteFile SLOW (",
        "CFileWriter (CFileWriter::Close) CloseHandle SLOW (", "CFileReader (CFileReader::Open)  CreateFile  SLOW (",
        "CFileReader (CFileReader::ReadFileT) ReadFile SLOW (", "bytes to write - "})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST(CFileWriter, RateLimitSpacesWrites) {
  CFileTestDir dir;
  double t = 0, slept = 0;
  VrkTbx::CFileIoTiming fake;
  fake.now = [&] { return t; };
  fake.sleep = [&](double d) {
    slept += d;
    t += d;
  };
  CFileWriter writer;
  writer.SetTiming(fake);
  writer.SetWriteRateLimit(1e-6);  // 1 MB/s
  writer.SetMinMaxWr(0x10000, 0x10000);
  ASSERT_EQ(writer.Open(dir.File("rate.bin").c_str()), 0);
  std::string block(0x10000, 'r');
  uint32_t taken = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(writer.WriteData(block.data(), 0x10000, &taken), 0);
  // The first write goes at once; each later one waits for the one before.
  EXPECT_NEAR(slept, 3 * 0x10000 * 1e-6, 1e-9);
  EXPECT_EQ(writer.Close(true), 0);
}

TEST(CFileWriter, WriteOnlyModeCompletesSectorsThroughASecondHandle) {
  if (!std::filesystem::exists("/dev/shm")) GTEST_SKIP();
  CFileTestDir root;  // data root: the registry asks for the write-only mode
  auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine,
                                                  "Software\\Vrk Systems\\Common");
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(key->SetDword("FileWriter Mode", 1).ok());
  CFileTestDir shm("/dev/shm");
  std::string path = shm.File("seachange.bin");
  std::string old = RandomBytes(3000, 7);
  WriteFileBytes(path, old);
  CFileWriter writer;
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  ASSERT_EQ(writer.SetFilePos(1000), 0);
  uint32_t taken = 0;
  ASSERT_EQ(writer.WriteData("0123456789", 10, &taken), 0);
  ASSERT_EQ(writer.Close(true), 0);
  old.replace(1000, 10, "0123456789");
  EXPECT_EQ(ReadFileBytes(path), old);
}

}  // namespace
