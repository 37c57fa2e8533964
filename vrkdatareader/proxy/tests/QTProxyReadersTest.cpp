// XDCAM EX and P2 proxy MP4 files made by ffmpeg: units equal ffmpeg's
// packets; backward reads and positioning land on sync samples.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/proxy/QTProxyReaders.h"
#include "vrkdatareader/proxy/tests/proxy_fixture.h"

namespace ts = qvn::testsupport;
using qvn::testsupport::Ffmpeg;

namespace {

// One line of ffprobe's packet list. The offset lets a test compare a unit with
// stream.substr(offset, size) of the same stream copied out by ffmpeg.
struct Packet {
  uint32_t size = 0;
  double pts = 0;
  bool key = false;
  size_t offset = 0;  // in the stream's concatenation
};

// Lists the packets of one stream in stored order, which with B pictures is not display order.
// ffprobe prints the fields in its own order whatever order is asked for, so each line is parsed
// as pts, size, flags, although the request names size first.
std::vector<Packet> Packets(const std::string& path, const char* stream) {
  EXPECT_TRUE(ts::HaveProgram("ffprobe")) << "ffprobe is needed";
  const auto r = ts::RunShell(std::string("ffprobe -v error -select_streams ") + stream +
                              " -show_entries packet=size,pts_time,flags -of csv=p=0 '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<Packet> out;
  std::istringstream in(r.out);
  size_t offset = 0;
  for (std::string line; std::getline(in, line);) {
    // std::stod throws on an empty string, so blank lines must be skipped before parsing.
    if (line.empty()) continue;
    std::istringstream f(line);
    std::string pts, size, flags;
    std::getline(f, pts, ',');
    std::getline(f, size, ',');
    std::getline(f, flags, ',');
    Packet p;
    p.pts = std::stod(pts);
    p.size = static_cast<uint32_t>(std::stoul(size));
    p.key = flags.find('K') != std::string::npos;
    // The offset is taken before this packet's size is added: sizes 100, 40, 60 give offsets 0,
    // 100, 140.
    p.offset = offset;
    offset += p.size;
    out.push_back(p);
  }
  return out;
}

// Reads 30 pictures (1.2 s at 25 a second) to the end, then backwards to the start, then after
// positioning. The parts share one reader, and each starts from where the one before left it.
TEST(XDCamEXVideoReader, OnePictureAUnitForwardSyncSamplesBackward) {
  ts::TempDir dir;
  const std::string path = dir.File("xdcamex.mp4");
  Ffmpeg("-f lavfi -i testsrc=size=1440x1080:rate=25 -t 1.2 -c:v mpeg2video -g 12 -bf 2 -b:v 8M -brand mp42 -f mp4 '" + path + "'");
  const auto packets = Packets(path, "v:0");
  const std::string stream = Ffmpeg("-i '" + path + "' -map 0:v -c copy -f data -");
  ASSERT_EQ(packets.size(), 30u);
  int32_t rc = -9;
  auto r = proxytest::OpenReader<CXDCamEXVideoReader>("proxy", path, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_FALSE(r->ActiveTrack()->HasSyncTable());
  std::vector<uint8_t> buf(1 << 20);
  for (size_t i = 0; i < packets.size(); ++i) {
    // The reader gets the address of p and the data is compared through p, so p is pointed at the
    // buffer again before each read.
    uint8_t* p = buf.data();
    uint32_t n = 0;
    double t = -1;
    ASSERT_EQ(r->GetNextData(&p, uint32_t(buf.size()), &n, &t), 0) << i;
    ASSERT_EQ(n, packets[i].size) << i;
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == stream.substr(packets[i].offset, n)) << i;
  }
  uint8_t* p = buf.data();
  uint32_t n = 0;
  double t = 0;
  EXPECT_EQ(r->GetNextData(&p, uint32_t(buf.size()), &n, &t), 100);

  // Backwards: the sync samples only, last first.
  std::vector<size_t> keys;
  for (size_t i = 0; i < packets.size(); ++i)
    if (packets[i].key) keys.push_back(i);
  ASSERT_EQ(keys.size(), 3u);
  // k is unsigned, so the test comes before the decrement: three keys give k = 2, 1, 0. The first
  // backward read from the end must return the last sync sample, not simply the last picture.
  for (size_t k = keys.size(); k-- > 0;) {
    p = buf.data();
    ASSERT_EQ(r->GetPrevData(&p, uint32_t(buf.size()), &n, &t), 0) << k;
    const auto& key = packets[keys[k]];
    ASSERT_EQ(n, key.size);
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == stream.substr(key.offset, n));
  }
  EXPECT_EQ(r->GetPrevData(&p, uint32_t(buf.size()), &n, &t), 100);

  // Positioning goes back to a sync sample; reading then goes on picture by picture.
  double at = 0.7;
  // 0.7 s is 17.5 pictures in, inside the second group, so the reads below must start at keys[1].
  // The call overwrites the time with the one reached, which may be earlier but not later.
  ASSERT_EQ(r->GoToTimeOffset(&at), 0);
  EXPECT_TRUE(r->Positioned());
  EXPECT_FALSE(r->ActiveTrack()->HasSyncTable());
  EXPECT_LE(at, 0.7);
  for (size_t i = keys[1]; i < keys[1] + 3; ++i) {
    p = buf.data();
    ASSERT_EQ(r->GetNextData(&p, uint32_t(buf.size()), &n, &t), 0);
    EXPECT_EQ(n, packets[i].size) << i;
  }
  // The position mark set by the jump must be gone once units have been read.
  EXPECT_FALSE(r->Positioned());
  // Starting from -1 shows that the 0 checked below was really written by the call.
  int32_t reached = -1;
  ASSERT_EQ(r->GoToFieldOffset(0, &reached), 0);
  EXPECT_EQ(reached, 0);
  p = buf.data();
  ASSERT_EQ(r->GetNextData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_EQ(n, packets[0].size);
}

TEST(P2ProxyAudioReader, AacPacketsAndTheAdifHeader) {
  ts::TempDir dir;
  const std::string path = dir.File("proxy.mp4");
  Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=48000 -t 1 -c:v mpeg4 -c:a aac -b:a 96k -ac 2 "
         "-brand mp42 '" + path + "'");
  const auto packets = Packets(path, "a:0");
  const std::string stream = Ffmpeg("-i '" + path + "' -map 0:a -c copy -f data -");
  int32_t rc = -9;
  auto r = proxytest::OpenReader<CP2ProxyAudioReader>("proxy", path, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(r->AdifHeaderLength(), 17u);
  const auto& h = r->AdifHeader();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data()), 4), "ADIF");
  EXPECT_EQ(h[4], 0x40);
  // These three bytes hold the low 19 bits of the bit rate, followed by 5 bits of other fields. A
  // rate of 128000 (0x1F400) would be stored as 3E 80 00, and the shift by 5 restores it.
  const uint32_t bitrate = ((uint32_t(h[5]) << 16) | (h[6] << 8) | h[7]) >> 5;
  EXPECT_GT(bitrate, 0u);
  EXPECT_EQ(h[11], 0xB0);
  EXPECT_EQ(h[13], 0x00);
  EXPECT_EQ(h[14], 0x04);
  std::vector<VrkDataReader::AudioFormat> formats;
  r->GetAudioFormats(formats);
  ASSERT_FALSE(formats.empty());
  EXPECT_EQ(formats[0].sampleRate, 24000);
  std::string all;
  std::vector<uint8_t> buf(1 << 16);
  size_t units = 0;
  for (;;) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    double t = 0;
    const int32_t got = r->GetNextData(&p, uint32_t(buf.size()), &n, &t);
    if (got == 100) break;
    ASSERT_EQ(got, 0);
    // Stops the test before packets[units] is read out of range, should the reader deliver more
    // units than ffprobe listed.
    ASSERT_LT(units, packets.size());
    EXPECT_EQ(n, packets[units].size) << units;
    all.append(reinterpret_cast<char*>(p), n);
    ++units;
  }
  EXPECT_EQ(units, packets.size());
  // The units together are exactly the copied stream, so the ADIF header is not part of the data
  // read and has to be fetched through AdifHeader().
  EXPECT_TRUE(all == stream);

  // A sound track that is not AAC: refused with 6.
  const std::string pcm = dir.File("pcm.mov");
  Ffmpeg("-f lavfi -i sine=r=48000 -t 0.5 -c:a pcm_s16le '" + pcm + "'");
  // Only the result code matters here; the returned reader is dropped.
  proxytest::OpenReader<CP2ProxyAudioReader>("proxy", pcm, &rc);
  EXPECT_EQ(rc, 6);
}

TEST(P2ProxyAudioReader, EsdsWalkTakesExpandableAndShortLengths) {
  // size, "esds", version/flags; ES descriptor (3) with 4-byte length; decoder config (4) with 1-byte length.
  const uint8_t longForm[] = {0, 0, 0, 0x27, 'e', 's', 'd', 's', 0, 0, 0, 0, 0x03, 0x80, 0x80, 0x80, 0x16, 0, 1, 0,
                              0x04, 0x0E, 0x40, 0x15, 0, 0x03, 0, 0x00, 0x01, 0xF4, 0x00, 0, 1, 0xF4, 0, 0x05, 0x01, 0x12, 0};
  uint32_t max = 0;
  // The length bytes 80 80 80 16 carry seven bits each, the high bit meaning that another follows,
  // which gives 0x16 = 22: the bytes left in the array. The expected value is 00 01 F4 00, or
  // 128000.
  ASSERT_TRUE(CP2ProxyAudioReader::EsdsMaxBitrate(longForm, sizeof longForm, &max));
  EXPECT_EQ(max, 0x0001F400u);
  // The array ends right after the decoder config's length byte, which promises 14 more bytes, so
  // the walk must report failure instead of reading on.
  const uint8_t truncated[] = {0, 0, 0, 0x12, 'e', 's', 'd', 's', 0, 0, 0, 0, 0x03, 0x05, 0, 1, 0, 0x04, 0x0E};
  EXPECT_FALSE(CP2ProxyAudioReader::EsdsMaxBitrate(truncated, sizeof truncated, &max));
}

}  // namespace
