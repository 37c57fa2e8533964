#pragma once

#include "platform/registry/reg_value.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvn::platform {

// Limits of the Windows registry, enforced so that a hostile file cannot
// build a tree deep enough to exhaust the stack.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxKeyDepth = 512;
inline constexpr size_t kMaxValueNameLength = 16383;
inline constexpr size_t kMaxHiveFileBytes = 64u << 20;

// Key and value names match without regard to ASCII case.
std::string FoldName(std::string_view name);

struct RegNamedValue {
  std::string name;  // "" is the key's default value ("@")
  RegValue value;
  bool operator==(const RegNamedValue&) const = default;
};

struct RegNode {
  std::string name;                  // spelling of the first writer
  std::vector<RegNamedValue> values;  // in the order they were written
  std::map<std::string, std::unique_ptr<RegNode>> children;  // by folded name

  RegNode* Child(std::string_view name) const;
  // Existing child, or a new one spelt `name`.
  RegNode& ChildOrNew(std::string_view name);
  const RegNamedValue* Find(std::string_view valueName) const;
  // Replaces a value of the same name (keeping its spelling and place) or appends.
  void Put(std::string_view valueName, RegValue value);
  bool Remove(std::string_view valueName);
};

bool SameTree(const RegNode& a, const RegNode& b);

// Result of reading a hive file.
struct RegParseResult {
  std::unique_ptr<RegNode> root;  // null on error
  size_t errorLine = 0;           // 1-based
  std::string error;              // without file name and line
};

// Reads .reg text ("Windows Registry Editor Version 5.00" or "REGEDIT4"; UTF-8
// with or without BOM, or UTF-16LE with BOM as regedit writes it). Every key
// must lie under `rootName` ("HKEY_LOCAL_MACHINE"). An empty input is an
// empty hive.
RegParseResult ParseRegText(std::string_view bytes, std::string_view rootName);

// Result of reading a file to merge into several hives.
struct RegImportParseResult {
  std::vector<std::unique_ptr<RegNode>> roots;  // one per root name, in order; empty on error
  size_t errorLine = 0;                         // 1-based
  std::string error;                            // without file name and line
  bool ok() const { return error.empty(); }
};

// Reads .reg text as ParseRegText does, with keys under any of `rootNames`
// (each key goes into the tree of its root; a root the file does not name
// gives an empty tree). Unlike a hive file, an empty input is an error: a
// file to import that lost its content must not pass for one with nothing
// to add.
RegImportParseResult ParseRegImport(std::string_view bytes, const std::vector<std::string>& rootNames);

// Writes the tree as UTF-8 .reg text with LF line ends: the header, then every
// key, parents before children, each followed by a blank line.
std::string WriteRegText(const RegNode& root, std::string_view rootName);

// Why a key or value name cannot be stored, or "" when it can.
std::string CheckKeyName(std::string_view name);
std::string CheckValueName(std::string_view name);

}  // namespace qvn::platform
