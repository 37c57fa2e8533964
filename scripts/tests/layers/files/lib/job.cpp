/*
 * Opens, writes, creates and removes files through POSIX, the C library and std::filesystem,
 * beside calls that only share those names.
 */
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>
namespace fs = std::filesystem;
// unlink( in a comment removes nothing; nor does a text:
const char* kText = "fopen(\"x\", \"r\")";
// These members touch no file: open just returns true and remove does nothing.
struct File { bool open(const char*) { return true; } void remove(int, int) {} };
void NotCalls(File& f, std::vector<int>& v) {
  f.open("x");
  f.remove(1, 2);
  // This std::remove is the algorithm: {1, 2, 1, 3} becomes {2, 3} once erase cuts the tail.
  v.erase(std::remove(v.begin(), v.end(), 1), v.end());
  qvn::platform::OpenBelowRoot("x", O_RDONLY);
  qvn::platform::FopenBelowRoot("x", "r");
  qvn::platform::RemoveAllBelowRoot("x", ec);
}
// The caller owns the descriptor; -1 means failure.
int Read(const char* p) { return open(p, O_RDONLY | O_CLOEXEC); }
std::FILE* Write(const char* p) { return std::fopen(p, "w"); }
void Save() { std::ofstream out("a.xml"); }
void Folders() { fs::create_directories("a/b"); }
void Gone() { std::filesystem::remove_all("a"); }
void Away() { fs::remove("a"); }
void Old(const std::string& p) { ::remove(p.c_str()); }
void Unlink() { ::unlink("a"); }
