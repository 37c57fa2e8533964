// The movie writer and the codec writers into a memory data writer: sample
// descriptions, time bases, sound buffering, refused writes and the other
// error paths.

#include "QTTestSupport.h"

#include "platform/paths/paths.h"
#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"

#include <filesystem>

using namespace qttest;

namespace {

struct MemMovie {
  MemoryWriterFactory factory;
  RecordingHandler handler;
  std::shared_ptr<IVrkFormatDataWriterFactory> Shared() { return {&factory, [](IVrkFormatDataWriterFactory*) {}}; }
  std::string File() const { return factory.file->All(); }
  FoundAtom Moov() const {
    const auto top = TopAtoms(File());
    return top.empty() ? FoundAtom{} : top.back();
  }
};

WriterInit Init(std::uint8_t vs, int channels = 0, bool stereo = false, int mbps = 0, int width = -1, int height = -1,
                bool progressive = false, std::uint8_t aspect = 2) {
  WriterInit i;
  i.startTimecode = CTimeCode(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(vs));
  i.videoSystem = vs;
  i.audioChannels = channels;
  i.stereo = stereo;
  i.bitRate = mbps * 1000000;
  i.width = width;
  i.height = height;
  i.progressive = progressive;
  i.aspectRatio = aspect;
  return i;
}

template <class W>
int OpenInit(W& w, MemMovie& m, const WriterInit& init, const std::string& path = "movie.mov") {
  w.SetReportHandler(&m.handler);
  if (const int r = w.QTOpenFile(&m.handler, path, m.Shared()); r != 0) return r;
  return w.Initialize(init);
}

int Frame(CVrkFormatWriter& w, const std::string& data, float** channels = nullptr, std::uint32_t samples = 0,
          std::uint32_t count = 0) {
  return w.WriteVideoFrame(reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<std::uint32_t>(data.size()),
                           channels, samples, count);
}

std::string DnxFrame(ts::TempDir& dir, const std::string& args = "size=1280x720:rate=50 -frames:v 1 -c:v dnxhd -b:v 180M") {
  const std::string src = dir.File("dnx.mov");
  ts::Ffmpeg("-f lavfi -i testsrc=" + args + " -pix_fmt yuv422p -an '" + src + "'");
  return Packets(src, "v:0").at(0);
}

TEST(QTCodecWriters, VideoSampleDescriptions) {
  ts::TempDir dir;
  const std::string dnx = DnxFrame(dir);
  const std::string dnxInterlaced = DnxFrame(dir, "size=1920x1080:rate=25 -frames:v 1 -c:v dnxhd -b:v 185M -flags +ildct");
  const struct {
    const char* name;
    std::function<std::unique_ptr<CQTCodecWriter>()> make;
    WriterInit init;
    const char* code;
    const char* compressor;
    std::size_t payload;
    std::uint32_t width, height;
    std::vector<std::string> extensions;  // type and hex of the fields
    std::uint32_t chunk;
    int videoCodec;
  } cases[] = {
      {"dv pal 4:3", [] { return std::make_unique<CQTDVWriter>(kQTSelfContained, 0); }, Init(3), "dvcp", "DV", 104,
       720, 576, {"fiel 02 0E", "pasp 00 00 00 3B 00 00 00 36"}, 10, 20},
      {"dv ntsc 16:9", [] { return std::make_unique<CQTDVWriter>(kQTSelfContained, 0); }, Init(5, 0, false, 0, -1, -1,
       false, 3), "dvc ", "DV", 104, 720, 480, {"fiel 02 0E", "pasp 00 00 00 28 00 00 00 21"}, 10, 20},
      {"dvcpro pal 16:9", [] { return std::make_unique<CQTDVWriter>(kQTSelfContained, 1); }, Init(3, 0, false, 0, -1,
       -1, false, 3), "dvpp", "DVCPRO", 104, 720, 576, {"fiel 02 0E", "pasp 00 00 00 76 00 00 00 51"}, 10, 21},
      {"dvcpro50 ntsc", [] { return std::make_unique<CQTDVWriter>(kQTSelfContained, 2); }, Init(5), "dv5n",
       "DVCPRO 50", 104, 720, 480, {"fiel 02 0E", "pasp 00 00 00 0A 00 00 00 0B"}, 10, 9},
      {"dvcprohd 1080i50", [] { return std::make_unique<CQTDVHDWriter>(kQTSelfContained); }, Init(3, 0, false, 100),
       "dvh5", "DVCPRO HD 1080i50", 166, 1440, 1080,
       {"colr 6E 63 6C 63 00 01 00 01 00 01", "fiel 02 09", "pasp 00 00 00 04 00 00 00 03",
        "clap 00 00 07 60 00 00 00 01 00 00 04 26 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01"},
       7, 8},
      {"dvcprohd 1080i59.94 df", [] { return std::make_unique<CQTDVHDWriter>(kQTSelfContained); },
       Init(4, 0, false, 100), "dvh6", "DVCPRO HD 1080i60", 166, 1280, 1080, {}, 8, 8},
      {"dvcprohd 1080i59.94", [] { return std::make_unique<CQTDVHDWriter>(kQTSelfContained); }, Init(5, 0, false, 100),
       "dvh6", "DVCPRO HD 1080i60", 166, 1280, 1080, {"colr 6E 63 6C 63 00 01 00 01 00 01", "fiel 02 09",
                                                     "pasp 00 00 00 03 00 00 00 02"}, 7, 8},
      {"dvcprohd 720p50", [] { return std::make_unique<CQTDVHDWriter>(kQTSelfContained); }, Init(6, 0, false, 100),
       "dvhq", "DVCPRO HD 720p50", 166, 960, 720,
       {"colr 6E 63 6C 63 00 01 00 01 00 01", "fiel 01 00", "pasp 00 00 00 04 00 00 00 03",
        "clap 00 00 04 E0 00 00 00 01 00 00 02 BE 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01"},
       14, 7},
      {"dvcprohd 720p59.94", [] { return std::make_unique<CQTDVHDWriter>(kQTSelfContained); }, Init(8, 0, false, 100),
       "dvhp", "DVCPRO HD 720p60", 166, 960, 720, {}, 17, 7},
      {"avc-intra 50 1080i50", [] { return std::make_unique<CQTAVCIntraWriter>(kQTSelfContained, nullptr); },
       Init(3, 0, false, 50, 1440, 1080), "ai55", "AVC-Intra 50M 1080i50", 166, 1440, 1080,
       {"colr 6E 63 6C 63 00 01 00 01 00 01", "fiel 02 09", "pasp 00 00 00 01 00 00 00 01",
        "clap 00 00 07 60 00 00 00 01 00 00 04 26 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01"},
       7, 13},
      {"avc-intra 100 1080i59.94", [] { return std::make_unique<CQTAVCIntraWriter>(kQTSelfContained, nullptr); },
       Init(4, 0, false, 100, 1920, 1080), "ai16", "AVC-Intra 100M 1080i60", 166, 1920, 1080, {}, 8, 11},
      {"avc-intra 100 720p50", [] { return std::make_unique<CQTAVCIntraWriter>(kQTSelfContained, nullptr); },
       Init(6, 0, false, 100, 1280, 720, true), "ai1q", "AVC-Intra 100M 720p25/50", 166, 1280, 720,
       {"colr 6E 63 6C 63 00 01 00 01 00 01", "fiel 01 00", "pasp 00 00 00 01 00 00 00 01",
        "clap 00 00 04 E0 00 00 00 01 00 00 02 BE 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 01"},
       14, 10},
      {"avc-intra 50 720p59.94", [] { return std::make_unique<CQTAVCIntraWriter>(kQTSelfContained, nullptr); },
       Init(8, 0, false, 50, 1280, 720, true), "ai5p", "AVC-Intra 50M 720p24/30/60", 166, 960, 720, {}, 17, 12},
      {"avc-intra 100 1080p24", [] { return std::make_unique<CQTAVCIntraWriter>(kQTSelfContained, nullptr); },
       Init(2, 0, false, 100, 1920, 1080, true), "ai13", "AVC-Intra 100M 1080p24/30/60", 166, 1920, 1080, {}, 7, 10},
      {"imx 50 pal 16:9", [] { return std::make_unique<CQTIMXWriter>(kQTSelfContained); }, Init(3, 0, false, 50, -1, -1,
       false, 3), "mx5p", "MPEG IMX 625/50 (50 Mb/s)", 94, 720, 576, {"pasp 00 00 00 76 00 00 00 51"}, 8, 4},
      {"imx 30 ntsc", [] { return std::make_unique<CQTIMXWriter>(kQTSelfContained); }, Init(5, 0, false, 30), "mx3n",
       "MPEG IMX 525/60 (30 Mb/s)", 94, 720, 486, {"pasp 00 00 00 0A 00 00 00 0B"}, 10, 4},
      {"dnxhd 1251", [] { return std::make_unique<CQTDNxHDWriter>(kQTSelfContained); }, Init(6, 0, false, 180), "AVdn",
       "Avid DNxHD Codec", 250, 1280, 720,
       {"ACLR 41 43 4C 52 30 30 30 31 00 00 00 01 00 00 00 00",
        "APRG 41 50 52 47 30 30 30 31 00 00 00 01 00 00 00 00",
        "ARES 41 52 45 53 30 30 30 31 00 00 04 E3 00 00 05 00 00 00 02 D0 00 00 00 01 00 00 00 00 00 00 00 04 " +
            Hex(std::string(80, '\0'))},
       4, 5},  // 0x200000 / 458752-byte frames
      // Two pictures a frame: the "ARES" height is one picture's.
      {"dnxhd 1243", [] { return std::make_unique<CQTDNxHDWriter>(kQTSelfContained); }, Init(3, 0, false, 185), "AVdn",
       "Avid DNxHD Codec", 250, 1920, 1080,
       {"ACLR 41 43 4C 52 30 30 30 31 00 00 00 01 00 00 00 00",
        "APRG 41 50 52 47 30 30 30 31 00 00 00 02 00 00 00 00",
        "ARES 41 52 45 53 30 30 30 31 00 00 04 DB 00 00 07 80 00 00 02 1C 00 00 00 02 00 00 00 00 00 00 00 04 " +
            Hex(std::string(80, '\0'))},
       2, 5},  // 0x200000 / two 458752-byte pictures
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemMovie m;
    auto w = c.make();
    ASSERT_EQ(OpenInit(*w, m, c.init), 0);
    if (std::string(c.code) == "AVdn") {
      ASSERT_EQ(Frame(*w, std::string(c.name) == "dnxhd 1243" ? dnxInterlaced : dnx), 0);
    }
    EXPECT_EQ(w->VideoTrack()->GetRecord().chunkSize, c.chunk);
    const std::string info = w->GetWriterInfoXml();
    EXPECT_NE(info.find("<VideoCodec>" + std::to_string(c.videoCodec) + "</VideoCodec>"), std::string::npos) << info;
    w->CloseWriter();
    const auto entries = Find(m.Moov().payload, "trak/mdia/minf/stbl/stsd");
    ASSERT_GE(entries.size(), 1u);
    const auto entry = Children(entries[0].payload, 8);
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0].type, c.code);
    const std::string& p = entry[0].payload;
    ASSERT_EQ(p.size(), c.payload);
    EXPECT_EQ(BE16(p, 6), 1u);
    EXPECT_EQ(BE16(p, 24), c.width);
    EXPECT_EQ(BE16(p, 26), c.height);
    EXPECT_EQ(Hex(p.substr(28, 8)), "00 48 00 00 00 48 00 00");
    EXPECT_EQ(p.substr(43, static_cast<std::uint8_t>(p[42])), c.compressor);
    EXPECT_EQ(Hex(p.substr(74, 4)), "00 18 FF FF");
    std::size_t at = 78;
    for (const auto& e : c.extensions) {
      ASSERT_LT(at + 8, p.size());
      const std::uint32_t size = BE32(p, at);
      EXPECT_EQ(p.substr(at + 4, 4) + " " + Hex(p.substr(at + 8, size - 8)), e);
      at += size;
    }
  }
}

TEST(QTCodecWriters, SoundSampleDescriptions) {
  const struct {
    std::uint8_t flags;
    bool stereo;
    const char* code;
    const char* hex;
    bool wave;  // a "wave" atom with frma, enda and a terminator follows
  } cases[] = {
      {0, true, "twos", "00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 02 00 10 00 00 00 00 BB 80 00 00", false},
      {kQTLittleEndianAudio, false, "sowt",
       "00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 01 00 10 00 00 00 00 BB 80 00 00", false},
      {kQT24BitAudio | kQTLittleEndianAudio, true, "in24",
       "00 00 00 00 00 00 00 01 00 01 00 00 00 00 00 00 00 02 00 10 FF FF 00 00 BB 80 00 00 00 00 00 01 00 00 00 03 "
       "00 00 00 06 00 00 00 02",
       true},
      {kQT24BitAudio, false, "in24",
       "00 00 00 00 00 00 00 01 00 01 00 00 00 00 00 00 00 01 00 10 FF FF 00 00 BB 80 00 00 00 00 00 01 00 00 00 03 "
       "00 00 00 03 00 00 00 02",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    MemMovie m;
    CQTDVWriter w(kQTSelfContained | c.flags, 0);
    ASSERT_EQ(OpenInit(w, m, Init(3, 2, c.stereo)), 0);
    w.CloseWriter();
    const auto traks = Find(m.Moov().payload, "trak");
    ASSERT_EQ(traks.size(), c.stereo ? 3u : 4u);
    const auto stsd = Find(traks[1].payload, "mdia/minf/stbl/stsd");
    ASSERT_EQ(stsd.size(), 1u);
    const auto entry = Children(stsd[0].payload, 8);
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0].type, c.code);
    const std::size_t fixed = std::string(c.code) == "in24" ? 44 : 28;
    EXPECT_EQ(Hex(entry[0].payload.substr(0, fixed)), c.hex);
    if (c.wave) {
      EXPECT_EQ(entry[0].payload.size(), fixed + 8 + 12 + 10 + 8);
      const auto parts = Find(entry[0].payload.substr(fixed), "wave");
      ASSERT_EQ(parts.size(), 1u);
      const auto kids = Children(parts[0].payload);
      ASSERT_EQ(kids.size(), 3u);
      EXPECT_EQ(kids[0].type + " " + Hex(kids[0].payload), "frma 69 6E 32 34");
      EXPECT_EQ(kids[1].type + " " + Hex(kids[1].payload), c.flags & kQTLittleEndianAudio ? "enda 00 01" : "enda 00 00");
      EXPECT_EQ(kids[2].type, std::string(4, '\0'));
      EXPECT_TRUE(kids[2].payload.empty());
    }
  }
}

// Time scale, frame duration and the timecode description per video system.
TEST(QTMovieWriter, TimeBaseFollowsTheVideoSystem) {
  const struct {
    std::uint8_t vs;
    std::uint32_t scale, duration, frames, flags;
  } cases[] = {{0, 2500, 100, 25, 2},    {1, 24000, 1001, 24, 2}, {2, 2400, 100, 24, 2},  {3, 2500, 100, 25, 2},
               {4, 2997, 100, 30, 3},    {5, 30000, 1001, 30, 2}, {6, 5000, 100, 50, 2},  {7, 5994, 100, 60, 3},
               {8, 60000, 1001, 60, 2},  {9, 2500, 100, 25, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.vs));
    MemMovie m;
    CQTDVWriter w(kQTSelfContained, 0);
    ASSERT_EQ(OpenInit(w, m, Init(c.vs, 2, true)), 0);
    std::vector<float> a(800, 0.5f);
    float* ch[2] = {a.data(), a.data()};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Frame(w, std::string(1000, 'v'), ch, 800, 2), 0);
    w.CloseWriter();
    const auto moov = m.Moov();
    const auto mvhd = Find(moov.payload, "mvhd");
    ASSERT_EQ(mvhd.size(), 1u);
    EXPECT_EQ(BE32(mvhd[0].payload, 12), c.scale);
    EXPECT_EQ(BE32(mvhd[0].payload, 16), 3 * c.duration);
    const auto traks = Find(moov.payload, "trak");
    ASSERT_EQ(traks.size(), 3u);
    EXPECT_EQ(Hex(Find(traks[0].payload, "mdia/minf/stbl/stts")[0].payload.substr(8)),
              Hex(std::string("\0\0\0\3", 4)) + " " + Hex(std::string{char(c.duration >> 24), char(c.duration >> 16),
                                                                      char(c.duration >> 8), char(c.duration)}));
    const auto tmcd = Find(traks[2].payload, "mdia/minf/stbl/stsd/tmcd")[0].payload;
    EXPECT_EQ(BE32(tmcd, 12), c.flags);
    EXPECT_EQ(BE32(tmcd, 16), c.scale);
    EXPECT_EQ(BE32(tmcd, 20), c.duration);
    EXPECT_EQ(static_cast<std::uint8_t>(tmcd[24]), c.frames);
    // One timecode sample: the start frame, lasting the whole movie.
    const std::string sample = TrackBytes(*m.factory.file, traks[2]);
    CTimeCode start(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(c.vs));
    EXPECT_EQ(sample.size(), 4u);
    EXPECT_EQ(BE32(sample, 0), start.GetFrameCount());
    EXPECT_EQ(BE32(Find(traks[2].payload, "mdia/minf/stbl/stts")[0].payload, 12), 3 * c.duration);
  }
}

// A refused sound write drops that track's samples only; the tracks after
// it keep theirs for the next flush, in order.
TEST(QTMovieWriter, RefusedSoundFlushNeverShiftsLaterTracks) {
  MemMovie m;
  CQTDVWriter w(kQTSelfContained | kQTLittleEndianAudio, 0);
  ASSERT_EQ(OpenInit(w, m, Init(3, 2, false)), 0);
  std::vector<std::string> expected(2);
  std::uint32_t value = 0;
  for (int f = 0; f < 20; ++f) {
    if (f == 9) m.factory.last->failLength = 1920 * 10 * 2;
    std::vector<std::vector<float>> a(2, std::vector<float>(1920));
    for (int ch = 0; ch < 2; ++ch)
      for (int s = 0; s < 1920; ++s) {
        const std::int16_t v = static_cast<std::int16_t>((value++ % 20000) - 10000);
        a[ch][s] = v / 32768.0f;
        if (ch == 1 || f >= 10) expected[ch] += std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
      }
    float* ptrs[2] = {a[0].data(), a[1].data()};
    EXPECT_EQ(Frame(w, std::string(1000, 'v'), ptrs, 1920, 2), f == 9 ? 1 : 0) << f;
  }
  EXPECT_EQ(w.QTCloseFile(), 0);
  const auto traks = Find(m.Moov().payload, "trak");
  ASSERT_EQ(traks.size(), 4u);
  EXPECT_TRUE(TrackBytes(*m.factory.file, traks[1]) == expected[0]);
  EXPECT_TRUE(TrackBytes(*m.factory.file, traks[2]) == expected[1]);
}

TEST(QTMovieWriter, SoundThatDoesNotFitIsRefusedWithoutLoss) {
  MemMovie m;
  CQTDVWriter w(kQTSelfContained, 0);
  ASSERT_EQ(OpenInit(w, m, Init(3, 1, false)), 0);
  std::vector<float> big(60000, 0.5f), small(1920, -0.5f);
  float* bigp[1] = {big.data()};
  float* smallp[1] = {small.data()};
  EXPECT_EQ(Frame(w, std::string(100, 'v'), bigp, 60000, 1), -1);
  EXPECT_TRUE(m.handler.HasError());
  EXPECT_EQ(Frame(w, std::string(100, 'v'), smallp, 1920, 1), 0);
  EXPECT_EQ(w.QTCloseFile(), 0);
  const auto traks = Find(m.Moov().payload, "trak");
  std::string expected;
  for (int i = 0; i < 1920; ++i) expected += std::string("\xC0\x00", 2);
  EXPECT_TRUE(TrackBytes(*m.factory.file, traks[1]) == expected);
}

TEST(QTMovieWriter, CloseAnswersItsFirstFailingStep) {
  // The sound flush fails, the movie atom is still saved: 1.
  {
    MemMovie m;
    CQTDVWriter w(kQTSelfContained, 0);
    ASSERT_EQ(OpenInit(w, m, Init(3, 1, false)), 0);
    std::vector<float> a(1920, 0.1f);
    float* p[1] = {a.data()};
    for (int f = 0; f < 5; ++f) ASSERT_EQ(Frame(w, std::string(100, 'v'), p, 1920, 1), 0);
    m.factory.last->failLength = 5 * 1920 * 2;
    EXPECT_EQ(w.QTCloseFile(), 1);
    EXPECT_EQ(m.Moov().type, "moov");
  }
  // Nothing can be written any more: the movie atom save fails, 2, and the
  // format writer reports it.
  {
    MemMovie m;
    CQTDVWriter w(kQTSelfContained, 0);
    ASSERT_EQ(OpenInit(w, m, Init(3)), 0);
    ASSERT_EQ(Frame(w, std::string(100, 'v')), 0);
    m.factory.last->failWritesFrom = m.factory.last->writeCalls + 1;
    w.CloseWriter();
    bool reported = false;
    for (const auto& e : m.handler.entries) reported |= e.level == 2 && e.code == 2;
    EXPECT_TRUE(reported);
    EXPECT_EQ(w.QTCloseFile(), 0);  // closed already
  }
}

TEST(QTMovieWriter, OffsetsBeyondFourGibibytes) {
  MemMovie m;
  CQTDVWriter w(kQTSelfContained, 0);
  ASSERT_EQ(OpenInit(w, m, Init(3)), 0);
  ASSERT_TRUE(w.DataWriter()->Seek(0x100000000ull));
  for (int f = 0; f < 3; ++f) ASSERT_EQ(Frame(w, std::string(1000, 'v')), 0);
  EXPECT_EQ(w.QTCloseFile(), 0);
  const std::string head = m.factory.file->Read(0, 16);
  EXPECT_EQ(Hex(head.substr(0, 8)), "00 00 00 01 6D 64 61 74");
  const std::uint64_t end = BE64(head, 8);
  EXPECT_GT(end, 0x100000000ull);
  const std::string moov = m.factory.file->Read(end, m.factory.file->size - end);
  EXPECT_EQ(moov.substr(4, 4), "moov");
  const auto co64 = Find(moov.substr(8), "trak/mdia/minf/stbl/co64");
  ASSERT_FALSE(co64.empty());
  EXPECT_EQ(BE64(co64[0].payload, 8), 0x100000000ull);
  EXPECT_EQ(m.factory.file->Read(0x100000000ull, 1000), std::string(1000, 'v'));
}

TEST(QTMovieWriter, RefusedConfigurationsAndFrames) {
  ts::TempDir dir;
  // Reference movies: a non-ASCII name and more than 24 hours are refused;
  // exactly 24 hours is accepted.
  {
    MemMovie m;
    CQTDVWriter w(0, 0);
    EXPECT_EQ(w.QTOpenFile(&m.handler, "/media/cl\xC3\xA9.mov", m.Shared()), -1);
    ASSERT_FALSE(m.handler.entries.empty());
    EXPECT_EQ(m.handler.entries.back().code, 4010);
    EXPECT_EQ(w.QTOpenFile(&m.handler, "/m\xC3\xA9\x64ia/clip.mov", m.Shared()), 0);
    EXPECT_EQ(w.QTInitialize(0, 3, false, CTimeCode(), nullptr, 0, 4320001, 0), 5);
    EXPECT_EQ(m.handler.entries.back().code, 5);
  }
  {
    MemMovie m;
    CQTDVWriter w(0, 0);
    ASSERT_EQ(w.QTOpenFile(&m.handler, dir.File("clip.mov"), m.Shared()), 0);
    EXPECT_EQ(w.QTInitialize(0, 3, false, CTimeCode(), nullptr, 0, 4320000, 0), 0);
    EXPECT_FALSE(m.handler.HasError());
    EXPECT_TRUE(std::filesystem::exists(dir.File("clip.dv")));
  }
  // Opened and closed without initialisation: nothing is written.
  {
    MemMovie m;
    CQTDVWriter w(kQTSelfContained, 0);
    ASSERT_EQ(w.QTOpenFile(&m.handler, "clip.mov", m.Shared()), 0);
    EXPECT_EQ(w.QTCloseFile(), 0);
    EXPECT_EQ(m.factory.file->size, 0u);
  }
  // DNxHD without a usable header, IMX with more than its picture.
  {
    MemMovie m;
    CQTDNxHDWriter w(kQTSelfContained);
    ASSERT_EQ(OpenInit(w, m, Init(3)), 0);
    EXPECT_EQ(Frame(w, std::string(4096, '\x11')), -1);
    EXPECT_TRUE(m.handler.HasError());
    EXPECT_EQ(w.FramesWritten(), 0u);
  }
  {
    MemMovie m;
    CQTIMXWriter w(kQTSelfContained);
    ASSERT_EQ(OpenInit(w, m, Init(3, 0, false, 30)), 0);
    std::string picture(150000, 'p');
    EXPECT_EQ(Frame(w, picture + std::string(300, '\0')), 0);  // stuffing dropped
    EXPECT_EQ(Frame(w, picture.substr(0, 1000)), 0);           // zero-padded
    EXPECT_EQ(Frame(w, picture + "x"), -1);
    EXPECT_TRUE(m.handler.HasError());
    w.CloseWriter();
    const auto traks = Find(m.Moov().payload, "trak");
    const std::string samples = TrackBytes(*m.factory.file, traks[0]);
    ASSERT_EQ(samples.size(), 2u * CQTIMXWriter::SampleSizeFor(150000));
    EXPECT_EQ(samples.substr(20, 150000), picture);
    const std::size_t second = CQTIMXWriter::SampleSizeFor(150000) + 20;
    EXPECT_EQ(samples.substr(second, 150000), picture.substr(0, 1000) + std::string(149000, '\0'));
  }
}

TEST(QTMovieWriter, WriterInformation) {
  const struct {
    int channels;
    bool stereo;
    std::uint8_t vs;
    const char* tracks;
    const char* duration;
  } cases[] = {{20, true, 3, "8", "180000"}, {20, false, 5, "16", "215784"}, {5, true, 3, "2", "180000"}};
  for (const auto& c : cases) {
    MemMovie m;
    CQTDVWriter w(kQTSelfContained | kQT24BitAudio, 0);
    w.ConfigWriter("<Config><ClipName>clip one</ClipName><FieldsToMap><F/></FieldsToMap></Config>", nullptr);
    ASSERT_EQ(OpenInit(w, m, Init(c.vs, c.channels, c.stereo), "ftp://user:secret@127.0.0.1/clips/a.mov"), 0);
    const std::string info = w.GetWriterInfoXml();
    EXPECT_NE(info.find("<VideoFileName>ftp://user:*****@127.0.0.1/clips/a.mov</VideoFileName>"), std::string::npos)
        << info;
    EXPECT_EQ(info.find("secret"), std::string::npos);
    EXPECT_NE(info.find(std::string("<AudioTracks>") + c.tracks + "</AudioTracks>"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("<VideoDuration>") + c.duration + "</VideoDuration>"), std::string::npos) << info;
    EXPECT_NE(info.find("<AudioBitsPerSample>24</AudioBitsPerSample>"), std::string::npos);
    EXPECT_NE(info.find("<ClipName>clip one</ClipName>"), std::string::npos) << info;
    w.CloseWriter();
    bool masked = true;
    for (const auto& e : m.handler.entries) masked &= e.text.find("secret") == std::string::npos;
    EXPECT_TRUE(masked);
  }
}

// Marks in and out, in fields of the start timecode's system, become the
// movie header's selection.
TEST(QTMovieWriter, SelectionFromMarks) {
  MemMovie m;
  CQTDVWriter w(kQTSelfContained, 0);
  ASSERT_EQ(OpenInit(w, m, Init(3, 2, true)), 0);
  const std::uint32_t start = CTimeCode(10, 0, 0, 0, false, VrkTbx::VS_PAL).GetFieldCount();
  w.SetInOut(start + 50, start + 150);
  ASSERT_EQ(Frame(w, std::string(100, 'v')), 0);
  w.CloseWriter();
  const auto mvhd = Find(m.Moov().payload, "mvhd");
  ASSERT_EQ(mvhd.size(), 1u);
  ASSERT_EQ(mvhd[0].payload.size(), 100u);
  EXPECT_EQ(BE32(mvhd[0].payload, 84), 25u * 100);
  EXPECT_EQ(BE32(mvhd[0].payload, 88), 50u * 100);
  EXPECT_EQ(BE32(mvhd[0].payload, 96), 4u);  // video, sound, timecode
}

// The XMP packet file is removed only when it is a file of the program's own
// runtime folder.
TEST(QTMovieWriter, XmpPacketFileRemovedOnlyFromTheRuntimeFolder) {
  ts::ScopedRoot root;
  ts::TempDir elsewhere;
  const auto runtime = qvn::platform::RuntimeDir();
  const auto ours = runtime / "packet.xmp";
  ts::WriteFile(ours, "<x/>");
  const auto outside = elsewhere.WriteFile("packet.xmp", "<x/>");
  const auto link = runtime / "link.xmp";
  std::filesystem::create_symlink(outside, link);
  for (const auto& path : {ours, outside, link}) {
    MemMovie m;
    auto w = std::make_unique<CQTDVWriter>(kQTSelfContained, 0);
    w->ConfigWriter(("<Config><XMPPacketFile>" + path.string() + "</XMPPacketFile></Config>").c_str(), nullptr);
    w.reset();
  }
  EXPECT_FALSE(std::filesystem::exists(ours));
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

}  // namespace
