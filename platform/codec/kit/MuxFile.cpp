/*
 * Creates the output file below its root and points a libavformat muxer at it through the
 * descriptor's /proc path, which resolves only while m_fd stays open.
 */
#include "platform/codec/kit/MuxFile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <unistd.h>

#include "platform/paths/below_root.h"

namespace qvn::platform::codec::kit {

bool MuxFile::Open(AVFormatContext* format, const std::string& path) {
  Close();
  // Read and write: a moov-first MP4 reads its file back.
  m_fd = OpenBelowRoot(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (m_fd < 0) return false;
  const std::string name = "/proc/self/fd/" + std::to_string(m_fd);
  char* url = av_strdup(name.c_str());
  if (url == nullptr || avio_open(&format->pb, name.c_str(), AVIO_FLAG_WRITE) < 0) {
    av_free(url);
    Close();
    return false;
  }
  // The format takes over the new url string and frees it with itself, so the old one is released
  // first.
  av_freep(&format->url);
  format->url = url;
  return true;
}

void MuxFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

}  // namespace qvn::platform::codec::kit
