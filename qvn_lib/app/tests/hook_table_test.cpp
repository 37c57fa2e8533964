// The hook table against the tree: every process-wide setter of a maker,
// factory, reader or reporter declared in a header outside the tests has a
// row, and every row names a hook that exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "jobs/model/QvnJob.h"
#include "qvn_lib/app/HookTable.h"
#include "qvn_lib/app/Wiring.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

namespace fs = std::filesystem;
using quorvane_app::HookKind;
using quorvane_app::HookRow;
using quorvane_app::HookTable;

namespace {

// Root of the scan. Header paths in the hook table are relative to it.
const fs::path kTree = QVN_SOURCE_DIR;

// Comments, string and character literals and preprocessor lines blanked
// out, newlines kept.
std::string StripCode(const std::string& text) {
  // Starts as all blanks of the same length. Only newlines and characters of plain code are copied
  // over, so what remains keeps its position.
  std::string out(text.size(), ' ');
  enum { kCode, kLine, kBlock, kString, kChar, kDirective } state = kCode;
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\n') {
      out[i] = '\n';
      // A line comment ends at the newline. A directive ends there only if the character before is
      // not a backslash, so the further lines of a macro definition stay blanked too. Block
      // comments run on across lines.
      if (state == kLine || (state == kDirective && (i == 0 || text[i - 1] != '\\'))) state = kCode;
      lineStart = true;
      continue;
    }
    switch (state) {
      case kCode:
        if (c == '/' && next == '/') state = kLine;
        else if (c == '/' && next == '*') state = kBlock, ++i;
        else if (c == '"') state = kString;
        else if (c == '\'') state = kChar;
        else if (c == '#' && lineStart) state = kDirective;
        else out[i] = c;
        break;
      case kBlock:
        // Steps over the slash as well, which could otherwise be taken for the start of a new
        // comment.
        if (c == '*' && next == '/') state = kCode, ++i;
        break;
      case kString:
        // The character after a backslash is skipped, so an escaped quote does not end the
        // literal.
        if (c == '\\') ++i;
        else if (c == '"') state = kCode;
        break;
      case kChar:
        if (c == '\\') ++i;
        else if (c == '\'') state = kCode;
        break;
      default:
        break;
    }
    // Done after the switch, so a # is still judged by what came before it: an indented one starts
    // a directive, one after other text does not.
    if (c != ' ' && c != '\t') lineStart = false;
  }
  return out;
}

// Names starting with Install always qualify. A Set name qualifies only if it ends in one of the
// listed words: SetPlainFactory does, SetTbxReaderConfig does not, because Reader is not at its
// end.
bool IsHookName(const std::string& name) {
  static const std::regex setter("^Set\\w*(Maker|Factory|Reader|Reporter|Opener|Identifier|Helpers|FileSystem|Source)$");
  return name.rfind("Install", 0) == 0 || std::regex_match(name, setter);
}

// One open brace of the scanned header. kOther stands for whatever is neither namespace nor class,
// such as function bodies, enums and initialisers, and it has no name.
struct Scope {
  enum Kind { kNamespace, kClass, kOther } kind;
  std::string name;
};

// The hook setters a header declares: free functions and static member
// functions named Install* or Set*<Maker|Factory|Reader|Reporter|...>, by
// qualified name (anonymous namespaces add nothing).
std::set<std::string> HookSettersOf(const std::string& source) {
  // Captures a nested name such as outer::inner whole, as one scope; for an anonymous namespace
  // the capture is empty.
  static const std::regex nsHead("(?:^|[^\\w])namespace\\s*([\\w:]*)\\s*$");
  // The last class key of the statement (a template's parameters come first).
  static const std::regex classHead("(?:^|.*[^\\w])(?:class|struct|union)\\s+(?:\\w+_API\\s+)?(\\w+)[^()]*$");
  // The name may not follow a word character or a colon, so a qualified call such as
  // Other::SetMaker(x) does not match.
  static const std::regex function("(?:^|[^\\w:])((?:Set|Install)[A-Z]\\w*)\\s*\\(");
  static const std::regex isStatic("(?:^|[^\\w])static\\s");
  const std::string code = StripCode(source);
  std::vector<Scope> scopes;
  std::set<std::string> found;
  std::string statement;
  auto qualified = [&scopes](const std::string& name) {
    std::string q;
    for (const Scope& s : scopes)
      if (!s.name.empty()) q += s.name + "::";
    return q + name;
  };
  // True if any enclosing scope is kOther, not just the innermost, so a class local to a function
  // is left out as well.
  auto inBody = [&scopes] {
    for (const Scope& s : scopes)
      if (s.kind == Scope::kOther) return true;
    return false;
  };
  auto consider = [&](const std::string& text) {
    if (inBody()) return;
    std::smatch m;
    if (!std::regex_search(text, m, function)) return;
    const std::string name = m[1];
    if (!IsHookName(name)) return;
    // Only declarations: a call or an initialiser has "=" or "return" before it.
    const std::string before = m.prefix();
    // Looks only at the text before the name, so a default argument with "=" inside the
    // parentheses does not rule a declaration out.
    if (before.find('=') != std::string::npos || before.find("return") != std::string::npos) return;
    const bool member = !scopes.empty() && scopes.back().kind == Scope::kClass;
    // A member without static sets something on one object and is no process-wide hook.
    if (member && !std::regex_search(before, isStatic)) return;
    found.insert(qualified(name));
  };
  // Collects text up to the next brace or semicolon and judges it as one statement, with the open
  // scopes kept as a stack.
  for (char c : code) {
    if (c == '{') {
      std::smatch m;
      // Must come before the push: an inline function's head belongs to the scope around it, and
      // once its own body is on the stack consider would reject it.
      consider(statement);
      // Anything that is not a namespace or a class becomes kOther. "enum class X" also fits the
      // class pattern, so the word enum sends it there.
      if (std::regex_search(statement, m, nsHead)) scopes.push_back({Scope::kNamespace, m[1]});
      else if (!inBody() && std::regex_search(statement, m, classHead) && statement.find("enum") == std::string::npos)
        scopes.push_back({Scope::kClass, m[1]});
      else scopes.push_back({Scope::kOther, ""});
      statement.clear();
    } else if (c == '}') {
      // A stray closing brace must not pop an empty stack.
      if (!scopes.empty()) scopes.pop_back();
      statement.clear();
    } else if (c == ';') {
      consider(statement);
      statement.clear();
    } else if (c == ':' && !statement.empty() && statement.back() != ':' &&
               std::regex_search(statement, std::regex("(public|private|protected)\\s*$"))) {
      // An access label is dropped, so the declaration after it starts a fresh statement. The
      // condition on the last character leaves "::" alone.
      statement.clear();
    } else {
      // Newlines become spaces, so a head spread over several lines still matches; the "." in the
      // class pattern does not cross a newline.
      statement += c == '\n' ? ' ' : c;
    }
  }
  return found;
}

// Takes a non-empty path relative to the tree. sim, testsupport, build* and hidden folders are
// excluded at the top level only, the names in testFolders at any depth: qvn_lib/app/tests/x.h is
// out because of its third part.
bool OutsideTests(const fs::path& relative) {
  static const std::set<std::string> testFolders{"tests", "bench", "fuzz", "ctest", "boundary"};
  const std::string first = relative.begin()->string();
  if (first == "sim" || first == "testsupport" || first.rfind("build", 0) == 0 || first[0] == '.') return false;
  for (const auto& part : relative)
    if (testFolders.count(part.string()) != 0) return false;
  return true;
}

// hook -> header, over the whole tree.
std::map<std::string, std::string> ScanTree() {
  std::map<std::string, std::string> hooks;
  for (auto it = fs::recursive_directory_iterator(kTree); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = fs::relative(it->path(), kTree);
    if (it->is_directory()) {
      // Prunes the whole folder, so the scan does not descend into it.
      if (!OutsideTests(relative)) it.disable_recursion_pending();
      continue;
    }
    if (it->path().extension() != ".h" || !OutsideTests(relative)) continue;
    // emplace keeps the first header found if two declare the same hook. The path is stored with
    // forward slashes, the form the table's rows are compared in.
    for (const std::string& hook : HookSettersOf(qvn::testsupport::ReadFile(it->path())))
      hooks.emplace(hook, relative.generic_string());
  }
  return hooks;
}

TEST(HookScanner, FindsFreeAndStaticSettersOnly) {
  // Besides the setters to find, holds ones to ignore: in a comment, in a string, a non-static
  // member, a name with the wrong ending, and a call inside a function body.
  const std::string header = R"(
#pragma once
template <class T>
class Holder {
  static void SetHolderMaker(T);
};
// void SetCommentMaker(int);
namespace outer::inner {
class ZOKCORE_API CThing : public Base {
 public:
  static void SetMaker(Maker maker);
  void SetReader(Reader r) { m_r = r; }
  using Maker = std::function<void()>;
  struct Nested { static void SetNestedFactory(int); };
};
void SetPlainFactory(std::shared_ptr<IFactory> f);
void SetTbxReaderConfig(int);
inline void InstallDefaults() { SetPlainFactory(nullptr); }
namespace {
void SetHiddenReporter(int);
}
}  // namespace outer::inner
void InstallGlobal();
const char* kText = "void SetStringMaker(int);";
)";
  // The anonymous namespace adds no part to SetHiddenReporter, and InstallGlobal, after the
  // closing brace, has no qualifier left.
  EXPECT_EQ(HookSettersOf(header),
            (std::set<std::string>{"Holder::SetHolderMaker", "outer::inner::CThing::SetMaker", "outer::inner::CThing::Nested::SetNestedFactory",
                                   "outer::inner::SetPlainFactory", "outer::inner::InstallDefaults",
                                   "outer::inner::SetHiddenReporter", "InstallGlobal"}));
}

TEST(HookTable, EverySetterOfTheTreeHasARowAndEveryRowAHook) {
  const std::map<std::string, std::string> tree = ScanTree();
  // With a wrong root the scan would be empty and the loop below would pass without checking
  // anything, so one known hook is required first.
  ASSERT_TRUE(tree.count("qvn::platform::crash::InstallFatalSignalHandlers")) << "the scan found nothing";
  for (const auto& [hook, header] : tree) {
    const HookRow* row = quorvane_app::FindHook(HookKind::kSetter, hook);
    ASSERT_NE(row, nullptr) << hook << " (" << header << ") has no row in the hook table";
    EXPECT_EQ(row->header, header) << hook;
  }
  for (const HookRow& row : HookTable()) {
    // Exactly one of the two must hold: a filled row with a reason fails, and so does an empty row
    // without one.
    EXPECT_NE(row.Filled(), !row.whyEmpty.empty()) << row.hook << ": a row is filled or says why it is empty";
    EXPECT_TRUE(fs::exists(kTree / row.header)) << row.hook << ": " << row.header;
    switch (row.kind) {
      case HookKind::kSetter:
        // The reverse of the loop above: a setter that was renamed or removed leaves its row
        // without a match.
        EXPECT_EQ(tree.count(row.hook), 1u) << row.hook << " is no setter of the tree (a stale row)";
        break;
      case HookKind::kOption: {
        // An option is named Struct::member; the two halves go into the pattern below.
        const auto sep = row.hook.find("::");
        ASSERT_NE(sep, std::string::npos) << row.hook;
        // Stripped first, so a member that is only mentioned in a comment does not count.
        const std::string text = StripCode(qvn::testsupport::ReadFile(kTree / row.header));
        const std::regex member("struct\\s+" + row.hook.substr(0, sep) + "\\s*\\{[^}]*\\s" + row.hook.substr(sep + 2) +
                                "\\s*[;={]");
        EXPECT_TRUE(std::regex_search(text, member)) << row.hook << " is no option of " << row.header;
        break;
      }
      // These two kinds are compared with the processor and writer tables in the tests below.
      case HookKind::kProcessor:
      case HookKind::kWriter:
        break;
    }
  }
}

// Every job type has a processor row, filled exactly when the program's
// processor table serves it.
TEST(HookTable, ProcessorRowsAreTheProgramsProcessorTable) {
  const quorvane_app::ProgramContext context = quorvane_app::MakeProgramContext();
  const JobProcessorTable table = quorvane_app::ProgramProcessors(quorvane_app::MakeProgramProcessorOptions(context, {}));
  const std::set<QvnJobType> types{QvnJobType::kBackup, QvnJobType::kAvidIngest, QvnJobType::kCopy,     QvnJobType::kOvxTransfer, QvnJobType::kCancel,
                                QvnJobType::kDelete, QvnJobType::kGrabField,  QvnJobType::kUpdate,   QvnJobType::kRewrap,      QvnJobType::kTranscode,
                                QvnJobType::kEdlBackup, QvnJobType::kShutdown, QvnJobType::kMove,    QvnJobType::kMetadata,    QvnJobType::kReferencing};
  // Keeps the list above complete: a processor for a type not listed fails here instead of going
  // unchecked.
  for (const auto& [type, maker] : table) EXPECT_TRUE(types.count(type)) << "job type " << type << " is not listed";
  for (QvnJobType type : types) {
    const HookRow* row = quorvane_app::FindProcessorRow(type);
    ASSERT_NE(row, nullptr) << "job type " << type;
    // Checks both ways: a served type needs a filled row, and a type without a processor needs an
    // unfilled one.
    EXPECT_EQ(row->Filled(), table.count(type) == 1) << row->hook;
  }
}

// A writer class the writer table lacks has a row saying why; a writer row
// names a class that is still missing.
TEST(HookTable, WriterRowsAreTheWritersTheWriterTableLacks) {
  const CWriterConstructorTable writers = quorvane_app::MakeProgramContext().writers;
  std::set<std::string> missing;
  // Tries 41 codec numbers with 22 wrapper numbers, 902 pairs. Pairs without a class name are
  // skipped, and the set merges pairs that lead to the same class.
  for (int32_t codec = 0; codec <= 40; ++codec) {
    for (int32_t wrapper : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 1000}) {
      const std::string name = WriterClassFor(qvn::media::OvxVideoCodecOf(codec), qvn::media::WrapperTypeOf(wrapper));
      if (!name.empty() && !writers.Has(name)) missing.insert(name);
    }
  }
  for (const std::string& name : missing)
    EXPECT_NE(quorvane_app::FindHook(HookKind::kWriter, name), nullptr) << name << " has no writer and no row";
  for (const HookRow& row : HookTable()) {
    if (row.kind == HookKind::kWriter) {
      // Once a writer is added to the table its class is no longer missing, and this fails until
      // the row is taken out.
      EXPECT_EQ(missing.count(row.hook), 1u) << row.hook << " is written now";
    }
  }
}

}  // namespace
