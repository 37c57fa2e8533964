// Targets of the HDV and H.264 encoders on an FTP destination (Debian's
// vsftpd): XDCAM HD and H.264 MXF files arrive whole, their header partition
// completed (closed and complete); an MP4 with its movie header in front
// arrives whole; an HLS set gets its segments and both playlists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim/testpeers/vsftpd_peer.h"
#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

// Pictures put into the source and expected back by the three single-file tests; the HLS test sets
// its own longer count.
constexpr int kFrames = 10;

// Each test builds its source, runs one transfer job to the FTP address, then inspects the result
// directly in the server's folder on disk, so what is checked is what the server stored.
class MxfOverFtpCase : public E2eCase {
 protected:
  // The copies must be in place before a job runs, because the destinations below name their
  // encoder by DLL name, as "enc_hdv.dll" for the copied enc_hdv.so.
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_HDV, program.Root() / "plugins" / "enc_hdv.so");
    fs::copy_file(QVN_ENC_H264, program.Root() / "plugins" / "enc_h264.so");
    // The transport-stream writers load the kit multiplexer from the same folder.
    fs::copy_file(QVN_MC_MUX_MP2, program.Root() / "plugins" / "mc_mux_mp2.so");
  }
  // A file destination in the server's writable folder through DLL's profile.
  std::string FtpDest(const std::string& name, const std::string& dll, const std::string& cfg,
                      const std::string& extension = ".mxf") const {
    // The name goes in without its extension, which travels separately with its dot: "hd35" and
    // ".mxf" end up as data/hd35.mxf. The cfg text is inserted as it stands, so it must already be
    // well-formed XML elements.
    return "<Dest xsi:type=\"entities:DestFile\" path=\"ftp://anonymous:guest@" + server.Address() +
           "/data/\" filename=\"" + name + "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile>"
           "<VrkEncoder><DllName>" + dll + "</DllName><Extension>" + extension + "</Extension>"
           "<ChannelsOut>0 1</ChannelsOut>"
           "<VrkEncoderCfg>" + cfg + "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
  }
  // A file shorter than 16 bytes gives a shorter string, so the comparison with the expected key
  // fails instead of throwing.
  static std::string Head(const fs::path& file) {
    const std::string bytes = testsupport::ReadFile(file);
    return bytes.substr(0, 16);
  }
  testpeers::VsftpdPeer server{program.Scratch().Path() / "ftp"};
};

// The explicit length is needed because the last byte is zero: built from the bare literal, the
// string would stop at 15 bytes and never equal a 16-byte head.
const std::string kClosedCompleteHeader("\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01\x02\x04\x00", 16);

TEST_F(MxfOverFtpCase, XdcamHdFileToAnFtpFolderArrivesWhole) {
  const fs::path source = Fixture("hd.mxf", MakeDvcproHdMxf, kFrames);
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::File(Windows(source)),
      {Dest{FtpDest("hd35", "enc_hdv.dll", "<FType>XDCamHD</FType><VRate>35000000</VRate>")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path stored = server.Root() / "data" / "hd35.mxf";
  ASSERT_TRUE(fs::exists(stored)) << Report();
  // nb_read_frames is counted by reading the stream, not taken from a header field, so a truncated
  // upload shows as fewer than 10.
  EXPECT_EQ(ProbeCsv(stored, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "mpeg2video,1440,1080," + std::to_string(kFrames));
  EXPECT_EQ(Head(stored), kClosedCompleteHeader);
}

TEST_F(MxfOverFtpCase, H264MxfToAnFtpFolderArrivesWhole) {
  const fs::path source = Fixture("hd.mxf", MakeDvcproHdMxf, kFrames);
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::File(Windows(source)),
      {Dest{FtpDest("avc", "enc_h264.dll",
                    "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><FType>MXFOP1aSonyXAVC</FType>"
                    "<APreset>PCM</APreset>")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path stored = server.Root() / "data" / "avc.mxf";
  ASSERT_TRUE(fs::exists(stored)) << Report();
  EXPECT_EQ(ProbeCsv(stored, "v:0", "stream=codec_name,nb_read_frames"), "h264," + std::to_string(kFrames));
  EXPECT_EQ(Head(stored), kClosedCompleteHeader);
}

TEST_F(MxfOverFtpCase, H264Mp4ToAnFtpFolderArrivesWhole) {
  const fs::path source = Fixture("hd.mxf", MakeDvcproHdMxf, kFrames);
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::File(Windows(source)),
      {Dest{FtpDest("movie", "enc_h264.dll",
                    "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><FType>MP4</FType><MoovFirst>1</MoovFirst>",
                    ".mp4")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path stored = server.Root() / "data" / "movie.mp4";
  ASSERT_TRUE(fs::exists(stored)) << Report();
  EXPECT_EQ(ProbeCsv(stored, "v:0", "stream=codec_name,nb_read_frames"), "h264," + std::to_string(kFrames));
  const std::string bytes = testsupport::ReadFile(stored);
  // Both searches return the first match, so this compares positions in the file; a missing "moov"
  // gives npos, the largest value, and fails.
  EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
}

TEST_F(MxfOverFtpCase, HlsSetToAnFtpFolderListsEverySegment) {
  // With a key frame every 12 pictures, 60 pictures make five groups, which leaves room to cut
  // more than one segment.
  constexpr int kLong = 60;
  const fs::path source = Fixture("hd.mxf", MakeDvcproHdMxf, kLong);
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::File(Windows(source)),
      {Dest{FtpDest("show", "enc_h264.dll",
                    "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><VKeyFrameInterval>12</VKeyFrameInterval>"
                    "<FType>HLS</FType><HlsSegmentDurationSeconds>1</HlsSegmentDurationSeconds>",
                    ".m3u8")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path data = server.Root() / "data";
  const std::string playlist = testsupport::ReadFile(data / "show.m3u8");
  // The end tag marks a finished playlist; without it the segment list could be incomplete and the
  // totals below would mean nothing.
  ASSERT_NE(playlist.find("#EXT-X-ENDLIST"), std::string::npos) << playlist;
  int frames = 0, segments = 0;
  // Segment names start with the destination's name, so each match is read up to its line end. The
  // search resumes one character further on, which counts a segment once as long as its name holds
  // "show" only once. On a last line without a line break, substr simply takes the rest.
  for (std::size_t at = playlist.find("show"); at != std::string::npos; at = playlist.find("show", at + 1)) {
    const std::string name = playlist.substr(at, playlist.find_first_of("\r\n", at) - at);
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(data / name));
    frames += std::stoi(ProbeCsv(data / name, "v:0", "stream=nb_read_frames"));
    ++segments;
  }
  EXPECT_GE(segments, 2);
  // Segments are probed one by one and summed, so a picture lost or repeated at a cut changes the
  // total: 24 + 24 + 12 gives 60, 24 + 23 + 12 does not.
  EXPECT_EQ(frames, kLong);
  EXPECT_TRUE(fs::exists(data / "show.live.m3u8"));
}

}  // namespace
}  // namespace qvn::e2e
