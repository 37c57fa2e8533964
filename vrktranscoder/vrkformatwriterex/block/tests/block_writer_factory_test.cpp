/*
 * Asks CreateWriterByCodec for writers and checks which class and file format come back, without
 * opening a file. The configuration's wrapper selects local block files or server clips, and the
 * material id shows that the clip information reached the writer.
 */
#include <gtest/gtest.h>

#include "vrktranscoder/vrkformatwriterex/block/OvxFtpXDCAMHDWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

using namespace blockfile;

namespace {

TEST(BlockWriterFactory, LocalBlockFilesAreBuiltByCodecWithTheBlockLayoutOfTheConfiguration) {
  Sandbox box;
  struct Case {
    std::int32_t codec;
    std::uint8_t layout;
    int fileFormat;
  };
  // For codec 4 the layout decides: 2 gives file format 5 and 8 gives 7. Codec 1 with layout 2
  // also gives 5.
  for (const Case& c : {Case{4, 2, 5}, Case{4, 8, 7}, Case{1, 2, 5}}) {
    SCOPED_TRACE(c.codec);
    FrameFormatWriterConfig config;
    config.wrapper = qvn::media::WrapperType::kVrkMxf;
    config.blockLayout = c.layout;
    VrkMXFInfoEx info;
    info.SetMaterialId("MATER001");
    auto writer = FrameFormatWriter::CreateWriterByCodec(qvn::media::OvxVideoCodecOf(c.codec), config, &info, DefaultWriterConstructors());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->GetFileFormat(), c.fileFormat);
    auto* block = dynamic_cast<CVrkMxfFormatWriter*>(writer.get());
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block->Info().m_szMaterialId, "MATER001") << "the writer starts from the clip information";
  }
}

TEST(BlockWriterFactory, XdcamHdOverTheServerWrapperIsTheGopServerWriter) {
  Sandbox box;
  FrameFormatWriterConfig config;
  config.wrapper = qvn::media::WrapperType::kServerClip;
  VrkMXFInfoEx info;
  info.SetMaterialId("MATER031");
  auto writer = FrameFormatWriter::CreateWriterByCodec(qvn::media::OvxVideoCodec::kXdcamHd, config, &info, DefaultWriterConstructors());
  ASSERT_NE(writer, nullptr);
  // The cast proves the concrete class, and it must succeed before Info can be read through it.
  auto* xdcam = dynamic_cast<COvxFtpXDCAMHDWriter*>(writer.get());
  ASSERT_NE(xdcam, nullptr);
  EXPECT_STREQ(xdcam->Info().m_szMaterialId, "MATER031");
}

}  // namespace
