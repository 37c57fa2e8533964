/*
 * Exercises the dump maker at two levels: some cases call MiniDump and CMiniDumpHandlerImpl
 * directly, the others run the crash_on_purpose program and examine what it leaves. Crash() spawns
 * that program with a dump folder, a log file and an environment built for it, waits for its end,
 * and gathers exit status, dumps and report in a CrashRun. SourceLineOf and ThreadEntry then cut
 * out the parts that the expectations compare. The expected strings spell out the text of the dump
 * and the report, so a change of wording there has to be followed here.
 */
#include "toolbox/crash/MiniDump.h"
#include "toolbox/crash/MiniDumpHandler.h"

#include "platform/debugout/debug_output.h"

#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"
#include "testsupport/Sanitizers.h"

extern char** environ;

namespace fs = std::filesystem;
namespace crash = qvn::platform::crash;

namespace {

namespace ts = qvn::testsupport;
using ts::ReadFile;

// A sandbox (data root and runtime folder included) for the dumps of a test.
class TempDir {
 public:
  const fs::path& path() const { return root_.Dir().Path(); }
  const ts::ScopedRoot& root() const { return root_; }

 private:
  ts::ScopedRoot root_{"qvn-crash-"};
};

// The MiniDump settings and its "one dump made" state are process-wide: a
// case that changes them runs in a child of its own, so every case starts
// from the defaults whatever ran before it in this process.
template <typename Fn>
void InOwnProcess(Fn body) {
  // A failed ASSERT in body returns from body alone, so HasFailure is still asked and turns the
  // failure into exit status 1.
  auto child = ts::ForkChild([&] {
    body();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  // A child ended by a signal gives a negative status, as the crash cases below show, so a crash
  // inside body fails here too.
  EXPECT_EQ(child.Wait(), 0) << "the child's failures are shown above";
}

// The order is whatever the folder iteration yields; callers count the entries, search them, or
// take the first when it is the lone one. The iterator throws for a missing folder, so the folder
// has to exist before the call.
std::vector<fs::path> Dumps(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".dmp") out.push_back(e.path());
  }
  return out;
}

TEST(MiniDumpNames, DumpFileNameCarriesTheStemAndTheLocalTime) {
  // The folder is put in front as it stands, so it must already end in its separator. Fields are
  // padded with zeros to a fixed width: month 1 becomes 01 and 7 milliseconds become 007.
  EXPECT_EQ(MiniDump::BuildDumpFileName("C:\\Logs\\", "Quorvane", 2014, 10, 15, 1, 23, 46, 7),
            "C:\\Logs\\Quorvane_2014_10_15_01_23_46_007.dmp");
}

TEST(MiniDumpNames, LocalOffsetsWorkedOutAheadFollowTheZoneAcrossItsChanges) {
  InOwnProcess([] {
    // POSIX zones, so no time-zone files are needed; three years from the
    // start hold six changes of summer time, and none in a zone without it.
    const struct {
      // POSIX counts offsets west of Greenwich as positive, so CET-1 lies one hour east and
      // QVN-5:45 lies 5 hours 45 minutes east, a tm_gmtoff of 20700.
      const char* zone;
      int changes;
    } cases[] = {{"CET-1CEST,M3.5.0,M10.5.0/3", 6}, {"NZST-12NZDT,M9.5.0,M4.1.0/3", 6}, {"QVN-5:45", 0}};
    for (const auto& [zone, expected] : cases) {
      SCOPED_TRACE(zone);
      ::setenv("TZ", zone, 1);
      ::tzset();
      const std::time_t start = 1700000000;  // November 2023
      MiniDump::LocalOffsets offsets;
      offsets.Compute(start);
      int changes = 0;
      // Taken at start although the loop begins an hour earlier: none of the zones changes in that
      // November hour, so the first turn counts nothing.
      long previous = offsets.At(start);
      // Begins an hour early so that times before the argument of Compute are checked as well.
      // Quarter-hour steps over 1098 days are about 105,000 comparisons with localtime_r per zone,
      // and each change shows up once as a difference between neighbours.
      for (std::time_t t = start - 3600; t < start + 3 * 366 * 86400; t += 15 * 60) {
        struct tm local {};
        ASSERT_NE(::localtime_r(&t, &local), nullptr);
        // ASSERT ends the case at the first wrong offset instead of printing thousands. It skips
        // the reset of TZ below, which does not matter in a child that is about to exit.
        ASSERT_EQ(offsets.At(t), local.tm_gmtoff) << t;
        changes += offsets.At(t) != previous;
        previous = offsets.At(t);
      }
      EXPECT_EQ(changes, expected);
    }
    ::unsetenv("TZ");
    ::tzset();
  });
}

TEST(MiniDumpSettings, SettersReportThemselvesAndPathsGetASeparator) {
  InOwnProcess([] {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    qvn::platform::SetDebugOutputFd(fds[1]);
    MiniDump::SetMode(1);
    MiniDump::SetPathName(std::string("C:\\VrkLogs\\Quorvane"));
    MiniDump::EnableDrWaston(false);
    qvn::platform::SetDebugOutputFd(-1);
    ::close(fds[1]);
    std::string out;
    char buf[512];
    // The loop ends when read returns 0, which needs every write end closed; that is why the close
    // of fds[1] comes first. The three lines are far shorter than a pipe's buffer, so the setters
    // could not block while nobody was reading.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof(buf))) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(out,
              "MiniDump::SetMode() nMode: [1]\n"
              "MiniDump::SetPathName() lpszPathName: [C:\\VrkLogs\\Quorvane]\n"
              "MiniDump::EnableDrWaston() bEnableDrWaston: [0]\n");
    // The setter's own line shows the path as passed, and the separator appears only in the stored
    // value: a backslash after a path written with backslashes, a slash after one written with
    // slashes.
    EXPECT_EQ(MiniDump::GetPathName(), "C:\\VrkLogs\\Quorvane\\");
    EXPECT_EQ(MiniDump::GetMode(), 1u);
    EXPECT_FALSE(MiniDump::IsDrWastonEnabled());
    MiniDump::SetPathName(std::string("/var/tmp/dumps"));
    EXPECT_EQ(MiniDump::GetPathName(), "/var/tmp/dumps/");
    // Nothing in this child sets the count, so 10 is the default, and the pruning after a real
    // crash is checked against the same number.
    EXPECT_EQ(MiniDump::GetMaxMiniDumpCount(), 10u);
  });
}

TEST(MiniDumpPruning, KeepsTheNewestOwnDumpsAndLeavesOtherFilesAlone) {
  TempDir dir;
  const auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::vector<fs::path> own;
  for (int i = 0; i < 12; ++i) {
    // Names out of time order, so only the times decide.
    const fs::path p = dir.path() / MiniDump::BuildDumpFileName("", "qvntool", 2020, 1, 1, 0, 0, 59 - i, 0);
    std::ofstream(p) << i;
    // Must follow the write, which would set the time back to now; the temporary stream above is
    // closed by the end of its statement. File 0 becomes the oldest although its name carries the
    // latest second, 59.
    fs::last_write_time(p, t0 + std::chrono::seconds(i));
    own.push_back(p);
  }
  const fs::path other = dir.path() / "othertool_2020_01_01_00_00_00_000.dmp";
  // Has the right stem but no date and time. Were it counted as a dump, 13 files would be trimmed
  // instead of 12 and number 3 would go as well.
  const fs::path loose = dir.path() / "qvntool.dmp";
  std::ofstream(other) << "x";
  std::ofstream(loose) << "x";
  // Older than all the own dumps, so it would be the first to go if the stem were not compared.
  fs::last_write_time(other, t0 - std::chrono::seconds(10));

  MiniDump::RemoveOldestMiniDump(dir.path().string(), "qvntool", 10);
  // A limit of 10 leaves nine files, which makes room for the dump about to be written: of the 12,
  // numbers 0 to 2 go.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(fs::exists(own[i]), i >= 3) << i;
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(loose));

  // The current folder is never pruned.
  MiniDump::RemoveOldestMiniDump("", "qvntool", 0);
}

struct DescribeCase {
  uint32_t code;
  uint32_t count;
  // What the two words mean depends on the code. For an access violation info0 is 1 for a write
  // and 0 for a read, and info1 is the address; for a failed allocation info0 is the number of
  // bytes asked for.
  uintptr_t info0, info1;
  const char* text;
};

TEST(MiniDumpReport, DescribesEveryKindOfException) {
  const DescribeCase cases[] = {
      {crash::kAccessViolation, 2, 1, 0, "Access violation writing location 0x00000000"},
      {crash::kAccessViolation, 2, 0, 0x1234ABCD, "Access violation reading location 0x1234ABCD"},
      {crash::kIntDivideByZero, 0, 0, 0, "Integer divide by zero"},
      {crash::kStackOverflow, 0, 0, 0, "Stack overflow"},
      {crash::kBreakpoint, 0, 0, 0, "Breakpoint"},
      {crash::kOutOfMemory, 1, 4096, 0, "A new operator failed to allocate 4096 bytes of memory"},
      {crash::kPureCall, 0, 0, 0, "A pure virtual function was called"},
      {crash::kInvalidParameter, 5, 0, 0, "Invalid parameter detected in C run-time function"},
      {crash::kSignalBase | SIGABRT, 0, 0, 0, "Aborted"},
      {0x12345678, 0, 0, 0, "Unknown exception"},
  };
  for (const auto& c : cases) {
    crash::ExceptionRecord rec;
    rec.code = c.code;
    rec.numberParameters = c.count;
    rec.information[0] = c.info0;
    rec.information[1] = c.info1;
    EXPECT_EQ(CMiniDumpHandlerImpl::DescribeException(rec), c.text) << std::hex << c.code;
  }
  // The record carries pointers to wide strings in the order expression, function, file, followed
  // by the line number, while the text names function, file, line and expression. In the table
  // above the leading pointers are null, and the text stops after the general sentence.
  const wchar_t* expr = L"p != nullptr";
  const wchar_t* func = L"fread";
  const wchar_t* file = L"fread.c";
  crash::ExceptionRecord rec;
  rec.code = crash::kInvalidParameter;
  rec.numberParameters = 5;
  rec.information[0] = reinterpret_cast<uintptr_t>(expr);
  rec.information[1] = reinterpret_cast<uintptr_t>(func);
  rec.information[2] = reinterpret_cast<uintptr_t>(file);
  rec.information[3] = 42;
  EXPECT_EQ(CMiniDumpHandlerImpl::DescribeException(rec),
            "Invalid parameter detected in C run-time function fread, file: fread.c, line: 42, expression: p != nullptr");
}

TEST(MiniDumpReport, FindsModulesByAddressAndNamesUnknownOnes) {
  CMiniDumpHandlerImpl impl(nullptr, "toolbox_crash_tests");
  // Fills the list that FindModule searches, so it has to come before the lookups.
  impl.CollectModules();
  ASSERT_GT(impl.Modules().size(), 2u);
  // A function linked into the test program must fall into the program's own module, and getpid
  // further down into the C library's.
  const auto* self = impl.FindModule(reinterpret_cast<uintptr_t>(&ReadFile));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->baseName, "toolbox_crash_tests");
  EXPECT_NE(self->entryPoint, 0u);
  const auto* libc = impl.FindModule(reinterpret_cast<uintptr_t>(&::getpid));
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(libc->baseName.find("libc.so"), std::string::npos);
  // No module covers address 1; the answer must be null and not the nearest module.
  EXPECT_EQ(impl.FindModule(1), nullptr);
}

// The cases that count run in forked children, so each starts from 0 and its increments never
// reach the parent.
int g_callbackCalls = 0;
void CountingCallback(const MiniDump::ExceptionPointers*, void*) { ++g_callbackCalls; }
bool AnswerNo(const char*, const char*) { return false; }

TEST(MiniDumpCreate, SecondDumpIsRefusedWhenMultipleDumpsAreOff) {
  InOwnProcess([] {
    TempDir dir;
    MiniDump::SetPathName(dir.path().string());
    MiniDump::SetMiniDumpCallback(&CountingCallback, nullptr);
    MiniDump::LoadDBGHELP();
    EXPECT_EQ(MiniDump::CreateMiniDump(nullptr), 0);  // Dr. Watson is on by default
    // Multiple dumps are off unless enabled, so no setter is needed for the refusal. The value 1
    // marks it, and the single callback and single file below show that the second call did
    // nothing more.
    EXPECT_EQ(MiniDump::CreateMiniDump(nullptr), 1);
    EXPECT_EQ(g_callbackCalls, 1);
    const auto dumps = Dumps(dir.path());
    ASSERT_EQ(dumps.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(dumps[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = ReadFile(dumps[0]);
    // rfind with position 0 tries the start of the text alone, so this means "begins with".
    EXPECT_EQ(text.rfind("QVNDUMP 1\n", 0), 0u);
    EXPECT_NE(text.find("exception: none"), std::string::npos);
    EXPECT_NE(text.find("modules:"), std::string::npos);
    // The end line closes the dump, so finding it shows that the text was not cut short.
    EXPECT_NE(text.find("\nend\n"), std::string::npos);
  });
}

TEST(MiniDumpCreate, AnsweringNoWritesNothingButStillPrunes) {
  InOwnProcess([] {
    TempDir dir;
    // Dumps are named after the running program, and pruning looks at that stem; with any other
    // stem the ten files would be left alone.
    const auto stem = fs::path(fs::read_symlink("/proc/self/exe")).stem().string();
    for (int i = 0; i < 10; ++i) {
      std::ofstream(dir.path() / MiniDump::BuildDumpFileName("", stem, 2020, 1, 1, 0, 0, i, 0)) << i;
    }
    MiniDump::SetPathName(dir.path().string());
    MiniDump::SetMode(1);
    MiniDump::SetPromptHandler(&AnswerNo);
    MiniDump::SetMiniDumpCallback(&CountingCallback, nullptr);
    MiniDump::LoadDBGHELP();
    // The same 0 as for a dump that was written, so the value cannot tell the two apart; the
    // callback count and the folder do.
    EXPECT_EQ(MiniDump::CreateMiniDump(nullptr), 0);
    EXPECT_EQ(g_callbackCalls, 0);
    // The ten old files are trimmed to nine as if a new dump were coming, and the refusal keeps
    // that one from being written.
    EXPECT_EQ(Dumps(dir.path()).size(), 9u);
  });
}

// A dump folder on a full file system: the file a dump cannot be written to
// is not left behind as an empty dump.
TEST(MiniDumpCreate, ADumpThatFindsNoRoomLeavesNoEmptyFile) {
  TempDir dir;
  const fs::path folder = dir.path() / "full";
  fs::create_directory(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(errno);
  {
    // The block closes the filler, and so flushes it, before the child starts.
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Offers 64 blocks of 4096 bytes, 256 KiB, to a file system of 64 KiB. The stream turns false
    // at the first failed write and ends the loop.
    for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size());
  }
  InOwnProcess([&] {
    MiniDump::SetPathName(folder.string());
    MiniDump::LoadDBGHELP();
    MiniDump::CreateMiniDump(nullptr);
    // Creating an empty file can succeed where no data block is free, so the absence of a dump
    // means that the file was removed again or never made.
    EXPECT_TRUE(Dumps(folder).empty());
  });
  ::umount2(folder.c_str(), MNT_DETACH);
}

struct CrashCase {
  const char* kind;
  int signal;
  const char* reportLine;  // nullptr: the report has no exception line
};

// What a crash_on_purpose run left: its exit status, its one dump, its report.
struct CrashRun {
  // Minus the signal's number when a signal ended the process, for example -SIGABRT.
  int status = 0;
  std::vector<fs::path> dumps;
  // Filled only when the folder holds exactly one dump; a case that leaves several has to pick its
  // own from dumps.
  std::string dump;
  std::string report;
  fs::path dumpFolder;
};

CrashRun Crash(const char* kind, const TempDir& dir, const std::vector<std::string>& extraEnv = {}) {
  CrashRun run;
  const fs::path log = dir.path() / "crash.log";
  run.dumpFolder = dir.path() / "dumps";
  // An existing folder is no error, so a case may fill it with old dumps before calling Crash.
  fs::create_directory(run.dumpFolder);
  std::string kindArg = kind, dumpArg = run.dumpFolder.string(), logArg = log.string();
  char* argv[] = {const_cast<char*>(CRASH_ON_PURPOSE), kindArg.data(), dumpArg.data(), logArg.data(), nullptr};
  // The program gets these variables and extraEnv in place of the test's own environment.
  // handle_segv=0 keeps AddressSanitizer from taking SIGSEGV, so the fault reaches the program's
  // crash handler.
  std::vector<std::string> envText = {"ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0:handle_segv=0",
                                      "PATH=/usr/bin:/bin", "QUORVANE_ROOT=" + dir.root().Root().string(),
                                      "XDG_RUNTIME_DIR=" + dir.root().Runtime().string()};
  envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  // Pointers are taken after the last insertion, because growing envText moves its strings and
  // would leave earlier pointers dangling.
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, CRASH_ON_PURPOSE, nullptr, nullptr, argv, envp.data()), 0);
  // With no child the run keeps status 0 and no dumps, which the callers' expectations turn into
  // failures.
  if (pid <= 0) return run;
  ts::ChildGuard child(pid);
  run.status = child.Wait();
  run.dumps = Dumps(run.dumpFolder);
  if (run.dumps.size() == 1) run.dump = ReadFile(run.dumps[0]);
  if (fs::exists(log)) run.report = ReadFile(log);
  return run;
}

TEST(MiniDumpCrash, ProgramsThatCrashLeaveADumpAndAReport) {
  const CrashCase cases[] = {
      {"segv", SIGSEGV, "Access violation writing location 0x00000000"},
      {"fpe", SIGFPE, ": 0xc0000094 : Integer divide by zero."},
      {"abort", SIGABRT, ": Aborted."},
      {"stack", SIGSEGV, ": Stack overflow."},
      {"thread-stack", SIGSEGV, ": Stack overflow."},
      {"thread-default-stack", SIGSEGV, ": Stack overflow."},
      {"runner-stack", SIGSEGV, ": Stack overflow."},
      {"terminate", SIGABRT, nullptr},
      {"newfail", SIGABRT, "A new operator failed to allocate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // AddressSanitizer's operator new aborts on its own and never calls the new handler.
    if (qvn::testsupport::kUnderAddressSanitizer && std::string(c.kind) == "newfail") continue;
    TempDir dir;
    const CrashRun run = Crash(c.kind, dir);
    // crash_on_purpose enables the abort after the dump, so a SIGSEGV or SIGFPE ends as SIGABRT as
    // well.
    EXPECT_EQ(run.status, -SIGABRT) << "abort after the dump";

    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_TRUE(std::regex_match(run.dumps[0].filename().string(),
                                 std::regex(R"(crash_on_purpose_\d{4}_\d\d_\d\d_\d\d_\d\d_\d\d_\d{3}\.dmp)")))
        << run.dumps[0];
    EXPECT_NE(run.dump.find("backtrace:"), std::string::npos);
    EXPECT_NE(run.dump.find("\nthreads: "), std::string::npos);

    const std::string& report = run.report;
    // The shape comes from the layout set in crash_on_purpose, "%p %c %F %M - %m%n": level,
    // logger, source file, function, message. Renaming the function or its file changes this line.
    EXPECT_NE(report.find("ERROR quorvane.core MiniDumpHandler.cpp MiniDumpHandler - Dump detected in thread with id 0x"),
              std::string::npos) << report;
    EXPECT_NE(report.find("Start of dump analysis"), std::string::npos);
    EXPECT_NE(report.find("Number of loaded modules: "), std::string::npos);
    // The slash before the closing quote is the separator that SetPathName adds.
    EXPECT_NE(report.find("Minidump information was saved in folder '" + run.dumpFolder.string() + "/'."),
              std::string::npos);
    EXPECT_NE(report.find("End of dump analysis"), std::string::npos);
    EXPECT_NE(report.find("LogModulesDetails - "), std::string::npos);
    EXPECT_TRUE(std::regex_search(report, std::regex(R"(LogProcessInfo - [^\n]+ = [0-9][^\n]*)"))) << "process figures";
    if (c.reportLine != nullptr) {
      EXPECT_NE(report.find("Unhandled exception in crash_on_purpose ("), std::string::npos);
      EXPECT_NE(report.find(c.reportLine), std::string::npos) << report.substr(0, 2000);
      EXPECT_NE(report.find("ExceptionRecordCode: 0x"), std::string::npos);
      EXPECT_NE(report.find("LogCallStack - Call stack: "), std::string::npos);
    } else {
      // Reached by the terminate case alone: its report must carry no exception line, no code and
      // no call stack.
      EXPECT_EQ(report.find("Unhandled exception in"), std::string::npos);
      EXPECT_EQ(report.find("ExceptionRecordCode"), std::string::npos);
      EXPECT_EQ(report.find("Call stack: "), std::string::npos);
    }
  }
  (void)environ;
}

TEST(MiniDumpCrash, AReportThatNeverReturnsStillEndsTheProcessByItsSignal) {
  TempDir dir;
  const CrashRun run = Crash("report-hangs", dir);
  // SIGSEGV and not SIGABRT as elsewhere: the report callback never returns, so the abort that
  // would follow it is never reached.
  EXPECT_EQ(run.status, -SIGSEGV) << "ended at the deadline, by the crash's signal";
  ASSERT_EQ(run.dumps.size(), 1u);
  EXPECT_NE(run.dump.find("\nend\n"), std::string::npos) << "the dump was finished first";
}

// The line of the crash program's source that holds MARKER.
int SourceLineOf(const char* marker) {
  std::istringstream in(ReadFile(CRASH_SOURCE));
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find(marker) != std::string::npos) return n;
  }
  return 0;
}

// The dump's entry of the thread named NAME: its header and frame lines.
std::string ThreadEntry(const std::string& dump, const std::string& name) {
  // The quotes around the name and the word after it keep a name from matching as part of a longer
  // one.
  const auto at = dump.find("\"" + name + "\" state ");
  if (at == std::string::npos) return {};
  // For an entry on the very first line rfind finds nothing, and npos + 1 wraps to 0, the start of
  // the text.
  const auto begin = dump.rfind('\n', at) + 1;
  auto end = begin;
  // Moves end from the header's line break over each following line that begins with "  #". A
  // header with frames #0 and #1 gives three lines, without the last line break.
  for (end = dump.find('\n', begin); end != std::string::npos && dump.compare(end + 1, 3, "  #") == 0;) {
    end = dump.find('\n', end + 1);
  }
  return dump.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

TEST(MiniDumpCrash, AFaultOnAWorkerShowsEveryThreadAndTheFaultingSourceLine) {
  TempDir dir;
  const CrashRun run = Crash("worker-segv", dir);
  EXPECT_EQ(run.status, -SIGABRT);
  ASSERT_EQ(run.dumps.size(), 1u);
  // The line is looked up in the source, so the crash program can be edited freely as long as the
  // marker stays on the faulting store.
  const std::string where = std::string("crash_on_purpose.cpp @ Line ") + std::to_string(SourceLineOf("// the faulting line")) + "]";

  // The dump: all three threads, each with name, state, wait channel and stack.
  EXPECT_NE(run.dump.find("\nthreads: 3\n"), std::string::npos) << run.dump;
  const std::string faulter = ThreadEntry(run.dump, "qvn-faulter");
  const std::string blocked = ThreadEntry(run.dump, "qvn-blocked");
  // Linux keeps 15 characters of a thread's name, so the 16 of crash_on_purpose lose the last e.
  const std::string main = ThreadEntry(run.dump, "crash_on_purpos");
  EXPECT_TRUE(std::regex_search(faulter, std::regex(R"(^thread \d+ "qvn-faulter" state R wchan \S+ crashed\n  #0 0x[0-9a-f]{16} crash_on_purpose![^\n]*FaultOnPurpose)")))
      << faulter;
  EXPECT_NE(faulter.find(where), std::string::npos) << faulter;
  // crash_on_purpose holds the fault back until this thread sleeps, so state S is settled by the
  // time of the dump.
  EXPECT_TRUE(std::regex_search(blocked, std::regex(R"(^thread \d+ "qvn-blocked" state S wchan \S*pipe\S*\n  #0 0x[0-9a-f]{16} libc\.so\.6!\S*read)")))
      << blocked;
  EXPECT_NE(blocked.find("crash_on_purpose.cpp @ Line "), std::string::npos) << "the blocked thread's own frame";
  // The state is left open because the worker may fault before the main thread has gone to sleep
  // in join.
  EXPECT_TRUE(std::regex_search(main, std::regex(R"(^thread \d+ "crash_on_purpos" state [A-Z] wchan \S+\n)"))) << main;
  EXPECT_NE(main.find("!main+0x"), std::string::npos) << main;
  EXPECT_EQ(main.find("no stack"), std::string::npos);

  // The report: the call stack starts in the faulting function, with its file and line.
  std::smatch first;
  ASSERT_TRUE(std::regex_search(run.report, first, std::regex(R"(LogCallStack - Call stack: ([^\n]*))"))) << run.report;
  EXPECT_TRUE(std::regex_search(first[1].str(), std::regex(R"(^crash_on_purpose![^\n]*FaultOnPurpose\(int volatile\*\)[^\n]*\+0x[0-9a-f]+ \[/\S+/)")))
      << first[1];
  EXPECT_NE(first[1].str().find(where), std::string::npos) << first[1];
  EXPECT_EQ(run.report.find("Call stack: crash_on_purpose!main+0x"), std::string::npos) << "only the faulting thread's stack";
}

TEST(MiniDumpCrash, AFaultWhileTheAllocatorIsLockedLeavesAWholeDumpInLocalTimeAndTrimsTheFolder) {
  TempDir dir;
  const fs::path folder = dir.path() / "dumps";
  fs::create_directory(folder);
  // Eleven older dumps: the new one stays with the nine newest.
  const auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::vector<fs::path> old;
  for (int i = 0; i < 11; ++i) {
    old.push_back(folder / MiniDump::BuildDumpFileName("", "crash_on_purpose", 2020, 1, 1, 0, 0, 30 - i, 0));
    std::ofstream(old.back()) << i;
    fs::last_write_time(old.back(), t0 + std::chrono::seconds(i));
  }
  // Without per-thread caches and with one arena every allocation of the
  // crashed thread waits for the lock the other thread holds.
  const CrashRun run = Crash("malloc-locked", dir,
                             {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.arena_max=1", "TZ=QVN-5:45"});
  // The report waits for the allocator until the deadline ends the process.
  EXPECT_TRUE(run.status == -SIGSEGV || run.status == -SIGABRT) << run.status;
  ASSERT_EQ(run.dumps.size(), 10u);
  // Of 11 old dumps numbers 0 and 1 go; the nine left and the new one make the limit of 10.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(fs::exists(old[i]), i >= 2) << i;
  fs::path fresh;
  for (const auto& d : run.dumps) {
    // Both paths are built from the same folder, so comparing them as they are is enough to find
    // the new one.
    if (std::find(old.begin(), old.end(), d) == old.end()) fresh = d;
  }
  ASSERT_FALSE(fresh.empty());
  // run.dump is empty here, since the folder holds more than one dump.
  const std::string dump = ReadFile(fresh);
  EXPECT_EQ(dump.rfind("QVNDUMP 1\n", 0), 0u);
  EXPECT_NE(dump.find("exception code: 0xc0000005"), std::string::npos);
  // (AddressSanitizer's malloc_stats is its own and takes no lock.)
  if (!qvn::testsupport::kUnderAddressSanitizer) {
    EXPECT_NE(ThreadEntry(dump, "qvn-heaplock").find("malloc_stats"), std::string::npos) << dump;
  }
  EXPECT_NE(dump.find("\nend\n"), std::string::npos) << "the whole dump";

  // The name gives the local time of the zone (5:45 east of UTC) when the file was written.
  std::smatch m;
  const std::string name = fresh.filename().string();
  ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(crash_on_purpose_(\d{4})_(\d\d)_(\d\d)_(\d\d)_(\d\d)_(\d\d)_\d{3}\.dmp)")))
      << name;
  struct tm named {};
  named.tm_year = std::stoi(m[1]) - 1900;
  named.tm_mon = std::stoi(m[2]) - 1;
  named.tm_mday = std::stoi(m[3]);
  named.tm_hour = std::stoi(m[4]);
  named.tm_min = std::stoi(m[5]);
  named.tm_sec = std::stoi(m[6]);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // timegm reads the local time in the name as if it were UTC, so the difference to the file's
  // time is the zone's offset. Written at 12:00:00 UTC, the name says 17:45:00 and the shift is
  // 20700 seconds; the 30 seconds allow for the time between naming the file and the last write to
  // it.
  const long long shift = static_cast<long long>(::timegm(&named)) - st.st_mtim.tv_sec;
  EXPECT_LE(std::llabs(shift - (5 * 3600 + 45 * 60)), 30) << name;
}

}  // namespace
