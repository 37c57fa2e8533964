#pragma once

// Moving, copying and deleting a clip as one unit, whatever files it is made
// of (a P2 clip XML and its MXF files, an OP-Atom set, a QuickTime reference
// movie and its media, an HLS playlist and its segments, 4k quadrants, 3D
// eyes), and deleting a clip on a video server over its FTP interface.
// Before a local clip is moved or deleted every file of it is renamed with
// "~~" in front, so that no other process opens a clip that is half gone.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class COvxFtpClient;

namespace VrkDataReader {

// The file-system calls of the operations. Results are 0 or an errno value.
// Nothing follows symbolic links: a link is reported and handled as itself.
class IMediaFileSystem {
 public:
  enum class Kind { Missing, File, Directory, Link, Other };
  virtual ~IMediaFileSystem() = default;
  virtual int Stat(const std::string& path, Kind* pKind) = 0;
  // Fails with EEXIST when TO exists.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // As Rename; across file systems a copy made durable, then the unlink.
  virtual int Move(const std::string& from, const std::string& to) = 0;
  virtual int Copy(const std::string& from, const std::string& to, bool bReplace) = 0;
  virtual int RemoveFile(const std::string& path) = 0;
  virtual int RemoveFolder(const std::string& path) = 0;
  virtual int MakeFolder(const std::string& path) = 0;
  // The names in the folder, without "." and "..".
  virtual int List(const std::string& folder, std::vector<std::string>* pNames) = 0;
  // Where PATH really is: absolute, with every link on the way followed, the
  // last component's included; what does not exist is kept, normalised.
  virtual int RealPath(const std::string& path, std::string* pReal) = 0;
  // The waits between retries.
  virtual void Sleep(std::chrono::milliseconds wait) = 0;
};

// The real file system (POSIX calls, real sleeps).
std::shared_ptr<IMediaFileSystem> SystemMediaFileSystem();

// One media segment of an HLS playlist.
class IPlaylistElement {
 public:
  virtual ~IPlaylistElement() = default;
  virtual double GetDuration() const = 0;
  virtual std::string GetUri() const = 0;  // UTF-8
};
// The segments of a playlist in file order; throws a standard exception when
// the file cannot be read.
using PlaylistReader = std::function<std::list<std::shared_ptr<IPlaylistElement>>(const std::string&)>;

using OvxFtpClientMaker = std::function<std::unique_ptr<COvxFtpClient>()>;

// What the operations below work through, given by their caller.
struct MediaFileOptions {
  std::shared_ptr<IMediaFileSystem> fs;  // null: the real file system
  // The program gives the framework's reader; without one, reading a
  // playlist fails (the playlist alone is listed).
  PlaylistReader playlistReader;
  // The FTP client DeleteOvxClip uses; empty: the plain one.
  OvxFtpClientMaker makeOvxFtpClient;
};

using FileList = std::list<std::string>;

// Operations: 0 move, 1 delete, 2 copy, 3 move and give the files their names
// back when the move fails; any other code deletes. Non-zero when every file
// of the clip was processed.
int32_t ProcessMediaFile(int32_t nOperation, const char* pszPath, const char* pszDestination,
                         const MediaFileOptions& options = {});
int32_t DeleteMediaFile(const char* pszPath, const MediaFileOptions& options = {});
// Flags: 0x10 the essence files of a P2 clip, 0x01 its proxy. 0; -2 when a
// clip description could not be read (the path is still listed); -1 without
// a path.
int32_t ListMediaFiles(const char* pszPath, FileList& files, int32_t nFlags, const MediaFileOptions& options = {});
void AppendWithAssociatedFiles(FileList& files, std::string sPath, const MediaFileOptions& options = {});
int32_t ReadElementFromPlaylistFile(const char* pszPlaylist, FileList& files, const MediaFileOptions& options = {});
bool HasExtension(const std::string& sPath, const char* pszExtension);
// Renames every file to its "~~" name; all or nothing.
bool InvalidateFileName(FileList& files, const MediaFileOptions& options = {});
int32_t DoMoveFile(const std::string& sFile, const char* pszDestination, const MediaFileOptions& options = {});
int32_t DoCopyFile(const std::string& sFile, const char* pszDestination, const MediaFileOptions& options = {});
int32_t DeleteOvxClip(const char* pszUrl, const MediaFileOptions& options = {});
// Drive and UNC forms, and POSIX absolute paths.
bool IsAbsoluteWindowsPath(const char* pszPath);
bool DeleteDirectoryTree(const char* pszFolder, const MediaFileOptions& options = {});

}  // namespace VrkDataReader
