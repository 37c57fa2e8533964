// An MP4 of field-coded H.264 (each frame two field pictures, one field a
// sample, as ffmpeg remuxes such a stream) through the running program: a
// grab gives the frame asked, a transcode each frame once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <filesystem>

#include "plugins/sources/vsrc_h264/tests/h264_field_stream.h"
#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

constexpr int kW = 720, kH = 576;

// Flat frames whose (studio-range) luma tells the frame.
int FrameLuma(int frame) { return 40 + 8 * frame; }

void MakeFieldCodedMp4(const fs::path& file, int frames, const std::string&) {
  const fs::path raw = file.parent_path() / "paff.yuv";
  ts::Ffmpeg("-f lavfi -i color=c=black:size=720x576:rate=25 -frames:v " + std::to_string(frames) +
             " -vf format=yuv420p,geq=lum='40+8*N':cb=128:cr=128 -f rawvideo '" + raw.string() + "'");
  const std::string planes = ts::ReadFile(raw);
  ASSERT_EQ(planes.size(), size_t(kW) * kH * 3 / 2 * size_t(frames));
  const std::vector<uint8_t> stream =
      h264test::FieldCodedStream(reinterpret_cast<const uint8_t*>(planes.data()), kW, kH, frames, 6);
  const fs::path es = file.parent_path() / "paff.h264";
  ts::WriteFile(es, std::string(stream.begin(), stream.end()));
  ts::Ffmpeg("-r 50 -i '" + es.string() + "' -c copy '" + file.string() + "'");
  fs::remove(raw);
  fs::remove(es);
}

double MeanLuma(const fs::path& picture) {
  const ts::CommandResult luma =
      ts::RunCommand({"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie='" + picture.string() + "',signalstats",
                      "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
  EXPECT_TRUE(luma.Ok()) << luma.err;
  return luma.out.empty() ? -1 : std::atof(luma.out.c_str());
}

TEST_F(E2eCase, GrabOfAFieldCodedH264Mp4IsTheFrameAsked) {
  const fs::path source = Fixture("paff.mp4", MakeFieldCodedMp4, 16, "");
  const std::string folder = "C:\\e2e\\grab-paff\\";
  // Frame 9 of 16: on a 50 Hz count it would be the ninth field, frame 4.
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(source)), "00:00:00:09", folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).videoCodec, "mjpeg");
  // The neighbours lie 8 away (studio range).
  EXPECT_NEAR(MeanLuma(written[0]), (FrameLuma(9) - 16) * 255.0 / 219.0, 3.0) << Report();
  EXPECT_NE(program.LogText().find("vsrc_h264"), std::string::npos);
}

// A transcode of the movie into the raw test encoder: its 16 frames, each
// pushed once (a count of fields as frames would push 32), each the frame
// written.
TEST_F(E2eCase, TranscodeOfAFieldCodedH264Mp4PushesEachFrameOnce) {
  std::filesystem::create_directories(program.Root() / "plugins");
  std::filesystem::copy_file(QVN_ENC_RAWTEST, program.Root() / "plugins" / "enc_rawtest.so");
  const fs::path source = Fixture("paff.mp4", MakeFieldCodedMp4, 16, "");
  const std::string profile =
      "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"paff\"><Format "
      "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_rawtest.dll</DllName>"
      "<FType>Raw</FType><Extension>.raw</Extension><VrkEncoderCfg><RawTest/></VrkEncoderCfg></VrkEncoder>"
      "</Profile></Format><MetadataOutputFile/></Dest>";
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{profile}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Transcode") << outcome.line;
  const fs::path out = program.Mapped("C:\\e2e\\out") / "paff.raw";
  ASSERT_TRUE(fs::exists(out)) << Report();
  const auto pushes = Lines(out.string() + ".calls", "PushFrame ");
  ASSERT_EQ(pushes.size(), 16u) << ts::ReadFile(out.string() + ".calls");
  // The mean luma of each picture's first plane (or its packed luma bytes).
  const std::string bytes = ts::ReadFile(out);
  ASSERT_EQ(bytes.size() % 16, 0u);
  const size_t picture = bytes.size() / 16;
  const bool packedYFirst = pushes[0].find(":YUY2:") != std::string::npos;
  const bool packedCFirst = pushes[0].find(":UYVY:") != std::string::npos;
  // Two planar 4:2:2 fields one after the other: the first field's luma plane.
  const bool fieldPlanar = pushes[0].find(":YY2F:2") != std::string::npos;
  const size_t pixels = fieldPlanar ? size_t(kW) * kH / 2 : size_t(kW) * kH;
  for (size_t f = 0; f < 16; ++f) {
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i) {
      const size_t at = packedYFirst ? 2 * i : packedCFirst ? 2 * i + 1 : i;
      sum += static_cast<unsigned char>(bytes[f * picture + at]);
    }
    EXPECT_NEAR(sum / double(pixels), FrameLuma(int(f)), 2.0) << "frame " << f << " " << pushes[f];
  }
}

}  // namespace
