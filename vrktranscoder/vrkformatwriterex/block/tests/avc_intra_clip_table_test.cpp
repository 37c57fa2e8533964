// The clip table of an AVC-Intra or XAVC-Intra clip names the codec that is
// written, even when the clip information came from a source of another codec.
#include <gtest/gtest.h>

#include "toolbox/xmlpp/xmlpp.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"

#include <string>

using namespace blockfile;

namespace {

std::string Element(const std::string& xml, const std::string& name) {
  xmlpp::DomParserPtr parser{new xmlpp::DomParser()};
  parser.parse_memory(xml);
  const auto* e = dynamic_cast<const xmlpp::Element*>(parser->document->find_first("/DADEVIVAVOD/" + name));
  return e ? e->get_text() : "<none>";
}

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
      {18, 3, 1080, 1440, "16", "50"},   // XAVC-Intra 50, 1080i25
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    Sandbox box;
    BaseAVCIntraVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
    // As loaded from the metadata of a ProRes source.
    w.Info().m_nVideoCodec = 6;
    w.Info().m_nProResKind = 2;
    w.Info().m_nCompressionType = c.codec;
    ASSERT_EQ(w.Open(box.File("avci.mxf")), 0);
    WriterInit init = ImxInit(8);
    init.videoSystem = c.system;
    init.startTimecode = CTimeCode(10, 0, 0, 0, false, c.system == 3 ? VrkTbx::VS_PAL : VrkTbx::VS_FIELD_PAL);
    init.width = c.width;
    init.height = c.height;
    init.bitRate = 100000000;
    ASSERT_EQ(w.Initialize(init), 0);
    const std::string xml = w.Info().BuildServerClipXml(static_cast<std::uint32_t>(c.width),
                                                        static_cast<std::uint32_t>(c.height), false, "000113A.CLP");
    EXPECT_EQ(Element(xml, "VIDEOCOMPRESSIONTYPE"), c.type) << xml;
    EXPECT_EQ(Element(xml, "VIDEOCOMPRESSIONRATE"), c.rate);
    // The table reader takes XAVC-Intra types one code further on, so only
    // AVC-Intra is read back here.
    if (c.codec < 15) {
      VrkMXFInfoEx back;
      ASSERT_TRUE(VrkMXFInfoEx::LoadFromCClipXmlString(xml, back));
      EXPECT_EQ(back.m_nVideoCodec, c.codec);
    }
    w.CloseWriter();
  }
}

}  // namespace
