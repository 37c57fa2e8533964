// WAV and RF64 files made by ffmpeg: the samples handed out equal ffmpeg's
// own copy of the PCM stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/riff/WaveDataReader.h"

namespace ts = qvn::testsupport;

namespace {

// Renders a 1.5 s stereo tone at 48 kHz, so each file made here holds 1.5 * 48,000 = 72,000
// frames, the count the tests below rely on. The extra arguments stand after the input, so ffmpeg
// takes them as output options. A failed run is recorded, but the path is still returned.
std::string Make(ts::TempDir& dir, const std::string& name, const std::string& args) {
  EXPECT_TRUE(ts::HaveProgram("ffmpeg")) << "ffmpeg is needed";
  const std::string path = dir.File(name);
  const auto r = ts::RunShell("ffmpeg -v error -y -f lavfi -i sine=r=48000:f=440 -ac 2 -t 1.5 " + args + " '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  return path;
}

// With "-c copy" the samples aren't encoded again; the raw format only strips the container. The
// bytes on stdout are therefore the PCM stream as ffmpeg's own demuxer finds it.
std::string RawPcm(const std::string& path, const char* format) {
  const auto r = ts::RunShell("ffmpeg -v error -i '" + path + "' -c copy -f " + format + " -");
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out;
}

// The reader comes back even when Open failed, with the result in rc. Callers have to look at rc
// before they use it.
std::unique_ptr<CWaveDataReader> Open(const std::string& path, int32_t* rc) {
  auto r = std::make_unique<CWaveDataReader>("wav");
  auto* f = new CLocalFileReader();
  EXPECT_EQ(f->OpenFile(path.c_str(), 0), 0);
  *rc = r->Open(f, 1);
  return r;
}

// Reads from the reader's current position until it answers 100, its end code, and doesn't rewind
// first. A second call on a file that has grown therefore returns only the added samples.
std::string ReadForward(CWaveDataReader& r, uint32_t capacity, std::vector<double>* times = nullptr) {
  std::string all;
  std::vector<uint8_t> buf(capacity);
  for (;;) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    double t = -1;
    const int32_t rc = r.GetNextData(&p, capacity, &n, &t);
    if (rc == 100) break;
    EXPECT_EQ(rc, 0);
    if (rc != 0) break;
    // Each block must hold whole frames, whatever the capacity is.
    EXPECT_EQ(n % r.FrameSize(), 0u);
    if (times) times->push_back(t);
    all.append(reinterpret_cast<char*>(buf.data()), n);
  }
  return all;
}

TEST(WaveDataReader, Pcm24WithBextTextNamingDataReadsTheRealDataChunk) {
  ts::TempDir dir;
  // The description holds the letters "data" twice. A reader that searched for them, instead of
  // stepping from chunk to chunk by size, could start inside this text.
  const auto path = Make(dir, "bext.wav", "-c:a pcm_s24le -write_bext 1 -metadata description=\"a data chunk data\"");
  int32_t rc = -9;
  auto r = Open(path, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(r->Channels(), 2);
  EXPECT_EQ(r->SampleRate(), 48000u);
  // Two channels of 3 bytes each.
  EXPECT_EQ(r->FrameSize(), 6u);
  EXPECT_EQ(r->SampleCount(), 72000u);
  std::vector<VrkDataReader::AudioFormat> formats;
  EXPECT_EQ(r->GetAudioFormats(formats), 2);
  EXPECT_EQ(formats.at(0).bitsPerSample, 24);
  const std::string expected = RawPcm(path, "s24le");
  std::vector<double> times;
  // The capacity of 42,005 bytes is 7,000 frames of 6 bytes and 5 bytes that can't hold a frame.
  // The second block must therefore start at frame 7,000, which the time check below expects.
  const std::string got = ReadForward(*r, 6000 * 7 + 5, &times);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  ASSERT_GE(times.size(), 2u);
  EXPECT_DOUBLE_EQ(times[0], 0.0);
  EXPECT_DOUBLE_EQ(times[1], 7000.0 / 48000);

  // Backwards from the end: the same bytes, last block first.
  std::string back;
  std::vector<uint8_t> buf(4800 * 6);
  // Relies on ReadForward having left the reader at the end. Blocks of 4,800 frames come last
  // first, so each one is put in front of those already read.
  for (;;) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    const int32_t prc = r->GetPrevData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr);
    if (prc == 100) break;
    ASSERT_EQ(prc, 0);
    back.insert(0, reinterpret_cast<char*>(buf.data()), n);
  }
  EXPECT_EQ(back.size(), expected.size());
  EXPECT_TRUE(back == expected);

  // 1.0 s is frame 48,000, so the tail starts at byte 288,000 and holds the last 24,000 frames.
  double t = 1.0;
  ASSERT_EQ(r->GoToTimeOffset(&t), 0);
  const std::string tail = ReadForward(*r, 1 << 16);
  EXPECT_TRUE(tail == expected.substr(48000 * 6));
}

TEST(WaveDataReader, Rf64AndUnsetDataSizeReadToTheEnd) {
  ts::TempDir dir;
  // An RF64 header keeps the real data size in a ds64 chunk, as the 32-bit size fields don't carry
  // it.
  const auto path = Make(dir, "rf64.wav", "-c:a pcm_s16le -rf64 always");
  int32_t rc = -9;
  auto r = Open(path, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(r->SampleCount(), 72000u);
  EXPECT_TRUE(ReadForward(*r, 1 << 16) == RawPcm(path, "s16le"));

  // A file still being written: data size 0 reads what the file holds.
  const auto plain = Make(dir, "plain.wav", "-c:a pcm_s16le -bitexact");
  std::string bytes = ts::ReadFile(plain);
  // With -bitexact ffmpeg writes no encoder tag, so the first match is the chunk's id; its four
  // size bytes follow directly.
  const size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  bytes.replace(data + 4, 4, std::string(4, '\0'));
  bytes.resize(bytes.size() - 3);  // a partial frame at the end
  dir.WriteFile("growing.wav", bytes);
  auto g = Open(dir.File("growing.wav"), &rc);
  ASSERT_EQ(rc, 0);
  // Cutting 3 bytes leaves one stray byte of the last 4-byte frame, which must not be counted.
  EXPECT_EQ(g->SampleCount(), 72000u - 1);
}

// A file being recorded: the header's data size is unset, rewritten as the
// writer goes, or declared whole ahead of the samples. The open reader sees
// what the file holds and more once it has grown.
TEST(WaveDataReader, AFileGrowingWhileOpenIsReadOnToItsNewEnd) {
  ts::TempDir dir;
  const std::string whole = ts::ReadFile(Make(dir, "whole.wav", "-c:a pcm_s16le -bitexact"));
  const size_t data = whole.find("data");
  ASSERT_NE(data, std::string::npos);
  const size_t start = data + 8;
  const std::string pcm = whole.substr(start);
  ASSERT_EQ(pcm.size(), 72000u * 4);
  // Four bytes, lowest first, as RIFF stores its sizes.
  const auto sizeField = [](uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  };
  enum class Header { Unset, Rewritten, DeclaredAhead };
  for (const Header mode : {Header::Unset, Header::Rewritten, Header::DeclaredAhead}) {
    SCOPED_TRACE(int(mode));
    // 24,000 frames of 4 bytes, or 0.5 s, are in the file when it is opened.
    const uint32_t first = 24000 * 4;
    std::string head = whole.substr(0, start);
    // The header declares 0, 96,000 or 288,000 bytes while the file holds 96,000. The count must
    // come out as 24,000 frames in all three cases.
    const uint32_t declared = mode == Header::Unset ? 0 : mode == Header::Rewritten ? first : uint32_t(pcm.size());
    head.replace(data + 4, 4, sizeField(declared));
    const auto path = dir.WriteFile("growing.wav", head + pcm.substr(0, first));
    int32_t rc = -9;
    auto r = Open(path.string(), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r->SampleCount(), 24000u);
    EXPECT_TRUE(ReadForward(*r, 1 << 15) == pcm.substr(0, first));

    // The writer appends the rest (and, rewriting, updates the header).
    std::string now = head + pcm;
    if (mode == Header::Rewritten) now.replace(data + 4, 4, sizeField(uint32_t(pcm.size())));
    ts::WriteFile(path, now);
    uint32_t in = 9, out = 0;
    int32_t system = 0;
    ASSERT_EQ(r->GetInOut(&in, &out, &system), 0);
    // The new end is 72,000 / 48,000 = 1.5 s, given here as 1500.
    EXPECT_EQ(out, 1500u);
    EXPECT_EQ(r->SampleCount(), 72000u);
    // The earlier read stopped at frame 24,000, so this one must go on from there and not repeat
    // the first part.
    EXPECT_TRUE(ReadForward(*r, 1 << 15) == pcm.substr(first));
    // 1.25 s is frame 60,000, which lies in the part added after the open.
    double t = 1.25;
    ASSERT_EQ(r->GoToTimeOffset(&t), 0);
    EXPECT_TRUE(ReadForward(*r, 1 << 15) == pcm.substr(60000 * 4));
  }
}

TEST(WaveDataReader, RefusesWhatItCannotRead) {
  ts::TempDir dir;
  int32_t rc = 0;
  // Not PCM.
  Open(Make(dir, "alaw.wav", "-c:a pcm_alaw"), &rc);
  EXPECT_EQ(rc, 1);
  // Frame size 0: 4-bit samples.
  std::string bytes = ts::ReadFile(Make(dir, "s16.wav", "-c:a pcm_s16le -bitexact"));
  const size_t fmt = bytes.find("fmt ");
  // The 8 skips the chunk's id and size; the bits per sample stand at offset 14 of the fmt body,
  // low byte first.
  bytes[fmt + 8 + 14] = 4;
  dir.WriteFile("zero.wav", bytes);
  Open(dir.File("zero.wav"), &rc);
  EXPECT_EQ(rc, 1);
  // A frame of 65,535 channels of 65,528 bits: 536,797,185 bytes, which sized
  // the read buffer before any sample was read.
  std::string wide = bytes;
  wide[fmt + 8 + 2] = wide[fmt + 8 + 3] = '\xFF';
  wide[fmt + 8 + 14] = '\xF8';
  wide[fmt + 8 + 15] = '\xFF';
  dir.WriteFile("wide.wav", wide);
  Open(dir.File("wide.wav"), &rc);
  EXPECT_EQ(rc, 1);
  // More channels than a reader delivers (17, and 65,535 of 16 bits), and the
  // most it takes.
  for (const uint16_t channels : {uint16_t(17), uint16_t(0xFFFF), uint16_t(16)}) {
    std::string many = bytes;
    many[fmt + 8 + 2] = static_cast<char>(channels & 0xFF);
    many[fmt + 8 + 3] = static_cast<char>(channels >> 8);
    // Offset 12 is the frame size, 2 bytes per channel. For 65,535 channels the product 131,070
    // doesn't fit the field, which then holds 65,534.
    many[fmt + 8 + 12] = static_cast<char>((channels * 2) & 0xFF);
    many[fmt + 8 + 13] = static_cast<char>((channels * 2) >> 8);
    many[fmt + 8 + 14] = 16;
    dir.WriteFile("many.wav", many);
    auto r = Open(dir.File("many.wav"), &rc);
    EXPECT_EQ(rc, channels <= 16 ? 0 : 1) << channels;
    if (rc == 0) {
      EXPECT_EQ(r->GetAudioChannels(nullptr, 0), channels);
    }
  }
  // No data chunk.
  dir.WriteFile("nodata.wav", bytes.substr(0, bytes.find("data")));
  Open(dir.File("nodata.wav"), &rc);
  EXPECT_EQ(rc, 1);
}

// The chunk walk over crafted heads: a size that wraps 32 bits, one that
// runs past the file, a run of empty chunks, an odd size and its pad byte.
TEST(WaveDataReader, ChunkWalkOverCraftedHeads) {
  ts::TempDir dir;
  const std::string wav = ts::ReadFile(Make(dir, "s16.wav", "-c:a pcm_s16le -bitexact"));
  const size_t fmt = wav.find("fmt ");
  const size_t data = wav.find("data");
  ASSERT_TRUE(fmt != std::string::npos && data != std::string::npos);
  const std::string head = wav.substr(0, 12);
  const std::string fmtChunk = wav.substr(fmt, 8 + 16);
  const std::string dataChunk = wav.substr(data);
  // The declared size is written as given and not taken from the body, so a case can state a size
  // that its content doesn't have.
  auto chunk = [](const char* id, uint32_t size, const std::string& body) {
    std::string c(id, 4);
    for (int i = 0; i < 4; ++i) c += static_cast<char>((size >> (8 * i)) & 0xFF);
    return c + body;
  };
  std::string empties;
  for (int i = 0; i < 5000; ++i) empties += chunk("JUNK", 0, "");
  // Expected results: 0 opens, 1 is a file without a reachable data chunk, -1 a fmt chunk that
  // runs past the end. In 32 bits 0xFFFFFFF8 + 8 is 0, so a walk that wrapped would stay on the
  // same chunk.
  const struct {
    const char* name;
    std::string file;
    int32_t rc;
  } cases[] = {
      {"plain", head + fmtChunk + dataChunk, 0},
      {"odd chunk and its pad byte", head + fmtChunk + chunk("LIST", 3, "abc") + '\0' + dataChunk, 0},
      {"5,000 empty chunks", head + fmtChunk + empties + dataChunk, 0},
      {"size 0xFFFFFFFF before the data", head + fmtChunk + chunk("JUNK", 0xFFFFFFFFu, "") + dataChunk, 1},
      {"size 0xFFFFFFF8: 8 more wraps 32 bits", head + fmtChunk + chunk("JUNK", 0xFFFFFFF8u, "") + dataChunk, 1},
      {"fmt past the end", head + chunk("fmt ", 0x7FFFFFF0u, fmtChunk.substr(8)), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.WriteFile("crafted.wav", c.file);
    int32_t rc = -9;
    auto r = Open(dir.File("crafted.wav"), &rc);
    EXPECT_EQ(rc, c.rc);
    if (rc == 0) {
      EXPECT_EQ(r->GetAudioChannels(nullptr, 0), 2);
      EXPECT_TRUE(ReadForward(*r, 1 << 15) == dataChunk.substr(8));
    }
  }
}

}  // namespace
