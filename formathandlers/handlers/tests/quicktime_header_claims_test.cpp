// The QuickTime handler over ffmpeg's movies whose headers claim what the
// file does not hold: an "unknown" duration over a small movie timescale,
// sound and caption chunks larger than the file.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "formathandlers/handlers/quicktime/FormatQTHandler.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"

using qvn::media::MediaFile;

namespace quicktime_header_claims_test {
namespace {

namespace ts = qvn::testsupport;

uint32_t Be32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

void PutBe32(std::string& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * (3 - i)));
}

// Offsets of the atoms of TYPE inside [from, to), children of "moov",
// "trak", "mdia", "minf" and "stbl" included.
void FindAtoms(const std::string& b, size_t from, size_t to, const char* type, std::vector<size_t>& out) {
  while (from + 8 <= to) {
    const uint32_t size = Be32(b, from);
    if (size < 8 || from + size > to) return;
    const std::string t = b.substr(from + 4, 4);
    if (t == type) out.push_back(from);
    if (t == "moov" || t == "trak" || t == "mdia" || t == "minf" || t == "stbl") FindAtoms(b, from + 8, from + size, type, out);
    from += size;
  }
}

std::vector<size_t> Atoms(const std::string& b, const char* type) {
  std::vector<size_t> out;
  FindAtoms(b, 0, b.size(), type, out);
  return out;
}

// The atom of TYPE in the track whose media handler is HANDLER.
size_t TrackAtom(const std::string& b, const char* handler, const char* type) {
  for (size_t trak : Atoms(b, "trak")) {
    std::vector<size_t> hdlr, found;
    FindAtoms(b, trak + 8, trak + Be32(b, trak), "hdlr", hdlr);
    FindAtoms(b, trak + 8, trak + Be32(b, trak), type, found);
    for (size_t h : hdlr)
      if (b.substr(h + 16, 4) == handler && !found.empty()) return found.front();
  }
  ADD_FAILURE() << "no " << type << " in a " << handler << " track";
  return 0;
}

// A movie whose tracks' durations are the "unknown" all-ones value over a
// movie timescale of 1: ffprobe reads it, and so does the handler, its OUT
// point taken from the sample tables.
TEST(QtHeaderClaims, UnknownTrackDurationTakesTheSampleTables) {
  ts::TempDir dir;
  const std::string path = dir.FileString("unknown.mov");
  ts::Ffmpeg("-f lavfi -i testsrc=rate=25:size=1920x1080 -f lavfi -i sine=r=48000 -t 0.2 -c:v prores_ks -profile:v 2 "
             "-c:a pcm_s16be '" + path + "'");
  std::string movie = ts::ReadFile(path);
  const auto mvhd = Atoms(movie, "mvhd");
  ASSERT_EQ(mvhd.size(), 1u);
  PutBe32(movie, mvhd[0] + 20, 1);
  for (size_t tkhd : Atoms(movie, "tkhd")) PutBe32(movie, tkhd + 28, 0xFFFFFFFF);
  dir.WriteFile("unknown.mov", movie);
  const auto probe = ts::RunShell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames -of csv=p=0 '" + path + "'");
  ASSERT_TRUE(probe.Ok()) << probe.err;
  EXPECT_EQ(std::stoi(probe.out), 5);

  CFormatQTHandler handler(MediaFile::kQtDv, 3);
  ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  EXPECT_EQ(info.m_nOut - info.m_nIn, 10);
  int in = -1, out = -1, vs = 0;
  ASSERT_EQ(handler.GetInOut(&in, &out, &vs), 0);
  EXPECT_EQ(out - in, 10);
}

// Sound and caption tables claiming a chunk of 1 GiB in a movie of a few
// kilobytes: the track buffers stay within the file, before and after the
// chunk is asked for, and the claimed chunk is not served.
TEST(QtHeaderClaims, TrackBuffersStayWithinTheFile) {
  ts::TempDir dir;
  dir.WriteFile("cc.scc", "Scenario_V1.0\n\n00:00:00:00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 942f 942f\n\n");
  const std::string path = dir.FileString("claims.mov");
  ts::Ffmpeg("-f lavfi -i testsrc=rate=25:size=64x48 -f lavfi -i sine=r=48000 -i '" + dir.FileString("cc.scc") +
             "' -t 0.2 -map 0:v -map 1:a -map 2 -c:v mjpeg -q:v 31 -c:a pcm_s16be -c:s copy '" + path + "'");
  std::string movie = ts::ReadFile(path);
  ASSERT_LT(movie.size(), 64u * 1024);
  // Samples per chunk of the first sound chunks (2-byte samples), and the
  // size of every caption sample.
  const size_t stsc = TrackAtom(movie, "soun", "stsc");
  const size_t stsz = TrackAtom(movie, "clcp", "stsz");
  ASSERT_EQ(Be32(movie, TrackAtom(movie, "soun", "stsz") + 12), 2u);
  ASSERT_NE(Be32(movie, stsz + 12), 0u);
  PutBe32(movie, stsc + 20, 1u << 29);
  PutBe32(movie, stsz + 12, 1u << 30);
  dir.WriteFile("claims.mov", movie);

  CFormatQTHandler handler(MediaFile::kQtDv, 3);
  ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
  ASSERT_EQ(handler.SoundTrackCount(), 1u);
  ASSERT_TRUE(handler.HasCaptionTrack());
  EXPECT_LE(handler.SoundTrack(0)->BufferBytes(), movie.size());
  EXPECT_LE(handler.CaptionTrack()->BufferBytes(), movie.size());
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  uint8_t* d = nullptr;
  AncillarySampleList anc;
  // The frame comes without its caption packet.
  ASSERT_EQ(handler.GetNextVideoData(&count, &vi, &d, &anc, true), 0);
  EXPECT_TRUE(anc.empty());
  BlockAudioInfo* ai = nullptr;
  uint8_t* a = nullptr;
  EXPECT_NE(handler.GetNextAudioData(&count, &ai, &a), 0);
  EXPECT_LE(handler.SoundTrack(0)->BufferBytes(), movie.size());
  EXPECT_LE(handler.CaptionTrack()->BufferBytes(), movie.size());
}

}  // namespace

}  // namespace quicktime_header_claims_test
