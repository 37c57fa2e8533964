/*
 * Checks the shared reader table with in-memory files in place of real ones. CountingOpener makes
 * a PositionedReader for each path and counts opens and closes, which shows when the table shares,
 * keeps or drops a reader. The tests use the one process-wide table, so each must give back every
 * reader it took, or the OpenCount checks of the others would fail.
 */
#include "zok/services/sharedfilereaders/SharedFileReaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A file in memory with one read position, as the byte readers have: a
// position set by one user and a read by another in between give wrong bytes.
class PositionedReader : public zok::ISharedFileReader {
 public:
  // The counter is held by reference, so the opener that owns it must outlive the reader.
  PositionedReader(std::string name, std::string bytes, std::atomic<int>& closed)
      : m_name(std::move(name)), m_bytes(std::move(bytes)), m_closed(closed) {}
  ~PositionedReader() override { ++m_closed; }
  int Read(void* buffer, std::uint64_t position, std::uint32_t length, std::uint32_t& read) override {
    m_position = position;
    // Gives other threads a chance to change m_position between the store and its use; without a
    // lock around Read the wrong bytes would then be copied.
    std::this_thread::yield();
    if (m_position > m_bytes.size()) return 1;
    read = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, m_bytes.size() - m_position));
    std::memcpy(buffer, m_bytes.data() + m_position, read);
    return 0;
  }
  std::uint64_t Size() override { return m_bytes.size(); }
  std::string Name() const override { return m_name; }

 private:
  std::string m_name;
  std::string m_bytes;
  std::atomic<int>& m_closed;
  std::uint64_t m_position = 0;
};

class CountingOpener : public zok::ISharedFileOpener {
 public:
  std::unique_ptr<zok::ISharedFileReader> Open(const std::string& path) override {
    ++opens;
    if (path.find("missing") != std::string::npos) return nullptr;
    std::string bytes(4096, '\0');
    // Makes each byte depend on its offset: with a 12-character path, byte 1 is 19 and byte 2 is
    // 26. The values repeat every 256 bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + path.size());
    return std::make_unique<PositionedReader>(path, bytes, closed);
  }
  std::atomic<int> opens{0};
  std::atomic<int> closed{0};
};

TEST(SharedFileReaders, UsersOfOnePathShareOneReaderUntilTheLastGivesItBack) {
  auto& readers = zok::GetSharedFileReaders();
  CountingOpener opener;
  auto a = readers.GetReader("/media/a.mxf", opener);
  auto b = readers.GetReader("/media/a.mxf", opener);
  auto c = readers.GetReader("/media/c.mxf", opener);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(opener.opens, 2);
  EXPECT_EQ(a->Name(), "/media/a.mxf");
  EXPECT_EQ(a->Size(), 4096u);
  EXPECT_EQ(readers.OpenCount(), 2u);

  readers.ReleaseReader(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(opener.closed, 0);  // b still reads it
  readers.ReleaseReader(b);
  readers.ReleaseReader(c);
  EXPECT_EQ(opener.closed, 2);
  EXPECT_EQ(readers.OpenCount(), 0u);
  // Once closed, the next user opens the file again.
  auto again = readers.GetReader("/media/a.mxf", opener);
  // The earlier release erased the entry, so this is a third open and not a reuse.
  EXPECT_EQ(opener.opens, 3);
  readers.ReleaseReader(again);
}

TEST(SharedFileReaders, FailedOpenIsNotKept) {
  auto& readers = zok::GetSharedFileReaders();
  CountingOpener opener;
  // Both calls reach the opener, since a null result is never stored in the table.
  EXPECT_FALSE(readers.GetReader("/media/missing.mxf", opener));
  EXPECT_FALSE(readers.GetReader("/media/missing.mxf", opener));
  EXPECT_EQ(opener.opens, 2);
  EXPECT_EQ(readers.OpenCount(), 0u);
  std::shared_ptr<zok::ISharedFileReader> none;
  readers.ReleaseReader(none);  // nothing to give back
}

TEST(SharedFileReaders, ConcurrentReadsAtTheirOwnPositionsGetTheirOwnBytes) {
  auto& readers = zok::GetSharedFileReaders();
  CountingOpener opener;
  const std::string path = "/media/t.mxf";
  std::vector<std::thread> users;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    users.emplace_back([&, t] {
      // A thread may start after the others have released, which opens the file anew; the number
      // of opens is therefore not checked.
      auto r = readers.GetReader(path, opener);
      char got[64];
      for (int i = 0; i < 2000; ++i) {
        // Offsets stay below 4000, so a 64-byte read ends by 4063 at the latest and is never cut
        // short by the 4096-byte file. For t = 1 and i = 30 the offset is 4907 % 4000 = 907.
        const std::uint64_t at = static_cast<std::uint64_t>((t * 977 + i * 131) % 4000);
        std::uint32_t n = 0;
        bool same = r->Read(got, at, sizeof got, n) == 0 && n == sizeof got;
        // Works out the expected byte from the file offset at + k, by the formula CountingOpener
        // used to fill the file.
        for (std::uint32_t k = 0; same && k < n; ++k) same = got[k] == static_cast<char>((at + k) * 7 + path.size());
        if (!same) ++wrong;
      }
      readers.ReleaseReader(r);
    });
  }
  for (auto& u : users) u.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(readers.OpenCount(), 0u);
}

}  // namespace
