#include <gtest/gtest.h>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/MjpegFieldFixture.h"

#include <cstring>

using namespace blockfile;

namespace {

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
