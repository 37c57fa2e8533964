// The per-codec video readers against ovxgw_sim: ffmpeg frames put in the
// server's stored form, read back both ways and compared with the frames.

#include <cstdio>

#include "vrkdatareader/essence/EssenceHelpers.h"
#include "vrkdatareader/ovx/OvxVideoReader.h"
#include "vrkdatareader/ovx/tests/OvxSimFixture.h"

namespace {

using namespace ovxtest;

// Writes one file per stored field into a new folder; returns the folder.
std::filesystem::path WriteFields(const TempDir& dir, const std::string& name, const std::vector<Bytes>& fields) {
  const auto folder = dir.MakeDir(name);
  for (size_t i = 0; i < fields.size(); ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "%04zu.fld", i);
    std::ofstream(folder / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(fields[i].data()), static_cast<long>(fields[i].size()));
  }
  return folder;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The MD5s of the pictures ffmpeg decodes from FILE (FORMAT: its demuxer).
std::vector<std::string> FrameMd5(const std::string& format, const std::string& file) {
  const auto r = RunShell("ffmpeg -nostdin -hide_banner -loglevel error " + format + " -i '" + file +
                          "' -f framemd5 - | grep -v '^#' | awk '{print $NF}'");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> md5s;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) md5s.push_back(line);
  EXPECT_FALSE(md5s.empty()) << file;
  return md5s;
}

void WriteBytes(const std::string& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

class OvxCodecReaders : public OvxReaders {
 protected:
  // Reads every frame forwards and then backwards; the frames of the two
  // directions must be the same. HELPERS: the reader's, when given.
  template <class Reader>
  std::vector<Bytes> ReadBothWays(int clip, size_t frames, size_t capacity,
                                  std::shared_ptr<VrkDataReader::IVrkFrameHelpers> helpers = nullptr) {
    Reader reader(Address(clip), COvxDataReader::kMediaOvxLink);
    if (helpers) reader.UseFrameHelpers(std::move(helpers));
    EXPECT_EQ(reader.Initialize(1), 0);
    std::vector<uint8_t> buffer(capacity);
    std::vector<Bytes> forward;
    for (;;) {
      uint8_t* p = buffer.data();
      uint32_t size = 0;
      const int32_t r = reader.GetNextData(&p, static_cast<uint32_t>(capacity), &size, nullptr);
      if (r == kVrkNoMoreData) break;
      EXPECT_EQ(r, 0);
      if (r != 0) break;
      forward.emplace_back(buffer.begin(), buffer.begin() + size);
    }
    EXPECT_EQ(forward.size(), frames);
    std::vector<Bytes> backward;
    for (;;) {
      uint8_t* p = nullptr;  // the reader's own memory
      uint32_t size = 0;
      const int32_t r = reader.GetPrevData(&p, 0, &size, nullptr);
      if (r == kVrkNoMoreData) break;
      EXPECT_EQ(r, 0);
      if (r != 0) break;
      backward.insert(backward.begin(), Bytes(p, p + size));
    }
    EXPECT_EQ(backward, forward);
    return forward;
  }
};

TEST_F(OvxCodecReaders, DNxHDFieldsPaddedBackToTheFrames) {
  struct Case {
    const char* args;
    int frames, fieldsPerFrame;
  };
  const Case cases[] = {
      {"-vf setfield=tff -flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p", 3, 2},
      {"-c:v dnxhd -b:v 115M -pix_fmt yuv422p", 2, 1},
  };
  std::string scenario;
  std::vector<std::string> sources;
  for (int i = 0; i < 2; ++i) {
    const std::string src = m_dir.File("dnx" + std::to_string(i) + ".dnxhd").string();
    Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v " + std::to_string(cases[i].frames) + " " +
           cases[i].args + " -f rawvideo '" + src + "'");
    sources.push_back(src);
    const Bytes stream = ToBytes(ReadFile(src));
    const size_t fieldSize = stream.size() / static_cast<size_t>(cases[i].frames * cases[i].fieldsPerFrame);
    std::vector<Bytes> fields;
    for (size_t at = 0; at + fieldSize <= stream.size(); at += fieldSize) {
      Bytes field(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + fieldSize));
      CDNxHDFieldPadding trim;
      field.resize(trim.TrimField(field.data(), field.size()));
      EXPECT_LT(field.size(), fieldSize);
      fields.push_back(field);
    }
    const auto folder = WriteFields(m_dir, "dnxf" + std::to_string(i), fields);
    scenario += ClipText(600 + i, 8, kHd1080, 1, 0, static_cast<uint32_t>(fields.size())) +
                "stored { clip_number: " + std::to_string(600 + i) + " channel_folder: \"" + folder.string() + "\" }\n";
  }
  Start(scenario);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].args);
    const Bytes stream = ToBytes(ReadFile(sources[static_cast<size_t>(i)]));
    const std::vector<Bytes> frames =
        ReadBothWays<COvxDNxHDVideoReader>(600 + i, static_cast<size_t>(cases[i].frames), 2 * 1024 * 1024);
    ASSERT_EQ(Concat(frames), stream);
    const std::string out = m_dir.File("out" + std::to_string(i) + ".dnxhd").string();
    WriteBytes(out, Concat(frames));
    const auto md5s = FrameMd5("-f dnxhd", out);
    EXPECT_EQ(md5s.size(), static_cast<size_t>(cases[i].frames));
    EXPECT_EQ(md5s, FrameMd5("-f dnxhd", sources[static_cast<size_t>(i)]));
  }

  // A caller buffer too small for the frame, below one full field or
  // holding only the first: 101 with the frame's size, forward and
  // backward, and the reader stays where it was.
  const Bytes interlaced = ToBytes(ReadFile(sources[0]));
  const size_t frameSize = interlaced.size() / 3;
  const Bytes firstFrame(interlaced.begin(), interlaced.begin() + static_cast<long>(frameSize));
  const Bytes lastFrame(interlaced.end() - static_cast<long>(frameSize), interlaced.end());
  COvxDNxHDVideoReader reader(Address(600), COvxDataReader::kMediaOvxLink);
  ASSERT_EQ(reader.Initialize(1), 0);
  std::vector<uint8_t> buffer(2 * 1024 * 1024);
  for (const uint32_t capacity : {100000u, static_cast<uint32_t>(frameSize - 1)}) {
    SCOPED_TRACE(capacity);
    uint8_t* p = buffer.data();
    uint32_t size = 0;
    EXPECT_EQ(reader.GetNextData(&p, capacity, &size, nullptr), kVrkBufferTooSmall);
    EXPECT_GE(size, capacity == 100000u ? frameSize / 2 : frameSize);
  }
  uint8_t* p = buffer.data();
  uint32_t size = 0;
  ASSERT_EQ(reader.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &size, nullptr), 0);
  EXPECT_EQ(Bytes(p, p + size), firstFrame);
  ASSERT_EQ(reader.GoToDataEnd(), 0);
  EXPECT_EQ(reader.GetPrevData(&p, static_cast<uint32_t>(frameSize - 1), &size, nullptr), kVrkBufferTooSmall);
  EXPECT_EQ(size, frameSize);
  ASSERT_EQ(reader.GetPrevData(&p, static_cast<uint32_t>(buffer.size()), &size, nullptr), 0);
  EXPECT_EQ(Bytes(p, p + size), lastFrame);
}

// Splits standard ProRes frames into the stored form: the frame header and
// one picture per field, without the 8-byte container.
std::vector<Bytes> ProResStoredFields(const Bytes& stream, std::vector<Bytes>& frames) {
  std::vector<Bytes> fields;
  size_t pos = 0;
  while (pos + 8 <= stream.size()) {
    const uint8_t* f = stream.data() + pos;
    const uint32_t frameSize = ReadUInt32BE(f);
    frames.emplace_back(f, f + frameSize);
    const uint16_t headerSize = ReadUInt16BE(f + 8);
    const bool interlaced = ((f[8 + 12] >> 2) & 3) != 0;
    size_t pic = 8 + headerSize;
    for (int p = 0; p < (interlaced ? 2 : 1); ++p) {
      const uint32_t picSize = ReadUInt32BE(f + pic + 1);
      Bytes field(f + 8, f + 8 + headerSize);
      field.insert(field.end(), f + pic, f + pic + picSize);
      fields.push_back(field);
      pic += picSize;
    }
    pos += frameSize;
  }
  return fields;
}

TEST_F(OvxCodecReaders, ProResFieldsJoinedToTheFrames) {
  const std::string src = m_dir.File("p.prores").string();
  const std::string encode = "-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 3 -vf setfield=tff -flags +ildct "
                             "-c:v prores_ks -pix_fmt yuv422p10le ";
  Ffmpeg(encode + "-f rawvideo '" + src + "'");
  Ffmpeg(encode + "'" + src + ".mov'");
  std::vector<Bytes> frames;
  const auto fields = ProResStoredFields(ToBytes(ReadFile(src)), frames);
  ASSERT_EQ(fields.size(), 6u);
  const auto folder = WriteFields(m_dir, "prf", fields);
  Start(ClipText(610, 14, kHd1080, 1, 0, 6) + "stored { clip_number: 610 channel_folder: \"" + folder.string() + "\" }\n");
  const std::vector<Bytes> read = ReadBothWays<COvxProResVideoReader>(610, 3, COvxProResVideoReader::kReadBufferSize);
  ASSERT_EQ(read, frames);
  // Each frame decoded on its own (one raw packet larger than the frame).
  std::vector<std::string> decoded;
  for (size_t i = 0; i < read.size(); ++i) {
    const std::string out = m_dir.File("out" + std::to_string(i) + ".prores").string();
    WriteBytes(out, read[i]);
    const auto md5 = FrameMd5("-f rawvideo -pix_fmt yuv422p10le -s 1920x1080 -c:v prores", out);
    decoded.insert(decoded.end(), md5.begin(), md5.end());
  }
  EXPECT_EQ(decoded, FrameMd5("", src + ".mov"));

  COvxProResVideoReader reader(Address(610), COvxDataReader::kMediaOvxLink);
  ASSERT_EQ(reader.Initialize(1), 0);
  std::vector<uint8_t> small(1000);
  uint8_t* p = small.data();
  uint32_t size = 0;
  EXPECT_EQ(reader.GetNextData(&p, 1000, &size, nullptr), kVrkBufferTooSmall);
  EXPECT_EQ(size, frames[0].size());
}

// IMX: the server stores frames, at even fields.
TEST_F(OvxCodecReaders, ImxPositionsAlignToTheFrameStep) {
  const auto dir = m_dir.MakeDir("imx");
  Ffmpeg("-f lavfi -i testsrc=size=720x608:rate=25 -frames:v 4 -c:v mpeg2video -g 1 -b:v 40M -f image2 -update 0 '" +
         dir.string() + "/%03d.m2v'");
  const auto frames = FolderFiles(dir);
  ASSERT_EQ(frames.size(), 4u);
  Start(ClipText(620, 3, kSd625, 1, 0, 8) + "stored { clip_number: 620 fields_per_file: 2 channel_folder: \"" +
        dir.string() + "\" }\n");
  COvxVideoReader reader(Address(620), COvxDataReader::kMediaOvxLink);
  ASSERT_EQ(reader.Initialize(1), 0);
  EXPECT_EQ(reader.FieldStep(), 2);
  EXPECT_EQ(reader.GetPictureFormat(nullptr, nullptr, nullptr), 2);
  int32_t applied = -1;
  ASSERT_EQ(reader.GoToFieldOffset(5, &applied), 0);
  EXPECT_EQ(applied, 4);
  uint8_t* p = nullptr;
  uint32_t size = 0;
  double seconds = 0;
  ASSERT_EQ(reader.GetNextData(&p, 0, &size, &seconds), 0);
  EXPECT_EQ(Bytes(p, p + size), frames[2]);
  EXPECT_DOUBLE_EQ(seconds, 0.08);
  EXPECT_EQ(reader.CurrentField(), 6u);
  // An odd position (one field skipped) is aligned before the request.
  ASSERT_EQ(reader.SkipNextData(), 0);
  p = nullptr;
  ASSERT_EQ(reader.GetNextData(&p, 0, &size, nullptr), 0);
  EXPECT_EQ(Bytes(p, p + size), frames[3]);
  EXPECT_EQ(reader.GetNextData(&p, 0, &size, nullptr), kVrkNoMoreData);
  for (int frame = 3; frame >= 0; --frame) {
    p = nullptr;
    ASSERT_EQ(reader.GetPrevData(&p, 0, &size, nullptr), 0);
    EXPECT_EQ(Bytes(p, p + size), frames[static_cast<size_t>(frame)]);
  }
  EXPECT_EQ(reader.GetPrevData(&p, 0, &size, nullptr), kVrkNoMoreData);
}

// XDCAM HD: long-GOP frames in coded order, KLV-wrapped, one per frame.
TEST_F(OvxCodecReaders, XdcamFramesUnwrappedInDisplayTimeAndGopSeeks) {
  const auto dir = m_dir.MakeDir("xd");
  const std::string src = m_dir.File("x.m2v").string();
  Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 24 -c:v mpeg2video -b:v 50M -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 "
         "-pix_fmt yuv422p -f mpeg2video '" + src + "'");
  Ffmpeg("-f mpegvideo -i '" + src + "' -c copy -f image2 -update 0 '" + dir.string() + "/%03d.m2v'");
  const auto frames = FolderFiles(dir);
  ASSERT_EQ(frames.size(), 24u);
  std::vector<Bytes> wrapped, late, bare;
  for (const auto& f : frames) wrapped.push_back(WrapKlvFrame(f.data(), f.size()));
  late.assign(wrapped.begin() + 1, wrapped.end());  // the first GOP lacks its I-frame
  bare.assign(frames.begin(), frames.begin() + 2);
  // The files that open a GOP (a GOP header), as the server's index knows them.
  std::string starts, lateStarts;
  const uint8_t gopHeader[] = {0, 0, 1, 0xB8};
  for (size_t i = 0; i < frames.size(); ++i) {
    if (std::search(frames[i].begin(), frames[i].end(), gopHeader, gopHeader + 4) == frames[i].end()) continue;
    starts += " gop_start: " + std::to_string(i);
    if (i > 0) lateStarts += " gop_start: " + std::to_string(i - 1);
  }
  ASSERT_NE(starts, " gop_start: 0");
  Start("gop_length: 24\n" + ClipText(630, 31, kHd1080, 1, 0, 46) + ClipText(631, 31, kHd1080, 1, 0, 40) +
        ClipText(632, 31, kHd1080, 1, 0, 4) + "stored { clip_number: 630 fields_per_file: 2" + starts + " channel_folder: \"" +
        WriteFields(m_dir, "xw", wrapped).string() + "\" }\nstored { clip_number: 631 fields_per_file: 2" + lateStarts + " channel_folder: \"" +
        WriteFields(m_dir, "xl", late).string() + "\" }\nstored { clip_number: 632 fields_per_file: 2 channel_folder: \"" +
        WriteFields(m_dir, "xb", bare).string() + "\" }\n");

  COvxXDCamVideoReader reader(Address(630), COvxDataReader::kMediaOvxLink);
  ASSERT_EQ(reader.Initialize(1), 0);
  EXPECT_EQ(reader.FieldStep(), 2);
  EXPECT_EQ(reader.GetRequestFrameType(), 0);
  std::vector<uint8_t> buffer(4 << 20);
  std::vector<Bytes> read;
  std::vector<double> times;
  for (;;) {
    uint8_t* p = buffer.data();
    uint32_t size = 0;
    double t = -1;
    const int32_t r = reader.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &size, &t);
    if (r == kVrkNoMoreData) break;
    ASSERT_EQ(r, 0);
    read.emplace_back(buffer.begin(), buffer.begin() + size);
    times.push_back(t);
  }
  ASSERT_EQ(read, frames);
  // Coded order I P B B ...: each picture timed at its display slot.
  EXPECT_NEAR(times[0], 0.0, 1e-9);
  EXPECT_NEAR(times[1], 0.12, 1e-9);
  EXPECT_NEAR(times[2], 0.04, 1e-9);
  std::sort(times.begin(), times.end());
  for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], 0.04 * static_cast<double>(i), 1e-9) << i;
  const std::string out = m_dir.File("out.m2v").string();
  WriteBytes(out, Concat(read));
  EXPECT_EQ(FrameMd5("-f mpegvideo", out), FrameMd5("-f mpegvideo", src));

  // Backwards the gateway is asked for I-frames: the last GOP's start.
  {
    uint8_t* q = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(reader.GetPrevData(&q, 0, &n, nullptr), 0);
    const size_t last = static_cast<size_t>(std::stoul(starts.substr(starts.rfind(' ') + 1)));
    EXPECT_EQ(Bytes(q, q + n), frames[last]);
    EXPECT_EQ(reader.CurrentField(), 2 * last);
  }

  // A seek lands on the GOP start before it.
  const size_t second = static_cast<size_t>(std::stoul(starts.substr(starts.rfind(' ') + 1)));
  int32_t applied = -1;
  ASSERT_EQ(reader.GoToFieldOffset(static_cast<int32_t>(2 * second + 6), &applied), 0);
  EXPECT_EQ(applied, static_cast<int32_t>(2 * second));
  uint8_t* p = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(reader.GetNextData(&p, 0, &size, nullptr), 0);
  EXPECT_EQ(Bytes(p, p + size), frames[second]);

  // The first GOP starts at 4: seeking to 0 gives the pre-roll of -4.
  COvxXDCamVideoReader preroll(Address(631), COvxDataReader::kMediaOvxLink);
  ASSERT_EQ(preroll.Initialize(1), 0);
  ASSERT_EQ(preroll.GoToDataStart(), 0);
  ASSERT_EQ(preroll.GoToFieldOffset(0, &applied), 0);
  EXPECT_EQ(applied, -4);
  EXPECT_EQ(preroll.CurrentField(), preroll.StartField() - 4);
  EXPECT_FALSE(preroll.IsAtEnd());

  // Frames without their KLV head: 308, then any frame type is asked for.
  COvxXDCamVideoReader unwrapped(Address(632), COvxDataReader::kMediaOvxLink);
  ASSERT_EQ(unwrapped.Initialize(1), 0);
  p = nullptr;
  EXPECT_EQ(unwrapped.GetNextData(&p, 0, &size, nullptr), 308);
  EXPECT_EQ(unwrapped.GetRequestFrameType(), 2);
}

// The conversions the program installs, as a test form: the server stores a
// DVCPRO frame with its DIF blocks in reverse order and an AVC-Intra frame
// without its first kAvcHeader bytes.
constexpr size_t kAvcHeader = 4096;
class TestFrameConverters : public VrkDataReader::IVrkFrameHelpers {
 public:
  int ClassifyAvcIntraFrame(const uint8_t*, uint32_t) override { return 22; }
  uint32_t AnalyseDVCProFrameSize(const uint8_t*, uint32_t size, int videoSystem, int aspect) override {
    analysed = {videoSystem, aspect};
    return size % 80 == 0 ? size : 0;
  }
  bool ReorderDIFBlocks(const uint8_t* field, uint32_t size, int, int, uint8_t* frame, uint32_t frameSize) override {
    if (size != frameSize) return false;
    for (uint32_t b = 0; b < size / 80; ++b) std::memcpy(frame + (size / 80 - 1 - b) * 80, field + b * 80, 80);
    return true;
  }
  bool BuildAvcIntraFrameHeader(int formatIndex, const uint8_t* field, uint32_t size, std::vector<uint8_t>& frame,
                                int options) override {
    formatArgs = {formatIndex, options};
    if (options != 0) return false;
    frame = header;
    frame.insert(frame.end(), field, field + size);
    return true;
  }
  static std::vector<Bytes> Store(const std::vector<Bytes>& frames, bool dv) {
    std::vector<Bytes> stored;
    for (const auto& f : frames) {
      if (!dv) {
        stored.emplace_back(f.begin() + kAvcHeader, f.end());
        continue;
      }
      Bytes s(f.size());
      for (size_t b = 0; b < f.size() / 80; ++b) std::memcpy(s.data() + (f.size() / 80 - 1 - b) * 80, f.data() + b * 80, 80);
      stored.push_back(s);
    }
    return stored;
  }
  std::vector<int> analysed, formatArgs;
  Bytes header;
};

TEST_F(OvxCodecReaders, DVCProAndAvcIntraThroughTheGivenConversions) {
  auto converters = std::make_shared<TestFrameConverters>();
  struct Case {
    const char* encode;
    const char* size;
    size_t frameSize;
    int codec;
    const char* video;
    const char* demuxer;
  };
  const Case cases[] = {
      {"-c:v dvvideo -pix_fmt yuv422p", "720x576", 288000, 22, kSd625, "-f dv"},
      {"-vf setfield=tff -flags +ildct -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le", "1920x1080", 568832, 30,
       kHd1080, "-f h264"},
  };
  std::string scenario;
  std::vector<std::vector<Bytes>> frames;
  std::vector<std::string> sources;
  for (int i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    const std::string src = m_dir.File("c" + std::to_string(i) + ".raw").string();
    Ffmpeg("-f lavfi -i testsrc=size=" + std::string(c.size) + ":rate=25 -frames:v 3 " + c.encode + " -f rawvideo '" + src + "'");
    sources.push_back(src);
    const Bytes stream = ToBytes(ReadFile(src));
    ASSERT_EQ(stream.size(), 3 * c.frameSize);
    std::vector<Bytes> f;
    for (size_t k = 0; k < 3; ++k) f.emplace_back(stream.begin() + static_cast<long>(k * c.frameSize), stream.begin() + static_cast<long>((k + 1) * c.frameSize));
    if (i == 1) {
      converters->header.assign(f[0].begin(), f[0].begin() + kAvcHeader);
      for (const auto& frame : f) ASSERT_EQ(Bytes(frame.begin(), frame.begin() + kAvcHeader), converters->header);
    }
    const auto folder = WriteFields(m_dir, "cv" + std::to_string(i), TestFrameConverters::Store(f, i == 0));
    frames.push_back(f);
    scenario += ClipText(640 + i, c.codec, c.video, 1, 0, 6) + "stored { clip_number: " + std::to_string(640 + i) +
                " fields_per_file: 2 channel_folder: \"" + folder.string() + "\" }\n";
  }
  Start(scenario);

  // Without conversions neither reader can hand on a frame.
  {
    COvxDVCProVideoReader dv(Address(640), COvxDataReader::kMediaOvxLink);
    dv.UseFrameHelpers(nullptr);
    EXPECT_EQ(dv.Initialize(1), 200);
    COvxAVCVideoReader avc(Address(641), COvxDataReader::kMediaOvxLink);
    avc.UseFrameHelpers(nullptr);
    ASSERT_EQ(avc.Initialize(1), 0);
    uint8_t* p = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(avc.GetNextData(&p, 0, &size, nullptr), 201);
  }

  const std::vector<Bytes> dv = ReadBothWays<COvxDVCProVideoReader>(640, 3, 1 << 20, converters);
  EXPECT_EQ(converters->analysed, (std::vector<int>{3, 2}));
  const std::vector<Bytes> avc = ReadBothWays<COvxAVCVideoReader>(641, 3, 1 << 20, converters);
  EXPECT_EQ(converters->formatArgs, (std::vector<int>{10, 0}));  // AVC-Intra 100 1080i at 25
  ASSERT_EQ(dv, frames[0]);
  ASSERT_EQ(avc, frames[1]);
  for (int i = 0; i < 2; ++i) {
    const std::string out = m_dir.File("cout" + std::to_string(i)).string();
    WriteBytes(out, Concat(i == 0 ? dv : avc));
    const auto md5 = FrameMd5(cases[i].demuxer, out);
    EXPECT_EQ(md5.size(), 3u);
    EXPECT_EQ(md5, FrameMd5(cases[i].demuxer, sources[static_cast<size_t>(i)]));
  }

  // An AVC-Intra frame larger than the caller's buffer: 101 with its size.
  COvxAVCVideoReader small(Address(641), COvxDataReader::kMediaOvxLink);
  small.UseFrameHelpers(converters);
  ASSERT_EQ(small.Initialize(1), 0);
  std::vector<uint8_t> buffer(568832 - 1);
  uint8_t* p = buffer.data();
  uint32_t size = 0;
  EXPECT_EQ(small.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &size, nullptr), kVrkBufferTooSmall);
  EXPECT_EQ(size, 568832u);
}

}  // namespace
