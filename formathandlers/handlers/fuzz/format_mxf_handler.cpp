// The MXF handler over arbitrary bytes held in memory, as each of its file
// types reads them: describe, seek, then video (exact and padded) and sound
// of every edit unit.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formathandlers/handlers/mxf/FormatMXFHandler.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

// The same bytes go through a new handler per file type, so no state passes from one type to the
// next, and a type that cannot open them leaves the others their turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qvn::media::MediaFile;
  for (MediaFile type : {MediaFile::kImx, MediaFile::kMxfOp1aDvcPro, MediaFile::kMxfOp1aDnxhd, MediaFile::kOp1aAvcIntra}) {
    CFormatMXFHandler h(type, 3);
    // Waits return at once, so an input that looks unfinished does not slow the run.
    h.SetSleeper([](std::chrono::milliseconds) {});
    // The probe answers false for any path, so the result does not depend on real files.
    h.SetWriterProbe([](const std::string&) { return false; });
    if (h.OpenSrc(new CMemoryFileReader(data, size, "fuzz.mxf")) != 0) continue;
    VrkMXFInfoEx info;
    int fields = 0;
    if (h.InitVrkDataEx(&info, &fields, 0, 0, nullptr) != 0) continue;
    int in = 0, out = 0, vs = 0;
    h.GetInOut(&in, &out, &vs);
    h.GoToSrcFieldOffset(2, nullptr);
    h.GoToSrcFieldOffset(0, nullptr);
    for (int frame = 0; frame < 40; ++frame) {
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      uint8_t* video = nullptr;
      AncillarySampleList anc;
      // The last argument alternates with the frame number, so one pass covers both ways of
      // reading video.
      const int r = h.GetNextVideoData(&count, &vi, &video, &anc, frame % 2 == 0);
      // Codes 22 and 23 do not end the walk: the frame's video is not touched, but its sound is
      // still read.
      if (r != 0 && r != 22 && r != 23) break;
      if (r == 0 && video != nullptr && vi != nullptr && vi->nSize > 0) {
        volatile uint8_t sink = video[vi->nSize - 1];
        (void)sink;
      }
      int n = 0;
      BlockAudioInfo* ai = nullptr;
      uint8_t* audio = nullptr;
      if (h.GetNextAudioData(&n, &ai, &audio) != 0) break;
      if (n > 0 && audio != nullptr && ai != nullptr && ai->nSize > 0) {
        // Touches the last byte of the last block, where a wrong count or block size would reach
        // past the buffer.
        volatile uint8_t sink = audio[static_cast<size_t>(n) * ai->nSize - 1];
        (void)sink;
      }
    }
  }
  return 0;
}
