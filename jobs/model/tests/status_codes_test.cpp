// Every status code the program's sources set has a row in its status table:
// the sources are scanned for the calls that take a status code, the codes
// written there as numbers or named constants are collected and looked up in
// the shipped tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "jobs/model/XStatus.h"
#include "mediavocab/codes/StatusTable.h"

namespace {

namespace fs = std::filesystem;

// The status class of the editing-system exports, whose enumeration names codes.
constexpr const char* kNleStatusFile = "jobs/model/NLEStatus.h";

// Which table a code is looked up in.
enum class Table { Job, Application };

struct Use {
  int code;
  Table table;
  std::string where;  // file:line
  std::string term;   // as written: a number or a name
};

// The text with comments and the contents of string and character literals
// blanked out; line breaks are kept so that offsets give the same lines.
std::string CodeOnly(const std::string& text) {
  std::string out = text;
  enum { Code, Line, Block, Str, Chr } state = Code;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case Code:
        if (c == '/' && next == '/') {
          state = Line;
          out[i] = ' ';
        } else if (c == '/' && next == '*') {
          state = Block;
          out[i] = ' ';
        } else if (c == '"') {
          // A raw string is left as it is: the sources scanned hold none with
          // a code call inside.
          state = Str;
        } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1])))) {
          state = Chr;  // not a digit separator
        }
        break;
      case Line:
        if (c == '\n') state = Code; else out[i] = ' ';
        break;
      case Block:
        if (c == '*' && next == '/') {
          out[i] = out[i + 1] = ' ';
          ++i;
          state = Code;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
      case Str:
      case Chr:
        if (c == '\\') {
          out[i] = ' ';
          if (i + 1 < out.size() && text[i + 1] != '\n') out[++i] = ' ';
        } else if (c == (state == Str ? '"' : '\'')) {
          state = Code;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
    }
  }
  return out;
}

// The text of the argument at `index` of the call whose "(" is at `open`;
// empty when the call has fewer arguments.
std::string Argument(const std::string& text, size_t open, int index) {
  int depth = 0;
  int arg = 0;
  size_t start = open + 1;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) return arg == index ? text.substr(start, i - start) : std::string();
    } else if (c == ',' && depth == 1) {
      if (arg == index) return text.substr(start, i - start);
      ++arg;
      start = i + 1;
    }
  }
  return {};
}

// The values an argument can give: the whole argument, or each branch of a
// conditional, once wrappers that only convert a code are peeled off.
// Names stay names; anything else (a variable, a call) gives nothing.
std::vector<std::string> CodeTerms(std::string arg) {
  static const std::regex wrapper(R"(^\s*(static_cast\s*<\s*XStatusCode\s*>|Code)\s*\()");
  std::vector<std::string> terms;
  std::vector<std::string> pieces;
  // Branches of "c ? a : b": the parts after each "?" and ":" (not "::").
  size_t from = 0;
  bool conditional = false;
  for (size_t i = 0; i < arg.size(); ++i) {
    const bool colon = arg[i] == ':' && !(i + 1 < arg.size() && arg[i + 1] == ':') && !(i > 0 && arg[i - 1] == ':');
    if (arg[i] == '?' || colon) {
      if (!conditional) {
        conditional = true;  // the condition itself is no code
      } else {
        pieces.push_back(arg.substr(from, i - from));
      }
      from = i + 1;
    }
  }
  pieces.push_back(arg.substr(from));
  static const std::regex term(
      R"(^\s*\(*\s*(-?\s*[0-9]+|(?:[A-Za-z_][A-Za-z0-9_]*\s*::\s*)*[A-Za-z_][A-Za-z0-9_]*)\s*\)*\s*$)");
  for (std::string piece : pieces) {
    std::smatch m;
    while (std::regex_search(piece, m, wrapper)) piece = piece.substr(static_cast<size_t>(m.length(0)));
    if (std::regex_match(piece, m, term)) {
      std::string t = m[1].str();
      t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
      terms.push_back(t);
    }
  }
  return terms;
}

struct SourceFile {
  std::string name;
  std::string code;  // CodeOnly of the file
};

// A call that takes a status code: its name and the argument holding it.
struct Sink {
  const char* name;
  int argument;
  Table table;
};

// Status codes as the sources hand them over: the setters of the status
// values, the error objects that carry a code to a status, the parse errors
// whose code becomes the refusal's status, and the application's own status.
constexpr Sink kSinks[] = {
    {"SetCode", 0, Table::Job},          {"SetStatus", 0, Table::Job},         {"SetStatusCode", 0, Table::Job},
    {"SetJobCode", 1, Table::Job},       {"SetError", 1, Table::Job},          {"CQvnError", 0, Table::Job},
    {"XStatus", 0, Table::Job},          {"NLEStatus", 0, Table::Job},         {"ParsingError", 0, Table::Job},
    {"JobRequestError", 0, Table::Job},  {"SettingsError", 0, Table::Job},     {"QvnStatus", 0, Table::Application},
    {"static_cast<XStatusCode>", 0, Table::Job},
};

std::optional<int> Number(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int>(value);
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

size_t SkipSpaces(const std::string& text, size_t pos) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

// The error code a parsing error is reported under (60000 is reported as 30001).
int Reported(int code) { return code == 60000 ? 30001 : code; }

class StatusCodeScan {
 public:
  void Add(SourceFile file) { m_files.push_back(std::move(file)); }

  // Every code set by the files, with where.
  std::vector<Use> Uses() {
    CollectConstants();
    std::vector<Use> uses;
    for (const SourceFile& f : m_files) {
      // A file's own "Fail(int32_t code, ...)" throws one of the errors above.
      static const std::regex localFail(R"(\bvoid\s+Fail\s*\(\s*int32_t\s+code\b)");
      const bool failIsSink = std::regex_search(f.code, localFail);
      std::vector<Sink> sinks(std::begin(kSinks), std::end(kSinks));
      if (failIsSink) sinks.push_back({"Fail", 0, Table::Job});
      for (const Sink& s : sinks) {
        const std::string name = s.name;
        for (size_t pos = 0; (pos = f.code.find(name, pos)) != std::string::npos; pos += name.size()) {
          const size_t end = pos + name.size();
          if ((pos > 0 && IsWordChar(f.code[pos - 1])) || (end < f.code.size() && IsWordChar(f.code[end]))) continue;
          // "Name(" or, for a type, "Name variable(".
          size_t open = SkipSpaces(f.code, end);
          if (open < f.code.size() && IsWordChar(f.code[open])) {
            while (open < f.code.size() && IsWordChar(f.code[open])) ++open;
            open = SkipSpaces(f.code, open);
          }
          if (open >= f.code.size() || f.code[open] != '(') continue;
          for (const std::string& t : CodeTerms(Argument(f.code, open, s.argument))) {
            const std::optional<int> value = Resolve(f, t);
            if (!value) continue;
            uses.push_back({Reported(*value), s.table, f.name + ":" + std::to_string(LineOf(f.code, pos)), t});
          }
        }
      }
    }
    // The named codes of the job status enumerations are codes in use.
    for (const auto& [name, value] : m_enumCodes) uses.push_back({Reported(value), Table::Job, name, name});
    return uses;
  }

 private:
  static int LineOf(const std::string& text, size_t pos) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
  }

  // Named integer constants ("kName = 6714", "XStatus_Cancelled = 10"), by
  // file and across all files (a name with two values there is ambiguous).
  void CollectConstants() {
    static const std::regex constant(R"(\b(k[A-Z][A-Za-z0-9_]*|XStatus_[A-Za-z0-9_]+)\s*=\s*(-?[0-9]+)\b)");
    for (const SourceFile& f : m_files) {
      for (auto it = std::sregex_iterator(f.code.begin(), f.code.end(), constant); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str();
        const std::optional<int> parsed = Number((*it)[2].str());
        if (!parsed) continue;  // too wide to be a status code
        const int value = *parsed;
        m_local[f.name][name] = value;
        auto [g, added] = m_global.emplace(name, value);
        if (!added && g->second != value) m_ambiguous.insert(name);
        if (name.rfind("XStatus_", 0) == 0) m_enumCodes[name] = value;
        if (f.name == kNleStatusFile) m_enumCodes["NLEStatus::" + name] = value;
      }
    }
  }

  std::optional<int> Resolve(const SourceFile& f, std::string term) const {
    if (std::isdigit(static_cast<unsigned char>(term[0])) || term[0] == '-') return Number(term);
    // A qualified name: the enumerations of the status classes are looked up
    // where they are declared.
    if (const size_t colons = term.rfind("::"); colons != std::string::npos) {
      const std::string scope = term.substr(0, colons);
      term = term.substr(colons + 2);
      if (scope == "NLEStatus") {
        if (auto l = m_local.find(kNleStatusFile); l != m_local.end()) {
          if (auto v = l->second.find(term); v != l->second.end()) return v->second;
        }
      }
    }
    if (auto l = m_local.find(f.name); l != m_local.end()) {
      if (auto v = l->second.find(term); v != l->second.end()) return v->second;
    }
    if (m_ambiguous.count(term) == 0) {
      if (auto g = m_global.find(term); g != m_global.end()) return g->second;
    }
    return std::nullopt;  // a variable: its value comes from elsewhere
  }

  std::vector<SourceFile> m_files;
  std::map<std::string, std::map<std::string, int>> m_local;
  std::map<std::string, int> m_global;
  std::set<std::string> m_ambiguous;
  std::map<std::string, int> m_enumCodes;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program's sources: every .cpp and .h of the tree except tests, fuzz
// targets, benchmarks, simulators, test support and build output.
std::vector<SourceFile> ProgramSources(const fs::path& root) {
  static const std::set<std::string> skipped = {"tests", "fuzz", "bench", "sim", "testsupport", "build", ".git"};
  std::vector<SourceFile> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string leaf = it->path().filename().string();
    if (it->is_directory() && (skipped.count(leaf) != 0 || leaf.rfind("build", 0) == 0)) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    files.push_back({fs::relative(it->path(), root).string(), CodeOnly(Read(it->path()))});
  }
  return files;
}

std::set<int> TableCodes(const std::string& path) {
  std::set<int> codes;
  const bool read = qvn::ReadStatusTableFile(path, [&](const qvn::StatusTableEntry& e) {
    return codes.insert(e.code).second;
  });
  EXPECT_TRUE(read) << path;
  return codes;
}

std::vector<int> CodesOf(const std::string& text) {
  StatusCodeScan scan;
  scan.Add({"sample.cpp", CodeOnly(text)});
  std::set<int> codes;
  for (const Use& u : scan.Uses()) codes.insert(u.code);
  return {codes.begin(), codes.end()};
}

TEST(StatusCodeScan, FindsCodesInEveryFormTheSourcesUse) {
  const struct {
    std::string text;
    std::vector<int> codes;
  } cases[] = {
      {"job.xStatus.SetCode(static_cast<XStatusCode>(5025));", {5025}},
      {"d.xStatus.SetCode(Code(4040)); m_pInterface->SetStatus(5010);", {4040, 5010}},
      {"throw CQvnError(4100, \"Failed to build FormatWriter\");", {4100}},
      {"SetStatusCode(r == 1 ? 6115 : r == 2 ? 6120 : 6110);", {6110, 6115, 6120}},
      {"constexpr int XStatus_EdlParseError = 6714;\nreturn SetError(kParsePrefix, XStatus_EdlParseError, -1, \"x\");",
       {6714}},
      {"constexpr int32_t kNoId = 5507;\nSetJobCode(job, kNoId);", {5507}},
      {"[[noreturn]] void Fail(int32_t code, const std::string& s) { throw ParsingError(code, s, \"\"); }\n"
       "Fail(30011, \"a\"); Fail(60000, \"b\");",
       {30001, 30011}},
      {"throw QvnStatus(1007);", {1007}},
      {"enum : int { kEmptyUri = 25600, kMalformedUri = 25605 };\n"
       "throw NLEStatus(NLEStatus::kMalformedUri, \"x\"); NLEStatus s(kEmptyUri);",
       {25600, 25605}},
      {"enum XStatusCode : int32_t { XStatus_OK = 0, XStatus_Cancelled = 10 };", {0, 10}},
      // Not codes: comments, texts, variables, comparisons, other calls.
      {"// SetCode(5025)\n/* CQvnError(4100, x) */ s = \"SetStatus(5010)\"; SetCode(code); SetCode(e.GetCode());"
       " if (status == -118) holder.SetCode(x);",
       {}},
      {"Fail(8025, \"no local Fail here\"); ReportJobStatus(100, 0);", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CodesOf(c.text), c.codes) << c.text;
}

TEST(StatusTables, HoldEveryCodeTheProgramSets) {
  const fs::path root = QVN_SOURCE_ROOT;
  const std::set<int> job = TableCodes(std::string(JOBMODEL_DATA_DIR) + "/Vrk_Status.xml");
  const std::set<int> application = TableCodes(std::string(JOBMODEL_DATA_DIR) + "/Qvn_Status.xml");
  StatusCodeScan scan;
  const std::vector<SourceFile> files = ProgramSources(root);
  ASSERT_FALSE(files.empty()) << root;
  for (const SourceFile& f : files) scan.Add(f);
  const std::vector<Use> uses = scan.Uses();
  std::set<int> seen;
  for (const Use& u : uses) {
    seen.insert(u.code);
    const std::set<int>& table = u.table == Table::Job ? job : application;
    EXPECT_EQ(table.count(u.code), 1u) << "status " << u.code << " set at " << u.where << " has no row in "
                                       << (u.table == Table::Job ? "Vrk_Status.xml" : "Qvn_Status.xml");
  }
  // The codes of Ovx server errors are computed rather than written.
  for (uint32_t error = 0x84000000u; error <= 0x84000014u; ++error) {
    const int code = XStatus::CodeFromServerError(static_cast<int32_t>(error));
    EXPECT_EQ(job.count(code), 1u) << "server error " << std::hex << error << " gives " << std::dec << code;
  }
  // The scan reached the code that sets the status of a transfer without a
  // STAT reply, so it read the real tree.
  EXPECT_EQ(seen.count(5025), 1u);
}

// A job status code is set through its XStatusCode name, never as a number
// nor through a file's own constant.
TEST(StatusCodes, AreSetThroughTheirNames) {
  StatusCodeScan scan;
  for (const SourceFile& f : ProgramSources(QVN_SOURCE_ROOT)) scan.Add(f);
  size_t named = 0;
  for (const Use& u : scan.Uses()) {
    if (u.table != Table::Job) continue;
    const bool isNamed = u.term.rfind("XStatus_", 0) == 0 || u.term.rfind("NLEStatus::", 0) == 0;
    EXPECT_TRUE(isNamed) << "status " << u.code << " set at " << u.where << " as '" << u.term
                         << "': name it in mediavocab/codes/XStatusCodes.h";
    if (isNamed) ++named;
  }
  EXPECT_GT(named, 100u);  // the scan read the tree
}

}  // namespace
