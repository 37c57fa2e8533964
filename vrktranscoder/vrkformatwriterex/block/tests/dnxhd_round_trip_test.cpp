/*
 * Encodes an interlaced DNxHD stream with ffmpeg, writes it frame by frame into a block file, and
 * reads it back field by field through the format handler. The stored fields are shorter than the
 * encoded ones, so each is padded again and must then equal the matching part of the source
 * stream. The field size probed from the first header drives all the offsets.
 */
#include <gtest/gtest.h>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"

#include <cstring>

using qvn::media::MediaFile;

using namespace blockfile;

namespace {

TEST(DnxhdBlockRoundTrip, StandardInterlacedFramesComeBackAsStoredFieldsThatPadToTheSource) {
  Sandbox box;
  const std::string source = box.File("source.dnxhd");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 6 -c:v dnxhd -b:v 120M "
                           "-pix_fmt yuv422p -flags +ildct+ilme -f rawvideo " + source);
  const std::string bytes = qvn::testsupport::ReadFile(source);
  ASSERT_FALSE(bytes.empty());
  CDNxHDFieldPadding probe;
  ASSERT_TRUE(probe.ReadFrameHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  const std::size_t field = static_cast<std::size_t>(probe.FrameInfo().fieldSize);
  ASSERT_GT(field, 0u);
  // Two equal fields make a frame, so the stream must divide evenly; six frames give twelve
  // fields.
  ASSERT_EQ(bytes.size() % (2 * field), 0u);
  const std::size_t fields = bytes.size() / field;

  const std::string path = box.File("dnxhd.mxf");
  {
    BaseDNxHDVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
    ASSERT_EQ(w.Open(path), 0);
    WriterInit init = ImxInit(0);
    init.width = 1920;
    init.height = 1080;
    init.bitRate = 120000000;
    ASSERT_EQ(w.Initialize(init), 0);
    for (std::size_t at = 0; at < bytes.size(); at += 2 * field)
      ASSERT_EQ(w.WriteVideoFrame(reinterpret_cast<const std::uint8_t*>(bytes.data() + at),
                                  static_cast<std::uint32_t>(2 * field), nullptr, 0, 0),
                0);
    w.CloseWriter();
  }
  CFormatVrkHandler h(MediaFile::kVrkImx, 0);
  // The probe answers false for every path, so the handler reads the finished file without
  // consulting anything outside the test.
  h.SetWriterProbe([](const std::string&) { return false; });
  ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  ASSERT_EQ(h.InitVrkData(&info, nullptr, nullptr, true, nullptr), 0);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 5);
  CDNxHDFieldPadding pad;
  // The spare 4096 bytes leave room beyond one field, and the whole size is passed on as the
  // capacity.
  std::vector<std::uint8_t> restored(field + 4096);
  for (std::size_t i = 0; i < fields; ++i) {
    SCOPED_TRACE(i);
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    std::uint8_t* data = nullptr;
    ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
    const std::size_t stored = static_cast<std::size_t>(vi[0].nSize);
    ASSERT_LT(stored, field) << "stored without its padding";
    // Stored lengths vary, so the rest of a longer field would otherwise remain behind a shorter
    // one.
    std::fill(restored.begin(), restored.end(), 0);
    std::memcpy(restored.data(), data, stored);
    // PAD was never given a header here, so it has to find the full size from the stored bytes. It
    // fills the padding in place, which the comparison of the whole field then covers.
    ASSERT_EQ(pad.GetFieldPadding(restored.data(), stored, restored.size()), static_cast<std::int32_t>(field));
    EXPECT_EQ(0, std::memcmp(restored.data(), bytes.data() + i * field, field));
  }
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  std::uint8_t* data = nullptr;
  // A further read must fail, which shows that no extra element was stored.
  EXPECT_NE(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
}

}  // namespace
