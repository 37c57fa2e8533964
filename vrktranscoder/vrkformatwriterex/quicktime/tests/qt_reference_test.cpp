// Reference movies: essence in side files named after the movie, read back
// by ffmpeg through the movie's data references; the movie atom rewritten in
// place while the movie grows.

#include "QTCodecMovie.h"

#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"

#include <filesystem>

using namespace qttest;
namespace fs = std::filesystem;

namespace {

// The tone of WriteUnits as one stereo track of 16-bit big-endian samples.
std::string ExpectedPcm(int track, std::size_t frames, std::uint32_t perFrame) {
  // Builds the sound of one frame and repeats it, since the tone starts again at sample 0 with
  // every frame. Track 0 takes channels 0 and 1, track 1 takes channels 2 and 3.
  std::string one;
  for (std::uint32_t s = 0; s < perFrame; ++s)
    for (int c = 2 * track; c < 2 * track + 2; ++c) {
      // Callers compare every byte, so amplitude, float step and rounding toward zero all count.
      // Sample 1 of channel 0 is 0.25 * sin(0.05) * 32768, about 409.4, which becomes 409 and is
      // stored as 01 99.
      const auto v = static_cast<std::int32_t>(std::trunc(static_cast<float>(0.25 * std::sin(0.05 * s * (c + 1))) * 32768.0));
      one += static_cast<char>((v >> 8) & 0xFF);
      one += static_cast<char>(v & 0xFF);
    }
  std::string all;
  for (std::size_t f = 0; f < frames; ++f) all += one;
  return all;
}

// Stream-copy hashes of the video samples, read through the data references.
std::vector<std::string> DrefFrameMd5(const std::string& movie) {
  std::vector<std::string> out;
  // With "-c copy" the hashes cover the stored samples and not decoded pictures, so they can be
  // compared with hashes of the source packets. ffmpeg follows data references to other files only
  // with enable_drefs.
  std::istringstream in(Shell("ffmpeg -v error -enable_drefs 1 -i '" + movie + "' -map 0:v -c copy -f framemd5 -"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // stream, dts, pts, duration, size, hash[, side data...]
    std::stringstream fields(line);
    std::string h;
    // The empty body is intended: each pass overwrites h, so after six reads it holds the sixth
    // field, the hash, and side data behind it is never read.
    for (int i = 0; i < 6 && std::getline(fields, h, ','); ++i) {
    }
    // Fields are padded with spaces after the comma, which would break the comparison with a bare
    // hash.
    h.erase(0, h.find_first_not_of(' '));
    out.push_back(h);
  }
  return out;
}

// Each test gets its own fixture object, so the folder is fresh and the 60 DV frames are made
// again, even for tests that use neither.
class QTReference : public ::testing::Test {
 protected:
  ts::TempDir dir;
  std::vector<std::string> frames;

  void SetUp() override {
    const std::string src = dir.File("src.dv");
    ts::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 60 -c:v dvvideo -pix_fmt yuv420p -an -f dv '" +
               src + "'");
    frames = Packets(src, "v:0");
    ASSERT_EQ(frames.size(), 60u);
  }

  // Writes the frames with two stereo tracks; ON(n) runs after frame n.
  void Write(std::uint8_t flags, const std::string& path, RecordingHandler& handler,
             const std::function<void(std::size_t)>& on = nullptr, const char* config = nullptr) {
    // A failed ASSERT leaves only this function and not the test, so callers check HasFatalFailure
    // before they look at the files.
    CQTDVWriter w(flags, 0);
    w.SetReportHandler(&handler);
    // The configuration has to be set before Open and Initialize for this run to use it.
    if (config) w.ConfigWriter(config, nullptr);
    ASSERT_EQ(w.Open(path), 0);
    WriterInit init = CodecInit(3, 720, 576, 25, 4);
    init.length = 120;
    ASSERT_EQ(w.Initialize(init), 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // One frame per call lets the callback see the files between writes, while the writer is
      // still open and the movie unfinished.
      ASSERT_EQ(WriteUnits(w, {frames[i]}, {1920}, 4), 0) << i;
      if (on) on(i + 1);
    }
    w.CloseWriter();
  }

  // Checks the essence in three ways through the movie's references: stored video samples by hash,
  // a decode that must print no error, and both sound tracks byte for byte.
  void CheckEssence(const std::string& movie) {
    const auto md5 = DrefFrameMd5(movie);
    ASSERT_EQ(md5.size(), frames.size());
    for (std::size_t i = 0; i < md5.size(); ++i) EXPECT_EQ(md5[i], Md5(frames[i])) << "frame " << i;
    const auto decoded = ts::RunShell("ffmpeg -nostdin -v error -enable_drefs 1 -i '" + movie + "' -map 0:v -f null -");
    EXPECT_TRUE(decoded.Ok());
    EXPECT_EQ(decoded.err, "");
    for (int t = 0; t < 2; ++t) {
      const std::string pcm = Shell("ffmpeg -nostdin -v error -enable_drefs 1 -i '" + movie + "' -map 0:a:" +
                                    std::to_string(t) + " -f s16be -");
      // EXPECT_TRUE on the comparison keeps a failure from printing both buffers, 60 * 1920 * 4 =
      // 460800 bytes each; the message gives the size instead.
      EXPECT_TRUE(pcm == ExpectedPcm(t, frames.size(), 1920)) << "track " << t << ": " << pcm.size() << " bytes";
    }
  }
};

TEST_F(QTReference, IndependentAndAssociatedSound) {
  // Independent sound makes one side file per stereo track. Associated sound makes a single one,
  // numbered 001, yet both tracks must still read back in full.
  struct Case {
    std::uint8_t flags;
    const char* folder;
    std::vector<const char*> sideFiles;
  } cases[] = {
      {0, "independent", {"match.dv", "match.000.pcm", "match.001.pcm"}},
      {kQTAssociatedAudio, "associated", {"match.dv", "match.001.pcm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = dir.MakeDir(c.folder);
    RecordingHandler handler;
    Write(c.flags, folder + "/match.mov", handler);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(handler.HasError());
    std::vector<std::string> names;
    // The whole folder is compared, so an unexpected extra file fails as well as a missing one.
    // Both lists are sorted because directory_iterator promises no order.
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected(c.sideFiles.begin(), c.sideFiles.end());
    expected.push_back("match.mov");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // The video side file holds the frames back to back.
    std::string all;
    for (const auto& f : frames) all += f;
    EXPECT_TRUE(ts::ReadFile(folder + "/match.dv") == all);
    // The movie file: the timecode sample's media data, then the movie atom
    // (and what is left of a longer earlier one as a free atom).
    const std::string movie = ts::ReadFile(folder + "/match.mov");
    const auto top = TopAtoms(movie);
    // Stops the test before atoms 1 and 2 are read from a list that is too short.
    ASSERT_GE(top.size(), 3u);
    EXPECT_EQ(top[1].type, "mdat");
    EXPECT_EQ(top[2].type, "moov");
    EXPECT_TRUE(top.size() == 3 || (top.size() == 4 && top[3].type == "free"));
    // The last atom must end where the file ends, so a shorter rewrite of the movie atom leaves no
    // stray bytes behind it.
    EXPECT_EQ(top.back().offset + top.back().size, movie.size());
    CheckEssence(folder + "/match.mov");
  }
}

TEST_F(QTReference, DnxhdWithAssociatedSound) {
  const std::string src = dir.File("src_dnx.mov");
  ts::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 12 -c:v dnxhd -b:v 115M -pix_fmt yuv422p -an '" +
             src + "'");
  const auto packets = Packets(src, "v:0");
  ASSERT_EQ(packets.size(), 12u);
  const std::string folder = dir.MakeDir("dnx").string();
  RecordingHandler handler;
  {
    CQTDNxHDWriter w(kQTAssociatedAudio);
    w.SetReportHandler(&handler);
    ASSERT_EQ(w.Open(folder + "/game.mov"), 0);
    ASSERT_EQ(w.Initialize(CodecInit(3, 1920, 1080, 115, 4)), 0);
    // Each packet needs its own sample count; 12 packets bring 12 * 1920 samples per channel.
    ASSERT_EQ(WriteUnits(w, packets, std::vector<std::uint32_t>(packets.size(), 1920), 4), 0);
    w.CloseWriter();
  }
  EXPECT_FALSE(handler.HasError());
  EXPECT_TRUE(fs::exists(folder + "/game.dnx"));
  EXPECT_TRUE(fs::exists(folder + "/game.001.pcm"));
  // As with DV, associated sound leaves number 000 unused, so the numbering does not depend on the
  // codec.
  EXPECT_FALSE(fs::exists(folder + "/game.000.pcm"));
  const auto md5 = DrefFrameMd5(folder + "/game.mov");
  ASSERT_EQ(md5.size(), packets.size());
  for (std::size_t i = 0; i < md5.size(); ++i) EXPECT_EQ(md5[i], Md5(packets[i])) << "frame " << i;
  for (int t = 0; t < 2; ++t) {
    const std::string pcm = Shell("ffmpeg -nostdin -v error -enable_drefs 1 -i '" + folder + "/game.mov' -map 0:a:" +
                                  std::to_string(t) + " -f s16be -");
    EXPECT_TRUE(pcm == ExpectedPcm(t, packets.size(), 1920)) << "track " << t << ": " << pcm.size() << " bytes";
  }
}

TEST_F(QTReference, ImxWithIndependentSound) {
  const std::string src = dir.File("src.m2v");
  // The text from Mpeg2CbrVideo is joined directly to "-pix_fmt", so it has to end with a space or
  // be empty. The buffer of 1200000 bits is exactly one frame at 30 Mbit/s and 25 frames a second.
  ts::Ffmpeg("-f lavfi -i testsrc=size=720x608:rate=25 -frames:v 12 " + qvn::testsupport::Mpeg2CbrVideo() +
             "-pix_fmt yuv422p -g 1 -b:v 30M "
             "-minrate 30M -maxrate 30M -bufsize 1200000 -rc_init_occupancy 1200000 -flags +ildct+low_delay -dc 10 "
             "-intra_vlc 1 -non_linear_quant 1 -ps 1 -qmin 1 -qmax 3 -top 1 -an -f mpeg2video '" + src + "'");
  const auto packets = Packets(src, "v:0");
  ASSERT_EQ(packets.size(), 12u);
  const std::string folder = dir.MakeDir("imx").string();
  RecordingHandler handler;
  {
    CQTIMXWriter w(0);
    w.SetReportHandler(&handler);
    ASSERT_EQ(w.Open(folder + "/imx.mov"), 0);
    ASSERT_EQ(w.Initialize(CodecInit(3, 720, 608, 30, 4)), 0);
    ASSERT_EQ(WriteUnits(w, packets, std::vector<std::uint32_t>(packets.size(), 1920), 4), 0);
    w.CloseWriter();
  }
  EXPECT_FALSE(handler.HasError());
  for (const char* side : {"imx.imx", "imx.000.pcm", "imx.001.pcm"}) EXPECT_TRUE(fs::exists(folder + "/" + side)) << side;
  const auto md5 = DrefFrameMd5(folder + "/imx.mov");
  ASSERT_EQ(md5.size(), packets.size());
  // Unlike DV and DNxHD, the stored sample is not the bare packet: the expected hash is taken over
  // the packet as Wrapped builds it for the picture size of 30 Mbit/s. The 3 is the same value
  // that CodecInit was given.
  for (std::size_t i = 0; i < md5.size(); ++i)
    EXPECT_EQ(md5[i], Md5(Wrapped(packets[i], CQTIMXWriter::PictureSizeFor(30000000, 3)))) << "frame " << i;
  for (int t = 0; t < 2; ++t) {
    const std::string pcm = Shell("ffmpeg -nostdin -v error -enable_drefs 1 -i '" + folder + "/imx.mov' -map 0:a:" +
                                  std::to_string(t) + " -f s16be -");
    EXPECT_TRUE(pcm == ExpectedPcm(t, packets.size(), 1920)) << "track " << t << ": " << pcm.size() << " bytes";
  }
}

TEST_F(QTReference, GrowingMovieAnnouncesItsDuration) {
  const std::string folder = dir.MakeDir("growing");
  const std::string copy = dir.File("copy.mov");
  RecordingHandler handler;
  std::string atTen;
  // The Final Cut XML follows each rewrite with the announced duration.
  std::string xmlAt20, xmlAt60;
  const std::string xml = folder + "/grow.xml";
  Write(
      0, folder + "/grow.mov", handler,
      [&](std::size_t n) {
        // The callback runs inside Write, so the locals it captures by reference are still alive.
        // It takes copies because the writer goes on changing the same file.
        if (n == 10) atTen = ts::ReadFile(folder + "/grow.mov");
        // Two chunks of 10 frames: the movie atom is there.
        if (n == 20) fs::copy_file(folder + "/grow.mov", copy);
        // If the XML is absent the string stays empty, and the search below fails with a clear
        // message instead of an exception from the file read.
        if (n == 20 && fs::exists(xml)) xmlAt20 = ts::ReadFile(xml);
        if (n == 60 && fs::exists(xml)) xmlAt60 = ts::ReadFile(xml);
      },
      "<Config><CreateXml>1</CreateXml></Config>");
  if (HasFatalFailure()) return;
  // Only 20 frames are written at this point, so 60 is an announced length and not a count.
  EXPECT_NE(xmlAt20.find("<duration>60</duration>"), std::string::npos) << xmlAt20;
  // The announcement reached at 60 frames grows by half.
  EXPECT_NE(xmlAt60.find("<duration>90</duration>"), std::string::npos) << xmlAt60;
  const std::string finalXml = ts::ReadFile(xml);
  // Closing writes the XML once more with the real count of 60 frames, and the announced 90 must
  // be gone.
  EXPECT_NE(finalXml.find("<duration>60</duration>"), std::string::npos);
  EXPECT_EQ(finalXml.find("<duration>90</duration>"), std::string::npos);
  // One chunk written: no movie atom yet.
  EXPECT_EQ(atTen.find("moov"), std::string::npos);
  const auto top = TopAtoms(ts::ReadFile(copy));
  ASSERT_EQ(top.back().type, "moov");
  // The udta/ffgf atom marks a movie that is still growing; it is looked for again below, where it
  // must be absent.
  EXPECT_FALSE(Find(top.back().payload, "udta/ffgf").empty());
  const std::string d = Probe(copy, "format=duration");
  // The announced 60 frames at 25 a second make 2.4 seconds, while the 20 frames written so far
  // would make only 0.8.
  EXPECT_NE(d.find("duration=2.400000"), std::string::npos) << d;
  // The final movie atom replaces it: the real duration, no marker.
  const auto final = TopAtoms(ts::ReadFile(folder + "/grow.mov"));
  ASSERT_GE(final.size(), 3u);
  ASSERT_EQ(final[2].type, "moov");
  EXPECT_TRUE(Find(final[2].payload, "udta/ffgf").empty());
  // Counting packets makes ffprobe read the sample table of the final movie atom, so the result is
  // the real number of samples and not a duration field.
  const std::string v = Shell("ffprobe -v error -enable_drefs 1 -select_streams v:0 -count_packets -show_entries "
                              "stream=nb_read_packets -of default=nw=1 '" + folder + "/grow.mov'");
  EXPECT_NE(v.find("nb_read_packets=60"), std::string::npos) << v;
}

TEST_F(QTReference, LongNamesKeepApart) {
  // 55 is the longest name kept whole. With "_first" or "_second" added, a plain cut at 55 would
  // give both movies the same name, and their side files in one folder would collide.
  const std::string shared(55, 'n');
  std::string folder, a, b, c;
  CQTFileWriter::SplitMoviePath("/media/" + shared + "_first.mov", folder, a);
  CQTFileWriter::SplitMoviePath("/media/" + shared + "_second.mov", folder, b);
  CQTFileWriter::SplitMoviePath("/media/clip.v2.mov", folder, c);
  EXPECT_EQ(folder, "/media/");
  EXPECT_EQ(c, "clip.v2");
  EXPECT_EQ(a.size(), 55u);
  EXPECT_EQ(b.size(), 55u);
  // A shortened name keeps 48 characters, then "~", then six more that have to tell the two names
  // apart: 48 + 1 + 6 = 55.
  EXPECT_EQ(a.substr(0, 49), shared.substr(0, 48) + "~");
  EXPECT_NE(a, b);
  CQTFileWriter::SplitMoviePath(shared + ".mov", folder, a);
  // A path without a slash gives an empty folder, which also shows that the value left from the
  // earlier calls is overwritten. The name of exactly 55 characters comes back unchanged.
  EXPECT_EQ(folder, "");
  EXPECT_EQ(a, shared);
  // Backslashes are part of a POSIX name.
  CQTFileWriter::SplitMoviePath("/media/a\\b.mov", folder, a);
  EXPECT_EQ(a, "a\\b");
}

TEST_F(QTReference, SideFileThatCannotBeCreatedFailsInitialisation) {
  const std::string folder = dir.MakeDir("blocked");
  // A folder where the second sound side file should go.
  fs::create_directory(folder + "/match.001.pcm");
  RecordingHandler handler;
  CQTDVWriter w(0, 0);
  w.SetReportHandler(&handler);
  // Open still succeeds, because the side files come into play only in Initialize, which is where
  // the failure must appear.
  ASSERT_EQ(w.Open(folder + "/match.mov"), 0);
  EXPECT_EQ(w.Initialize(CodecInit(3, 720, 576, 25, 4)), -1);
  ASSERT_TRUE(handler.HasError());
  bool reported = false;
  // Other messages may stand before or after this one, so all entries are searched for the exact
  // text.
  for (const auto& e : handler.entries) reported |= e.text == "Failed to create target video writer !";
  EXPECT_TRUE(reported);
  // Closing must also work on a writer whose Initialize failed halfway through its side files.
  w.CloseWriter();
}

}  // namespace
