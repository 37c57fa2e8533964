/*
 * Checks a folder walk that reports each entry's path to a visitor, on a real directory tree built
 * afresh for each test. The fixture owns a temporary folder and creates files in it, and Collect
 * records the paths in the order they arrive. The tests compare those paths with the expected
 * tree, then cover an empty folder, a missing one, a plain file, and a visitor that throws.
 */
#include "zok/core/media/folder_walk.h"

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zok::IWalkFolderVisitor;
using zok::WalkFolder;

// Records every path before it decides to throw, so the path that stops the walk is itself the
// last one in visited.
class Collect final : public IWalkFolderVisitor {
public:
    void Visit(std::string path) override {
        visited.push_back(path);
        if (path == throwAt) throw std::runtime_error("visitor stops");
    }
    std::vector<std::string> visited;
    std::string throwAt;
};

class FolderWalk : public ::testing::Test {
protected:
    std::string Path(const std::string& relative) const { return (root / relative).string(); }
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // The parent folder must already exist, because ofstream creates none.
    void File(const std::string& relative) const { std::ofstream(root / relative) << "x"; }

    qvn::testsupport::TempDir dir{"qvn-folder-walk-"};
    // Initialised from dir, so it must stay declared after it: members are built in declaration
    // order.
    fs::path root = dir.Path();
};

// Every entry once, each folder before its content; the link to a folder is
// reported but not entered (here it would loop back to the root).
TEST_F(FolderWalk, WalksDepthFirstWithoutFollowingDirectoryLinks) {
    fs::create_directories(root / "a" / "b");
    fs::create_directory(root / "empty");
    File("top.txt");
    File("a/one.txt");
    File("a/b/two.txt");
    fs::create_directory_symlink(root, root / "a" / "loop");
    fs::create_symlink(root / "top.txt", root / "file-link");

    Collect collect;
    WalkFolder(root.string(), &collect);
    auto position = [&](const std::string& relative) {
        // A path that was not visited gives the list's size instead of failing, so these positions
        // mean something only because the full list is compared first.
        return std::find(collect.visited.begin(), collect.visited.end(), Path(relative)) - collect.visited.begin();
    };
    // Siblings come in no fixed order from the file system, so the set of paths is compared sorted
    // and order is checked separately.
    std::vector<std::string> sorted = collect.visited;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected = {Path("a"),     Path("a/b"),   Path("a/b/two.txt"), Path("a/loop"),
                                         Path("a/one.txt"), Path("empty"), Path("file-link"),  Path("top.txt")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    EXPECT_LT(position("a"), position("a/b"));
    EXPECT_LT(position("a/b"), position("a/b/two.txt"));
    // Depth first: a's content comes right after a, before its next sibling.
    const auto a = position("a");
    for (const char* inside : {"a/b", "a/b/two.txt", "a/loop", "a/one.txt"}) {
        // Four entries lie below a, so directly after it they take offsets 1 to 4. A sibling such
        // as empty visited in between would push the last one to 5.
        EXPECT_LE(position(inside) - a, 4) << inside;
    }
}

TEST_F(FolderWalk, EmptyMissingAndFailingWalks) {
    Collect collect;
    WalkFolder(root.string(), &collect);
    EXPECT_TRUE(collect.visited.empty());

    try {
        WalkFolder(Path("missing"), &collect);
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Folder does not exist");
    }
    // The link itself exists but its target does not, which has to fail like a missing folder.
    fs::create_symlink(root / "nowhere", root / "dangling");
    EXPECT_THROW(WalkFolder(Path("dangling"), &collect), std::runtime_error);

    // A file is no folder: the listing error passes through.
    File("plain.txt");
    EXPECT_THROW(WalkFolder(Path("plain.txt"), &collect), fs::filesystem_error);

    // The visitor's exception ends the walk.
    fs::create_directories(root / "d" / "e");
    Collect stopping;
    stopping.throwAt = Path("d");
    // Leaves d as the only entry of root. Otherwise a leftover entry could be visited before it
    // and the exact list below would depend on directory order.
    fs::remove(root / "plain.txt");
    fs::remove(root / "dangling");
    EXPECT_THROW(WalkFolder(root.string(), &stopping), std::runtime_error);
    // d/e is absent, so nothing was visited after the throw.
    EXPECT_EQ(stopping.visited, std::vector<std::string>{Path("d")});
}

}  // namespace
