// The file layer's walk below a root: paths with "..", links inside and out
// of the root, a folder swapped for a link out, through every call of the
// layer. The first byte picks the call, the second what is swapped and which
// root and form are used; the rest is the path below the root (and, after a
// newline, a second one). Whatever the input, nothing outside the roots is
// made, changed or removed, and a descriptor the layer hands back names a
// place below the root's real place.
#include "platform/paths/below_root.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "testsupport/fuzz_scratch.h"

namespace fs = std::filesystem;
using qvn::platform::JobPath;

namespace {

struct Sandbox {
  fs::path root;     // the data root: drive C and the share below it
  fs::path c;        // drive C
  fs::path nas;      // the share's mount point
  fs::path outside;  // below no root
};

const Sandbox& TheSandbox() {
  static const Sandbox* sandbox = [] {
    const fs::path base = qvn::testsupport::FuzzScratchFolder("qvn-fuzz-walk");
    auto* s = new Sandbox{base / "root", base / "root" / "C", base / "root" / "nas", base / "root" / "outside"};
    fs::create_directories(s->outside / "deep");
    std::ofstream(s->outside / "file.txt") << "out";
    std::ofstream(s->outside / "deep" / "file.txt") << "deep";
    std::ofstream(s->root / "unc-shares.conf") << "\\\\nas\\media = " << s->nas.string() << "\n";
    ::setenv("QUORVANE_ROOT", s->root.c_str(), 1);
    return s;
  }();
  return *sandbox;
}

// Drive C and the share as each input first finds them.
void MakeTree(const Sandbox& s) {
  std::error_code ec;
  fs::remove_all(s.c, ec);
  fs::remove_all(s.nas, ec);
  fs::create_directories(s.c / "real" / "sub");
  fs::create_directories(s.nas / "in");
  std::ofstream(s.c / "real" / "file.txt") << "in";
  std::ofstream(s.nas / "in" / "file.txt") << "share";
  fs::create_directory_symlink("real", s.c / "alias", ec);
  fs::create_directory_symlink(s.c / "real", s.c / "absalias", ec);
  fs::create_directory_symlink("../real", s.c / "real" / "sub" / "back", ec);
  fs::create_directory_symlink(s.outside, s.c / "out", ec);
  fs::create_directory_symlink("../outside", s.c / "up", ec);
  fs::create_directory_symlink("/proc/self/cwd", s.c / "magic", ec);
  fs::create_symlink("loop", s.c / "loop", ec);
  fs::create_symlink("file.txt", s.c / "real" / "named.txt", ec);
  fs::create_directory_symlink(s.c / "real", s.nas / "todrive", ec);
  fs::create_directory_symlink("../outside/deep", s.nas / "updeep", ec);
}

// Every entry below FOLDER with its bytes, links as their text.
std::string Snapshot(const fs::path& folder) {
  std::string out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    out += it->path().string();
    if (it->is_symlink()) {
      out += " -> " + fs::read_symlink(it->path(), ec).string();
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      out += "=" + std::string(std::istreambuf_iterator<char>(in), {});
    }
    out += "\n";
  }
  return out;
}

// What lies outside drive C and the share: the folder below no root and the
// data root's own file.
std::string OutsideTheRoots(const Sandbox& s) {
  std::ifstream in(s.root / "unc-shares.conf", std::ios::binary);
  return Snapshot(s.outside) + std::string(std::istreambuf_iterator<char>(in), {});
}

bool Below(const fs::path& base, const fs::path& p) {
  const fs::path rel = p.lexically_relative(base);
  return !rel.empty() && *rel.begin() != "..";
}

void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "%s: %s\n", what, path.c_str());
  std::abort();
}

// FD, when open, names a place at or below REALROOT; then it is closed.
void CheckFd(int fd, const fs::path& realRoot, const std::string& path) {
  if (fd < 0) return;
  std::error_code ec;
  const fs::path at = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  ::close(fd);
  if (!ec && at != realRoot && !Below(realRoot, at)) Fail("a descriptor outside its root", path + " -> " + at.string());
}

// The path text below ROOT, never absolute: a leading "/" stays a step.
fs::path Under(const fs::path& root, const std::string& text) { return root / ("./" + text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Sandbox& s = TheSandbox();
  MakeTree(s);
  const std::string before = OutsideTheRoots(s);
  const int op = data[0] % 11;
  const bool swap = (data[1] & 1) != 0;
  const fs::path& rootFolder = (data[1] & 2) != 0 ? s.nas : s.c;
  const bool text = (data[1] & 4) != 0;
  std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  rest = rest.substr(0, rest.find('\0'));
  const size_t newline = rest.find('\n');
  const std::string first = rest.substr(0, newline);
  const std::string second = newline == std::string::npos ? "x" : rest.substr(newline + 1);
  const fs::path a = Under(rootFolder, first), b = Under(rootFolder, second);
  std::error_code ec;
  const fs::path realRoot = fs::canonical(rootFolder, ec);
  if (swap) {
    // The folder the paths go through, swapped for a link out.
    const fs::path folder = rootFolder == s.c ? s.c / "real" : s.nas / "in";
    fs::rename(folder, folder.string() + ".before", ec);
    fs::create_directory_symlink(s.outside, folder, ec);
  }
  struct stat st {};
  std::vector<std::string> names;
  std::string target;
  switch (op) {
    case 0:
      CheckFd(text ? qvn::platform::OpenBelowRoot(a.string(), O_RDONLY)
                   : qvn::platform::OpenBelowRoot(JobPath(a), O_RDONLY),
              realRoot, a);
      break;
    case 1:
      CheckFd(text ? qvn::platform::OpenBelowRoot(a.string(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                   : qvn::platform::OpenBelowRoot(JobPath(a), O_WRONLY | O_CREAT | O_TRUNC, 0644),
              realRoot, a);
      break;
    case 2:
      CheckFd(qvn::platform::OpenBelowRoot(JobPath(a), O_PATH | O_DIRECTORY), realRoot, a);
      break;
    case 3:
      text ? qvn::platform::MakeFoldersBelowRoot(a, ec) : qvn::platform::MakeFoldersBelowRoot(JobPath(a), ec);
      break;
    case 4:
      text ? qvn::platform::RemoveBelowRoot(a, ec) : qvn::platform::RemoveBelowRoot(JobPath(a), ec);
      break;
    case 5:
      text ? qvn::platform::RemoveAllBelowRoot(a, ec) : qvn::platform::RemoveAllBelowRoot(JobPath(a), ec);
      break;
    case 6:
      text ? qvn::platform::RenameBelowRoot(a, b) : qvn::platform::RenameBelowRoot(JobPath(a), JobPath(b));
      break;
    case 7:
      qvn::platform::LinkBelowRoot(JobPath(a), JobPath(b));
      break;
    case 8:
      qvn::platform::StatBelowRoot(JobPath(a), st, text);
      qvn::platform::ListBelowRoot(JobPath(a), names);
      qvn::platform::ReadLinkBelowRoot(JobPath(a), target);
      break;
    case 9:
      // A link made below the root may name anything; following it may not.
      if (qvn::platform::MakeLinkBelowRoot(second, JobPath(a)) == 0)
        CheckFd(qvn::platform::OpenBelowRoot(JobPath(a), O_RDONLY), realRoot, a);
      break;
    default: {
      std::FILE* f = qvn::platform::FopenBelowRoot(a.string(), text ? "a" : "r");
      if (f != nullptr) {
        CheckFd(::dup(::fileno(f)), realRoot, a);
        std::fclose(f);
      }
      break;
    }
  }
  if (OutsideTheRoots(s) != before) Fail("a change outside the roots", a.string() + " | " + b.string());
  // A job's path below no root is refused by every call.
  if (JobPath(s.outside / first).Rooted()) Fail("a path below no root has a root", first);
  return 0;
}
