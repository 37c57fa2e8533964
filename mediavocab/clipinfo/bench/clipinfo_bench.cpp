// Loading and saving a 100-clip clip metadata document against a bare parse
// and write of the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "toolbox/xmlpp/xmlpp.h"

namespace {

// Serializes one clip and repeats its text, so the document has the serializer's own layout.
std::string HundredClips() {
  VrkMXFInfoEx info("Bench");
  info.SetMaterialId("MAT00001");
  info.m_nVideoSystem = 3;
  info.m_nVideoStandard = 4;
  info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(6);
  info.m_nProResKind = 2;
  info.m_nIn = 1000;
  info.m_nOut = 90000;
  info.m_szOtherClipInfosXml = "<Other_Clip_Infos><AssetGUID>11111111-2222-3333-4444-555555555555</AssetGUID>"
                               "</Other_Clip_Infos>";
  VrkMXFClipInfo clip;
  clip.SetUmId("UMID0001");
  clip.m_nShortIn = 1100;
  clip.m_nShortOut = 8000;
  clip.m_nTcSystem = 3;
  info.AddClipInfo(clip);
  const std::string one = CVrkXmlSerializer::ToText(*CVrkXmlSerializer::Serialize(info, "", -1));
  // The search text includes the indentation of the formatted output: four spaces before the clip,
  // two before the closing tag. If the layout changes, find gives npos and substr throws.
  const std::size_t a = one.find("    <Clip>"), b = one.find("  </Clips_Infos>");
  std::string clips;
  for (int i = 0; i < 100; ++i) {
    std::string c = one.substr(a, b - a);
    const std::string id = "UMID" + std::to_string(1000 + i);
    // The new ID has eight characters like the old one, UMID1000 to UMID1099, and only its first
    // occurrence in the clip text is replaced.
    c.replace(c.find("UMID0001"), 8, id);
    clips += c;
  }
  return one.substr(0, a) + clips + one.substr(b);
}

const std::string& Doc() {
  // Built at the first call and kept, so both benchmarks work on the same bytes.
  static const std::string doc = HundredClips();
  return doc;
}

void BM_LoadAndSave(benchmark::State& state) {
  for (auto _ : state) {
    VrkMXFInfoEx info;
    // UMID1099 is the ID of the last of the hundred clips (1000 + 99).
    VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(0, "UMID1099", Doc(), info);
    benchmark::DoNotOptimize(CVrkXmlSerializer::ToText(*CVrkXmlSerializer::Serialize(info, "", -1)));
  }
  // Counts the input bytes, not the text written, as the bare benchmark does, which keeps the two
  // rates comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Doc().size()));
}
BENCHMARK(BM_LoadAndSave);

// The reference: the same bytes parsed and written by the XML library alone.
void BM_BareParseAndWrite(benchmark::State& state) {
  for (auto _ : state) {
    xmlpp::DomParserPtr parser(new xmlpp::DomParser());
    parser.parse_memory(Doc());
    benchmark::DoNotOptimize(parser->document->write_to_string_formatted());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Doc().size()));
}
BENCHMARK(BM_BareParseAndWrite);

}  // namespace
