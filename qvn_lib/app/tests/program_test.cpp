// The program as started by scripts/run.sh, in a private data root and
// runtime folder, driven over its configuration service with curl.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/registry/registry.h"
#include "qvn_lib/app/tests/program_waits.h"
#include "sim/testpeers/loopback_socket.h"
#include "sim/testpeers/peer_process.h"
#include "sim/testpeers/program_ports.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using qvn::platform::RegHive;
using qvn::platform::Registry;
using qvn::testpeers::PeerProcess;
using qvn::testsupport::ReadFile;
using qvn::testsupport::RunCommand;

namespace {

// A file of this name in the log folder tells the next start to delete that folder. A remote
// shutdown leaves it; an end by signal does not.
constexpr const char* kMarker = "___thisFolderWillBeDeletedAtNextQuorvaneStartup___";

// Declares the prefixes e and c once, so the bodies passed in can use c: without a declaration of
// their own.
std::string Envelope(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                     "xmlns:c=\"http://www.vrksystems.example/XMLSchema/QvnConfig/\"><e:Body>") +
         body + "</e:Body></e:Envelope>";
}

// Only the host name varies between calls; it is what the program compares to tell one
// configurator from another.
std::string ConfigureBody(const std::string& host) {
  return "<c:Configure><c:request><c:MorvicHostName>" + host +
         "</c:MorvicHostName><c:EnableRetry>true</c:EnableRetry>"
         "<c:FileReader>false</c:FileReader><c:FileWriter>true</c:FileWriter><c:IPRetry>3</c:IPRetry>"
         "<c:IPRetryTimeout>2000</c:IPRetryTimeout><c:SchemaVersion>1.04.00</c:SchemaVersion>"
         "<c:MaxLogSize>10</c:MaxLogSize><c:MaxTransferRate>50</c:MaxTransferRate><c:QTRef>false</c:QTRef>"
         "<c:ReportingFrequency>60</c:ReportingFrequency><c:ReportingGroup>G</c:ReportingGroup>"
         "<c:ReportingNickname>N</c:ReportingNickname><c:ReportingSoapUri>https://center/notify</c:ReportingSoapUri>"
         "</c:request></c:Configure>";
}

// Posts a SOAP 1.1 request to the configuration service; the answer body.
std::string Post(uint16_t port, const std::string& body, const std::string& from = "127.0.0.1") {
  // The request goes in through standard input ("@-"), and --interface sets the address it comes
  // from, which lets one machine play two configurators. Without -f, curl still prints the body of
  // an HTTP error, so SOAP faults reach the caller as text.
  auto r = RunCommand({"curl", "-s", "-S", "--max-time", "20", "--interface", from, "-H",
                       "Content-Type: text/xml; charset=utf-8", "--data-binary", "@-",
                       "http://127.0.0.1:" + std::to_string(port) + "/Services/Morvic/ConfigServer"},
                      Envelope(body));
  EXPECT_TRUE(r.started) << "curl is missing";
  // With -s -S curl stays quiet except for errors. Adding them to the answer makes a refused
  // connection show up in the message of the failing check.
  return r.out + r.err;
}

// Uses the prefixes xsi and entities, which are declared only in the envelope that PostTransfer
// builds, so it is not valid XML by itself.
constexpr const char* kOp1aFormat =
    "<Format xsi:type=\"entities:FormatFileWrapperProfile\"><VrkWrapper xsi:type=\"MXFOP1aWrapper\"/></Format>";

// The tests check that a job is taken, not that it runs, so the file need not exist.
constexpr const char* kFileSource =
    "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
    "location=\"C:/media/missing.mxf\"/></Source>";

// Posts a Transfer (by default of a file to MXF OP1a) to the job service;
// the answer body.
std::string PostTransfer(uint16_t port, int64_t jobId, const std::string& format = kOp1aFormat,
                         const std::string& source = kFileSource) {
  // The format and source are pasted in as raw XML, so callers must pass well-formed elements. The
  // job id comes back in the program's log, as in "(jobId=2)", which ties a log line to its
  // request.
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<e:Body><qs:Transfer xmlns:qs=\"http://www.vrksystems.example/XMLSchema/Quorvane/Services/\"><qs:job "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:qvn=\"http://www.vrksystems.example/XMLSchema/"
      "Quorvane/\" xmlns:entities=\"http://www.vrksystems.example/XMLSchema/Entities/\" xsi:type=\"qvn:TransferJob\">"
      "<CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime><Agents><Agent xsi:type=\"entities:JobInitiator\">"
      "<Name>t</Name><MachineName>m</MachineName></Agent></Agents>" + source + "<Dests><Dest "
      "xsi:type=\"entities:DestFile\" path=\"C:/out\">" + format + "</Dest></Dests></qs:job><qs:jobId>" +
      std::to_string(jobId) +
      "</qs:jobId><qs:maxRunningDestinations>1</qs:maxRunningDestinations><qs:maxTranscodingDestinations>1"
      "</qs:maxTranscodingDestinations></qs:Transfer></e:Body></e:Envelope>";
  auto r = RunCommand({"curl", "-s", "-S", "--max-time", "20", "-H", "Content-Type: text/xml; charset=utf-8",
                       "--data-binary", "@-", "http://127.0.0.1:" + std::to_string(port) + "/Services/Morvic/JobServer"},
                      body);
  EXPECT_TRUE(r.started) << "curl is missing";
  return r.out + r.err;
}

using program_test::WaitForText;

// Counts copies that do not overlap, as each search resumes after the last match: "aa" occurs
// twice in "aaaa". The text searched for must not be empty, or the search would never move on.
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Waits until the file holds more than `before` copies of the text: a log
// the earlier runs wrote to already holds their lines.
bool WaitForAnotherText(const fs::path& path, const std::string& text, size_t before) {
  // 400 rounds of 25 ms give about 10 s, plus the time spent reading. The file may not exist yet,
  // and the error_code overload turns a failed lookup into another round instead of an exception.
  for (int i = 0; i < 400; ++i) {
    std::error_code ec;
    if (fs::exists(path, ec) && CountOf(ReadFile(path), text) > before) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

class Program : public ::testing::Test {
 protected:
  // Runs before each test, when the fixture's private root already exists. The registry values
  // must be written before Start, since the program is to find its ports and allowed clients
  // there.
  void SetUp() override {
    ASSERT_TRUE(qvn::testsupport::HaveProgram("curl"));
    Registry reg;
    auto key = reg.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane");
    ASSERT_TRUE(key);
    // Asked ports, free now: should another process take one first, the
    // program moves on by itself and Start reads the port it bound.
    ASSERT_TRUE(key->SetDword("SOAP Config Port", qvn::testpeers::FreeLoopbackPort()));
    ASSERT_TRUE(key->SetDword("SOAP Job Port", qvn::testpeers::FreeLoopbackPort()));
    // 127.0.0.2 stands for a second configurator machine.
    ASSERT_TRUE(key->SetMultiString("SOAP Allowed Clients", {"127.0.0.1", "127.0.0.2"}));
    logFolder = root.Root() / "C" / "Quorvane";
  }

  // Starts the program with its output in LOG_NAME (a new file for each
  // start); PORT and JOB_PORT become the ports its services bound.
  PeerProcess Start(std::vector<std::string> args, const std::string& logName = "out.txt",
                    const fs::path& program = QVN_PROGRAM) {
    // By convention the first argument is the program's own path.
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    PeerProcess::Options options(argv);
    // The bound ports are looked up in this output, so a second start in the same test passes
    // another name to keep clear of the first one's lines.
    options.logFile = root.Dir().File(logName);
    PeerProcess started = PeerProcess::Start(options);
    const fs::path console = options.logFile;
    // Gives an empty text until the program has created its output, so the search for the ports
    // can begin at once.
    const auto read = [console] {
      std::error_code ec;
      return fs::exists(console, ec) ? ReadFile(console) : std::string();
    };
    // The job service starts first, then the configuration service.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Both searches share one deadline: the two services together have 60 s, not 60 s each.
    jobPort = qvn::testpeers::WaitForBoundServicePort(started, read, "JobServer", end);
    port = qvn::testpeers::WaitForBoundServicePort(started, read, "ConfigServer", end);
    // An exception rather than an ASSERT, which would not compile in a function that returns a
    // value. GoogleTest reports it as a failure, with the program's output in the text.
    if (jobPort == 0 || port == 0) throw std::runtime_error("the program bound no SOAP service:\n" + read());
    return started;
  }

  // As a member of the fixture it outlives the PeerProcess objects, which are locals of the test
  // bodies.
  qvn::testsupport::ScopedRoot root;
  // Both ports are overwritten by each Start, so after a second start they belong to the new
  // process.
  uint16_t port = 0;     // the configuration service's
  uint16_t jobPort = 0;  // the job service's
  fs::path logFolder;
};

TEST_F(Program, JobServiceStartsFirstAndWaitsForTheConfiguration) {
  // The asked job port is another process's: the program takes a higher one
  // and the requests go there, not to the stranger.
  const int stranger = qvn::testpeers::ListenOnLoopback(0);
  ASSERT_GE(stranger, 0);
  // The listening socket is held to the end of the test; closing it earlier would free the port,
  // and the program could then simply bind it.
  const uint16_t taken = qvn::testpeers::LocalPort(stranger);
  {
    Registry reg;
    auto key = reg.OpenKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane");
    // Replaces the free port that SetUp asked for.
    ASSERT_TRUE(key && key->SetDword("SOAP Job Port", taken));
  }
  auto program = Start({"NoGUI"});
  EXPECT_NE(jobPort, taken);
  const fs::path log = logFolder / "Quorvane.log";
  ASSERT_TRUE(WaitForText(log, "Configurator status: not configured")) << ReadFile(root.Dir().File("out.txt"));
  // Job 1 is posted before any Configure request and must be refused with an explanation; job 2 is
  // the same transfer after it and must be taken.
  const std::string early = PostTransfer(jobPort, 1);
  EXPECT_NE(early.find("30007"), std::string::npos) << early;
  EXPECT_NE(early.find("Quorvane cannot process SOAP jobs before receiving remote configuration"), std::string::npos)
      << early;
  const std::string configured = Post(port, ConfigureBody("quadrel-a"));
  ASSERT_NE(configured.find("ConfigureResponse"), std::string::npos) << configured;
  const std::string accepted = PostTransfer(jobPort, 2);
  EXPECT_NE(accepted.find("TransferResponse"), std::string::npos) << accepted;
  // The program is stopped before its log is examined, so the text read is complete.
  EXPECT_EQ(program.Stop(std::chrono::milliseconds(10000)), 0);
  const std::string text = ReadFile(log);
  const auto jobStart = text.find("StartService on port " + std::to_string(jobPort));
  const auto configStart = text.find("StartService on port " + std::to_string(port));
  ASSERT_NE(jobStart, std::string::npos) << text;
  ASSERT_NE(configStart, std::string::npos) << text;
  // Both lines are in one log, so the smaller offset is the earlier event.
  EXPECT_LT(jobStart, configStart);
  EXPECT_NE(text.find("Job_Transfer request scheduled ---> return SOAP_OK (jobId=2)"), std::string::npos);
  ::close(stranger);
}

// A transfer to an encoder profile (a transcode job) and an EDL backup job
// are taken; start-up lists the hooks that serve them.
TEST_F(Program, TranscodeAndEdlBackupJobsAreTakenWhenPosted) {
  const fs::path log = logFolder / "Quorvane.log";
  // The hook table is logged at DEBUG: a copy of the program whose data
  // folder holds a logging configuration that shows it.
  const fs::path copy = root.Root() / "bin" / "Quorvane";
  fs::create_directories(copy.parent_path());
  fs::copy_file(QVN_PROGRAM, copy);
  // The copy runs from a folder of its own, so the status tables that lie beside the original go
  // along with it.
  for (const char* table : {"Vrk_Status.xml", "Qvn_Status.xml"})
    fs::copy_file(fs::path(QVN_PROGRAM).parent_path() / table, copy.parent_path() / table);
  // Both appenders are needed: the file one writes the log this test waits on, the console one
  // keeps lines in the output that Start searches for the ports. Debug level is set for the
  // "quorvane" loggers only. Their events still reach the root's appenders, because log4j checks
  // the level of the logger that was called, not that of the root.
  qvn::testsupport::WriteFile(
      copy.parent_path() / "QvnLogConfig.xml",
      "<?xml version=\"1.0\"?><log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">"
      "<appender name=\"file\" class=\"org.apache.log4j.FileAppender\"><param name=\"File\" value=\"" +
          log.string() +
          "\"/><param name=\"Append\" value=\"true\"/><layout class=\"org.apache.log4j.PatternLayout\">"
          "<param name=\"ConversionPattern\" value=\"%d{ISO8601} %-5p [%t] [%c] %m%n\"/></layout></appender>"
          "<appender name=\"console\" class=\"org.apache.log4j.ConsoleAppender\">"
          "<layout class=\"org.apache.log4j.PatternLayout\"><param name=\"ConversionPattern\" value=\"%-5p [%c] %m%n\"/>"
          "</layout></appender><logger name=\"quorvane\"><level value=\"debug\"/></logger>"
          "<root><level value=\"info\"/><appender-ref ref=\"file\"/><appender-ref ref=\"console\"/></root>"
          "</log4j:configuration>");
  auto program = Start({"NoGUI"}, "out.txt", copy);
  ASSERT_TRUE(WaitForText(log, "Configurator status: not configured")) << ReadFile(root.Dir().File("out.txt"));
  // Without a configuration, both jobs below would be refused with 30007.
  ASSERT_NE(Post(port, ConfigureBody("quadrel-a")).find("ConfigureResponse"), std::string::npos);
  // Only the format differs from the default transfer, so it must be the encoder profile that
  // makes this a transcode job.
  const std::string transcode =
      PostTransfer(jobPort, 3, "<Format xsi:type=\"entities:FormatFileEncoderProfile\"/>");
  EXPECT_NE(transcode.find("TransferResponse"), std::string::npos) << transcode;
  // Here the format stays the default and the source changes: an edit list with a single edit
  // replaces the media file.
  const std::string edl =
      PostTransfer(jobPort, 4, kOp1aFormat,
                   "<Source xsi:type=\"entities:SourceEDL\"><vrkedl:edl version=\"1\" "
                   "xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\"><vrkedl:edit type=\"timeline\">"
                   "<vrkedl:editinfo><vrkedl:name>cut</vrkedl:name><vrkedl:varid>var-edl</vrkedl:varid><vrkedl:umid>"
                   "EDL00001</vrkedl:umid></vrkedl:editinfo><vrkedl:reftimecode>10:00:00:00</vrkedl:reftimecode>"
                   "<vrkedl:duration>100</vrkedl:duration></vrkedl:edit></vrkedl:edl><BackupMode>Long</BackupMode>"
                   "</Source>");
  EXPECT_NE(edl.find("TransferResponse"), std::string::npos) << edl;
  EXPECT_EQ(program.Stop(std::chrono::milliseconds(10000)), 0);
  const std::string text = ReadFile(log);
  // These lines tie each hook to the function that filled it, so renaming such a function or
  // rewording the message breaks the checks.
  EXPECT_NE(text.find("Hook filled ProgramContext::makeDecoder <- VideoDecoderExUtils::MakeVideoDecoderEx"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Hook filled ProgramContext::makeEncoder <- MakeFrameEncoder"), std::string::npos) << text;
  EXPECT_NE(text.find("Hook filled processor of transcode jobs (11) <- AddTranscodeProcessor"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Hook filled processor of EDL backup jobs (12) <- AddEdlBackupProcessor"), std::string::npos)
      << text;
  // An answer to the client alone would not show that the job was queued; this line does so for
  // the EDL job.
  EXPECT_NE(text.find("request scheduled ---> return SOAP_OK (jobId=4)"), std::string::npos) << text;
}

TEST_F(Program, HeadlessRunServesConfigurationAndEndsOnSigterm) {
  auto program = Start({"NoGUI", "DnD"});
  const fs::path log = logFolder / "Quorvane.log";
  ASSERT_TRUE(WaitForText(log, "Configurator status: not configured")) << ReadFile(root.Dir().File("out.txt"));
  const std::string text = ReadFile(log);
  // Finds a line that ends in at least 106 asterisks; a longer row would match too.
  EXPECT_NE(text.find(std::string(106, '*') + "\n"), std::string::npos);
  EXPECT_NE(text.find("Quorvane v3.2.7.119 [ZOK v.5.2.7.135]"), std::string::npos);
  EXPECT_NE(text.find("[quorvane.version] Quorvane v3.2.7.119 - Serial Number ["), std::string::npos) << text;
  // This text must not appear: npos is the passing result here.
  EXPECT_EQ(text.find("m_soapServer empty."), std::string::npos);
  EXPECT_TRUE(fs::exists(logFolder / "Quorvane.Others.log"));
  EXPECT_TRUE(fs::exists(logFolder / "VrkMXF.log"));
  {
    Registry reg;
    auto key = reg.OpenKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane");
    ASSERT_TRUE(key);
    // The program records the folder it was started from, with a slash at the end: /x/Quorvane
    // gives "/x/".
    EXPECT_EQ(key->ReadString("Install Folder", ""), fs::path(QVN_PROGRAM).parent_path().string() + "/");
  }
  // No job has run yet, so the file must be exactly its header line. Adding or reordering columns
  // means changing this text too.
  EXPECT_EQ(ReadFile(logFolder / "Quorvane.csv"),
            "StartDate;StopDate;HostName;Version;Serial;RunningMode;JobId;JobType;Status;JobRate;StatusCode;"
            "ErrorMsg;Source;TrainSrc;Destination;Duration\n");

  // Matching only ">true</" leaves the name and prefix of the answer's element open.
  EXPECT_NE(Post(port, "<c:IsAlive/>").find(">true</"), std::string::npos);
  const std::string configured = Post(port, ConfigureBody("quadrel-a"));
  EXPECT_NE(configured.find("ConfigureResponse"), std::string::npos) << configured;
  EXPECT_TRUE(WaitForText(log, "Configurator status: Connected to Quadrel [ quadrel-a ]"));
  const std::string other = Post(port, ConfigureBody("quadrel-b"), "127.0.0.2");
  EXPECT_NE(other.find("30009"), std::string::npos) << other;
  EXPECT_NE(other.find("Expected [quadrel-a]"), std::string::npos) << other;

  // A second start is refused while the first runs, and leaves it running.
  auto second = RunCommand({QVN_PROGRAM, "NoGUI", "DnD"});
  // RunCommand returned, so the second process ended by itself; the IsAlive request below shows
  // that the first still serves.
  EXPECT_EQ(second.status, 1);
  EXPECT_NE((second.out + second.err).find("Application is already running."), std::string::npos);
  EXPECT_NE(Post(port, "<c:IsAlive/>").find(">true</"), std::string::npos);

  // A clean end within 10 s gives exit code 0; the log is read afterwards, when nothing more is
  // added.
  EXPECT_EQ(program.Stop(std::chrono::milliseconds(10000)), 0);
  const std::string end = ReadFile(log);
  const auto signal = end.find("Exit requested by a signal");
  // The search starts at the signal line, so a StopService logged earlier does not count. If that
  // line is missing it starts at 0, and the assertion below reports the gap.
  const auto stop = end.find("StopService", signal == std::string::npos ? 0 : signal);
  const auto ended = end.find("Quorvane ended");
  ASSERT_NE(signal, std::string::npos) << end;
  EXPECT_NE(stop, std::string::npos);
  EXPECT_LT(stop, ended);
  // Without the marker the next start must keep this folder, which the second half of the test
  // relies on.
  EXPECT_FALSE(fs::exists(logFolder / kMarker));
  // The logs stay for the next start, whose own line is waited for (the
  // first run's is there already: a stop sent before the second has its
  // signal handling would kill it).
  const size_t before = CountOf(ReadFile(log), "Configurator status: not configured");
  auto again = Start({"NoGUI", "DnD"}, "again.txt");
  ASSERT_TRUE(WaitForAnotherText(log, "Configurator status: not configured", before));
  // A line of the first run, still there after the second start: the log was appended to, not
  // replaced.
  EXPECT_NE(ReadFile(log).find("Exit requested by a signal"), std::string::npos);
  EXPECT_EQ(again.Stop(std::chrono::milliseconds(10000)), 0);
}

// A remote shutdown leaves the marker; the next start deletes that log
// folder only, before its own logs are opened.
TEST_F(Program, RemoteShutdownMarksTheLogFolderForDeletion) {
  // A folder next to the log folder, to show that the deletion does not reach beyond its target.
  const fs::path neighbour = root.Root() / "C" / "Other";
  fs::create_directories(neighbour);
  std::ofstream(neighbour / "keep.txt") << "x";

  auto program = Start({"NoGUI", "DnD"});
  const fs::path log = logFolder / "Quorvane.log";
  ASSERT_TRUE(WaitForText(log, "Configurator status: not configured"));
  // A file the program knows nothing of. Its disappearance later shows that the whole folder was
  // deleted, not just the program's own logs.
  std::ofstream(logFolder / "old.txt") << "old";

  Registry reg;
  auto machine = reg.OpenKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Quorvane");
  ASSERT_TRUE(machine);
  // The test never sets this code, so it is read once the program is up. A missing value reads as
  // 0, which the next check turns into a failure before a useless shutdown request is sent.
  const uint64_t code = machine->ReadQword("Shutdown Security Code", 0);
  ASSERT_NE(code, 0u);
  const std::string answer = Post(port, "<c:Shutdown><c:SecurityCode>" + std::to_string(code) +
                                            "</c:SecurityCode></c:Shutdown>");
  EXPECT_NE(answer.find("ShutdownResponse"), std::string::npos) << answer;
  // Waiting for this line before calling Stop shows that the request alone ended the program.
  ASSERT_TRUE(WaitForText(log, "Quorvane ended")) << ReadFile(log);
  EXPECT_EQ(program.Stop(std::chrono::milliseconds(10000)), 0);
  // The comparison is exact: no line break follows the word.
  EXPECT_EQ(ReadFile(logFolder / kMarker), "gloup");

  auto next = Start({"NoGUI", "DnD"}, "next.txt");
  ASSERT_TRUE(WaitForText(log, "Configurator status: not configured"));
  EXPECT_FALSE(fs::exists(logFolder / kMarker));
  EXPECT_FALSE(fs::exists(logFolder / "old.txt"));
  // The first run's last line is gone, so the log is a new file and not the old one continued.
  EXPECT_EQ(ReadFile(log).find("Quorvane ended"), std::string::npos);
  EXPECT_EQ(ReadFile(neighbour / "keep.txt"), "x");
  EXPECT_EQ(next.Stop(std::chrono::milliseconds(10000)), 0);
}

// The transfer-manager library is bound at start-up from the installed
// plug-ins; without it the program runs on with the error line.
TEST_F(Program, StartUpBindsTheTransferManagerLibraryOfThePlugins) {
  // The message names the library as .dll although the file on disk is a .so. The same text is
  // checked for absence in the first run and for presence in the second.
  const std::string failed = "Failed to load ROVEVOdir.dll : ERROR CODE 2";
  const fs::path log = logFolder / "Quorvane.log";
  const fs::path plugins = root.Root() / "plugins";
  fs::create_directories(plugins);
  fs::copy_file(QVN_TM_PLUGIN, plugins / "ROVEVOdir.so");
  {
    // The scope ends the first run before the library is removed.
    auto program = Start({"NoGUI", "DnD"});
    ASSERT_TRUE(WaitForText(log, "Configurator status: not configured")) << ReadFile(root.Dir().File("out.txt"));
    EXPECT_EQ(program.Stop(std::chrono::milliseconds(10000)), 0);
    // This also prepares the second run, which adds to the same log: since the text is absent now,
    // finding it later can only be the second run's doing.
    EXPECT_EQ(ReadFile(log).find(failed), std::string::npos);
  }
  fs::remove(plugins / "ROVEVOdir.so");
  auto program = Start({"NoGUI", "DnD"}, "again.txt");
  ASSERT_TRUE(WaitForText(log, failed)) << ReadFile(log);
  // The program must go on serving requests without the library.
  EXPECT_NE(Post(port, "<c:IsAlive/>").find(">true</"), std::string::npos);
  EXPECT_EQ(program.Stop(std::chrono::milliseconds(10000)), 0);
}

TEST_F(Program, StartUpLoadsTheMediaToolLibraryOfThePlugins) {
  const std::string failed = "Failed to load fluxbench dll";
  const fs::path log = logFolder / "Quorvane.log";
  // A copy of the program has no plug-ins beside it, only the data root's.
  const fs::path copy = root.Root() / "bin" / "Quorvane";
  fs::create_directories(copy.parent_path());
  fs::copy_file(QVN_PROGRAM, copy);
  // The library goes into the data root's plug-in folder, the one place the copied program can
  // find it, so removing it there really leaves the program without it.
  const fs::path plugins = root.Root() / "plugins";
  fs::create_directories(plugins);
  fs::copy_file(QVN_FLUXBENCH_LIB_STUB, plugins / "fluxbench_lib.so");
  {
    auto program = Start({"NoGUI", "DnD"}, "out.txt", copy);
    ASSERT_TRUE(WaitForText(log, "Configurator status: not configured")) << ReadFile(root.Dir().File("out.txt"));
    EXPECT_EQ(program.Stop(std::chrono::milliseconds(10000)), 0);
    // As in the test above, the line's absence now makes its later appearance proof of the second
    // run's failed load.
    EXPECT_EQ(ReadFile(log).find(failed), std::string::npos);
  }
  fs::remove(plugins / "fluxbench_lib.so");
  // The copy is started again, not the original program, which may have plug-ins beside it and so
  // might never log the failure.
  auto program = Start({"NoGUI", "DnD"}, "again.txt", copy);
  ASSERT_TRUE(WaitForText(log, failed)) << ReadFile(log);
  EXPECT_NE(Post(port, "<c:IsAlive/>").find(">true</"), std::string::npos);
  EXPECT_EQ(program.Stop(std::chrono::milliseconds(10000)), 0);
}

}  // namespace
