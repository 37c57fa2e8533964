// DV sources of a rewrap through the running program: DVCPRO 50, raw or in a
// QuickTime movie, rewrapped picture for picture; plain 25 Mbit/s DV (raw, in
// AVI or in QuickTime) is no server format: no handler opens it, so the job
// fails as a source that cannot be opened and writes nothing.
#include <gtest/gtest.h>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 25;
constexpr const char* kQuickTime = "mov,mp4,m4a,3gp,3g2,mj2";

std::string Seconds(int frames) { return std::to_string(frames / 25) + "." + std::to_string(frames % 25 * 4); }

std::string Pattern(int frames, const std::string& timecode) {
  return "-f lavfi -i testsrc=size=720x576:rate=25:d=" + Seconds(frames) + " -f lavfi -i sine=r=48000:f=440:d=" +
         Seconds(frames) + " -t " + Seconds(frames) + (timecode.empty() ? std::string(" ") : " -timecode " + timecode + " ");
}

// DVCPRO 50 (DV of 4:2:2 PAL at 50 Mbit/s) in a raw DIF stream, two channels.
void MakeDvcpro50(const fs::path& file, int frames, const std::string& timecode) {
  qvn::testsupport::Ffmpeg(Pattern(frames, timecode) + "-c:v dvvideo -pix_fmt yuv422p -ac 2 -c:a pcm_s16le -f dv '" +
                           file.string() + "'");
}

// Plain DV 25 in an AVI file.
void MakeDvAvi(const fs::path& file, int frames, const std::string& timecode) {
  qvn::testsupport::Ffmpeg(Pattern(frames, timecode) + "-c:v dvvideo -pix_fmt yuv420p -ac 2 -c:a pcm_s16le -f avi '" +
                           file.string() + "'");
}

// DVCPRO 50 in a QuickTime movie.
void MakeDvcpro50Mov(const fs::path& file, int frames, const std::string& timecode) {
  qvn::testsupport::Ffmpeg(Pattern(frames, timecode) + "-c:v dvvideo -pix_fmt yuv422p -ac 2 -c:a pcm_s16le -f mov '" +
                           file.string() + "'");
}

// Plain DV 25 in a QuickTime movie.
void MakeDvMov(const fs::path& file, int frames, const std::string& timecode) {
  qvn::testsupport::Ffmpeg(Pattern(frames, timecode) + "-c:v dvvideo -pix_fmt yuv420p -ac 2 -c:a pcm_s16le -f mov '" +
                           file.string() + "'");
}

// DVCPRO HD 1080i50 (1440x1080 4:2:2 at 100 Mbit/s) in a raw DIF stream, two channels.
void MakeDvcproHd(const fs::path& file, int frames, const std::string& timecode) {
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=1440x1080:rate=25:d=" + Seconds(frames) +
                           " -f lavfi -i sine=r=48000:f=440:d=" + Seconds(frames) + " -t " + Seconds(frames) +
                           " -timecode " + timecode + " -flags +ildct -c:v dvvideo -pix_fmt yuv422p -ac 2 -c:a pcm_s16le -f dv '" +
                           file.string() + "'");
}

using MakerFn = void (*)(const fs::path&, int, const std::string&);

struct DvRewrap {
  const char* name;
  const char* source;  // the fixture's file name
  MakerFn make;
  const char* wrapper;
  const char* container;  // ffprobe's format_name
};

void PrintTo(const DvRewrap& c, std::ostream* os) { *os << c.name; }

class DvcproRewrap : public E2eCase, public ::testing::WithParamInterface<DvRewrap> {};

TEST_P(DvcproRewrap, KeepsEveryPicture) {
  const DvRewrap& c = GetParam();
  const fs::path source = Fixture(c.source, c.make, kFrames);
  const fs::path file = RewrapToOneFile(source, c.wrapper);
  ASSERT_FALSE(file.empty());
  const MediaFacts facts = Probe(file);
  EXPECT_EQ(facts.container, c.container);
  EXPECT_EQ(facts.videoCodec, "dvvideo");
  EXPECT_EQ(facts.frames, kFrames);
  EXPECT_NEAR(facts.duration, kFrames / 25.0, 0.05);
  EXPECT_EQ(FrameMd5s(file), FrameMd5s(source));
  // Every channel of the source, sample for sample; the channels the layout
  // adds are silent (all zero, never a one-bit offset).
  const int sourceChannels = Probe(source).audioChannels;
  EXPECT_EQ(facts.audioChannels, 4);
  for (int ch = 0; ch < facts.audioChannels; ++ch) {
    SCOPED_TRACE(testing::Message() << "channel " << ch);
    const std::string written = ChannelSamples(file, ch);
    ASSERT_EQ(written.size(), 4u * 48000u * kFrames / 25u);
    if (ch < sourceChannels) {
      EXPECT_EQ(written, ChannelSamples(source, ch));
    } else {
      EXPECT_EQ(written, std::string(written.size(), '\0'));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Wrappers, DvcproRewrap,
                         ::testing::Values(DvRewrap{"Dif50ToOp1a", "src.dif", &MakeDvcpro50, "MXF_OP1A_SMPTE", "mxf"},
                                           DvRewrap{"Dif50ToQuickTime", "src.dif", &MakeDvcpro50, "QuickTime_Movie",
                                                    kQuickTime},
                                           DvRewrap{"Mov50ToOp1a", "src.mov", &MakeDvcpro50Mov, "MXF_OP1A_SMPTE", "mxf"}),
                         [](const auto& info) { return std::string(info.param.name); });

// DVCPRO sources rewrapped to an Avid OP-Atom destination: one video file
// whose pictures decode as the source's, and one mono PCM file per channel
// of the same material package, sample for sample. (ffprobe gives DVCPRO
// HD's coded width, 1440.)
struct AtomRewrap {
  const char* name;
  const char* source;
  MakerFn make;
  const char* width;
};

void PrintTo(const AtomRewrap& c, std::ostream* os) { *os << c.name; }

class DvcproToOpAtom : public E2eCase, public ::testing::WithParamInterface<AtomRewrap> {};

TEST_P(DvcproToOpAtom, WritesOneFilePerTrack) {
  const AtomRewrap& c = GetParam();
  const fs::path source = Fixture(c.source, c.make, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                            {Dest::File("C:\\e2e\\avid\\", "MXF_OPAtom_Avid", "dv")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Rewrap");
  const fs::path out = program.Mapped("C:\\e2e\\avid");
  const qvn::testsupport::ProbeResult video = qvn::testsupport::Ffprobe((out / "dv_V01.mxf").string());
  EXPECT_EQ(video.Streams(), 1) << video.out;
  EXPECT_EQ(video.Value("codec_name"), "dvvideo");
  EXPECT_EQ(video.Value("width"), c.width);
  EXPECT_EQ(video.Value("nb_read_packets"), std::to_string(kFrames));
  EXPECT_EQ(FrameMd5s(out / "dv_V01.mxf"), FrameMd5s(source));
  const std::string material = video.Value("TAG:material_package_umid");
  EXPECT_FALSE(material.empty());
  const int channels = Probe(source).audioChannels;
  ASSERT_GE(channels, 2);
  for (int a = 1; a <= channels; ++a) {
    SCOPED_TRACE(a);
    const qvn::testsupport::ProbeResult audio =
        qvn::testsupport::Ffprobe((out / ("dv_A0" + std::to_string(a) + ".mxf")).string());
    EXPECT_EQ(audio.Streams(), 1);
    EXPECT_EQ(audio.Value("codec_type"), "audio");
    EXPECT_EQ(audio.Value("TAG:material_package_umid"), material);
    const std::string samples = ChannelSamples(out / ("dv_A0" + std::to_string(a) + ".mxf"), 0);
    EXPECT_EQ(samples.size(), 4u * 48000u * kFrames / 25u);
    EXPECT_EQ(samples, ChannelSamples(source, a - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, DvcproToOpAtom,
                         ::testing::Values(AtomRewrap{"Dvcpro50", "src50.dif", &MakeDvcpro50, "720"},
                                           AtomRewrap{"DvcproHd1080i", "srchd.dif", &MakeDvcproHd, "1440"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The OP1a XDCAM writer takes IMX and XDCAM HD pictures, not DVCPRO: the
// rewrap fails with the writer error and writes nothing.
TEST_F(E2eCase, Dvcpro50ToOp1aXdcamFailsWithTheWriterError) {
  const fs::path source = Fixture("src.dif", &MakeDvcpro50, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                            {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "rewrapped")}));
  EXPECT_EQ(outcome.status, "Failed") << Report();
  EXPECT_EQ(outcome.statusCode, 4100) << Report();
  EXPECT_NE(Report().find("check if video codec is compliant with file format"), std::string::npos) << Report();
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Report();
}

struct Dv25Source {
  const char* name;
  MakerFn make;
};

void PrintTo(const Dv25Source& c, std::ostream* os) { *os << c.name; }

class Dv25Refused : public E2eCase, public ::testing::WithParamInterface<Dv25Source> {};

TEST_P(Dv25Refused, FailsWithoutOutput) {
  const fs::path source = Fixture(GetParam().name, GetParam().make, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                            {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "rewrapped")}));
  EXPECT_EQ(outcome.status, "Failed") << Report();
  EXPECT_EQ(outcome.statusCode, 4500) << Report();
  // The failure says why no handler opened it: the DV 25 kind of the file.
  const std::string report = Report();
  const size_t why = report.find("FAILED To Create Format Handler !!: ");
  ASSERT_NE(why, std::string::npos) << report;
  EXPECT_NE(report.substr(why, report.find('\n', why) - why).find("25_Video video"), std::string::npos) << report;
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Report();
  EXPECT_TRUE(fs::exists(source));
}

INSTANTIATE_TEST_SUITE_P(Sources, Dv25Refused,
                         ::testing::Values(Dv25Source{"src.dv", &MakeDv}, Dv25Source{"src.avi", &MakeDvAvi},
                                           Dv25Source{"src.mov", &MakeDvMov}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           return n.substr(n.find('.') + 1);
                         });

}  // namespace
