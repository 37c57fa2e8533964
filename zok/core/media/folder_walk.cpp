/*
 * Reports every entry below a folder to a visitor, depth first, with a folder reported before its
 * contents.
 */
#include "zok/core/media/folder_walk.h"

#include "zok/core/media/check.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace zok {

namespace {

void WalkEntries(const std::filesystem::path& folder, IWalkFolderVisitor& visitor) {
    // The order of entries is unspecified. An unreadable folder throws filesystem_error and ends
    // the walk.
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
        visitor.Visit(entry.path().string());
        // symlink_status: a link to a folder is an entry, not a folder to enter.
        if (std::filesystem::is_directory(entry.symlink_status())) WalkEntries(entry.path(), visitor);
    }
}

}  // namespace

void WalkFolder(std::string folder, IWalkFolderVisitor* visitor) {
    CheckNotNull("folder visitor is null", visitor);
    const std::filesystem::path root(folder);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(root, error);
    // status follows links, so a root that links to a folder is walked. A plain file passes this
    // test, but iterating it then throws filesystem_error.
    if (error || !std::filesystem::exists(status)) throw std::runtime_error("Folder does not exist");
    WalkEntries(root, *visitor);
}

}  // namespace zok
