// The whole server-native file reader on arbitrary files: open, file info,
// every block, and a file that is still being written.
//
// The input is a list of extents, each {u32 LE offset, u16 LE length, bytes},
// written into a sparse scratch file (server files are mostly essence, so the
// seeds keep only the bytes that are not zero). All extents but the last are
// written first and the file is read while it grows; then the last one (the
// footer, in the seeds) arrives and the file is read again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <log4cxx/logger.h>

#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "mxfmeta/native/VrkMXFReader.h"

namespace {

// Far enough for several 8 MB blocks and a footer behind them.
constexpr uint64_t kMaxFileSize = 0x4000000;
constexpr uint32_t kMaxBlocksRead = 6;

struct Extent {
  uint64_t offset;
  const uint8_t* data;
  size_t size;
};

std::vector<Extent> Extents(const uint8_t* data, size_t size) {
  std::vector<Extent> out;
  size_t at = 0;
  while (size - at >= 6) {
    const uint64_t offset = uint64_t{data[at]} | uint64_t{data[at + 1]} << 8 | uint64_t{data[at + 2]} << 16 |
                            uint64_t{data[at + 3]} << 24;
    size_t length = data[at + 4] | data[at + 5] << 8;
    at += 6;
    if (length > size - at) length = size - at;
    if (offset + length <= kMaxFileSize) out.push_back({offset, data + at, length});
    at += length;
  }
  return out;
}

const std::string& ScratchPath() {
  static const std::string path = [] {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return "/dev/shm/native-fuzz-" + std::to_string(::getpid()) + ".mxf";
  }();
  return path;
}

struct Scratch {
  int fd = ::open(ScratchPath().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ~Scratch() {
    if (fd >= 0) ::close(fd);
    std::remove(ScratchPath().c_str());
  }
  bool Write(const Extent& e) const {
    return ::pwrite(fd, e.data, e.size, static_cast<off_t>(e.offset)) == static_cast<ssize_t>(e.size);
  }
};

void Walk(VrkMXFReader& reader) {
  VrkMXFInfo info;
  reader.GetInfo(info);
  reader.UpdateStoredFileBoundaries();
  bool known = false;
  reader.GetFldIn(&known);
  reader.GetFldOut(&known);
  uint32_t nBlocks = 0;
  if (reader.IsFooterFound()) {
    const int32_t indexed = reader.GetClipInfo()->GetIndexedBlockCount();
    nBlocks = indexed > 0 ? static_cast<uint32_t>(indexed) : 0;
  } else {
    nBlocks = static_cast<uint32_t>(reader.GetLastDataBlockIndex() + 1);
  }
  for (uint32_t b = 0; b < nBlocks && b < kMaxBlocksRead; ++b) {
    if (reader.ReadBlock(b) != 0) continue;
    uint32_t first = 0, end = 0;
    reader.GetBlockReader()->GetFieldRange(&first, &end);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<Extent> extents = Extents(data, size);
  if (extents.empty()) return 0;
  Scratch file;
  if (file.fd < 0) return 0;
  for (size_t i = 0; i + 1 < extents.size(); ++i)
    if (!file.Write(extents[i])) return 0;

  VrkMXFReader reader;
  reader.SetWait([](uint32_t) {});
  if (reader.Open(ScratchPath().c_str()) == 0) {
    Walk(reader);
    if (!file.Write(extents.back())) return 0;
    reader.WaitForFooter(2, 0);
    Walk(reader);
    reader.Close();
  }
  // The finished file read from the start.
  if (!file.Write(extents.back())) return 0;
  if (reader.Open(ScratchPath().c_str()) == 0) Walk(reader);
  return 0;
}
