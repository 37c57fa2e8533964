// The requests of examples/, posted as they stand: each file's fixtures are
// made where its paths point (C:\examples\... of the case's data root), the
// examples it builds on are posted first, and its job must end Done; what
// the program reads of its encoder profile is checked too. The only change
// made to a file is the Ovx servers' FTP ports ("21" and "2121"), which
// become those of the case's simulators.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "jobs/handler/EncoderProfile.h"
#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 25;

// A DV movie with sound, as an editing station keeps it.
void MakeDvMovie(const fs::path& file, int frames, const std::string&) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25:d=" + d + " -f lavfi -i sine=r=48000:d=" + d +
                      " -c:v dvvideo -pix_fmt yuv422p -c:a pcm_s16le -ac 2 -f mov '" + file.string() + "'");
}

using MakeMedia = void (*)(const fs::path&, int, const std::string&);

struct Media {
  const char* windowsPath;
  MakeMedia make;
  const char* timecode = "10:00:00:00";
};

using qvn::media::VideoDataType;

// What the program reads of an example's encoder profile before it loads the
// encoder (the profile summary).
struct ProfileReads {
  VideoDataType videoType;
  const char* fileTypeName;
  int32_t resolution;
  bool stereo;
};

struct Example {
  const char* file;
  std::vector<const char*> before;  // examples posted first, in order
  std::vector<Media> fixtures;
  std::vector<const char*> folders;  // folders the job expects to exist
  const char* jobType;
  const char* output = "";  // a file the job writes (a Windows path), when it writes one
  int frames = 0;           // the pictures ffprobe reads in it, when that is checked
  const char* codec = "";   // the codec ffprobe names for it, when that is checked
  std::optional<ProfileReads> profile = std::nullopt;  // for an example with an encoder profile
};

const Media kD10{"C:\\examples\\in\\clip.mxf", MakeD10};
const Media kDv{"C:\\examples\\in\\clip.dv", MakeDv};

const std::vector<Example>& Examples() {
  static const std::vector<Example> examples = {
      {"copy-file-to-server.xml", {}, {kD10}, {}, "Copy"},
      {"transfer-server-to-server.xml", {"copy-file-to-server.xml"}, {kD10}, {}, "Ovx Transfer"},
      {"backup-server-clip-to-file.xml",
       {"copy-file-to-server.xml"},
       {kD10},
       {},
       "Backup",
       "C:\\examples\\archive\\clip111A.mxf"},
      {"restore-file-to-server.xml", {"copy-file-to-server.xml", "backup-server-clip-to-file.xml"}, {kD10}, {}, "Copy"},
      {"transfer-rewrap.xml", {}, {kD10}, {}, "Rewrap", "C:\\examples\\out\\rewrapped.mov"},
      {"transcode-dv.xml", {}, {kDv}, {}, "Transcode", "C:\\examples\\out\\clip.mov", 0, "",
       ProfileReads{VideoDataType::kDvcPro50, "QT", 0, true}},
      {"transcode-h264.xml", {}, {kDv}, {}, "Transcode", "C:\\examples\\out\\clip.mp4", 0, "",
       ProfileReads{VideoDataType::kH264, "MP4", 18, false}},
      {"transcode-mpeg2.xml", {}, {kDv}, {}, "Transcode", "C:\\examples\\out\\clip.ts", 0, "",
       ProfileReads{VideoDataType::kMpeg2, "TS", 0, true}},
      {"transcode-mpeg4.xml", {}, {kDv}, {}, "Transcode", "C:\\examples\\out\\clip.mp4", 0, "",
       ProfileReads{VideoDataType::kUnknown, "", 0, false}},
      {"transcode-prores.xml", {}, {kDv}, {}, "Transcode", "C:\\examples\\out\\clip.mov", 0, "",
       ProfileReads{VideoDataType::kProResHigh, "QT", 0, false}},
      {"transcode-xdcam-hd.xml", {}, {kDv}, {}, "Transcode", "C:\\examples\\out\\clip.mxf", 0, "",
       ProfileReads{VideoDataType::kHdv, "XDCamHD", 0, true}},
      {"transcode-pcm.xml", {}, {kDv}, {}, "Transcode", "C:\\examples\\out\\clip.wav", 0, "",
       ProfileReads{VideoDataType::kUnknown, "BWave", 0, false}},
      {"transcode-mp3.xml", {}, {kDv}, {}, "Transcode", "C:\\examples\\out\\clip.mp3", 0, "",
       ProfileReads{VideoDataType::kUnknown, "", 0, true}},
      {"transcode-aac.xml", {}, {kDv}, {}, "Transcode", "C:\\examples\\out\\clip.aac", 0, "",
       ProfileReads{VideoDataType::kUnknown, "", 0, false}},
      {"transcode-mjpeg-to-server.xml", {"copy-file-to-server.xml"}, {kD10}, {}, "Backup", "", 0, "",
       ProfileReads{VideoDataType::kMjpeg, "", 2, true}},
      {"edl-render.xml",
       {},
       {{"C:\\examples\\in\\cut.dv", MakeDv, "00:00:00:00"}},
       {},
       "Transcode",
       "C:\\examples\\out\\render.mov",
       10,
       "",
       ProfileReads{VideoDataType::kDvcPro50, "QT", 0, true}},
      {"edl-backup.xml",
       {},
       {{"C:\\examples\\in\\cut.mxf", MakeD10, "00:00:00:00"}},
       {},
       "EDL Backup",
       "C:\\examples\\edl\\cut.edl",
       0,
       "",
       ProfileReads{VideoDataType::kH264, "MP4", 18, false}},
      {"nle-reference-final-cut.xml",
       {},
       {{"C:\\examples\\in\\movie.mov", MakeDvMovie}},
       {},
       "Referencing",
       "C:\\examples\\in\\movie.xml"},
      {"grab-field.xml", {}, {kD10}, {}, "GrabField", "C:\\examples\\grabs\\still.jpg", 0, "mjpeg"},
      {"delete-server-clip.xml", {"copy-file-to-server.xml"}, {kD10}, {}, "Delete"},
      {"move-file.xml",
       {},
       {{"C:\\examples\\in\\move-me.mxf", MakeD10}},
       {},
       "Move",
       "C:\\examples\\archive\\move-me.mxf"},
      {"create-metadata.xml", {}, {kD10}, {"C:\\examples\\side"}, "Metadata", "C:\\examples\\side\\clip.vrk.xml"},
  };
  return examples;
}

std::string ReadExample(const std::string& name) { return testsupport::ReadFile(fs::path(QVN_EXAMPLES) / name); }

class ExampleCase : public E2eCase, public ::testing::WithParamInterface<Example> {
 protected:
  // Posts the example NAME and waits for its job: its outcome.
  std::optional<JobOutcome> Post(const std::string& name) {
    std::string text = ReadExample(name);
    if (text.find("port=\"21\"") != std::string::npos) {
      if (!m_first) m_first.emplace(program.Scratch().Path() / "ovx1");
      text = std::regex_replace(text, std::regex("port=\"21\""), "port=\"" + std::to_string(m_first->Port()) + "\"");
    }
    if (text.find("port=\"2121\"") != std::string::npos) {
      if (!m_second) m_second.emplace(program.Scratch().Path() / "ovx2");
      text = std::regex_replace(text, std::regex("port=\"2121\""), "port=\"" + std::to_string(m_second->Port()) + "\"");
    }
    std::smatch id;
    if (!std::regex_search(text, id, std::regex("<qs:jobId>([0-9]+)</qs:jobId>"))) {
      ADD_FAILURE() << name << " has no jobId";
      return std::nullopt;
    }
    const SoapReply reply = program.PostJob(text);
    EXPECT_EQ(reply.httpStatus, 200) << name << "\n" << reply.body;
    EXPECT_FALSE(reply.IsFault()) << name << "\n" << reply.body;
    if (reply.httpStatus != 200 || reply.IsFault()) return std::nullopt;
    m_lastJob = std::stoll(id[1]);
    auto outcome = WaitForJob(program, m_lastJob);
    EXPECT_TRUE(outcome) << name << "\n" << JobReport(program, m_lastJob);
    return outcome;
  }
  std::string LastReport() const { return JobReport(program, m_lastJob); }

  std::optional<OvxServer> m_first, m_second;
  int64_t m_lastJob = 0;
};

TEST_P(ExampleCase, PostedAsItStandsEndsDone) {
  const Example& example = GetParam();
  // Its encoder profile names what its encoder makes where the program
  // reads it: the file has one profile exactly when the case expects one.
  const std::string text = ReadExample(example.file);
  std::smatch profile;
  const bool hasProfile = std::regex_search(text, profile, std::regex("<Profile>([\\s\\S]*?)</Profile>"));
  ASSERT_EQ(hasProfile, example.profile.has_value()) << example.file;
  if (hasProfile) {
    EncoderProfileSummary summary;
    ASSERT_EQ(ReadEncoderProfile("", profile[1].str(), summary), kEncoderProfileRead) << example.file;
    EXPECT_EQ(summary.videoType, example.profile->videoType) << example.file;
    EXPECT_EQ(summary.fileTypeName, example.profile->fileTypeName) << example.file;
    EXPECT_EQ(qvn::media::Code(summary.resolution), example.profile->resolution) << example.file;
    EXPECT_EQ(summary.stereo, example.profile->stereo) << example.file;
  }
  for (const Media& f : example.fixtures) {
    const fs::path file = program.Mapped(f.windowsPath);
    fs::create_directories(file.parent_path());
    if (!fs::exists(file)) f.make(file, kFrames, f.timecode);
  }
  for (const char* folder : example.folders) fs::create_directories(program.Mapped(folder));
  for (const char* first : example.before) {
    const auto outcome = Post(first);
    ASSERT_TRUE(outcome && outcome->Done()) << first << "\n" << LastReport();
  }
  const auto outcome = Post(example.file);
  ASSERT_TRUE(outcome) << example.file;
  EXPECT_TRUE(outcome->Done()) << outcome->line << "\n" << LastReport();
  EXPECT_EQ(outcome->jobType, example.jobType) << outcome->line;
  if (*example.output) {
    const fs::path written = program.Mapped(example.output);
    ASSERT_TRUE(fs::exists(written) && fs::file_size(written) > 0) << example.output << "\n" << LastReport();
    if (example.frames) {
      EXPECT_EQ(Probe(written).frames, example.frames) << example.output;
    }
    if (*example.codec) {
      EXPECT_EQ(ProbeCsv(written, "v:0", "stream=codec_name"), example.codec) << example.output;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleCase, ::testing::ValuesIn(Examples()),
                         [](const ::testing::TestParamInfo<Example>& info) {
                           std::string name;
                           for (const char* c = info.param.file; *c && *c != '.'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// The configuration request, to the configuration service, as it stands.
TEST(ConfigureExample, IsAnswered) {
  ProgramOptions options;
  options.dragAndDrop = false;
  options.configure = false;
  Program program(options);
  const SoapReply reply = program.PostConfig(ReadExample("configure.xml"));
  EXPECT_EQ(reply.httpStatus, 200) << reply.body;
  EXPECT_NE(reply.body.find("ConfigureResponse"), std::string::npos) << reply.body;
}

// Every file of examples/ is posted by a case above.
TEST(ExamplesFolder, EveryFileHasItsCase) {
  std::set<std::string> posted{"configure.xml"};
  for (const Example& e : Examples()) posted.insert(e.file);
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(QVN_EXAMPLES)) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, posted);
}

}  // namespace
}  // namespace qvn::e2e
