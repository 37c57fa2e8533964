#pragma once

#include <string>

struct AVFormatContext;

namespace qvn::platform::codec::kit {

// The output file of a libavformat muxer, opened below its root
// (platform/paths/below_root.h). The muxer is given the open file by its
// descriptor, "/proc/self/fd/N", which names the file itself and not the
// path text, for its writes and for the second pass of a moov-first MP4
// (the format's url): a folder swapped for a link after the path was checked
// is never written through.
class MuxFile {
 public:
  MuxFile() = default;
  ~MuxFile() { Close(); }
  MuxFile(const MuxFile&) = delete;
  MuxFile& operator=(const MuxFile&) = delete;

  // Opens PATH and FORMAT's pb on it; false on failure (errno set when the
  // path left its root).
  bool Open(AVFormatContext* format, const std::string& path);
  // Once the muxer's pb is closed.
  void Close();

 private:
  int m_fd = -1;
};

}  // namespace qvn::platform::codec::kit
