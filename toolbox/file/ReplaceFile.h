#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fdio/replace_file.h"

// The one way to replace a file, and the lock of a read-modify-write of a
// file several jobs update (platform/fdio/replace_file.h says how).
using TbxReplaceOptions = qvn::platform::ReplaceOptions;
using CTbxUpdateLock = qvn::platform::UpdateLock;

// Replaces sPath by sBytes, flushed to the disk; beforeRename, when given,
// runs between the flush and the rename (a throw from it is passed on).
inline std::error_code TbxReplaceFile(const std::string& sPath, std::string_view sBytes,
                                      const std::function<void(const std::string& sTemporary)>& beforeRename = {}) {
  TbxReplaceOptions options;
  options.beforeRename = beforeRename;
  return qvn::platform::ReplaceFile(sPath, sBytes, options);
}

inline std::error_code TbxReplaceFile(const std::string& sPath, std::string_view sBytes,
                                      const TbxReplaceOptions& options) {
  return qvn::platform::ReplaceFile(sPath, sBytes, options);
}

// The same where a library writes the file itself by its name.
inline std::error_code TbxReplaceFileWith(const std::string& sPath,
                                          const std::function<bool(const std::string& sTemporary)>& write,
                                          const TbxReplaceOptions& options = {}) {
  return qvn::platform::ReplaceFileWith(sPath, write, options);
}
