/*
 * Moves bytes through raw descriptors and builds a whole-file copy on those loops. Both loops hide
 * short transfers from their callers, so CopyFile can take a count below its buffer size as the
 * end of the source. Errors travel as errno values, saved before a cleanup call can overwrite
 * them.
 */
#include "platform/fdio/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/paths/below_root.h"

namespace qvn::platform {

bool WriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::size_t ReadAll(int fd, void* data, std::size_t n, int& error) {
  auto* p = static_cast<std::uint8_t*>(data);
  error = 0;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

std::FILE* CreateForWriting(const char* path) {
  const int fd = OpenBelowRoot(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    // close may change errno, so the error from fdopen is put back for the caller.
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return f;
}

int CopyFile(const std::string& from, const std::string& to, bool replace) {
  const int in = OpenBelowRoot(from, O_RDONLY | O_NOFOLLOW);
  if (in < 0) return errno;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = errno ? errno : EINVAL;
    ::close(in);
    return e;
  }
  // Without replace, O_EXCL makes an existing destination fail here with EEXIST, ahead of the
  // removal at the end, so that file survives.
  const int out = OpenBelowRoot(to, O_WRONLY | O_CREAT | (replace ? O_TRUNC : O_EXCL), st.st_mode & 07777);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  std::vector<char> buffer(1 << 20);
  int result = 0;
  for (;;) {
    // A 2.5 MiB source arrives as 1, 1 and 0.5 MiB; one of exactly 1 MiB needs a second, empty
    // read to end the loop.
    const size_t n = ReadAll(in, buffer.data(), buffer.size(), result);
    if (result == 0 && !WriteAll(out, buffer.data(), n)) result = errno;
    if (result != 0 || n < buffer.size()) break;
  }
  if (result == 0 && ::fsync(out) != 0) result = errno;
  // close can report a late write error; an earlier error takes precedence.
  if (::close(out) != 0 && result == 0) result = errno;
  ::close(in);
  if (result != 0) {
    std::error_code ignored;
    RemoveBelowRoot(to, ignored);
  }
  return result;
}

}  // namespace qvn::platform
