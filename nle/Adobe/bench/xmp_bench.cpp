// CreateXMPPacket for a clip with 100 logs, and the same packet built and
// serialised with exempi directly: the product's fields, keyword arrays and
// user fields as the helper's own packet holds them (read once, before the
// timing), the comment track and its 100 markers. The helper's cost over
// the direct build is the ratio of the two (target 1.5).
#include <benchmark/benchmark.h>
#include <exempi/xmp.h>
#include <log4cxx/logger.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "nle/Adobe/XmpHelper.h"
#include "nle/FCP/tests/ClipInfoFixture.h"

namespace {

// Used by both Clip and the direct build's marker loop, so the two packets carry the same number
// of markers and their times stay comparable.
constexpr int kMarkers = 100;
// Has to be the namespace the helper writes its product fields under. ProductLeaves walks this
// schema alone, so with another value it would find no leaves and the direct build would be timed
// without the fields.
constexpr const char* kVrk = "http://www.vrksystems.example/XMP/";
constexpr const char* kDm = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

VrkMXFInfoEx Clip() {
  std::string logs;
  char tc[16];
  for (int i = 0; i < kMarkers; ++i) {
    // Counts 25 frames to the second, so marker 0 is at 10:00:00:00 and marker 99 at 10:00:03:24.
    // The text takes 11 characters and a terminator, which fits the buffer.
    std::snprintf(tc, sizeof tc, "10:00:%02d:%02d", i / 25, i % 25);
    logs += "<Log GUID='g" + std::to_string(i) + "'><TC>" + tc + "</TC><Description>marker " + std::to_string(i) +
            "</Description></Log>";
  }
  return nle_test::ClipWithInfos("<Other_Clip_Infos><Owner>ed</Owner><Keywords><Keyword Type='Sport'>goal</Keyword>"
                                 "<Keyword Type='Team'>blue</Keyword></Keywords><UserFields><UserField Header='Cam'>"
                                 "A</UserField></UserFields><Logs>" + logs + "</Logs></Other_Clip_Infos>",
                                 3, 1800000, 1810000);
}

// The product-namespace leaves of a packet, in order: ("Owner", "ed"),
// ("Sport[1]", "goal"), ...
std::vector<std::pair<std::string, std::string>> ProductLeaves(const std::string& packet) {
  std::vector<std::pair<std::string, std::string>> leaves;
  XmpPtr xmp = xmp_new(packet.data(), packet.size());
  // With no property name given, the walk covers the whole schema. Leaf nodes leave out the array
  // containers, so an array shows up only through its items, such as "VRK:Sport[1]".
  XmpIteratorPtr it = xmp_iterator_new(xmp, kVrk, nullptr, XMP_ITER_JUSTLEAFNODES);
  XmpStringPtr schema = xmp_string_new(), name = xmp_string_new(), value = xmp_string_new();
  uint32_t options = 0;
  while (xmp_iterator_next(it, schema, name, value, &options)) {
    // Copied at once because the next step of the iterator writes into the same string objects.
    std::string path = xmp_string_cstr(name);
    if (path.rfind("VRK:", 0) == 0) leaves.emplace_back(path.substr(4), xmp_string_cstr(value));
  }
  xmp_string_free(schema);
  xmp_string_free(name);
  xmp_string_free(value);
  xmp_iterator_free(it);
  xmp_free(xmp);
  return leaves;
}

void BM_PacketThroughHelper(benchmark::State& state) {
  // The clip is built before the loop, so putting together its 100 logs is not part of the time.
  const VrkMXFInfoEx info = Clip();
  std::size_t bytes = 0;
  // The sizes are summed and handed to DoNotOptimize so that the packets count as used.
  for (auto _ : state) bytes += CVrkNLEAdobeXMPHelper::CreateXMPPacket(info, false).size();
  benchmark::DoNotOptimize(bytes);
}

void BM_PacketWithExempi(benchmark::State& state) {
  xmp_init();
  // A complete helper packet is made here, ahead of the loop, only to learn the field names and
  // values.
  const auto leaves = ProductLeaves(CVrkNLEAdobeXMPHelper::CreateXMPPacket(Clip(), false));
  state.counters["fields"] = static_cast<double>(leaves.size());
  XmpStringPtr prefix = xmp_string_new();
  // Both namespaces must be registered before the loop: properties are set by namespace, and the
  // paths below use the "xmpDM:" prefix. The string only receives the registered prefix and is not
  // read.
  xmp_register_namespace(kVrk, "VRK", prefix);
  xmp_register_namespace(kDm, "xmpDM", prefix);
  std::size_t bytes = 0;
  for (auto _ : state) {
    XmpPtr xmp = xmp_new_empty();
    for (const auto& [name, value] : leaves) {
      // "Sport[1]" has its bracket at 5 and is appended to the array "Sport"; "Owner" has none and
      // is set as a simple property. Appending keeps the items in order because the leaves come in
      // packet order.
      const std::size_t bracket = name.find('[');
      if (bracket == std::string::npos)
        xmp_set_property(xmp, kVrk, name.c_str(), value.c_str(), 0);
      else
        xmp_append_array_item(xmp, kVrk, name.substr(0, bracket).c_str(), XMP_PROP_ARRAY_IS_ORDERED, value.c_str(),
                              0);
    }
    // The item is appended without a value, as an empty structure. The paths that follow reach it
    // as Tracks[last()].
    xmp_append_array_item(xmp, kDm, "Tracks", XMP_PROP_VALUE_IS_ARRAY, nullptr, XMP_PROP_VALUE_IS_STRUCT);
    xmp_set_property(xmp, kDm, "Tracks[last()]/xmpDM:trackName", "Comment", 0);
    xmp_set_property(xmp, kDm, "Tracks[last()]/xmpDM:trackType", "Comment", 0);
    xmp_set_property(xmp, kDm, "Tracks[last()]/xmpDM:frameRate", "f25", 0);
    for (int i = 0; i < kMarkers; ++i) {
      // Each append makes the new marker the last one, so the append has to come before the three
      // settings that address markers[last()].
      xmp_append_array_item(xmp, kDm, "Tracks[last()]/xmpDM:markers", XMP_PROP_ARRAY_IS_ORDERED, nullptr,
                            XMP_PROP_VALUE_IS_STRUCT);
      xmp_set_property_int32(xmp, kDm, "Tracks[last()]/xmpDM:markers[last()]/xmpDM:startTime", i, 0);
      xmp_set_property(xmp, kDm, "Tracks[last()]/xmpDM:markers[last()]/xmpDM:comment",
                       ("marker " + std::to_string(i)).c_str(), 0);
      xmp_set_property(xmp, kDm, "Tracks[last()]/xmpDM:markers[last()]/xmpDM:name",
                       ("g" + std::to_string(i)).c_str(), 0);
    }
    // Serialising and freeing belong to the measured work, since the helper also returns finished
    // text.
    XmpStringPtr buffer = xmp_string_new();
    xmp_serialize(xmp, buffer, 0x80, 0);
    bytes += std::strlen(xmp_string_cstr(buffer));
    xmp_string_free(buffer);
    xmp_free(xmp);
  }
  benchmark::DoNotOptimize(bytes);
  xmp_string_free(prefix);
  xmp_terminate();
}

// Both results are shown in the same unit so that their ratio can be read off directly.
BENCHMARK(BM_PacketThroughHelper)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PacketWithExempi)->Unit(benchmark::kMicrosecond);

}  // namespace

// The program logs at its configured level; the packet's cost is measured
// without the test build's default (everything) going nowhere.
int main(int argc, char** argv) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
