#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace qvn::platform {

// Writes all n bytes, retrying short writes and EINTR. False on failure with
// errno set (ENOSPC when the descriptor takes no more bytes). Safe in a
// signal handler: no allocation, no locks.
bool WriteAll(int fd, const void* data, std::size_t n);

// Reads until n bytes are in, retrying short reads and EINTR. The count read:
// fewer than n at the end of the file, or on a failure, with error set to its
// errno (0 when none).
std::size_t ReadAll(int fd, void* data, std::size_t n, int& error);

// fopen(path, "wb") below the path's root (platform/paths/below_root.h) that
// never follows a link at the file's name (a link placed there fails with
// ELOOP). Null on failure with errno set.
std::FILE* CreateForWriting(const char* path);

// Copies the plain file FROM to TO (made, or replaced when REPLACE says so;
// it takes FROM's mode), both opened below their roots
// (platform/paths/below_root.h), neither through a link at its name; TO is
// flushed to the disk, and removed again when the copy fails. 0, or the errno.
int CopyFile(const std::string& from, const std::string& to, bool replace);

}  // namespace qvn::platform
