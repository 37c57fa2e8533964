// Transfers of a PAL DV file (played by its source plug-in) to destinations
// whose profiles name the MPEG encoder plug-in (installed in the data root's
// plug-ins with its multiplexer module).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

// Turns one second of generated PAL DV into several formats, one transfer job per destination, and
// checks the written files with ffprobe. Each test builds its request from a profile string naming
// an encoder DLL and its settings, waits for the job's outcome and then looks in the mapped output
// folder. One case expects its encoder to fail and shows that the same program still completes the
// next job.
constexpr int kFrames = 25;

// The arguments are pasted into the XML unescaped: cfg has to be well-formed elements, and name
// and ext must hold no markup characters.
std::string MpegProfile(const std::string& name, const std::string& ext, const std::string& cfg,
                        const std::string& dll = "enc_mpeg2.dll") {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"" + name +
         "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>" + dll +
         "</DllName><Extension>" + ext + "</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg>" + cfg +
         "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
}

// PAL DV 25 in a raw DIF stream (its source plug-in gives pictures only).
void MakeDv(const fs::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(frames) + " -timecode " +
                      timecode + " -c:v dvvideo -pix_fmt yuv420p -f dv '" + file.string() + "'");
}

std::string Probe(const fs::path& file, const std::string& stream, const std::string& entries) {
  // Without -count_frames ffprobe does not decode the stream, and nb_read_frames would read N/A.
  const auto r = testsupport::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                                          "-show_entries", entries, "-of", "csv=p=0", file.string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  // A transport stream lists its streams under its program first.
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  // The trailing newlines have to be gone by now, or rfind would hit the last one and leave an
  // empty string. With the same row listed twice, under the program and then as a stream, only the
  // last row is kept.
  if (const auto at = out.rfind('\n'); at != std::string::npos) out = out.substr(at + 1);
  while (!out.empty() && out.back() == ',') out.pop_back();
  return out;
}

class MpegEncodeCase : public E2eCase {
 protected:
  void SetUp() override {
    // The folder has to exist first, since copy_file does not create it and throws on failure,
    // which fails the test before any job runs.
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_MPEG2, program.Root() / "plugins" / "enc_mpeg2.so");
    fs::copy_file(QVN_MC_MUX_MP2, program.Root() / "plugins" / "mc_mux_mp2.so");
    fs::copy_file(QVN_ENC_MP4, program.Root() / "plugins" / "enc_mp4.so");
    fs::copy_file(QVN_ENC_VC1, program.Root() / "plugins" / "enc_vc1.so");
  }
};

TEST_F(MpegEncodeCase, DvFileToTransportStream) {
  const fs::path source = Fixture("src.dv", MakeDv, kFrames);
  const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                        {Dest{MpegProfile("clip", ".ts", "<FType>TS</FType><GopN>12</GopN>")}}));
  ASSERT_TRUE(job.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "clip.ts";
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(Probe(out, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "mpeg2video,720,576," + std::to_string(kFrames));
  const double duration = std::stod(Probe(out, "v:0", "stream=duration"));
  // 25 frames at 25 per second make 1.0 s; the tolerance is slightly more than one 40 ms frame.
  EXPECT_NEAR(duration, kFrames / 25.0, 0.05);
}

TEST_F(MpegEncodeCase, DvFileToMp4) {
  const fs::path source = Fixture("src.dv", MakeDv, kFrames);
  const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                        {Dest{MpegProfile("clip", ".mp4", "<MoovFirst>1</MoovFirst>", "enc_mp4.dll")}}));
  ASSERT_TRUE(job.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "clip.mp4";
  ASSERT_TRUE(fs::exists(out)) << Report();
  // ffprobe says "mpeg4" for MPEG-4 Part 2 video; H.264 would read "h264".
  EXPECT_EQ(Probe(out, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "mpeg4,720,576," + std::to_string(kFrames));
  EXPECT_NEAR(std::stod(Probe(out, "v:0", "stream=duration")), kFrames / 25.0, 0.05);
}

// This platform has no VC-1 encoder: that destination's job fails with the
// encoder's text, and a later job of another encoder is not affected.
TEST_F(MpegEncodeCase, Vc1DestinationFailsAlone) {
  const fs::path source = Fixture("src.dv", MakeDv, kFrames);
  const auto vc1 = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                        {Dest{MpegProfile("clip", ".wmv", "<VPreset>VC1_MAIN</VPreset>", "enc_vc1.dll")}}));
  // A non-fatal check, so the second transfer runs even if this one did not end as expected.
  EXPECT_EQ(vc1.status, "Failed") << Report();
  EXPECT_NE(program.LogText().find("VC1Encoder: InitVideo() - Create Video Encoder FAILED!"), std::string::npos)
      << Report();
  // A different file name, so the output probed below can only come from this second job.
  const auto ts = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                       {Dest{MpegProfile("after", ".ts", "<FType>TS</FType>")}}));
  ASSERT_TRUE(ts.Done()) << Report();
  EXPECT_EQ(Probe(program.Mapped("C:\\e2e\\out") / "after.ts", "v:0", "stream=codec_name,nb_read_frames"),
            "mpeg2video," + std::to_string(kFrames));
}

TEST_F(MpegEncodeCase, DvFileToElementaryStreams) {
  const fs::path source = Fixture("src.dv", MakeDv, kFrames);
  const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                        {Dest{MpegProfile("es", ".mpg", "<FType>ES</FType>")}}));
  ASSERT_TRUE(job.Done()) << Report();
  const fs::path dir = program.Mapped("C:\\e2e\\out");
  // For elementary streams the files looked for are es.m2v and es.es.xml, not a name with the
  // profile's .mpg extension.
  ASSERT_TRUE(fs::exists(dir / "es.es.xml")) << Report();
  EXPECT_EQ(Probe(dir / "es.m2v", "v:0", "stream=codec_name,nb_read_frames"), "mpeg2video," + std::to_string(kFrames));
  const std::string xml = testsupport::ReadFile(dir / "es.es.xml");
  // The search is case-sensitive, so a lower-case encoding attribute in an XML declaration does
  // not trip it.
  EXPECT_EQ(xml.find("Encoding"), std::string::npos) << xml;
  // The end timecode, as fields, is the start's plus the clip's.
  const auto field = [&xml](const std::string& name) {
    const auto at = xml.find("<" + name + ">");
    // Skips the name and its two angle brackets: for TCIn that is 6 characters. stol then stops at
    // the closing tag. A missing element gives -1, which the check on TCIn below rejects.
    return at == std::string::npos ? -1L : std::stol(xml.substr(at + name.size() + 2));
  };
  ASSERT_GE(field("TCIn"), 0) << xml;
  // 25 frames are 50 fields, so TCOut is one past the last field, which is TCIn + 49.
  EXPECT_EQ(field("TCOut"), field("TCIn") + 2 * kFrames) << xml;
  // The profile asks for channels 0 and 1, but the DV source delivers no sound, so no audio stream
  // is listed.
  EXPECT_NE(xml.find("<nAudioStreams>0</nAudioStreams>"), std::string::npos) << xml;
}

}  // namespace
}  // namespace qvn::e2e
