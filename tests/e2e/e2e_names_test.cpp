// Files named as the request names them: accented names and names with XML
// characters through a transcode, a rewrap, a Move and a Delete, in UTF-8 on
// disk, in the status CSV, in the log and in the job reports.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sim/notifycenter/NotifyCenterPeer.h"
#include "tests/e2e/E2eCase.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

using qvn::testpeers::NotifyCenterPeer;

ProgramOptions Reporting() {
  ProgramOptions o;
  o.dragAndDrop = false;
  o.configure = false;
  return o;
}

// The program reporting its jobs to a notification center of the case's own.
class Names : public E2eCase {
 protected:
  Names() : E2eCase(Reporting()) {}
  void SetUp() override {
    ASSERT_TRUE(program.Configure(center.Url(), 1));
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_DV, program.Root() / "plugins" / "enc_dv.so");
  }
  // The destination of the Finished report of the last job.
  std::string ReportedDestination() {
    const std::string key = std::to_string(lastId);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      for (const auto& p : center.Posts()) {
        if (p.key != key) continue;
        std::map<std::string, std::string> e(p.entries.begin(), p.entries.end());
        if (e["state"] == "Finished") return e["targets_target0_destination"];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return "(no Finished report)";
  }
  int64_t Id() { return lastId = NextId(); }
  // The main log's lines of the last job.
  std::string JobLog() const {
    const std::string report = Report();
    return report.substr(0, report.find("--- status CSV:"));
  }

  NotifyCenterPeer center;
  int64_t lastId = 0;
};

// Whether TEXT is well-formed UTF-8 (no byte of another code page).
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A destination that writes its clip information beside the media.
Dest WithSideFile(Dest d) {
  d.xml.insert(d.xml.rfind("</Dest>"), "<MetadataOutputFile/>");
  return d;
}

TEST_F(Names, AFileIsNamedAsAskedThroughEveryJob) {
  constexpr int kFrames = 5;
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  const char* const names[] = {"caf\xC3\xA9", ("\xC3\xBC" "ber"), "\xC3\x86r\xC3\xB8", "Tom & Jerry's"};
  for (const std::string name : names) {
    SCOPED_TRACE(name);
    const std::string file = name + ".mov";
    const struct {
      const char* jobType;
      const char* folder;
      Dest dest;
    } writes[] = {
        {"Transcode", "C:\\e2e\\dv\\",
         WithSideFile(Dest::Encoded("C:\\e2e\\dv\\", name, "enc_dv.dll", ".mov", "<FType>QT</FType>"))},
        {"Rewrap", "C:\\e2e\\qt\\", WithSideFile(Dest::File("C:\\e2e\\qt\\", "QuickTime_Movie", name))},
    };
    for (const auto& w : writes) {
      SCOPED_TRACE(w.jobType);
      const JobOutcome outcome = Run(TransferEnvelope(Id(), Source::File(Windows(source)), {w.dest}));
      ASSERT_TRUE(outcome.Done()) << Report();
      EXPECT_EQ(outcome.jobType, w.jobType);
      const fs::path written = program.Mapped(w.folder) / file;
      ASSERT_TRUE(fs::exists(written)) << Report();
      EXPECT_EQ(Probe(written).frames, kFrames);
      EXPECT_TRUE(fs::exists(program.Mapped(w.folder) / (name + ".vrk.xml"))) << Report();
      EXPECT_EQ(FilesIn(w.folder).size(), 2u) << Report();
      EXPECT_NE(outcome.destination.find(file), std::string::npos) << outcome.line;
      EXPECT_NE(JobLog().find(file), std::string::npos) << Report();
      EXPECT_NE(ReportedDestination().find(file), std::string::npos);
    }

    // The rewrapped movie moved by its name, its side file with it.
    const JobOutcome moved = Run(MoveFileEnvelope(Id(), "C:\\e2e\\qt\\" + file, "C:\\e2e\\moved\\", file));
    ASSERT_TRUE(moved.Done()) << Report();
    EXPECT_NE(moved.source.find(file), std::string::npos) << moved.line;
    EXPECT_TRUE(FilesIn("C:\\e2e\\qt").empty()) << Report();
    const fs::path there = program.Mapped("C:\\e2e\\moved") / file;
    ASSERT_TRUE(fs::exists(there)) << Report();
    EXPECT_EQ(Probe(there).frames, kFrames);
    EXPECT_TRUE(fs::exists(program.Mapped("C:\\e2e\\moved") / (name + ".vrk.xml"))) << Report();

    // Both movies deleted by their names, their side files with them.
    for (const char* folder : {"C:\\e2e\\moved\\", "C:\\e2e\\dv\\"}) {
      SCOPED_TRACE(folder);
      const JobOutcome deleted = Run(DeleteMediaEnvelope(Id(), folder + file));
      ASSERT_TRUE(deleted.Done()) << Report();
      EXPECT_NE(deleted.source.find(file), std::string::npos) << deleted.line;
      EXPECT_TRUE(FilesIn(folder).empty()) << Report();
      EXPECT_EQ(JobLog().find("not found"), std::string::npos) << Report();
    }
  }
  // Every line of the log and the CSV is UTF-8.
  for (const fs::path& f : {program.MainLog(), program.StatusCsv()})
    EXPECT_TRUE(IsUtf8(qvn::testsupport::ReadFile(f))) << f;
}

}  // namespace
