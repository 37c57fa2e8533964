#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "jobs/model/NLEStatus.h"
#include "nle/Avid/AvidGenerator.h"
#include "nle/AvidClipInfo.h"

// Writer information texts (counts, names, offsets, UMID texts) into the
// Avid clip record, and the record that fills into the clip's mobs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sources = [] {
    // No 16 ms pauses for UMIDs: a counter, and a fixed clock.
    static std::atomic<uint32_t> next{0};
    nle::avid::SetGeneratorSources({[] { return int64_t{1767225600}; }, [] {
                                      qvn::avid::Umid u{};
                                      const uint32_t n = ++next;
                                      std::memcpy(u.data() + 28, &n, sizeof n);
                                      return u;
                                    }});
    return true;
  }();
  (void)sources;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (std::strlen(text.c_str()) != text.size()) return 0;
  AvidNLEInfos clip;
  try {
    XmlFormatWriterInfo writer;
    writer.Analyse(text);
    VrkMXFInfoEx info;
    info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(5);
    info.m_nVideoSystem = 3;
    info.m_nOut = 50;
    FillAvidNLEInfos(clip, info, writer);
  } catch (const std::exception&) {
    return 0;
  }
  if (clip.videoTrackCount > 1 || clip.audioTrackCount > 16 || clip.videoFileNames.size() != static_cast<size_t>(clip.videoTrackCount))
    __builtin_trap();
  nle::avid::CVrkNLEAvidGenerator g;
  g.Initialize();
  const int r = g.CreateClipMobs(&clip);
  if (r != 0 && r != -1) __builtin_trap();
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t length = 0;
  g.SaveToBuffer(bytes, length);
  return 0;
}
