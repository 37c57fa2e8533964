#include "platform/paths/paths.h"

#include "platform/paths/RequestPathMemo.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace qvn::platform {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> SplitComponents(std::string_view s) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

// The steps of a path text in turn, as views into it (the text must outlive
// them); either separator, empty steps skipped.
class StepWalk {
 public:
  explicit StepWalk(std::string_view s) : m_s(s) {}
  bool Next(std::string_view& step) {
    while (m_at < m_s.size() && IsSeparator(m_s[m_at])) ++m_at;
    if (m_at == m_s.size()) return false;
    const size_t start = m_at;
    while (m_at < m_s.size() && !IsSeparator(m_s[m_at])) ++m_at;
    step = m_s.substr(start, m_at - start);
    return true;
  }

 private:
  static bool IsSeparator(char c) { return c == '\\' || c == '/'; }
  std::string_view m_s;
  size_t m_at = 0;
};

// One step appended as fs::path's operator/= appends a name: a separator
// unless the text is empty or ends with one.
void AppendStep(std::string& out, std::string_view step) {
  if (!out.empty() && out.back() != '/') out += '/';
  out += step;
}

// Resolves "." and ".." of the steps left in STEPS lexically; refuses a path
// that climbs above its base. The result is built as one text: the same as
// the base with each kept step appended by operator/=.
std::string JoinConfined(std::string out, StepWalk steps, std::string_view original) {
  // The text before the first kept step is the base; before any later one it
  // ends at the separator appended ahead of that step (steps hold none).
  const size_t base = out.size();
  size_t kept = 0;
  for (std::string_view p; steps.Next(p);) {
    if (p == ".") continue;
    if (p == "..") {
      if (kept == 0) {
        throw PathError("path \"" + std::string(original) + "\" climbs above its root");
      }
      out.resize(--kept == 0 ? base : out.rfind('/'));
      continue;
    }
    if (p.find('\0') != std::string_view::npos) {
      throw PathError("path \"" + std::string(original) + "\" holds a NUL character");
    }
    ++kept;
    AppendStep(out, p);
  }
  return out;
}

// The server and share steps of a UNC path; STEPS comes back at the step
// after them. False when it names no share.
bool ServerAndShare(StepWalk& steps, std::string_view& server, std::string_view& share) {
  return steps.Next(server) && steps.Next(share);
}

// What a RequestPathMemo keeps: the real places of the roots, whether they
// exist, and the texts mapped. A request names a handful of paths: a list
// searched in turn is enough. Kept per thread and emptied at the end of each
// request; the first entries of the mapped texts keep their room for the
// next request, so that a request allocates little. The data root and the
// drive folders are read from the environment once a request.
struct MemoData {
  struct Root {
    std::string text;
    std::string real;
    bool exists = true;
  };
  struct Mapped {
    std::string text;
    std::string mapped;
  };
  static constexpr size_t kMappedKept = 8;
  std::vector<Root> roots;
  std::vector<Mapped> mapped;  // the first mappedCount are this request's
  size_t mappedCount = 0;
  bool dataRootRead = false;
  uint32_t drivesMade = 0;  // bit d: drives[d] holds drive 'A' + d's folder
  std::string drives[26];
};

thread_local MemoData t_memoData;
thread_local MemoData* t_memo = nullptr;  // &t_memoData while a memo lives

// Set when this thread's data root cache is gone (its thread or the program
// ends): later calls, from destructors, make the text again each time.
thread_local bool t_dataRootCacheGone = false;

// The data root as a text, made again only when the variables it is made of
// change (one copy per thread: no lock).
struct DataRootCache {
  ~DataRootCache() { t_dataRootCacheGone = true; }
  bool valid = false;
  bool hasRoot = false;
  std::string rootEnv;
  bool hasHome = false;
  std::string homeEnv;
  uid_t euid = 0;
  std::string text;
};

bool SameEnv(bool had, const std::string& kept, const char* now) {
  const bool has = now != nullptr && *now != '\0';
  return had == has && (!has || kept == now);
}

fs::path MakeDataRoot() {
  if (const char* env = std::getenv("QUORVANE_ROOT"); env != nullptr && *env != '\0') {
    return fs::path(env);
  }
  if (::geteuid() == 0) return fs::path("/var/lib/quorvane");
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".quorvane";
  }
  return fs::path("/tmp") / ("quorvane-root-" + std::to_string(::geteuid()));
}

// The data root as a text: this thread's cache, or LATE (the caller's) once
// the cache is gone.
const std::string& DataRootText(std::string& late) {
  if (t_dataRootCacheGone) return late = MakeDataRoot().native();
  thread_local DataRootCache cache;
  if (t_memo != nullptr && t_memo->dataRootRead && cache.valid) return cache.text;
  if (t_memo != nullptr) t_memo->dataRootRead = true;
  const char* root = std::getenv("QUORVANE_ROOT");
  const bool hasRoot = root != nullptr && *root != '\0';
  bool same = cache.valid && SameEnv(cache.hasRoot, cache.rootEnv, root);
  uid_t euid = 0;
  if (same && !hasRoot) {
    // Without the variable the root depends on the user and the home folder.
    euid = ::geteuid();
    same = euid == cache.euid && SameEnv(cache.hasHome, cache.homeEnv, std::getenv("HOME"));
  }
  if (same) return cache.text;
  cache.valid = false;
  cache.text = MakeDataRoot().native();
  cache.hasRoot = hasRoot;
  cache.rootEnv = hasRoot ? root : "";
  const char* home = std::getenv("HOME");
  cache.hasHome = home != nullptr && *home != '\0';
  cache.homeEnv = cache.hasHome ? home : "";
  cache.euid = hasRoot ? 0 : ::geteuid();
  cache.valid = true;
  return cache.text;
}

// A drive's folder below the data root into OUT (an upper-case letter for
// the memo), OUT's room kept.
void MakeDriveFolder(char drive, std::string& out) {
  std::string late;
  out.assign(DataRootText(late));
  AppendStep(out, std::string_view(&drive, 1));
}

const std::string& DriveFolder(char drive, std::string& own) {
  const unsigned d = static_cast<unsigned char>(drive) - 'A';
  if (t_memo == nullptr || d >= 26) {
    MakeDriveFolder(drive, own);
    return own;
  }
  if ((t_memo->drivesMade & (1u << d)) == 0) {
    MakeDriveFolder(drive, t_memo->drives[d]);
    t_memo->drivesMade |= 1u << d;
  }
  return t_memo->drives[d];
}

// A drive's folder as the start of a path mapped onto it, with room for the
// rest of a Windows path of SIZE characters (its steps, separators and a
// last separator).
std::string DriveText(char drive, size_t size) {
  std::string own;
  const std::string& folder = DriveFolder(drive, own);
  std::string out;
  out.reserve(folder.size() + size + 1);
  out = folder;
  return out;
}

// "X:" at the start of a Windows path; DRIVE is its upper-case letter.
bool DriveLetter(std::string_view s, char& drive) {
  if (s.size() < 2 || s[1] != ':') return false;
  const char c = s[0];
  if (c >= 'a' && c <= 'z') {
    drive = static_cast<char>(c - 'a' + 'A');
    return true;
  }
  drive = c;
  return c >= 'A' && c <= 'Z';
}

bool EndsWithSeparator(std::string_view s) {
  return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

struct ShareTable {
  std::mutex mutex;
  fs::path file;
  fs::file_time_type stamp{};
  std::map<std::string, fs::path> shares;  // "server\share" lowered -> mount point
  std::map<std::string, std::string> names;  // the same key -> "server\share" as the table spells it
};

ShareTable& Shares() {
  // Never destroyed: detached workers may still map paths during exit.
  static auto* table = new ShareTable;
  return *table;
}

// Re-reads the table when its file changed; the caller holds the lock.
void ReloadShares(ShareTable& t) {
  const fs::path file = UncShareTable();
  std::error_code ec;
  const auto stamp = fs::last_write_time(file, ec);
  if (ec) {
    t.shares.clear();
    t.names.clear();
    t.file.clear();
  } else if (file != t.file || stamp != t.stamp) {
    t.shares.clear();
    t.names.clear();
    t.file = file;
    t.stamp = stamp;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      const auto hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const auto key = SplitComponents(Trim(std::string_view(line).substr(0, eq)));
      const std::string mount = Trim(std::string_view(line).substr(eq + 1));
      if (key.size() != 2 || mount.empty() || mount.front() != '/') continue;
      t.shares[Lower(key[0]) + "\\" + Lower(key[1])] = fs::path(mount);
      t.names[Lower(key[0]) + "\\" + Lower(key[1])] = key[0] + "\\" + key[1];
    }
  }
}

fs::path LookupShare(const std::string& server, const std::string& share) {
  ShareTable& t = Shares();
  std::lock_guard<std::mutex> lock(t.mutex);
  ReloadShares(t);
  const auto it = t.shares.find(Lower(server) + "\\" + Lower(share));
  if (it == t.shares.end()) {
    throw PathError("share \\\\" + server + "\\" + share + " is not mapped: add it to " +
                    UncShareTable().string());
  }
  return it->second;
}

std::vector<fs::path> ShareMountPoints() {
  ShareTable& t = Shares();
  std::lock_guard<std::mutex> lock(t.mutex);
  ReloadShares(t);
  std::vector<fs::path> mounts;
  for (const auto& [name, mount] : t.shares) mounts.push_back(mount.lexically_normal());
  return mounts;
}

// The steps of PATH below BASE (both absolute); empty when PATH is not BASE
// or below it.
std::vector<std::string> StepsBelow(const fs::path& path, fs::path base) {
  base = base.lexically_normal();
  if (base.has_relative_path() && base.filename().empty()) base = base.parent_path();
  const fs::path rel = path.lexically_normal().lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return {};
  std::vector<std::string> steps;
  for (const auto& step : rel) {
    if (step != "." && !step.empty()) steps.push_back(step.string());
  }
  if (steps.empty()) steps.emplace_back();  // PATH is BASE itself
  return steps;
}

// The place PATH really names, read as steps from FROM (a real place, no
// link in it; "/" for an absolute PATH): each link of the part that exists
// followed (a link to a place that does not exist too), the rest appended as
// it stands. Throws PathError for a chain of links too long to follow.
// EXISTING says whether FROM exists and comes back saying whether the whole
// place does: what follows a missing step cannot be a link.
std::string RealPlace(std::string_view path, std::string out, bool& existing) {
  std::vector<std::string> pending = SplitComponents(path);
  std::reverse(pending.begin(), pending.end());
  int links = 0;
  while (!pending.empty()) {
    std::string step = std::move(pending.back());
    pending.pop_back();
    if (step == ".") continue;
    if (step == "..") {
      const auto slash = out.find_last_of('/');
      out.resize(slash == 0 || slash == std::string::npos ? 1 : slash);
      continue;
    }
    std::string next = out;
    AppendStep(next, step);
    struct stat st {};
    if (existing && ::lstat(next.c_str(), &st) != 0) existing = false;
    if (existing && S_ISLNK(st.st_mode)) {
      if (++links > 40) throw PathError("path \"" + std::string(path) + "\" holds too many links");
      std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
      const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
      if (n < 0 || static_cast<size_t>(n) >= target.size()) {
        throw PathError("link \"" + next + "\" cannot be read");
      }
      target.resize(static_cast<size_t>(n));
      if (!target.empty() && target[0] == '/') out = "/";
      std::vector<std::string> steps = SplitComponents(target);
      pending.insert(pending.end(), steps.rbegin(), steps.rend());
      continue;
    }
    out = std::move(next);
  }
  return out;
}

std::string RealPlace(std::string_view path) {
  bool existing = true;
  return RealPlace(path, "/", existing);
}

// The real place of ROOT: the memo's, else walked (into OWN when there is no
// memo). The place stays valid until the next call.
const MemoData::Root& RootPlace(const std::string& root, MemoData::Root& own) {
  if (t_memo != nullptr) {
    for (const MemoData::Root& r : t_memo->roots)
      if (r.text == root) return r;
  }
  own.text = root;
  own.exists = true;
  own.real = RealPlace(root, "/", own.exists);
  if (t_memo == nullptr) return own;
  t_memo->roots.push_back(std::move(own));
  return t_memo->roots.back();
}

bool IsAtOrBelow(const std::string& path, const std::string& base) {
  if (base == "/") return true;
  return path.size() >= base.size() && path.compare(0, base.size(), base) == 0 &&
         (path.size() == base.size() || path[base.size()] == '/');
}

// True when PATH (absolute) holds no link in the part of it that exists, as
// one lookup by the kernel that refuses every link: then its real place is
// PATH itself, as the step-by-step walk would find it. False when a link is
// met, and whenever the lookup cannot tell (a "." or ".." step, a kernel
// without openat2, a refused search): the walk decides then.
bool LinkFreeAsWritten(const std::string& path) {
  static std::atomic<bool> unsupported{false};
  if (unsupported.load(std::memory_order_relaxed) || path.empty() || path[0] != '/') return false;
  for (size_t at = 0; at < path.size();) {
    const size_t end = std::min(path.find('/', at), path.size());
    const std::string_view step = std::string_view(path).substr(at, end - at);
    if (step == "." || step == "..") return false;
    at = end + 1;
  }
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    return true;
  }
  // A missing step, or a file where a folder would be: no link before it,
  // and the walk follows nothing after it.
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return true;
  if (error == ENOSYS) unsupported.store(true, std::memory_order_relaxed);
  return false;
}

// Refuses MAPPED (absolute and lexically resolved) when the place it really
// names lies outside the real place of every one of ROOTS, the drive folders
// or mount points it lies in as written. A root that is itself a link counts
// as the place it leads to.
void CheckRealPlace(std::string_view original, const std::string& mapped, std::span<const std::string> roots) {
  for (const std::string& root : roots) {
    // Below a root with no link on the way: the walk would find the path
    // as written, inside the root as written.
    if (IsAtOrBelow(mapped, root) && LinkFreeAsWritten(mapped)) return;
    MemoData::Root own;
    const MemoData::Root& place = RootPlace(root, own);
    const std::string& realRoot = place.real;
    // Below a root as written, the walk through the root's own steps is
    // the root's real place: only the steps below it are looked at again
    // (nothing below a root that does not exist).
    bool existing = place.exists;
    const std::string real = IsAtOrBelow(mapped, root)
                                 ? RealPlace(std::string_view(mapped).substr(root.size()), realRoot, existing)
                                 : RealPlace(mapped);
    if (IsAtOrBelow(real, realRoot)) return;
  }
  throw PathError("path \"" + std::string(original) + "\" leads out of its drive or share through a link");
}

// PATH when it is absolute, else its absolute form made into OWN.
const std::string& AbsoluteText(const std::string& path, std::string& own) {
  if (path.empty() || path[0] == '/') return path;
  return own = fs::absolute(path).lexically_normal().native();
}

}  // namespace

fs::path DataRoot() {
  std::string late;
  return fs::path(DataRootText(late));
}

fs::path RuntimeDir() {
  fs::path dir;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
    dir = fs::path(xdg) / "quorvane";
  } else {
    dir = fs::path("/tmp") / ("quorvane-" + std::to_string(::geteuid()));
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw PathError("cannot create runtime folder " + dir.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    throw PathError("cannot inspect runtime folder " + dir.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    throw PathError("runtime folder " + dir.string() +
                    " is not a folder of this user; remove it or set XDG_RUNTIME_DIR");
  }
  if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
  return dir;
}

fs::path ProgramConfigFolder() { return DataRoot() / "LocalAppData" / "Quorvane"; }

fs::path UncShareTable() { return DataRoot() / "unc-shares.conf"; }

std::optional<std::string> UncPathOf(const fs::path& local) {
  if (!local.is_absolute()) return std::nullopt;
  ShareTable& t = Shares();
  std::lock_guard<std::mutex> lock(t.mutex);
  ReloadShares(t);
  // The deepest mount point holding the path names it (shares may nest).
  const std::string* best = nullptr;
  std::vector<std::string> bestSteps;
  size_t bestDepth = 0;
  for (const auto& [key, mount] : t.shares) {
    std::vector<std::string> steps = StepsBelow(local, mount);
    if (steps.empty()) continue;
    const fs::path normal = mount.lexically_normal();
    const size_t depth = static_cast<size_t>(std::distance(normal.begin(), normal.end()));
    if (best == nullptr || depth > bestDepth) {
      best = &t.names.at(key);
      bestSteps = std::move(steps);
      bestDepth = depth;
    }
  }
  if (best == nullptr) return std::nullopt;
  std::string out = "\\\\" + *best;
  for (const auto& step : bestSteps)
    if (!step.empty()) out += "\\" + step;
  return out;
}

namespace {

// The steps of PATH as written below ROOT (a normal absolute path): PATH's
// "." and empty steps are dropped, its ".." steps kept; ROOT's steps must
// come first, with no ".." among them. Nothing when PATH is not ROOT or below
// it; an empty list for ROOT itself.
std::optional<std::vector<std::string>> WrittenStepsBelow(const std::vector<std::string>& path, fs::path root) {
  if (root.has_relative_path() && root.filename().empty()) root = root.parent_path();
  size_t i = 0;
  for (const fs::path& step : root) {
    if (step.empty() || step == ".") continue;
    if (i >= path.size() || path[i] == ".." || path[i] != step.native()) return std::nullopt;
    ++i;
  }
  return std::vector<std::string>(path.begin() + static_cast<std::ptrdiff_t>(i), path.end());
}

}  // namespace

std::optional<fs::path> RootOf(const fs::path& path, fs::path* rest) {
  if (path.empty()) return std::nullopt;
  std::vector<std::string> steps;
  for (const fs::path& step : fs::absolute(path))
    if (!step.empty() && step != ".") steps.push_back(step.native());
  std::optional<fs::path> best;
  std::vector<std::string> bestSteps;
  const auto consider = [&](fs::path root) {
    std::optional<std::vector<std::string>> below = WrittenStepsBelow(steps, root);
    if (!below || (best && below->size() <= bestSteps.size())) return;
    best = std::move(root);
    bestSteps = std::move(*below);
  };
  const fs::path dataRoot = fs::absolute(DataRoot()).lexically_normal();
  if (const auto drive = WrittenStepsBelow(steps, dataRoot);
      drive && !drive->empty() && (*drive)[0].size() == 1 && (*drive)[0][0] >= 'A' && (*drive)[0][0] <= 'Z')
    consider((dataRoot / (*drive)[0]).lexically_normal());
  for (const fs::path& mount : ShareMountPoints()) consider(fs::absolute(mount).lexically_normal());
  if (best && rest != nullptr) {
    rest->clear();
    for (const std::string& step : bestSteps) *rest /= step;
  }
  return best;
}

namespace {

std::string MapWindowsText(std::string_view in) {
  if (in.empty()) return std::string();
  if (in.find('\0') != std::string_view::npos) {
    throw PathError("path holds a NUL character");
  }
  const bool trailing = EndsWithSeparator(in);
  std::string out;
  if (char drive = 0; DriveLetter(in, drive)) {
    // Drive path. "C:name" (relative to the drive's current folder) reads as "C:\name".
    out = JoinConfined(DriveText(drive, in.size()), StepWalk(in.substr(2)), in);
  } else if (in.size() >= 2 && (in[0] == '\\' || in[0] == '/') && (in[1] == '\\' || in[1] == '/')) {
    StepWalk steps(in);
    std::string_view server, share;
    if (!ServerAndShare(steps, server, share)) {
      throw PathError("UNC path \"" + std::string(in) + "\" names no share");
    }
    out = JoinConfined(LookupShare(std::string(server), std::string(share)).native(), steps, in);
  } else if (in[0] == '\\') {
    // Root of the current drive: the system runs from C:.
    out = JoinConfined(DriveText('C', in.size()), StepWalk(in), in);
  } else if (in[0] == '/') {
    return std::string(in);
  } else {
    out = JoinConfined(std::string(), StepWalk(in), in);
  }
  if (trailing) AppendStep(out, "");
  return out;
}

}  // namespace

fs::path MapWindowsPath(std::string_view in) { return fs::path(MapWindowsText(in)); }
std::string MapWindowsPathText(std::string_view in) { return MapWindowsText(in); }

}  // namespace qvn::platform

namespace qvn::platform {

RequestPathMemo::RequestPathMemo() : m_owner(t_memo == nullptr) {
  if (m_owner) t_memo = &t_memoData;
}

RequestPathMemo::~RequestPathMemo() {
  if (!m_owner) return;
  t_memo->roots.clear();
  if (t_memo->mapped.size() > MemoData::kMappedKept) t_memo->mapped.resize(MemoData::kMappedKept);
  t_memo->mappedCount = 0;
  t_memo->dataRootRead = false;
  t_memo->drivesMade = 0;
  t_memo = nullptr;
}

namespace {

std::string MapRequestPathOnce(std::string_view in);

}  // namespace

std::string MapRequestPathText(std::string_view in) {
  if (t_memo == nullptr) return MapRequestPathOnce(in);
  std::vector<MemoData::Mapped>& memo = t_memo->mapped;
  for (size_t i = 0; i < t_memo->mappedCount; ++i)
    if (memo[i].text == in) return memo[i].mapped;
  std::string out = MapRequestPathOnce(in);
  if (t_memo->mappedCount == memo.size()) memo.emplace_back();
  MemoData::Mapped& entry = memo[t_memo->mappedCount++];
  entry.text.assign(in);
  entry.mapped.assign(out);
  return out;
}

namespace {

std::string MapRequestPathOnce(std::string_view in) {
  if (in.empty()) throw PathError("empty path");
  const bool posix = in[0] == '/' && !(in.size() >= 2 && (in[1] == '/' || in[1] == '\\'));
  if (!posix) {
    char letter = 0;
    const bool drive = DriveLetter(in, letter);
    if (!drive && in[0] != '\\' && in[0] != '/') {
      throw PathError("relative path \"" + std::string(in) + "\" names no place of this machine");
    }
    std::string out = MapWindowsText(in);  // confined to its drive or share as written
    std::string own;
    const std::string* root = &own;
    if (drive) {
      root = &DriveFolder(letter, own);
    } else if (in.size() >= 2 && (in[1] == '\\' || in[1] == '/')) {
      StepWalk steps(in);
      std::string_view server, share;
      (void)ServerAndShare(steps, server, share);  // MapWindowsText refused a path without them
      own = LookupShare(std::string(server), std::string(share)).native();
    } else {
      root = &DriveFolder('C', own);
    }
    std::string absoluteOut, absoluteRoot;
    CheckRealPlace(in, AbsoluteText(out, absoluteOut),
                   std::span<const std::string>(&AbsoluteText(*root, absoluteRoot), 1));
    return out;
  }
  if (in.find('\0') != std::string_view::npos) throw PathError("path holds a NUL character");
  std::string out = JoinConfined(std::string("/"), StepWalk(in), in);
  const fs::path resolved(out);
  // The drive folders: exactly what a drive path maps to.
  std::vector<std::string> roots;
  const fs::path dataRoot = fs::absolute(DataRoot());
  const std::vector<std::string> steps = StepsBelow(resolved, dataRoot);
  if (!steps.empty() && steps[0].size() == 1 && steps[0][0] >= 'A' && steps[0][0] <= 'Z')
    roots.push_back((dataRoot / steps[0]).lexically_normal().native());
  for (const fs::path& mount : ShareMountPoints())
    if (!StepsBelow(resolved, mount).empty()) roots.push_back(mount.native());
  if (roots.empty()) {
    throw PathError("path \"" + std::string(in) + "\" is outside the data root's drives and the mapped shares");
  }
  CheckRealPlace(in, out, roots);
  if (EndsWithSeparator(in)) AppendStep(out, "");
  return out;
}

}  // namespace

fs::path MapRequestPath(std::string_view in) { return fs::path(MapRequestPathText(in)); }

void CheckUncSteps(std::string_view in) {
  if (in.find('\0') != std::string_view::npos) throw PathError("path holds a NUL character");
  StepWalk steps(in);
  std::string_view server, share;
  if (!ServerAndShare(steps, server, share)) throw PathError("UNC path \"" + std::string(in) + "\" names no share");
  (void)JoinConfined(std::string("/"), steps, in);
}

}  // namespace qvn::platform
