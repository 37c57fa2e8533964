// The fxconfig tool as a process: parameters in, parameters out, a picture.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Runs the fxconfig program as a child process and judges it by its exit code, its standard output
// and the picture it writes. Each test builds a command line, passes it to RunTool and checks the
// result. Files go to the temporary folder under names with the process id, so that test runs side
// by side do not collide.
struct CRun {
  int code = -1;
  std::string out;
};

// The command goes through the shell, so quotes in the arguments are the shell's and a path with
// spaces would be split. Error output is dropped. The code stays -1 if the pipe cannot be opened.
CRun RunTool(const std::string& arguments, const std::string& tool = QVN_FXCONFIG) {
  const std::string command = "QT_QPA_PLATFORM=offscreen " + tool + " " + arguments + " 2>/dev/null";
  CRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // Waits for the child to end. The output is read to its end first, so a child with much to print
  // is not cut off.
  const int status = pclose(pipe);
  // The exit status has a meaning only after a normal exit; anything else becomes -1, which no
  // test expects.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(FxConfig, ScreenshotAndTheBoxsParameters) {
  const auto png = std::filesystem::temp_directory_path() / ("fxconfig_test_" + std::to_string(getpid()) + ".png");
  const CRun run = RunTool("Blur --xml '<config><amount>12.34</amount><feather>4</feather></config>' --screenshot " +
                       png.string());
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("<amount>12.3</amount><size>61</size><feather>4</feather>"), std::string::npos) << run.out;
  std::ifstream in(png, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  // The letters follow the signature's first byte. If the file is missing, the buffer stays zero
  // and the comparison fails.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  std::filesystem::remove(png);
}

TEST(FxConfig, RefusedInput) {
  struct Case {
    const char* arguments;
    int code;
  };
  // Code 2 answers a command line that is itself refused, such as a name with a path, no name or
  // an unknown option. Code 1 answers a plain one whose XML or plug-in cannot be used.
  for (const Case& c : {Case{"Blur --xml '<config>'", 1}, Case{"NoSuchPlugin", 1}, Case{"../Blur", 2},
                        Case{"", 2}, Case{"Blur --bogus", 2}}) {
    const CRun run = RunTool(c.arguments);
    EXPECT_EQ(run.code, c.code) << c.arguments;
    EXPECT_EQ(run.out.find("<config>"), std::string::npos) << c.arguments << ": " << run.out;
  }
}

// The effects are looked for beside the tool (then in the data root's
// folder): a copy of it elsewhere finds those beside the copy only.
TEST(FxConfig, EffectsComeFromBesideTheTool) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("fxconfig_copy_" + std::to_string(getpid()));
  fs::create_directories(dir / "plugins");
  fs::create_directories(dir / "data");
  fs::copy_file(QVN_FXCONFIG, dir / "fxconfig");
  const std::string png = (dir / "box.png").string();
  const std::string arguments = "Blur --plugins " + (dir / "data").string() + " --screenshot " + png;
  // Neither folder holds an effect yet, so this run must fail. The link made next is the only
  // difference from the second run.
  EXPECT_EQ(RunTool(arguments, (dir / "fxconfig").string()).code, 1);
  fs::create_symlink(fs::path(QVN_FXCONFIG).parent_path() / "plugins" / "Blur.so", dir / "plugins" / "Blur.so");
  EXPECT_EQ(RunTool(arguments, (dir / "fxconfig").string()).code, 0);
  EXPECT_TRUE(fs::exists(png));
  // Removes the link itself, not the plug-in it points to.
  fs::remove_all(dir);
}

}  // namespace
