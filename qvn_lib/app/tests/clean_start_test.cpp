// A first start on the installation values of a single machine (what
// scripts/run.sh writes), from a folder that holds tables of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "qvn_lib/app/tests/program_waits.h"
#include "mediavocab/codes/StatusTable.h"
#include "sim/testpeers/peer_process.h"
#include "sim/testpeers/program_ports.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using qvn::platform::RegHive;
using qvn::platform::Registry;
using qvn::testpeers::PeerProcess;
using qvn::testsupport::ReadFile;

namespace {

using program_test::WaitForText;

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.find(part) != std::string::npos) out.push_back(line);
    at = end + 1;
  }
  return out;
}

std::string Table(const std::string& entries) {
  return std::string("<?xml version=\"1.0\"?><Statuses xmlns:v=\"") + qvn::kStatusNamespace + "\">" + entries +
         "</Statuses>";
}

TEST(CleanStart, LogsNoErrorKeepsTheCountersOffTheConsoleAndReadsOnlyTheDataFolder) {
  qvn::testsupport::ScopedRoot root;
  const fs::path program(QVN_PROGRAM);
  Registry reg;
  auto imported = reg.Import(ReadFile(program.parent_path() / "Quorvane-install.reg"),
                             qvn::platform::RegMergeMode::KeepExisting);
  ASSERT_TRUE(imported) << imported.message();
  auto key = reg.OpenKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane");
  ASSERT_TRUE(key) << "the installation file creates the program's key: " << key.message();
  // Free now; should another process take one first, the program moves on.
  ASSERT_TRUE(key->SetDword("SOAP Config Port", qvn::testpeers::FreeLoopbackPort()));
  ASSERT_TRUE(key->SetDword("SOAP Job Port", qvn::testpeers::FreeLoopbackPort()));
  ASSERT_TRUE(key->SetDword("MonitoringFreqInMs", 50));

  // Tables in the folder the program is started from, which it must not read.
  const fs::path cwd = root.Dir().File("cwd");
  fs::create_directories(cwd);
  qvn::testsupport::WriteFile(cwd / "Vrk_Status.xml",
                              Table("<v:Status internalCode='5507'><v:Brief>current folder</v:Brief></v:Status>"
                                    "<v:Status internalCode='5508'><v:Brief>current folder</v:Brief></v:Status>"));
  qvn::testsupport::WriteFile(cwd / "Qvn_Status.xml", "<broken");

  const fs::path console = root.Dir().File("console.txt");
  const fs::path log = root.Root() / "C" / "Quorvane" / "Quorvane.log";
  PeerProcess::Options options({QVN_PROGRAM, "NoGUI", "DnD"});
  options.workDir = cwd;
  options.logFile = console;
  auto running = PeerProcess::Start(options);
  const auto read = [&console] {
    std::error_code ec;
    return fs::exists(console, ec) ? ReadFile(console) : std::string();
  };
  ASSERT_NE(qvn::testpeers::WaitForBoundServicePort(running, read, "ConfigServer",
                                                    std::chrono::steady_clock::now() + std::chrono::seconds(60)),
            0)
      << read();
  ASSERT_TRUE(WaitForText(log, "Configurator status: not configured")) << ReadFile(console);
  ASSERT_TRUE(WaitForText(log, "[quorvane.monitoring] time=")) << ReadFile(log);
  EXPECT_EQ(running.Stop(std::chrono::milliseconds(10000)), 0);

  const std::string text = ReadFile(log);
  // Up to the request to end: what the start-up logged.
  const std::string start = text.substr(0, text.find("Exit requested by a signal"));
  // Errors: only the two of a machine without the optional transfer manager
  // and without the TCP/IP interface keys. Warnings: only the web servers'
  // start-up lines, which go to the log at that level.
  const std::string errors[] = {"Failed to load ROVEVOdir.dll : ERROR CODE ", "Failed to RegOpenKeyEx Interfaces"};
  for (const auto& line : LinesWith(start, " ERROR [")) {
    const bool known = std::any_of(std::begin(errors), std::end(errors),
                                   [&](const std::string& e) { return line.find(e) != std::string::npos; });
    EXPECT_TRUE(known) << line;
  }
  for (const std::string& e : errors) {
    const auto lines = LinesWith(start, e);
    ASSERT_EQ(lines.size(), 1u) << e << "\n" << start;
    EXPECT_NE(lines[0].find(" ERROR ["), std::string::npos) << lines[0];
  }
  for (const auto& line : LinesWith(start, " WARN ")) EXPECT_NE(line.find("] Webserver original port "), std::string::npos) << line;
  // The hook table is for the developers: off the INFO level.
  EXPECT_TRUE(LinesWith(start, "] Hook ").empty()) << start;
  EXPECT_NE(start.find("Serial Number [12000]"), std::string::npos) << "the first start reads the installation values";
  EXPECT_LE(LinesWith(start, "uuidd").size(), 1u);
  EXPECT_LE(LinesWith(start, "Can't register Bonjour").size(), 1u);

  const auto counters = LinesWith(text, "[quorvane.monitoring]");
  ASSERT_FALSE(counters.empty());
  for (const auto& line : counters) EXPECT_NE(line.find(" DEBUG "), std::string::npos) << line;
  EXPECT_EQ(ReadFile(console).find("quorvane.monitoring"), std::string::npos);

  // One line for each table of the data folder (the job statuses and the
  // program's own); none of them the two rows of the current folder's table.
  const auto found = LinesWith(start, "] Status.");
  ASSERT_EQ(found.size(), 2u) << start;
  for (const auto& line : found) EXPECT_EQ(line.find("Found [2] Status."), std::string::npos) << line;
  EXPECT_EQ(start.find("Failed to open"), std::string::npos) << start;
  EXPECT_EQ(start.find(cwd.string()), std::string::npos) << start;
}

}  // namespace
