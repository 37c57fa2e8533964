// The toolkit stand-in driven through its calls as amthost drives them, its
// OP-Atom files read back by ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/amt/amt.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::testsupport::DecodedVideoMd5s;
using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;
using qvn::testsupport::RunShell;
using qvn::testsupport::ScopedEnv;
using qvn::testsupport::TempDir;

struct Sandbox {
  TempDir dir;
  ScopedEnv root{"QUORVANE_ROOT", dir.Path().string()};
  Sandbox() {
    std::ofstream(dir.File("amt-standin.conf")) << "";
    amt::ReloadScript();
  }
};

// One index table entry of an MXF file, in stored order.
struct IndexEntry {
  int temporalOffset;
  int keyFrameOffset;
  int flags;
};

// The index entries of every index table segment of an MXF file.
std::vector<IndexEntry> IndexEntries(const std::string& bytes) {
  std::vector<IndexEntry> out;
  const auto u8 = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
  const auto be = [&](size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | u8(at + i);
    return v;
  };
  size_t at = 0;
  while (at + 17 <= bytes.size()) {
    size_t value = at + 17;
    uint64_t length = u8(at + 16);
    if (length & 0x80) {
      const size_t n = length & 0x7F;
      length = be(at + 17, n);
      value = at + 17 + n;
    }
    if (value + length > bytes.size()) break;
    const bool index = u8(at + 4) == 0x02 && u8(at + 5) == 0x53 && u8(at + 13) == 0x10 && u8(at + 14) == 0x01;
    for (size_t p = value; index && p + 4 <= value + length;) {
      const uint64_t tag = be(p, 2), n = be(p + 2, 2);
      if (tag == 0x3F0A && n >= 8) {
        const uint64_t count = be(p + 4, 4), size = be(p + 8, 4);
        for (uint64_t e = 0; e < count && size >= 11 && 8 + (e + 1) * size <= n; ++e) {
          const size_t q = p + 12 + e * size;
          out.push_back({static_cast<int8_t>(u8(q)), static_cast<int8_t>(u8(q + 1)), u8(q + 2)});
        }
      }
      p += 4 + n;
    }
    at = value + length;
  }
  return out;
}

// The presentation stamps ffprobe gives the video packets of PATH, in stored
// order, each less the first.
std::vector<long> PacketStamps(const std::string& path) {
  const auto r = RunShell("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<long> stamps;
  size_t start = 0;
  while (start < r.out.size()) {
    const size_t end = r.out.find('\n', start);
    const std::string line = r.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) stamps.push_back(std::stol(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (size_t i = stamps.size(); i-- > 0;) stamps[i] -= stamps.front();
  return stamps;
}

// Writes PICTURES (coded order) as a one-track clip of COMPRESSION through
// the stand-in's calls; the OP-Atom file's path.
std::string WritePictureClip(Sandbox& box, const std::string& compression, const std::vector<std::string>& pictures) {
  const std::string folder = box.dir.MakeDir("share").string();
  amt::amtSession_t session{nullptr};
  const char* master = nullptr;
  const char* source = nullptr;
  EXPECT_EQ(0, amt::CreateMobIDs(&master, &source));
  const std::string m = master, s = source;
  const std::string media = "<AmtMediaAttributes><format><compressionType>" + compression +
                            "</compressionType></format><tapeName>TAPE1</tapeName>"
                            "<framesPerSecond>25</framesPerSecond></AmtMediaAttributes>";
  EXPECT_EQ(0, amt::CreateAmtInterplayClip(&session, "/tmp/CLIP.mxf", media.c_str(), nullptr, m.c_str(), s.c_str(),
                                           nullptr, nullptr, nullptr, nullptr, folder.c_str(), nullptr));
  EXPECT_EQ(0, amt::CreateAmtTrack(&session, 0, 0));
  for (const std::string& p : pictures)
    EXPECT_EQ(0, amt::WriteAmtTrackSample(&session, 0, reinterpret_cast<const uint8_t*>(p.data()),
                                          static_cast<uint32_t>(p.size())));
  const char* spec = nullptr;
  EXPECT_EQ(0, amt::GetAmtFileSpecification(&session, 0, 0, &spec));
  const std::string file = spec ? spec : "";
  EXPECT_EQ(0, amt::CloseAmtTrack(&session, 0));
  EXPECT_EQ(0, amt::CloseAmtFile(&session));
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
  return file;
}

// Long-GOP XDCAM HD pictures come from the writer in coded order (B pictures
// after the pictures they refer to); the clip must still play in the
// source's display order, open GOPs (ffmpeg's own) and closed ones alike, and
// a clip cut in coded order (its last GOP lacks a B picture it refers to).
TEST(AmtStandIn, LongGopXdcamHdWrittenInCodedOrderPlaysInDisplayOrder) {
  const struct {
    const char* name;
    const char* flags;
    size_t written;  // the first pictures in coded order
  } cases[] = {{"open GOPs", "+ildct+ilme", 24},
               {"closed GOPs", "+ildct+ilme+cgop -sc_threshold 1000000000", 24},
               {"cut in coded order", "+ildct+ilme", 21}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Sandbox box;
    const std::string src = box.dir.FileString("xd.m2v");
    Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.96 -pix_fmt yuv422p " + qvn::testsupport::Mpeg2CbrVideo() +
           "-profile:v 0 "
           "-level:v 2 -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 -top 1 -flags " +
           std::string(k.flags) + " -f mpeg2video '" + src + "'");
    std::vector<std::string> pictures = qvn::testsupport::SplitMpeg2Pictures(ReadFile(src));
    ASSERT_EQ(24u, pictures.size());
    pictures.resize(k.written);
    std::string cut;
    for (const std::string& p : pictures) cut += p;
    const std::string shown = box.dir.WriteFile("shown.m2v", cut).string();
    const std::string folder = box.dir.MakeDir("share").string();
    amt::amtSession_t session{nullptr};
    const char* master = nullptr;
    const char* source = nullptr;
    ASSERT_EQ(0, amt::CreateMobIDs(&master, &source));
    const std::string m = master, s = source;
    ASSERT_EQ(0, amt::CreateAmtInterplayClip(
                     &session, "/tmp/CLIP.mxf",
                     "<AmtMediaAttributes><format><compressionType>XDCAM-HD 50mbps 1080i 25</compressionType>"
                     "</format><tapeName>TAPE1</tapeName><framesPerSecond>25</framesPerSecond></AmtMediaAttributes>",
                     nullptr, m.c_str(), s.c_str(), nullptr, nullptr, nullptr, nullptr, folder.c_str(), nullptr));
    ASSERT_EQ(0, amt::CreateAmtTrack(&session, 0, 0));
    for (const std::string& p : pictures)
      ASSERT_EQ(0, amt::WriteAmtTrackSample(&session, 0, reinterpret_cast<const uint8_t*>(p.data()),
                                            static_cast<uint32_t>(p.size())));
    const char* spec = nullptr;
    ASSERT_EQ(0, amt::GetAmtFileSpecification(&session, 0, 0, &spec));
    const std::string file = spec;
    ASSERT_EQ(0, amt::CloseAmtTrack(&session, 0));
    ASSERT_EQ(0, amt::CloseAmtFile(&session));
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const std::string decoded = DecodedVideoMd5s(shown);
    ASSERT_EQ(static_cast<long>(k.written), std::count(decoded.begin(), decoded.end(), '\n'));
    EXPECT_EQ(decoded, DecodedVideoMd5s(file));
    // Key frame offsets (leading B pictures of an open GOP go back to the
    // GOP before) as in ffmpeg's own MXF. Its random access flags are not
    // comparable: it leaves them off the I pictures of open GOPs.
    const std::string reference = box.dir.FileString("ref.mxf");
    Ffmpeg("-f mpegvideo -r 25 -i '" + shown + "' -c copy -f mxf '" + reference + "'");
    const std::vector<IndexEntry> ours = IndexEntries(ReadFile(file)), theirs = IndexEntries(ReadFile(reference));
    ASSERT_EQ(k.written, ours.size());
    ASSERT_EQ(k.written, theirs.size());
    for (size_t i = 0; i < ours.size(); ++i)
      EXPECT_EQ(theirs[i].keyFrameOffset, ours[i].keyFrameOffset) << "entry " << i;
  }
}

// Long-GOP H.264 (the proxy kinds and any libx264 long GOP) comes in coded
// order, B pictures and all: the file must name H.264, hold every unit, play
// in the source's display order (the index's temporal offsets) and mark the
// random access points as ffmpeg's own MXF of the same stream does.
TEST(AmtStandIn, LongGopH264WrittenInCodedOrderPlaysInDisplayOrder) {
  const struct {
    const char* name;
    const char* compression;
    const char* encode;  // libx264 options
    size_t written;      // the first units in coded order
    const char* size;
    const char* profile;  // ffprobe's
    uint8_t codingByte;   // of the coding label
  } cases[] = {
      {"1080i proxy, B pictures", "H.264 800Kbps Proxy 1080i 25", "-g 12 -bf 2 -profile:v high", 24, "480x270",
       "High", 0x40},
      {"B pyramid, open GOP", "H.264 800Kbps Proxy 1080i 25",
       "-g 12 -bf 3 -b_strategy 0 -x264-params b-pyramid=normal:open-gop=1 -profile:v main", 24, "480x270", "Main",
       0x20},
      {"cut in coded order", "H.264 800Kbps Proxy 625", "-g 12 -bf 2 -profile:v high", 20, "352x288", "High", 0x40},
      {"720p proxy, baseline", "H.264 800Kbps Proxy 720p 50", "-g 15 -profile:v baseline", 24, "320x180",
       "Constrained Baseline", 0x10},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Sandbox box;
    const std::string src = box.dir.FileString("src.h264");
    Ffmpeg("-f lavfi -i testsrc=size=" + std::string(k.size) + ":rate=25 -frames:v 24 -pix_fmt yuv420p -c:v libx264 " +
           k.encode + " -bsf:v h264_metadata=aud=insert -f h264 '" + src + "'");
    std::vector<std::vector<uint8_t>> units = qvn::testsupport::SplitAccessUnits(ReadFile(src));
    ASSERT_EQ(24u, units.size());
    units.resize(k.written);
    std::vector<std::string> pictures;
    std::string cut;
    for (const auto& u : units) {
      pictures.emplace_back(u.begin(), u.end());
      cut += pictures.back();
    }
    const std::string shown = box.dir.WriteFile("shown.h264", cut).string();
    const std::string file = WritePictureClip(box, k.compression, pictures);

    const auto probe = qvn::testsupport::Ffprobe(file);
    EXPECT_EQ("h264", probe.Value("codec_name"));
    EXPECT_EQ(k.profile, probe.Value("profile"));
    EXPECT_EQ(std::to_string(k.written), probe.Value("nb_read_packets"));
    const std::string decoded = DecodedVideoMd5s(shown, "h264");
    ASSERT_EQ(static_cast<long>(k.written), std::count(decoded.begin(), decoded.end(), '\n'));
    EXPECT_EQ(decoded, DecodedVideoMd5s(file));

    // The coding label names the profile; the AVC sub-descriptor is there.
    const std::string bytes = ReadFile(file);
    const std::string coding{'\x06', '\x0E', '\x2B', '\x34', '\x04', '\x01', '\x01', '\x0A',
                             '\x04', '\x01', '\x02', '\x02', '\x01', '\x31', static_cast<char>(k.codingByte)};
    EXPECT_NE(std::string::npos, bytes.find(coding));
    const std::string subDescriptor{'\x06', '\x0E', '\x2B', '\x34', '\x02', '\x53', '\x01', '\x01',
                                    '\x0D', '\x01', '\x01', '\x01', '\x01', '\x01', '\x6E'};
    EXPECT_NE(std::string::npos, bytes.find(subDescriptor));

    // Display order: the stamps ffmpeg reads from the index are the source's
    // (a clip cut in coded order shows what it holds, gaps closed).
    const std::string reference = box.dir.FileString("ref.mxf");
    Ffmpeg("-f h264 -r 25 -i '" + shown + "' -c copy -f mxf '" + reference + "'");
    std::vector<long> expected;
    {
      const auto r = RunShell("ffprobe -v error -f h264 -show_entries frame=coded_picture_number -of csv=p=0 '" +
                              shown + "'");
      ASSERT_TRUE(r.Ok()) << r.err;
      std::vector<long> storedOfShown;
      size_t start = 0;
      while (start < r.out.size()) {
        const size_t end = r.out.find('\n', start);
        const std::string line = r.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) storedOfShown.push_back(std::stol(line));
        if (end == std::string::npos) break;
        start = end + 1;
      }
      ASSERT_EQ(k.written, storedOfShown.size());
      expected.assign(k.written, -1);
      for (size_t d = 0; d < storedOfShown.size(); ++d) expected[static_cast<size_t>(storedOfShown[d])] = static_cast<long>(d);
    }
    const std::vector<long> stamps = PacketStamps(file);
    ASSERT_EQ(k.written, stamps.size());
    for (size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(expected[i] - expected[0], stamps[i]) << "stored " << i;

    // Random access points and key frame offsets as ffmpeg's own MXF has them.
    const std::vector<IndexEntry> ours = IndexEntries(bytes), theirs = IndexEntries(ReadFile(reference));
    ASSERT_EQ(k.written, ours.size());
    ASSERT_EQ(k.written, theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      SCOPED_TRACE("entry " + std::to_string(i));
      EXPECT_EQ(theirs[i].flags & 0x80, ours[i].flags & 0x80);
      EXPECT_EQ(theirs[i].flags & 0x30, ours[i].flags & 0x30);
      EXPECT_EQ(theirs[i].keyFrameOffset, ours[i].keyFrameOffset);
    }
  }
}

// A proxy name without a raster the stand-in knows is refused.
TEST(AmtStandIn, H264ProxyOfAnUnknownRasterIsRefused) {
  Sandbox box;
  amt::amtSession_t session{nullptr};
  const char* master = nullptr;
  const char* source = nullptr;
  ASSERT_EQ(0, amt::CreateMobIDs(&master, &source));
  const std::string m = master, s = source;
  ASSERT_EQ(0, amt::CreateAmtInterplayClip(
                   &session, "/tmp/CLIP.mxf",
                   "<AmtMediaAttributes><format><compressionType>H.264 800Kbps Proxy 2160p 50</compressionType>"
                   "</format></AmtMediaAttributes>",
                   nullptr, m.c_str(), s.c_str(), nullptr, nullptr, nullptr, nullptr, box.dir.Path().c_str(), nullptr));
  ASSERT_EQ(0, amt::CreateAmtTrack(&session, 0, 0));
  const uint8_t unit[] = {0, 0, 0, 1, 0x09, 0xF0};
  EXPECT_EQ(amt::kUnsupportedCompression, amt::WriteAmtTrackSample(&session, 0, unit, sizeof unit));
  EXPECT_EQ(amt::kFileFailed, amt::WriteAmtTrackSample(&session, 0, unit, sizeof unit));
  amt::CloseAmtFile(&session);
}

// MPEG-1 Layer II sound beside a proxy picture track (the H.264 proxy
// targets' sound): one file of its own that plays what was written; bytes of
// another coding are refused. The encoder's sound comes ahead of its first
// picture, whose parameter set still describes the picture file.
TEST(AmtStandIn, Layer2SoundOfAProxyClipBecomesItsOwnFile) {
  Sandbox box;
  const std::string video = box.dir.FileString("v.h264"), sound = box.dir.FileString("a.mp2");
  Ffmpeg("-f lavfi -i testsrc=size=480x270:rate=25 -frames:v 10 -pix_fmt yuv420p -c:v libx264 -g 12 -bf 2 "
         "-bsf:v h264_metadata=aud=insert -f h264 '" + video + "'");
  Ffmpeg("-f lavfi -i sine=r=48000:f=1000:d=0.4 -c:a mp2 -b:a 128k -ac 1 -f mp2 '" + sound + "'");
  const std::string mp2 = ReadFile(sound);
  ASSERT_EQ(0u, mp2.size() % 384);  // 128 kbit/s at 48 kHz: 384 bytes a frame

  const std::string folder = box.dir.MakeDir("share").string();
  amt::amtSession_t session{nullptr};
  const char* master = nullptr;
  const char* source = nullptr;
  ASSERT_EQ(0, amt::CreateMobIDs(&master, &source));
  const std::string m = master, s = source;
  ASSERT_EQ(0, amt::CreateAmtInterplayClip(
                   &session, "/tmp/CLIP.mxf",
                   "<AmtMediaAttributes><format><compressionType>H.264 800Kbps Proxy 1080i 25</compressionType>"
                   "<audioCompressionType>Avid::MPEG1::Layer2Audio</audioCompressionType></format>"
                   "<tapeName>TAPE1</tapeName><framesPerSecond>25</framesPerSecond></AmtMediaAttributes>",
                   nullptr, m.c_str(), s.c_str(), nullptr, nullptr, nullptr, nullptr, folder.c_str(), nullptr));
  ASSERT_EQ(0, amt::CreateAmtTrack(&session, 0, 0));
  ASSERT_EQ(0, amt::CreateAmtTrack(&session, 1, 1));
  const uint8_t adts[] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x21, 0x00};  // an AAC frame header
  EXPECT_EQ(amt::kUnsupportedCompression, amt::WriteAmtTrackSample(&session, 1, adts, sizeof adts));
  for (size_t at = 0; at < mp2.size(); at += 384)
    ASSERT_EQ(0, amt::WriteAmtTrackSample(&session, 1, reinterpret_cast<const uint8_t*>(mp2.data() + at), 384));
  for (const auto& u : qvn::testsupport::SplitAccessUnits(ReadFile(video)))
    ASSERT_EQ(0, amt::WriteAmtTrackSample(&session, 0, u.data(), static_cast<uint32_t>(u.size())));
  const char* spec = nullptr;
  ASSERT_EQ(0, amt::GetAmtFileSpecification(&session, 0, 0, &spec));
  const std::string pictures = spec;
  ASSERT_EQ(0, amt::GetAmtFileSpecification(&session, 1, 1, &spec));
  const std::string file = spec;
  ASSERT_EQ(0, amt::CloseAmtFile(&session));

  // The picture descriptor's stored width (local tag 3203) is the stream's.
  const std::string header = ReadFile(pictures).substr(0, 0x8000);
  EXPECT_NE(std::string::npos, header.find(std::string("\x32\x03\x00\x04\x00\x00\x01\xE0", 8)));
  EXPECT_EQ("480", qvn::testsupport::Ffprobe(pictures).Value("width"));

  // The sound descriptor names its compression (local tag 3D06): MPEG-1
  // audio, as the registry labels it; the primer maps the tag.
  const std::string soundHeader = ReadFile(file).substr(0, 0x8000);
  const std::string mpegAudio("\x06\x0E\x2B\x34\x04\x01\x01\x01\x04\x02\x02\x02\x03\x02\x05\x00", 16);
  EXPECT_NE(std::string::npos, soundHeader.find(std::string("\x3D\x06\x00\x10", 4) + mpegAudio));
  EXPECT_NE(std::string::npos,
            soundHeader.find(std::string("\x3D\x06\x06\x0E\x2B\x34\x01\x01\x01\x02\x04\x02\x04\x02", 14)));

  const auto probe = qvn::testsupport::Ffprobe(file);
  EXPECT_EQ(1, probe.Streams());
  EXPECT_EQ("mp2", probe.Value("codec_name"));
  EXPECT_EQ("48000", probe.Value("sample_rate"));
  const auto decoded = [](const std::string& path) {
    const auto r = RunShell("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -f md5 -");
    EXPECT_TRUE(r.Ok()) << r.err;
    return r.out;
  };
  EXPECT_EQ(decoded(sound), decoded(file));
}

}  // namespace
