#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "toolbox/file/FileIoCommon.h"
#include "toolbox/file/FileReader.h"
#include "toolbox/file/FileWriter.h"
#include "testsupport/testsupport.h"
#include "toolbox/log/LogFile.h"

namespace {

namespace ts = qvn::testsupport;
using ts::ReadFile;
using ts::WriteFile;

constexpr uint64_t k4GiB = uint64_t{1} << 32;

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

// Puts a file's bytes on the disk and out of the page cache, so that a
// direct read has to fetch them (a cached span is copied from the cache).
void DropFromCache(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::fdatasync(fd), 0);
  EXPECT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  ::close(fd);
}

// Bytes this process has had fetched from storage so far.
uint64_t StorageBytesRead() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value)
    if (key == "read_bytes:") return value;
  ADD_FAILURE() << "no read_bytes in /proc/self/io";
  return 0;
}

struct Volume {
  const char* name;
  bool tmpfs;
};
void PrintTo(const Volume& v, std::ostream* os) { *os << v.name; }

// Every case runs on two volumes, each a case of its own: the temporary folder
// (a local disk here, doing direct I/O) and /dev/shm (tmpfs: memory, where the
// same rules run buffered). The disk case is skipped when $TMPDIR is not on a
// local disk; the tmpfs case is never skipped.
class OnVolume : public ::testing::TestWithParam<Volume> {
 protected:
  void SetUp() override {
    if (GetParam().tmpfs) {
      ASSERT_EQ(ts::FileSystemType("/dev/shm"), "tmpfs") << "the tmpfs case needs /dev/shm to be a tmpfs";
      m_dir.emplace(std::filesystem::path("/dev/shm"), "qvn-file-");
    } else {
      m_dir.emplace("qvn-file-");
      if (VrkTbx::GetDriveTypeOf(m_dir->Path().string()) != VrkTbx::DriveType::Fixed)
        GTEST_SKIP() << "the temporary folder " << m_dir->Path() << " is not on a local disk";
    }
  }
  bool ExpectDirect() const { return !GetParam().tmpfs; }
  const ts::TempDir& Dir() const { return *m_dir; }

  ts::ScopedRoot m_sandbox;  // the readers and writers read their settings from its hive
  std::optional<ts::TempDir> m_dir;
};

INSTANTIATE_TEST_SUITE_P(Volumes, OnVolume, ::testing::Values(Volume{"disk", false}, Volume{"tmpfs", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(OnVolume, ReaderReadsAnySpanExactly) {
  const ts::TempDir& dir = Dir();
  const bool expectDirect = ExpectDirect();
  const std::string data = RandomBytes(3 * 1024 * 1024 + 123, 1);
  DropFromCache(dir.WriteFile("src.bin", data));
  CFileReader reader("test");
  reader.SetMinMaxRd(0x1000, 0x40000);
  ASSERT_EQ(reader.Open(dir.File("src.bin").c_str()), 0);
  EXPECT_EQ(reader.IsDirectIo(), expectDirect);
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
  EXPECT_EQ(reader.IsDirectIo(), expectDirect);
  EXPECT_EQ(reader.Close(), 0);
}

// A file the page cache holds is read from it, not fetched from the disk
// again; once it is out of the cache, direct reads fetch it. The bytes are
// the file's either way, through the window and straight into the caller's
// memory.
TEST_P(OnVolume, CachedBytesAreCopiedFromThePageCache) {
  constexpr uint32_t kSize = 4 * 1024 * 1024;
  const std::string data = RandomBytes(kSize, 12);
  const std::filesystem::path path = Dir().WriteFile("cached.bin", data);
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "out of the cache");
    if (!cached) DropFromCache(path);
    CFileReader reader("test");
    reader.SetMinMaxRd(0x10000, 0x100000);
    ASSERT_EQ(reader.Open(path.c_str()), 0);
    EXPECT_EQ(reader.IsDirectIo(), ExpectDirect());
    Aligned out(kSize);
    const uint64_t before = StorageBytesRead();
    uint32_t got = 0, total = 0;
    ASSERT_EQ(reader.ReadData(out.at(0), 1000, &got), 0);  // through the window
    total += got;
    ASSERT_EQ(reader.SetFilePos(0x100000), 0);
    ASSERT_EQ(reader.ReadData(out.at(0x100000), 0x200000, &got), 0);  // straight
    total += got;
    ASSERT_EQ(total, 1000u + 0x200000u);
    EXPECT_EQ(std::memcmp(out.at(0), data.data(), 1000), 0);
    EXPECT_EQ(std::memcmp(out.at(0x100000), data.data() + 0x100000, 0x200000), 0);
    const uint64_t fetched = StorageBytesRead() - before;
    if (cached || !ExpectDirect())
      EXPECT_EQ(fetched, 0u);
    else
      EXPECT_GE(fetched, 0x200000u);
    EXPECT_EQ(reader.IsDirectIo(), ExpectDirect()) << "direct I/O stays on for what is not cached";
    EXPECT_EQ(reader.Close(), 0);
  }
}

// Records the reads OnRead is told of and refuses the one numbered refuseAt.
class RecordingReader : public CFileReader {
 public:
  RecordingReader() : CFileReader("test") {}
  std::vector<uint32_t> reads;
  size_t refuseAt = SIZE_MAX;

 protected:
  bool OnRead(const char*, uint32_t dwBytesRead, double) override {
    reads.push_back(dwBytesRead);
    return reads.size() - 1 != refuseAt;
  }
};

// Small calls through six windows, the last one short: on the disk the third
// window on is read ahead, and the bytes, the reads OnRead is told of and the
// failure when it refuses one are those of reading each window when reached.
TEST_P(OnVolume, SequentialWindowsAreReadAheadAsTheyWouldBeRead) {
  constexpr uint32_t kWin = 0x10000, kCall = 3000;
  const std::string data = RandomBytes(5 * kWin + 1000, 11);
  DropFromCache(Dir().WriteFile("seq.bin", data));
  for (size_t refuseAt : {SIZE_MAX, size_t{3}, size_t{5}}) {
    SCOPED_TRACE(refuseAt);
    RecordingReader reader;
    reader.refuseAt = refuseAt;
    reader.SetMinMaxRd(kWin, kWin);
    ASSERT_EQ(reader.Open(Dir().FileString("seq.bin").c_str()), 0);
    std::string back;
    char buf[kCall];
    int result = 0;
    for (;;) {
      uint32_t got = 0;
      result = reader.ReadData(buf, kCall, &got);
      back.append(buf, got);
      if (result != 0 || got < kCall) break;
    }
    std::vector<uint32_t> expected(5, kWin);
    expected.push_back(1000);
    if (refuseAt == SIZE_MAX) {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(back == data);
      // On the disk the third to sixth windows were read ahead, and the short
      // sixth again when reached (6 reads without reading ahead); on tmpfs,
      // read buffered, the six windows and a read of nothing after the end.
      EXPECT_EQ(reader.GetSystemReads(), 7u);
    } else {
      EXPECT_EQ(result, 2);
      expected.resize(refuseAt + 1);
      EXPECT_TRUE(back == data.substr(0, refuseAt * kWin));
    }
    EXPECT_EQ(reader.reads, expected);
    EXPECT_EQ(reader.Close(), 0);
  }
}

// A window read ahead before another writer changed the file is not served
// once the reader is told to forget what it holds.
TEST_P(OnVolume, InvalidatingForgetsWhatWasReadAhead) {
  constexpr uint32_t kWin = 0x10000;
  const std::filesystem::path path = Dir().WriteFile("changing.bin", std::string(4 * kWin, 'a'));
  CFileReader reader("test");
  reader.SetMinMaxRd(kWin, kWin);
  ASSERT_EQ(reader.Open(path.c_str()), 0);
  char buf[1000];
  uint32_t got = 0;
  while (reader.GetFilePos() <= kWin) ASSERT_EQ(reader.ReadData(buf, sizeof buf, &got), 0);  // into the second
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the third window's read-ahead ends meanwhile
  ts::WriteAt(path, 2 * kWin, std::string(kWin, 'b'));
  reader.InvalidateBuffer();
  ASSERT_EQ(reader.SetFilePos(2 * kWin), 0);
  ASSERT_EQ(reader.ReadData(buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), std::string(sizeof buf, 'b'));
}

TEST(CFileReader, SmallReadsAreServedFromTheWindow) {
  ts::ScopedRoot sandbox;
  const ts::TempDir& dir = sandbox.Dir();
  const std::string data = RandomBytes(8192, 2);
  WriteFile(dir.File("src.bin"), data);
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
  // An empty read inside the window, with no buffer, reads and moves nothing.
  ASSERT_EQ(reader.ReadData(nullptr, 0, &got), 0);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(reader.ReadData(buf, 4, &got), 0);
  EXPECT_EQ(std::string(buf, got), data.substr(533, 4));
}

TEST(CFileReader, InvalidatedWindowRereadsAGrowingFile) {
  ts::ScopedRoot sandbox;
  const ts::TempDir& dir = sandbox.Dir();
  std::string data(1024, 'a');
  WriteFile(dir.File("growing.bin"), data);
  CFileReader reader("test");
  reader.SetSectorSizeOverride(512);
  reader.SetMinMaxRd(0, 4096);
  ASSERT_EQ(reader.Open(dir.File("growing.bin").c_str()), 0);
  char buf[8];
  uint32_t got = 0;
  ASSERT_EQ(reader.ReadData(buf, 4, &got), 0);
  EXPECT_EQ(reader.GetFilePos(), 4u);
  data.replace(0, 8, "bbbbbbbb");
  WriteFile(dir.File("growing.bin"), data);  // another writer changes the file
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
  ts::ScopedRoot sandbox;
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

TEST_P(OnVolume, WriterMakesExactFilesFromPartialSectorsAndUnalignedPositions) {
  const ts::TempDir& dir = Dir();
  const bool expectDirect = ExpectDirect();
  std::string path = dir.FileString("out.bin");
  Model model;
  model.bytes = RandomBytes(70000, 3);  // an existing file, partly overwritten
  WriteFile(path, model.bytes);

  CFileWriter writer;
  writer.SetMinMaxWr(0x1000, 0x20000);
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  EXPECT_EQ(writer.IsDirectIo(), expectDirect);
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
  EXPECT_EQ(writer.IsDirectIo(), expectDirect);  // never fell back on the way
  ASSERT_EQ(writer.Close(true), 0);
  std::string onDisk = ReadFile(path);
  ASSERT_EQ(onDisk.size(), model.bytes.size());
  EXPECT_TRUE(onDisk == model.bytes);
}

// Sparse files put the data past 4 GiB without writing 4 GiB: a position
// kept in 32 bits anywhere on the way would read or write near the start.
// With no minimum given, small aligned calls gather into requests of the
// largest transfer; a minimum given keeps them one request each.
TEST_P(OnVolume, SmallAlignedWritesGatherIntoFullTransfersUnlessAMinimumIsGiven) {
  constexpr uint32_t kCall = 0x10000, kCalls = 40, kMax = 0x100000;
  const std::string data = RandomBytes(kCall * kCalls, 9);
  Aligned src(data.size());
  std::memcpy(src.at(0), data.data(), data.size());
  for (uint32_t minimum : {0u, kCall}) {
    SCOPED_TRACE(minimum);
    std::string path = Dir().FileString("gather.bin");
    CFileWriter writer;
    writer.SetMinMaxWr(minimum, kMax);
    ASSERT_EQ(writer.Open(path.c_str()), 0);
    EXPECT_EQ(writer.IsDirectIo(), ExpectDirect());
    for (uint32_t i = 0; i < kCalls; ++i) {
      uint32_t taken = 0;
      ASSERT_EQ(writer.WriteData(src.at(i * kCall), kCall, &taken), 0);
      ASSERT_EQ(taken, kCall);
    }
    const uint64_t duringCalls = writer.GetSystemWrites();
    ASSERT_EQ(writer.Close(true), 0);
    EXPECT_EQ(ReadFile(path), data);
    if (minimum == 0) {
      EXPECT_EQ(duringCalls, kCall * kCalls / kMax) << "only full transfers went out";
      EXPECT_EQ(writer.GetSystemWrites(), (kCall * kCalls + kMax - 1) / kMax) << "the rest went at close";
    } else {
      EXPECT_EQ(duringCalls, kCalls);
    }
    std::filesystem::remove(path);
  }
}

TEST_P(OnVolume, ReaderReadsPastFourGiB) {
  const std::filesystem::path path = Dir().File("big.bin");
  const uint64_t size = k4GiB + 0x200000;
  ts::MakeSparseFile(path, size);
  ts::WriteAt(path, 0x1234, std::string(0x100, 'L'));  // where a 32-bit position lands
  struct Marker {
    uint64_t pos;
    std::string bytes;
  };
  const Marker markers[] = {
      {k4GiB - 7, "straddles-the-4GiB-line"},
      {k4GiB + 0x1234, RandomBytes(70000, 8)},
      {size - 16, "the-last-16-byte"},
  };
  for (const auto& m : markers) ts::WriteAt(path, m.pos, m.bytes);
  DropFromCache(path);

  CFileReader reader("test");
  reader.SetMinMaxRd(0x1000, 0x40000);
  ASSERT_EQ(reader.Open(path.c_str()), 0);
  EXPECT_EQ(reader.IsDirectIo(), ExpectDirect());
  Aligned out(0x100000);
  for (const auto& m : markers) {
    SCOPED_TRACE(m.pos);
    ASSERT_EQ(reader.SetFilePos(m.pos), 0);
    uint32_t got = 0;
    ASSERT_EQ(reader.ReadData(out.at(1), static_cast<uint32_t>(m.bytes.size()), &got), 0);
    ASSERT_EQ(got, m.bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.at(1)), got), m.bytes);
    EXPECT_EQ(reader.GetFilePos(), m.pos + m.bytes.size());
  }
  // A span across the line, holes included, is what the file holds there.
  const uint64_t from = k4GiB - 0x3000;
  ASSERT_EQ(reader.SetFilePos(from), 0);
  uint32_t got = 0;
  ASSERT_EQ(reader.ReadData(out.at(0), 0x90000, &got), 0);
  ASSERT_EQ(got, 0x90000u);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(out.at(0)), got) == ts::ReadAt(path, from, 0x90000));
  // Reading on from the end gives what is left, then nothing.
  ASSERT_EQ(reader.SetFilePos(size - 4), 0);
  ASSERT_EQ(reader.ReadData(out.at(0), 100, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.at(0)), got), "byte");
  ASSERT_EQ(reader.ReadData(out.at(0), 100, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(reader.Close(), 0);
}

TEST_P(OnVolume, WriterWritesPastFourGiB) {
  const std::filesystem::path path = Dir().File("big.bin");
  const uint64_t size = k4GiB + 0x100000;
  ts::MakeSparseFile(path, size);
  CFileWriter writer;
  writer.SetMinMaxWr(0x1000, 0x20000);
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  EXPECT_EQ(writer.IsDirectIo(), ExpectDirect());
  EXPECT_EQ(writer.GetHighWaterMark(), size);
  struct Piece {
    uint64_t pos;
    std::string bytes;
  };
  const Piece pieces[] = {
      {k4GiB - 3, "ACROSS"},                        // inside one sector on both sides of the line
      {k4GiB + 0x10001, RandomBytes(0x30001, 9)},   // unaligned, several transfers
      {size + 0x200003, "beyond-the-old-end"},      // grows the file
  };
  Aligned src(0x100000);
  for (const auto& p : pieces) {
    ASSERT_EQ(writer.SetFilePos(p.pos), 0) << p.pos;
    std::memcpy(src.at(5), p.bytes.data(), p.bytes.size());
    uint32_t taken = 0;
    ASSERT_EQ(writer.WriteData(src.at(5), static_cast<uint32_t>(p.bytes.size()), &taken), 0) << p.pos;
    ASSERT_EQ(taken, p.bytes.size());
    EXPECT_EQ(writer.GetFilePos(), p.pos + p.bytes.size());
  }
  const uint64_t end = pieces[2].pos + pieces[2].bytes.size();
  EXPECT_EQ(writer.GetHighWaterMark(), end);
  EXPECT_EQ(writer.IsDirectIo(), ExpectDirect());
  ASSERT_EQ(writer.Close(true), 0);

  EXPECT_EQ(std::filesystem::file_size(path), end);
  for (const auto& p : pieces) {
    EXPECT_TRUE(ts::ReadAt(path, p.pos, p.bytes.size()) == p.bytes) << p.pos;
    // The sector around each piece keeps its zeros.
    EXPECT_EQ(ts::ReadAt(path, p.pos - 3, 3), std::string(3, '\0')) << p.pos;
  }
  EXPECT_EQ(ts::ReadAt(path, size, 0x200003), std::string(0x200003, '\0'));
  // Nothing landed where the positions would fall when cut to 32 bits.
  EXPECT_EQ(ts::ReadAt(path, 0, 0x400000), std::string(0x400000, '\0'));
}

// A full work buffer written behind the caller that the disk refuses (here
// past the file size limit) fails a later call and the close, and nothing
// before it is lost; the calls before it, whose bytes were written, succeed.
TEST(CFileWriter, AFailedWriteBehindIsReportedLaterAndLosesNothingBefore) {
  ts::ScopedRoot sandbox;
  const ts::TempDir& dir = sandbox.Dir();
  if (VrkTbx::GetDriveTypeOf(dir.Path().string()) != VrkTbx::DriveType::Fixed)
    GTEST_SKIP() << "the temporary folder is not on a local disk";
  constexpr uint32_t kCall = 0x10000, kCalls = 80, kMax = 0x100000, kLimit = 3 * kMax;
  const std::string data = RandomBytes(size_t{kCall} * kCalls, 12);
  const std::string path = dir.FileString("limited.bin");
  // In a child: the size limit and its signal stay out of the test process.
  auto child = ts::ForkChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    Aligned src(data.size());
    std::memcpy(src.at(0), data.data(), data.size());
    CFileWriter writer;
    writer.SetMinMaxWr(0, kMax);
    if (writer.Open(path.c_str()) != 0 || !writer.IsDirectIo()) return 11;
    uint32_t firstFailure = kCalls;
    for (uint32_t i = 0; i < kCalls; ++i) {
      uint32_t taken = 0;
      if (writer.WriteData(src.at(i * kCall), kCall, &taken) != 0 && firstFailure == kCalls) firstFailure = i;
    }
    // The buffer that crosses the limit fills at call 63 and goes behind;
    // its failure shows when the next one fills, at call 79.
    if (firstFailure != 79) return 30 + static_cast<int>(firstFailure % 100);
    return writer.Close(true) != 0 ? 0 : 21;
  });
  EXPECT_EQ(child.Wait(), 0);
  const std::string back = ReadFile(path);
  ASSERT_GE(back.size(), size_t{kLimit});
  EXPECT_EQ(back.substr(0, kLimit), data.substr(0, kLimit));
}

// Buffered writes (tmpfs): large calls after a small one go out with the work
// buffer in one vectored write, from the caller's memory however it is
// aligned. The one cut short at the file size limit is written again the
// copying way and fails there: the call fails once, with one failure
// reported, and every byte before the limit is the caller's.
TEST(CFileWriter, ABufferedWriteCutShortAtTheSizeLimitFailsOnceAndKeepsWhatCameBefore) {
  ts::ScopedRoot sandbox;
  ASSERT_EQ(ts::FileSystemType("/dev/shm"), "tmpfs");
  const ts::TempDir dir(std::filesystem::path("/dev/shm"), "qvn-file-");
  constexpr uint32_t kHead = 100, kCall = 0x18000, kCalls = 8, kLimit = 0x50000;
  const std::string data = RandomBytes(kHead + size_t{kCall} * kCalls, 13);
  const std::string path = dir.FileString("limited.bin");
  auto child = ts::ForkChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    struct Counting : CFileWriter {
      int failures = 0;
      void OnWriteFailure(const char*, uint32_t, uint32_t) override { ++failures; }
    } writer;
    writer.SetMinMaxWr(0x1000, 0x20000);
    writer.SetSectorSizeOverride(512);
    if (writer.Open(path.c_str()) != 0 || writer.IsDirectIo()) return 11;
    Aligned src(data.size() + 1);
    std::memcpy(src.at(1), data.data(), data.size());  // never aligned
    uint32_t taken = 0;
    if (writer.WriteData(src.at(1), kHead, &taken) != 0 || taken != kHead) return 12;
    // Call I writes the file up to (I + 1) * kCall (the last 100 bytes wait
    // in the buffer): call 3 is the one that crosses the limit.
    for (uint32_t i = 0; i < kCalls; ++i) {
      const int rc = writer.WriteData(src.at(1 + kHead + size_t{i} * kCall), kCall, &taken);
      if (rc == 0 && i < 3 && writer.failures == 0) continue;
      return rc == 2 && i == 3 && writer.failures == 1 ? 0 : 20 + static_cast<int>(i);
    }
    return 30;
  });
  EXPECT_EQ(child.Wait(), 0);
  const std::string back = ReadFile(path);
  ASSERT_EQ(back.size(), size_t{kLimit});
  EXPECT_TRUE(back == data.substr(0, kLimit));
}

// Frames of a rewrap (a key, then a picture whose size is a multiple of 512
// but not of the file system's block) go out in whole blocks of the file
// system, not only of the disk's sector: a direct write that starts or ends
// inside a block is the file system's slow path. The bytes are the caller's.
TEST(CFileWriter, TransfersInWholeFileSystemBlocks) {
  ts::ScopedRoot sandbox;
  const std::string path = sandbox.Dir().FileString("frames.bin");
  constexpr uint32_t kKey = 20, kPicture = 629760, kFrames = 6;
  const std::string data = RandomBytes(size_t{kKey + kPicture} * kFrames, 13);
  CFileWriter writer;
  writer.SetMinMaxWr(0x80000, 0x800000);
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const auto block = static_cast<uint32_t>(st.st_blksize);
  if (block <= 0x10000 && (block & (block - 1)) == 0) {
    EXPECT_EQ(writer.GetSectorSize() % block, 0u) << block;
  }
  for (uint32_t f = 0; f < kFrames; ++f) {
    uint32_t taken = 0;
    const char* frame = data.data() + size_t{f} * (kKey + kPicture);
    ASSERT_EQ(writer.WriteData(frame, kKey, &taken), 0);
    ASSERT_EQ(writer.WriteData(frame + kKey, kPicture, &taken), 0);
    ASSERT_EQ(taken, kPicture);
  }
  ASSERT_EQ(writer.Close(true), 0);
  EXPECT_EQ(ReadFile(path), data);
}

TEST(CFileWriter, SmallNewFileAndSizeChanges) {
  ts::ScopedRoot sandbox;
  std::string path = sandbox.Dir().FileString("small.bin");
  CFileWriter writer;
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  std::string hundred = RandomBytes(100, 5);
  uint32_t taken = 0;
  ASSERT_EQ(writer.WriteData(hundred.data(), 100, &taken), 0);
  EXPECT_EQ(taken, 100u);
  ASSERT_EQ(writer.Close(true), 0);
  EXPECT_EQ(ReadFile(path), hundred);

  // Into the middle of a sector: the bytes before the position survive.
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  ASSERT_EQ(writer.SetFilePos(37), 0);
  ASSERT_EQ(writer.WriteData("XY", 2, &taken), 0);
  ASSERT_EQ(writer.Close(true), 0);
  std::string expect = hundred;
  expect.replace(37, 2, "XY");
  EXPECT_EQ(ReadFile(path), expect);

  ASSERT_EQ(writer.Open(path.c_str()), 0);
  ASSERT_EQ(writer.SetFileSize(10), 0);
  EXPECT_EQ(writer.GetHighWaterMark(), 10u);
  ASSERT_EQ(writer.WriteData("abc", 3, &taken), 0);  // the position is back at 0
  ASSERT_EQ(writer.Close(true), 0);
  EXPECT_EQ(ReadFile(path), "abc" + expect.substr(3, 7));
}

TEST(CFileWriter, NullDeviceAndOpenErrors) {
  ts::ScopedRoot sandbox;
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
  ts::ScopedRoot sandbox;
  const ts::TempDir& dir = sandbox.Dir();
  if (VrkTbx::GetDriveTypeOf(dir.Path().string()) != VrkTbx::DriveType::Fixed)
    GTEST_SKIP() << "the temporary folder is not on a local disk";
  std::string path = dir.FileString("odd.bin");
  const std::string data = RandomBytes(10000, 6);
  CFileWriter writer;
  writer.SetSectorSizeOverride(3);
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  ASSERT_TRUE(writer.IsDirectIo());
  uint32_t taken = 0;
  ASSERT_EQ(writer.WriteData(data.data(), static_cast<uint32_t>(data.size()), &taken), 0);
  // The call gathers in the work buffer: the refused transfer is the flush.
  ASSERT_EQ(writer.Close(true), 0);
  EXPECT_FALSE(writer.IsDirectIo());
  EXPECT_EQ(ReadFile(path), data);
  DropFromCache(path);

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
  ts::ScopedRoot sandbox;
  const ts::TempDir& dir = sandbox.Dir();
  CLogFile log;
  ASSERT_EQ(log.Open(dir.File("io.log").c_str(), 1 << 20), 1);
  double t = 0;
  VrkTbx::CFileIoTiming slow;
  slow.now = [&] { return t += 2.0; };
  std::string path = dir.FileString("slow.bin");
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
  std::string text = ReadFile(dir.File("io.log"));
  for (const char* expected :
       {"CFileWriter (CFileWriter::Open)  CreateFile  SLOW (", "CFileWriter (CFileWriter::WriteFileT) WriteFile SLOW (",
        "CFileWriter (CFileWriter::Close) CloseHandle SLOW (", "CFileReader (CFileReader::Open)  CreateFile  SLOW (",
        "CFileReader (CFileReader::ReadFileT) ReadFile SLOW (", "bytes to write - "})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST(CFileWriter, RateLimitSpacesWrites) {
  ts::ScopedRoot sandbox;
  const ts::TempDir& dir = sandbox.Dir();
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
  ASSERT_EQ(ts::FileSystemType("/dev/shm"), "tmpfs");
  VrkTbx::CFileIoSettings settings;
  settings.dwWriterMode = 1;  // write-only mode
  ts::TempDir shm(std::filesystem::path("/dev/shm"), "qvn-file-");
  std::string path = shm.FileString("seachange.bin");
  std::string old = RandomBytes(3000, 7);
  WriteFile(path, old);
  CFileWriter writer(settings);
  ASSERT_EQ(writer.Open(path.c_str()), 0);
  ASSERT_EQ(writer.SetFilePos(1000), 0);
  uint32_t taken = 0;
  ASSERT_EQ(writer.WriteData("0123456789", 10, &taken), 0);
  ASSERT_EQ(writer.Close(true), 0);
  old.replace(1000, 10, "0123456789");
  EXPECT_EQ(ReadFile(path), old);
}

// A slow open is reported, and the log line it causes leaves the open's own
// error for the caller; a good open stays open, a failed one leaves nothing.
TEST(FileIoOpen, TimedOpenReportsSlownessAndKeepsTheOpensError) {
  ts::TempDir dir("qvn-open-");
  VrkTbx::CFileIoTiming timing;
  double clock = 0;
  timing.now = [&clock] { return clock += 1.0; };  // every open takes a second
  std::vector<double> slow;
  auto onSlow = [&slow](double dt) {
    slow.push_back(dt);
    errno = 0;  // as a log write may
  };
  bool bDirect = false;
  const std::string missing = dir.FileString("no-folder/file.bin");
  EXPECT_EQ(VrkTbx::OpenTimed(missing, O_RDONLY, bDirect, timing, onSlow), -1);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(slow.size(), 1u);
  EXPECT_DOUBLE_EQ(slow[0], 1.0);

  const std::string path = dir.FileString("file.bin");
  WriteFile(path, "abc");
  int fd = VrkTbx::OpenTimed(path, O_RDONLY, bDirect, timing, nullptr);
  ASSERT_GE(fd, 0);
  std::string name = path;
  VrkTbx::DropFailedOpen(0, fd, name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(name, path);
  const int kept = fd;
  VrkTbx::DropFailedOpen(2, fd, name);
  EXPECT_EQ(fd, -1);
  EXPECT_TRUE(name.empty());
  EXPECT_EQ(::fcntl(kept, F_GETFD), -1);  // closed
}

}  // namespace
