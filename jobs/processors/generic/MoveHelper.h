#pragma once

// Moving a whole folder into another folder: a rename when the file system
// allows it, else a copy and the removal of the source. A taken name gets a
// counter suffix; nothing is overwritten.

#include <cstdint>
#include <filesystem>
#include <string>

class OvxGbProc_MoveHelper {
 public:
  // True when the folder now stands in the target folder and the source is
  // gone. A failed copy removes only the folder this move created. Throws
  // nothing.
  static bool MoveFolder(uint32_t jobId, const std::string& source, const std::string& targetFolder);
  // True when the new folder was created and everything under the source
  // copied into it. Links are copied as links, never followed.
  static bool CopyFolder(const std::filesystem::path& source, const std::filesystem::path& newFolder);
  // Where MoveFolder puts the folder: the target folder, a separator when it
  // has none, the folder's name, then "(n)" while that name is taken.
  static std::filesystem::path Destination(const std::string& source, const std::string& targetFolder);
};
