// The IMX D-10 writer from templates: the patched places of a written file,
// ffprobe, mediainfo and the readers' IMX reader, refusals, the template
// folder setting, pacing, and a copy to vsftpd.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "platform/registry/registry.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/mxf/IMXReaders.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/mxf/IMXMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/tests/ImxTestSupport.h"
#include "vrktranscoder/vrkformatwriterex/mxf/tests/MxfTestFixtures.h"

namespace {

namespace ts = qvn::testsupport;
using imxtest::Be;
using mxftest::Frame;
using mxftest::ReadAll;

struct ImxCase {
  const char* name;
  std::uint8_t videoSystem;
  std::int32_t bitRate;
  int audioBits;
  int channels;     // fed
  const char* size;  // of the ffmpeg picture
  const char* rate;
  std::uint32_t pictureBytes;
};

void PrintTo(const ImxCase& c, std::ostream* os) { *os << c.name; }

std::vector<Frame> MakeFrames(const ts::TempDir& dir, const ImxCase& c, int frames, std::filesystem::path* source) {
  const std::string mb = std::to_string(c.bitRate / 1000000) + "M";
  *source = dir.File(std::string(c.name) + ".m2v");
  ts::Ffmpeg(std::string("-f lavfi -i testsrc=size=") + c.size + ":rate=" + c.rate + " -frames:v " + std::to_string(frames) +
             " " + ts::Mpeg2CbrVideo() +
             "-pix_fmt yuv422p -intra_vlc 1 -g 1 -b:v " + mb + " -minrate " + mb + " -maxrate " + mb +
             " -bufsize " + std::to_string(c.bitRate / 25) + " -flags +ildct+ilme -top 1 -f mpeg2video '" +
             source->string() + "'");
  return mxftest::SplitMpeg2(ReadAll(*source));
}

WriterInit InitFor(const ImxCase& c, int frames) {
  WriterInit init;
  init.videoSystem = c.videoSystem;
  init.bitRate = c.bitRate;
  init.startTimecode = CTimeCode(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(c.videoSystem));
  init.width = 720;
  init.height = c.videoSystem == 3 ? 608 : 512;
  init.audioChannels = c.channels;
  init.length = static_cast<std::uint32_t>(2 * frames);
  init.aspectRatio = 3;
  return init;
}

std::vector<std::uint32_t> Pattern(std::uint8_t vs) {
  return vs == 3 ? std::vector<std::uint32_t>{1920} : std::vector<std::uint32_t>{1602, 1601, 1602, 1601, 1602};
}

// Feeds every frame with its pattern's sample count; answers the samples fed.
std::vector<std::vector<float>> Feed(CIMXMXFWriter& w, const std::vector<Frame>& frames, const ImxCase& c) {
  std::vector<std::vector<float>> fed(static_cast<std::size_t>(c.channels)), now(fed.size());
  std::vector<float*> ptrs(fed.size());
  const auto pattern = Pattern(c.videoSystem);
  std::int64_t n = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::uint32_t s = pattern[i % pattern.size()];
    for (std::size_t ch = 0; ch < fed.size(); ++ch) {
      now[ch].resize(s);
      for (std::uint32_t k = 0; k < s; ++k) now[ch][k] = mxftest::Sample(static_cast<int>(ch), n + k);
      fed[ch].insert(fed[ch].end(), now[ch].begin(), now[ch].end());
      ptrs[ch] = now[ch].data();
    }
    n += s;
    EXPECT_EQ(0, w.WriteVideoFrame(frames[i].data(), static_cast<std::uint32_t>(frames[i].size()), ptrs.data(), s,
                                   static_cast<std::uint32_t>(c.channels)));
  }
  return fed;
}

std::int64_t Clamped(float x, int bits) {
  const double scale = bits == 16 ? 32768.0 : 8388608.0;
  return static_cast<std::int64_t>(std::clamp(std::trunc(static_cast<double>(x) * scale), -scale, scale - 1));
}

std::array<std::uint8_t, 16> InstanceOf(const imxtest::Set& s) {
  std::array<std::uint8_t, 16> id{};
  const auto& v = s.Item(0x3C0A);
  if (v.size() == 16) std::copy(v.begin(), v.end(), id.begin());
  return id;
}

// Every place the writer patches, checked in the written file.
void CheckLayout(const std::vector<std::uint8_t>& file, const ImxCase& c, std::size_t frames) {
  const auto headerTemplate = imxtest::Template("IMX_Header.MXF");
  const auto footerTemplate = imxtest::Template("IMX_Footer.MXF");
  const int index = ImxMxf::VariantIndex(c.bitRate, c.videoSystem);
  ASSERT_GE(index, 0);
  const auto& v = ImxMxf::VariantOf(index);
  const bool ntsc = index >= 3;
  const std::size_t headerSize = headerTemplate.size();
  ASSERT_EQ(headerSize + frames * v.packageBytes + footerTemplate.size(), file.size()) << "constant edit units";
  const std::uint64_t footerAt = headerSize + frames * v.packageBytes;

  // Partition packs.
  EXPECT_EQ(footerAt, Be(&file[44], 8));
  EXPECT_EQ(v.labelByte, file[122]);
  const std::uint8_t* footer = &file[footerAt];
  EXPECT_EQ(0x04, footer[13]) << "a footer partition pack";
  EXPECT_EQ(footerAt, Be(footer + 28, 8));
  EXPECT_EQ(footerAt, Be(footer + 44, 8));
  EXPECT_EQ(v.labelByte, footer[122]);

  // The header metadata and the index segment after it.
  std::size_t walked = 0;
  const auto sets = imxtest::ReadSets(std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(headerSize)), &walked);
  ASSERT_EQ(27u, sets.size());
  const std::uint8_t* seg = &file[walked];
  EXPECT_EQ(0x10, seg[13]) << "index table segment key";
  EXPECT_EQ(ntsc ? 30000u : 25u, Be(seg + 44, 4));
  EXPECT_EQ(ntsc ? 1001u : 1u, Be(seg + 48, 4));
  EXPECT_EQ(v.packageBytes, Be(seg + 80, 4));
  EXPECT_EQ(v.soundOffset, Be(seg + 131, 4));

  std::set<std::array<std::uint8_t, 16>> ids;
  for (const auto& s : sets) {
    const auto id = InstanceOf(s);
    EXPECT_EQ(0x10, id[6] & 0xF0) << "version 1 UUID in set " << std::hex << int(s.kind);
    EXPECT_EQ(0x80, id[8] & 0xC0);
    ids.insert(id);
    if (s.kind == 0x0F || s.kind == 0x14 || s.kind == 0x11) {
      EXPECT_EQ(frames, Be(s.Item(0x0202).data(), 8));
    }
    if (s.kind == 0x14) {
      EXPECT_EQ(ntsc ? 30u : 25u, Be(s.Item(0x1502).data(), 2));
      EXPECT_EQ(c.videoSystem == 4 ? 1u : 0u, s.Item(0x1503).at(0));
      EXPECT_EQ(CTimeCode(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(c.videoSystem)).GetFrameCount(),
                Be(s.Item(0x1501).data(), 8));
    }
    if (s.kind == 0x28) {
      EXPECT_EQ(ntsc ? 256u : 304u, Be(s.Item(0x3202).data(), 4));
      EXPECT_EQ(ntsc ? 243u : 288u, Be(s.Item(0x3208).data(), 4));
      EXPECT_EQ(16u, Be(s.Item(0x320E).data(), 4)) << "16:9";
      EXPECT_EQ(v.labelByte, s.Item(0x3201).at(15));
    }
    if (s.kind == 0x42) {
      EXPECT_EQ(c.audioBits == 16 ? 8u : 4u, Be(s.Item(0x3D07).data(), 4));
      EXPECT_EQ(c.audioBits == 16 ? 16u : 24u, Be(s.Item(0x3D01).data(), 4));
    }
  }
  EXPECT_EQ(sets.size(), ids.size()) << "every set has its own identifier";
  // References follow the renewed identifiers.
  EXPECT_TRUE(std::equal(sets[1].Item(0x3C0A).begin(), sets[1].Item(0x3C0A).end(), sets[0].Item(0x3B06).begin() + 8));
  EXPECT_EQ(sets[2].Item(0x3C0A), sets[0].Item(0x3B03));
  EXPECT_TRUE(std::equal(sets[4].Item(0x3C0A).begin(), sets[4].Item(0x3C0A).end(), sets[2].Item(0x1901).begin() + 8));
  EXPECT_TRUE(std::equal(sets[14].Item(0x3C0A).begin(), sets[14].Item(0x3C0A).end(), sets[2].Item(0x1901).begin() + 24));
  EXPECT_EQ(sets[15].Item(0x3C0A), sets[14].Item(0x4701));
  EXPECT_EQ(sets[14].Item(0x4401), sets[3].Item(0x2701)) << "essence container data names the file package";
  EXPECT_EQ(sets[14].Item(0x4401), sets[10].Item(0x1101)) << "the material clip names the file package";
  EXPECT_EQ(sets[6].Item(0x3C0A), sets[5].Item(0x4803));

  // Content packages: system item, picture and sound elements.
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* cp = &file[headerSize + f * v.packageBytes];
    EXPECT_EQ(ntsc ? 7 : 4, cp[21]);
    EXPECT_EQ(v.labelByte, cp[41]);
    EXPECT_EQ(f, Be(cp + 25, 2));
    CTimeCode tc(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(c.videoSystem));
    for (std::size_t k = 0; k < f; ++k) tc.NextFrame();
    int h, m, s, fr;
    tc.GetHMSF(h, m, s, fr);
    EXPECT_EQ((fr / 10) << 4 | fr % 10, cp[61] & 0x3F);
    EXPECT_EQ(ntsc ? 0x40 : 0, cp[61] & 0x40);
    EXPECT_EQ(0x10, cp[64]);
    EXPECT_EQ(0x83, cp[528]);
    EXPECT_EQ(c.pictureBytes, Be(cp + 529, 3));
    const std::uint8_t* sound = cp + v.soundOffset;
    EXPECT_EQ(0x06, sound[12]);
    const std::uint32_t samples = Pattern(c.videoSystem)[f % Pattern(c.videoSystem).size()];
    EXPECT_EQ(samples * 32 + 4, Be(sound + 17, 3));
    EXPECT_EQ(ntsc ? f % 5 + 1 : 0u, sound[20]) << "five-sequence number of frame " << f;
    EXPECT_EQ(samples, static_cast<std::uint32_t>(sound[21] | sound[22] << 8));
    EXPECT_EQ(c.audioBits == 16 ? 0xFF : 0x0F, sound[23]);
  }
}

class ImxFiles : public ::testing::TestWithParam<ImxCase> {};

TEST_P(ImxFiles, WritesAD10FileThatToolsAndTheReaderRead) {
  const ImxCase& c = GetParam();
  ts::TempDir dir;
  const int count = 10;
  std::filesystem::path source;
  const auto frames = MakeFrames(dir, c, count, &source);
  ASSERT_EQ(static_cast<std::size_t>(count), frames.size());
  const auto out = dir.File(std::string(c.name) + ".mxf");

  mxftest::RecordingHandler handler;
  CIMXMXFWriter w(c.audioBits, std::make_shared<VrkFormatDataWriterFactoryImpl>(false), imxtest::TemplateFolder(), 64000);
  w.SetReportHandler(&handler);
  ASSERT_EQ(0, w.Open(out.string()));
  EXPECT_EQ(c.audioBits == 16 ? 8 : 4, w.MapAudioChannelCount(2));
  ASSERT_EQ(0, w.Initialize(InitFor(c, count))) << (handler.reports.empty() ? "" : handler.reports.back().text);
  const auto fed = Feed(w, frames, c);
  w.CloseWriter();
  EXPECT_TRUE(handler.Has(0, "<WrittenVideoSamples>10</WrittenVideoSamples>"));

  const auto bytes = ReadAll(out);
  CheckLayout(bytes, c, frames.size());

  const std::string fmt = mxftest::Probe(out, "-show_format -show_streams");
  EXPECT_NE(fmt.find("codec_name=mpeg2video"), std::string::npos) << fmt;
  EXPECT_NE(fmt.find("timecode=10:00:00"), std::string::npos) << fmt;
  EXPECT_NE(fmt.find(std::string("r_frame_rate=") + c.rate), std::string::npos) << fmt;

  const auto mi = ts::RunShell("mediainfo --Output=XML '" + out.string() + "'");
  ASSERT_TRUE(mi.Ok()) << mi.err;
  for (const char* word : {"IMX", "OP-1a", "10:00:00"}) EXPECT_NE(mi.out.find(word), std::string::npos) << word << "\n" << mi.out;

  // Pictures decode as the source's did (ours are padded to the picture size).
  EXPECT_EQ(mxftest::Hashes(ts::Ffmpeg("-i '" + source.string() + "' -f framemd5 -")),
            mxftest::Hashes(ts::Ffmpeg("-i '" + out.string() + "' -map 0:v -f framemd5 -")));

  // Audio: the clamped input; channels not fed are silent.
  const int slots = c.audioBits == 16 ? 8 : 4;
  const int width = c.audioBits == 16 ? 2 : 3;
  const auto pcm = dir.File("audio.raw");
  ts::Ffmpeg("-i '" + out.string() + "' -map 0:a -f " + std::string(width == 2 ? "s16le" : "s24le") + " '" + pcm.string() + "'");
  const auto got = ReadAll(pcm);
  ASSERT_EQ(fed[0].size() * static_cast<std::size_t>(slots * width), got.size());
  std::size_t wrong = 0;
  for (std::size_t k = 0; k < fed[0].size(); ++k)
    for (int ch = 0; ch < slots; ++ch) {
      const std::int64_t want = ch < c.channels ? Clamped(fed[static_cast<std::size_t>(ch)][k], c.audioBits) : 0;
      const std::uint8_t* p = &got[(k * static_cast<std::size_t>(slots) + static_cast<std::size_t>(ch)) * static_cast<std::size_t>(width)];
      std::int64_t have = width == 2 ? static_cast<std::int16_t>(p[0] | p[1] << 8)
                                     : static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8;
      if (have != want) ++wrong;
    }
  EXPECT_EQ(0u, wrong) << "samples differing from the clamped input";

  // The readers' IMX reader.
  CIMXVideoReader reader{"imx"};
  auto* local = new CLocalFileReader();
  ASSERT_EQ(0, local->OpenFile(out.c_str(), 0));
  ASSERT_EQ(0, reader.Open(local, 1));
  std::uint32_t in = 0, outPoint = 0;
  std::int32_t system = -1;
  ASSERT_EQ(0, reader.GetInOut(&in, &outPoint, &system));
  const CTimeCode start(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(c.videoSystem));
  // The reader takes every 29.97 Hz file for drop-frame (system 4), so the
  // non-drop start of system 5 reads at another count.
  if (c.videoSystem != 5) {
    EXPECT_EQ(start.GetFieldCount(), in);
  }
  EXPECT_EQ(in + 2 * frames.size(), outPoint);
  if (c.videoSystem == 3) {
    EXPECT_EQ(3, system);
  } else {
    EXPECT_TRUE(system == 4 || system == 5) << system;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, ImxFiles,
    ::testing::Values(ImxCase{"imx50_625_16bit", 3, 50000000, 16, 8, "720x608", "25/1", 250000},
                      ImxCase{"imx30_625_24bit", 3, 30000000, 24, 2, "720x608", "25/1", 150000},
                      ImxCase{"imx50_525_df_16bit", 4, 50000000, 16, 3, "720x512", "30000/1001", 208542},
                      ImxCase{"imx40_525_24bit", 5, 40000000, 24, 4, "720x512", "30000/1001", 166834}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
