#pragma once

// Opens files and makes folders below their root (see RootOf), so that the
// place a path was checked to name is the place used: the root is opened,
// and the rest of the path is resolved from its descriptor by the kernel
// with no step leaving it. A link inside the root that stays inside is
// followed; a link out of it, a ".." above it or a /proc "magic" link fails
// with EXDEV or ELOOP, whenever the link was made. The root is found from
// the path as written: a ".." step is left to the kernel, which walks it
// below the root and never above. A path given as text and below no root
// (the program's own files, a test's folder) is opened as it stands; a job's
// path is given as a JobPath, and one below no root is refused (EXDEV).

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

namespace qvn::platform {

// A path a job reads, writes, moves or removes, with the root it lies below
// (RootOf: a drive folder of the data root or a share's mount point). Every
// call of this layer given one acts below that root, and refuses (EXDEV) a
// path below no root.
class JobPath {
 public:
  explicit JobPath(const std::filesystem::path& path);
  const std::filesystem::path& Path() const { return m_path; }
  bool Rooted() const { return !m_root.empty(); }
  // Empty below no root.
  const std::filesystem::path& Root() const { return m_root; }
  // The steps below the root as written, ".." too; empty for the root itself.
  const std::filesystem::path& Rest() const { return m_rest; }

 private:
  std::filesystem::path m_path;
  std::filesystem::path m_root;
  std::filesystem::path m_rest;
};

// open(2) of PATH with FLAGS (O_CLOEXEC added) and MODE, below its root.
// -1 on failure with errno set: EXDEV for a path that leaves its root.
int OpenBelowRoot(const std::string& path, int flags, mode_t mode = 0666);
int OpenBelowRoot(const JobPath& path, int flags, mode_t mode = 0666);

// lstat(2) (FOLLOW: stat(2)) of PATH, looked up below its root. 0, or the
// errno.
int StatBelowRoot(const JobPath& path, struct stat& st, bool follow = false);

// The names in the folder PATH (not a link at its name), "." and ".." left
// out. 0, or the errno.
int ListBelowRoot(const JobPath& path, std::vector<std::string>& names);

// Makes the missing folders of PATH, each with mkdirat on the descriptor of
// its parent, itself opened below the root. True when a folder was made;
// EC says why not (EXDEV out of the root, EEXIST for a file in the way).
bool MakeFoldersBelowRoot(const std::filesystem::path& path, std::error_code& ec, mode_t mode = 0777);
bool MakeFoldersBelowRoot(const JobPath& path, std::error_code& ec, mode_t mode = 0777);

// std::filesystem::remove below the root: the file (or empty folder) is
// removed from its folder, opened below the root. True when it was removed;
// false and no error when there was none.
bool RemoveBelowRoot(const std::filesystem::path& path, std::error_code& ec);
bool RemoveBelowRoot(const JobPath& path, std::error_code& ec);

// std::filesystem::remove_all below the root: the folder PATH and what it
// holds, each entry removed from its folder's descriptor, links removed as
// links, never followed. The count removed; -1 with EC set on a failure
// (what was removed before stays removed).
std::intmax_t RemoveAllBelowRoot(const JobPath& path, std::error_code& ec);
// The same for a path given as text: below no root (the program's own
// temporary folders) it is std::filesystem::remove_all as it stands.
std::intmax_t RemoveAllBelowRoot(const std::filesystem::path& path, std::error_code& ec);

// renameat2(2) of FROM to TO (FLAGS: RENAME_NOREPLACE...), each named from
// its folder opened below its root. 0, or the errno.
int RenameBelowRoot(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags = 0);
int RenameBelowRoot(const JobPath& from, const JobPath& to, unsigned flags = 0);

// The text of the link PATH (readlinkat(2) in its folder opened below its
// root; the link is never followed). 0, or the errno.
int ReadLinkBelowRoot(const JobPath& path, std::string& target);

// A link at PATH (never over an existing entry) holding TARGET as it
// stands, made in PATH's folder opened below its root (symlinkat(2)). 0, or
// the errno.
int MakeLinkBelowRoot(const std::string& target, const JobPath& path);

// linkat(2) of FROM to TO (a hard link; never over an existing TO), each named
// from its folder opened below its root. 0, or the errno.
int LinkBelowRoot(const JobPath& from, const JobPath& to);

// std::fopen below the root: MODE "r", "w" or "a", with "+" and "b" as
// fopen takes them. Null on failure with errno set.
std::FILE* FopenBelowRoot(const std::string& path, const char* mode);

// True for the errno of a path that leaves its root at open.
inline bool LeavesRoot(int error) { return error == EXDEV; }

// What a failed call on a path says of ERROR in a job's log: "leads outside
// the drive folders and shares" for one that leaves its root, else the
// system's text.
std::string FileErrorText(int error);

// A std::fstream in the places that act on a job's path: the file opened by
// OpenBelowRoot (a file made is never reached through a link at its name).
// Error() is the open's errno.
class FileBelowRoot : public std::iostream {
 public:
  FileBelowRoot();
  FileBelowRoot(const std::filesystem::path& path, std::ios_base::openmode mode);
  ~FileBelowRoot() override;
  // Fails (failbit) when a file is open already.
  void open(const std::filesystem::path& path, std::ios_base::openmode mode);
  bool is_open() const;
  // Writes what is buffered and closes; failbit when the bytes did not all
  // reach the file.
  void close();
  int Error() const { return m_error; }

 private:
  std::unique_ptr<std::streambuf> m_buf;
  int m_error = 0;
};

// A std::ofstream / std::ifstream of the same kind (made and ended out of
// line: their tables live in one library, not in each user).
class OutFileBelowRoot : public FileBelowRoot {
 public:
  OutFileBelowRoot();
  explicit OutFileBelowRoot(const std::filesystem::path& path,
                            std::ios_base::openmode mode = std::ios_base::out | std::ios_base::trunc);
  ~OutFileBelowRoot() override;
  void open(const std::filesystem::path& path, std::ios_base::openmode mode = std::ios_base::out | std::ios_base::trunc);
};

class InFileBelowRoot : public FileBelowRoot {
 public:
  InFileBelowRoot();
  explicit InFileBelowRoot(const std::filesystem::path& path, std::ios_base::openmode mode = std::ios_base::in);
  ~InFileBelowRoot() override;
  void open(const std::filesystem::path& path, std::ios_base::openmode mode = std::ios_base::in);
};

}  // namespace qvn::platform
