#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/fuzz_scratch.h"
#include "writers/avid/AvidOPAtomWriterLibMXF.h"
#include "writers/avid/common/Umid.h"

// Arbitrary frames for each codec type: the first byte picks the type and
// the frame count, the rest is cut into frames. Nothing crashes, and a write
// either succeeds or reports.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const int types[] = {0, 1, 4, 5, 8, 9, 11, 13, 20, 21, 31};
  static const struct {
    int vs, width, height, bitRate;
  } rasters[] = {{3, 720, 576, 30000000}, {3, 352, 288, 50000000}, {3, 1920, 1080, 120000000}, {6, 1280, 720, 185000000}};
  const int type = types[data[0] % (sizeof types / sizeof types[0])];
  const auto& r = rasters[(data[0] >> 4) % 4];
  const std::string folder = qvn::testsupport::FuzzScratchFolder("avid-frames");
  CAvidOPAtomWriterLibMXF w(qvn::media::OvxVideoCodecOf(type), 1, data[1] & 1 ? 24 : 16);
  // The UMIDs are given: a fresh one waits 16 ms for the machine-wide clock,
  // most of an input's time, and the frames do not depend on them.
  static const std::string config = [] {
    auto umid = [] { return qvn::avid::FormatUmid(qvn::avid::MakeUmidSample()); };
    return "<VrkBlockWriterCfg><OPAtomProjectName>p</OPAtomProjectName><OPAtomTapeName>t</OPAtomTapeName>"
           "<OPAtomTapeUMID>" + umid() + "</OPAtomTapeUMID><OPAtomMaterialUMID>" + umid() +
           "</OPAtomMaterialUMID><VideoUMIDs><OPAtomVideoUMID1>" + umid() +
           "</OPAtomVideoUMID1></VideoUMIDs><AudioUMIDs><OPAtomAudioUMID1>" + umid() +
           "</OPAtomAudioUMID1></AudioUMIDs></VrkBlockWriterCfg>";
  }();
  w.ConfigWriter(config.c_str(), nullptr);
  w.Open(folder + "/clip.mxf");
  WriterInit init;
  init.videoSystem = static_cast<uint8_t>(r.vs);
  init.width = r.width;
  init.height = r.height;
  init.progressive = r.vs == 6;
  init.bitRate = r.bitRate;
  init.audioChannels = 1;
  if (w.Initialize(init) != 0) return 0;
  std::vector<float> audio(64, 0.5f);
  float* channels[1] = {audio.data()};
  const size_t frames = 1 + (data[1] >> 1) % 4;
  const size_t each = (size - 2) / frames;
  for (size_t i = 0; i < frames; ++i)
    w.WriteVideoFrame(data + 2 + i * each, static_cast<uint32_t>(each), channels, 64, 1);
  w.CloseWriter();
  return 0;
}
