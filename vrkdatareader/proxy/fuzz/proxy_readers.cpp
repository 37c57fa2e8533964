// The XDCAM EX, P2 proxy audio, MXF MPEG audio, MPEG-4 OP1a and IMX proxy
// readers over arbitrary bytes: forwards, backwards and positioned; the
// "esds" walk on its own. IMX proxy edit units are large and mostly padding,
// so for those readers a run "QVNRUN", byte, 32-bit big-endian count in the
// input stands for COUNT copies of BYTE (the seed imxproxy.run uses it).

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "vrkdatareader/proxy/IMXProxyReaders.h"
#include "vrkdatareader/proxy/MPEG4Op1aReaders.h"
#include "vrkdatareader/proxy/MXFMPAudioReader.h"
#include "vrkdatareader/proxy/QTProxyReaders.h"
#include "testsupport/fuzz/run_expansion.h"

namespace {

// Into one buffer for the process: fresh megabytes per input cost more than
// the readers. 2 MB holds the seed's edit units with room; each reader copies
// what it is given, so a larger cap costs every input made from a long run
// (the essence batch seed's runs reach the cap) megabytes of copying.
const std::vector<uint8_t>& ExpandRuns(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> out;
  qvnfuzz::ExpandRuns(data, size, 2u << 20, out);
  return out;
}

void Exercise(CVrkDataReader& reader, const uint8_t* data, size_t size, size_t capacity = 1 << 16) {
  auto* file = new CMemoryFileReader(data, size, "fuzz.mp4");
  file->OpenFile(nullptr, 0);
  if (reader.Open(file, 0) != 0) return;
  // The readers' output buffer, one of each size for the process; exactly the
  // size a reader is told, so that a write past it shows.
  static std::map<size_t, std::vector<uint8_t>> buffers;
  std::vector<uint8_t>& buf = buffers[capacity];
  if (buf.size() != capacity) buf.resize(capacity);
  for (int i = 0; i < 6; ++i) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    if (reader.GetNextData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) != 0) break;
  }
  for (int i = 0; i < 6; ++i) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    if (reader.GetPrevData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) != 0) break;
  }
  double t = 0.3;
  reader.GoToTimeOffset(&t);
  int32_t reached = 0;
  reader.GoToFieldOffset(3, &reached);
  uint8_t* p = buf.data();
  uint32_t n = 0;
  reader.GetNextData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    CXDCamEXVideoReader r;
    Exercise(r, data, size);
  }
  {
    CP2ProxyAudioReader r("fuzz");
    Exercise(r, data, size);
  }
  {
    CMXFMPAudioReader r("fuzz");
    Exercise(r, data, size);
  }
  {
    CMPEG4Op1aVideoReader r("fuzz");
    Exercise(r, data, size);
  }
  {
    CMPEG4Op1aAudioReader r("fuzz");
    Exercise(r, data, size);
  }
  {
    const std::vector<uint8_t>& expanded = ExpandRuns(data, size);
    CIMXProxyVideoReader video("fuzz");
    Exercise(video, expanded.data(), expanded.size(), 400000);
    CIMXProxyAudioReader audio("fuzz");
    Exercise(audio, expanded.data(), expanded.size(), 400000);
    if (audio.SelectDataStream(1) == 1) {
      static std::vector<uint8_t> buf(400000);
      uint8_t* p = buf.data();
      uint32_t n = 0;
      audio.GetPrevData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr);
    }
  }
  uint32_t max = 0;
  CP2ProxyAudioReader::EsdsMaxBitrate(data, static_cast<uint32_t>(size), &max);
  return 0;
}
