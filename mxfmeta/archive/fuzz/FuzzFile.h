#pragma once

#include <log4cxx/logger.h>

#include <cstdint>
#include <cstdio>
#include <string>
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
