// Caption tracks: one caption sample per video frame of each chunk, made of
// the queued CEA-708 packets and empty packets after them.

#include "QTCodecMovie.h"

#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"

#include <filesystem>

using namespace qttest;
namespace fs = std::filesystem;

namespace {

// The family sets the two data ids and the bytes are passed on untouched, so a packet with the
// same kind of payload can be sent under CEA-708 or CEA-608 ids.
std::shared_ptr<const zok::IAncillarySample> Packet(MediaTypes::ancillaryFamily family, const std::string& bytes) {
  auto track = zok::CreateTrack("cc", 0, zok::kContentAncillary, 1, zok::CreateTrackCreatorIdentifier(""));
  auto params = zok::CreateAncillaryParameters(zok::AncillaryIdHelper::GetDataId(family),
                                               zok::AncillaryIdHelper::GetSecondDataId(family), MediaTypes::VANC_Field1, 9);
  return zok::CreateAncillarySample(
      params, zok::CreateChannelInfo(track, {}),
      zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())),
      zok::TimeLimits());
}

// Length and filler both depend on i, so a lost or swapped packet shows up: 0 gives 4 + 6 bytes
// ending in "aaaaaa", 2 gives 4 + 8 ending in "cccccccc".
std::string CaptionPacket(int i) { return "\x96\x69\x10\x4F" + std::string(6 + i, static_cast<char>('a' + i)); }

std::string EmptyPacket() {
  const auto e = zok::CreateEmptyCC_708_334M()->GetData();
  return std::string(reinterpret_cast<const char*>(e->GetInnerBuffer()), e->GetDataSize());
}

// Samples of the caption track, from its tables, in the movie or side file.
std::vector<std::string> CaptionSamples(const std::string& movie, const std::string& media) {
  const std::string file = ts::ReadFile(movie);
  std::string moov;
  for (const auto& a : TopAtoms(file))
    if (a.type == "moov") moov = a.payload;
  // The tables come from the movie but their offsets point into the media file, which is the movie
  // itself or the side file.
  MemoryFile mem;
  mem.Write(0, ts::ReadFile(media));
  for (const auto& trak : Find(moov, "trak")) {
    const auto entry = Find(trak.payload, "mdia/minf/stbl/stsd");
    // Eight bytes of version, flags and entry count, then the entry's 4-byte size, put its type at
    // 12.
    if (entry.empty() || entry[0].payload.substr(12, 4) != "c708") continue;
    const auto stsz = Find(trak.payload, "mdia/minf/stbl/stsz");
    const std::string all = TrackBytes(mem, trak);
    std::vector<std::string> out;
    std::size_t at = 0;
    // TrackBytes joins the samples without gaps, so the sizes from the same table cut them apart
    // again.
    for (std::uint32_t i = 0; i < BE32(stsz[0].payload, 8); ++i) {
      const std::uint32_t n = BE32(stsz[0].payload, 12 + 4 * i);
      out.push_back(all.substr(at, n));
      at += n;
    }
    return out;
  }
  return {};
}

class QTCaptions : public ::testing::Test {
 protected:
  ts::TempDir dir;
  std::vector<std::string> frames;

  void SetUp() override {
    const std::string src = dir.File("src.dv");
    ts::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 14 -c:v dvvideo -pix_fmt yuv420p -an -f dv '" + src +
               "'");
    frames = Packets(src, "v:0");
    // Check counts on 14 frames: one full chunk of 10 and a rest of 4.
    ASSERT_EQ(frames.size(), 14u);
  }

  // Frames 0-6 bring a caption packet each, frame 1 also a short one and a
  // CEA-608 one; frame 10 brings two; the chunk is 10 frames.
  void Write(std::uint8_t flags, const std::string& path) {
    RecordingHandler handler;
    CQTDVWriter w(flags, 0);
    w.SetReportHandler(&handler);
    ASSERT_EQ(w.Open(path), 0);
    WriterInit init = CodecInit(3, 720, 576, 25, 0);
    // Set before Initialize, which takes the settings.
    init.ancillaryEnabled = true;
    ASSERT_EQ(w.Initialize(init), 0);
    for (std::size_t f = 0; f < frames.size(); ++f) {
      zok::ISampleContainer::AncillarySamples anc;
      if (f < 7) anc.push_back(Packet(MediaTypes::closed_caption_cea708, CaptionPacket(static_cast<int>(f))));
      if (f == 1) {
        // Neither this packet nor the CEA-608 one may show up: Check wants packet 2 in sample 2,
        // right after packet 1.
        anc.push_back(Packet(MediaTypes::closed_caption_cea708, "\x96\x69\x01"));
        anc.push_back(Packet(MediaTypes::closed_caption_cea608, CaptionPacket(9)));
      }
      if (f == 10) {
        anc.push_back(Packet(MediaTypes::closed_caption_cea708, CaptionPacket(10)));
        anc.push_back(Packet(MediaTypes::closed_caption_cea708, CaptionPacket(11)));
      }
      // Queued ahead of the frame it comes with. Frames without captions queue an empty list.
      ASSERT_EQ(w.QueueAncillaryData(anc), 0);
      ASSERT_EQ(WriteUnits(w, {frames[f]}, {}, 0), 0) << f;
    }
    w.CloseWriter();
    // Looked at after CloseWriter, so that errors reported while closing count too.
    EXPECT_FALSE(handler.HasError());
  }

  void Check(const std::vector<std::string>& samples) {
    // 10 of the first chunk, 4 of the last (unfinished) one.
    ASSERT_EQ(samples.size(), 14u);
    // Builds the expected sample: a big-endian size that counts its own 8-byte header, "ccdp",
    // then the packet. Packet 0 has 10 bytes, so its sample starts with 00 00 00 12.
    const auto sample = [](const std::string& packet) {
      std::string s;
      const auto n = static_cast<std::uint32_t>(packet.size() + 8);
      s += static_cast<char>(n >> 24);
      s += static_cast<char>(n >> 16);
      s += static_cast<char>(n >> 8);
      s += static_cast<char>(n);
      return s + "ccdp" + packet;
    };
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Hex(samples[i]), Hex(sample(CaptionPacket(i)))) << i;
    // Seven packets for a chunk of ten frames leave samples 7 to 9 to the empty packet.
    for (int i = 7; i < 10; ++i) EXPECT_EQ(Hex(samples[i]), Hex(sample(EmptyPacket()))) << i;
    // Packets beyond a chunk's frames are not carried over.
    EXPECT_EQ(Hex(samples[10]), Hex(sample(CaptionPacket(10))));
    // Both packets came with frame 10, yet the second fills sample 11: packets are dealt out one
    // per sample in queue order, not by the frame they came with.
    EXPECT_EQ(Hex(samples[11]), Hex(sample(CaptionPacket(11))));
    EXPECT_EQ(Hex(samples[12]), Hex(sample(EmptyPacket())));
  }
};

TEST_F(QTCaptions, SelfContainedMovie) {
  const std::string movie = dir.File("cc.mov");
  Write(kQTSelfContained, movie);
  // A failed ASSERT in Write leaves just Write, so the test has to stop itself before reading a
  // movie that may not be there.
  if (HasFatalFailure()) return;
  Check(CaptionSamples(movie, movie));
  const auto r = ts::RunShell("ffprobe -v error -show_entries stream=codec_tag_string -of csv=p=0 '" + movie + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  EXPECT_NE(r.out.find("c708"), std::string::npos) << r.out;
}

TEST_F(QTCaptions, ReferenceMovieSideFile) {
  // The dot in the folder name checks that the extension is looked for in the file name, not in
  // the whole path.
  const std::string folder = dir.MakeDir("a.b").string();
  Write(0, folder + "/clip.mov");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(fs::exists(folder + "/clip.scc"));
  Check(CaptionSamples(folder + "/clip.mov", folder + "/clip.scc"));
  EXPECT_EQ(CQTFileWriter::CaptionSidePath("/out/a.b/clip.mov"), "/out/a.b/clip.scc");
  // A path without a folder gets ".scc" added to the full name instead of replacing the extension.
  EXPECT_EQ(CQTFileWriter::CaptionSidePath("clip.mov"), "clip.mov.scc");
}

}  // namespace
