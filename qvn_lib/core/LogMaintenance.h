#pragma once

#include <ctime>
#include <functional>
#include <string>

// Maintenance of the program's log folder: deletion of a whole folder, and
// the KeepLogs backup that moves the logs of earlier runs into a time-stamped
// subfolder and keeps only the newest backups. Folders are Windows or POSIX
// texts, mapped below the data root.

inline constexpr const char* kQuorvaneVersionText = "Quorvane v3.2.7.119";
inline constexpr const char* kDeleteLogFolderMarker = "___thisFolderWillBeDeletedAtNextQuorvaneStartup___";

// Deletes the folder with everything in it, making read-only files writable
// first. A symbolic link inside is removed as a link; nothing is ever
// followed, so a link's target is untouched. Refuses (false, nothing
// deleted) a link as the folder itself, a drive or file-system root, and the
// data root or a folder above it. Stops at the first failure.
bool DeleteFolderTree(const std::string& folder);

// Deletes `logFolder` when the marker file of a requested deletion is in it;
// true when it was deleted.
bool DeleteLogFolderIfMarked(const std::string& logFolder);

// Keeps the four newest backup folders ("Quorvane v3.2.7.1*", by descending
// name) of the log folder and deletes the others.
void PruneLogBackups(const std::string& logFolder);

// Moves every file of the log folder into a new subfolder
// "Quorvane v3.2.7.119_YYYYMMDD_HHMMSS" (local time of `now`); a file that
// cannot be moved is copied, never over an existing copy. Nothing happens
// when that folder cannot be created (for example when it exists already).
// Returns the backup folder's text, or "" when none was made.
std::string BackupLogFolder(const std::string& logFolder, std::time_t now);

// What the KeepLogs switch does: PruneLogBackups then BackupLogFolder on
// the "Quorvane" log folder.
void KeepLogs(std::time_t now);
