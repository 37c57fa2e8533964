#pragma once

// Opens files and makes folders below their root (see RootOf), so that the
// place a path was checked to name is the place used: the root is opened,
// and the rest of the path is resolved from its descriptor by the kernel
// with no step leaving it. A link inside the root that stays inside is
// followed; a link out of it, a ".." above it or a /proc "magic" link fails
// with EXDEV or ELOOP, whenever the link was made. A path below no root
// (the program's own files, a test's folder) is opened as it stands.

#include <sys/types.h>

#include <cerrno>

#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>

namespace qvn::platform {

// open(2) of PATH with FLAGS (O_CLOEXEC added) and MODE, below its root.
// -1 on failure with errno set: EXDEV for a path that leaves its root.
int OpenBelowRoot(const std::string& path, int flags, mode_t mode = 0666);

// Makes the missing folders of PATH, each with mkdirat on the descriptor of
// its parent, itself opened below the root. True when a folder was made;
// EC says why not (EXDEV out of the root, EEXIST for a file in the way).
bool MakeFoldersBelowRoot(const std::filesystem::path& path, std::error_code& ec, mode_t mode = 0777);

// True for the errno of a path that leaves its root at open.
inline bool LeavesRoot(int error) { return error == EXDEV; }

// A std::ofstream / std::ifstream in the places that act on a job's path:
// the file opened by OpenBelowRoot (a file made is never reached through a
// link at its name). Error() is the open's errno.
class OutFileBelowRoot : public std::ostream {
 public:
  explicit OutFileBelowRoot(const std::filesystem::path& path,
                            std::ios_base::openmode mode = std::ios_base::out | std::ios_base::trunc);
  ~OutFileBelowRoot() override;
  bool is_open() const;
  // Writes what is buffered and closes; failbit when the bytes did not all
  // reach the file.
  void close();
  int Error() const { return m_error; }

 private:
  std::unique_ptr<std::streambuf> m_buf;
  int m_error = 0;
};

class InFileBelowRoot : public std::istream {
 public:
  explicit InFileBelowRoot(const std::filesystem::path& path);
  ~InFileBelowRoot() override;
  bool is_open() const;
  void close();
  int Error() const { return m_error; }

 private:
  std::unique_ptr<std::streambuf> m_buf;
  int m_error = 0;
};

}  // namespace qvn::platform
