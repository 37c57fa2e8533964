// Jobs that write onto a file system that fills up: a transcode, a rewrap
// and a Move fail as a writer's error, and the log says the disk is full.
// The file system is a small tmpfs mounted for the case (the tests run as
// root here and in CI); a case that cannot mount it fails.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// A tmpfs of SIZE bytes at FOLDER, filled up to all but LEFT bytes, while
// the object lives (detached at its end, so that a file the program still
// holds does not keep it).
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& folder, size_t size, size_t left) : m_folder(folder) {
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(size);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      m_error = std::strerror(errno);
      return;
    }
    m_mounted = true;
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (size_t n = 0; n + left < size; n += block.size()) filler.write(block.data(), block.size());
  }
  ~SmallFileSystem() {
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return m_mounted; }
  const std::string& Error() const { return m_error; }

 private:
  fs::path m_folder;
  bool m_mounted = false;
  std::string m_error;
};

class FullDisk : public E2eCase {
 protected:
  void SetUp() override {
    ASSERT_TRUE(disk.Mounted()) << "a tmpfs could not be mounted at " << program.Mapped("C:\\e2e\\full") << ": "
                                << disk.Error();
  }
  // The main log's lines of the last job.
  std::string JobLog() const {
    const std::string report = Report();
    return report.substr(0, report.find("--- status CSV:"));
  }

  SmallFileSystem disk{program.Mapped("C:\\e2e\\full"), 512 * 1024, 64 * 1024};
};

TEST_F(FullDisk, EveryJobFailsAsAWriterErrorNamingTheFullDisk) {
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  const struct {
    const char* jobType;
    Dest dest;
  } writes[] = {
      {"Transcode", Dest::Encoded("C:\\e2e\\full\\", "dv", "enc_dv.dll", ".mov", "<FType>QT</FType>")},
      {"Rewrap", Dest::File("C:\\e2e\\full\\", "QuickTime_Movie", "rewrap")},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.jobType);
    const JobOutcome outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {w.dest}));
    EXPECT_EQ(outcome.jobType, w.jobType) << outcome.line;
    EXPECT_EQ(outcome.status, "Failed") << outcome.line;
    EXPECT_EQ(outcome.statusCode, 4100) << outcome.line;
    EXPECT_NE(outcome.line.find("Writer error"), std::string::npos) << outcome.line;
    EXPECT_NE(JobLog().find("the disk is full (ENOSPC)"), std::string::npos) << Report();
  }

  // A Move of a file larger than the room left, from another file system.
  const JobOutcome moved = Run(MoveFileEnvelope(NextId(), Windows(source), "C:\\e2e\\full\\", "src.mxf"));
  EXPECT_EQ(moved.status, "Failed") << moved.line;
  EXPECT_EQ(moved.statusCode, 4071) << moved.line;
  EXPECT_NE(JobLog().find("the disk is full (ENOSPC)"), std::string::npos) << Report();
  EXPECT_EQ(JobLog().find("file not found"), std::string::npos) << Report();
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(fs::exists(program.Mapped("C:\\e2e\\full") / "src.mxf"));
}

}  // namespace
