// Transfers to DV encoder profiles: a 1080i ProRes file and DVCPRO HD server
// clips (copied there by the program, or laid in blocks as the server's
// recorder files them) re-decoded and encoded by enc_dv (installed in the data
// root's plug-ins) into DVCPRO 50 and letter-boxed DV 25 with a burned
// timecode; DVCPRO 50 server clips written through a profile and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mediavocab/codec/DVCProHelper.h"
#include "sim/ovxftp/OvxFtpClipMaker.h"
#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 10;

std::string DvProfile(const std::string& name, const std::string& ext, const std::string& cfg) {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"" + name +
         "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_dv.dll</DllName>"
         "<Extension>" + ext + "</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg>" + cfg +
         "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
}

// ProRes 422 HQ 1080i in QuickTime with two channels of sound: a 16:9 source.
void MakeProResMov(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i color=c=white:size=1920x1080:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=440:d=" +
                      d + " -t " + d + " -timecode " + timecode + " -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le "
                      "-flags +ildct -c:a pcm_s24le -ac 2 -f mov '" + file.string() + "'");
}

// The same with a moving test pattern: each frame its own picture.
void MakeMovingProResMov(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=440:d=" + d +
                      " -t " + d + " -timecode " + timecode + " -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le "
                      "-flags +ildct -c:a pcm_s24le -ac 2 -f mov '" + file.string() + "'");
}

class DvEncodeCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_DV, program.Root() / "plugins" / "enc_dv.so");
  }
};

TEST_F(DvEncodeCase, Dvcpro50Op1aAndAviFromA1080iFile) {
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  // One transcoding destination per job.
  const auto op1a = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                         {Dest{DvProfile("dv50", ".mxf", "<FType>MXFOP1a</FType><VType>DVCPro50</VType>")}}));
  ASSERT_TRUE(op1a.Done()) << Report();
  const auto avi = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                        {Dest{DvProfile("dv50b", ".avi", "<FType>AVI</FType><VType>DVCPro50</VType>")}}));
  ASSERT_TRUE(avi.Done()) << Report();
  const fs::path mxf = program.Mapped("C:\\e2e\\out") / "dv50.mxf";
  ASSERT_TRUE(fs::exists(mxf)) << Report();
  EXPECT_EQ(ProbeCsv(mxf, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "dvvideo,720,576," + std::to_string(kFrames));
  const fs::path out = program.Mapped("C:\\e2e\\out") / "dv50b.avi";
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(ProbeCsv(out, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "dvvideo,720,576," + std::to_string(kFrames));
  EXPECT_EQ(ProbeCsv(out, "a:0", "stream=codec_name,channels"), "pcm_s16le,2");
  const auto sizes = testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "packet=size", "-of", "csv=p=0", out.string()});
  EXPECT_EQ(sizes.out.substr(0, sizes.out.find('\n')), "288000");  // 50 Mbit/s
}

// An Avid OP-Atom target of the DV profile: the encoder's writer makes one
// file per track, named after the destination, and the job ends well.
TEST_F(DvEncodeCase, Dv25AvidOpAtomFilesFromA1080iFile) {
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                        {Dest{DvProfile("atom", ".mxf", "<FType>OPAtom</FType>")}}));
  ASSERT_TRUE(job.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out");
  const testsupport::ProbeResult video = testsupport::Ffprobe((out / "atom_V01.mxf").string());
  EXPECT_EQ(video.Streams(), 1);
  EXPECT_EQ(ProbeCsv(out / "atom_V01.mxf", "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "dvvideo,720,576," + std::to_string(kFrames));
  const std::string material = video.Value("TAG:material_package_umid");
  EXPECT_EQ(material.size(), 66u) << video.out;
  for (const char* name : {"atom_A01.mxf", "atom_A02.mxf"}) {
    const testsupport::ProbeResult audio = testsupport::Ffprobe((out / name).string());
    EXPECT_EQ(audio.Streams(), 1) << name;
    EXPECT_EQ(audio.Value("codec_name"), "pcm_s24le") << name;
    EXPECT_EQ(audio.Value("TAG:material_package_umid"), material) << name;
  }
  EXPECT_FALSE(fs::exists(out / "atom.mxf"));
}

// The job's clip metadata goes to the encoder, which completes it with what it
// decides; the QuickTime writer maps it into the movie (through the program's
// "VrkQTMetaDic.xml").
TEST_F(DvEncodeCase, Dvcpro50MovieCarriesTheEncodersClipInformation) {
  const fs::path folder = program.Root() / "LocalAppData" / "Quorvane";
  fs::create_directories(folder);
  testsupport::WriteFile(folder / "VrkQTMetaDic.xml",
                         "<Map><MetaValue VrkMeta=\"//Ovx_Video_Bitrate\" QTMeta=\"com.test.bitrate\"/>"
                         "<MetaValue VrkMeta=\"//Ovx_Video_Std_str\" QTMeta=\"com.test.standard\"/>"
                         "<MetaValue VrkMeta=\"//Ovx_Video_Aspect_Ratio\" QTMeta=\"com.test.aspect\"/></Map>");
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                        {Dest{DvProfile("dv50q", ".mov", "<FType>QT</FType><VType>DVCPro50</VType>")}}));
  ASSERT_TRUE(job.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "dv50q.mov";
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(ProbeCsv(out, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "dvvideo,720,576," + std::to_string(kFrames));
  const auto tags = testsupport::RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                             "format_tags=com.test.bitrate,com.test.standard,com.test.aspect", "-of",
                                             "default=nw=1", out.string()});
  ASSERT_TRUE(tags.Ok()) << tags.err;
  // 50 Mbit/s 625-line DVCPRO 50 of a 16:9 source.
  EXPECT_EQ(tags.out, "TAG:com.test.bitrate=50\nTAG:com.test.standard=SD_625\nTAG:com.test.aspect=3\n");
}

// The maker's block MXF through the DV profiles. It holds DVCPRO 50 and HD
// only: a DV 25 profile fails before any file is made, and the next job
// writes DVCPRO 50 blocks that the program reads back picture for picture.
TEST_F(DvEncodeCase, BlockMxfTakesDvcpro50AndRefusesDv25) {
  const fs::path source = Fixture("moving.mov", MakeMovingProResMov, kFrames);
  const auto refused = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                            {Dest{DvProfile("dv25", ".mxf", "<FType>Vrk</FType>")}}));
  EXPECT_EQ(refused.status, "Failed") << refused.line;
  EXPECT_EQ(refused.statusCode, 4110) << refused.line;
  EXPECT_NE(program.LogText().find("holds DVCPRO 50 and DVCPRO HD only"), std::string::npos) << Report();
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Report();

  const std::string dv50 = "<VType>DVCPro50</VType>";
  const auto block = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                          {Dest{DvProfile("dv50", ".mxf", "<FType>Vrk</FType>" + dv50)}}));
  ASSERT_TRUE(block.Done()) << Report();
  const fs::path file = program.Mapped("C:\\e2e\\out") / "dv50.mxf";
  const VrkMxfFacts facts = ReadVrkMxf(file);
  EXPECT_TRUE(facts.ok) << Report();
  EXPECT_EQ(facts.fields, 2 * kFrames);

  const auto movie = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                          {Dest{DvProfile("movie", ".mov", "<FType>QT</FType>" + dv50)}}));
  ASSERT_TRUE(movie.Done()) << Report();
  const auto back = Run(TransferEnvelope(NextId(), Source::File(Windows(file)),
                                         {Dest::File("C:\\e2e\\back\\", "MXF_OP1A_SMPTE", "back")}));
  ASSERT_TRUE(back.Done()) << Report();
  const fs::path op1a = program.Mapped("C:\\e2e\\back") / "back.mxf";
  ASSERT_TRUE(fs::exists(op1a)) << Report();
  EXPECT_EQ(ProbeCsv(op1a, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "dvvideo,720,576," + std::to_string(kFrames));
  const std::vector<std::string> pictures = FrameMd5s(op1a);
  EXPECT_EQ(std::set<std::string>(pictures.begin(), pictures.end()).size(), std::size_t{kFrames});
  EXPECT_EQ(pictures, FrameMd5s(program.Mapped("C:\\e2e\\out") / "movie.mov"));
}

const char* const kLetterBoxedDvcam =
    "<FType>XDCam</FType><TargetAspectRatio>4:3</TargetAspectRatio><Framing>1</Framing><BurnTimecodeOnFrame>1</BurnTimecodeOnFrame>"
    "<TimecodeFontSize>200</TimecodeFontSize><TimecodeHorizontalPosition>10</TimecodeHorizontalPosition>"
    "<TimecodeVerticalPosition>20</TimecodeVerticalPosition>";

// White 16:9 pictures in a 4:3 DV frame of the DVCAM template MXF: black bars
// above and below (72 lines each), and the timecode's dark
// box with bright text at the top-left of the picture.
void ExpectLetterBoxedWithTimecode(const fs::path& out, const fs::path& scratch) {
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(ProbeCsv(out, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "dvvideo,720,576," + std::to_string(kFrames));
  const fs::path luma = scratch / "luma.y";
  testsupport::Ffmpeg("-i '" + out.string() + "' -frames:v 1 -f rawvideo -pix_fmt gray '" + luma.string() + "'");
  const std::string y = testsupport::ReadFile(luma);
  ASSERT_EQ(y.size(), 720u * 576u);
  const auto at = [&y](int x, int line) { return static_cast<unsigned char>(y[std::size_t(line) * 720 + std::size_t(x)]); };
  const auto brightest = [&at](int from, int to) {
    int m = 0;
    for (int line = from; line < to; ++line)
      for (int x = 0; x < 720; ++x) m = std::max(m, int{at(x, line)});
    return m;
  };
  EXPECT_LE(brightest(0, 72), 24) << "top bar";
  // The encoder moves SD pictures down one line: the lower bar starts at 505.
  EXPECT_LE(brightest(505, 576), 24) << "bottom bar";
  for (int line : {74, 300, 503}) EXPECT_GE(at(600, line), 200) << line;  // the white picture
  // The text box (its top-left corner at 10 % x 20 % of the picture); the
  // text stays inside it: the picture around the box is white.
  int dark = 0, bright = 0;
  for (int line = 118; line < 150; ++line)
    for (int x = 74; x < 300; ++x) {
      dark += at(x, line) < 30;
      bright += at(x, line) > 150;
    }
  EXPECT_GT(dark, 500) << "no box";
  EXPECT_GT(bright, 100) << "no text";
  for (int x = 0; x < 60; ++x) EXPECT_GE(at(x, 134), 200) << "left of the box at " << x;
}

TEST_F(DvEncodeCase, LetterBoxedDvcamMxfWithABurnedTimecode) {
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                            {Dest{DvProfile("dv25", ".mxf", kLetterBoxedDvcam)}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  ExpectLetterBoxedWithTimecode(program.Mapped("C:\\e2e\\out") / "dv25.mxf", program.Scratch().Path());
}


// A DVCPRO HD 1080i clip as the server's recorder files it (its frames in the
// server's DIF layout in server blocks, with its TVCLIPTABLE), served by the
// simulator: ffmpeg's frames of PICTURE (a lavfi source of 1440x1080).
class DvMadeClipEncode : public DvEncodeCase {
 protected:
  static constexpr uint32_t kIn = 1800000;  // 10:00:00:00 in fields
  std::optional<OvxServer> server;
  fs::path hd;  // ffmpeg's DIF stream of the clip's frames

  // FAULTS: more of the simulator's options (see sim/ovxftp/main.cpp).
  void ServeHdClip(const std::string& picture, const std::vector<std::string>& faults = {}) {
    const fs::path dir = program.Scratch().Path() / "made";
    fs::create_directories(dir);
    hd = dir / "hd.dv";
    testsupport::Ffmpeg("-f lavfi -i " + picture + " -frames:v " + std::to_string(kFrames) +
                        " -pix_fmt yuv422p -flags +ildct -top 1 -c:v dvvideo -f rawvideo '" + hd.string() + "'");
    const std::string stream = testsupport::ReadFile(hd);
    constexpr std::size_t kFrameBytes = 576000;  // DVCPRO HD, 1080 lines at 25
    ASSERT_EQ(stream.size(), kFrameBytes * kFrames);
    std::vector<std::string> units;
    for (int n = 0; n < kFrames; ++n) {
      CVrkDVCProHelper helper;
      std::string unit(kFrameBytes, '\0');
      uint32_t size = 0;
      ASSERT_TRUE(helper.ExtractDIFSequences(reinterpret_cast<const uint8_t*>(stream.data()) + std::size_t(n) * kFrameBytes,
                                             kFrameBytes, reinterpret_cast<uint8_t*>(unit.data()), &size));
      unit.resize(size);
      units.push_back(unit);
    }
    ovxftp::ClipLayout layout;
    layout.videoStandard = 4;
    layout.videoFormat = 8;  // DVCPRO HD interlaced: one unit per frame
    layout.width = 1440;
    layout.height = 1080;
    layout.firstField = kIn;
    layout.aspectRatio = 3;  // 16:9, as the recorder marks HD pictures
    const auto ranges = ovxftp::WriteClipBlocks((dir / "blocks").string(), layout, units);
    ovxftp::ClipTable table;
    table.videoFormat = 0x21;  // HD PAL interlaced
    table.compression = 7;     // DVCPRO HD, frame coded
    table.in = ranges.front().first;
    table.out = ranges.back().second;
    ASSERT_EQ(table.out - table.in, 2u * kFrames);
    // The job reads the server's clip record, as it finds it on a server.
    testsupport::WriteFile(dir / "side.xml", ovxftp::ClipRecordText(table, 111, 100));
    std::vector<std::string> args{"--welcome", "220 Vrk FTP Server B: 2 (v) 7.07 (tv) 12", "--block-clip",
                                  "/Seq/000111A.CLP=" + (dir / "blocks").string(), "--put",
                                  "/Seq/000111A.XML=" + (dir / "side.xml").string(), "--seq",
                                  "5=" + std::to_string(table.in) + "," + std::to_string(table.out) + ",0,0,0"};
    args.insert(args.end(), faults.begin(), faults.end());
    server.emplace(program.Scratch().Path(), args);
  }

  // Frame N of FILE (any size) as 720x576 luma, scaled by ffmpeg, then
  // through the filters THEN.
  std::string Luma(const fs::path& file, int n, const std::string& name, const std::string& then = "") {
    const fs::path out = program.Scratch().File(name);
    testsupport::Ffmpeg("-i '" + file.string() + "' -vf 'select=eq(n\\," + std::to_string(n) +
                        "),scale=720:576,format=yuv422p" + then + "' -frames:v 1 -f rawvideo -pix_fmt gray '" +
                        out.string() + "'");
    return testsupport::ReadFile(out);
  }

  // The DVCPRO 50 pictures of FILE are the clip's, scaled to the full frame
  // in SD colours: each frame is nearest to the source frame of its number.
  void ExpectDecodesLikeTheClip(const fs::path& file) {
    const std::string toSd = ",colormatrix=bt709:bt601";
    const auto distance = [](const std::string& a, const std::string& b) {
      double sum = 0;
      // Two lines kept clear at the top and bottom: the encoder moves SD pictures down one line.
      for (std::size_t i = 720 * 4; i < 720 * 572; ++i)
        sum += std::abs(int{static_cast<unsigned char>(a[i])} - int{static_cast<unsigned char>(b[i])});
      return sum / (720.0 * 568.0);
    };
    for (int n : {0, 5, 9}) {
      const std::string got = Luma(file, n, "got.y"), want = Luma(hd, n, "want.y", toSd);
      ASSERT_EQ(got.size(), 720u * 576u) << n;
      ASSERT_EQ(want.size(), 720u * 576u) << n;
      const double same = distance(got, want);
      EXPECT_LT(same, 1.5) << "frame " << n;
      const std::string other = Luma(hd, n == 0 ? 9 : 0, "other.y", toSd);
      EXPECT_LT(same * 3, distance(got, other)) << "frame " << n << " is not its source's";
    }
  }
};

// Blurred so that scaling and the one-line move keep near the reference;
// moving so that frames differ.
const char* const kMovingPicture = "'testsrc2=size=1440x1080:rate=25,gblur=sigma=6'";

TEST_F(DvMadeClipEncode, Dvcpro50Op1aFromAServerHdClip) {
  ASSERT_NO_FATAL_FAILURE(ServeHdClip(kMovingPicture));
  const auto outcome = Run(TransferEnvelope(NextId(), Source::Clip(server->Ref(), "111A"),
                                            {Dest{DvProfile("dv50", ".mxf", "<FType>MXFOP1a</FType><VType>DVCPro50</VType>")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path mxf = program.Mapped("C:\\e2e\\out") / "dv50.mxf";
  ASSERT_TRUE(fs::exists(mxf)) << Report();
  EXPECT_EQ(ProbeCsv(mxf, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "dvvideo,720,576," + std::to_string(kFrames));
  const auto sizes = testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "packet=size", "-of", "csv=p=0", mxf.string()});
  EXPECT_EQ(sizes.out.substr(0, sizes.out.find('\n')), "288000");  // 50 Mbit/s
  ExpectDecodesLikeTheClip(mxf);
}

// A backup whose transfer the server breaks (inside its second block) fails:
// the file of a destination that asked to keep what was written holds the
// clip's first frames, the other destination leaves nothing; the next
// backup of the clip is whole.
TEST_F(DvMadeClipEncode, ABrokenBackupKeepsTheFramesReadWhereAsked) {
  ASSERT_NO_FATAL_FAILURE(ServeHdClip(kMovingPicture, {"--block-drop-after", "3000000"}));
  const auto backup = [&](const std::string& suffix) {
    Dest kept = Dest::File("C:\\e2e\\out\\", "QuickTime_Movie", "kept" + suffix);
    kept.xml.insert(kept.xml.find(" path="), " keepPartial=\"True\"");
    return Run(TransferEnvelope(NextId(), Source::Clip(server->Ref(), "111A"),
                                {Dest::File("C:\\e2e\\out\\", "QuickTime_Movie", "dropped" + suffix), kept}));
  };
  const auto broken = backup("1");
  EXPECT_EQ(broken.status, "Failed") << broken.line << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out");
  EXPECT_FALSE(fs::exists(out / "dropped1.mov")) << Report();
  ASSERT_TRUE(fs::exists(out / "kept1.mov")) << broken.line << Report();

  const auto whole = backup("2");
  ASSERT_TRUE(whole.Done()) << whole.line << Report();
  const auto all = FrameMd5s(out / "kept2.mov");
  ASSERT_EQ(all.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(FrameMd5s(out / "dropped2.mov"), all);
  const auto kept = FrameMd5s(out / "kept1.mov");
  EXPECT_GT(kept.size(), 0u) << "the frames of the first block are kept";
  EXPECT_LT(kept.size(), all.size());
  EXPECT_EQ(kept, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(kept.size(), all.size()))));
}

TEST_F(DvMadeClipEncode, LetterBoxedDvcamMxfFromAServerHdClip) {
  ASSERT_NO_FATAL_FAILURE(ServeHdClip("color=c=white:size=1440x1080:rate=25"));
  const auto outcome = Run(TransferEnvelope(NextId(), Source::Clip(server->Ref(), "111A"),
                                            {Dest{DvProfile("dv25", ".mxf", kLetterBoxedDvcam)}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path out = program.Mapped("C:\\e2e\\out") / "dv25.mxf";
  ExpectLetterBoxedWithTimecode(out, program.Scratch().Path());
  const auto sizes = testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "packet=size", "-of", "csv=p=0", out.string()});
  EXPECT_EQ(sizes.out.substr(0, sizes.out.find('\n')), "144000");  // 25 Mbit/s
}

// A DVCPRO HD server clip (written there by a copy of a file) as the source
// of DV encoder profiles.
class DvServerClipEncode : public DvEncodeCase {
 protected:
  OvxServer server{program.Scratch().Path()};
  void CopyToServer() {
    const fs::path source = Fixture("hd.mxf", MakeDvcproHdMxf, kFrames);
    ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")})).Done())
        << Report();
  }
  void ExpectDvcpro50Clip(const std::string& location);
};

TEST_F(DvServerClipEncode, Dvcpro50Op1aFromAnHdClip) {
  ASSERT_NO_FATAL_FAILURE(CopyToServer());
  const auto outcome = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"),
                                            {Dest{DvProfile("dv50", ".mxf", "<FType>MXFOP1a</FType><VType>DVCPro50</VType>")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path mxf = program.Mapped("C:\\e2e\\out") / "dv50.mxf";
  ASSERT_TRUE(fs::exists(mxf)) << Report();
  EXPECT_EQ(ProbeCsv(mxf, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "dvvideo,720,576," + std::to_string(kFrames));
  const auto sizes = testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "packet=size", "-of", "csv=p=0", mxf.string()});
  EXPECT_EQ(sizes.out.substr(0, sizes.out.find('\n')), "288000");  // 50 Mbit/s
}

TEST_F(DvServerClipEncode, LetterBoxedDvcamMxfFromAnHdClip) {
  ASSERT_NO_FATAL_FAILURE(CopyToServer());
  const auto outcome = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"),
                                            {Dest{DvProfile("dv25", ".mxf", kLetterBoxedDvcam)}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path out = program.Mapped("C:\\e2e\\out") / "dv25.mxf";
  ExpectLetterBoxedWithTimecode(out, program.Scratch().Path());
  // DVCAM: 25 Mbit/s DV video with four 16-bit channels.
  EXPECT_EQ(ProbeCsv(out, "a", "stream=codec_name"), "pcm_s16le\npcm_s16le\npcm_s16le\npcm_s16le");
  const auto sizes = testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "packet=size", "-of", "csv=p=0", out.string()});
  EXPECT_EQ(sizes.out.substr(0, sizes.out.find('\n')), "144000");
}

// A clip of the server at LOCATION ("111A") written by enc_dv's TYPE.
// The program reads the profile's codec from its own VType (a server takes
// DVCPRO 50 and HD), the encoder from its configuration's.
Dest DvClip(const ServerRef& server, const std::string& location, const std::string& type = "DVCPro50") {
  return ThroughProfile(Dest::Clip(server, location),
                        "<Profile><VrkEncoder><DllName>enc_dv.dll</DllName><ChannelsOut>0 1</ChannelsOut><VType>" +
                            type + "</VType><VrkEncoderCfg><VType>" + type + "</VType></VrkEncoderCfg></VrkEncoder></Profile>");
}

// The DVCPRO 50 clip LOCATION (of the white HD pictures and the tone), as
// the program's clip reader gives it back into an OP1a file.
void DvServerClipEncode::ExpectDvcpro50Clip(const std::string& location) {
  const ServerClip onServer = ReadServerClip(server, "/Seq/000" + location);
  EXPECT_EQ(onServer.fields, 2 * kFrames);
  EXPECT_EQ(onServer.in, 1800000) << "10:00:00:00 in fields";
  // Ten DVCPRO 50 frames at least.
  EXPECT_GE(onServer.essence.size(), std::size_t{kFrames} * 288000u);

  const auto back = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), location),
                                         {Dest::File("C:\\e2e\\back\\", "MXF_OP1A_SMPTE", "back" + location)}));
  ASSERT_TRUE(back.Done()) << Report();
  const fs::path mxf = program.Mapped("C:\\e2e\\back") / ("back" + location + ".mxf");
  ASSERT_TRUE(fs::exists(mxf)) << Report();
  EXPECT_EQ(ProbeCsv(mxf, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "dvvideo,720,576," + std::to_string(kFrames));
  const auto sizes = testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "packet=size", "-of", "csv=p=0", mxf.string()});
  EXPECT_EQ(sizes.out.substr(0, sizes.out.find('\n')), "288000");  // 50 Mbit/s
  // The white pictures, scaled to the full frame, and the profile's two channels.
  const fs::path luma = program.Scratch().File("back.y");
  testsupport::Ffmpeg("-i '" + mxf.string() + "' -vf select='eq(n\\,5)' -frames:v 1 -f rawvideo -pix_fmt gray '" +
                      luma.string() + "'");
  const std::string y = testsupport::ReadFile(luma);
  ASSERT_EQ(y.size(), 720u * 576u);
  for (int line : {4, 288, 570})
    for (int x : {4, 360, 715}) EXPECT_GE(static_cast<unsigned char>(y[std::size_t(line) * 720 + std::size_t(x)]), 200) << x << "," << line;
  // The clip's four mono tracks; the profile's two channels carry the tone.
  EXPECT_EQ(ProbeCsv(mxf, "a", "stream=channels"), "1\n1\n1\n1");
  for (int track : {0, 1}) {
    const fs::path pcm = program.Scratch().File("back.s16");
    testsupport::Ffmpeg("-i '" + mxf.string() + "' -map 0:a:" + std::to_string(track) + " -f s16le '" + pcm.string() + "'");
    const std::string b = testsupport::ReadFile(pcm);
    ASSERT_GE(b.size(), 2u * 1920u * (kFrames - 1)) << track;
    double se = 0;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
      const double v = static_cast<std::int16_t>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8));
      se += v * v;
    }
    EXPECT_GT(std::sqrt(se / static_cast<double>(b.size() / 2)), 1000.0) << "track " << track;
  }
}


// A file written as a server clip through a DV encoder profile.
TEST_F(DvServerClipEncode, Dvcpro50ClipWrittenThroughAProfileFromAFile) {
  const fs::path source = Fixture("hd.mxf", MakeDvcproHdMxf, kFrames);
  const auto written = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {DvClip(server.Ref(), "111A")}));
  ASSERT_TRUE(written.Done()) << Report();
  EXPECT_EQ(written.statusCode, 0) << written.line;
  ExpectDvcpro50Clip("111A");
}

// A server clip transferred to another clip through the profile.
TEST_F(DvServerClipEncode, Dvcpro50ClipWrittenThroughAProfileFromAClip) {
  ASSERT_NO_FATAL_FAILURE(CopyToServer());
  const auto written = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"), {DvClip(server.Ref(), "112A")}));
  ASSERT_TRUE(written.Done()) << Report();
  EXPECT_EQ(written.statusCode, 0) << written.line;
  ExpectDvcpro50Clip("112A");
}

// A backup named after the clip's video codec ("%VCODEC") takes the name of
// the record's own codec, not of the clip code with its number.
TEST_F(DvServerClipEncode, ABackupNamedAfterItsVideoCodecTakesTheRecordsCodecName) {
  ASSERT_NO_FATAL_FAILURE(CopyToServer());
  const auto outcome = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"),
                                            {Dest::File("C:\\e2e\\named\\", "MXF_OP1A_SMPTE", "%VCODEC")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(program.Mapped("C:\\e2e\\named")))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"DVCPRO HD.mxf"}) << Report();
}

// A server takes no DV 25: the encoder refuses the clip before writing one.
TEST_F(DvServerClipEncode, Dv25ClipThroughAProfileIsRefused) {
  const fs::path source = Fixture("hd.mxf", MakeDvcproHdMxf, kFrames);
  const auto written = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {DvClip(server.Ref(), "111A", "DV")}));
  EXPECT_EQ(written.status, "Failed") << written.line;
  EXPECT_NE(program.LogText().find("Ovx DOES NOT SUPPORT DV / DVCPro-25 format !!"), std::string::npos) << Report();
  for (const std::string& c : server.Commands()) EXPECT_EQ(c.find("STOR "), std::string::npos) << c;
}

// The server HD clip written to another clip of the server through a DVCPRO 50
// profile; the program's clip reader gives its pictures back into an OP1a file.
TEST_F(DvMadeClipEncode, Dvcpro50ServerClipFromAServerHdClipReadsBack) {
  ASSERT_NO_FATAL_FAILURE(ServeHdClip(kMovingPicture));
  const auto written = Run(TransferEnvelope(NextId(), Source::Clip(server->Ref(), "111A"), {DvClip(server->Ref(), "112A")}));
  ASSERT_TRUE(written.Done()) << Report();
  EXPECT_EQ(written.statusCode, 0) << written.line;
  const ServerClip onServer = ReadServerClip(*server, "/Seq/000112A");
  EXPECT_EQ(onServer.fields, 2 * kFrames);
  EXPECT_EQ(onServer.in, kIn);
  EXPECT_GE(onServer.essence.size(), std::size_t{kFrames} * 259200u) << "ten DVCPRO 50 frames in the server's layout";

  const auto back = Run(TransferEnvelope(NextId(), Source::Clip(server->Ref(), "112A"),
                                         {Dest::File("C:\\e2e\\back\\", "MXF_OP1A_SMPTE", "back")}));
  ASSERT_TRUE(back.Done()) << Report();
  const fs::path mxf = program.Mapped("C:\\e2e\\back") / "back.mxf";
  ASSERT_TRUE(fs::exists(mxf)) << Report();
  EXPECT_EQ(ProbeCsv(mxf, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "dvvideo,720,576," + std::to_string(kFrames));
  const auto sizes = testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "packet=size", "-of", "csv=p=0", mxf.string()});
  EXPECT_EQ(sizes.out.substr(0, sizes.out.find('\n')), "288000");  // 50 Mbit/s
  ExpectDecodesLikeTheClip(mxf);
}

// A rendered edit to a server clip through the DV profile, the server breaking
// the clip's data connection part way: the transcode fails and the program
// deletes what the server kept of the clip, over a connection of its own.
TEST_F(DvEncodeCase, ABrokenClipRenderDeletesThePartialClip) {
  OvxServer server(program.Scratch().Path(), {"--drop-data-after", "600000"});
  const fs::path plst = program.Mapped("C:\\e2e\\in") / "grey.PLST";
  fs::create_directories(plst.parent_path());
  std::ofstream(plst) << "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\nVIDEO vsrc_color.dll \"YUV 120 128 128\" 0 800 0 40 1 0\r\n";
  const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(plst)), {DvClip(server.Ref(), "111A")}));
  EXPECT_EQ(job.jobType, "Transcode") << job.line;
  EXPECT_EQ(job.status, "Failed") << job.line << Report();
  const std::vector<std::string> commands = server.Commands();
  std::string sent;
  for (const std::string& c : commands) sent += c + "\n";
  const auto count = [&commands](const std::string& verb, const std::string& suffix) {
    return std::count_if(commands.begin(), commands.end(), [&](const std::string& c) {
      return c.rfind(verb + " ", 0) == 0 && c.find("000111A") != std::string::npos && c.find(suffix) != std::string::npos;
    });
  };
  EXPECT_GE(count("STOR", ".CLP"), 1) << sent;
  // Found at the first try: one delete, which takes the clip whole.
  EXPECT_EQ(count("DELE", ".CLP"), 1) << sent;
  EXPECT_NE(program.LogText().find("Partial clip deleted ["), std::string::npos) << Report();
  const auto listing = testsupport::RunCommand({"curl", "-s", "-S", "--max-time", "20", "--ftp-pasv", "--disable-epsv",
                                                "ftp://ovx:ovx@127.0.0.1:" + std::to_string(server.Port()) + "/Seq/"});
  EXPECT_TRUE(listing.Ok()) << listing.err;
  EXPECT_EQ(listing.out.find("000111A"), std::string::npos) << listing.out;
}

}  // namespace
}  // namespace qvn::e2e
