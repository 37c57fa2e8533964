// Jobs whose files once said something other than what they hold: the field
// order a DV or DVCPRO HD file declares against that of its pictures, and
// the card index (MEDIAPRO.XML) of an SxS card that two jobs finish clips on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 6;

std::string Seconds(int frames) { return std::to_string(frames / 25.0); }

// PAL DV 25 and DVCPRO 50 in raw DIF streams: bottom field first, as all DV 625.
void MakeDv25(const fs::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(frames) + " -timecode " +
                      timecode + " -c:v dvvideo -pix_fmt yuv420p -f dv '" + file.string() + "'");
}
void MakeDv50(const fs::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(frames) + " -timecode " +
                      timecode + " -c:v dvvideo -pix_fmt yuv422p -f dv '" + file.string() + "'");
}
// 1080i25, top field first, in QuickTime with two channels of sound.
void MakeTopFirstHd(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = Seconds(frames);
  testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=440:d=" + d +
                      " -t " + d + " -timecode " + timecode + " -vf setfield=tff -c:v prores_ks -profile:v 3 "
                      "-pix_fmt yuv422p10le -flags +ildct+ilme -top 1 -c:a pcm_s24le -ac 2 -f mov '" +
                      file.string() + "'");
}

std::string EncoderDest(const std::string& folder, const std::string& name, const std::string& dll,
                        const std::string& ext, const std::string& cfg) {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"" + folder + "\" filename=\"" + name +
         "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>" + dll +
         "</DllName><Extension>" + ext + "</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg>" + cfg +
         "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
}

class WrongResultsCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_DV, program.Root() / "plugins" / "enc_dv.so");
    fs::copy_file(QVN_ENC_HDV, program.Root() / "plugins" / "enc_hdv.so");
  }
  // The field order of the source's pictures: what ffprobe reads from the
  // source, or for a DIF stream (which declares none) from ffmpeg's own copy
  // of it into MXF.
  std::string SourceOrder(const fs::path& source) {
    if (source.extension() != ".dv") return ProbeCsv(source, "v:0", "stream=field_order");
    const fs::path copy = program.Scratch().File(source.stem().string() + "-copy.mxf");
    testsupport::Ffmpeg("-i '" + source.string() + "' -c copy -f mxf '" + copy.string() + "'");
    return ProbeCsv(copy, "v:0", "stream=field_order");
  }
};

TEST_F(WrongResultsCase, WrittenFilesDeclareTheFieldOrderOfTheSource) {
  const struct {
    const char* source;
    E2eCase::Maker make;
    const char* name;
    const char* cfg;
    const char* video;  // the file holding the pictures
    const char* order;  // of the source, as ffprobe reads it
  } cases[] = {
      {"dv25.dv", MakeDv25, "dv25op1a", "<FType>MXFOP1a</FType><VType>DVCPro50</VType>", "dv25op1a.mxf", "bb"},
      {"dv50.dv", MakeDv50, "dv50op1a", "<FType>MXFOP1a</FType><VType>DVCPro50</VType>", "dv50op1a.mxf", "bb"},
      {"dv25.dv", MakeDv25, "dv25atom", "<FType>OPAtom</FType>", "dv25atom_V01.mxf", "bb"},
      {"hd.mov", MakeTopFirstHd, "hdop1a", "<FType>MXFOP1a</FType><VType>DVCProHD</VType>", "hdop1a.mxf", "tt"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path in = program.Mapped("C:\\e2e\\in") / k.source;
    const fs::path source = fs::exists(in) ? in : Fixture(k.source, k.make, kFrames);
    ASSERT_EQ(SourceOrder(source), k.order);
    const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                          {Dest{EncoderDest("C:\\e2e\\out\\", k.name, "enc_dv.dll", ".mxf", k.cfg)}}));
    ASSERT_TRUE(job.Done()) << Report();
    const fs::path video = program.Mapped("C:\\e2e\\out") / k.video;
    ASSERT_TRUE(fs::exists(video)) << Report();
    EXPECT_EQ(ProbeCsv(video, "v:0", "stream=field_order"), k.order);
    EXPECT_EQ(ToolOn("mediainfo", {"--Inform=Video;%ScanOrder%"}, video), std::string(k.order) == "bb" ? "BFF" : "TFF");
  }
}

// Two jobs that finish clips on one card at once: each clip gets its entry
// in the card's index, and no temporary or lock file stays on the card.
TEST_F(WrongResultsCase, TwoJobsOnOneCardBothEnterTheIndex) {
  const fs::path card = program.Mapped("C:\\e2e\\card");
  fs::create_directories(card / "Clip");
  testsupport::WriteFile(card / "MEDIAPRO.XML",
                         "<?xml version=\"1.0\"?><MediaProfile><Properties/><Contents/></MediaProfile>");
  const fs::path source = Fixture("hd.mov", MakeTopFirstHd, kFrames);
  std::vector<int64_t> ids;
  for (const char* clip : {"C0001", "C0002"}) {
    ids.push_back(NextId());
    const SoapReply posted = program.PostJob(TransferEnvelope(
        ids.back(), Source::File(Windows(source)),
        {Dest{EncoderDest("C:\\e2e\\card\\Clip\\", clip, "enc_hdv.dll", ".MXF", "<FType>XDCamHD</FType>")}}));
    ASSERT_EQ(posted.httpStatus, 200) << posted.body;
    ASSERT_FALSE(posted.IsFault()) << posted.body;
  }
  for (const int64_t id : ids) {
    const auto outcome = WaitForJob(program, id);
    ASSERT_TRUE(outcome) << JobReport(program, id);
    ASSERT_TRUE(outcome->Done()) << JobReport(program, id);
  }
  const std::string index = testsupport::ReadFile(card / "MEDIAPRO.XML");
  for (const char* uri : {"uri=\"./Clip/C0001.MXF\"", "uri=\"./Clip/C0002.MXF\""})
    EXPECT_NE(index.find(uri), std::string::npos) << index;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(card)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Clip", "MEDIAPRO.XML"}));
}

}  // namespace
}  // namespace qvn::e2e
