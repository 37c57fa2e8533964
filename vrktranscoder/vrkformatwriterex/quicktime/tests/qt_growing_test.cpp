// A self-contained movie that grows: copies taken while it is written open
// in ffprobe with every frame up to the last 10-second boundary.

#include "QTTestSupport.h"

#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"

using namespace qttest;

namespace {

// A DV writer that denies being able to write fragments, which leaves its movie without a movie
// atom until it is closed.
class NoFragmentsDVWriter : public CQTDVWriter {
 public:
  using CQTDVWriter::CQTDVWriter;
  // Closes while this class still exists: once the base destructor runs, a virtual call reaches
  // the base version of CanWriteFragments and not the override below.
  ~NoFragmentsDVWriter() override { QTCloseFile(); }
  bool CanWriteFragments() override { return false; }
};

// The whole file as it stood after a given number of frames, with the writer still open.
struct Snapshot {
  std::uint32_t frames;  // written when it was taken
  std::string bytes;
};

class QTGrowing : public ::testing::Test {
 protected:
  ts::TempDir dir;

  // One second of source, 25 frames, which Write repeats for as long as the movie lasts.
  std::vector<std::string> DvFrames() {
    const std::string src = dir.File("src.mov");
    ts::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 1 -c:v dvvideo -pix_fmt yuv420p -an '" + src + "'");
    return Packets(src, "v:0");
  }

  // Writes FRAMES frames of 25 fps DV with stereo sound, keeping the file as
  // it was after each count of SNAPSHOTS.
  std::vector<Snapshot> Write(CQTDVWriter& w, MemoryWriterFactory& factory, std::uint32_t frames,
                              std::vector<std::uint32_t> snapshots) {
    const auto source = DvFrames();
    std::vector<Snapshot> out;
    RecordingHandler handler;
    // The factory belongs to the caller, so the shared pointer gets a deleter that does nothing;
    // the caller reads the file out of the factory afterwards.
    EXPECT_EQ(w.QTOpenFile(&handler, "grow.mov", std::shared_ptr<IVrkFormatDataWriterFactory>(&factory, [](auto*) {})),
              0);
    WriterInit init;
    init.startTimecode = CTimeCode(10, 0, 0, 0, false, VrkTbx::VS_PAL);
    init.videoSystem = 3;
    init.audioChannels = 2;
    init.stereo = true;
    // Counted in fields: 575 frames announce 1150.
    init.length = frames * 2;
    EXPECT_EQ(w.Initialize(init), 0);
    // 1920 samples are the 40 ms of one 25 fps frame at 48 kHz. The two channels have opposite
    // signs.
    std::vector<float> left(1920, 0.25f), right(1920, -0.25f);
    float* channels[2] = {left.data(), right.data()};
    for (std::uint32_t f = 0; f < frames; ++f) {
      // With 25 source frames, frame 30 is source frame 5 again.
      const std::string& s = source[f % source.size()];
      EXPECT_EQ(w.WriteVideoFrame(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<std::uint32_t>(s.size()),
                                  channels, 1920, 2),
                0);
      // Looks at the first remaining count alone, so SNAPSHOTS must be in ascending order; a count
      // above FRAMES yields no snapshot.
      if (!snapshots.empty() && f + 1 == snapshots.front()) {
        out.push_back({f + 1, factory.file->All()});
        snapshots.erase(snapshots.begin());
      }
    }
    // Closed before returning, so that the factory's file is the finished movie when a test
    // examines it.
    w.CloseWriter();
    EXPECT_FALSE(handler.HasError());
    return out;
  }

  // Counts the packets by reading them instead of taking a frame count from the header. The copy
  // is removed, so the next call can use the same name. Should ffprobe print nothing, stoul throws
  // and the test fails.
  std::uint32_t ProbedVideoPackets(const std::string& bytes) {
    const std::string path = dir.WriteFile("copy.mov", bytes);
    const std::string out = Shell("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                  "stream=nb_read_packets -of csv=p=0 '" + path + "'");
    std::filesystem::remove(path);
    return static_cast<std::uint32_t>(std::stoul(out));
  }

  static std::vector<std::string> Types(const std::string& bytes) {
    std::vector<std::string> t;
    for (const auto& a : TopAtoms(bytes)) t.push_back(a.type);
    return t;
  }
};

// At 25 fps a boundary falls every 250 frames. The copy after 300 frames (12 s) must show 250 and
// the one after 550 frames (22 s) 500; the closed movie has all 575.
TEST_F(QTGrowing, CopiesOpenWithEveryFrameBeforeTheLastTenSecondBoundary) {
  CQTDVWriter w(kQTSelfContained | kQTLittleEndianAudio, 0);
  MemoryWriterFactory factory;
  const auto snaps = Write(w, factory, 575, {300, 550});
  ASSERT_EQ(snaps.size(), 2u);

  // After 12 s: the first movie atom, with movie extends, then open media data.
  using V = std::vector<std::string>;
  EXPECT_EQ(Types(snaps[0].bytes), (V{"wide", "mdat", "moov", "wide", "mdat"}));
  const auto first = TopAtoms(snaps[0].bytes);
  // One entry for each track: video, the stereo sound track and timecode.
  EXPECT_EQ(Find(first[2].payload, "mvex/trex").size(), 3u);
  EXPECT_TRUE(Find(first[2].payload, "udta").empty());
  EXPECT_EQ(ProbedVideoPackets(snaps[0].bytes), 250u);

  // After 22 s: a movie fragment (sequence 1) for frames 250 to 499 follows.
  EXPECT_EQ(Types(snaps[1].bytes), (V{"wide", "mdat", "moov", "wide", "mdat", "moof", "wide", "mdat"}));
  const auto second = TopAtoms(snaps[1].bytes);
  const auto mfhd = Find(second[5].payload, "mfhd");
  ASSERT_EQ(mfhd.size(), 1u);
  // The sequence number follows four bytes of version and flags.
  EXPECT_EQ(BE32(mfhd[0].payload, 4), 1u);
  EXPECT_EQ(Find(second[5].payload, "traf").size(), 3u);
  EXPECT_EQ(ProbedVideoPackets(snaps[1].bytes), 500u);

  // Closed: one media-data atom reaches the final movie atom.
  const std::string final = factory.file->All();
  // The intermediate movie atom and the fragment are no longer visible as atoms: the media data
  // now spans them.
  EXPECT_EQ(Types(final), (V{"wide", "mdat", "moov"}));
  EXPECT_TRUE(Find(TopAtoms(final)[2].payload, "mvex").empty());
  EXPECT_EQ(ProbedVideoPackets(final), 575u);
}

TEST_F(QTGrowing, WithoutFragmentsNothingIsReadableBeforeClose) {
  NoFragmentsDVWriter w(kQTSelfContained, 0);
  MemoryWriterFactory factory;
  const auto snaps = Write(w, factory, 300, {290});
  ASSERT_EQ(snaps.size(), 1u);
  using V = std::vector<std::string>;
  // 290 frames are past the 250-frame boundary, yet no movie atom has appeared.
  EXPECT_EQ(Types(snaps[0].bytes), (V{"wide", "mdat"}));
  EXPECT_EQ(Types(factory.file->All()), (V{"wide", "mdat", "moov"}));
  EXPECT_EQ(ProbedVideoPackets(factory.file->All()), 300u);
}

}  // namespace
