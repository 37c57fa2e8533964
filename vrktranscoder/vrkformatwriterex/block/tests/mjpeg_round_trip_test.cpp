#include <gtest/gtest.h>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"

#include <cstring>

using namespace blockfile;

namespace {

// A server M-JPEG field: a private data block, then a JPEG with the combined
// quantisation table, a frame header of WIDTH x LINES and scan bytes.
Bytes JpegField(std::uint32_t n, std::uint16_t width, std::uint16_t lines) {
  Bytes b(128, 0);
  b[0] = 0xFF, b[1] = 0xFE, b[2] = 0xFD, b[3] = 0xFC, b[7] = 1;  // one 128-byte unit
  const Bytes q = Pattern(128, n);
  const std::uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x84, 0x00};
  b.insert(b.end(), head, head + sizeof head);
  b.insert(b.end(), q.begin(), q.begin() + 64);
  b.push_back(0x01);
  b.insert(b.end(), q.begin() + 64, q.end());
  const std::uint8_t sof[] = {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<std::uint8_t>(lines >> 8),
                              static_cast<std::uint8_t>(lines), static_cast<std::uint8_t>(width >> 8),
                              static_cast<std::uint8_t>(width), 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1};
  b.insert(b.end(), sof, sof + sizeof sof);
  const Bytes scan = Pattern(40000 + 64 * (n % 7) - 19 - 128, n + 99);
  b.insert(b.end(), scan.begin(), scan.end());
  b.push_back(0xFF);
  b.push_back(0xD9);
  b.resize((b.size() + 7) / 8 * 8, 0xEE);  // the table block stores sizes in 8-byte units
  return b;
}

std::shared_ptr<zok::ISampleContainer> TwoFields(const Bytes& f0, const Bytes& f1, const Bytes& a0, const Bytes& a1,
                                                 std::int64_t field) {
  static const auto video = Track(zok::kContentVideo, 1);
  static const auto audio = Track(zok::kContentAudio, 4);
  auto c = zok::CreateSampleContainer();
  const Bytes* fields[2] = {&f0, &f1};
  const Bytes* audios[2] = {&a0, &a1};
  for (int k = 0; k < 2; ++k) {
    auto vp = std::make_shared<zok::MJPEGVideoParameters>();
    vp->SetCodecVariant(static_cast<zok::CodecVariant>(1));
    vp->SetScanMode(zok::scan_mode_Interlaced);
    vp->SetPictureStructure(k == 0 ? zok::picture_structure_FirstField : zok::picture_structure_SecondField);
    c->AddSample(zok::CreateVideoSample(vp, zok::CreateChannelInfo(video, {0}),
                                        zok::CreateBuffer(fields[k]->data(), static_cast<std::uint32_t>(fields[k]->size())),
                                        zok::TimeLimits(field + k, 1, 50, 1)));
    c->AddSample(zok::CreateAudioSample(std::make_shared<zok::OvxAudioParameters>(), zok::CreateChannelInfo(audio, {}),
                                        zok::CreateBuffer(audios[k]->data(), static_cast<std::uint32_t>(audios[k]->size())),
                                        zok::TimeLimits(field + k, 1, 50, 1)));
  }
  return c;
}

TEST(MjpegBlockRoundTrip, ServerFieldsWithPrivateDataComeBackByteIdentical) {
  for (bool bavd : {false, true}) {
    SCOPED_TRACE(bavd ? "BAVD blocks" : "table blocks");
    Sandbox box;
    const std::string path = box.File("mjpeg.mxf");
    const int frames = 70;
    std::vector<Bytes> fields, audio;
    for (int i = 0; i < 2 * frames; ++i) {
      fields.push_back(JpegField(static_cast<std::uint32_t>(i), 720, 288));
      audio.push_back(AudioField(4, 2944, 960, static_cast<std::uint32_t>(i)));
    }
    {
      BaseMjpegVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, bavd);
      ASSERT_EQ(w.Open(path), 0);
      WriterInit init = ImxInit(4);
      init.height = 576;
      init.bitRate = 24000000;
      ASSERT_EQ(w.Initialize(init), 0);
      for (int i = 0; i < frames; ++i)
        ASSERT_EQ(w.WriteFrame(TwoFields(fields[2 * i], fields[2 * i + 1], audio[2 * i], audio[2 * i + 1], 2 * i)), 0)
            << i;
      w.CloseWriter();
    }
    CFormatVrkHandler h(31, 2);
    h.SetWriterProbe([](const std::string&) { return false; });
    ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx info;
    int fieldsPerFrame = 0;
    ASSERT_EQ(h.InitVrkData(&info, &fieldsPerFrame, nullptr, true, nullptr), 0);
    EXPECT_EQ(info.m_nVideoCodec, 1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      SCOPED_TRACE(i);
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      std::uint8_t* data = nullptr;
      ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
      ASSERT_EQ(static_cast<std::size_t>(vi[0].nSize), fields[i].size());
      ASSERT_EQ(0, std::memcmp(data, fields[i].data(), fields[i].size()));
      EXPECT_EQ(vi[0].nWidth, 720);
      BlockAudioInfo* ai = nullptr;
      ASSERT_EQ(h.GetNextAudioData(&count, &ai, &data), 0);
      ASSERT_EQ(count, 1);
      ASSERT_EQ(0, std::memcmp(data, audio[i].data(), audio[i].size()));
    }
  }
}

}  // namespace
