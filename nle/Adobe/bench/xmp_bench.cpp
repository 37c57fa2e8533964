// CreateXMPPacket for a clip with 100 logs, and the same packet (its fields,
// one keyword, the track and 100 markers) built and serialised with exempi
// directly. The helper's cost over the direct build is the ratio of the two
// (target 1.5).
#include <benchmark/benchmark.h>
#include <exempi/xmp.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "jobs/metadata/clipinfo/VrkMXFInfoEx.h"
#include "nle/Adobe/XmpHelper.h"
#include "nle/FCP/tests/ClipInfoFixture.h"

namespace {

constexpr int kMarkers = 100;
constexpr const char* kVrk = "http://www.vrksystems.example/XMP/";
constexpr const char* kDm = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

VrkMXFInfoEx Clip() {
  std::string logs;
  char tc[16];
  for (int i = 0; i < kMarkers; ++i) {
    std::snprintf(tc, sizeof tc, "10:00:%02d:%02d", i / 25, i % 25);
    logs += "<Log GUID='g" + std::to_string(i) + "'><TC>" + tc + "</TC><Description>marker " + std::to_string(i) +
            "</Description></Log>";
  }
  return nle_test::ClipWithInfos("<Other_Clip_Infos><Owner>ed</Owner><Keywords><Keyword Type='Sport'>goal</Keyword>"
                                 "</Keywords><Logs>" + logs + "</Logs></Other_Clip_Infos>",
                                 3, 1800000, 1810000);
}

void BM_PacketThroughHelper(benchmark::State& state) {
  const VrkMXFInfoEx info = Clip();
  std::size_t bytes = 0;
  for (auto _ : state) bytes += CVrkNLEAdobeXMPHelper::CreateXMPPacket(info, false).size();
  benchmark::DoNotOptimize(bytes);
}

void BM_PacketWithExempi(benchmark::State& state) {
  xmp_init();
  XmpStringPtr prefix = xmp_string_new();
  xmp_register_namespace(kVrk, "VRK", prefix);
  xmp_register_namespace(kDm, "xmpDM", prefix);
  std::size_t bytes = 0;
  for (auto _ : state) {
    XmpPtr xmp = xmp_new_empty();
    for (int f = 0; f < 20; ++f) xmp_set_property(xmp, kVrk, ("Field" + std::to_string(f)).c_str(), "value", 0);
    xmp_append_array_item(xmp, kVrk, "Sport", XMP_PROP_ARRAY_IS_ORDERED, "goal", 0);
    xmp_append_array_item(xmp, kDm, "Tracks", XMP_PROP_VALUE_IS_ARRAY, nullptr, XMP_PROP_VALUE_IS_STRUCT);
    xmp_set_property(xmp, kDm, "Tracks[last()]/xmpDM:trackName", "Comment", 0);
    xmp_set_property(xmp, kDm, "Tracks[last()]/xmpDM:trackType", "Comment", 0);
    xmp_set_property(xmp, kDm, "Tracks[last()]/xmpDM:frameRate", "f25", 0);
    for (int i = 0; i < kMarkers; ++i) {
      xmp_append_array_item(xmp, kDm, "Tracks[last()]/xmpDM:markers", XMP_PROP_ARRAY_IS_ORDERED, nullptr,
                            XMP_PROP_VALUE_IS_STRUCT);
      xmp_set_property_int32(xmp, kDm, "Tracks[last()]/xmpDM:markers[last()]/xmpDM:startTime", i, 0);
      xmp_set_property(xmp, kDm, "Tracks[last()]/xmpDM:markers[last()]/xmpDM:comment",
                       ("marker " + std::to_string(i)).c_str(), 0);
      xmp_set_property(xmp, kDm, "Tracks[last()]/xmpDM:markers[last()]/xmpDM:name",
                       ("g" + std::to_string(i)).c_str(), 0);
    }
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

BENCHMARK(BM_PacketThroughHelper)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PacketWithExempi)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
