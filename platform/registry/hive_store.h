#pragma once

#include "platform/registry/reg_file.h"
#include "platform/registry/reg_value.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qvn::platform {

// What an edit of a hive did.
struct HiveEdit {
  RegStatus status = RegStatus::Ok;
  bool changed = false;  // the file is rewritten only when set
  std::string message;
};

// One hive file, shared by every key of this process that lies in it.
// Readers see the file as it was last renamed into place and re-read it when
// its identity (inode, size, mtime) changes; writers take an flock on
// "<hive>.lock" beside it, re-read the file under that lock, apply their
// edit and rename a fully written and synced copy into place, so writers in
// several processes lose nothing and readers never see half a file.
class HiveStore {
 public:
  // The store of `file` (one per path in the process). `rootName` is the
  // hive's name in key lines; `newFileMode` applies when the file is created.
  static std::shared_ptr<HiveStore> For(const std::filesystem::path& file, std::string rootName,
                                        mode_t newFileMode);

  HiveStore(std::filesystem::path file, std::string rootName, mode_t newFileMode);
  ~HiveStore();
  // Files replaced by Modify in this process, for every hive.
  static uint64_t Replacements();
  HiveStore(const HiveStore&) = delete;
  HiveStore& operator=(const HiveStore&) = delete;

  // The current tree (an empty one when the file does not exist), or null
  // with `error` set ("<file>:<line>: <why>") when it cannot be read.
  std::shared_ptr<const RegNode> Read(std::string& error);

  // Applies `edit` to the tree read under the cross-process lock. A malformed
  // or unreadable file is never rewritten: the result is HiveError.
  HiveEdit Modify(const std::function<HiveEdit(RegNode&)>& edit);

  const std::filesystem::path& File() const { return file_; }
  const std::string& RootName() const { return rootName_; }

 private:
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    long long mtimeNs = -1;
    bool operator==(const Stamp&) const = default;
  };
  struct Loaded {
    Loaded() = default;
    Loaded(Loaded&& other) noexcept;
    Loaded& operator=(Loaded&&) = delete;
    ~Loaded();
    std::unique_ptr<RegNode> root;  // null on error
    std::string error;
    Stamp stamp;
    int fd = -1;      // kept open so that the inode cannot be reused while cached
    bool exists = false;
  };

  Loaded Load() const;
  void Adopt(Loaded loaded);

  const std::filesystem::path file_;
  const std::filesystem::path lockFile_;
  const std::string rootName_;
  const mode_t newFileMode_;

  std::mutex mutex_;  // guards the cache below and serialises this process's writers
  bool cached_ = false;
  bool exists_ = false;
  Stamp stamp_;
  int fd_ = -1;
  std::shared_ptr<const RegNode> root_;
  std::string error_;
};

}  // namespace qvn::platform
