// Outside elementary-stream bytes through the MPEG navigator: open, stream
// timecodes, positioning by timecode and position, decoding on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/sources/vsrc_mpeg/VideoMpegNavigator.h"
#include "testsupport/fuzz_scratch.h"

#include <fstream>

// Writes the input to one scratch file, overwritten on every call, and drives the navigator over
// it, first with stream timecodes and then with PTS ones. Input that Open rejects ends the run
// early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qvn::testsupport::FuzzScratchFolder("vsrc-mpeg-nav") + "/es.m2v";
  {
    // The inner scope closes the file, so the bytes are written out before Open reads them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CVideoTarget target(new CM2VFrameInfo());
  CVideoMpegNavigator nav(0, 65536, 0, "fuzz");
  nav.SetVideoTarget(&target);
  nav.SetDecodeMode(0);
  if (!nav.Open(path, kMpegKindVideoEs, 0)) return 0;
  for (int stream : {1, 0}) {
    const CTimeCode first = nav.TCFirst(stream);
    nav.TCLast(stream);
    CTimeCode later = first;
    if (later.IsValid()) later.AddFields(37);
    nav.DecodePicAt(later, stream, 0, 0, 0);
    nav.DecodeSeqAt(first, stream, 0, 0, 0);
  }
  nav.DecodeFirstPic(0, 0);
  // Stops at the first non-zero result, or after 8 pictures.
  for (int i = 0; i < 8 && nav.DecodeNextPic(0, 0) == 0; ++i) {
  }
  nav.DecodePreviousSeq(1, 0, 1);
  nav.DecodeLastPic(1, 0);
  nav.FetchGOP(static_cast<unsigned long long>(size / 2));
  return 0;
}
