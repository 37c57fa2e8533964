/*
 * Gathers the files a clip is made of and moves, copies or deletes them together. ProcessMediaFile
 * leads: it maps the path, has ListFiles collect the files by clip type, and does nothing when a
 * file named in the description lies outside its folder. A copy then works on the files as they
 * are, while a move or delete first has InvalidateFileName put "~~" before the names, and Transfer
 * takes it off at the destination. Renames, copies and removals go through the file system in the
 * options, or one shared SystemFileSystem. Clips on a video server go to DeleteOvxClip instead.
 */
#include "vrkdatareader/factory/MediaFileOps.h"

#include <fcntl.h>
#include <log4cxx/logger.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "ftp/ovx/OvxFtpClient.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "platform/fdio/fd_io.h"
#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "vrkdatareader/factory/ReaderFactory.h"
#include "vrkdatareader/opatom/OPAtomFiles.h"
#include "vrkdatareader/p2/P2Readers.h"

using qvn::media::MediaFile;

namespace VrkDataReader {

// ---------------------------------------------------------------- the real file system

namespace {

// Every look-up, listing and change is made below the path's root (a drive
// folder or a share): a folder swapped for a link out of it after the clip
// was checked is never read, listed or changed through; a path below no root
// is refused (EXDEV).
class SystemFileSystem : public IMediaFileSystem {
  using JobPath = qvn::platform::JobPath;

  // A file or an empty folder removed from its folder, opened below its root.
  static int Remove(const std::string& path) {
    std::error_code ec;
    if (qvn::platform::RemoveBelowRoot(JobPath(path), ec)) return 0;
    // False without an error code means there was nothing to remove. Returning its value, 0, would
    // pass for success.
    return ec ? ec.value() : ENOENT;
  }

 public:
  int Stat(const std::string& path, Kind* pKind) override {
    struct stat st {};
    if (const int e = qvn::platform::StatBelowRoot(JobPath(path), st); e != 0) {
      // A missing entry is an answer, not an error: the result is 0 with Kind::Missing. ENOTDIR
      // belongs here too, as when "/a/b" is asked for and "/a" is a file. Other errors leave
      // *pKind as the caller set it.
      if (e == ENOENT || e == ENOTDIR) {
        *pKind = Kind::Missing;
        return 0;
      }
      return e;
    }
    *pKind = S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Directory
             : S_ISLNK(st.st_mode) ? Kind::Link : Kind::Other;
    return 0;
  }
  int Rename(const std::string& from, const std::string& to) override {
    // RENAME_NOREPLACE makes the test for an existing TO and the rename one step, so a file that
    // turns up there in between is not overwritten.
    return qvn::platform::RenameBelowRoot(JobPath(from), JobPath(to), RENAME_NOREPLACE);
  }
  int Move(const std::string& from, const std::string& to) override {
    const int r = Rename(from, to);
    // EXDEV stands for two file systems, but also for a path below no root. Copy refuses the
    // second case with the same code, so the caller still gets EXDEV.
    if (r != EXDEV) return r;
    const int c = Copy(from, to, false);
    if (c != 0) return c;
    if (const int e = Remove(from); e != 0) {
      Remove(to);  // the source stays; no second copy is left behind
      return e;
    }
    return 0;
  }
  int Copy(const std::string& from, const std::string& to, bool bReplace) override {
    // CopyFile is handed the plain strings, so the rule that paths lie below a root is checked
    // here.
    if (!JobPath(from).Rooted() || !JobPath(to).Rooted()) return EXDEV;
    return qvn::platform::CopyFile(from, to, bReplace);
  }
  int RemoveFile(const std::string& path) override { return Remove(path); }
  int RemoveFolder(const std::string& path) override {
    Kind kind = Kind::Missing;
    // Remove takes files as well as empty folders, so the kind is looked up first: a file, or a
    // link to a folder, gives ENOTDIR and stays.
    if (const int e = Stat(path, &kind); e != 0) return e;
    if (kind == Kind::Missing) return ENOENT;
    return kind == Kind::Directory ? Remove(path) : ENOTDIR;
  }
  int MakeFolder(const std::string& path) override {
    // One folder, in a folder that is there.
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The trailing slashes had to go first: parent_path of "/a/b/" is "/a/b", the very folder
    // still to be made, and the test below would then end in ENOENT. For "/a/b" it is "/a".
    const std::string above = std::filesystem::path(folder).parent_path().string();
    Kind parent = Kind::Directory;
    if (const int e = above.empty() ? 0 : Stat(above, &parent); e != 0) return e;
    if (parent == Kind::Missing) return ENOENT;
    std::error_code ec;
    if (qvn::platform::MakeFoldersBelowRoot(JobPath(path), ec)) return 0;
    // Nothing made and no error means the folder was there already.
    return ec ? ec.value() : EEXIST;
  }
  int List(const std::string& folder, std::vector<std::string>* pNames) override {
    return qvn::platform::ListBelowRoot(JobPath(folder), *pNames);
  }
  int RealPath(const std::string& path, std::string* pReal) override {
    std::error_code ec;
    // weakly_canonical follows the links in the part of the path that exists and only normalises
    // the rest, so a file that is not there still gets an answer.
    const std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec) return ec.value() ? ec.value() : EINVAL;
    *pReal = real.string();
    return 0;
  }
  void Sleep(std::chrono::milliseconds wait) override { std::this_thread::sleep_for(wait); }
};

IMediaFileSystem& FileSystemOf(const MediaFileOptions& options) {
  // The shared instance holds no data, so any number of callers can use it. A file system from the
  // options is returned by reference and must be kept alive by its shared_ptr while in use.
  static SystemFileSystem system;
  return options.fs ? *options.fs : system;
}

// A failed Stat also gives false, so false does not prove that a name is free; the renames that
// rely on it therefore refuse to replace. A link counts as there, whatever it leads to.
bool Exists(IMediaFileSystem& fs, const std::string& path) {
  IMediaFileSystem::Kind kind = IMediaFileSystem::Kind::Missing;
  return fs.Stat(path, &kind) == 0 && kind != IMediaFileSystem::Kind::Missing;
}

size_t LastSeparator(const std::string& s) { return s.find_last_of("/\\"); }

// The separator stays at the end so that a name can be put straight behind it: "/clips/a.mxf"
// gives "/clips/", and NameOf gives "a.mxf". A bare name gives an empty folder.
std::string FolderOf(const std::string& path) {
  const size_t sep = LastSeparator(path);
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string NameOf(const std::string& path) {
  const size_t sep = LastSeparator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// A path of the system's own form; empty when a Windows form cannot be mapped.
std::string LocalPath(const std::string& path) {
  try {
    return qvn::platform::MapWindowsPath(path).string();
  } catch (const std::exception& e) {
    // The exception ends here and the empty string carries the failure: ProcessMediaFile and
    // Transfer stop on it, and InsideFolder turns down an empty member path.
    LOG4CXX_ERROR(VrkReaderLogger(), "*** Path [ " << path << " ] cannot be used: " << e.what());
    return {};
  }
}

bool IsWindowsForm(const std::string& s) {
  // The cast matters because isalpha is undefined for negative values, which the bytes of a UTF-8
  // name can be where char is signed.
  return (s.size() > 1 && s[0] == '\\' && s[1] == '\\') ||
         (s.size() > 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && (s[2] == '\\' || s[2] == '/'));
}

// A file named inside a clip description, and the folder it must stay in.
struct Member {
  std::string path;
  std::string folder;
};

// A member text: a plain name or relative path below FOLDER, or an absolute
// path (Windows forms mapped).
std::string MemberPath(const std::string& folder, std::string text) {
  if (IsWindowsForm(text)) return LocalPath(text);
  // With the folder "/clips/", the text "media\a.mxf" becomes "/clips/media/a.mxf". An empty text
  // yields the folder itself, which InsideFolder refuses for want of a file name.
  for (char& c : text)
    if (c == '\\') c = '/';
  if (!text.empty() && text[0] == '/') return text;
  return folder + text;
}

// True when PATH lies below FOLDER where they really are, links followed:
// the entry PATH names (a link as itself) and, when it is a link, what it
// leads to. Compared as written, "link/../name" would pass for "name" while
// the system resolves it through the link.
bool InsideFolder(IMediaFileSystem& fs, const std::string& path, const std::string& folder) {
  namespace stdfs = std::filesystem;
  if (path.empty() || folder.empty()) return false;
  const stdfs::path given(path);
  const stdfs::path name = given.filename();
  // The last part is joined to the real parent below, so it has to name an entry; a path ending in
  // a slash, "." or ".." names a folder instead.
  if (name.empty() || name == "." || name == "..") return false;
  std::string realFolder, realParent, realTarget;
  // A look-up that fails counts as outside, because the real place is then unknown.
  if (fs.RealPath(folder, &realFolder) != 0 || fs.RealPath(given.parent_path().string(), &realParent) != 0 ||
      fs.RealPath(path, &realTarget) != 0)
    return false;
  stdfs::path base = stdfs::path(realFolder).lexically_normal();
  // A folder ending in a slash can leave an empty last element, which is dropped so that BASE ends
  // in the folder's own name. The root "/" has no relative part and stays.
  if (base.has_relative_path() && base.filename().empty()) base = base.parent_path();
  auto below = [&base](const stdfs::path& p) {
    // With the base "/clips/a", "/clips/a/x.mxf" gives "x.mxf" and passes. "/clips/ab/x.mxf" gives
    // "../ab/x.mxf" and fails, though a plain prefix comparison would accept it. A result of "."
    // is the folder itself, and an empty one means the two paths have no relation.
    const stdfs::path rel = p.lexically_relative(base);
    return !rel.empty() && rel != "." && *rel.begin() != "..";
  };
  return below(stdfs::path(realParent) / name) && below(stdfs::path(realTarget));
}

void AddPlain(FileList& files, const std::string& path) { files.push_back(path); }

// A member and the files that go with it (4k quadrants, the other 3D eye),
// each held to FOLDER: their names are made from the member's.
void AddMember(const MediaFileOptions& options, FileList& files, std::vector<Member>* members, const std::string& path,
               const std::string& folder, bool bAssociated) {
  // MEMBERS is null when the caller only wants a listing, as ListMediaFiles does; then nothing is
  // recorded for the folder check.
  if (members) members->push_back({path, folder});
  // A separate list keeps this member's files apart from those already in FILES, so only they are
  // recorded against FOLDER.
  FileList added;
  if (bAssociated)
    AppendWithAssociatedFiles(added, path, options);
  else
    added.push_back(path);
  if (members)
    for (const std::string& f : added)
      if (f != path) members->push_back({f, folder});
  files.splice(files.end(), added);
}

std::string ReplaceExtension(const std::string& path, const std::string& ext) {
  const size_t dot = path.rfind('.');
  const size_t sep = LastSeparator(path);
  // A dot in a folder name is no extension: "/a.b/clip" with ".xml" gives "/a.b/clip.xml", while
  // "/a/clip.mov" gives "/a/clip.xml".
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return path + ext;
  return path.substr(0, dot) + ext;
}

int32_t ReadPlaylist(const MediaFileOptions& options, const std::string& playlist, FileList& files,
                     std::vector<Member>* members) {
  try {
    // The playlist goes in before the reader is called, so it is listed even when that fails and
    // the result is -1.
    AddPlain(files, playlist);
    const std::string live = ReplaceExtension(playlist, ".live.m3u8");
    if (Exists(FileSystemOf(options), live)) AddPlain(files, live);
    const PlaylistReader& reader = options.playlistReader;
    if (!reader) throw std::runtime_error("Failed to load playlist file: no playlist reader given");
    const std::string folder = FolderOf(playlist);
    for (const auto& element : reader(playlist)) {
      if (!element) continue;
      // Paths are UTF-8 here, as the URIs are.
      AddMember(options, files, members, MemberPath(folder, element->GetUri()), folder, true);
    }
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), e.what());
    return -1;
  }
}

bool IsQuickTimeMovie(MediaFileType t) {
  const qvn::media::MediaFileRow* row = qvn::media::FindMediaFile(t);
  return row != nullptr && row->quickTimeMovie;
}

// Appends the clip's files by its type. P2, QuickTime and multi-stream descriptions go in behind
// the files they name, so a move or delete reaches the description after those.
int32_t ListFiles(const MediaFileOptions& options, const std::string& path, FileList& files, int32_t nFlags,
                  std::vector<Member>* members) {
  IMediaFileSystem& fs = FileSystemOf(options);
  // Playlists are told by their extension alone, before the type is identified. The match is
  // case-sensitive, so ".M3U8" goes on to the type check.
  if (HasExtension(path, "m3u8")) return ReadPlaylist(options, path, files, members);
  int32_t result = 0;
  const MediaFileType type = IdentifyMediaFileType(path.c_str(), nullptr);
  if (type == MediaFile::kP2) {
    CP2XMLParser parser;
    if (parser.OpenXmlFile(path) != 0) {
      result = -2;
    } else {
      // Members are held to the card's base folder, or to the folder of the XML when the parser
      // found none. The slash is added to give the form FolderOf returns.
      const std::string card = parser.baseFolder.empty() ? FolderOf(path) : parser.baseFolder + "/";
      if (nFlags & 0x10) {
        AddMember(options, files, members, parser.videoPath, card, true);
        for (const std::string& audio : parser.audioPaths) AddMember(options, files, members, audio, card, true);
      }
      // ProcessMediaFile asks with 0x10 only, so the proxy is not moved, copied or deleted through
      // this branch.
      if (nFlags & 0x01) AddMember(options, files, members, parser.proxyPath, card, true);
    }
    AppendWithAssociatedFiles(files, path, options);
  } else if (type == MediaFile::kImxProxy || type == MediaFile::kMxfOp1aMpeg4) {
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos) {
      for (char letter : {'A', 'B', 'C', 'D'}) {
        // "/c/clip.MXF" leads to "/c/clip_mp2A.MXF" and so on to D. These names come from the
        // clip's own path and stay in its folder, so they need no Member entry.
        const std::string candidate = path.substr(0, dot) + "_mp2" + letter + ".MXF";
        if (Exists(fs, candidate)) AddPlain(files, candidate);
      }
    }
    AddPlain(files, path);
  } else if (IsQuickTimeMovie(type)) {
    CQTDataReader reader(1, "");
    if (reader.ReopenFile(path.c_str(), 0) != 0) {
      result = -2;
    } else {
      const std::string folder = FolderOf(path);
      auto add = [&](int32_t kind, int32_t index) {
        std::string name;
        // A track without a reference, or with an empty name, adds nothing. Relative names count
        // from the movie's folder.
        if (reader.GetTrackDataReference(kind, index, &name) && !name.empty())
          AddMember(options, files, members, MemberPath(folder, name), folder, true);
      };
      add(1, 0);
      add(5, 0);
      // Runs from the last index down to 0; with no streams it starts at -1 and does nothing.
      for (int32_t i = reader.GetStreamCount(3) - 1; i >= 0; --i) add(3, i);
    }
    AppendWithAssociatedFiles(files, path, options);
    const std::string xml = ReplaceExtension(path, ".xml");
    if (Exists(fs, xml)) AppendWithAssociatedFiles(files, xml, options);
  } else if (type == MediaFile::kOpAtom || type == MediaFile::kOpAtomAudio) {
    std::vector<std::string> found;
    const int count = FindMediaFiles(path, found);
    for (const std::string& f : found) AppendWithAssociatedFiles(files, f, options);
    std::string data;
    // A negative count would turn into a huge number as unsigned, so it is passed as 0.
    if (FindNumberedDataFile(path, count > 0 ? static_cast<uint32_t>(count) : 0u, data, MemberFileExists))
      AppendWithAssociatedFiles(files, data, options);
    AppendWithAssociatedFiles(files, path, options);
  } else if (type == MediaFile::kVrkMultiStream) {
    MSXMLWrapper2::CXml xml;
    if (!xml.Load(path)) {
      result = -2;
    } else {
      const std::string folder = FolderOf(path);
      auto addStream = [&](const MSXMLWrapper2::CXmlNode& node) {
        auto file = node.GetChild("StreamFile");
        if (!file || file->IsNull()) return;
        AddMember(options, files, members, MemberPath(folder, file->GetText()), folder, true);
      };
      // Audio streams are looked up only when there is a VideoStream node; without one, no stream
      // file is added.
      if (auto video = xml.SelectSingleNode("//VideoStream"); video && !video->IsNull()) {
        addStream(*video);
        if (auto audio = xml.SelectNodes("//AudioStream"))
          for (size_t i = 0; i < audio->GetLength(); ++i) addStream(*audio->GetItem(i));
      }
    }
    AppendWithAssociatedFiles(files, path, options);
  } else {
    AppendWithAssociatedFiles(files, path, options);
  }
  return result;
}

// The file's name with its leading "~~" pairs removed.
std::string WithoutTildes(std::string name) {
  while (name.size() > 1 && name.compare(0, 2, "~~") == 0) name.erase(0, 2);
  return name;
}

// Tries the plain target first and looks for the cause only when that fails: a missing folder is
// made and the target tried again, a taken name is replaced by a numbered one. Gives 1 on success
// and 0 on failure.
int32_t Transfer(IMediaFileSystem& fs, const std::string& file, const char* pszDestination, bool bCopy) {
  const char* verb = bCopy ? "+++ Copying Media file [ " : "+++ Moving Media file [ ";
  std::string destination = pszDestination ? pszDestination : "";
  std::string folder = destination;
  const size_t sep = LastSeparator(folder);
  if (sep != std::string::npos && sep + 1 != folder.size()) folder.resize(sep + 1);
  std::string name = NameOf(file);
  if (name.compare(0, 2, "~~") == 0) name.erase(0, 2);
  const std::string localFolder = LocalPath(folder);
  // A move to "/out/new" lands in "/out/", because the last part is cut off, while a copy lands in
  // "/out/new/". With "/out/new/" both land in "/out/new/".
  const std::string base = LocalPath(bCopy ? destination : folder);
  if (localFolder.empty() || base.empty()) {
    LOG4CXX_ERROR(VrkReaderLogger(), verb << file << " ] FAILED !!");
    return 0;
  }
  const std::string target = (std::filesystem::path(base) / name).string();
  auto attempt = [&](const std::string& to, bool bReplace) {
    return bCopy ? fs.Copy(file, to, bReplace) : fs.Move(file, to);
  };
  // The last attempt's error goes to the caller in errno, and a full disk
  // is named here: the steps after a failed attempt would leave another.
  int error = attempt(target, false);
  if (error == 0) return 1;
  const auto failed = [&] {
    if (error == ENOSPC)
      LOG4CXX_ERROR(VrkReaderLogger(), verb << file << " ] FAILED !! the disk is full (ENOSPC)");
    else
      LOG4CXX_ERROR(VrkReaderLogger(), verb << file << " ] FAILED !!");
    // Set after the logging, which may itself change errno.
    errno = error;
    return 0;
  };
  IMediaFileSystem::Kind folderKind = IMediaFileSystem::Kind::Missing;
  fs.Stat(localFolder, &folderKind);
  if (folderKind == IMediaFileSystem::Kind::Missing) {
    if (!Exists(fs, file)) return 1;  // nothing to move
    if (const int e = fs.MakeFolder(localFolder); e != 0) {
      error = e;
      return failed();
    }
    error = attempt(target, true);
    if (error == 0) return 1;
    return failed();
  }
  if (Exists(fs, target)) {
    const std::string targetName = NameOf(target);
    const size_t dot = targetName.rfind('.');
    // The dot is sought in the name alone, so one in a folder does not count. "/out/a.mxf" is
    // tried next as "/out/a (1).mxf", and "/out/a" as "/out/a (1)".
    const std::string stem = target.substr(0, target.size() - targetName.size()) +
                             (dot == std::string::npos ? targetName : targetName.substr(0, dot));
    const std::string ext = dot == std::string::npos ? std::string() : targetName.substr(dot);
    // Any error, not just a taken name, leads on to the next number. After 100 the last attempt's
    // error is the one reported.
    for (int i = 1; i <= 100; ++i) {
      const std::string candidate = stem + " (" + std::to_string(i) + ")" + ext;
      error = attempt(candidate, false);
      if (error == 0) {
        LOG4CXX_INFO(VrkReaderLogger(), "--- Media File [ " << file << (bCopy ? " ] Copied to [ " : " ] Moved to [ ")
                                                            << candidate << " ]");
        return 1;
      }
    }
  }
  return failed();
}

}  // namespace

// The object has no state, so it acts just like leaving options.fs null.
std::shared_ptr<IMediaFileSystem> SystemMediaFileSystem() { return std::make_shared<SystemFileSystem>(); }

bool HasExtension(const std::string& sPath, const char* pszExtension) {
  if (!pszExtension) return false;
  try {
    // The whole path has to match and case counts. The extension becomes part of the expression,
    // so special characters in it keep their meaning; one that does not compile gives false.
    return std::regex_match(sPath, std::regex(std::string(".*\\.") + pszExtension + "$", std::regex::ECMAScript));
  } catch (const std::regex_error&) {
    return false;
  }
}

bool IsAbsoluteWindowsPath(const char* pszPath) {
  if (!pszPath) return false;
  const std::string p(pszPath);
  if (!p.empty() && p[0] == '/') return true;
  if (p.size() <= 2) return false;
  if (p[0] == '\\' && p[1] == '\\') return true;
  // Only the backslash form of a drive path passes: "C:\a" is absolute here, "C:/a" and "C:" are
  // not.
  return std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '\\';
}

void AppendWithAssociatedFiles(FileList& files, std::string sPath, const MediaFileOptions& options) {
  IMediaFileSystem& fs = FileSystemOf(options);
  // The finder tests for files through the same file system as the rest. The lambda holds only a
  // reference, which is enough as the finder ends with this function.
  auto finder = CreateAssociatedFileFinder(std::move(sPath), [&fs](const std::string& p) { return Exists(fs, p); });
  files.splice(files.end(), finder->GetAssociatedFiles());
}

int32_t ReadElementFromPlaylistFile(const char* pszPlaylist, FileList& files, const MediaFileOptions& options) {
  if (!pszPlaylist) return -1;
  return ReadPlaylist(options, pszPlaylist, files, nullptr);
}

int32_t ListMediaFiles(const char* pszPath, FileList& files, int32_t nFlags, const MediaFileOptions& options) {
  if (!pszPath) return -1;
  return ListFiles(options, pszPath, files, nFlags, nullptr);
}

// Changes FILES as it goes, so the list holds the names now on disk. After a failure the names are
// put back, and the caller may try again with the same list.
bool InvalidateFileName(FileList& files, const MediaFileOptions& options) {
  IMediaFileSystem& fs = FileSystemOf(options);
  struct Renamed {
    FileList::iterator entry;
    size_t inserted;
  };
  // Iterators can be kept because erasing from a std::list leaves those to the other elements
  // valid; a vector would break the rollback.
  std::vector<Renamed> renamed;
  bool ok = true;
  for (auto it = files.begin(); it != files.end();) {
    IMediaFileSystem::Kind kind = IMediaFileSystem::Kind::Missing;
    if (fs.Stat(*it, &kind) != 0) {
      LOG4CXX_INFO(VrkReaderLogger(), "*** Failed to get file [ " << *it << " ] attributes.");
      ok = false;
      break;
    }
    if (kind == IMediaFileSystem::Kind::Missing) {
      LOG4CXX_INFO(VrkReaderLogger(), "File [ " << *it << " ] not found");
      // A missing file is dropped for good, even if the run is rolled back later. When none is
      // left, the result is still true.
      it = files.erase(it);
      continue;
    }
    const std::string folder = FolderOf(*it);
    std::string temp = "~~" + NameOf(*it);
    size_t inserted = 2;
    // If "~~a.mxf" is taken the name grows to "~~~~a.mxf" and INSERTED to 4. The count is kept
    // because the original name may itself begin with "~~".
    while (Exists(fs, folder + temp)) {
      temp.insert(0, "~~");
      inserted += 2;
    }
    if (fs.Rename(*it, folder + temp) != 0) {
      LOG4CXX_INFO(VrkReaderLogger(), "*** Failed to locally rename requested file [ " << *it << " ]");
      ok = false;
      break;
    }
    *it = folder + temp;
    renamed.push_back({it, inserted});
    ++it;
  }
  if (ok) return true;
  for (auto r = renamed.rbegin(); r != renamed.rend(); ++r) {
    const std::string current = *r->entry;
    const size_t sep = LastSeparator(current);
    const size_t nameAt = sep == std::string::npos ? 0 : sep + 1;
    // Cuts out just what was inserted: for "/c/~~~~a.mxf" the name starts at 3 and INSERTED is 4,
    // so "/c/" and the text from 7 give "/c/a.mxf".
    const std::string original = current.substr(0, nameAt) + current.substr(nameAt + r->inserted);
    if (fs.Rename(current, original) != 0) {
      LOG4CXX_INFO(VrkReaderLogger(), "rollback failed [ " << current << " ] ");
      // The entry keeps its "~~" name, which is what the file is still called, and the other files
      // are still put back.
      continue;
    }
    *r->entry = original;
  }
  return false;
}

int32_t DoMoveFile(const std::string& sFile, const char* pszDestination, const MediaFileOptions& options) {
  return Transfer(FileSystemOf(options), sFile, pszDestination, false);
}

int32_t DoCopyFile(const std::string& sFile, const char* pszDestination, const MediaFileOptions& options) {
  return Transfer(FileSystemOf(options), sFile, pszDestination, true);
}

// Empties the folder depth first, then removes it. The first failure stops the work, and what was
// removed by then stays removed.
bool DeleteDirectoryTree(const char* pszFolder, const MediaFileOptions& options) {
  if (!pszFolder) return false;
  IMediaFileSystem& fs = FileSystemOf(options);
  const std::string folder = pszFolder;
  std::vector<std::string> names;
  if (fs.List(folder, &names) != 0) return false;
  for (const std::string& name : names) {
    const std::string child = (std::filesystem::path(folder) / name).string();
    IMediaFileSystem::Kind kind = IMediaFileSystem::Kind::Missing;
    if (fs.Stat(child, &kind) != 0) return false;
    // Only real folders are entered. A link to a folder has the kind Link and is removed as an
    // entry, so what it leads to is untouched.
    if (kind == IMediaFileSystem::Kind::Directory) {
      if (!DeleteDirectoryTree(child.c_str(), options)) return false;
    } else if (fs.RemoveFile(child) != 0) {
      return false;
    }
  }
  return fs.RemoveFolder(folder) == 0;
}

int32_t DeleteOvxClip(const char* pszUrl, const MediaFileOptions& options) {
  if (!pszUrl) return 0;
  const OvxFtpClientMaker& maker = options.makeOvxFtpClient;
  std::unique_ptr<COvxFtpClient> client = maker ? maker() : std::make_unique<COvxFtpClient>("");
  if (!client || client->OpenOvxClip(pszUrl, false) != 0) return 0;
  int error = -1;
  bool connected = client->ConnectToOvxFtp(&error);
  // Only error 5 is worth waiting for: up to five more attempts, 2.5 seconds apart, or 12.5
  // seconds of waiting in all. Another error ends the loop at once.
  for (int retry = 0; !connected && error == 5 && retry < 5; ++retry) {
    LOG4CXX_INFO(VrkReaderLogger(), "... OvxFtp Server Busy ...");
    FileSystemOf(options).Sleep(std::chrono::milliseconds(2500));
    connected = client->ConnectToOvxFtp(&error);
  }
  if (!connected) {
    LOG4CXX_ERROR(VrkReaderLogger(), "*** Failed to Connect to OvxFtp [ " << error << " ] ... " << pszUrl);
    return 0;
  }
  return client->ForceDeleteOvxClip() == 0 ? 1 : 0;
}

int32_t DeleteMediaFile(const char* pszPath, const MediaFileOptions& options) {
  return ProcessMediaFile(1, pszPath, nullptr, options);
}

int32_t ProcessMediaFile(int32_t nOperation, const char* pszPath, const char* pszDestination,
                         const MediaFileOptions& options) {
  if (!pszPath) return 0;
  if ((nOperation == 0 || nOperation == 2 || nOperation == 3) && !pszDestination) return 0;
  // Server clips can only be deleted here; a move or copy of one gives 0.
  if (IsOvxFtpClipUrl(pszPath)) return nOperation == 1 ? DeleteOvxClip(pszPath, options) : 0;
  if (!IsAbsoluteWindowsPath(pszPath)) return 0;
  const std::string path = LocalPath(pszPath);
  if (path.empty()) return 0;
  IMediaFileSystem& fs = FileSystemOf(options);

  FileList files;
  std::vector<Member> members;
  ListFiles(options, path, files, 0x10, &members);
  // Checked before the first change, so one file outside its folder stops the operation with the
  // clip as it was.
  for (const Member& m : members) {
    if (!InsideFolder(fs, m.path, m.folder)) {
      LOG4CXX_ERROR(VrkReaderLogger(), "*** Clip [ " << path << " ] names [ " << m.path << " ] outside its folder [ "
                                                     << m.folder << " ]: nothing done");
      return 0;
    }
  }

  if (nOperation == 2) {
    bool all = true;
    // The copy stands before "&& all" so that it still runs after an earlier one has failed. The
    // sources stay in place, so they need no "~~" names.
    for (const std::string& f : files) all = DoCopyFile(f, pszDestination, options) == 1 && all;
    return all ? 1 : 0;
  }

  bool renamed = InvalidateFileName(files, options);
  // Another process may hold a file for a moment, so up to five more attempts follow, half a
  // second apart.
  for (int n = 4; !renamed && n >= 0; --n) {
    LOG4CXX_WARN(VrkReaderLogger(), "File renaming failed -> Retry. [" << n << "]");
    fs.Sleep(std::chrono::milliseconds(500));
    renamed = InvalidateFileName(files, options);
  }
  if (!renamed) {
    LOG4CXX_ERROR(VrkReaderLogger(), "*** Failed to locally rename requested file -> Process ABORTED.");
    return 0;
  }

  bool all = true;
  int moveError = 0;  // the first failed move's, for the caller in errno
  for (const std::string& f : files) {
    if (nOperation == 0 || nOperation == 3) {
      // Cleared because Transfer can fail without setting errno, as for a destination that cannot
      // be mapped; a stale value would be taken for the cause. EIO stands in when none was given.
      errno = 0;
      const bool moved = DoMoveFile(f, pszDestination, options) == 1;
      if (!moved && moveError == 0) moveError = errno ? errno : EIO;
      if (!moved && nOperation == 3) {
        // Takes off every leading pair, as InvalidateFileName may have added more than one. With
        // operation 0 a file that failed to move keeps its "~~" name.
        const std::string back = FolderOf(f) + WithoutTildes(NameOf(f));
        if (const int e = fs.Rename(f, back); e != 0)
          LOG4CXX_ERROR(VrkReaderLogger(), "*** can't remove ~~ ( " << f << " ) : " << e);
      }
      all = moved && all;
      continue;
    }
    IMediaFileSystem::Kind kind = IMediaFileSystem::Kind::Missing;
    fs.Stat(f, &kind);
    int error = 0;
    if (kind == IMediaFileSystem::Kind::Directory)
      error = DeleteDirectoryTree(f.c_str(), options) ? 0 : (errno ? errno : EIO);
    else
      error = fs.RemoveFile(f);
    // Unlike a failed move, a failed delete ends the run, and the files not yet reached keep their
    // "~~" names.
    if (error != 0) {
      LOG4CXX_ERROR(VrkReaderLogger(), "*** FAILED To DeleteFile( " << f << " ) : " << error);
      return 0;
    }
  }
  // Set last, since later moves, renames and logging may have changed errno after the first
  // failure.
  if (!all) errno = moveError;
  return all ? 1 : 0;
}

}  // namespace VrkDataReader
