#include "platform/win32/WriterProbe.h"
#include "platform/paths/below_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace qvn::platform {
namespace {

#ifndef SMB2_MAGIC_NUMBER
#define SMB2_MAGIC_NUMBER 0xFE534D42
#endif
#ifndef CIFS_SUPER_MAGIC
#define CIFS_SUPER_MAGIC 0xFF534D42
#endif
#ifndef FUSE_SUPER_MAGIC
#define FUSE_SUPER_MAGIC 0x65735546
#endif
#ifndef CEPH_SUPER_MAGIC
#define CEPH_SUPER_MAGIC 0x00C36400
#endif

bool IsNetworkFileSystem(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case SMB2_MAGIC_NUMBER:
    case CIFS_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

bool HasWriteLock(int fd) {
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;
  // Any lock of another descriptor conflicts with a whole-file write lock.
  if (fcntl(fd, F_OFD_GETLK, &lk) == 0 && lk.l_type != F_UNLCK) return true;
  struct flock pl {};
  pl.l_type = F_WRLCK;
  pl.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &pl) == 0 && pl.l_type == F_WRLCK) return true;
  return false;
}

// The open flags of one descriptor, from its fdinfo ("flags:\t0100002").
bool OpenForWriting(const std::string& sFdInfo) {
  std::ifstream in(sFdInfo);
  std::string key;
  while (in >> key) {
    if (key == "flags:") {
      std::string value;
      in >> value;
      const long flags = std::strtol(value.c_str(), nullptr, 8);
      return (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return false;
}

bool AnyProcessWrites(dev_t dev, ino_t ino) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool held = false;
  while (!held) {
    const dirent* p = readdir(proc);
    if (p == nullptr) break;
    if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + p->d_name;
    DIR* fds = opendir((base + "/fd").c_str());
    if (fds == nullptr) continue;  // gone, or not ours to see
    while (const dirent* f = readdir(fds)) {
      if (f->d_name[0] < '0' || f->d_name[0] > '9') continue;
      struct stat st {};
      if (stat((base + "/fd/" + f->d_name).c_str(), &st) != 0) continue;
      if (st.st_dev != dev || st.st_ino != ino) continue;
      if (OpenForWriting(base + "/fdinfo/" + f->d_name)) {
        held = true;
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return held;
}

}  // namespace

bool IsFileHeldByWriter(const std::string& sPath) {
  const int fd = qvn::platform::OpenBelowRoot(sPath, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  bool held = false;
  if (fstat(fd, &st) != 0) {
    held = false;
  } else if (IsNetworkFileSystem(fd)) {
    held = true;
  } else {
    held = HasWriteLock(fd) || AnyProcessWrites(st.st_dev, st.st_ino);
  }
  close(fd);
  return held;
}

}  // namespace qvn::platform
