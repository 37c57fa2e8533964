/*
 * Checks the test-support helpers against the real system: folders, environment, child processes,
 * large files, permissions and processor affinity. Guards are mostly tested in an inner block,
 * with their effect checked inside it and the restored state after it. Code run in a forked child
 * reports through its return value, which Wait hands to the parent. Several tests change state
 * that the whole process shares, such as the umask or stdout, and must put it back for the tests
 * after them.
 */
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ts = qvn::testsupport;
namespace fs = std::filesystem;

TEST(TempDir, IsPrivateFreshAndRemovedWithItsContents) {
  // Declared outside the block so that the path can still be checked once the folder's owner is
  // gone.
  fs::path kept;
  {
    ts::TempDir dir("qvn-ts-");
    kept = dir.Path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
    // Nothing here makes a or a/b, so WriteFile has to create the missing parents.
    dir.WriteFile("a/b/c.txt", "xyz");
    fs::create_directories(dir.Path() / "ro");
    fs::permissions(dir.Path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(ts::ReadFile(dir.File("a/b/c.txt")), "xyz");
    ts::TempDir other("qvn-ts-");
    EXPECT_NE(other.Path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDir, RefusesAnUnusableBase) {
  // Must stand before the TempDir is made, which takes its base from TMPDIR.
  ts::ScopedEnv tmp("TMPDIR", "/nonexistent/qvn");
  EXPECT_THROW(ts::TempDir("x"), std::runtime_error);
}

TEST(ScopedEnv, RestoresValueOrAbsence) {
  ::setenv("QVN_TS_A", "old", 1);
  ::unsetenv("QVN_TS_B");
  {
    ts::ScopedEnv a("QVN_TS_A", std::nullopt);
    ts::ScopedEnv b("QVN_TS_B", "new");
    EXPECT_EQ(std::getenv("QVN_TS_A"), nullptr);
    EXPECT_STREQ(std::getenv("QVN_TS_B"), "new");
  }
  EXPECT_STREQ(std::getenv("QVN_TS_A"), "old");
  // A variable that was absent must be unset again, not left as an empty string.
  EXPECT_EQ(std::getenv("QVN_TS_B"), nullptr);
  ::unsetenv("QVN_TS_A");
}

TEST(ScopedRoot, PointsRootAndRuntimeIntoItsFolder) {
  const char* before = std::getenv("QUORVANE_ROOT");
  // A copy, because the pointer from getenv may not survive a change to the variable.
  std::string saved = before ? before : "";
  {
    ts::ScopedRoot root;
    EXPECT_EQ(fs::path(std::getenv("QUORVANE_ROOT")), root.Root());
    EXPECT_EQ(fs::path(std::getenv("XDG_RUNTIME_DIR")), root.Runtime());
    EXPECT_TRUE(fs::is_directory(root.Runtime()));
  }
  const char* after = std::getenv("QUORVANE_ROOT");
  EXPECT_EQ(after ? std::string(after) : std::string(), saved);
}

TEST(RunCommand, ReportsRealStatusOutputAndStartFailure) {
  struct Case {
    std::vector<std::string> argv;
    // The exit code, or minus the signal number when a signal ended the program: SIGTERM is 15, so
    // -15. A program that could not be started gives -1000, outside both ranges.
    int status;
    // Tells a program's own exit status 127, the shell's code for a command not found, from a real
    // failure to start.
    bool started;
  } cases[] = {
      {{"/bin/sh", "-c", "exit 0"}, 0, true},
      {{"/bin/sh", "-c", "exit 3"}, 3, true},
      {{"/bin/sh", "-c", "exit 127"}, 127, true},
      {{"/bin/sh", "-c", "kill -TERM $$"}, -SIGTERM, true},
      {{"/nonexistent/program"}, -1000, false},
  };
  for (const auto& c : cases) {
    auto r = ts::RunCommand(c.argv);
    EXPECT_EQ(r.status, c.status) << c.argv.back();
    EXPECT_EQ(r.started, c.started) << c.argv.back();
  }
  // 300000 bytes are more than a pipe holds by default (64 KiB on Linux), so cat blocks on its
  // output unless the caller reads while it is still writing.
  auto r = ts::RunCommand({"/bin/sh", "-c", "cat; echo err >&2"}, std::string(300000, 'x'));
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.out.size(), 300000u);
  EXPECT_EQ(r.err, "err\n");
}

// A benchmark that runs ffmpeg between its own rounds must not pay for it in
// the next one: after a run, the caller writes its memory without faults (a
// forked child leaves every page copy-on-write).
TEST(RunCommand, LeavesTheCallersPagesWritable) {
  // Filling the block with 1 touches its pages now, so that first-use faults fall before the
  // count.
  std::vector<char> block(size_t{16} << 20, 1);
  ASSERT_TRUE(ts::RunCommand({"true"}).Ok());
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  // One write for each 4 KiB page, 4096 in all; volatile keeps the compiler from dropping them.
  for (size_t i = 0; i < block.size(); i += 4096) static_cast<volatile char&>(block[i]) = 2;
  ::getrusage(RUSAGE_SELF, &after);
  // The margin of 64 allows for unrelated faults, while copying 4 KiB pages one by one would cost
  // thousands.
  EXPECT_LT(after.ru_minflt - before.ru_minflt, 64) << "pages of 16 MiB: " << block.size() / 4096;
}

TEST(ChildGuard, KillsAndReapsAChildNotWaitedFor) {
  pid_t pid;
  {
    auto child = ts::ForkChild([] {
      ::pause();
      return 0;
    });
    pid = child.Pid();
    // Signal 0 delivers nothing and only asks whether the pid exists, which is still true of a
    // zombie.
    EXPECT_EQ(::kill(pid, 0), 0);
  }
  EXPECT_EQ(::kill(pid, 0), -1);  // reaped: no zombie left
  auto quick = ts::ForkChild([] { return 7; });
  EXPECT_EQ(quick.Wait(), 7);
}

TEST(SparseFile, ReachesPastFourGiBWithHolesAndMarkers) {
  ts::TempDir dir;
  const fs::path p = dir.File("big");
  // An offset cut to 32 bits would wrap to 12345, so the marker would land near the start.
  const std::uint64_t at = (std::uint64_t{1} << 32) + 12345;
  ts::MakeSparseFile(p, at + 100);
  ts::WriteAt(p, at, "MARK");
  EXPECT_EQ(fs::file_size(p), at + 100);
  // Starts two bytes before the marker: two zeros from the hole, MARK, two more zeros. The
  // explicit length 8 is needed because the text begins with a NUL.
  EXPECT_EQ(ts::ReadAt(p, at - 2, 8), std::string("\0\0MARK\0\0", 8));
  // The file ends at offset + 100, so of the 10 bytes asked for 2 are left.
  EXPECT_EQ(ts::ReadAt(p, at + 98, 10), std::string(2, '\0'));  // short at the end
  EXPECT_THROW(ts::WriteAt(dir.File("missing"), 0, "x"), std::runtime_error);
}

TEST(WaitForFile, SeesAFileMadeLaterAndGivesUpOnAMissingOne) {
  ts::TempDir dir;
  const fs::path p = dir.File("late");
  // The child's delay of 20 ms lets the parent normally start waiting before the file exists.
  auto child = ts::ForkChild([&] {
    ::usleep(20000);
    dir.WriteFile("late", "x");
    return 0;
  });
  EXPECT_TRUE(ts::WaitForFile(p));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_FALSE(ts::WaitForFile(dir.File("never"), std::chrono::milliseconds(10)));
}

TEST(FileSystemType, KnowsTmpfsAndATempDirCanLiveThere) {
  ASSERT_EQ(ts::FileSystemType("/dev/shm"), "tmpfs");
  fs::path made;
  {
    ts::TempDir shm("/dev/shm", "qvn-ts-");
    made = shm.Path();
    EXPECT_EQ(made.parent_path(), "/dev/shm");
    EXPECT_EQ(ts::FileSystemType(made), "tmpfs");
  }
  EXPECT_FALSE(fs::exists(made));
  // A path that does not exist gives an empty name, not an exception.
  EXPECT_EQ(ts::FileSystemType("/nonexistent/qvn"), "");
}

TEST(ScopedUmask, SetsAndRestoresTheMask) {
  // The mask can be read only by setting it, so this call saves the old one and sets the 022
  // expected back below.
  const mode_t before = ::umask(022);
  {
    ts::ScopedUmask mask(077);
    ts::TempDir dir;
    dir.WriteFile("f", "x");
    // A file asked for with 0666 comes out as 0600 under 077, but as 0644 under 022.
    EXPECT_EQ(fs::status(dir.File("f")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  // Returns the mask the guard left behind and puts back the one from before the test.
  EXPECT_EQ(::umask(before), 022);
}

TEST(DropPrivileges, ChildCannotRegainRootNorReadAPrivateFile) {
  auto user = ts::UnprivilegedUser();
  ASSERT_TRUE(user) << "no unprivileged account (nobody) on this machine";
  ts::TempDir dir;
  const fs::path secret = dir.WriteFile("secret", "x");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir.Path(), fs::perms::all);  // only the file's own mode guards it
  auto child = ts::ForkChild([&] {
    // The return value names the step that failed: 1 the drop itself, 2 root kept or regained, 3
    // the file still readable.
    if (!ts::DropPrivileges(*user)) return 1;
    if (::geteuid() == 0 || ::getuid() == 0 || ::setuid(0) == 0) return 2;
    // access() judges by the real user id, not the effective one, so both must have been dropped.
    return ::access(secret.c_str(), R_OK) == 0 ? 3 : 0;
  });
  EXPECT_EQ(child.Wait(), 0);
}

// Output the parent had not flushed yet is written once, not once more by
// every child; what the child prints before it exits is kept.
TEST(ChildGuard, ChildNeitherRepeatsNorLosesBufferedOutput) {
  ts::TempDir dir;
  const fs::path out = dir.File("stdout.txt");
  // Sends earlier output to the real stdout before the descriptor is pointed at the file.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  char buf[4096];
  // Full buffering keeps "parent;" in memory up to the fork. If the child inherited it unflushed,
  // the file would read "parent;child;parent;".
  std::setvbuf(stdout, buf, _IOFBF, sizeof buf);
  std::printf("parent;");
  auto child = ts::ForkChild([] {
    std::printf("child;");
    return 0;
  });
  const int status = child.Wait();
  // Must come before stdout is pointed back, or text still buffered would miss the file.
  std::fflush(stdout);
  // Detaches stdout from buf, which lives on this function's stack.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // Checked after stdout is restored, so that a failure message does not end up in the file.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ts::ReadFile(out), "parent;child;");
}

TEST(OneProcessor, HoldsTheProcessAndItsChildrenOnOneAndGivesTheMaskBack) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  {
    ts::OneProcessor one;
    ASSERT_TRUE(one.Ok());
    cpu_set_t now;
    ASSERT_EQ(::sched_getaffinity(0, sizeof now, &now), 0);
    EXPECT_EQ(CPU_COUNT(&now), 1);
    // nproc counts the processors its affinity mask allows, and a child inherits that mask through
    // fork and exec.
    const ts::CommandResult r = ts::RunCommand({"nproc"});
    ASSERT_TRUE(r.Ok()) << r.err;
    EXPECT_EQ(r.out, "1\n");
  }
  cpu_set_t after;
  ASSERT_EQ(::sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

// The fixtures' constant-rate MPEG-2 setting gives every picture on one
// processor, at the D-10 and IMX rates of intra pictures (where one slice
// context has no room for the stuffing).
TEST(Mpeg2CbrVideo, MakesEveryIntraPictureOnOneProcessor) {
  ASSERT_TRUE(ts::HaveProgram("ffmpeg")) << "ffmpeg is needed";
  const struct {
    // The buffer holds one picture's share of the rate at 25 pictures a second: 50000000 / 25 =
    // 2000000 bits, and 30000000 / 25 = 1200000.
    const char* rate;
    const char* buffer;
  } cases[] = {{"50M", "2000000"}, {"30M", "1200000"}};
  ts::TempDir dir;
  // Has to be in place before ffmpeg starts, which then inherits the single processor.
  ts::OneProcessor one;
  ASSERT_TRUE(one.Ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string out = dir.FileString(std::string("imx") + c.rate + ".m2v");
    const std::string rate = c.rate, buffer = c.buffer;
    // The text from Mpeg2CbrVideo runs straight into "-pix_fmt", so it must end with a space. "-g
    // 1" makes each picture an intra picture, and equal minimum and maximum rates hold the rate
    // constant.
    const ts::CommandResult made = ts::RunShell(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -frames:v 4 " + ts::Mpeg2CbrVideo() +
        "-pix_fmt yuv422p -g 1 -b:v " + rate + " -minrate " + rate + " -maxrate " + rate + " -bufsize " + buffer +
        " -rc_init_occupancy " + buffer + " -intra_vlc 1 -q:v 1 -qmin 1 -qmax 12 -flags +ildct+ilme -f mpeg2video '" +
        out + "'");
    ASSERT_TRUE(made.Ok()) << made.err;
    // "-count_frames" decodes the stream, so the number is of pictures that came out, not of
    // packets.
    const ts::CommandResult probe = ts::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                                    "-show_entries", "stream=nb_read_frames", "-of", "default=nw=1:nk=1", out});
    ASSERT_TRUE(probe.Ok()) << probe.err;
    EXPECT_EQ(probe.out, "4\n");
  }
}
