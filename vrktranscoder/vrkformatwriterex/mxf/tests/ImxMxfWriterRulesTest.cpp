// The IMX D-10 writer's rules on small synthetic frames: refusals, the
// template folder setting, the picture and audio elements, identifiers,
// pacing and the copy written to vsftpd.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/mxf/IMXMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/tests/ImxTestSupport.h"
#include "vrktranscoder/vrkformatwriterex/mxf/tests/MxfTestFixtures.h"

namespace {

namespace ts = qvn::testsupport;
using imxtest::Be;
using mxftest::ReadAll;

WriterInit Init625() {
  WriterInit init;
  init.videoSystem = 3;
  init.bitRate = 50000000;
  init.startTimecode = CTimeCode(1, 2, 3, 4, false, VrkTbx::VideoSystem(3));
  init.width = 720;
  init.height = 608;
  init.audioChannels = 2;
  init.length = 20;
  return init;
}

std::unique_ptr<CIMXMXFWriter> MakeWriter(const std::string& folder, mxftest::RecordingHandler* handler = nullptr,
                                          int bits = 16) {
  auto w = std::make_unique<CIMXMXFWriter>(bits, std::make_shared<VrkFormatDataWriterFactoryImpl>(false), folder, 64000);
  if (handler) w->SetReportHandler(handler);
  return w;
}

void CopyTemplates(const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
  for (const char* name : {"IMX_Header.MXF", "IMX_System.MXF", "IMX_Footer.MXF"})
    std::filesystem::copy_file(imxtest::TemplateFolder() + name, to / name, std::filesystem::copy_options::overwrite_existing);
}

struct Refusal {
  const char* name;
  std::function<void(WriterInit&)> init;
  std::function<void(const std::filesystem::path&)> templates;  // damages the copied templates
  int expected;
  const char* report;  // level 2 text, or empty
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class ImxRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(ImxRefusals, AnswersTheCodeAndWritesNothingMore) {
  const Refusal& r = GetParam();
  ts::TempDir dir;
  const auto folder = dir.Path() / "templates";
  CopyTemplates(folder);
  if (r.templates) r.templates(folder);
  mxftest::RecordingHandler handler;
  auto w = MakeWriter(folder.string() + "/", &handler);
  const auto out = dir.File("out.mxf");
  ASSERT_EQ(0, w->Open(out.string()));
  WriterInit init = Init625();
  if (r.init) r.init(init);
  EXPECT_EQ(r.expected, w->Initialize(init));
  if (*r.report) {
    EXPECT_TRUE(handler.Has(2, r.report)) << r.report;
  }
  const std::uint8_t frame[16] = {};
  EXPECT_EQ(-1, w->WriteVideoFrame(frame, sizeof frame, nullptr, 0, 0)) << "no frame after a refusal";
  w->CloseWriter();
  EXPECT_EQ(0u, std::filesystem::file_size(out));
}

const auto kRemove = [](const char* name) {
  return [name](const std::filesystem::path& f) { std::filesystem::remove(f / name); };
};
const auto kCut = [](const char* name, std::size_t size) {
  return [name, size](const std::filesystem::path& f) { std::filesystem::resize_file(f / name, size); };
};

INSTANTIATE_TEST_SUITE_P(
    Cases, ImxRefusals,
    ::testing::Values(
        // Parameter refusals come before any template is read.
        Refusal{"System6", [](WriterInit& i) { i.videoSystem = 6; }, kRemove("IMX_Header.MXF"), 5, ""},
        Refusal{"Height720", [](WriterInit& i) { i.height = 720; }, kRemove("IMX_Header.MXF"), 5, ""},
        Refusal{"System1", [](WriterInit& i) { i.videoSystem = 1; }, kRemove("IMX_Header.MXF"), 5, ""},
        Refusal{"BitRate45", [](WriterInit& i) { i.bitRate = 45000000; }, kRemove("IMX_Header.MXF"), 5, ""},
        Refusal{"NoHeader", nullptr, kRemove("IMX_Header.MXF"), 1, "FAILED to Open IMX_Header"},
        Refusal{"NoSystem", nullptr, kRemove("IMX_System.MXF"), 2, "FAILED to Open IMX_System"},
        Refusal{"Header511", nullptr, kCut("IMX_Header.MXF", 511), 4, "Corrupted Header File"},
        Refusal{"HeaderCutBeforeIndexPatches", nullptr,
                [](const std::filesystem::path& f) {
                  std::size_t walked = 0;
                  imxtest::ReadSets(imxtest::Template("IMX_Header.MXF"), &walked);
                  std::filesystem::resize_file(f / "IMX_Header.MXF", walked + 100);
                },
                4, "Corrupted Header File"},
        Refusal{"System1000", nullptr, kCut("IMX_System.MXF", 1000), 4, "Corrupted System File"},
        Refusal{"HeaderWithoutPartitionPack", nullptr,
                [](const std::filesystem::path& f) { ts::WriteFile(f / "IMX_Header.MXF", std::string(4096, 'x')); }, 4,
                "Corrupted Header File"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImxWriter, DefaultConstructorTableBuildsTheMxfWriters) {
  FrameFormatWriterConfig config;
  config.audioBits.value = 24;
  WriterBuildContext context;
  context.codec = qvn::media::OvxVideoCodec::kImx;
  context.config = &config;
  auto imx = DefaultWriterConstructors().Build("CIMXMXFWriter", context);
  ASSERT_NE(nullptr, dynamic_cast<CIMXMXFWriter*>(imx.get()));
  EXPECT_EQ(4, imx->MapAudioChannelCount(8)) << "24-bit: four channels";
  config.audioBits.value = 16;
  EXPECT_EQ(8, DefaultWriterConstructors().Build("CIMXMXFWriter", context)->MapAudioChannelCount(2));
  EXPECT_EQ("CIMXMXFWriter", WriterClassFor(qvn::media::OvxVideoCodec::kImx, qvn::media::WrapperType::kMxfXdcam));
  EXPECT_TRUE(DefaultWriterConstructors().Has("CP2DVCProWriterTrimlock"));
  EXPECT_TRUE(DefaultWriterConstructors().Has("CP2AVCIWriterTrimlock"));
}

// The writers a table makes take their identifiers from the table's source.
TEST(ImxWriter, WritersOfATableTakeItsUuidSource) {
  ts::ScopedRoot root;
  ts::TempDir dir;
  // The table's writers read their templates from the setting.
  auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(key->SetString("MXF Samples Path", "D:\\Media\\IMX Templates").ok());
  CopyTemplates(qvn::platform::MapWindowsPath("D:\\Media\\IMX Templates\\"));
  int calls = 0;
  CWriterConstructorTable table;
  AddIMXMXFWriterConstructors(table, [&calls](std::uint8_t out[16]) {
    std::memset(out, 0x5A, 16);
    ++calls;
  });
  FrameFormatWriterConfig config;
  WriterBuildContext context;
  context.codec = qvn::media::OvxVideoCodec::kImx;
  context.config = &config;
  context.dataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  auto w = table.Build("CIMXMXFWriter", context);
  ASSERT_NE(nullptr, w);
  ASSERT_EQ(0, w->Open(dir.File("x.mxf").string()));
  ASSERT_EQ(0, w->Initialize(Init625()));
  EXPECT_GT(calls, 0);
  w->CloseWriter();
}

TEST(ImxWriter, OpenAndInitializeWithoutDataWriter) {
  ts::TempDir dir;
  mxftest::RecordingHandler handler;
  auto w = MakeWriter(imxtest::TemplateFolder(), &handler);
  EXPECT_EQ(-1, w->Initialize(Init625())) << "not opened";
  EXPECT_EQ(3, w->Open((dir.Path() / "missing" / "deeper" / "x.mxf").string()));
  EXPECT_TRUE(handler.Has(2, "CIMXMXFWriter::Open - Failed to create DataWriter !"));
}

TEST(ImxWriter, TemplateFolderFromTheSettings) {
  ts::ScopedRoot root;
  ts::TempDir dir;
  const qvn::platform::Registry registry;
  const auto out = dir.File("x.mxf").string();
  {
    auto w = MakeWriter("");
    ASSERT_EQ(0, w->Open(out));
    EXPECT_EQ(CIMXMXFWriter::InstalledTemplateFolder(), w->TemplateFolder()) << "no key";
  }
  auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(key.ok());
  {
    auto w = MakeWriter("");
    ASSERT_EQ(0, w->Open(out));
    EXPECT_EQ(CIMXMXFWriter::InstalledTemplateFolder(), w->TemplateFolder()) << "a key without the value";
  }
  ASSERT_TRUE(key->SetString("MXF Samples Path", "D:\\Media\\IMX Templates").ok());
  CopyTemplates(qvn::platform::MapWindowsPath("D:\\Media\\IMX Templates\\"));
  auto w = MakeWriter("");
  ASSERT_EQ(0, w->Open(out));
  EXPECT_EQ("D:\\Media\\IMX Templates\\", w->TemplateFolder());
  EXPECT_EQ(0, w->Initialize(Init625())) << "the templates are read from the mapped folder";
  w->CloseWriter();
  EXPECT_TRUE(CIMXMXFWriter::InstalledTemplateFolder().ends_with("/")) << CIMXMXFWriter::InstalledTemplateFolder();
  EXPECT_EQ(std::string::npos, CIMXMXFWriter::InstalledTemplateFolder().find('\\'));
}

// Without a setting, a program finds the templates beside its bin folder:
// in the build (the program in qvn_lib/) as installed (bin/).
TEST(ImxWriter, TemplatesBesideTheProgramFolder) {
  ts::TempDir dir;
  const auto bin = dir.MakeDir("bin");
  EXPECT_EQ("", CIMXMXFWriter::TemplateFolderBeside(bin.string())) << "no templates";
  const auto share = dir.Path() / "share" / "quorvane" / "mxf-templates";
  std::filesystem::create_directories(share);
  EXPECT_EQ("", CIMXMXFWriter::TemplateFolderBeside(bin.string())) << "a folder without the header";
  CopyTemplates(share);
  const std::string found = CIMXMXFWriter::TemplateFolderBeside(bin.string());
  EXPECT_EQ(std::filesystem::canonical(share).string() + "/", found);
  auto w = MakeWriter(found);
  ASSERT_EQ(0, w->Open(dir.File("x.mxf").string()));
  EXPECT_EQ(0, w->Initialize(Init625()));
  w->CloseWriter();

  // The build's own layout: the program's folder and the generated templates.
  const std::filesystem::path generated = std::filesystem::path(imxtest::TemplateFolder()).parent_path();
  const auto build = generated.parent_path().parent_path().parent_path();
  EXPECT_EQ(std::filesystem::canonical(generated).string() + "/",
            CIMXMXFWriter::TemplateFolderBeside((build / "qvn_lib").string()));
}

// Sound element words of frame F: sample K of channel CH.
struct Written {
  std::vector<std::uint8_t> bytes;
  std::size_t header = 0;
  const ImxMxf::Variant* v = nullptr;
  const std::uint8_t* Package(std::size_t f) const { return &bytes[header + f * v->packageBytes]; }
  std::uint32_t Samples(std::size_t f) const {
    const std::uint8_t* s = Package(f) + v->soundOffset;
    return s[21] | s[22] << 8;
  }
  std::uint32_t Word(std::size_t f, std::uint32_t k, int ch) const {
    const std::uint8_t* p = Package(f) + v->soundOffset + 24 + k * 32 + ch * 4;
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
  }
};

std::uint32_t WordOf(int value16, int ch) { return (static_cast<std::uint32_t>(value16) & 0xFFFF) << 12 | static_cast<std::uint32_t>(ch); }

TEST(ImxWriter, AudioIsStretchedCompletedAndCarriedOver) {
  ts::TempDir dir;
  auto w = MakeWriter(imxtest::TemplateFolder());
  const auto out = dir.File("audio.mxf");
  ASSERT_EQ(0, w->Open(out.string()));
  ASSERT_EQ(0, w->Initialize(Init625()));
  // Channel 0 a ramp in exact 16-bit steps, channel 1 beyond full scale.
  const auto ramp = [](std::uint32_t n, int from) {
    std::vector<float> v(n);
    for (std::uint32_t k = 0; k < n; ++k) v[k] = static_cast<float>((from + static_cast<int>(k)) * 8) / 32768.0f;
    return v;
  };
  const std::vector<std::uint32_t> counts = {1915, 1900, 1930, 1910, 0};
  std::vector<std::vector<float>> channel0;
  const std::uint8_t frame[64] = {};
  for (const std::uint32_t n : counts) {
    channel0.push_back(ramp(n, 100));
    std::vector<float> loud(n, 3.0f);
    float* ptrs[2] = {channel0.back().data(), loud.data()};
    ASSERT_EQ(0, w->WriteVideoFrame(frame, sizeof frame, n ? ptrs : nullptr, n, n ? 2 : 0));
    EXPECT_LE(w->BufferedSamples(), 1920u);
  }
  w->CloseWriter();
  Written f{ReadAll(out), imxtest::Template("IMX_Header.MXF").size(), &ImxMxf::VariantOf(2)};
  for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(1920u, f.Samples(i));

  // Frame 0: 5 samples short, so one average is inserted after every 319.
  const auto r = [](int k) { return (100 + k) * 8; };
  const std::uint32_t step = 1915 / 6;
  EXPECT_EQ(WordOf(r(318), 0), f.Word(0, step - 1, 0));
  EXPECT_EQ(WordOf((r(318) + r(319)) / 2, 0), f.Word(0, step, 0)) << "the average of its neighbours";
  EXPECT_EQ(WordOf(r(319), 0), f.Word(0, step + 1, 0));
  EXPECT_EQ(WordOf((r(637) + r(638)) / 2, 0), f.Word(0, 2 * step + 1, 0));
  EXPECT_EQ(WordOf(r(1914), 0), f.Word(0, 1919, 0));
  EXPECT_EQ(WordOf(32767, 1), f.Word(0, 10, 1)) << "clamped";
  EXPECT_EQ(2u, f.Word(0, 10, 2)) << "a channel not given holds its number only";
  // Frame 1: 20 short: the samples as given, then silence.
  EXPECT_EQ(WordOf(r(0), 0), f.Word(1, 0, 0));
  EXPECT_EQ(WordOf(r(1899), 0), f.Word(1, 1899, 0));
  EXPECT_EQ(0u, f.Word(1, 1900, 0));
  EXPECT_EQ(1u, f.Word(1, 1919, 1));
  // Frames 2 and 3: ten samples carried over start the next frame.
  EXPECT_EQ(WordOf(r(1919), 0), f.Word(2, 1919, 0));
  EXPECT_EQ(WordOf(r(1920), 0), f.Word(3, 0, 0));
  EXPECT_EQ(WordOf(r(1929), 0), f.Word(3, 9, 0));
  EXPECT_EQ(WordOf(r(0), 0), f.Word(3, 10, 0));
  EXPECT_EQ(WordOf(r(1909), 0), f.Word(3, 1919, 0));
  // Frame 4 without audio: silence.
  for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(static_cast<std::uint32_t>(ch), f.Word(4, 500, ch));
}

TEST(ImxWriter, PicturesArePaddedCutAndStampedWithAspectAndTimecode) {
  ts::TempDir dir;
  auto w = MakeWriter(imxtest::TemplateFolder());
  const auto out = dir.File("pictures.mxf");
  ASSERT_EQ(0, w->Open(out.string()));
  WriterInit init = Init625();
  init.aspectRatio = 3;
  ASSERT_EQ(0, w->Initialize(init));
  std::vector<std::uint8_t> small(1000, 0x11);
  small[7] = 0x25;  // aspect 2, frame rate code 5
  const std::uint8_t gop[8] = {0, 0, 1, 0xB8, 0, 0, 0, 0x40};
  std::memcpy(&small[40], gop, 8);
  std::vector<std::uint8_t> large(260000, 0x22);
  ASSERT_EQ(0, w->WriteVideoFrame(small.data(), static_cast<std::uint32_t>(small.size()), nullptr, 0, 0));
  ASSERT_EQ(0, w->WriteVideoFrame(large.data(), static_cast<std::uint32_t>(large.size()), nullptr, 0, 0));
  w->CloseWriter();
  Written f{ReadAll(out), imxtest::Template("IMX_Header.MXF").size(), &ImxMxf::VariantOf(2)};
  const std::uint8_t* p0 = f.Package(0) + 532;
  EXPECT_EQ(0x35, p0[7]) << "aspect code in the sequence header";
  unsigned char want[4] = {0, 0, 0, 0x40};
  CTimeCode(1, 2, 3, 4, false, VrkTbx::VideoSystem(3)).WriteMpegGopTimeCode(want);
  EXPECT_EQ(0, std::memcmp(p0 + 44, want, 4)) << "GOP time code";
  EXPECT_EQ(0x11, p0[999]);
  EXPECT_EQ(0, p0[1000]) << "padded with zeros";
  EXPECT_EQ(0, p0[249999]);
  EXPECT_EQ(0x06, p0[250000]) << "the fill key follows the picture";
  const std::uint8_t* p1 = f.Package(1) + 532;
  EXPECT_EQ(0x22, p1[249999]);
  EXPECT_EQ(0x06, p1[250000]) << "cut to the picture size";
  EXPECT_EQ(f.bytes.size(), f.header + 2 * f.v->packageBytes + imxtest::Template("IMX_Footer.MXF").size());
}

TEST(ImxWriter, EveryFileGetsFreshIdentifiers) {
  ts::TempDir dir;
  std::vector<std::set<std::array<std::uint8_t, 16>>> ids;
  for (int i = 0; i < 2; ++i) {
    auto w = MakeWriter(imxtest::TemplateFolder());
    const auto out = dir.File("id" + std::to_string(i) + ".mxf");
    ASSERT_EQ(0, w->Open(out.string()));
    ASSERT_EQ(0, w->Initialize(Init625()));
    w->CloseWriter();
    ids.emplace_back();
    for (const auto& s : imxtest::ReadSets(ReadAll(out))) {
      std::array<std::uint8_t, 16> id{};
      std::copy(s.Item(0x3C0A).begin(), s.Item(0x3C0A).end(), id.begin());
      ids.back().insert(id);
    }
    EXPECT_EQ(27u, ids.back().size());
  }
  std::vector<std::array<std::uint8_t, 16>> shared;
  std::set_intersection(ids[0].begin(), ids[0].end(), ids[1].begin(), ids[1].end(), std::back_inserter(shared));
  EXPECT_TRUE(shared.empty());
}

class FakeClock : public IImxPacingClock {
 public:
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::nanoseconds> sleeps;
  std::chrono::steady_clock::time_point Now() override { return now; }
  void SleepUntil(std::chrono::steady_clock::time_point when) override {
    sleeps.push_back(when - now);
    now = when;
  }
};

TEST(ImxWriter, PacingWaitsForEachPackagesSlotAtMost2500ms) {
  using namespace std::chrono;
  ts::TempDir dir;
  const std::uint64_t header = imxtest::Template("IMX_Header.MXF").size();
  const std::uint64_t package = ImxMxf::VariantOf(2).packageBytes;
  struct Case {
    std::uint32_t rate;
    std::vector<nanoseconds> sleeps;
  };
  const std::uint32_t fast = 400000, slow = 5;
  const std::vector<Case> cases = {
      {fast, {nanoseconds(header * 800 / fast * 100), nanoseconds(package * 800 / fast * 100),
              nanoseconds(package * 800 / fast * 100)}},
      // A slot of 5 s: each wait ends at the limit and the timer stays due.
      {slow, {nanoseconds(header * 800 / slow * 100) < milliseconds(2500) ? nanoseconds(header * 800 / slow * 100)
                                                                          : duration_cast<nanoseconds>(milliseconds(2500)),
              duration_cast<nanoseconds>(milliseconds(2500)), duration_cast<nanoseconds>(milliseconds(2500))}},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    auto w = MakeWriter(imxtest::TemplateFolder());
    w->SetPacingClock(&clock);
    ASSERT_EQ(0, w->SetMaxTransferRate(c.rate));
    ASSERT_EQ(0, w->Open(dir.File("paced.mxf").string()));
    ASSERT_EQ(0, w->Initialize(Init625()));
    const std::uint8_t frame[16] = {};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, w->WriteVideoFrame(frame, sizeof frame, nullptr, 0, 0));
    w->CloseWriter();
    EXPECT_EQ(c.sleeps, clock.sleeps) << "rate " << c.rate;
  }
  FakeClock clock;
  auto w = MakeWriter(imxtest::TemplateFolder());
  w->SetPacingClock(&clock);
  ASSERT_EQ(0, w->Open(dir.File("unpaced.mxf").string()));
  ASSERT_EQ(0, w->Initialize(Init625()));
  const std::uint8_t frame[16] = {};
  ASSERT_EQ(0, w->WriteVideoFrame(frame, sizeof frame, nullptr, 0, 0));
  EXPECT_TRUE(clock.sleeps.empty()) << "no rate, no wait";
}

// The dates of the header metadata blanked, so two writes compare.
std::vector<std::uint8_t> WithoutDates(std::vector<std::uint8_t> file) {
  CMXFMetaDataUpdater u;
  const std::uint8_t zero[8] = {};
  for (const std::uint16_t tag : {0x3B02, 0x3C06, 0x4405, 0x4404}) u.SetTag(tag, zero, 8);
  std::uint8_t* cursor = file.data();
  u.Update(cursor, file.size());
  return file;
}

TEST(ImxWriter, WritesTheSameBytesToVsftpdAsToAFile) {
  ts::TempDir dir;
  ts::TempDir ftpDir;
  qvn::testpeers::VsftpdPeer server{ftpDir.Path()};
  const auto write = [&](const std::string& path) {
    std::uint8_t counter = 0;
    mxftest::RecordingHandler handler;
    auto w = MakeWriter(imxtest::TemplateFolder(), &handler);
    w->SetUuidSource([&counter](std::uint8_t out[16]) {
      for (int i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(counter + i);
      out[6] = static_cast<std::uint8_t>(0x10 | (out[6] & 0x0F));
      out[8] = static_cast<std::uint8_t>(0x80 | (out[8] & 0x3F));
      ++counter;
    });
    ASSERT_EQ(0, w->Open(path));
    ASSERT_EQ(0, w->Initialize(Init625()));
    std::vector<std::uint8_t> frame(200000);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<float> tone(1920);
    for (std::size_t k = 0; k < tone.size(); ++k) tone[k] = mxftest::Sample(0, static_cast<std::int64_t>(k));
    float* ptrs[1] = {tone.data()};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(0, w->WriteVideoFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), ptrs, 1920, 1));
    w->CloseWriter();
    for (const auto& r : handler.reports) EXPECT_EQ(std::string::npos, r.text.find("guest")) << r.text;
  };
  const auto local = dir.File("local.mxf");
  write(local.string());
  write("ftp://anonymous:guest@" + server.Address() + "/data/remote.mxf");
  const auto remote = server.Root() / "data" / "remote.mxf";
  ASSERT_TRUE(std::filesystem::exists(remote));
  const auto a = ReadAll(local), b = ReadAll(remote);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(WithoutDates(a) == WithoutDates(b));
  EXPECT_EQ(5u, Be(&b[44], 8) > 0 ? (Be(&b[44], 8) - imxtest::Template("IMX_Header.MXF").size()) / ImxMxf::VariantOf(2).packageBytes : 0);
}

}  // namespace
