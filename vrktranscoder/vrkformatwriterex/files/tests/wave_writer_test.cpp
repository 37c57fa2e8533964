// The WAV writer: channel maps and numbered file names, the headers of
// plain and broadcast-wave files read back by ffprobe, the samples by
// ffmpeg, headers patched at close, and the 32-bit size limit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/files/WaveFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/files/tests/riff_bytes.h"

namespace {

using Groups = std::vector<std::vector<uint32_t>>;

using riff_test::Le32;

// The map parser and the file naming are tested alone first, then the creation of the numbered
// files, the configuration text, and at last the whole writer. A writer goes through ConfigWriter
// (optional), Open, Initialize, WriteVideoFrame and CloseWriter; the number of files is settled by
// Initialize, and the headers are checked only after the close. Sound makes the input, and its
// floats are kept so that the decoded samples can be worked out from them again. Probe returns
// ffprobe's answer as key=value lines, which the tests search for text.
std::string Probe(const std::string& path, const std::string& entries) {
  const auto r = qvn::testsupport::RunShell("ffprobe -v error -show_entries " + entries + " -of default=nw=1 '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out;
}

TEST(WaveChannelsMap, GroupsOfTheMapText) {
  struct Case {
    const char* map;
    Groups groups;
  };
  // Spaces part channels and semicolons part groups. A group takes at most eight channels, so ten
  // become eight and two; empty groups vanish, and a channel may be used more than once.
  const Case cases[] = {
      {"0 1;2 3;4", {{0, 1}, {2, 3}, {4}}},
      {"0 1 2 3 4 5 6 7 8 9", {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9}}},
      {";;1;;", {{1}}},
      {"1;1", {{1}, {1}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseChannelsMap(c.map), c.groups) << c.map;
}

TEST(WaveFileNames, NumberGoesBeforeTheLastDot) {
  EXPECT_EQ(NumberedWaveName("D:\\out\\clip.wav", 0), "D:\\out\\clip.00.wav");
  EXPECT_EQ(NumberedWaveName("D:\\out\\clip.wav", 12), "D:\\out\\clip.12.wav");
  // The last dot of the whole path counts, even one in a folder name.
  EXPECT_EQ(NumberedWaveName("D:\\a.b\\clip", 1), "D:\\a.01.b\\clip");
  EXPECT_EQ(NumberedWaveName("clip", 3), "clip.03");
  // Two digits are the least width, not a limit.
  EXPECT_EQ(NumberedWaveName("clip.wav", 123), "clip.123.wav");
  // No cap on the length of a name.
  const std::string longName(400, 'x');
  EXPECT_EQ(NumberedWaveName(longName + ".wav", 2), longName + ".02.wav");
}

// The handler hears of every file made: the first as the master file, each
// further one as a further file; one the factory cannot make is not named.
TEST(WaveFileNames, EveryFileMadeIsReported) {
  struct Recorder : VrkCommon::IReportHandler {
    std::vector<std::string> infos;
    // Keeps only level 0 texts that begin with "Further file: "; rfind with position 0 tests just
    // the start.
    void Report(std::int32_t level, const std::string& text, std::int32_t) override {
      if (level == 0 && text.rfind("Further file: ", 0) == 0) infos.push_back(text);
    }
  };
  qvn::testsupport::TempDir dir;
  Recorder h;
  CPCMWriter pcm;
  const std::string target = dir.FileString("clip.wav");
  // The callback and the handler add to the same list, so the comparison below also checks that
  // the master file is named first.
  ASSERT_EQ(pcm.CreateWriters(target, &h, 3, std::make_shared<VrkFormatDataWriterFactoryImpl>(false),
                              [&](const std::string& name) { h.infos.push_back("master " + name); }),
            0);
  pcm.CloseWriters();
  const std::vector<std::string> want = {"master " + dir.FileString("clip.00.wav"),
                                         "Further file: " + dir.FileString("clip.01.wav"),
                                         "Further file: " + dir.FileString("clip.02.wav")};
  EXPECT_EQ(h.infos, want);

  // A folder in the way of file 1: files 0 and 2 are made and named.
  std::filesystem::create_directories(dir.Path() / "take.01.wav");
  h.infos.clear();
  // A file that cannot be made does not fail the call: the result is still 0 and the numbering is
  // not closed up. Without a callback nothing records the master file, so file 2 alone is listed.
  ASSERT_EQ(pcm.CreateWriters(dir.FileString("take.wav"), &h, 3, std::make_shared<VrkFormatDataWriterFactoryImpl>(false),
                              nullptr),
            0);
  pcm.CloseWriters();
  EXPECT_EQ(h.infos, std::vector<std::string>{"Further file: " + dir.FileString("take.02.wav")});
}

TEST(WaveConfig, MapAndBroadcastFlagFromTheConfiguration) {
  // The map given here holds until a configuration text brings another.
  CWaveFormatWriter w(std::make_shared<VrkFormatDataWriterFactoryImpl>(false), 16, false, "0 1");
  w.ConfigWriter("<ChannelsMap>0;1 2</ChannelsMap><BWave>1</BWave>", nullptr);
  EXPECT_EQ(w.ChannelsMap(), "0;1 2");
  EXPECT_TRUE(w.BroadcastWave());
  // A comma is no separator, and the map then becomes empty rather than keeping the earlier one.
  // The flag is read although its end tag is missing.
  w.ConfigWriter("<ChannelsMap>0,1</ChannelsMap><BWave>0", nullptr);
  EXPECT_EQ(w.ChannelsMap(), "");
  EXPECT_FALSE(w.BroadcastWave());
  // Separators without any channel number count as no map.
  w.ConfigWriter("<ChannelsMap> ; </ChannelsMap>", nullptr);
  EXPECT_EQ(w.ChannelsMap(), "");
  w.ConfigWriter("<ChannelsMap>3", nullptr);
  EXPECT_EQ(w.ChannelsMap(), "3");
  // A text without the element leaves the map as it was.
  w.ConfigWriter("<Other/>", nullptr);
  EXPECT_EQ(w.ChannelsMap(), "3");
}

// The pointers lead into the object's own channel buffers. Moving a Sound keeps them right, as
// when a vector of them grows, because the buffers move along; a copy would still point into the
// original.
struct Sound {
  std::vector<std::vector<float>> channels;
  std::vector<float*> pointers;
  explicit Sound(int count, int frame) : channels(static_cast<size_t>(count), std::vector<float>(1920)) {
    for (int c = 0; c < count; ++c) {
      // Each channel has its own pitch, (c + 1) times the lowest, so swapped channels are noticed.
      // The phase runs on over frames (frame 1 starts at sample 1920), and the peak of 0.6 stays
      // clear of clamping.
      for (int i = 0; i < 1920; ++i)
        channels[static_cast<size_t>(c)][static_cast<size_t>(i)] =
            0.6f * std::sin(0.001f * static_cast<float>((c + 1) * (frame * 1920 + i)));
      pointers.push_back(channels[static_cast<size_t>(c)].data());
    }
  }
};

// 24-bit little-endian samples of ffmpeg's decode.
std::vector<int32_t> S24le(const std::string& bytes) {
  std::vector<int32_t> out;
  // An incomplete sample at the end is left out.
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    int32_t v = uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8) | (uint8_t(bytes[i + 2]) << 16);
    // Bit 23 is the sign: 0xFFFFFF becomes -1.
    if (v & 0x800000) v -= 0x1000000;
    out.push_back(v);
  }
  return out;
}

TEST(WaveWriter, BroadcastWaveFilesOfPairsWithTheirBext) {
  qvn::testsupport::TempDir dir;
  auto table = DefaultWriterConstructors();
  FrameFormatWriterConfig config;
  config.audioBits.value = 24;
  WriterBuildContext context;
  context.config = &config;
  context.dataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  std::unique_ptr<CVrkFormatWriter> writer = table.Build("CWaveFormatWriter", context);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->GetFileFormat(), 50);
  // No channels map is given, so the five channels are split into pairs: 0 and 1, 2 and 3, and 4
  // alone.
  writer->ConfigWriter("<BWave>1</BWave>",
                       "<Root><General_Infos><Tarro_File_Infos><Ovx_Creation_Time_str>2012/05/31 14:02:10"
                       "</Ovx_Creation_Time_str></Tarro_File_Infos></General_Infos><Clips_Infos><Clip><Tarro_Clip_Infos>"
                       "<Ovx_VarID>AB12</Ovx_VarID></Tarro_Clip_Infos></Clip></Clips_Infos></Root>");
  const std::string target = dir.FileString("clip.wav");
  ASSERT_EQ(writer->Open(target), 0);
  WriterInit init;
  init.audioChannels = 5;
  init.videoSystem = 3;
  // 10 fields are 5 frames, which matches the loop below: 5 * 1920 = 9600 samples per channel.
  init.length = 10;  // fields: 0.2 s
  init.startTimecode = CTimeCode(10, 0, 1, 0, false, VrkTbx::VS_PAL);
  ASSERT_EQ(writer->Initialize(init), 0);
  std::vector<Sound> frames;
  for (int f = 0; f < 5; ++f) {
    frames.emplace_back(5, f);
    ASSERT_EQ(writer->WriteVideoFrame(nullptr, 0, frames.back().pointers.data(), 1920, 5), 0);
  }
  writer->CloseWriter();

  const int channelsOf[3] = {2, 2, 1};
  for (int file = 0; file < 3; ++file) {
    const std::string path = dir.FileString("clip.0" + std::to_string(file) + ".wav");
    const std::string bytes = qvn::testsupport::ReadFile(path);
    // The header is 12 bytes of RIFF, 8 + 606 of bext, 24 of fmt and 8 of data header, 658 in all.
    // The data size is thus its last four bytes, at 654. A stereo file adds 9600 * 3 * 2 = 57600
    // bytes.
    ASSERT_EQ(bytes.size(), 658u + 9600u * 3 * channelsOf[file]);
    EXPECT_EQ(bytes.substr(12, 4), "bext");
    EXPECT_EQ(Le32(bytes, 16), 606u);
    EXPECT_EQ(Le32(bytes, 654), 9600u * 3 * channelsOf[file]);
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    // The bext content starts at byte 20 and its UMID field 348 bytes later, at 368. The clip's ID
    // is put there, padded with blanks to eight characters; ffprobe shows the same bytes in hex
    // below.
    EXPECT_EQ(bytes.substr(368, 8), "AB12    ");
    const std::string stream = Probe(path, "stream=channels,sample_rate,bits_per_sample");
    EXPECT_NE(stream.find("channels=" + std::to_string(channelsOf[file])), std::string::npos) << stream;
    EXPECT_NE(stream.find("sample_rate=48000"), std::string::npos);
    EXPECT_NE(stream.find("bits_per_sample=24"), std::string::npos);
    const std::string tags = Probe(path, "format_tags");
    EXPECT_NE(tags.find("encoded_by=Vrk Systems"), std::string::npos) << tags;
    EXPECT_NE(tags.find("date=2012-05-31"), std::string::npos) << tags;
    // The date comes from the XML, but the time is the start timecode and not the XML's 14:02:10.
    EXPECT_NE(tags.find("creation_time=10:00:01"), std::string::npos) << tags;
    // The start timecode in samples since midnight: 10:00:01 is 36001 s, times 48000.
    EXPECT_NE(tags.find("time_reference=" + std::to_string(uint64_t(36001) * 48000)), std::string::npos) << tags;
    EXPECT_NE(tags.find("umid=0x4142313220202020"), std::string::npos) << tags;

    const std::string pcm = dir.FileString("pcm");
    qvn::testsupport::Ffmpeg("-i '" + path + "' -f s24le '" + pcm + "'");
    const auto got = S24le(qvn::testsupport::ReadFile(pcm));
    ASSERT_EQ(got.size(), 9600u * channelsOf[file]);
    for (size_t i = 0; i < 9600; ++i)
      for (int c = 0; c < channelsOf[file]; ++c) {
        // File 2 starts at input channel 4. Sample 2000 lies in frame 1 at place 80.
        const float v = frames[i / 1920].channels[static_cast<size_t>(2 * file + c)][i % 1920];
        ASSERT_EQ(got[i * channelsOf[file] + c], static_cast<int32_t>(v * 8388608.0f)) << "file " << file << " sample " << i;
      }
  }
}

TEST(WaveWriter, SizesPatchedAtCloseWithoutAPlannedLength) {
  qvn::testsupport::TempDir dir;
  CWaveFormatWriter w(std::make_shared<VrkFormatDataWriterFactoryImpl>(false), 16, false, "");
  // Two groups make two files, both asking for the same channel.
  w.ConfigWriter("<ChannelsMap>1;1</ChannelsMap>", nullptr);
  const std::string target = dir.FileString("mono.wav");
  ASSERT_EQ(w.Open(target), 0);
  WriterInit init;
  init.audioChannels = 1;
  ASSERT_EQ(w.Initialize(init), 0);
  ASSERT_EQ(w.FileCount(), 2u);
  Sound s(1, 0);
  ASSERT_EQ(w.WriteVideoFrame(nullptr, 0, s.pointers.data(), 1920, 1), 0);
  // The sizes were written as 0 at the start: only the rewrite at close
  // makes them right.
  w.CloseWriter();
  for (const char* name : {"mono.00.wav", "mono.01.wav"}) {
    const std::string bytes = qvn::testsupport::ReadFile(dir.FileString(name));
    // A plain header has no bext and takes 12 + 24 + 8 = 44 bytes; one frame of 16-bit mono is
    // 1920 * 2 = 3840. The data size lies at 40, and the RIFF size at 4 leaves out the first 8
    // bytes.
    ASSERT_EQ(bytes.size(), 44u + 3840u);
    EXPECT_EQ(Le32(bytes, 40), 3840u);
    EXPECT_EQ(Le32(bytes, 4), 44u + 3840u - 8);
    // Index 1 is beyond the one channel: channel 0 is taken.
    EXPECT_EQ(static_cast<int16_t>(uint8_t(bytes[44 + 2 * 100]) | (uint8_t(bytes[45 + 2 * 100]) << 8)),
              static_cast<int16_t>(s.channels[0][100] * 32768.0f));
    EXPECT_NE(Probe(dir.FileString(name), "format=duration").find("duration=0.04"), std::string::npos);
  }
}

TEST(WaveWriter, RefusalsAndTheSizeLimit) {
  qvn::testsupport::TempDir dir;
  auto factory = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  {
    CWaveFormatWriter w(factory, 16, false, "");
    ASSERT_EQ(w.Open(dir.FileString("none.wav")), 0);
    WriterInit init;
    init.audioChannels = 0;
    // The refusals differ: no channels returns 1, 8 bits returns -1, and 12 bits throws, so a
    // caller has to handle both codes and the exception.
    EXPECT_EQ(w.Initialize(init), 1);
  }
  {
    CWaveFormatWriter w(factory, 8, false, "");
    ASSERT_EQ(w.Open(dir.FileString("eight.wav")), 0);
    WriterInit init;
    init.audioChannels = 2;
    EXPECT_EQ(w.Initialize(init), -1);
  }
  {
    CWaveFormatWriter w(factory, 12, false, "");
    ASSERT_EQ(w.Open(dir.FileString("twelve.wav")), 0);
    WriterInit init;
    init.audioChannels = 2;
    EXPECT_THROW(w.Initialize(init), std::runtime_error);
  }
  {
    // A file about to pass its size limit stops with an error and keeps a
    // header that tells what it holds.
    CWaveFormatWriter w(factory, 16, false, "");
    // Room for the header and exactly three frames of 1920 * 2 * 2 = 7680 bytes. Reaching the
    // limit is allowed, passing it is not.
    w.SetSizeLimitForTests(44 + 3 * 7680);
    // One group makes one file, which keeps its name without a number.
    const std::string path = dir.FileString("limit.wav");
    ASSERT_EQ(w.Open(path), 0);
    WriterInit init;
    init.audioChannels = 2;
    ASSERT_EQ(w.Initialize(init), 0);
    Sound s(2, 0);
    int failures = 0;
    for (int f = 0; f < 5; ++f) failures += w.WriteVideoFrame(nullptr, 0, s.pointers.data(), 1920, 2) != 0;
    // Frames 4 and 5 are refused. They leave no partial data behind, as the size of exactly three
    // frames shows after the close.
    EXPECT_EQ(failures, 2);
    w.CloseWriter();
    const std::string bytes = qvn::testsupport::ReadFile(path);
    ASSERT_EQ(bytes.size(), 44u + 3 * 7680u);
    EXPECT_EQ(Le32(bytes, 40), 3u * 7680u);
  }
}

}  // namespace
