// Every job's start, progress and end reach the notification center while the
// program reports over SOAP: as they happen, after an outage through the disk
// cache and a restart, and never with a server's password.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sim/notifycenter/NotifyCenterPeer.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "tests/e2e/support/JobPoller.h"
#include "tests/e2e/support/Media.h"
#include "tests/e2e/support/Peers.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/Requests.h"

namespace fs = std::filesystem;

namespace qvn::e2e {
namespace {

using testpeers::NotifyCenterPeer;
using Entries = std::map<std::string, std::string>;

std::string HostName() {
  char host[256] = {};
  return ::gethostname(host, sizeof host - 1) == 0 ? host : "";
}

// DNxHD 120 in MXF OP1a, 1080i25, two channels of 16-bit sound.
void MakeDnxhdOp1a(const fs::path& file, int frames) {
  const std::string seconds = std::to_string(frames / 25) + "." + std::to_string(frames % 25 * 4);
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25:d=" + seconds + " -f lavfi -i sine=r=48000:f=440:d=" +
                      seconds + " -t " + seconds +
                      " -timecode 10:00:00:00 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct -c:a pcm_s16le "
                      "-ac 2 -f mxf '" + file.string() + "'");
}

// The program answering Configure requests only, configured to report to
// the simulator.
struct ReportingCase {
  explicit ReportingCase(NotifyCenterPeer& center) : sim(center), program(Options()) { ConfigureReporting(); }

  static ProgramOptions Options() {
    ProgramOptions o;
    o.dragAndDrop = false;
    o.configure = false;
    return o;
  }
  void ConfigureReporting() {
    ASSERT_TRUE(program.Configure(sim.Url(), 1));
  }
  std::string Windows(const fs::path& file) const {
    const std::string rel = fs::relative(file, program.Root()).string();
    std::string out = rel.substr(0, 1) + ":";
    for (char c : rel.substr(1)) out += c == '/' ? '\\' : c;
    return out;
  }
  fs::path Input(const std::string& name) const {
    const fs::path folder = program.Mapped("C:\\e2e\\in");
    fs::create_directories(folder);
    return folder / name;
  }
  std::optional<JobOutcome> Run(int64_t id, const std::string& request) {
    const SoapReply reply = program.PostJob(request);
    EXPECT_EQ(reply.httpStatus, 200) << reply.body;
    EXPECT_FALSE(reply.IsFault()) << reply.body;
    return WaitForJob(program, id);
  }
  fs::path CacheFolder() const { return program.Root() / "C" / "Quorvane Notif Cache" / "notifications"; }

  NotifyCenterPeer& sim;
  Program program;
};

std::vector<NotifyCenterPeer::Post> PostsOf(const NotifyCenterPeer& sim, int64_t id) {
  std::vector<NotifyCenterPeer::Post> out;
  for (auto& p : sim.Posts())
    if (p.key == std::to_string(id)) out.push_back(std::move(p));
  return out;
}

Entries EntriesOf(const NotifyCenterPeer::Post& post) { return Entries(post.entries.begin(), post.entries.end()); }

// Waits for the Finished post of job ID; the bound only ends a hopeless wait.
bool WaitForFinished(const NotifyCenterPeer& sim, int64_t id) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    for (const auto& p : PostsOf(sim, id))
      if (EntriesOf(p)["state"] == "Finished") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

TEST(E2eJobReports, ARewrapReportsItsStartProgressAndEnd) {
  NotifyCenterPeer sim;
  ReportingCase c(sim);
  const fs::path source = c.Input("dnxhd.mxf");
  MakeDnxhdOp1a(source, 25);
  // Read from a server at 2 MB/s, the job runs for seconds: its start is
  // posted on its own, not merged into its end.
  OvxServer files(c.program.Scratch().Path() / "files",
                  {"--put", "/in/dnxhd.mxf=" + source.string(), "--rate", "2000000"});
  const int64_t id = 9101;
  const auto outcome = c.Run(
      id, TransferEnvelope(id, Source::File("ftp://ovx:ovx@127.0.0.1:" + std::to_string(files.Port()) + "/in/dnxhd.mxf"),
                           {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "rewrapped")}));
  ASSERT_TRUE(outcome) << JobReport(c.program, id);
  ASSERT_TRUE(outcome->Done()) << JobReport(c.program, id);
  ASSERT_TRUE(WaitForFinished(sim, id)) << c.program.LogText();

  const auto posts = PostsOf(sim, id);
  ASSERT_GE(posts.size(), 2u) << JobReport(c.program, id);
  for (const auto& p : posts) {
    EXPECT_EQ(p.name, "Qvn_Jobs_Monitoring");
    EXPECT_EQ(p.sender, HostName());
  }
  Entries first = EntriesOf(posts.front());
  Entries last = EntriesOf(posts.back());
  EXPECT_EQ(first["state"], "Started");
  EXPECT_EQ(first["source_type"], "train");  // a server path not ending in ".CLP"
  EXPECT_EQ(last["state"], "Finished");
  EXPECT_EQ(last["targets_number"], "1");
  EXPECT_NE(last["targets_target0_destination"].find("rewrapped"), std::string::npos) << last["targets_target0_destination"];
  EXPECT_EQ(last["targets_target0_status_percentcompleted"], "100");
  EXPECT_EQ(last["targets_target0_xstatus_statuscode"], "0");
  EXPECT_EQ(last["xstatus_statuscode"], "0");
  ASSERT_FALSE(first["status_start_datetime"].empty());
  ASSERT_FALSE(last["status_end_datetime"].empty());
  EXPECT_LE(std::stoll(first["status_start_datetime"]), std::stoll(last["status_end_datetime"]));
  // Progress between them (a rewrap that writes side files reports none),
  // spaced by the reporting period (1 s) less the posting tick and the network.
  for (size_t i = 1; i + 1 < posts.size(); ++i) {
    EXPECT_EQ(EntriesOf(posts[i])["state"], "Processing") << i;
    if (i >= 2) {
      EXPECT_GE(posts[i].timeMs - posts[i - 1].timeMs, 500) << i;
    }
  }
}

TEST(E2eJobReports, AMissingSourceEndsWithItsErrorCodeAndText) {
  NotifyCenterPeer sim;
  ReportingCase c(sim);
  const int64_t id = 9102;
  const auto outcome = c.Run(id, TransferEnvelope(id, Source::File("C:\\e2e\\in\\missing.mxf"),
                                                  {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "never")}));
  ASSERT_TRUE(outcome) << JobReport(c.program, id);
  ASSERT_FALSE(outcome->Done());
  ASSERT_TRUE(WaitForFinished(sim, id)) << c.program.LogText();
  Entries last = EntriesOf(PostsOf(sim, id).back());
  EXPECT_EQ(last["xstatus_statuscode"], std::to_string(outcome->statusCode));
  EXPECT_NE(last["xstatus_statuscode"], "0");
  EXPECT_FALSE(last["xstatus_extrainfo"].empty());
}

TEST(E2eJobReports, AServerPasswordIsInNoPostCacheFileOrLog) {
  const std::string secret = "Pw-notif-9c1e";
  NotifyCenterPeer sim;
  ReportingCase c(sim);
  const fs::path source = c.Input("src.mxf");
  MakeD10(source, 5);
  OvxServer files(c.program.Scratch().Path() / "files", {"--user", "e2e", "--password", secret});
  const std::string target = "ftp://e2e:" + secret + "@127.0.0.1:" + std::to_string(files.Port()) + "/out/";
  const int64_t id = 9103;
  ASSERT_TRUE(c.Run(id, TransferEnvelope(id, Source::File(c.Windows(source)),
                                         {Dest::File(target, "MXF_OP1A_SMPTE", "copy")})))
      << JobReport(c.program, id);
  ASSERT_TRUE(WaitForFinished(sim, id)) << c.program.LogText();
  bool destinationSeen = false;
  for (const auto& p : PostsOf(sim, id)) {
    for (const auto& [key, value] : p.entries) {
      EXPECT_EQ(value.find(secret), std::string::npos) << key << "=" << value;
      if (key == "targets_target0_destination") destinationSeen = value.find("127.0.0.1") != std::string::npos;
    }
  }
  EXPECT_TRUE(destinationSeen);
  EXPECT_EQ(c.program.Stop(), 0);
  std::vector<fs::path> written = FilesBelow(c.program.LogFolder());
  for (const fs::path& f : FilesBelow(c.CacheFolder())) written.push_back(f);
  written.push_back(c.program.Scratch().File("console.txt"));
  for (const fs::path& f : written) {
    std::error_code ec;
    if (!fs::exists(f, ec)) continue;
    const std::string text = testsupport::ReadFile(f);
    const size_t at = text.find(secret);
    if (at == std::string::npos) continue;
    const size_t from = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    ADD_FAILURE() << f << ": " << text.substr(from, text.find('\n', at) - from);
  }
}

TEST(E2eJobReports, ReportsKeptWhileTheCenterIsAwayReachItOnceAfterARestart) {
  NotifyCenterPeer sim;
  ReportingCase c(sim);
  ASSERT_EQ(sim.Control("down"), "ok");
  const fs::path source = c.Input("src.mxf");
  MakeD10(source, 5);
  const std::vector<int64_t> ids = {9104, 9105};
  for (int64_t id : ids) {
    const auto outcome = c.Run(id, TransferEnvelope(id, Source::File(c.Windows(source)),
                                                    {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE",
                                                                "copy" + std::to_string(id))}));
    ASSERT_TRUE(outcome && outcome->Done()) << JobReport(c.program, id);
  }
  // The engine caches what the center does not take; stopping it caches the rest.
  EXPECT_EQ(c.program.Stop(), 0);
  const std::vector<fs::path> cached = FilesBelow(c.CacheFolder());
  ASSERT_FALSE(cached.empty()) << c.program.LogText();
  for (const fs::path& f : cached) {
    EXPECT_EQ(f.parent_path().filename().string().rfind("batch_", 0), 0u) << f;
    EXPECT_EQ(f.filename().string().rfind("notification.", 0), 0u) << f;
  }
  EXPECT_TRUE(sim.Posts().empty());

  ASSERT_EQ(sim.Control("up"), "ok");
  c.program.Restart();
  c.ConfigureReporting();
  for (int64_t id : ids) ASSERT_TRUE(WaitForFinished(sim, id)) << c.program.LogText();
  // The cache is emptied once its batches are posted.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!FilesBelow(c.CacheFolder()).empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(c.program.Stop(), 0);
  for (int64_t id : ids) {
    const auto posts = PostsOf(sim, id);
    ASSERT_EQ(posts.size(), 1u) << id;
    Entries e = EntriesOf(posts[0]);
    EXPECT_EQ(e["state"], "Finished");
    EXPECT_FALSE(e["status_start_datetime"].empty());
    EXPECT_NE(e["source_name"].find("src.mxf"), std::string::npos);
    EXPECT_EQ(e["targets_target0_status_percentcompleted"], "100");
  }
  std::error_code ec;
  std::vector<fs::path> batches;
  for (const auto& entry : fs::directory_iterator(c.CacheFolder(), ec))
    if (entry.path().filename().string().rfind("batch_", 0) == 0) batches.push_back(entry.path());
  EXPECT_TRUE(batches.empty());
}

TEST(E2eJobReports, ReportModeZeroSendsNothing) {
  NotifyCenterPeer sim;
  ProgramOptions options;
  options.reporting = ProgramOptions::Reporting{};
  options.reporting->mode = 0;
  options.reporting->manualServer = sim.Url();
  Program program(options);
  const fs::path folder = program.Mapped("C:\\e2e\\in");
  fs::create_directories(folder);
  MakeD10(folder / "src.mxf", 5);
  const int64_t id = 9106;
  const SoapReply reply = program.PostJob(TransferEnvelope(
      id, Source::File("C:\\e2e\\in\\src.mxf"), {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "copy")}));
  ASSERT_FALSE(reply.IsFault()) << reply.body;
  const auto outcome = WaitForJob(program, id);
  ASSERT_TRUE(outcome && outcome->Done()) << JobReport(program, id);
  // Stopping a reporting engine would post or cache what waits: there is none.
  EXPECT_EQ(program.Stop(), 0);
  EXPECT_TRUE(sim.Posts().empty());
  EXPECT_EQ(sim.Control("calls"), "isalive 0");
  EXPECT_FALSE(fs::exists(program.Root() / "C" / "Quorvane Notif Cache" / "notifications"));
}

}  // namespace
}  // namespace qvn::e2e
