// A full disk under the program's own files fails no more than what it must:
// with its log folder full the program starts, answers and runs jobs, and
// the status CSV line of a job reaches the file once there is room; with the
// notification cache full while the center is away, every report reaches the
// center once both are back. The log and CSV files as links to /dev/full
// (whose writes fail with ENOSPC) run everywhere; a small full tmpfs runs
// where the test may mount one.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/notifycenter/NotifyCenterPeer.h"
#include "tests/e2e/support/JobPoller.h"
#include "tests/e2e/support/Media.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/Requests.h"

namespace fs = std::filesystem;

namespace qvn::e2e {
namespace {

using testpeers::NotifyCenterPeer;

const std::string kIsAlive =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:c=\"http://www.vrksystems.example/XMLSchema/QvnConfig/\"><e:Body><c:IsAlive/></e:Body></e:Envelope>";

// Waits until DONE holds; the bound only ends a hopeless wait.
template <typename Fn>
bool WaitUntil(Fn done, std::chrono::seconds bound = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A small tmpfs on a folder, filled up; unmounted when the object goes.
class FullTmpfs {
 public:
  // False (and nothing mounted) where the test may not mount one.
  bool Mount(const fs::path& folder) {
    fs::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
      m_refused = std::strerror(errno);
      return false;
    }
    m_folder = folder;
    return true;
  }
  // Fills what is left, after making SUBFOLDERS, which a full file system
  // could not make.
  void Fill(const std::vector<std::string>& subfolders = {}) {
    for (const auto& sub : subfolders) fs::create_directories(m_folder / sub);
    std::ofstream filler(m_folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 128 && filler; ++i) filler.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  void MakeRoom() {
    std::error_code ec;
    fs::remove(m_folder / "filler", ec);
  }
  const std::string& Refused() const { return m_refused; }
  // Before the data root goes, which cannot remove a mount point.
  void Unmount() {
    if (!m_folder.empty()) ::umount2(m_folder.c_str(), MNT_DETACH);
    m_folder.clear();
  }
  ~FullTmpfs() { Unmount(); }

 private:
  fs::path m_folder;
  std::string m_refused;
};

void ExpectAlive(const Program& program) {
  const SoapReply alive = program.PostConfig(kIsAlive);
  EXPECT_EQ(alive.httpStatus, 200) << alive.body;
  EXPECT_NE(alive.body.find("IsAliveResult>true<"), std::string::npos) << alive.body;
}

std::string Windows(const Program& program, const fs::path& file) {
  const std::string rel = fs::relative(file, program.Root()).string();
  std::string out = rel.substr(0, 1) + ":";
  for (char c : rel.substr(1)) out += c == '/' ? '\\' : c;
  return out;
}

// Posts a rewrap of a short D10 clip as job ID; its program job id.
std::optional<int64_t> PostTransfer(const Program& program, int64_t id) {
  const fs::path folder = program.Mapped("C:\\e2e\\in");
  fs::create_directories(folder);
  const fs::path source = folder / ("src" + std::to_string(id) + ".mxf");
  if (!fs::exists(source)) MakeD10(source, 5);
  const SoapReply reply = program.PostJob(TransferEnvelope(
      id, Source::File(Windows(program, source)),
      {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "copy" + std::to_string(id))}));
  EXPECT_EQ(reply.httpStatus, 200) << reply.body;
  EXPECT_FALSE(reply.IsFault()) << reply.body;
  std::optional<int64_t> own;
  WaitUntil([&] { return (own = ProgramJobId(program, id)).has_value() || !program.Running(); });
  return own;
}

// The job list's line for the end of a job, on the console.
bool WaitForJobEnd(const Program& program, int64_t own) {
  const std::regex ended("\\[0*" + std::to_string(own) + "\\] Job (TERMINATED|FAILED)");
  return WaitUntil([&] { return std::regex_search(program.ConsoleText(), ended) || !program.Running(); }) &&
         program.Running();
}

std::vector<NotifyCenterPeer::Post> PostsOf(const NotifyCenterPeer& sim, int64_t id) {
  std::vector<NotifyCenterPeer::Post> out;
  for (auto& p : sim.Posts())
    if (p.key == std::to_string(id)) out.push_back(std::move(p));
  return out;
}

bool Finished(const NotifyCenterPeer& sim, int64_t id) {
  for (const auto& p : PostsOf(sim, id))
    for (const auto& [key, value] : p.entries)
      if (key == "state" && value == "Finished") return true;
  return false;
}

// With the log folder full the program starts, answers IsAlive and runs a
// Transfer; the job's status CSV line is kept and written once the file can
// take it, and the log then says how many of its lines were lost.
void RunWithAFullLogFolder(Program& program, const std::function<void()>& makeRoom) {
  ASSERT_TRUE(program.Running());
  ExpectAlive(program);
  const int64_t id = 9601;
  const auto own = PostTransfer(program, id);
  ASSERT_TRUE(own) << program.ConsoleText();
  ASSERT_TRUE(WaitForJobEnd(program, *own)) << program.ConsoleText();
  EXPECT_NE(program.ConsoleText().find("The status CSV line of job " + std::to_string(*own) + " could not be written"),
            std::string::npos)
      << program.ConsoleText();
  EXPECT_FALSE(WaitForJob(program, id, std::chrono::milliseconds(0)).has_value());
  ExpectAlive(program);

  makeRoom();
  const auto outcome = WaitForJob(program, id);
  ASSERT_TRUE(outcome) << program.ConsoleText();
  EXPECT_TRUE(outcome->Done()) << outcome->line;
  EXPECT_TRUE(fs::exists(program.Mapped("C:\\e2e\\out\\") / ("copy" + std::to_string(id) + ".mxf")));
  // The counter lines of every few seconds are the first the log takes again.
  EXPECT_TRUE(WaitForText(program.MainLog(), "log lines could not be written to " + program.MainLog().string()))
      << program.ConsoleText();
  EXPECT_NE(program.ConsoleText().find("cannot write to " + program.MainLog().string()), std::string::npos);
  ExpectAlive(program);
}

// Reporting to a center that is away meanwhile: the engine's thread, which
// logs every cycle, goes on too, and the job's report reaches the center
// once it is back.
TEST(E2eFullDisk, LogAndCsvFilesWhoseWritesFailWithNoSpace) {
  NotifyCenterPeer sim;
  ASSERT_EQ(sim.Control("down"), "ok");
  ProgramOptions options;
  options.reporting = ProgramOptions::Reporting{};
  options.reporting->manualServer = sim.Url();
  options.beforeStart = [](const Program& p) {
    fs::create_directories(p.LogFolder());
    fs::create_symlink("/dev/full", p.MainLog());
    fs::create_symlink("/dev/full", p.StatusCsv());
  };
  Program program(options);
  RunWithAFullLogFolder(program, [&] {
    // Plain files in the links' places: the program opens them by itself.
    fs::remove(program.StatusCsv());
    fs::remove(program.MainLog());
    ASSERT_EQ(sim.Control("up"), "ok");
  });
  EXPECT_TRUE(WaitUntil([&] { return Finished(sim, 9601); })) << program.ConsoleText();
  EXPECT_EQ(program.Stop(), 0) << program.ConsoleText();
}

TEST(E2eFullDisk, LogFolderOnAFullFileSystem) {
  FullTmpfs disk;
  ProgramOptions options;
  bool mounted = false;
  options.beforeStart = [&](const Program& p) {
    mounted = disk.Mount(p.LogFolder());
    if (mounted) disk.Fill();
  };
  Program program(options);
  if (!mounted) GTEST_SKIP() << "no tmpfs may be mounted here (" << disk.Refused() << "): the /dev/full case stands";
  RunWithAFullLogFolder(program, [&] { disk.MakeRoom(); });
  EXPECT_EQ(program.Stop(), 0) << program.ConsoleText();
  disk.Unmount();
}

// A job whose own output finds no room on the disk its log cannot be
// written to either fails with its writer's status; the program goes on and
// the next job to another disk is Done.
TEST(E2eFullDisk, AJobWhoseOutputFindsNoRoomFailsWithItsWritersStatus) {
  FullTmpfs disk;
  bool mounted = false;
  ProgramOptions options;
  options.beforeStart = [&](const Program& p) {
    fs::create_directories(p.LogFolder());
    fs::create_symlink("/dev/full", p.MainLog());
    fs::create_symlink("/dev/full", p.StatusCsv());
    mounted = disk.Mount(p.Mapped("C:\\e2e\\full"));
    if (mounted) disk.Fill();
  };
  Program program(options);
  if (!mounted) GTEST_SKIP() << "no tmpfs may be mounted here (" << disk.Refused() << ")";
  const fs::path folder = program.Mapped("C:\\e2e\\in");
  fs::create_directories(folder);
  MakeD10(folder / "src.mxf", 5);
  const int64_t full = 9621, room = 9622;
  ASSERT_FALSE(program.PostJob(TransferEnvelope(full, Source::File("C:\\e2e\\in\\src.mxf"),
                                                {Dest::File("C:\\e2e\\full\\", "MXF_OP1A_SMPTE", "copy")}))
                   .IsFault());
  std::optional<int64_t> own;
  ASSERT_TRUE(WaitUntil([&] { return (own = ProgramJobId(program, full)).has_value() || !program.Running(); }) && own)
      << program.ConsoleText();
  ASSERT_TRUE(WaitForJobEnd(program, *own)) << program.ConsoleText();
  fs::remove(program.StatusCsv());
  const auto failed = WaitForJob(program, full);
  ASSERT_TRUE(failed) << program.ConsoleText();
  EXPECT_EQ(failed->status, "Failed") << failed->line;
  EXPECT_EQ(failed->statusCode, 4100) << failed->line;
  ExpectAlive(program);
  ASSERT_FALSE(program.PostJob(TransferEnvelope(room, Source::File("C:\\e2e\\in\\src.mxf"),
                                                {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "copy")}))
                   .IsFault());
  const auto done = WaitForJob(program, room);
  ASSERT_TRUE(done) << JobReport(program, room);
  EXPECT_TRUE(done->Done()) << done->line;
  EXPECT_EQ(program.Stop(), 0);
  disk.Unmount();
}

TEST(E2eFullDisk, ReportsTheFullCacheCannotTakeReachTheCenterOnceBothAreBack) {
  NotifyCenterPeer sim;
  FullTmpfs disk;
  bool mounted = false;
  ProgramOptions options;
  options.dragAndDrop = false;
  options.configure = false;
  options.beforeStart = [&](const Program& p) {
    mounted = disk.Mount(p.Root() / "C" / "Quorvane Notif Cache");
    if (mounted) disk.Fill({"notifications"});
  };
  Program program(options);
  if (!mounted) GTEST_SKIP() << "no tmpfs may be mounted here (" << disk.Refused() << ")";
  const fs::path cache = program.Root() / "C" / "Quorvane Notif Cache" / "notifications";
  ASSERT_EQ(sim.Control("down"), "ok");
  ASSERT_TRUE(program.Configure(sim.Url(), 1));

  const std::vector<int64_t> ids = {9611, 9612};
  for (int64_t id : ids) {
    ASSERT_TRUE(PostTransfer(program, id)) << program.LogText();
    const auto outcome = WaitForJob(program, id);
    ASSERT_TRUE(outcome && outcome->Done()) << JobReport(program, id);
  }
  ASSERT_TRUE(WaitForText(program.MainLog(), "notifications kept in memory until they can be cached or sent"))
      << program.LogText();
  // Nothing half written for a later load to set aside.
  for (const fs::path& f : FilesBelow(cache)) ADD_FAILURE() << "left in the cache: " << f;
  EXPECT_TRUE(program.Running());

  disk.MakeRoom();
  ASSERT_EQ(sim.Control("up"), "ok");
  for (int64_t id : ids) EXPECT_TRUE(WaitUntil([&] { return Finished(sim, id); })) << id << "\n" << program.LogText();
  EXPECT_EQ(program.LogText().find("Error reading file"), std::string::npos);
  EXPECT_FALSE(fs::exists(cache / "errors"));
  EXPECT_EQ(program.Stop(), 0);
  disk.Unmount();
}

}  // namespace
}  // namespace qvn::e2e
