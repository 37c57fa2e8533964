// Windows paths from outside (clip XML, job requests) mapped onto the data
// root: a mapped path never leaves the folder of its drive or share, and
// never holds a "." or ".." step that could take it out later; a request path
// that is accepted, POSIX ones included, lies in a drive folder or a share,
// also once the links inside them are followed.
#include "platform/paths/paths.h"
#include "platform/paths/RequestPathMemo.h"

#include <stdlib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "testsupport/fuzz_scratch.h"

namespace fs = std::filesystem;

namespace {

struct Sandbox {
  fs::path root;
  fs::path media;
  fs::path other;
};

// A data root of its own with two mapped shares, made once per process.
const Sandbox& TheSandbox() {
  static const Sandbox* sandbox = [] {
    const fs::path templ = qvn::testsupport::FuzzScratchFolder("qvn-fuzz-paths");
    auto* s = new Sandbox{templ / "root", templ / "mnt" / "media", templ / "mnt" / "other"};
    fs::create_directories(s->root);
    // Links to follow: out of drive C, within it, out of a share, a loop.
    fs::create_directories(s->root / "C" / "in");
    fs::create_directories(s->media);
    fs::create_directories(templ / "elsewhere");
    std::error_code ec;
    fs::create_directory_symlink(templ / "elsewhere", s->root / "C" / "out", ec);
    fs::create_directory_symlink("in", s->root / "C" / "inner", ec);
    fs::create_directory_symlink("../../root/D", s->media / "up", ec);
    fs::create_directory_symlink(".", s->media / "here", ec);
    fs::create_symlink("loop", s->media / "loop", ec);
    std::ofstream(s->root / "unc-shares.conf") << "\\\\srv\\media = " << s->media.string() << "\n"
                                                  << "\\\\Srv2\\Other = " << s->other.string() << "\n";
    ::setenv("QUORVANE_ROOT", s->root.c_str(), 1);
    return s;
  }();
  return *sandbox;
}

void Check(bool condition, const char* what, std::string_view in, const fs::path& out) {
  if (condition) return;
  std::fprintf(stderr, "%s: \"%.*s\" -> \"%s\"\n", what, static_cast<int>(in.size()), in.data(), out.c_str());
  std::abort();
}

// OUT is BASE followed by plain names only.
bool StaysBelow(const fs::path& base, const fs::path& out) {
  auto b = base.begin(), o = out.begin();
  for (; b != base.end(); ++b, ++o) {
    if (o == out.end() || *o != *b) return false;
  }
  for (; o != out.end(); ++o) {
    if (*o == "." || *o == "..") return false;
  }
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The mapped text, or nothing when it is refused.
std::optional<std::string> MappedText(std::string_view in) {
  try {
    return qvn::platform::MapRequestPathText(in);
  } catch (const qvn::platform::PathError&) {
    return std::nullopt;
  }
}

}  // namespace

// A request path that is accepted lies in a drive folder of the root or in a
// mapped share, with plain steps only.
void CheckRequestPath(const Sandbox& sandbox, std::string_view in) {
  // Within a request, whose paths share what was read for the ones before,
  // the same answer as alone, the second time too.
  const std::optional<std::string> alone = MappedText(in);
  {
    const qvn::platform::RequestPathMemo request;
    for (const char* before : {"C:\\in\\a.mxf", "\\\\srv\\media\\up\\b", "D:\\x\\..\\y"}) (void)MappedText(before);
    Check(MappedText(in) == alone && MappedText(in) == alone, "a request maps the path otherwise", in,
          alone.value_or("(refused)"));
  }
  fs::path out;
  try {
    out = qvn::platform::MapRequestPath(in);
  } catch (const qvn::platform::PathError&) {
    return;
  }
  const fs::path body = out.filename().empty() ? out.parent_path() : out;
  bool inDrive = false;
  for (char d = 'A'; d <= 'Z' && !inDrive; ++d) inDrive = StaysBelow(sandbox.root / std::string(1, d), body);
  Check(inDrive || StaysBelow(sandbox.media, body) || StaysBelow(sandbox.other, body),
        "request path outside the drives and shares", in, out);
  // Where it really is, links followed as far as they resolve, stays there.
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(body, ec);
  if (ec) return;
  std::vector<fs::path> roots{sandbox.media, sandbox.other};
  const fs::path rel = body.lexically_relative(sandbox.root);
  if (!rel.empty() && *rel.begin() != "..") roots.push_back(sandbox.root / *rel.begin());
  bool inside = false;
  for (const fs::path& root : roots) {
    const fs::path realRoot = fs::weakly_canonical(root, ec);
    inside = inside || (!ec && StaysBelow(realRoot, real));
  }
  Check(inside, "request path leads out through a link", in, real);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Sandbox& sandbox = TheSandbox();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  CheckRequestPath(sandbox, in);
  fs::path out;
  try {
    out = qvn::platform::MapWindowsPath(in);
  } catch (const qvn::platform::PathError&) {
    return 0;
  }
  if (in.empty()) {
    Check(out.empty(), "empty path mapped to something", in, out);
    return 0;
  }
  // A trailing separator only adds an empty last step.
  const fs::path body = out.filename().empty() ? out.parent_path() : out;
  if (in.size() >= 2 && std::isalpha(static_cast<unsigned char>(in[0])) && in[1] == ':') {
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(in[0])));
    Check(StaysBelow(sandbox.root / std::string(1, drive), body), "drive path left its drive", in, out);
  } else if (in.size() >= 2 && IsSeparator(in[0]) && IsSeparator(in[1])) {
    Check(StaysBelow(sandbox.media, body) || StaysBelow(sandbox.other, body), "share path left its share", in, out);
  } else if (in[0] == '\\') {
    Check(StaysBelow(sandbox.root / "C", body), "rooted path left drive C", in, out);
  } else if (in[0] == '/') {
    Check(out == fs::path(std::string(in)), "POSIX path changed", in, out);
  } else {
    Check(body.is_relative() && StaysBelow(fs::path(), body), "relative path climbs", in, out);
  }
  return 0;
}
