#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qvn::platform {

// A Windows path that cannot be mapped, or a folder that cannot be used safely.
class PathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Root below which the Windows drive paths of the system live: QUORVANE_ROOT,
// else /var/lib/quorvane for root and ~/.quorvane for other users. Read on
// every call so that tests can point it elsewhere.
std::filesystem::path DataRoot();

// The program's own configuration folder (the user's local application data):
// "Quorvane.xml" and the files read beside it.
std::filesystem::path ProgramConfigFolder();

// Folder for locks, sockets and shared memory: $XDG_RUNTIME_DIR/quorvane, else
// /tmp/quorvane-<uid>. Created with mode 0700 on first use; a folder that is a
// link or belongs to another user is refused (PathError).
std::filesystem::path RuntimeDir();

// Maps a Windows path onto the data root:
//   "C:\VrkLogs\Quorvane\"        -> <root>/C/VrkLogs/Quorvane/
//   "\\server\share\rest"         -> <mount point of server\share>/rest
//   "\VrkLogs\x"                  -> <root>/C/VrkLogs/x (the current drive is C:)
//   "relative\name"               -> relative/name
//   "/already/posix"              -> unchanged
// Both separators are accepted; ".." may not climb above the drive or share
// root, so an outside value cannot reach beyond it. Throws PathError for an
// unmapped share or a path that escapes.
std::filesystem::path MapWindowsPath(std::string_view windowsPath);
// The same as a text.
std::string MapWindowsPathText(std::string_view windowsPath);

// Maps a path that an outside request names (a job's source or destination)
// and checks that it stays inside the places such a path may reach: the
// drive folders of the data root (<root>/A .. <root>/Z, where the drive paths
// map) and the mount points of the share table. Drive, UNC and
// current-drive paths are mapped as by MapWindowsPath; a POSIX path must lie
// inside one of those places once its "." and ".." steps are resolved, and
// comes back resolved. A relative path (it would follow the working folder),
// an empty one, an unmapped share or any path outside is refused (PathError).
// Links are followed as far as the path exists: a path whose real place leaves
// the real place of its drive folder or share is refused too (a drive folder
// or mount point that is itself a link stands for where it leads). The text
// that comes back is the mapped one, links left as written.
std::filesystem::path MapRequestPath(std::string_view path);
// The same as a text.
std::string MapRequestPathText(std::string_view path);

// For a UNC path whose server or share is known only later (a macro): throws
// PathError when it names no share, holds a NUL character or when its ".."
// steps climb above the share.
void CheckUncSteps(std::string_view uncPath);

// The share table of UNC paths: lines "\\server\share = /mount/point" in
// <root>/unc-shares.conf ('#' starts a comment; server and share match without
// regard to case). Re-read when the file changes.
std::filesystem::path UncShareTable();

// The reverse of the share table: a local path at or below a share's mount
// point as "\\server\share\rest" (the path an editing station on the
// network sees), the server and share spelt as the table spells them; the
// deepest mount point wins. Nothing for a path under no mount point or a
// relative one. The check is lexical.
std::optional<std::string> UncPathOf(const std::filesystem::path& local);

// The root a path lies below as written, once made absolute (its "." steps
// dropped, its ".." steps kept): the drive folder of the data root (<root>/A
// .. <root>/Z) or the mount point of the share table that holds it, the
// shallowest when several do. Nothing for a path below none of them. The
// steps of the path below the root come back in REST ("" for the root
// itself), ".." steps as written: "<root>/C/a/../../x" lies below drive C
// with the rest "a/../../x", which climbs out of it when opened below it.
std::optional<std::filesystem::path> RootOf(const std::filesystem::path& path, std::filesystem::path* rest = nullptr);

}  // namespace qvn::platform
