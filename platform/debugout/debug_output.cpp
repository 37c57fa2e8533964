/*
 * Sends debug lines to one process-wide descriptor, g_fd, where -1 means off. The first
 * DebugOutput or OpenDebugOutput call opens the sink named by the environment; SetDebugOutputFd
 * replaces it.
 */
#include "platform/debugout/debug_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qvn::platform {
namespace {

std::atomic<int> g_fd{-1};
std::once_flag g_open;

void OpenFromEnvironment() {
  const char* sink = std::getenv("QVN_DEBUG_OUTPUT");
  if (sink == nullptr || *sink == '\0') return;
  int fd = -1;
  if (std::strcmp(sink, "stderr") == 0) {
    fd = ::dup(STDERR_FILENO);
  } else {
    fd = ::open(sink, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  int expected = -1;
  if (fd >= 0 && !g_fd.compare_exchange_strong(expected, fd)) ::close(fd);
}

}  // namespace

void OpenDebugOutput() { std::call_once(g_open, OpenFromEnvironment); }

void SetDebugOutputFd(int fd) {
  // Uses up g_open, so that a later DebugOutput does not open the environment's sink after fd was
  // set to -1.
  std::call_once(g_open, [] {});
  g_fd.store(fd);
}

void DebugOutput(std::string_view line) {
  OpenDebugOutput();
  const int fd = g_fd.load();
  if (fd < 0) return;
  // One write per line, so lines of several processes sharing a file stay whole.
  char buf[1024];
  // Keeps one byte for the line end: at most 1023 bytes of the line are written.
  size_t n = line.size() < sizeof(buf) - 1 ? line.size() : sizeof(buf) - 1;
  std::memcpy(buf, line.data(), n);
  if (n == 0 || buf[n - 1] != '\n') buf[n++] = '\n';
  ssize_t rc = ::write(fd, buf, n);
  (void)rc;
}

}  // namespace qvn::platform
