// The clip table of a block clip names the codec that is written, even when
// the clip information came from a source of another codec.
#include <gtest/gtest.h>

#include "toolbox/xmlpp/xmlpp.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"

#include <memory>
#include <string>

using namespace blockfile;

namespace {

std::string Element(const std::string& xml, const std::string& name) {
  xmlpp::DomParserPtr parser{new xmlpp::DomParser()};
  parser.parse_memory(xml);
  const auto* e = dynamic_cast<const xmlpp::Element*>(parser->document->find_first("/DADEVIVAVOD/" + name));
  return e ? e->get_text() : "<none>";
}

// Each row opens a writer whose clip information disagrees with itself, builds the clip XML
// without writing a frame, and loads that XML again. The type in the XML is not the codec code:
// AVC-Intra rows are one lower (11 gives "10") and XAVC-Intra rows two lower (16 gives "14"), so a
// new row needs both numbers.
TEST(AvcIntraClipTable, NamesTheWrittenCodecNotTheSourceOne) {
  const struct {
    int codec;  // the writer's video format code
    int system, height, width;
    const char* type;  // VIDEOCOMPRESSIONTYPE
    const char* rate;  // VIDEOCOMPRESSIONRATE
  } cases[] = {
      {11, 3, 1080, 1920, "10", "111"},  // AVC-Intra 100, 1080i25
      {10, 6, 1080, 1920, "9", "222"},   // AVC-Intra 100, 1080p50
      {10, 6, 720, 1280, "9", "111"},    // AVC-Intra 100, 720p50
      {13, 3, 1080, 1440, "12", "50"},   // AVC-Intra 50, 1080i25
      {12, 6, 720, 960, "11", "50"},     // AVC-Intra 50, 720p50
      {16, 3, 1080, 1920, "14", "111"},  // XAVC-Intra 100, 1080i25
      {15, 6, 1080, 1920, "13", "222"},  // XAVC-Intra 100, 1080p50
      {18, 3, 1080, 1440, "16", "50"},   // XAVC-Intra 50, 1080i25
      {17, 6, 1080, 1440, "15", "50"},   // XAVC-Intra 50, 1080p50
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    Sandbox box;
    BaseAVCIntraVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
    // As loaded from the metadata of a ProRes source.
    w.Info().m_nVideoCodec = qvn::media::OvxVideoCodecOf(6);
    w.Info().m_nProResKind = 2;
    // m_nVideoCodec still says 6 while this field holds the row's code. The expected XML follows
    // this field, so the stale codec and ProRes kind must not reach the clip table.
    w.Info().m_nCompressionType = c.codec;
    ASSERT_EQ(w.Open(box.File("avci.mxf")), 0);
    WriterInit init = ImxInit(8);
    init.videoSystem = c.system;
    init.startTimecode = CTimeCode(10, 0, 0, 0, false, c.system == 3 ? VrkTbx::VS_PAL : VrkTbx::VS_FIELD_PAL);
    init.width = c.width;
    init.height = c.height;
    // The same figure serves every row, so the expected rates "50", "111" and "222" cannot be this
    // value passed through.
    init.bitRate = 100000000;
    ASSERT_EQ(w.Initialize(init), 0);
    const std::string xml = w.Info().BuildServerClipXml(static_cast<std::uint32_t>(c.width),
                                                        static_cast<std::uint32_t>(c.height), false, "000113A.CLP");
    EXPECT_EQ(Element(xml, "VIDEOCOMPRESSIONTYPE"), c.type) << xml;
    EXPECT_EQ(Element(xml, "VIDEOCOMPRESSIONRATE"), c.rate);
    // Loading the XML has to turn the type back into the code the row started from, for example
    // "12" into 13.
    VrkMXFInfoEx back;
    ASSERT_TRUE(VrkMXFInfoEx::LoadFromCClipXmlString(xml, back));
    EXPECT_EQ(qvn::media::Code(back.m_nVideoCodec), c.codec);
    w.CloseWriter();
  }
}

// The other codec writers, over clip information loaded from an AVC-Intra
// 100 source; a codec of the writer's own family, as an encoder sets it, is
// kept.
TEST(CodecClipTable, EachWriterNamesItsOwnCodec) {
  enum Kind { kProRes, kDnxhd, kMjpeg, kImx, kDvcpro };
  const struct {
    Kind kind;
    const char* name;
    // Goes into both codec fields of the clip information before Open. In nine rows it is 11,
    // which belongs to none of these writers; the last row uses 7, which the DVCPRO writer keeps.
    int sourceCodec;
    int system, width, height;
    // Passed on as codecFlags. Only the server layout row sets it: with 4, HD M-JPEG is named "0"
    // and comes back as 2, while the same picture size with 0 is named "1" and comes back as 1.
    std::uint32_t flags;
    const char* type;  // VIDEOCOMPRESSIONTYPE
    int codecBack;
  } cases[] = {
      {kProRes, "ProRes 1080i", 11, 3, 1920, 1080, 0, "5", 6},
      {kDnxhd, "DNxHD 1080i", 11, 3, 1920, 1080, 0, "4", 5},
      {kMjpeg, "M-JPEG SD", 11, 3, 720, 576, 0, "0", 1},
      {kMjpeg, "M-JPEG HD one band", 11, 3, 1920, 1080, 0, "1", 1},
      {kMjpeg, "M-JPEG HD server layout", 11, 3, 1920, 1080, 4, "0", 2},
      {kImx, "IMX 50", 11, 3, 720, 608, 0, "3", 4},
      {kDvcpro, "DVCPRO 50", 11, 3, 720, 576, 0, "8", 9},
      {kDvcpro, "DVCPRO HD 720p", 11, 6, 1280, 720, 0, "6", 7},
      {kDvcpro, "DVCPRO HD 1080i", 11, 3, 1920, 1080, 0, "7", 8},
      {kDvcpro, "DVCPRO HD 1080, the encoder's code", 7, 3, 1920, 1080, 0, "6", 7},
  };
  // The last two rows differ only in the source codec: 1920x1080 in system 3 gives type "7" from
  // source 11, but "6" when the information already says 7.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    // The writers are different template instances, so the steps below go through their common
    // base. Declared after the sandbox, the writer is destroyed before it.
    std::unique_ptr<CVrkMxfFormatWriter> w;
    switch (c.kind) {
      case kProRes: w = std::make_unique<BaseProResVrkWriter<CVrkMxfFormatWriter>>(nullptr, nullptr, true); break;
      case kDnxhd: w = std::make_unique<BaseDNxHDVrkWriter<CVrkMxfFormatWriter>>(nullptr, nullptr, true); break;
      case kMjpeg: w = std::make_unique<BaseMjpegVrkWriter<CVrkMxfFormatWriter>>(nullptr, nullptr, true); break;
      case kImx: w = std::make_unique<BaseIMXVrkWriter<CVrkMxfFormatWriter>>(nullptr, nullptr, true); break;
      case kDvcpro: w = std::make_unique<BaseDVCProVrkWriter<CVrkMxfFormatWriter>>(nullptr, nullptr, true); break;
    }
    w->Info().m_nVideoCodec = qvn::media::OvxVideoCodecOf(c.sourceCodec);
    w->Info().m_nCompressionType = c.sourceCodec;
    ASSERT_EQ(w->Open(box.File("clip.mxf")), 0);
    WriterInit init = ImxInit(8);
    init.videoSystem = c.system;
    // The timecode has to be counted in the row's own system: 3 goes with VS_PAL, 6 with
    // VS_FIELD_PAL.
    init.startTimecode = CTimeCode(10, 0, 0, 0, false, c.system == 3 ? VrkTbx::VS_PAL : VrkTbx::VS_FIELD_PAL);
    init.width = c.width;
    init.height = c.height;
    init.codecFlags = c.flags;
    init.bitRate = 100000000;
    ASSERT_EQ(w->Initialize(init), 0);
    const std::string xml = w->Info().BuildServerClipXml(static_cast<std::uint32_t>(c.width),
                                                         static_cast<std::uint32_t>(c.height), false, "000114A.CLP");
    EXPECT_EQ(Element(xml, "VIDEOCOMPRESSIONTYPE"), c.type) << xml;
    VrkMXFInfoEx back;
    ASSERT_TRUE(VrkMXFInfoEx::LoadFromCClipXmlString(xml, back));
    EXPECT_EQ(qvn::media::Code(back.m_nVideoCodec), c.codecBack);
    w->CloseWriter();
  }
}

}  // namespace
