// OP-Atom readers over files that ffmpeg writes at test time: DNxHD video,
// mono 24-bit audio clips of several files, the NTSC audio cadence, and a
// video file read while it is still being written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/opatom/OPAtomReaders.h"

namespace {

using qvn::testsupport::RunShell;

CVrkFileReader* Local(const std::string& path) {
  return VrkAccessHandler::CreateFileReaderWithSettings(path.c_str(), 0, "test");
}

// 0.4 s at 25 frames a second gives the ten units the tests count on. An ASSERT in a helper only
// returns from the helper, so the calling test goes on after a failure here.
void MakeVideo(const std::string& path, const char* seconds = "0.4") {
  auto r = RunShell(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t ") + seconds +
                    " -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f mxf_opatom '" + path + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
}

// Mono at 48 kHz for 0.4 s is 19200 samples, or 57600 bytes at 3 bytes each.
void MakeAudio(const std::string& path, int hz, const char* extra = "") {
  auto r = RunShell("ffmpeg -v error -y -f lavfi -i sine=r=48000:frequency=" + std::to_string(hz) +
                    " -t 0.4 -c:a pcm_s24le " + extra + " -f mxf_opatom '" + path + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
}

// The packets ffmpeg reads from the file, in order.
std::vector<std::string> FramePackets(const std::string& path) {
  auto r = RunShell("ffmpeg -v error -i '" + path + "' -c copy -f framemd5 -");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<std::string> sums;
  size_t at = 0;
  // Each round moves to the character behind the next line break, so the very first line is not
  // looked at; framemd5 starts with comment lines, so no packet is lost. The line break that ends
  // the output leads past its end and is skipped.
  while ((at = r.out.find('\n', at)) != std::string::npos) {
    ++at;
    if (at >= r.out.size() || r.out[at] == '#') continue;
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end - at);
    sums.push_back(line.substr(line.find_first_not_of(' ', line.rfind(',') + 1)));
  }
  return sums;
}

std::string Md5(const uint8_t* p, uint32_t n) {
  qvn::testsupport::TempDir d;
  d.WriteFile("b", std::string(reinterpret_cast<const char*>(p), n));
  auto r = RunShell("md5sum '" + d.FileString("b") + "'");
  return r.out.substr(0, 32);
}

TEST(OPAtomVideoReader, ReadsDnxhdUnitsBothWays) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("NewsV01.mxf");
  MakeVideo(path);
  const auto sums = FramePackets(path);
  ASSERT_EQ(sums.size(), 10u);

  COPAtomVideoReader reader;
  ASSERT_EQ(reader.Open(Local(path), 1), 0);
  EXPECT_FALSE(reader.FollowsFileSize());
  EXPECT_EQ(reader.Duration(), 10);
  EXPECT_GT(reader.GetEditUnitSize(), 500000u);
  VrkDataReader::VideoInfo info;
  ASSERT_TRUE(reader.GetVideoInfo(&info));
  EXPECT_EQ(info.width, 1920u);
  EXPECT_EQ(qvn::media::Code(info.resolution), 4);
  uint32_t in = 1, out = 0;
  int32_t system = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, &system), 0);
  EXPECT_EQ(system, 3);
  EXPECT_EQ(in, 0u);
  // In and out count fields, two for each of the ten units.
  EXPECT_EQ(out, 20u);

  std::vector<uint8_t> buf(reader.GetEditUnitSize());
  uint8_t* data = buf.data();
  uint32_t size = 0;
  double time = -1;
  EXPECT_EQ(reader.GetPrevData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 100);
  // A buffer that is too small gives 101 and the size needed, and the position stays: the loop
  // below still starts with unit 0.
  EXPECT_EQ(reader.GetNextData(&data, 10, &size, &time), 101);
  EXPECT_EQ(size, reader.GetEditUnitSize());
  for (size_t i = 0; i < sums.size(); ++i) {
    ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0) << i;
    EXPECT_EQ(Md5(data, size), sums[i]) << i;
    // Time follows the fields: unit 3 starts at field 6, and 6 / 50 is 0.12 s.
    EXPECT_DOUBLE_EQ(time, static_cast<double>(i) * 2 / 50.0);
  }
  EXPECT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 100);
  EXPECT_EQ(reader.SkipNextData(), 100);
  // Backward from the end, into the reader's own memory.
  for (size_t i = sums.size(); i-- > 0;) {
    uint8_t* own = nullptr;
    // A backward read with no room reports 101 and the size but does not move, so the second call
    // gets the unit just measured. There the old size goes in by value as the capacity before the
    // call writes the new one.
    ASSERT_EQ(reader.GetPrevData(&own, 0, &size, &time), 101);
    ASSERT_EQ(reader.GetPrevData(&own, size, &size, &time), 0) << i;
    EXPECT_EQ(Md5(own, size), sums[i]) << i;
    EXPECT_DOUBLE_EQ(time, static_cast<double>(i) * 2 / 50.0);
  }
  EXPECT_EQ(reader.SkipPrevData(), 100);

  // Positioning.
  ASSERT_EQ(reader.GoToFieldOffset(14, nullptr), 0);
  ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
  EXPECT_EQ(Md5(data, size), sums[7]);
  // The ten units end with field 19, so field 20 is refused with 1.
  EXPECT_EQ(reader.GoToFieldOffset(20, nullptr), 1);
  double seconds = 0.21;
  ASSERT_EQ(reader.GoToTimeOffset(&seconds), 0);
  // 0.21 s is 10.5 fields and is taken up to field 11, which starts at 0.22 s. That field belongs
  // to unit 5, so one skip leads to unit 6.
  EXPECT_DOUBLE_EQ(seconds, 0.22);
  ASSERT_EQ(reader.SkipNextData(), 0);
  ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
  EXPECT_EQ(Md5(data, size), sums[6]);
  ASSERT_EQ(reader.GoToDataEnd(), 0);
  ASSERT_EQ(reader.GetPrevData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
  EXPECT_EQ(Md5(data, size), sums[9]);
  ASSERT_EQ(reader.GoToDataStart(), 0);
  ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
  EXPECT_EQ(Md5(data, size), sums[0]);
}

// Reads a BER length: a first byte below 0x80 is the length itself, otherwise its low seven bits
// tell how many bytes follow, highest first. 83 00 01 00 gives 256 with *bytes set to 4. The whole
// field must lie inside d.
uint64_t Ber(const std::vector<uint8_t>& d, size_t at, size_t* bytes) {
  if (d[at] < 0x80) {
    *bytes = 1;
    return d[at];
  }
  const size_t n = d[at] & 0x7F;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | d[at + 1 + i];
  *bytes = 1 + n;
  return v;
}

// Writes a new value into a long-form length of the same width, last byte first, and leaves the
// leading count byte alone. The value must fit the bytes - 1 places; a one-byte length would stay
// unchanged, as the loop does not run.
void PutBer(std::vector<uint8_t>& d, size_t at, size_t bytes, uint64_t v) {
  for (size_t i = bytes - 1; i >= 1; --i, v >>= 8) d[at + i] = static_cast<uint8_t>(v & 0xFF);
}

// What a capture writer has out of a streamed file (open header, no footer
// offset): the header, whose picture descriptor also carries the frame size
// as the writers of growing files put it there, and the essence so far.
std::vector<uint8_t> StreamedHead(const std::vector<uint8_t>& all, uint32_t frameSize, uint64_t keep) {
  static const uint8_t kCdci[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                  0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x28, 0x00};
  static const uint8_t kFill[] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01};
  std::vector<uint8_t> d(all.begin(), all.begin() + static_cast<long>(keep));
  size_t at = 0, cdci = 0, cdciLenBytes = 0, cdciEnd = 0, fill = 0, fillLenBytes = 0;
  // Walks the elements one by one, 16 bytes of key, then the length, then the value, to find the
  // picture descriptor and the first fill behind it that is big enough.
  while (at + 17 < d.size()) {
    size_t lb = 0;
    const uint64_t len = Ber(d, at + 16, &lb);
    if (std::equal(kCdci, kCdci + 16, d.begin() + static_cast<long>(at))) {
      cdci = at;
      cdciLenBytes = lb;
      cdciEnd = at + 16 + lb + len;
    }
    // Seven bytes of the fill key are compared and the eighth is passed over. The 25 bytes asked
    // for are the size of the item added below, so the fill can give them up without its length
    // falling below zero.
    if (cdci && !fill && std::equal(kFill, kFill + 7, d.begin() + static_cast<long>(at)) && d[at + 8] == 0x03 &&
        len >= 25)
      fill = at, fillLenBytes = lb;
    // The body partition pack: the header metadata ends here.
    if (d[at + 13] == 0x03 && d[at + 4] == 0x02 && d[at + 5] == 0x05) break;
    at += 16 + lb + len;
  }
  EXPECT_TRUE(cdci && fill) << "no descriptor or fill";
  if (!cdci || !fill) return {};
  // A local set item: two bytes of tag, two bytes holding the length 21, then 17 fixed bytes and
  // the four bytes of the frame size, highest first, 25 in all.
  std::vector<uint8_t> item = {0xFF, 0xFE, 0x00, 21, 0x80, 0x03, 0x00, 0x01, 0x85, 0x01, 0xFF, 0x00,
                               0x04, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) item.push_back(static_cast<uint8_t>(frameSize >> (24 - 8 * i)));
  size_t lb = 0;
  // The descriptor's length grows by 25 and the fill's shrinks by 25. Both are patched before the
  // insert, while the offsets found in the walk still hold.
  PutBer(d, cdci + 16, cdciLenBytes, Ber(d, cdci + 16, &lb) + item.size());
  PutBer(d, fill + 16, fillLenBytes, Ber(d, fill + 16, &lb) - item.size());
  d.insert(d.begin() + static_cast<long>(cdciEnd), item.begin(), item.end());
  // The insert has pushed the fill back by 25, so its value now starts at fill + 16 + 25 + lb,
  // where lb is the width of the fill's length, read last. Taking 25 bytes out there restores the
  // total, and everything behind the fill, the essence included, keeps its offset.
  d.erase(d.begin() + static_cast<long>(fill + 16 + item.size() + lb), d.begin() + static_cast<long>(fill + 16 + 2 * item.size() + lb));
  return d;
}

TEST(OPAtomVideoReader, FollowsAFileWithoutDurationWhileItIsWritten) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("v.mxf");
  // Writing to a pipe keeps ffmpeg from going back to fill in the header, so the duration and
  // footer offset stay open.
  auto made = RunShell("ffmpeg -v error -f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.4 -c:v dnxhd -b:v 120M "
                       "-pix_fmt yuv422p -f mxf_opatom pipe:1 | cat > '" + path + "'");
  ASSERT_TRUE(made.Ok()) << made.err;
  const std::string s = qvn::testsupport::ReadFile(path);
  const std::vector<uint8_t> all(s.begin(), s.end());

  COPAtomVideoReader whole;
  ASSERT_EQ(whole.Open(new CMemoryFileReader(all), 1), 0);
  const uint64_t essenceStart = whole.EssenceStart();
  const uint32_t unit = whole.GetEditUnitSize();
  ASSERT_GT(unit, 0u);

  // Two whole units and 1000 bytes of a third: the part must not count, so Duration is 2 below.
  auto head = StreamedHead(all, unit, essenceStart + 2 * unit + 1000);
  ASSERT_FALSE(head.empty());
  auto* file = new CMemoryFileReader(head);
  COPAtomVideoReader reader;
  ASSERT_EQ(reader.Open(file, 1), 0);
  EXPECT_TRUE(reader.FollowsFileSize());
  EXPECT_EQ(reader.EssenceStart(), essenceStart);
  EXPECT_EQ(reader.GetEditUnitSize(), unit);
  EXPECT_EQ(reader.Duration(), 2);

  size_t written = head.size();
  int units = 0;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  double time = 0;
  while (true) {
    data = nullptr;
    const int32_t got = reader.GetNextData(&data, 0, &size, &time);
    if (got == 0) {
      ASSERT_EQ(size, unit);
      EXPECT_TRUE(std::equal(data, data + size, all.begin() + static_cast<long>(essenceStart + uint64_t(units) * unit)));
      ++units;
      continue;
    }
    // 100 here only means that no whole unit is there yet; after more bytes arrive the same reader
    // goes on with the next one.
    ASSERT_EQ(got, 100);
    if (written >= essenceStart + 10ull * unit) break;
    const size_t piece = std::min<size_t>(unit / 3, all.size() - written);
    file->Append(all.data() + written, piece);
    written += piece;
  }
  EXPECT_EQ(units, 10);
  EXPECT_GE(reader.Duration(), 10);
}

class OPAtomAudioClip : public ::testing::Test {
 protected:
  qvn::testsupport::TempDir dir;
  std::string Make(int tracks, const char* extra = "") {
    // Each file gets its own tone, 200 Hz times its number, so a mixed-up channel shows in the
    // bytes. Opening the first file is enough for the reader to find the rest.
    for (int i = 1; i <= tracks; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "ClipA%02d.mxf", i);
      MakeAudio(dir.FileString(name), 200 * i, extra);
    }
    return dir.FileString("ClipA01.mxf");
  }
  // The PCM bytes of one member file.
  std::string Pcm(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "ClipA%02d.mxf", i);
    auto r = RunShell("ffmpeg -v error -i '" + dir.FileString(name) + "' -f s24le -c:a pcm_s24le -");
    EXPECT_TRUE(r.Ok()) << r.err;
    return r.out;
  }
};

TEST_F(OPAtomAudioClip, ReadsThreeFilesInStep) {
  const std::string first = Make(3);
  COPAtomAudioReader reader;
  ASSERT_EQ(reader.Open(Local(first), 1), 0);
  EXPECT_EQ(reader.MemberCount(), 3);
  std::vector<int32_t> channels(4, 0);
  EXPECT_EQ(reader.GetAudioChannels(channels.data(), 4), 3);
  EXPECT_EQ(channels, (std::vector<int32_t>{1, 1, 1, 0}));
  std::vector<VrkDataReader::AudioFormat> formats;
  ASSERT_EQ(reader.GetAudioFormats(formats), 3);
  EXPECT_EQ(formats[2].sampleRate, 48000);
  EXPECT_EQ(formats[2].bitsPerSample, 24);

  const std::string pcm[3] = {Pcm(1), Pcm(2), Pcm(3)};
  ASSERT_EQ(pcm[0].size(), 19200u * 3);
  std::vector<uint8_t> buf(3 * 960 * 3);
  uint8_t* data = buf.data();
  uint32_t size = 0;
  double time = -1;
  EXPECT_EQ(reader.GetNextData(&data, 100, &size, &time), 101);
  EXPECT_EQ(size, 3u * 960 * 3);
  for (int call = 0; call < 20; ++call) {
    ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0) << call;
    ASSERT_EQ(size, 3u * 960 * 3);
    EXPECT_DOUBLE_EQ(time, call * 0.02);
    // The files lie one after another in the buffer, not interleaved: with m = 2 the block starts
    // at byte 5760.
    for (int m = 0; m < 3; ++m)
      EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + m * 2880, 2880), pcm[m].substr(size_t(call) * 2880, 2880))
          << call << " " << m;
  }
  EXPECT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 100);
  ASSERT_EQ(reader.GetPrevData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 2880, 2880), pcm[1].substr(19 * 2880, 2880));

  // A time beyond the clip does not move.
  double beyond = 5.0;
  EXPECT_EQ(reader.GoToTimeOffset(&beyond), 1);
  double at = 0.1;
  ASSERT_EQ(reader.GoToTimeOffset(&at), 0);
  ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 2880), pcm[0].substr(4800 * 3, 2880));
  uint32_t in = 0, out = 0;
  int32_t system = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, &system), 0);
  EXPECT_EQ(system, 3);
  EXPECT_EQ(out, 20u);
}

TEST_F(OPAtomAudioClip, NtscCadenceForwardAndBack) {
  const std::string first = Make(2, "-mxf_audio_edit_rate 30000/1001");
  COPAtomAudioReader reader;
  ASSERT_EQ(reader.Open(Local(first), 1), 0);
  ASSERT_EQ(reader.MemberCount(), 2);
  const std::string pcm = Pcm(2);
  std::vector<uint8_t> buf(2 * 801 * 3);
  uint8_t* data = buf.data();
  uint32_t size = 0;
  double time = 0;
  // A field lasts 1001 / 60000 s, which is 800.8 samples, so five reads of 801, 801, 801, 801 and
  // 800 make up 4004 exactly. The sixth starts the round again.
  const uint32_t expected[] = {801, 801, 801, 801, 800, 801, 801};
  size_t at = 0;
  for (uint32_t samples : expected) {
    ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
    EXPECT_EQ(size, 2 * samples * 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + samples * 3, samples * 3), pcm.substr(at, samples * 3));
    at += samples * 3;
  }
  // Backward: the cadence steps back first.
  const uint32_t back[] = {801, 801, 800, 801};
  // Seven reads leave the cadence at entry 2 of five. Going back uses entries 1, 0, 4 and 3, so
  // each read covers the very samples the forward read returned.
  for (uint32_t samples : back) {
    ASSERT_EQ(reader.GetPrevData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
    EXPECT_EQ(size, 2 * samples * 3);
    at -= samples * 3;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + samples * 3, samples * 3), pcm.substr(at, samples * 3));
  }
}

TEST_F(OPAtomAudioClip, TwentyFilesGiveSixteenChannels) {
  // Twenty files are there but 16 is the most a clip takes; the rest are left out without an
  // error.
  const std::string first = Make(20);
  COPAtomAudioReader reader;
  ASSERT_EQ(reader.Open(Local(first), 1), 0);
  EXPECT_EQ(reader.MemberCount(), 16);
  EXPECT_EQ(reader.GetAudioChannels(nullptr, 0), 16);
  std::vector<uint8_t> buf(16 * 960 * 3);
  uint8_t* data = buf.data();
  uint32_t size = 0;
  double time = 0;
  ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
  EXPECT_EQ(size, 16u * 960 * 3);
}

TEST_F(OPAtomAudioClip, FailedMemberReadKeepsCadence) {
  const std::string first = Make(2, "-mxf_audio_edit_rate 30000/1001");
  COPAtomAudioReader reader;
  ASSERT_EQ(reader.Open(Local(first), 1), 0);
  std::vector<uint8_t> buf(2 * 801 * 3);
  uint8_t* data = buf.data();
  // A marker value, to show that a failed call leaves the size alone.
  uint32_t size = 7;
  double time = 0;
  // At the start a backward read fails in the first member.
  EXPECT_EQ(reader.GetPrevData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 100);
  EXPECT_EQ(size, 7u);
  // Had the failed read moved the cadence back, the entry would now be 800 and the next read would
  // take one sample too few.
  EXPECT_EQ(reader.CurrentCadence(), 801u);
  ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
  EXPECT_EQ(size, 2u * 801 * 3);
}

TEST(OPAtomAudioReader, ClipWithoutMembersFailsToOpen) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("plain.mxf");
  MakeAudio(path, 440);
  COPAtomAudioReader clip;
  // The name holds no token or number to find members by, and a clip with no members does not
  // open.
  EXPECT_EQ(clip.Open(Local(path), 1), -2);
  // As a member-type file it is a clip of one channel.
  COPAtomAudioReader member(qvn::media::MediaFile::kOpAtomAudio);
  ASSERT_EQ(member.Open(Local(path), 1), 0);
  EXPECT_EQ(member.GetAudioChannels(nullptr, 0), 1);
}

}  // namespace
