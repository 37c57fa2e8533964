// The toolkit handler over arbitrary bytes: the toolkit opens files by path,
// so the input is an in-memory file reached through /proc/self/fd.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "formathandlers/handlers/toolkit/FormatTrimlockHandler.h"

using qvn::media::MediaFile;

namespace {

// Sleeping only advances the counter: two sleeps of 500 ms move NowMs by 1000 without any real
// wait, so timeouts measured on this clock still run out.
class NoWaitClock : public VrkTrimlock::IClock {
 public:
  uint32_t NowMs() override { return m_now; }
  void SleepMs(uint32_t ms) override { m_now += ms; }

 private:
  uint32_t m_now = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("toolkit-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  // A write may take fewer bytes than asked, so the rest is offered again. On an error the handler
  // gets the part written so far.
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The path resolves only while the descriptor is open; descriptor 5 gives /proc/self/fd/5.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  {
    // The inner scope destroys the handler before the descriptor behind its path is closed.
    CFormatTrimlockHandler h(0, MediaFile::kHdXdcam, 3, std::make_shared<NoWaitClock>());
    if (h.OpenSrc(path.c_str()) == 0) {
      VrkMXFInfoEx info;
      if (h.InitVrkDataEx(&info, nullptr, 0, 0, nullptr) == 0) {
        for (int frame = 0; frame < 8; ++frame) {
          int count = 0, fields = 0;
          BlockVideoInfo* vi = nullptr;
          BlockAudioInfo* ai = nullptr;
          uint8_t *video = nullptr, *audio = nullptr;
          AncillarySampleList anc;
          if (h.GetNextVideoData(&count, &vi, &video, &anc, true) != 0) break;
          if (h.GetNextAudioData(&fields, &ai, &audio) != 0) break;
          if (fields > 0 && audio != nullptr && ai != nullptr) {
            volatile uint8_t sink = audio[static_cast<size_t>(fields) * ai->nSize - 1];
            (void)sink;
          }
        }
        // Seeks after the frames have been read, so repositioning runs on a handler already in
        // use; the result is ignored.
        h.GoToSrcFieldOffset(4, nullptr);
      }
    }
  }
  close(fd);
  return 0;
}
