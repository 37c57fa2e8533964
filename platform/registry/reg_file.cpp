#include "platform/registry/reg_file.h"

#include <cstdio>

namespace qvn::platform {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
// regedit wraps hex data so that no line is longer than this.
constexpr size_t kHexLineWidth = 80;

char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWithFolded(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (FoldChar(s[i]) != prefix[i]) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = FoldChar(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Parses 1 to maxDigits hex digits making up all of `s`.
bool ParseHexNumber(std::string_view s, size_t maxDigits, uint32_t& out) {
  if (s.empty() || s.size() > maxDigits) return false;
  uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  out = v;
  return true;
}

struct ParseError {
  size_t line;
  std::string message;
};

// Converts the file's bytes to UTF-8 text; regedit writes UTF-16LE with a BOM.
bool DecodeFile(std::string_view bytes, std::string& text, ParseError& err) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) {
      err = {1, "UTF-16 file has an odd number of bytes"};
      return false;
    }
    std::u16string units;
    units.reserve(bytes.size() / 2);
    size_t line = 1;
    // Converts the units gathered so far (one line, or the rest).
    auto convert = [&] {
      auto chunk = Utf16ToUtf8(units);
      if (!chunk) {
        err = {line, "invalid UTF-16 (unpaired surrogate)"};
        return false;
      }
      text += *chunk;
      units.clear();
      return true;
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
      auto u = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
      units.push_back(u);
      if (u == u'\n') {
        if (!convert()) return false;
        ++line;
      }
    }
    return convert();
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  text.assign(bytes);
  return true;
}

// Reads a string in double quotes at s[pos] with the escapes \\ and \".
bool ParseQuoted(std::string_view s, size_t& pos, std::string& out, std::string& err) {
  ++pos;  // opening quote
  out.clear();
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == '"') return true;
    if (c == '\\') {
      if (pos >= s.size()) break;
      char e = s[pos++];
      if (e != '\\' && e != '"') {
        err = std::string("unknown escape \"\\") + e + "\" in a quoted string (write a backslash as \\\\)";
        return false;
      }
      out.push_back(e);
    } else {
      out.push_back(c);
    }
  }
  err = "missing closing double quote";
  return false;
}

bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out, std::string& err) {
  s = Trim(s);
  if (s.empty()) return true;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string_view tok = Trim(s.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                              : comma - start));
    bool last = comma == std::string_view::npos;
    if (tok.empty()) {
      if (last && start > 0) return true;  // a trailing comma
      err = "empty byte in hex data";
      return false;
    }
    uint32_t b;
    if (!ParseHexNumber(tok, 2, b)) {
      err = "bad byte \"" + std::string(tok) + "\" in hex data (expected two hex digits)";
      return false;
    }
    out.push_back(static_cast<uint8_t>(b));
    if (last) return true;
    start = comma + 1;
  }
  return true;
}

void AppendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

bool HasControl(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

void AppendHex(std::string& out, std::string line, const std::vector<uint8_t>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    std::string piece{kDigits[data[i] >> 4], kDigits[data[i] & 0xF]};
    bool more = i + 1 < data.size();
    if (more) piece.push_back(',');
    if (more && line.size() + piece.size() + 1 > kHexLineWidth) {
      out += line;
      out += "\\\n";
      line = "  ";
    }
    line += piece;
  }
  out += line;
  out.push_back('\n');
}

void AppendValue(std::string& out, const RegNamedValue& nv) {
  std::string line;
  if (nv.name.empty()) {
    line = "@";
  } else {
    AppendQuoted(line, nv.name);
  }
  line.push_back('=');
  const RegValue& v = nv.value;
  switch (v.Type()) {
    case RegType::String:
      // Line breaks and other control characters cannot stand in quotes.
      if (!HasControl(v.AsText())) {
        AppendQuoted(line, v.AsText());
        out += line;
        out.push_back('\n');
        return;
      }
      AppendHex(out, line + "hex(1):", v.Data());
      return;
    case RegType::Dword: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08x", v.AsDword());
      out += line + buf + "\n";
      return;
    }
    case RegType::Binary:
      AppendHex(out, line + "hex:", v.Data());
      return;
    default: {
      char buf[24];
      std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<uint32_t>(v.Type()));
      AppendHex(out, line + buf, v.Data());
      return;
    }
  }
}

// `path` is one buffer for the whole walk, so that deep trees cost no copies.
void AppendKey(std::string& out, const RegNode& node, std::string& path) {
  out += "[" + path + "]\n";
  for (const auto& nv : node.values) AppendValue(out, nv);
  out.push_back('\n');
  for (const auto& [folded, child] : node.children) {
    size_t keep = path.size();
    path += "\\";
    path += child->name;
    AppendKey(out, *child, path);
    path.resize(keep);
  }
}

// A root a key line may name, with the tree its keys go into.
struct ParseRoot {
  std::string_view name;
  RegNode* tree;
};

bool ParseLines(const std::vector<std::string_view>& lines, const std::vector<ParseRoot>& roots, ParseError& err) {
  RegNode* current = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t lineNo = i + 1;
    std::string_view s = Trim(lines[i]);
    if (i == 0) {
      if (s != kHeader5 && s != kHeader4) {
        err = {lineNo, "the first line must be \"" + std::string(kHeader5) + "\""};
        return false;
      }
      continue;
    }
    if (s.empty() || s.front() == ';') continue;

    if (s.front() == '[') {
      if (s.back() != ']') {
        err = {lineNo, "key line does not end with ']'"};
        return false;
      }
      std::string_view inner = s.substr(1, s.size() - 2);
      if (!inner.empty() && inner.front() == '-') {
        err = {lineNo, "key deletion \"[-...]\" cannot stand in a hive file"};
        return false;
      }
      size_t sep = inner.find('\\');
      std::string_view first = inner.substr(0, sep);
      current = nullptr;
      std::string names;
      for (const ParseRoot& r : roots) {
        if (FoldName(first) == FoldName(r.name)) current = r.tree;
        names += (names.empty() ? "" : " or ") + std::string(r.name);
      }
      if (current == nullptr) {
        err = {lineNo, "key \"" + std::string(inner) + "\" does not lie under " + names};
        return false;
      }
      size_t depth = 0;
      while (sep != std::string_view::npos) {
        size_t next = inner.find('\\', sep + 1);
        std::string_view name =
            inner.substr(sep + 1, next == std::string_view::npos ? std::string_view::npos : next - sep - 1);
        if (std::string why = CheckKeyName(name); !why.empty()) {
          err = {lineNo, why};
          return false;
        }
        if (++depth > kMaxKeyDepth) {
          err = {lineNo, "key is nested deeper than " + std::to_string(kMaxKeyDepth) + " levels"};
          return false;
        }
        current = &current->ChildOrNew(name);
        sep = next;
      }
      continue;
    }

    if (current == nullptr) {
      err = {lineNo, "value line before the first key"};
      return false;
    }
    size_t pos = 0;
    std::string name;
    std::string why;
    if (s.front() == '@') {
      pos = 1;
    } else if (s.front() == '"') {
      if (!ParseQuoted(s, pos, name, why)) {
        err = {lineNo, why};
        return false;
      }
      if (name.empty()) {
        err = {lineNo, "empty value name (the default value is written @)"};
        return false;
      }
      if (why = CheckValueName(name); !why.empty()) {
        err = {lineNo, why};
        return false;
      }
    } else {
      err = {lineNo, "expected a key in [brackets], a value name in double quotes or @"};
      return false;
    }
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    if (pos >= s.size() || s[pos] != '=') {
      err = {lineNo, "expected '=' after the value name"};
      return false;
    }
    std::string_view data = Trim(s.substr(pos + 1));

    if (!data.empty() && data.front() == '"') {
      size_t p = 0;
      std::string text;
      if (!ParseQuoted(data, p, text, why)) {
        err = {lineNo, why};
        return false;
      }
      if (p != data.size()) {
        err = {lineNo, "unexpected text after the closing double quote"};
        return false;
      }
      current->Put(name, RegValue::String(std::move(text)));
    } else if (data == "-") {
      err = {lineNo, "value deletion \"=-\" cannot stand in a hive file"};
      return false;
    } else if (StartsWithFolded(data, "dword:")) {
      uint32_t v;
      if (!ParseHexNumber(Trim(data.substr(6)), 8, v)) {
        err = {lineNo, "bad dword \"" + std::string(data.substr(6)) + "\" (expected up to 8 hex digits)"};
        return false;
      }
      current->Put(name, RegValue::Dword(v));
    } else if (StartsWithFolded(data, "hex")) {
      uint32_t type = static_cast<uint32_t>(RegType::Binary);
      size_t colon = 3;
      if (data.size() > 3 && data[3] == '(') {
        size_t close = data.find(')', 4);
        if (close == std::string_view::npos || !ParseHexNumber(data.substr(4, close - 4), 8, type)) {
          err = {lineNo, "bad type in \"hex(N):\" (expected up to 8 hex digits)"};
          return false;
        }
        colon = close + 1;
      }
      if (colon >= data.size() || data[colon] != ':') {
        err = {lineNo, "expected ':' after \"hex\""};
        return false;
      }
      std::string joined(data.substr(colon + 1));
      // A trailing backslash continues the data on the next line.
      auto trimRight = [](std::string& j) {
        while (!j.empty() && IsBlank(j.back())) j.pop_back();
      };
      trimRight(joined);
      while (!joined.empty() && joined.back() == '\\') {
        joined.pop_back();
        if (++i >= lines.size()) {
          err = {lineNo, "hex data continues past the end of the file"};
          return false;
        }
        joined += Trim(lines[i]);
        trimRight(joined);
      }
      std::vector<uint8_t> bytes;
      if (!ParseHexBytes(joined, bytes, why)) {
        err = {lineNo, why};
        return false;
      }
      auto value = RegValue::FromData(type, std::move(bytes));
      if (!value) {
        err = {lineNo, "data of \"" + name + "\" is not a valid " + RegTypeName(static_cast<RegType>(type))};
        return false;
      }
      current->Put(name, std::move(*value));
    } else {
      err = {lineNo, "unrecognised value data (expected \"text\", dword:, hex: or hex(N):)"};
      return false;
    }
  }
  return true;
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = FoldChar(c);
  return out;
}

RegNode* RegNode::Child(std::string_view n) const {
  auto it = children.find(FoldName(n));
  return it == children.end() ? nullptr : it->second.get();
}

RegNode& RegNode::ChildOrNew(std::string_view n) {
  auto& slot = children[FoldName(n)];
  if (!slot) {
    slot = std::make_unique<RegNode>();
    slot->name = std::string(n);
  }
  return *slot;
}

const RegNamedValue* RegNode::Find(std::string_view valueName) const {
  std::string folded = FoldName(valueName);
  for (const auto& nv : values) {
    if (FoldName(nv.name) == folded) return &nv;
  }
  return nullptr;
}

void RegNode::Put(std::string_view valueName, RegValue value) {
  if (auto* nv = const_cast<RegNamedValue*>(Find(valueName))) {
    nv->value = std::move(value);
    return;
  }
  values.push_back({std::string(valueName), std::move(value)});
}

bool RegNode::Remove(std::string_view valueName) {
  std::string folded = FoldName(valueName);
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (FoldName(it->name) == folded) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

bool SameTree(const RegNode& a, const RegNode& b) {
  if (a.name != b.name || a.values != b.values || a.children.size() != b.children.size()) return false;
  for (auto ia = a.children.begin(), ib = b.children.begin(); ia != a.children.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !SameTree(*ia->second, *ib->second)) return false;
  }
  return true;
}

std::string CheckKeyName(std::string_view name) {
  if (name.empty()) return "empty key name (two backslashes in a row?)";
  if (name.size() > kMaxKeyNameLength) {
    return "key name longer than " + std::to_string(kMaxKeyNameLength) + " characters";
  }
  for (char c : name) {
    if (c == '\\') return "key name \"" + std::string(name) + "\" holds a backslash";
    if (static_cast<unsigned char>(c) < 0x20) return "key name holds a control character";
  }
  if (!IsValidUtf8(name)) return "key name is not valid UTF-8";
  return "";
}

std::string CheckValueName(std::string_view name) {
  if (name.size() > kMaxValueNameLength) {
    return "value name longer than " + std::to_string(kMaxValueNameLength) + " characters";
  }
  for (char c : name) {
    if (c == '\0' || c == '\n' || c == '\r') return "value name holds a line break or NUL";
  }
  if (!IsValidUtf8(name)) return "value name is not valid UTF-8";
  return "";
}

namespace {

// Decodes `bytes` and parses its lines into the trees of `roots`. An empty
// input parses to nothing when `emptyIsValid`, else it lacks the header.
bool ParseInto(std::string_view bytes, const std::vector<ParseRoot>& roots, bool emptyIsValid, ParseError& err) {
  if (bytes.size() > kMaxHiveFileBytes) {
    err = {1, "file is larger than " + std::to_string(kMaxHiveFileBytes >> 20) + " MiB"};
    return false;
  }
  std::string text;
  if (!DecodeFile(bytes, text, err)) return false;
  if (text.empty() && emptyIsValid) return true;
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  while (true) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) {
      err = {lines.size() + 1, "NUL byte in the text"};
      return false;
    }
    if (!IsValidUtf8(line)) {
      err = {lines.size() + 1, "text is not valid UTF-8"};
      return false;
    }
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return ParseLines(lines, roots, err);
}

}  // namespace

RegParseResult ParseRegText(std::string_view bytes, std::string_view rootName) {
  RegParseResult result;
  auto root = std::make_unique<RegNode>();
  root->name = std::string(rootName);
  ParseError err{0, ""};
  if (!ParseInto(bytes, {{rootName, root.get()}}, true, err)) {
    result.errorLine = err.line;
    result.error = err.message;
    return result;
  }
  result.root = std::move(root);
  return result;
}

RegImportParseResult ParseRegImport(std::string_view bytes, const std::vector<std::string>& rootNames) {
  RegImportParseResult result;
  std::vector<ParseRoot> roots;
  for (const auto& name : rootNames) {
    auto tree = std::make_unique<RegNode>();
    tree->name = name;
    roots.push_back({name, tree.get()});
    result.roots.push_back(std::move(tree));
  }
  ParseError err{0, ""};
  if (!ParseInto(bytes, roots, false, err)) {
    result.roots.clear();
    result.errorLine = err.line;
    result.error = err.message;
  }
  return result;
}

std::string WriteRegText(const RegNode& root, std::string_view rootName) {
  std::string out(kHeader5);
  out += "\n\n";
  if (!root.values.empty()) {
    out += "[" + std::string(rootName) + "]\n";
    for (const auto& nv : root.values) AppendValue(out, nv);
    out.push_back('\n');
  }
  std::string path(rootName);
  for (const auto& [folded, child] : root.children) {
    path.resize(rootName.size());
    path += "\\";
    path += child->name;
    AppendKey(out, *child, path);
  }
  return out;
}

}  // namespace qvn::platform
