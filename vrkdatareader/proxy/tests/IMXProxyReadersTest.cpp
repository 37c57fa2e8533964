// The IMX proxy video and audio readers on files of the test builder, at 25
// and 29.97 frames a second, with a last edit unit that is not full.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/proxy/IMXProxyReaders.h"
#include "vrkdatareader/proxy/tests/ImxProxyBuilder.h"

namespace {

using imxproxytest::Bytes;
using imxproxytest::ImxProxy;

template <class R>
int32_t Open(R& reader, const ImxProxy& x) {
  return reader.Open(new CMemoryFileReader(x.file), 0);
}

struct Rate {
  const char* rate;
  uint32_t pictures;  // the last unit holds two of them
};
const Rate kRates[] = {{"25", 12}, {"30000/1001", 14}};

class IMXProxyReaders : public ::testing::TestWithParam<Rate> {
 protected:
  void SetUp() override { m_x = imxproxytest::BuildImxProxy(m_dir, GetParam().rate, GetParam().pictures); }
  // The readers time by the file's edit rate as the MXF reader keeps it (29.97, not 30000/1001).
  double PictureTime(size_t p, const CMXFDataReader& r) const { return double(p * 10) / r.EditRate(); }
  qvn::testsupport::TempDir m_dir;
  ImxProxy m_x;
};

TEST_P(IMXProxyReaders, PicturesBothWaysWithTheHeaderFirst) {
  CIMXProxyVideoReader r("proxy");
  ASSERT_EQ(Open(r, m_x), 0);
  EXPECT_EQ(r.SlotSize(), m_x.slotSize);
  EXPECT_EQ(r.FramesPerUnit(), m_x.framesPerUnit);
  VrkDataReader::VideoInfo info;
  ASSERT_TRUE(r.GetVideoInfo(&info));
  EXPECT_EQ(info.videoDataType, qvn::media::VideoDataType::kMp4Art);
  EXPECT_EQ(info.aspect, 2);
  EXPECT_EQ(info.height, m_x.rate == 25.0 ? 288u : 240u);
  int32_t rate = 0, unit = 0;
  uint8_t aspect = 0;
  ASSERT_EQ(r.GetPictureFormat(&rate, &unit, &aspect), 0);
  EXPECT_EQ(rate, m_x.rate == 25.0 ? 25 : 30);
  EXPECT_EQ(uint32_t(unit), m_x.slotSize);

  std::vector<uint8_t> buf(m_x.slotSize + 18);
  uint8_t* p = buf.data();
  uint32_t n = 0;
  double t = -1;
  // Room for a slot but not for the header in front: refused, nothing moved.
  EXPECT_EQ(r.GetNextData(&p, m_x.slotSize, &n, &t), kVrkBufferTooSmall);
  EXPECT_EQ(n, m_x.slotSize + 18);
  uint8_t* none = nullptr;
  EXPECT_EQ(r.GetNextData(&none, uint32_t(buf.size()), &n, &t), kVrkNoBuffer);
  for (size_t k = 0; k < m_x.pictures.size(); ++k) {
    ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 0) << k;
    Bytes want = k == 0 ? m_x.header : Bytes();
    want.insert(want.end(), m_x.pictures[k].begin(), m_x.pictures[k].end());
    ASSERT_TRUE(Bytes(buf.begin(), buf.begin() + n) == want) << k;
    EXPECT_NEAR(t, PictureTime(k, r), 1e-9) << k;
  }
  // The last unit's empty slots end it, and the clip.
  EXPECT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), kVrkNoMoreData);
  for (size_t k = m_x.pictures.size(); k-- > 0;) {
    ASSERT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), 0) << k;
    ASSERT_TRUE(Bytes(buf.begin(), buf.begin() + n) == m_x.pictures[k]) << k;
    EXPECT_NEAR(t, PictureTime(k, r), 1e-9) << k;
  }
  EXPECT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), kVrkNoMoreData);
  // From the end, backward straight away.
  ASSERT_EQ(r.GoToDataEnd(), 0);
  ASSERT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(Bytes(buf.begin(), buf.begin() + n) == m_x.pictures.back());
  // Forward after backward gives the same picture again.
  ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(Bytes(buf.begin(), buf.begin() + n) == m_x.pictures.back());
}

TEST_P(IMXProxyReaders, VideoPositionsByFieldAndTime) {
  CIMXProxyVideoReader r("proxy");
  ASSERT_EQ(Open(r, m_x), 0);
  std::vector<uint8_t> buf(m_x.slotSize + 18);
  auto next = [&]() -> Bytes {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    if (r.GetNextData(&p, uint32_t(buf.size()), &n, nullptr) != 0) return {};
    Bytes b(buf.begin(), buf.begin() + n);
    // The first read after opening carries the header.
    if (b.size() >= 18 && Bytes(b.begin(), b.begin() + 18) == m_x.header) b.erase(b.begin(), b.begin() + 18);
    return b;
  };
  const uint32_t fpu = m_x.framesPerUnit;
  struct Seek {
    uint32_t frame;
    size_t picture;
  };
  // In the first unit two pictures on; a unit on, at its start; the middle of a picture.
  for (const Seek& s : {Seek{25, 2}, Seek{fpu, m_x.slotsPerUnit}, Seek{fpu + 37, m_x.slotsPerUnit + 3}, Seek{0, 0}}) {
    int32_t reached = -1;
    ASSERT_EQ(r.GoToFieldOffset(int32_t(2 * s.frame), &reached), 0) << s.frame;
    EXPECT_EQ(r.PictureIndex(), s.picture % m_x.slotsPerUnit);
    EXPECT_TRUE(next() == m_x.pictures[s.picture]) << s.frame;
  }
  EXPECT_EQ(r.GoToFieldOffset(int32_t(2 * m_x.duration), nullptr), 1);
  // 1.7 s: the nearest frame, then the picture that holds it, whose time is written back.
  double seconds = 1.7;
  ASSERT_EQ(r.GoToTimeOffset(&seconds), 0);
  const size_t picture = size_t(1.7 * m_x.rate + 0.5) / 10;
  EXPECT_NEAR(seconds, PictureTime(picture, r), 1e-9);
  EXPECT_TRUE(next() == m_x.pictures[picture]);
}

TEST_P(IMXProxyReaders, AudioElementsOfEachUnit) {
  CIMXProxyAudioReader r("proxy");
  ASSERT_EQ(Open(r, m_x), 0);
  EXPECT_EQ(r.Selected(), -1);
  std::vector<VrkDataReader::AudioFormat> formats;
  EXPECT_EQ(r.GetAudioFormats(formats), int32_t(r.Channels() * r.Descriptors()));
  ASSERT_EQ(formats.size(), r.Descriptors());
  ASSERT_FALSE(formats.empty());
  EXPECT_EQ(formats[0].sampleRate, 8000);
  EXPECT_EQ(formats[0].formatCode, 6);
  int32_t channels[10] = {};
  EXPECT_EQ(r.GetAudioChannels(channels, 10), 4);
  EXPECT_EQ(channels[7], 2);
  EXPECT_EQ(channels[8], 0);

  const size_t units = m_x.audio.size();
  // The last unit's audio stops at the clip's end, to within a frame of audio.
  const double lastFrames = double(m_x.duration - (units - 1) * m_x.framesPerUnit);
  const double lastWanted = lastFrames / m_x.rate * 16000;
  uint32_t lastBytes = m_x.audioBytes;
  auto expected = [&](size_t u, int element) {
    Bytes b;
    for (int e = 0; e < 4; ++e) {
      if (element >= 0 && e != element) continue;
      const Bytes& v = m_x.audio[u][size_t(e)];
      b.insert(b.end(), v.begin(), v.begin() + (u + 1 == units ? lastBytes : m_x.audioBytes));
    }
    return b;
  };
  std::vector<uint8_t> buf(4 * m_x.audioBytes);
  uint8_t* p = buf.data();
  uint32_t n = 0;
  double t = -1;
  EXPECT_EQ(r.GetNextData(&p, 4 * m_x.audioBytes - 1, &n, &t), kVrkBufferTooSmall);
  EXPECT_EQ(n, 4 * m_x.audioBytes);
  for (size_t u = 0; u < units; ++u) {
    ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 0) << u;
    if (u + 1 == units) {
      ASSERT_EQ(n % 4, 0u);
      lastBytes = n / 4;
      EXPECT_NEAR(double(lastBytes), lastWanted, 16000 / m_x.rate + 1);
    }
    ASSERT_TRUE(Bytes(buf.begin(), buf.begin() + n) == expected(u, -1)) << u;
    EXPECT_NEAR(t, double(u * m_x.framesPerUnit) / r.EditRate(), 1e-9);
  }
  EXPECT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), kVrkNoMoreData);
  for (size_t u = units; u-- > 0;) {
    ASSERT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), 0) << u;
    ASSERT_TRUE(Bytes(buf.begin(), buf.begin() + n) == expected(u, -1)) << u;
  }
  EXPECT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), kVrkNoMoreData);

  // One element alone; a selection out of range changes nothing.
  EXPECT_EQ(r.SelectDataStream(7), -2);
  ASSERT_EQ(r.SelectDataStream(2), 2);
  EXPECT_EQ(r.SelectDataStream(2), 2);
  ASSERT_EQ(r.GoToFieldOffset(int32_t(2 * m_x.framesPerUnit + 3), nullptr), 0);
  ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(Bytes(buf.begin(), buf.begin() + n) == expected(1, 2));
  ASSERT_EQ(r.SelectDataStream(3), 3);
  ASSERT_EQ(r.GoToDataStart(), 0);
  ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(Bytes(buf.begin(), buf.begin() + n) == expected(0, 3));
  ASSERT_EQ(r.SelectDataStream(-1), -1);

  // The clip's end is a position; past it is not.
  EXPECT_EQ(r.GoToFieldOffset(int32_t(2 * m_x.duration), nullptr), 0);
  EXPECT_EQ(r.GoToFieldOffset(int32_t(2 * m_x.duration + 2), nullptr), 1);
  double seconds = double(m_x.framesPerUnit) / r.EditRate() + 0.3;
  ASSERT_EQ(r.GoToTimeOffset(&seconds), 0);
  EXPECT_NEAR(seconds, double(m_x.framesPerUnit) / r.EditRate(), 1e-9);
  ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(Bytes(buf.begin(), buf.begin() + n) == expected(1, -1));
}

INSTANTIATE_TEST_SUITE_P(Rates, IMXProxyReaders, ::testing::ValuesIn(kRates),
                         [](const auto& info) { return info.param.rate[0] == '2' ? "Pal" : "Ntsc"; });

TEST(IMXProxyReadersOpening, AnEditUnitWithoutRoomForTheVideoAreaIsRefused) {
  qvn::testsupport::TempDir dir;
  const std::string src = dir.FileString("plain.mxf");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 10 -c:v mpeg2video -g 1 -f mxf '" + src +
                           "'");
  const std::string bytes = qvn::testsupport::ReadFile(src);
  CIMXProxyVideoReader video("plain");
  EXPECT_EQ(video.Open(new CMemoryFileReader(Bytes(bytes.begin(), bytes.end())), 0), -1);
  CIMXProxyAudioReader audio("plain");
  EXPECT_EQ(audio.Open(new CMemoryFileReader(Bytes(bytes.begin(), bytes.end())), 0), -1);
}

}  // namespace

namespace {

// A clip that ends inside its last unit's second picture: read backward, the
// slots past the clip's end are left out; forward, every stored picture comes.
TEST(IMXProxyReadersEnd, SlotsPastTheClipEndAreLeftOutBackward) {
  qvn::testsupport::TempDir dir;
  const ImxProxy x = imxproxytest::BuildImxProxy(dir, "25", 12, 105);
  CIMXProxyVideoReader r("proxy");
  ASSERT_EQ(Open(r, x), 0);
  std::vector<uint8_t> buf(x.slotSize + 18);
  uint8_t* p = buf.data();
  uint32_t n = 0;
  ASSERT_EQ(r.GoToDataEnd(), 0);
  ASSERT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, nullptr), 0);
  EXPECT_TRUE(Bytes(buf.begin() + 18, buf.begin() + n) == x.pictures[10]);
  ASSERT_EQ(r.GoToFieldOffset(2 * 100, nullptr), 0);
  ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, nullptr), 0);
  EXPECT_TRUE(Bytes(buf.begin(), buf.begin() + n) == x.pictures[10]);
  ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, nullptr), 0);
  EXPECT_TRUE(Bytes(buf.begin(), buf.begin() + n) == x.pictures[11]);
}

}  // namespace

namespace {

// A picture ends at its last byte that is not the 0x7F padding: pictures
// whose own bytes run into 0x7F just before the end, at every length modulo a
// word, and one that fills its slot whole, come out exactly as stored.
TEST(IMXProxyReadersPadding, PictureEndsAtItsLastByteBeforeThePadding) {
  qvn::testsupport::TempDir dir;
  std::vector<Bytes> pictures;
  for (uint32_t k = 0; k < 9; ++k) {
    Bytes p = {0x00, 0x00, 0x01, 0xB3};
    p.insert(p.end(), k, 0x7F);
    p.push_back(0x42);
    pictures.push_back(p);
  }
  Bytes whole = {0x00, 0x00, 0x01, 0xB3};
  whole.insert(whole.end(), 76800 - 5, 0x7F);
  whole.push_back(0x42);
  pictures.push_back(whole);
  Bytes header;
  for (int i = 0; i < 18; ++i) header.push_back(uint8_t(0xA0 + i));
  const ImxProxy x = imxproxytest::BuildImxProxyOf(dir, "25", pictures, header);
  ASSERT_EQ(x.slotSize, 76800u);
  CIMXProxyVideoReader r("proxy");
  ASSERT_EQ(Open(r, x), 0);
  std::vector<uint8_t> buf(x.slotSize + 18);
  uint8_t* p = buf.data();
  uint32_t n = 0;
  for (size_t k = 0; k < pictures.size(); ++k) {
    ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, nullptr), 0) << k;
    const size_t skip = k == 0 ? 18 : 0;
    ASSERT_GE(n, skip) << k;
    EXPECT_TRUE(Bytes(buf.begin() + long(skip), buf.begin() + n) == pictures[k]) << "picture " << k << ", " << n;
  }
}

}  // namespace
