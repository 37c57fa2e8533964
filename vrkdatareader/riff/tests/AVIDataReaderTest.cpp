// AVI files made by ffmpeg (their chunks equal ffmpeg's own packets) and
// built ones: "idx1" offsets absolute and relative to "movi", OpenDML
// indexes, and "iavs" streams whose DV audio equals ffmpeg's decoding.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/riff/AVIDataReader.h"

namespace ts = qvn::testsupport;
using qvn::testsupport::Ffmpeg;

namespace {

// Takes one size per line from ffprobe's bare CSV output. Blank lines are skipped because
// std::stoul throws on an empty string. The checks here do not end the test, so callers must still
// refuse an empty list.
std::vector<uint32_t> PacketSizes(const std::string& path, const char* stream) {
  EXPECT_TRUE(ts::HaveProgram("ffprobe")) << "ffprobe is needed";
  const auto r = ts::RunShell(std::string("ffprobe -v error -select_streams ") + stream +
                              " -show_entries packet=size -of csv=p=0 '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<uint32_t> sizes;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) sizes.push_back(static_cast<uint32_t>(std::stoul(line)));
  return sizes;
}

// Hands back the reader even when opening failed and reports the result through rc, so refusal
// tests can check the code. Callers must check rc before reading.
std::unique_ptr<CAVIDataReader> Open(const std::string& path, int32_t kind, int32_t* rc) {
  auto r = std::make_unique<CAVIDataReader>(kind, "avi");
  auto* f = new CLocalFileReader();
  EXPECT_EQ(f->OpenFile(path.c_str(), 0), 0);
  *rc = r->Open(f, 1);
  return r;
}

// One element per delivered unit: times[i] belongs to data[i], in the order read.
struct Units {
  std::vector<std::string> data;
  std::vector<double> times;
};

// Reads from the reader's current position and does not rewind first. A backward call right after
// a forward one therefore returns the same units in reverse, and a second forward call needs
// GoToDataStart or a full backward read before it.
Units ReadAll(CAVIDataReader& r, bool forward) {
  Units u;
  std::vector<uint8_t> buf(1 << 20);
  for (;;) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    double t = -1;
    const int32_t rc = forward ? r.GetNextData(&p, uint32_t(buf.size()), &n, &t)
                               : r.GetPrevData(&p, uint32_t(buf.size()), &n, &t);
    // 100 means no more data in either direction and is the normal way out. Any other non-zero
    // code fails the test and also leaves the loop, which would otherwise repeat the same failing
    // call.
    if (rc == 100) break;
    EXPECT_EQ(rc, 0);
    if (rc != 0) break;
    u.data.emplace_back(reinterpret_cast<char*>(buf.data()), n);
    u.times.push_back(t);
  }
  return u;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string all;
  for (const auto& p : parts) all += p;
  return all;
}

// Exchanges the bytes of each 16-bit sample: 12 34 56 78 becomes 34 12 78 56. An odd last byte
// stays where it is.
std::string SwapWords(std::string s) {
  for (size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
  return s;
}

struct FfmpegCase {
  const char* name;
  const char* args;  // video and audio encoding
  int32_t videoSystem;
  double frameRate;
  int32_t dataType;  // -7: left as the caller's value
  uint32_t width, height;
  bool audio;
};

// Compares both readers with ffmpeg's stream copies of the same file. The order of the reads
// matters, as each one starts where the previous one ended.
TEST(AVIDataReader, FfmpegFilesReadChunkForChunkBothWays) {
  const FfmpegCase cases[] = {
      {"dv.avi", "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.6 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2",
       3, 25, 3, 720, 576, true},
      {"mjpeg.avi", "-f lavfi -i testsrc=size=640x480:rate=30000/1001 -f lavfi -i sine=r=48000 -t 0.5 -c:v mjpeg -q:v 3 -c:a pcm_s16le -ac 1",
       4, 30000.0 / 1001, -7, 640, 480, true},
      {"imx.avi", "-f lavfi -i testsrc=size=720x608:rate=25 -t 0.4 -c:v mpeg2video -pix_fmt yuv422p -g 1 -q:v 2 -vtag MMES",
       3, 25, 8, 720, 608, false},
  };
  ts::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    Ffmpeg(std::string(c.args) + " -f avi '" + path + "'");
    const std::string video = Ffmpeg("-i '" + path + "' -map 0:v -c copy -f data -");
    const auto sizes = PacketSizes(path, "v:0");
    ASSERT_FALSE(sizes.empty());

    int32_t rc = -9;
    auto v = Open(path, VrkDataReader::kDataKindVideo, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(v->VideoSystem(), c.videoSystem);
    // The reader counts two fields for each video chunk, so 15 packets must give 30 fields.
    EXPECT_EQ(v->TotalFields(), 2 * sizes.size());
    VrkDataReader::VideoInfo info;
    // Preset to a marker so that the MJPEG case can show the reader left the field alone. The
    // other cases expect it to be overwritten.
    info.videoDataType = qvn::media::VideoDataTypeOf(-7);
    ASSERT_TRUE(v->GetVideoInfo(&info));
    EXPECT_EQ(info.videoDataType, qvn::media::VideoDataTypeOf(c.dataType));
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(qvn::media::Code(info.resolution), c.videoSystem == 3 ? 2 : 1);
    EXPECT_EQ(info.progressive, 0);
    void* header = nullptr;
    // The header is the bare four-character stream type without a terminating zero, hence the
    // explicit length below. The array belongs to the caller, who deletes it.
    ASSERT_EQ(v->GetEssenceHeader(&header), 4);
    EXPECT_EQ(std::string(static_cast<char*>(header), 4), "vids");
    delete[] static_cast<uint8_t*>(header);

    const Units fwd = ReadAll(*v, true);
    ASSERT_EQ(fwd.data.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(fwd.data[i].size(), sizes[i]) << i;
      // A unit's time is its index over the frame rate: at 25 frames a second, unit 3 starts at
      // 0.12 s.
      EXPECT_NEAR(fwd.times[i], i / c.frameRate, 1e-9) << i;
    }
    EXPECT_TRUE(Join(fwd.data) == video);
    // Starts at the end, where the forward read stopped, so unit 0 here is the last one of the
    // forward read.
    const Units back = ReadAll(*v, false);
    ASSERT_EQ(back.data.size(), fwd.data.size());
    for (size_t i = 0; i < back.data.size(); ++i) EXPECT_TRUE(back.data[i] == fwd.data[fwd.data.size() - 1 - i]) << i;

    if (!c.audio) continue;
    auto a = Open(path, VrkDataReader::kDataKindAudio, &rc);
    ASSERT_EQ(rc, 0);
    int32_t channels[4] = {};
    EXPECT_EQ(a->GetAudioChannels(channels, 4), 1);
    std::vector<VrkDataReader::AudioFormat> formats;
    // The expected count comes from the encoding arguments. The reader reports one track holding
    // that many channels, but one format for each channel.
    const int32_t expectChannels = std::string(c.args).find("-ac 2") != std::string::npos ? 2 : 1;
    EXPECT_EQ(channels[0], expectChannels);
    EXPECT_EQ(a->GetAudioFormats(formats), expectChannels);
    const std::string pcm = Ffmpeg("-i '" + path + "' -map 0:a -c copy -f s16le -");
    EXPECT_EQ(Join(ReadAll(*a, true).data).size(), pcm.size());
    // Only the size is compared: joining units read backwards puts the chunks in reverse order, so
    // the bytes differ from ffmpeg's. The content is compared after the return to the start.
    EXPECT_TRUE(Join(ReadAll(*a, false).data).size() == pcm.size());
    ASSERT_EQ(a->GoToDataStart(), 0);
    EXPECT_TRUE(Join(ReadAll(*a, true).data) == pcm);
  }
}

// The file has 0.4 s at 25 frames a second: 10 frames, 20 fields, each frame 144000 bytes.
TEST(AVIDataReader, PositioningAndRefusals) {
  ts::TempDir dir;
  const std::string path = dir.File("dv.avi");
  Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -c:v dvvideo -pix_fmt yuv420p -f avi '" + path + "'");
  int32_t rc = -9;
  auto v = Open(path, VrkDataReader::kDataKindVideo, &rc);
  ASSERT_EQ(rc, 0);
  std::vector<uint8_t> buf(144000);
  uint8_t* p = buf.data();
  uint32_t n = 0;
  double t = 0.03;
  ASSERT_EQ(v->GoToTimeOffset(&t), 0);
  // The seek writes back the time it really reached. 0.03 s lies inside frame 0, and the reader
  // lands on frame 1, at 1/25 = 0.04 s.
  EXPECT_DOUBLE_EQ(t, 0.04);
  EXPECT_EQ(v->EntryIndex(), 1u);
  // One byte too few gives 101 and the needed size in n. The position must not move, so that the
  // caller can enlarge the buffer and get the same frame, as the next read does.
  EXPECT_EQ(v->GetNextData(&p, 143999, &n, &t), 101);
  EXPECT_EQ(n, 144000u);
  EXPECT_EQ(v->EntryIndex(), 1u);
  EXPECT_EQ(v->GetNextData(&p, 144000, &n, &t), 0);
  EXPECT_DOUBLE_EQ(t, 0.04);
  uint8_t* none = nullptr;
  EXPECT_EQ(v->GetNextData(&none, 144000, &n, &t), 102);
  int32_t reached = -1;
  EXPECT_EQ(v->GoToFieldOffset(20, &reached), 0);  // the total: the end
  EXPECT_EQ(reached, 20);
  EXPECT_EQ(v->GetNextData(&p, 144000, &n, &t), 100);
  EXPECT_EQ(v->GoToFieldOffset(21, &reached), 100);
  // Field 7 is the second field of frame 3, so the seek settles on that frame's first field, 6.
  // Reading backwards from there delivers frame 2, at 2/25 = 0.08 s.
  EXPECT_EQ(v->GoToFieldOffset(7, &reached), 0);
  EXPECT_EQ(reached, 6);
  EXPECT_EQ(v->GetPrevData(&p, 144000, &n, &t), 0);
  EXPECT_DOUBLE_EQ(t, 0.08);
  // No audio stream in the file: the audio reader refuses.
  auto a = Open(path, VrkDataReader::kDataKindAudio, &rc);
  EXPECT_EQ(rc, 5);

  const std::string shortFile = dir.File("short.avi");
  // 104 bytes with a valid first tag: too little to open, which gives a different code from a file
  // with no streams.
  ts::WriteFile(shortFile, std::string("RIFF") + std::string(100, '\0'));
  Open(shortFile, VrkDataReader::kDataKindVideo, &rc);
  EXPECT_EQ(rc, -1);
  const std::string noStreamsFile = dir.File("nostreams.avi");
  // The length 24 is needed because the literal contains zero bytes, at which std::string would
  // otherwise stop. The list size of 4 covers just "hdrl", so no stream is declared; the padding
  // keeps the file from being refused for its size instead.
  ts::WriteFile(noStreamsFile, std::string("RIFF\0\0\0\0AVI LIST\x04\0\0\0hdrl", 24) + std::string(0x10000, '\0'));
  Open(noStreamsFile, VrkDataReader::kDataKindVideo, &rc);
  EXPECT_EQ(rc, 4);
}

// ---- built files ----

void Put16(std::string& s, uint32_t v) {
  // Low byte first, as RIFF stores numbers: 0x1234 is written as 34 12. Higher bits are dropped,
  // which Put32 relies on being masked or shifted beforehand.
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
void Put64(std::string& s, uint64_t v) {
  Put32(s, uint32_t(v));
  Put32(s, uint32_t(v >> 32));
}
// The stored size leaves out the pad byte that keeps the next chunk on an even offset: a 3-byte
// body is declared as 3 but takes 8 + 3 + 1 = 12 bytes. The id must be four characters.
std::string Chunk(const std::string& id, const std::string& body) {
  std::string s = id;
  Put32(s, uint32_t(body.size()));
  s += body;
  if (body.size() & 1) s += '\0';
  return s;
}
// The list type is part of the body, so the stored size counts its four bytes.
std::string List(const std::string& type, const std::string& body) { return Chunk("LIST", type + body); }

// One stream to be built: strf is the raw format block, ckid the four-character id its chunks
// carry in "movi" and in the indexes, and chunks the payloads in order.
struct BuiltStream {
  std::string type;  // "vids", "auds", "iavs"
  std::string strf;
  std::string ckid;
  std::vector<std::string> chunks;
};

// The two idx1 kinds differ in where offsets count from: the "movi" tag or the start of the file.
// kOpenDml writes no idx1 but a super index in each stream header and a standard index inside
// "movi".
enum class IndexMode { kIdx1Movi, kIdx1Absolute, kOpenDml };

// SUPERREPEAT: how many times each OpenDML super index names its stream's standard index.
std::string BuildAvi(const std::vector<BuiltStream>& streams, uint32_t usPerFrame, IndexMode mode,
                     uint32_t superRepeat = 1) {
  // The longest stream sets the number of interleaving rounds; shorter streams simply drop out of
  // the later ones.
  size_t frames = 0;
  for (const auto& s : streams) frames = std::max(frames, s.chunks.size());
  // Called twice: with empty vectors to measure the header, then with the real index positions.
  // Both results must have the same length, because the positions depend on it, so missing values
  // are written as zeros of the same width.
  auto header = [&](const std::vector<uint64_t>& ixOffsets, const std::vector<uint32_t>& ixSizes) {
    std::string avih;
    Put32(avih, usPerFrame);
    Put32(avih, 0);
    Put32(avih, 0);
    Put32(avih, mode == IndexMode::kOpenDml ? 0 : 0x10);
    Put32(avih, uint32_t(frames));
    Put32(avih, 0);
    Put32(avih, uint32_t(streams.size()));
    avih.resize(56, '\0');
    std::string body = "hdrl" + Chunk("avih", avih);
    for (size_t i = 0; i < streams.size(); ++i) {
      std::string strh = streams[i].type;
      strh.resize(56, '\0');
      std::string strl = Chunk("strh", strh) + Chunk("strf", streams[i].strf);
      if (mode == IndexMode::kOpenDml) {
        std::string indx;
        Put16(indx, 4);
        indx += '\0';
        indx += '\0';  // index of indexes
        Put32(indx, superRepeat);
        indx += streams[i].ckid;
        indx.append(12, '\0');
        // Each entry is 16 bytes: the position of the standard index, its size and its number of
        // chunks. Repeats are identical, so a reader that followed them all would list each chunk
        // several times.
        for (uint32_t r = 0; r < superRepeat; ++r) {
          Put64(indx, ixOffsets.empty() ? 0 : ixOffsets[i]);
          Put32(indx, ixSizes.empty() ? 0 : ixSizes[i]);
          Put32(indx, uint32_t(streams[i].chunks.size()));
        }
        strl += Chunk("indx", indx);
      }
      body += List("strl", strl);
    }
    return Chunk("LIST", body);
  };
  const size_t headerSize = header({}, {}).size();
  // 12 bytes come before the header list: "RIFF", the size and "AVI ". Eight more past the start
  // of the movi list skip "LIST" and its size, reaching the "movi" tag.
  const uint64_t moviList = 12 + headerSize;
  const uint64_t moviFourcc = moviList + 8;
  std::string movi;
  std::vector<std::vector<std::pair<uint64_t, uint32_t>>> at(streams.size());
  for (size_t f = 0; f < frames; ++f) {
    for (size_t i = 0; i < streams.size(); ++i) {
      if (f >= streams[i].chunks.size()) continue;
      // Records the absolute position of the chunk's own header and the payload length without
      // padding. It must come before the append, while movi.size() is still the chunk's start; the
      // 4 skips the "movi" tag.
      at[i].push_back({moviFourcc + 4 + movi.size(), uint32_t(streams[i].chunks[f].size())});
      movi += Chunk(streams[i].ckid, streams[i].chunks[f]);
    }
  }
  std::vector<uint64_t> ixOffsets;
  std::vector<uint32_t> ixSizes;
  // The standard indexes go behind all media chunks, so adding them moves none of the positions
  // already recorded.
  if (mode == IndexMode::kOpenDml) {
    for (size_t i = 0; i < streams.size(); ++i) {
      std::string ix;
      Put16(ix, 2);
      ix += '\0';
      ix += '\1';
      Put32(ix, uint32_t(at[i].size()));
      ix += streams[i].ckid;
      // The base offset is 0, so the entries below are absolute file positions. It starts 12 bytes
      // into the chunk body, which the test of wrapping entries relies on to patch it.
      Put64(ix, 0);
      Put32(ix, 0);
      for (const auto& [pos, len] : at[i]) {
        // An entry points at the payload, 8 bytes past the chunk header, whereas idx1 entries
        // point at the header itself. With 32 bits and a base of 0, built files must stay below 4
        // GiB.
        Put32(ix, uint32_t(pos + 8));
        Put32(ix, len);
      }
      ixOffsets.push_back(moviFourcc + 4 + movi.size());
      // The size given to the super index includes the 8-byte chunk header that Chunk adds.
      ixSizes.push_back(uint32_t(ix.size() + 8));
      movi += Chunk("ix" + streams[i].ckid.substr(0, 2), ix);
    }
  }
  std::string body = "AVI " + header(ixOffsets, ixSizes) + List("movi", movi);
  if (mode != IndexMode::kOpenDml) {
    std::string idx1;
    for (size_t f = 0; f < frames; ++f) {
      for (size_t i = 0; i < streams.size(); ++i) {
        if (f >= at[i].size()) continue;
        idx1 += streams[i].ckid;
        Put32(idx1, 0x10);
        // Relative to the "movi" tag the first chunk is at 4, not 0, because the tag itself takes
        // four bytes.
        Put32(idx1, uint32_t(mode == IndexMode::kIdx1Absolute ? at[i][f].first : at[i][f].first - moviFourcc));
        Put32(idx1, at[i][f].second);
      }
    }
    body += Chunk("idx1", idx1);
  }
  return Chunk("RIFF", body);
}

// A 40-byte bitmap header. The fields written take 20 bytes with a four-character compression
// code, and the rest is filled with zeros.
std::string BitmapInfo(uint32_t w, uint32_t h, const char* compression) {
  std::string s;
  Put32(s, 40);
  Put32(s, w);
  Put32(s, h);
  Put16(s, 1);
  Put16(s, 24);
  s += compression;
  s.resize(40, '\0');
  return s;
}

// 16-bit PCM at 48000 Hz. For two channels the sample frame is 4 bytes and the byte rate 192000.
std::string WaveFormat(uint16_t channels) {
  std::string s;
  Put16(s, 1);
  Put16(s, channels);
  Put32(s, 48000);
  Put32(s, 48000u * 2 * channels);
  Put16(s, 2 * channels);
  Put16(s, 16);
  Put16(s, 0);
  return s;
}

// Cuts off an incomplete tail: 10 bytes in units of 4 give two parts. The unit must not be 0, or
// the loop would never advance.
std::vector<std::string> Split(const std::string& s, size_t unit) {
  std::vector<std::string> parts;
  for (size_t i = 0; i + unit <= s.size(); i += unit) parts.push_back(s.substr(i, unit));
  return parts;
}

TEST(AVIDataReader, BuiltIndexesOfEveryKindReadTheSameChunks) {
  ts::TempDir dir;
  const std::string dv = dir.File("src.dv");
  Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=1000 -t 0.2 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f dv '" + dv + "'");
  const auto frames = Split(ts::ReadFile(dv), 144000);
  ASSERT_EQ(frames.size(), 5u);
  std::vector<std::string> pcm;
  for (int i = 0; i < 5; ++i) {
    std::string p;
    // One video frame of sound: 48000 / 25 = 1920 stereo samples, 7680 bytes. Each chunk starts
    // 10000 higher, so chunks read in the wrong order show up; the largest value, 43839, still
    // fits 16 bits.
    for (int s = 0; s < 1920 * 2; ++s) Put16(p, uint32_t(i * 10000 + s));
    pcm.push_back(p);
  }
  const std::vector<BuiltStream> streams = {
      {"vids", BitmapInfo(720, 576, "dv25"), "00dc", frames},
      {"auds", WaveFormat(2), "01wb", pcm},
  };
  const IndexMode modes[] = {IndexMode::kIdx1Movi, IndexMode::kIdx1Absolute, IndexMode::kOpenDml};
  for (const IndexMode mode : modes) {
    SCOPED_TRACE(int(mode));
    const std::string path = dir.File("built" + std::to_string(int(mode)) + ".avi");
    ts::WriteFile(path, BuildAvi(streams, 40000, mode));
    int32_t rc = -9;
    auto v = Open(path, VrkDataReader::kDataKindVideo, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(v->IndexKind(), mode == IndexMode::kOpenDml ? 3 : 0);
    // Offsets relative to "movi" need its position added, while absolute offsets and the OpenDML
    // index need a base of 0. A wrong choice would shift all chunk positions.
    EXPECT_EQ(v->BaseOffset(), mode == IndexMode::kIdx1Movi ? v->MoviPosition() : 0u);
    VrkDataReader::VideoInfo info;
    ASSERT_TRUE(v->GetVideoInfo(&info));
    EXPECT_EQ(info.videoDataType, qvn::media::VideoDataType::kDvcPro25);
    const Units got = ReadAll(*v, true);
    EXPECT_TRUE(got.data == frames);
    auto a = Open(path, VrkDataReader::kDataKindAudio, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(a->FieldsPerEntry(), 2u);  // 1920 samples a chunk
    const Units sound = ReadAll(*a, true);
    EXPECT_TRUE(sound.data == pcm);
    ASSERT_EQ(sound.times.size(), 5u);
    EXPECT_DOUBLE_EQ(sound.times[3], 0.12);
  }
  // A super index naming its standard index three times reads each chunk once.
  const std::string path = dir.File("repeated.avi");
  ts::WriteFile(path, BuildAvi(streams, 40000, IndexMode::kOpenDml, 3));
  int32_t rc = -9;
  auto v = Open(path, VrkDataReader::kDataKindVideo, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(ReadAll(*v, true).data == frames);
}

// The DV stream carries picture and sound in one chunk, and the audio reader must extract the
// sound. The formats cover a fixed and a varying number of samples per frame.
TEST(AVIDataReader, InterleavedDVAudioEqualsFfmpegDecoding) {
  ts::TempDir dir;
  struct Format {
    const char* input;
    const char* pixfmt;
    size_t frameSize;
    uint32_t usPerFrame;
  };
  const Format formats[] = {
      {"testsrc=size=720x576:rate=25", "yuv420p", 144000, 40000},
      {"testsrc=size=720x480:rate=30000/1001", "yuv411p", 120000, 33367},
  };
  for (const auto& fmt : formats) {
    SCOPED_TRACE(fmt.frameSize);
    const std::string dv = dir.File("src.dv");
    Ffmpeg(std::string("-f lavfi -i ") + fmt.input + " -f lavfi -i sine=r=48000:f=700 -t 0.3 -pix_fmt " + fmt.pixfmt +
           " -c:v dvvideo -c:a pcm_s16le -ac 2 -f dv '" + dv + "'");
    const auto frames = Split(ts::ReadFile(dv), fmt.frameSize);
    ASSERT_GE(frames.size(), 7u);
    const std::string decoded = Ffmpeg("-i '" + dv + "' -map 0:a -f s16le -");
    // A video and an audio stream before the DV stream: the audio index counts "auds" and "iavs" only.
    std::vector<std::string> silence(frames.size(), std::string(7680, '\0'));
    const std::vector<BuiltStream> streams = {
        {"vids", BitmapInfo(720, 576, "dvsd"), "00dc", frames},
        {"auds", WaveFormat(2), "01wb", silence},
        {"iavs", std::string(32, '\0'), "02dc", frames},
    };
    const std::string path = dir.File("iavs.avi");
    ts::WriteFile(path, BuildAvi(streams, fmt.usPerFrame, IndexMode::kIdx1Movi));
    int32_t rc = -9;
    auto a = Open(path, VrkDataReader::kDataKindAudio, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_FALSE(a->HasDVAudio());
    EXPECT_EQ(a->SelectDataStream(5), 0);  // names no stream: nothing changes
    EXPECT_FALSE(a->HasDVAudio());
    // Counting sound-bearing streams from 0, "auds" is 0 and "iavs" is 1, although the latter is
    // the third stream in the file.
    EXPECT_EQ(a->SelectDataStream(1), 0);
    ASSERT_TRUE(a->HasDVAudio());
    int32_t channels[2] = {};
    EXPECT_EQ(a->GetAudioChannels(channels, 2), 1);
    EXPECT_EQ(channels[0], 2);
    ASSERT_EQ(a->GoToDataStart(), 0);
    // PAL: 1920 samples, 7680 bytes; NTSC by the frame's AAUX pack (1600 or 1602).
    const uint32_t first = fmt.frameSize == 144000
                               ? 7680
                               : CAVIDataReader::DVAudioSamples(reinterpret_cast<const uint8_t*>(frames[0].data())) * 4;
    if (fmt.frameSize != 144000) {
      EXPECT_TRUE(first == 6400 || first == 6408) << first;
    }
    std::vector<uint8_t> small(first);
    uint8_t* p = small.data();
    uint32_t n = 0;
    double t = 0;
    // The smaller of the two is short for both formats: 7000 of 7680 bytes for PAL, and 6399 of
    // 6400 or 6407 of 6408 for NTSC. The refused read must not advance, or ReadAll below would
    // miss the first frame.
    EXPECT_EQ(a->GetNextData(&p, std::min<uint32_t>(7000, first - 1), &n, &t), 101);
    EXPECT_EQ(n, first);
    const Units got = ReadAll(*a, true);
    ASSERT_EQ(got.data.size(), frames.size());
    // DV carries its samples big-endian, ffmpeg decodes to little-endian.
    const std::string all = SwapWords(Join(got.data));
    ASSERT_EQ(all.size(), decoded.size());
    EXPECT_TRUE(all == decoded);
    // The video reader takes the first "vids" stream.
    auto v = Open(path, VrkDataReader::kDataKindVideo, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(ReadAll(*v, true).data == frames);
  }
}

}  // namespace

namespace {

// An OpenDML standard index whose base offset takes its entries round 64
// bits names no chunk of the file: the entries are dropped, not read from
// wherever the wrapped sum lands.
TEST(AVIDataReader, StandardIndexEntriesThatWrapAreDropped) {
  ts::TempDir dir;
  std::vector<std::string> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(std::string(20000, char('a' + i)));  // the reader wants 64 KiB
  const std::vector<BuiltStream> streams = {{"vids", BitmapInfo(720, 576, "dv25"), "00dc", frames}};
  const std::string good = BuildAvi(streams, 40000, IndexMode::kOpenDml);
  // Finds the standard index chunk itself: the payloads are runs of single letters and the super
  // index holds "00dc", so nothing earlier matches.
  const size_t ix = good.find("ix00");
  ASSERT_NE(ix, std::string::npos);
  const struct {
    const char* name;
    uint64_t base;
    int32_t rc;
  } cases[] = {
      {"base 0", 0, 0},
      {"base wraps the entries to 16 bytes before them", ~uint64_t{0} - 15, 5},
      {"base at the top", ~uint64_t{0}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = good;
    std::string base;
    Put64(base, c.base);
    // Skips the 8-byte chunk header and 12 bytes of index fields to reach the base offset.
    // Replacing 8 bytes with 8 keeps all other positions valid.
    file.replace(ix + 8 + 12, 8, base);
    const std::string path = dir.File("ix.avi");
    ts::WriteFile(path, file);
    int32_t rc = -9;
    auto r = Open(path, VrkDataReader::kDataKindVideo, &rc);
    // With base 2^64 - 16, an entry at 5000 would wrap to 4984, still inside the file, so checking
    // the sum against the file size alone would accept it. With all entries dropped, opening gives
    // 5.
    ASSERT_EQ(rc, c.rc);
    if (rc == 0) {
      EXPECT_TRUE(ReadAll(*r, true).data == frames);
    }
  }
}

}  // namespace
