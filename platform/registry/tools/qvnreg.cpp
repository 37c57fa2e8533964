// qvnreg: the registry of the data root (QUORVANE_ROOT) from the command line.
//
//   qvnreg import [--keep-existing] FILE.reg
//   qvnreg get "HKLM\SOFTWARE\Vrk Systems\Common" "Global Serial Number"
//
// Exit status: 0 done; 1 key or value not found; 2 usage; 3 the file cannot
// be read or is not valid (nothing written); 4 a hive cannot be read or written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace {

using qvn::platform::RegHive;
using qvn::platform::RegStatus;
using qvn::platform::RegType;
using qvn::platform::RegValue;

constexpr int kNotFound = 1;
constexpr int kUsage = 2;
constexpr int kBadFile = 3;
constexpr int kHiveError = 4;

// Prints the help to stderr and returns the usage status, so that a caller can report a wrong
// command line with a single return statement.
int Usage() {
  std::fputs(
      "usage: qvnreg import [--keep-existing] FILE.reg\n"
      "       qvnreg get KEY VALUE\n"
      "Hives are those of the data root (QUORVANE_ROOT). import merges the keys and values\n"
      "of a .reg file (keys under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER); with\n"
      "--keep-existing a value already present is left as it is. get prints a value; KEY\n"
      "begins with HKLM, HKCU or the hive's full name, VALUE \"@\" is the key's default value.\n",
      stderr);
  return kUsage;
}

// InvalidArgument maps to the bad file status because in an import the argument at fault is the
// file's text. Get handles that status itself when it opens the key.
int StatusCode(RegStatus status) {
  switch (status) {
    case RegStatus::Ok: return 0;
    case RegStatus::NotFound: return kNotFound;
    case RegStatus::InvalidArgument: return kBadFile;
    case RegStatus::WrongType:
    case RegStatus::HiveError: return kHiveError;
  }
  // The switch has no default, so compilers can warn when a new status is not handled. This line
  // covers a value outside the enumeration.
  return kHiveError;
}

// Only s is folded to upper case, so the prefix must already be in capitals. The folding covers a
// to z alone, which is enough for the hive names.
bool StartsWithFolded(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

// "HKLM\path" into its hive and path.
std::optional<std::pair<RegHive, std::string_view>> SplitKey(std::string_view key) {
  struct Prefix {
    const char* name;
    RegHive hive;
  };
  static const Prefix kPrefixes[] = {{"HKEY_LOCAL_MACHINE", RegHive::LocalMachine},
                                     {"HKEY_CURRENT_USER", RegHive::CurrentUser},
                                     {"HKLM", RegHive::LocalMachine},
                                     {"HKCU", RegHive::CurrentUser}};
  for (const auto& p : kPrefixes) {
    const size_t n = std::strlen(p.name);
    // A matching prefix counts only if the key ends there or a backslash follows. "hklm\A" gives
    // the path "A" and "HKLM" gives an empty path, the hive's root, but "HKLMX\A" matches nothing.
    if (!StartsWithFolded(key, p.name)) continue;
    if (key.size() == n) return std::pair{p.hive, std::string_view()};
    // The returned path is a view into the caller's text, so it is valid only as long as that text
    // is.
    if (key[n] == '\\') return std::pair{p.hive, key.substr(n + 1)};
  }
  return std::nullopt;
}

std::string Print(const RegValue& v) {
  switch (v.Type()) {
    case RegType::String:
    case RegType::ExpandString:
      return v.AsText();
    case RegType::Dword:
      return std::to_string(v.AsDword());
    case RegType::Qword:
      return std::to_string(v.AsQword());
    case RegType::MultiString: {
      std::string out;
      for (const auto& t : v.AsTexts()) out += (out.empty() ? "" : "\n") + t;
      return out;
    }
    // Binary data and the types without a case of their own are shown as raw bytes: de and ad
    // print as "de,ad".
    default: {
      std::string out;
      // Two hex digits and the terminating zero fit into these four characters.
      char hex[4];
      for (uint8_t b : v.Data()) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += (out.empty() ? "" : ",") + std::string(hex);
      }
      return out;
    }
  }
}

int Import(const std::vector<std::string_view>& args) {
  auto mode = qvn::platform::RegMergeMode::Overwrite;
  std::optional<std::string> file;
  // Options may stand before or after the file name. An argument that begins with a dash is taken
  // as an option, and a second file name is a usage error.
  for (auto a : args) {
    if (a == "--keep-existing") {
      mode = qvn::platform::RegMergeMode::KeepExisting;
    } else if (!a.empty() && a.front() == '-') {
      std::fprintf(stderr, "qvnreg: unknown option \"%.*s\"\n", static_cast<int>(a.size()), a.data());
      return Usage();
    } else if (file) {
      return Usage();
    } else {
      file = std::string(a);
    }
  }
  if (!file) return Usage();
  // Binary mode hands the bytes to the parser as they are, which matters for a UTF-16 export with
  // its byte order mark.
  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qvnreg: %s: cannot open: %s\n", file->c_str(), std::strerror(errno));
    return kBadFile;
  }
  // The extra parentheses around the first argument keep this from being parsed as the declaration
  // of a function.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "qvnreg: %s: cannot read\n", file->c_str());
    return kBadFile;
  }
  const qvn::platform::Registry registry;
  // The file has been read completely by now, so a read error cannot lead to a partial import.
  auto merged = registry.Import(text, mode);
  if (!merged) {
    std::fprintf(stderr, "qvnreg: %s: %s; nothing was written\n", file->c_str(), merged.message().c_str());
    return StatusCode(merged.status());
  }
  std::printf("qvnreg: %s: %zu value(s) written, %zu kept, into %s\n", file->c_str(), merged->written,
              merged->kept, registry.Folder().c_str());
  return 0;
}

int Get(const std::vector<std::string_view>& args) {
  if (args.size() != 2) return Usage();
  auto split = SplitKey(args[0]);
  if (!split) {
    std::fprintf(stderr, "qvnreg: key \"%.*s\" does not begin with HKLM, HKCU, HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER\n",
                 static_cast<int>(args[0].size()), args[0].data());
    return kUsage;
  }
  const qvn::platform::Registry registry;
  auto key = registry.OpenKey(split->first, split->second);
  if (!key) {
    std::fprintf(stderr, "qvnreg: %s\n", key.message().c_str());
    // Here the invalid argument is the key typed on the command line, so it counts as a usage
    // error and not as a bad file.
    return key.status() == RegStatus::InvalidArgument ? kUsage : StatusCode(key.status());
  }
  // The key's default value is stored under the empty name, which "@" stands for on the command
  // line.
  std::string_view name = args[1] == "@" ? std::string_view() : args[1];
  auto value = key->GetValue(name);
  if (!value) {
    std::fprintf(stderr, "qvnreg: %s\n", value.message().c_str());
    return StatusCode(value.status());
  }
  std::printf("%s\n", Print(*value).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  // The command is copied out first, because the erase below moves the remaining arguments down
  // over the first element.
  const std::string_view command = args.front();
  args.erase(args.begin());
  if (command == "import") return Import(args);
  if (command == "get") return Get(args);
  if (command == "--help" || command == "-h" || command == "help") {
    // Help that was asked for is not an error, so the usage status is dropped and the exit status
    // is 0.
    Usage();
    return 0;
  }
  std::fprintf(stderr, "qvnreg: unknown command \"%.*s\"\n", static_cast<int>(command.size()), command.data());
  return Usage();
}
