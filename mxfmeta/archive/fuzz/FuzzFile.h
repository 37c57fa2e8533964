#pragma once

#include <log4cxx/logger.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// A scratch file of the fuzzing process in shared memory (the readers take
// paths). libFuzzer may end the process without running exit handlers, so
// each run removes it again (ScratchFileGuard).
inline const std::string& FuzzScratchPath() {
  static const std::string path = [] {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return "/dev/shm/tarro-fuzz-" + std::to_string(::getpid()) + ".mxf";
  }();
  return path;
}

struct ScratchFileGuard {
  ~ScratchFileGuard() { std::remove(FuzzScratchPath().c_str()); }
};

inline bool WriteFuzzFile(const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(FuzzScratchPath().c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A file of SIZE bytes: HEAD at its start, TAIL (if any) at TAIL_AT, zeros
// elsewhere. The zeros are a hole, neither built in memory nor written.
inline bool WriteFuzzFile(const uint8_t* head, size_t headSize, uint64_t size, const uint8_t* tail = nullptr,
                          size_t tailSize = 0, uint64_t tailAt = 0) {
  const int fd = ::open(FuzzScratchPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const auto put = [fd](const uint8_t* p, size_t n, uint64_t at) {
    while (n > 0) {
      const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
      at += static_cast<uint64_t>(w);
    }
    return true;
  };
  bool ok = put(head, headSize, 0) && put(tail, tailSize, tailAt) && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  return ::close(fd) == 0 && ok;
}
