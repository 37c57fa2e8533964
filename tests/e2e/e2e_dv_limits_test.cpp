// The DV encoder's limits as a user meets them: DV 25 refused by the maker's
// block MXF (nothing written, the next job completes), and the channels of a
// DV file set by the profile's ChannelsOut alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

// Runs transfer jobs with the DV encoder plugin installed and judges them by status, log text and
// what ffprobe reads from the written files. SetUp installs the plugin, DvDest builds the
// destination XML, and TransferEnvelope wraps it with the source for Run. Jobs name Windows paths,
// so the tests go through program.Mapped to reach the real output file.
constexpr int kFrames = 10;

// The arguments are pasted in unescaped: ext carries its own dot, channels is a space-separated
// list, and cfg must be well-formed XML elements.
std::string DvDest(const std::string& name, const std::string& ext, const std::string& channels,
                   const std::string& cfg) {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"" + name +
         "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_dv.dll</DllName>"
         "<Extension>" + ext + "</Extension><ChannelsOut>" + channels + "</ChannelsOut><VrkEncoderCfg>" + cfg +
         "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
}

class DvLimits : public E2eCase {
 protected:
  void SetUp() override {
    // copy_file creates no parent folders and throws if the target exists, so the folder comes
    // first and the plugin must not be there yet.
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_DV, program.Root() / "plugins" / "enc_dv.so");
  }
};

TEST_F(DvLimits, Dv25IntoTheBlockMxfIsRefusedAndTheNextJobCompletes) {
  const fs::path source = Fixture("src.dv", MakeDv, kFrames);
  for (const char* vtype : {"", "<VType>DVCPro</VType>"}) {
    SCOPED_TRACE(vtype);
    const auto refused = Run(TransferEnvelope(
        NextId(), Source::File(Windows(source)), {Dest{DvDest("dv25", ".mxf", "0 1", std::string("<FType>Vrk</FType>") + vtype)}}));
    EXPECT_EQ(refused.status, "Failed") << refused.line;
    EXPECT_EQ(refused.statusCode, 4110) << refused.line;
    // Checked on each pass, before the last job writes dv25.mxf into this same folder.
    EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Report();
  }
  // Searched once after both passes, so a single match is enough.
  EXPECT_NE(program.LogText().find("the Vrk MXF block file holds DVCPRO 50 and DVCPRO HD only"), std::string::npos)
      << Report();
  // Same source, name and extension as the refused jobs; only the cfg differs.
  const auto next = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                         {Dest{DvDest("dv25", ".mxf", "0 1", "<FType>XDCam</FType>")}}));
  ASSERT_TRUE(next.Done()) << Report();
  EXPECT_EQ(ProbeCsv(program.Mapped("C:\\e2e\\out") / "dv25.mxf", "v:0", "stream=codec_name,width,height"),
            "dvvideo,720,576");
}

// ChannelsOut picks the channels; no clip metadata turns one off.
TEST_F(DvLimits, ChannelsOutPicksTheChannelsOfADvFile) {
  const fs::path source = Fixture("src.dv", MakeDv, kFrames);
  const struct {
    const char* name;
    // Repeats count: "1 0 1 0" names four channels, so two stereo streams, which ffprobe prints as
    // "2\n2".
    const char* channels;
    const char* streams;  // the channels of each sound stream: stereo pairs
  } cases[] = {{"one", "1", "1"}, {"two", "0 1", "2"}, {"four", "1 0 1 0", "2\n2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                          {Dest{DvDest(c.name, ".avi", c.channels, "<FType>AVI</FType>")}}));
    ASSERT_TRUE(job.Done()) << Report();
    const fs::path out = program.Mapped("C:\\e2e\\out") / (std::string(c.name) + ".avi");
    EXPECT_EQ(ProbeCsv(out, "v:0", "stream=codec_name"), "dvvideo");
    EXPECT_EQ(ProbeCsv(out, "a", "stream=channels"), c.streams);
  }
}

}  // namespace
}  // namespace qvn::e2e
