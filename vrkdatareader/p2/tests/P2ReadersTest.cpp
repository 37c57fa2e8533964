// P2 cards built at test time: clip XML with and without a namespace, flat
// and CONTENTS/CLIP trees (folder names in any case), ffmpeg OP-Atom essence
// read through the clip XML, by the video and the audio readers.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/p2/P2Readers.h"

namespace {

using qvn::testsupport::RunShell;
using qvn::testsupport::TempDir;

// Builds the smallest clip XML these tests need. The rate is put in as text so that its suffix (i,
// p or none) reaches the parser, and each of the audio entries becomes one Audio element. The
// start timecode is fixed at 01:00:00:10 and the aspect at 16:9, which the field checks rely on.
std::string ClipXml(const std::string& name, bool ns, const std::string& rate, int duration, int audio,
                    const std::string& codec = "DVCPROHD_1080i") {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<P2Main";
  if (ns) x += " xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\"";
  x += "><ClipContent><ClipName>" + name + "</ClipName><Duration>" + std::to_string(duration) +
       "</Duration><EditUnit>1/25</EditUnit><EssenceList><Video><Codec Class=\"100\">" + codec +
       "</Codec><FrameRate>" + rate + "</FrameRate><StartTimecode>01:00:00:10</StartTimecode>"
       "<AspectRatio>16:9</AspectRatio></Video>";
  for (int i = 0; i < audio; ++i) x += "<Audio><SamplingRate>48000</SamplingRate></Audio>";
  x += "</EssenceList></ClipContent></P2Main>\n";
  return x;
}

TEST(P2XMLParser, FieldsFromTheClipXml) {
  // Without a p suffix the XML duration counts frames and the parser doubles it into fields: 50i
  // with 100 gives 200, and a bare 25 with 50 gives 100. With a p suffix it stays as written, so
  // 50p with 100 gives 100.
  struct Case {
    bool ns;
    std::string rate;
    int duration;
    double frameRate;
    bool progressive;
    int videoSystem;
    uint32_t expectedDuration;
    uint16_t frames;
  } cases[] = {
      {true, "50i", 100, 50.0, false, 3, 200, 10},
      {false, "50p", 100, 50.0, true, 6, 100, 20},
      {true, "59.94i", 100, 59.94, false, 4, 200, 10},
      {false, "25p", 100, 25.0, true, 0, 100, 20},
      {false, "25", 50, 25.0, false, 0, 100, 10},
      // Rates no system has, beyond the range of an int.
      {true, "3333333333333350i", 100, 3333333333333350.0, false, 0, 200, 10},
      {true, "-1e300p", 100, -1e300, true, 0, 100, 20},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.WriteFile("0001AB.XML", ClipXml("0001AB", c.ns, c.rate, c.duration, 2));
    CP2XMLParser p;
    ASSERT_EQ(p.OpenXmlFile(dir.FileString("0001AB.XML")), 0) << c.rate;
    EXPECT_EQ(p.clipName, "0001AB");
    EXPECT_DOUBLE_EQ(p.frameRate, c.frameRate) << c.rate;
    EXPECT_EQ(p.progressive, c.progressive) << c.rate;
    EXPECT_EQ(p.videoSystem, c.videoSystem) << c.rate;
    EXPECT_EQ(p.duration, c.expectedDuration) << c.rate;
    EXPECT_EQ(p.startHours, 1);
    EXPECT_EQ(p.startFrames, 10);
    EXPECT_EQ(p.aspectCode, 3);
    EXPECT_EQ(p.codecClass, 100);
    EXPECT_EQ(p.audioCount, 2);
    // The codec name decides here: a DVCPROHD codec gives 4 at every rate in the table, even the
    // absurd ones.
    EXPECT_EQ(p.GetVideoFormat(), 4);
    EXPECT_FALSE(p.structuredLayout);
  }
}

TEST(P2XMLParser, VideoFormatFromCodecAndRate) {
  CP2XMLParser p;
  p.codec = "AVC-I_720p";
  EXPECT_EQ(p.GetVideoFormat(), 3);
  p.codec = "DVCPRO50";
  p.frameRate = 25;
  EXPECT_EQ(p.GetVideoFormat(), 2);
  p.frameRate = 29.97;
  EXPECT_EQ(p.GetVideoFormat(), 1);
}

TEST(P2XMLParser, CardTreeAndFlatFolder) {
  TempDir dir;
  // A card with lower-case folders and no MXF beside the XML.
  dir.MakeDir("CONTENTS");
  dir.MakeDir("CONTENTS/clip");
  dir.MakeDir("CONTENTS/video");
  dir.MakeDir("CONTENTS/AUDIO");
  // Two more audio elements than kMaxAudio, so that the cap of 16 paths is tested below.
  dir.WriteFile("CONTENTS/clip/0001AB.XML", ClipXml("0001AB", true, "50i", 10, 18));
  dir.WriteFile("CONTENTS/AUDIO/0001AB00.mxf", "x");
  // File names as another writer's card gives them, in upper case.
  dir.WriteFile("CONTENTS/video/0001AB.MXF", "x");
  dir.WriteFile("CONTENTS/AUDIO/0001AB02.MXF", "x");
  CP2XMLParser p;
  ASSERT_EQ(p.OpenXmlFile(dir.FileString("CONTENTS/clip/0001AB.XML")), 0);
  EXPECT_TRUE(p.structuredLayout);
  const std::string contents = dir.FileString("CONTENTS");
  EXPECT_EQ(p.videoPath, contents + "/video/0001AB.MXF");
  ASSERT_EQ(p.audioPaths.size(), 16u);
  // Audio files are looked for by clip name and a two-digit channel number. The folder is spelled
  // as it is on the disk, not as the standard tree would have it.
  EXPECT_EQ(p.audioPaths[0], contents + "/AUDIO/0001AB00.mxf");
  // Not there with two digits: the one-digit name is kept.
  EXPECT_EQ(p.audioPaths[1], contents + "/AUDIO/0001AB1.mxf");
  EXPECT_EQ(p.audioPaths[2], contents + "/AUDIO/0001AB02.MXF");
  // From channel 10 on the number has two digits anyway, so a missing file still gives this name.
  EXPECT_EQ(p.audioPaths[12], contents + "/AUDIO/0001AB12.mxf");
  // No proxy folder exists on this card, so the path falls back to the default spelling of the
  // folder and is still filled in.
  EXPECT_EQ(p.proxyPath, contents + "/Proxy/0001AB.mp4");

  // The MXF beside the XML (any case) makes it flat.
  TempDir flat;
  // The folder is named as on a card, which shows that the name alone does not make the layout
  // structured.
  flat.MakeDir("Clip");
  flat.WriteFile("Clip/0002CD.xml", ClipXml("0002CD", false, "25", 10, 1));
  flat.WriteFile("Clip/0002CD.MXF", "x");
  CP2XMLParser q;
  ASSERT_EQ(q.OpenXmlFile(flat.FileString("Clip/0002CD.xml")), 0);
  EXPECT_FALSE(q.structuredLayout);
  EXPECT_EQ(q.videoPath, flat.FileString("Clip") + "/0002CD.MXF");
}

TEST(P2XMLParser, RefusesClipNamesThatAreNotFileNames) {
  // Each name would lead out of the essence folder or into another one if it were joined to a
  // path. The parser must refuse it before any path is stored, hence the check that videoPath is
  // still empty.
  for (const char* bad : {"../../etc/passwd", "a/b", "a\\b", ".."}) {
    TempDir dir;
    dir.WriteFile("c.XML", ClipXml(bad, false, "25", 10, 1));
    CP2XMLParser p;
    EXPECT_EQ(p.OpenXmlFile(dir.FileString("c.XML")), -5) << bad;
    EXPECT_TRUE(p.videoPath.empty());
  }
  // Not XML: nothing read, the paths still built from the empty name.
  TempDir dir;
  dir.WriteFile("broken.XML", "<P2Main><ClipName>x");
  CP2XMLParser p;
  EXPECT_EQ(p.OpenXmlFile(dir.FileString("broken.XML")), 0);
  EXPECT_EQ(p.clipName, "");
  // Folder, slash, empty clip name and extension: a document that fails to parse still returns 0,
  // so callers cannot take 0 as proof that a clip was read.
  EXPECT_EQ(p.videoPath, dir.Path().string() + "/.mxf");
  // Far larger than a clip XML: not read either (its parse time grows with
  // the square of a token's length).
  {
    std::string big = ClipXml("0001AB", false, "25", 10, 1);
    std::string pad;
    while (pad.size() < (600u << 10)) pad += "<Memo/>";
    // The filler goes in before a closing tag, so the document stays well formed and its size of
    // over 600 KiB is the one reason left for not reading it.
    big.insert(big.find("</ClipContent>"), pad);
    dir.WriteFile("big.XML", big);
    CP2XMLParser q;
    EXPECT_EQ(q.OpenXmlFile(dir.FileString("big.XML")), 0);
    EXPECT_EQ(q.clipName, "");
  }
  // UTF-8 names stay as they are.
  TempDir utf;
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // final 1 would become part of the escape for the second UTF-8 byte.
  utf.WriteFile("u.XML", ClipXml("Cl\xC3\xA9" "1", false, "25", 10, 0));
  CP2XMLParser u;
  ASSERT_EQ(u.OpenXmlFile(utf.FileString("u.XML")), 0);
  EXPECT_EQ(u.clipName, "Cl\xC3\xA9" "1");
}

// Returns one MD5 per packet, in file order. Stream copy leaves the packets as stored, so the sums
// can be compared with the raw units the readers hand out, with no decoding in between.
std::vector<std::string> FramePackets(const std::string& path) {
  auto r = RunShell("ffmpeg -v error -i '" + path + "' -c copy -f framemd5 -");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<std::string> sums;
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last comma-separated column of a framemd5 line and is padded with spaces on
    // the left.
    sums.push_back(line.substr(line.find_first_not_of(' ', line.rfind(',') + 1)));
  }
  return sums;
}

// The bytes go through a file because md5sum works on one; its output starts with the 32 hex
// digits, followed by the file name.
std::string Md5(const uint8_t* p, uint32_t n) {
  TempDir d;
  d.WriteFile("b", std::string(reinterpret_cast<const char*>(p), n));
  return RunShell("md5sum '" + d.FileString("b") + "'").out.substr(0, 32);
}

class P2Card : public ::testing::Test {
 protected:
  TempDir dir;
  std::string contents;
  void SetUp() override {
    dir.MakeDir("CONTENTS");
    for (const char* f : {"CONTENTS/clip", "CONTENTS/video", "CONTENTS/audio"}) dir.MakeDir(f);
    contents = dir.FileString("CONTENTS");
    auto r = RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=1440x1080:rate=25 -t 0.2 -c:v dvvideo -pix_fmt "
                      "yuv422p -flags +ildct -f mxf_opatom '" + contents + "/video/0001AB.mxf'");
    ASSERT_TRUE(r.Ok()) << r.err;
    r = RunShell("ffmpeg -v error -y -f lavfi -i sine=r=48000 -t 0.2 -c:a pcm_s16le -f mxf_opatom '" + contents +
                 "/audio/0001AB00.mxf'");
    ASSERT_TRUE(r.Ok()) << r.err;
    dir.WriteFile("CONTENTS/clip/0001AB.XML", ClipXml("0001AB", true, "50i", 5, 1));
  }
};

TEST_F(P2Card, VideoThroughTheClipXmlBothWaysAndSkips) {
  const auto sums = FramePackets(contents + "/video/0001AB.mxf");
  ASSERT_EQ(sums.size(), 5u);
  CP2XMLVideoReader reader;
  const std::string xml = contents + "/clip/0001AB.XML";
  // The reader is opened on the XML, not on the MXF file; it finds the essence through the paths
  // its parser builds.
  ASSERT_EQ(reader.Open(VrkAccessHandler::CreateFileReaderWithSettings(xml.c_str(), 0, "t"), 1), 0);
  EXPECT_EQ(reader.FirstUnitExtra(), 0);
  EXPECT_EQ(reader.EditUnitSize(), 576000u);
  uint32_t in = 0, out = 0;
  int32_t system = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, &system), 0);
  EXPECT_EQ(in, reader.Parser().startTimecode.GetFieldCount());
  EXPECT_GT(in, 0u);
  // In and out count fields: the 5 frames of the 50i clip make 10 fields.
  EXPECT_EQ(out, in + 10);

  uint8_t* data = nullptr;
  uint32_t size = 0;
  double time = 0;
  std::vector<uint8_t> small(100);
  uint8_t* s = small.data();
  // A caller's buffer that is too small gets 101 and the size needed. The position must not move,
  // since the loop below still expects unit 0 first.
  EXPECT_EQ(reader.GetNextData(&s, 100, &size, &time), 101);
  EXPECT_EQ(size, 576000u);
  for (size_t i = 0; i < sums.size(); ++i) {
    data = nullptr;
    ASSERT_EQ(reader.GetNextData(&data, 0, &size, &time), 0) << i;
    EXPECT_EQ(Md5(data, size), sums[i]) << i;
    EXPECT_DOUBLE_EQ(time, i * 0.04);
  }
  data = nullptr;
  EXPECT_EQ(reader.GetNextData(&data, 0, &size, &time), 100);
  // The test in the loop head compares before it decrements, so the unsigned index runs 4, 3, 2,
  // 1, 0 and ends without wrapping. The reads start from the end that the 100 above reported.
  for (size_t i = sums.size(); i-- > 0;) {
    data = nullptr;
    ASSERT_EQ(reader.GetPrevData(&data, 0, &size, &time), 0) << i;
    EXPECT_EQ(Md5(data, size), sums[i]) << i;
  }
  data = nullptr;
  EXPECT_EQ(reader.GetPrevData(&data, 0, &size, &time), 100);
  // Skips move a whole unit each way.
  ASSERT_EQ(reader.SkipNextData(), 0);
  ASSERT_EQ(reader.SkipNextData(), 0);
  ASSERT_EQ(reader.SkipPrevData(), 0);
  data = nullptr;
  ASSERT_EQ(reader.GetNextData(&data, 0, &size, &time), 0);
  // Two skips forward and one back from the start leave the reader at unit 1.
  EXPECT_EQ(Md5(data, size), sums[1]);
  // Two fields make a frame, so field 8 is frame 4, the last one. Field 10 would be frame 5, which
  // the clip does not have, and gives 1.
  ASSERT_EQ(reader.GoToFieldOffset(8, nullptr), 0);
  data = nullptr;
  ASSERT_EQ(reader.GetNextData(&data, 0, &size, &time), 0);
  EXPECT_EQ(Md5(data, size), sums[4]);
  EXPECT_EQ(reader.GoToFieldOffset(10, nullptr), 1);
}

TEST_F(P2Card, AudioReaderReadsTheChannelFile) {
  CP2XMLParser p;
  ASSERT_EQ(p.OpenXmlFile(contents + "/clip/0001AB.XML"), 0);
  ASSERT_EQ(p.audioPaths.size(), 1u);
  CP2AudioReader reader;
  ASSERT_EQ(reader.Open(VrkAccessHandler::CreateFileReaderWithSettings(p.audioPaths[0].c_str(), 0, "t"), 1), 0);
  EXPECT_EQ(reader.GetAudioChannels(nullptr, 0), 1);
  int32_t rate = 0, bits = 0;
  // Without a place for the unit size the call answers 1; it needs both the rate and the size
  // pointer to return 0.
  EXPECT_EQ(reader.GetPictureFormat(&rate, nullptr, nullptr), 1);
  ASSERT_EQ(reader.GetPictureFormat(&rate, &bits, nullptr), 0);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(bits, 16);
  EXPECT_NEAR(reader.DurationSeconds(), 0.2, 1e-9);
  auto pcm = RunShell("ffmpeg -v error -i '" + p.audioPaths[0] + "' -f s16le -c:a pcm_s16le -");
  ASSERT_TRUE(pcm.Ok());
  // 9600 mono samples of 2 bytes each.
  ASSERT_EQ(pcm.out.size(), 9600u * 2);
  std::string got;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  double time = 0;
  while (reader.GetNextData(&(data = nullptr), 0, &size, &time) == 0) got.append(reinterpret_cast<char*>(data), size);
  EXPECT_EQ(got, pcm.out);
  // The clip lasts 0.2 s, so a time of 1 s is refused with 1.
  double beyond = 1.0;
  EXPECT_EQ(reader.GoToTimeOffset(&beyond), 1);
  double at = 0.1;
  ASSERT_EQ(reader.GoToTimeOffset(&at), 0);
  // The assignment in the argument clears the pointer first and then passes its address, so the
  // reader hands out its own buffer instead of writing through the pointer of the last call.
  ASSERT_EQ(reader.GetNextData(&(data = nullptr), 0, &size, &time), 0);
  EXPECT_DOUBLE_EQ(time, 0.1);
  // 0.1 s is 4800 samples, or 9600 bytes, into the sound.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 100), pcm.out.substr(9600, 100));
}

}  // namespace

namespace {

// Reads N bytes as a big-endian number, the byte order of MXF. The caller must make sure that they
// lie inside the vector.
uint64_t Get(const std::vector<uint8_t>& d, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | d[at + static_cast<size_t>(i)];
  return v;
}

// The counterpart of Get: it fills from the last byte backwards and drops whatever bits of the
// value do not fit into N bytes.
void Put(std::vector<uint8_t>& d, size_t at, int n, uint64_t v) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) d[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v & 0xFF);
}

// An AVC-Intra P2 video file: ffmpeg's clip-wrapped essence with the first
// unit made 512 bytes longer, as the cameras write it; the essence length,
// the footer offsets and the random index follow the shift.
std::vector<uint8_t> AvcIntraP2(const std::vector<uint8_t>& in, uint32_t unit, std::vector<uint8_t>* firstUnit) {
  std::vector<uint8_t> d = in;
  const uint8_t essenceKey[] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
  const auto it = std::search(d.begin(), d.end(), essenceKey, essenceKey + 12);
  EXPECT_NE(it, d.end());
  const size_t key = static_cast<size_t>(it - d.begin());
  // 0x88 announces a length field of 8 bytes. The layout below depends on it: 16 key bytes, this
  // byte and 8 length bytes put the essence at key + 25.
  EXPECT_EQ(d[key + 16], 0x88);
  const size_t start = key + 25;
  const size_t insertAt = start + unit;
  // The length field lies before the insertion point, so its place is the same before and after
  // the insert.
  Put(d, key + 17, 8, Get(d, key + 17, 8) + 512);
  std::vector<uint8_t> pad(512, 0x5A);
  d.insert(d.begin() + static_cast<long>(insertAt), pad.begin(), pad.end());
  firstUnit->assign(d.begin() + static_cast<long>(start), d.begin() + static_cast<long>(insertAt + 512));
  // Partition packs: this partition and footer partition fields.
  const uint8_t packKey[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
  // The search runs after the insert, so the pack positions are those of the new file, while the
  // offsets stored in the packs are still the old ones. Put does not resize the vector, which
  // keeps the iterators valid.
  for (auto p = std::search(d.begin(), d.end(), packKey, packKey + 13); p != d.end();
       p = std::search(p + 1, d.end(), packKey, packKey + 13)) {
    const size_t at = static_cast<size_t>(p - d.begin());
    if (d[at + 13] == 0x11) {  // random index pack: (SID, offset) pairs
      // The length is taken as a single byte. The last 4 bytes of the value are no pair and are
      // left out: a length of 40 gives (40 - 4) / 12 = 3 pairs.
      const size_t n = d[at + 16];
      for (size_t e = at + 17; e + 12 <= at + 17 + n - 4; e += 12)
        if (Get(d, e + 4, 8) >= insertAt) Put(d, e + 4, 8, Get(d, e + 4, 8) + 512);
      continue;
    }
    // 0x83 means three length bytes follow, so the value starts at 16 + 1 + 3 = 20. Packs with
    // another length form are passed over.
    if (d[at + 16] != 0x83) continue;
    const size_t value = at + 20;
    for (size_t field : {value + 8, value + 24})
      if (Get(d, field, 8) >= insertAt) Put(d, field, 8, Get(d, field, 8) + 512);
  }
  return d;
}

TEST(P2AvcIntra, FirstUnitIs512BytesLongerBothWays) {
  TempDir dir;
  const std::string src = dir.FileString("src.mxf");
  auto r = RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.2 -c:v libx264 "
                    "-avcintra-class 100 -pix_fmt yuv422p10le -f mxf_opatom '" + src + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  const auto sums = FramePackets(src);
  ASSERT_EQ(sums.size(), 5u);
  const std::string s = qvn::testsupport::ReadFile(src);
  const std::vector<uint8_t> original(s.begin(), s.end());
  uint32_t unit = 0;
  {
    // The unit size is needed to know where the first unit ends, so the unaltered file is opened
    // once just to ask for it.
    CP2VideoReader probe;
    ASSERT_EQ(probe.Open(new CMemoryFileReader(original), 1), 0);
    unit = probe.EditUnitSize();
  }
  ASSERT_GT(unit, 0u);
  std::vector<uint8_t> first;
  const auto card = AvcIntraP2(original, unit, &first);

  CP2VideoReader reader;
  ASSERT_EQ(reader.Open(new CMemoryFileReader(card), 1), 0);
  EXPECT_EQ(reader.FirstUnitExtra(), 512);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  double time = 0;
  ASSERT_EQ(reader.GetNextData(&data, 0, &size, &time), 0);
  ASSERT_EQ(size, unit + 512);
  EXPECT_TRUE(std::equal(data, data + size, first.begin()));
  for (size_t i = 1; i < sums.size(); ++i) {
    data = nullptr;
    ASSERT_EQ(reader.GetNextData(&data, 0, &size, &time), 0) << i;
    ASSERT_EQ(size, unit);
    EXPECT_EQ(Md5(data, size), sums[i]) << i;
  }
  data = nullptr;
  EXPECT_EQ(reader.GetNextData(&data, 0, &size, &time), 100);
  // Stops after unit 1. Unit 0 now carries the 512 extra bytes, so its sum no longer matches
  // ffmpeg's and it is compared byte by byte instead.
  for (size_t i = sums.size(); i-- > 1;) {
    data = nullptr;
    ASSERT_EQ(reader.GetPrevData(&data, 0, &size, &time), 0) << i;
    EXPECT_EQ(Md5(data, size), sums[i]) << i;
  }
  data = nullptr;
  ASSERT_EQ(reader.GetPrevData(&data, 0, &size, &time), 0);
  ASSERT_EQ(size, unit + 512);
  EXPECT_TRUE(std::equal(data, data + size, first.begin()));
  // Seeks: unit 2, then unit 0 again with its extra bytes.
  ASSERT_EQ(reader.GoToFieldOffset(4, nullptr), 0);
  data = nullptr;
  ASSERT_EQ(reader.GetNextData(&data, 0, &size, &time), 0);
  EXPECT_EQ(Md5(data, size), sums[2]);
  ASSERT_EQ(reader.GoToFieldOffset(0, nullptr), 0);
  data = nullptr;
  ASSERT_EQ(reader.GetNextData(&data, 0, &size, &time), 0);
  // The extra bytes must come back after a seek to the start as well, not just on the first read
  // after opening.
  EXPECT_EQ(size, unit + 512);
}

}  // namespace

// The read-ahead thread over a clip of many read buffers (four units each):
// every refill after the first takes the bytes it read; seeks inside the
// buffer keep them, others drop them, and the data stay those of the file.
TEST(P2ReadAhead, SeeksKeepOrDropTheReadAhead) {
  TempDir dir;
  const std::string src = dir.FileString("dv.mxf");
  // 0.8 s at 25 frames a second gives 20 frames, five full read buffers.
  auto r = RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=1440x1080:rate=25 -t 0.8 -c:v dvvideo -pix_fmt "
                    "yuv422p -flags +ildct -f mxf_opatom '" + src + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  const auto sums = FramePackets(src);
  ASSERT_EQ(sums.size(), 20u);
  const std::string s = qvn::testsupport::ReadFile(src);
  CP2VideoReader reader;
  ASSERT_EQ(reader.Open(new CMemoryFileReader(std::vector<uint8_t>(s.begin(), s.end())), 1), 0);
  const uint32_t unit = reader.EditUnitSize();
  ASSERT_EQ(unit, 576000u);
  ASSERT_TRUE(reader.IsStarted());

  uint8_t* data = nullptr;
  uint32_t size = 0;
  double time = 0;
  // Reads the units from FROM up to but not including TO and checks bytes, size and time. A failed
  // ASSERT leaves just this lambda; the test itself goes on.
  auto expectNext = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      data = nullptr;
      ASSERT_EQ(reader.GetNextData(&data, 0, &size, &time), 0) << i;
      ASSERT_EQ(size, unit);
      EXPECT_EQ(Md5(data, size), sums[i]) << i;
      EXPECT_DOUBLE_EQ(time, i * 0.04);
    }
  };
  // Units 0-3 come with the first buffer; unit 4 refills and wakes the thread.
  expectNext(0, 5);
  // Frame 6 lies in the buffer: the read-ahead (units 8-11) stays.
  ASSERT_EQ(reader.GoToFieldOffset(12, nullptr), 0);
  // Four units of 576000 bytes, one full read buffer, are waiting.
  EXPECT_EQ(reader.PreloadCount(), 4 * unit);
  expectNext(6, 13);
  // A seek past the end keeps what was read ahead too.
  const uint32_t kept = reader.PreloadCount();
  // Field 40 is frame 20, one past the last. The refused seek must leave the read position alone
  // too, so the next unit is still 13.
  EXPECT_EQ(reader.GoToFieldOffset(40, nullptr), 1);
  EXPECT_EQ(reader.PreloadCount(), kept);
  expectNext(13, 14);
  // Frame 1 is outside the buffer: the read-ahead goes.
  ASSERT_EQ(reader.GoToFieldOffset(2, nullptr), 0);
  EXPECT_EQ(reader.PreloadCount(), 0u);
  expectNext(1, 9);
  // Backward inside the buffer, then forward again through the refills.
  for (size_t i = 9; i-- > 6;) {
    data = nullptr;
    ASSERT_EQ(reader.GetPrevData(&data, 0, &size, &time), 0) << i;
    EXPECT_EQ(Md5(data, size), sums[i]) << i;
  }
  // The last backward read returned unit 6 and left the position in front of it, so reading
  // forward starts with the same unit.
  expectNext(6, 20);
  data = nullptr;
  EXPECT_EQ(reader.GetNextData(&data, 0, &size, &time), 100);
  // The start is far from the buffer: dropped, then read again from 0.
  ASSERT_EQ(reader.GoToDataStart(), 0);
  EXPECT_EQ(reader.PreloadCount(), 0u);
  expectNext(0, 20);
  ASSERT_EQ(reader.GoToDataEnd(), 0);
  EXPECT_EQ(reader.PreloadCount(), 0u);
  data = nullptr;
  ASSERT_EQ(reader.GetPrevData(&data, 0, &size, &time), 0);
  EXPECT_EQ(Md5(data, size), sums[19]);
  EXPECT_EQ(reader.Close(), 0);
  // Close must end the thread as well as the file access.
  EXPECT_FALSE(reader.IsStarted());
}
