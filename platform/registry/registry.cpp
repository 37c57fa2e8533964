/*
 * Checks and splits backslash-separated key paths, then runs lookups and edits on the tree of one
 * hive. A read takes a snapshot from HiveStore::Read and walks it from the root. A write passes a
 * callback to HiveStore::Modify, and the callback finds its node again in the tree it is given and
 * reports through a HiveEdit whether it changed something. A RegistryKey carries a store, a hive
 * and a list of names rather than a node, so it holds no pointer into a tree between calls.
 * Arguments are checked before Modify is entered, and failures come back as a status with a
 * message instead of as exceptions.
 */
#include "platform/registry/registry.h"

#include "platform/paths/paths.h"
#include "platform/registry/hive_store.h"

namespace fs = std::filesystem;

namespace qvn::platform {
namespace {

// Turns a component list back into the form SplitPath reads: {"SOFTWARE", "Common"} gives
// "SOFTWARE\Common", and an empty list gives "", the hive's root. DeleteSubKey depends on this
// round trip.
std::string Join(const std::vector<std::string>& components) {
  std::string out;
  for (const auto& c : components) {
    if (!out.empty()) out.push_back('\\');
    out += c;
  }
  return out;
}

std::string FullName(RegHive hive, const std::vector<std::string>& components) {
  std::string out = RegHiveName(hive);
  if (!components.empty()) out += "\\" + Join(components);
  return out;
}

// An empty result with status Ok means the hive's root, so callers that cannot act on the root
// must test for it themselves. "A\B" and "A\B\" both give {"A", "B"}, and a lone "\" gives the
// root. One trailing backslash is dropped; two separators in a row yield an empty name, which is
// handed to CheckKeyName like the others.
RegResult<std::vector<std::string>> SplitPath(std::string_view path) {
  std::vector<std::string> out;
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t sep = path.find('\\', start);
    // For the last name sep is npos, and substr with a length of npos takes the rest of the path.
    // With "A\BC" the passes take "A" (start 0, sep 1) and then "BC" (start 2, sep npos).
    std::string_view name = path.substr(start, sep == std::string_view::npos ? sep : sep - start);
    if (std::string why = CheckKeyName(name); !why.empty()) {
      return {RegStatus::InvalidArgument, "key path \"" + std::string(path) + "\": " + why};
    }
    out.emplace_back(name);
    // Tested after the name is added, so exactly kMaxKeyDepth names pass and the first one beyond
    // ends the scan.
    if (out.size() > kMaxKeyDepth) {
      return {RegStatus::InvalidArgument,
              "key path \"" + std::string(path) + "\" is deeper than " + std::to_string(kMaxKeyDepth) + " levels"};
    }
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return out;
}

// The node at `components`, with their stored spelling in `spelled`.
const RegNode* Resolve(const RegNode& root, const std::vector<std::string>& components,
                       std::vector<std::string>* spelled = nullptr) {
  // Empty components return the root itself. On failure `spelled` may already hold the names of
  // the keys that were found, so callers use it only after a non-null result.
  const RegNode* node = &root;
  for (const auto& c : components) {
    node = node->Child(c);
    if (node == nullptr) return nullptr;
    if (spelled) spelled->push_back(node->name);
  }
  return node;
}

RegNode* Resolve(RegNode& root, const std::vector<std::string>& components) {
  // The cast to const selects the overload above; without it this function would call itself
  // forever. Removing const from the result is sound because the caller passed a root it may
  // modify.
  return const_cast<RegNode*>(Resolve(static_cast<const RegNode&>(root), components));
}

// Walks down from `node` along `components`, creating the keys that are
// missing, and appends each key's stored spelling to `spelled`. True when a
// key was created.
bool CreatePath(RegNode* node, const std::vector<std::string>& components, std::vector<std::string>& spelled) {
  // False means the whole path existed, which callers pass on as HiveEdit::changed. With only "A"
  // present, "A\B\C" finds A, creates B and C, and returns true.
  bool created = false;
  for (const auto& c : components) {
    RegNode* child = node->Child(c);
    if (child == nullptr) {
      child = &node->ChildOrNew(c);
      created = true;
    }
    spelled.push_back(child->name);
    node = child;
  }
  return created;
}

std::string CheckText(std::string_view text) {
  // NUL needs its own test because it is a valid UTF-8 character and would not be caught as bad
  // encoding.
  if (text.find('\0') != std::string_view::npos) return "text holds a NUL character";
  if (!IsValidUtf8(text)) return "text is not valid UTF-8";
  return "";
}

std::string CheckValue(const RegValue& value) {
  switch (value.Type()) {
    case RegType::String:
    case RegType::ExpandString:
      return CheckText(value.AsText());
    // An empty list passes, since the loop has nothing to refuse; the rule concerns the items.
    case RegType::MultiString:
      for (const auto& t : value.AsTexts()) {
        if (t.empty()) return "a multi-string cannot hold an empty string (it would end the list)";
        if (std::string why = CheckText(t); !why.empty()) return why;
      }
      return "";
    // Numbers and binary data carry no text, so there is nothing to check.
    default:
      return "";
  }
}

std::string Quoted(std::string_view name) { return name.empty() ? "(default)" : "\"" + std::string(name) + "\""; }

}  // namespace

const char* RegHiveName(RegHive hive) {
  // The name returned here serves as the file name in HiveFile, as the root key given to
  // ParseRegImport and as the prefix in messages, so changing it changes which file is opened.
  return hive == RegHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

Registry::Registry() : folder_(DataRoot() / "registry") {}

Registry::Registry(fs::path folder) : folder_(std::move(folder)) {}

fs::path Registry::HiveFile(RegHive hive) const { return folder_ / (std::string(RegHiveName(hive)) + ".reg"); }

uint64_t Registry::HivesReplaced() { return HiveStore::Replacements(); }

std::shared_ptr<HiveStore> Registry::Store(RegHive hive) const {
  // The machine's settings are readable by every user, the user's own only by them.
  return HiveStore::For(HiveFile(hive), RegHiveName(hive), hive == RegHive::LocalMachine ? 0644 : 0600);
}

RegResult<RegistryKey> Registry::OpenKey(RegHive hive, std::string_view path) const {
  auto components = SplitPath(path);
  // The path is checked before the hive is touched, so a bad path gives InvalidArgument even when
  // the file cannot be read.
  if (!components) return {components.status(), components.message()};
  auto store = Store(hive);
  std::string error;
  auto root = store->Read(error);
  if (!root) return {RegStatus::HiveError, error};
  std::vector<std::string> spelled;
  if (Resolve(*root, *components, &spelled) == nullptr) {
    return {RegStatus::NotFound, "key " + FullName(hive, *components) + " does not exist"};
  }
  // The key gets the stored spelling, not the caller's: opening "software" where "SOFTWARE" is
  // stored gives a Path() of "SOFTWARE". The snapshot in `root` may go once this returns, because
  // the key keeps names and no node.
  return RegistryKey(std::move(store), hive, std::move(spelled));
}

RegResult<RegistryKey> Registry::CreateKey(RegHive hive, std::string_view path) const {
  auto components = SplitPath(path);
  if (!components) return {components.status(), components.message()};
  auto store = Store(hive);
  std::vector<std::string> spelled;
  HiveEdit edit = store->Modify([&](RegNode& root) {
    HiveEdit e;
    // Starting from an empty list keeps the callback repeatable: a second run would otherwise
    // append the path twice.
    spelled.clear();
    e.changed = CreatePath(&root, *components, spelled);
    return e;
  });
  if (edit.status != RegStatus::Ok) return {edit.status, edit.message};
  return RegistryKey(std::move(store), hive, std::move(spelled));
}

RegOutcome Registry::DeleteKey(RegHive hive, std::string_view path) const {
  auto components = SplitPath(path);
  if (!components) return {components.status(), components.message()};
  // Deletion works by removing an entry from the parent's children, and the root has no parent.
  // The test also makes back() and end() - 1 below valid.
  if (components->empty()) return {RegStatus::InvalidArgument, "the root of a hive cannot be deleted"};
  HiveEdit edit = Store(hive)->Modify([&](RegNode& root) {
    std::vector<std::string> parentPath(components->begin(), components->end() - 1);
    RegNode* parent = Resolve(root, parentPath);
    // For "A\B\C" the parent is the node of {"A", "B"} and the entry erased is that of "C". The
    // children are keyed by folded name, so the name has to go through FoldName to match without
    // regard to case. A missing parent and a missing child (erase returns 0) give the same
    // NotFound.
    if (parent == nullptr || parent->children.erase(FoldName(components->back())) == 0) {
      return HiveEdit{RegStatus::NotFound, false, "key " + FullName(hive, *components) + " does not exist"};
    }
    return HiveEdit{RegStatus::Ok, true, ""};
  });
  return {edit.status, edit.message};
}

namespace {

// Why a value of `tree` (or of a key below it) cannot be stored, or "".
std::string CheckTree(const RegNode& tree, const std::string& path) {
  // Stops at the first value that fails, with the key's own values tested before its sub-keys.
  // `path` grows by one name per level, so the message gives the full key.
  for (const auto& nv : tree.values) {
    if (std::string why = CheckValue(nv.value); !why.empty()) return "value " + Quoted(nv.name) + " of " + path + ": " + why;
  }
  for (const auto& [folded, child] : tree.children) {
    if (std::string why = CheckTree(*child, path + "\\" + child->name); !why.empty()) return why;
  }
  return "";
}

// Returns whether the tree changed, which is separate from the counts: these cover values, while a
// newly created key also makes the result true.
bool MergeInto(RegNode& into, const RegNode& from, RegMergeMode mode, RegMergeCounts& counts) {
  bool changed = false;
  for (const auto& nv : from.values) {
    const RegNamedValue* old = into.Find(nv.name);
    // An equal value counts as kept in both modes, so repeating an Overwrite changes nothing. With
    // 120 stored and 16 merged, Overwrite writes 16 and KeepExisting leaves 120.
    if (old != nullptr && (mode == RegMergeMode::KeepExisting || old->value == nv.value)) {
      ++counts.kept;
      continue;
    }
    into.Put(nv.name, nv.value);
    ++counts.written;
    changed = true;
  }
  for (const auto& [folded, child] : from.children) {
    RegNode* target = into.Child(child->name);
    if (target == nullptr) {
      target = &into.ChildOrNew(child->name);
      // A key without values still has to be stored, so creating it is a change even if no value
      // follows.
      changed = true;
    }
    // The recursive call stands left of || so that it runs for each child. With `changed` first,
    // the first change would short-circuit the merge of the remaining sub-keys.
    changed = MergeInto(*target, *child, mode, counts) || changed;
  }
  return changed;
}

}  // namespace

RegResult<RegMergeCounts> Registry::Merge(RegHive hive, const RegNode& tree, RegMergeMode mode) const {
  // The whole tree is checked before the edit begins, so the callback has no failure to report
  // halfway through.
  if (std::string why = CheckTree(tree, RegHiveName(hive)); !why.empty()) return {RegStatus::InvalidArgument, why};
  RegMergeCounts counts;
  HiveEdit edit = Store(hive)->Modify([&](RegNode& root) {
    // Reset inside the callback so that the counts describe one run, however often it is executed.
    counts = {};
    HiveEdit e;
    e.changed = MergeInto(root, tree, mode, counts);
    return e;
  });
  if (edit.status != RegStatus::Ok) return {edit.status, edit.message};
  return counts;
}

RegResult<RegMergeCounts> Registry::Import(std::string_view regText, RegMergeMode mode) const {
  const RegHive hives[] = {RegHive::LocalMachine, RegHive::CurrentUser};
  // The order of the names fixes the order of the results: parsed.roots[i] is the tree for
  // hives[i], and both loops below rely on it.
  RegImportParseResult parsed = ParseRegImport(regText, {RegHiveName(hives[0]), RegHiveName(hives[1])});
  if (!parsed.ok()) {
    return {RegStatus::InvalidArgument, "line " + std::to_string(parsed.errorLine) + ": " + parsed.error};
  }
  // Everything is checked before the first hive is written.
  for (size_t i = 0; i < 2; ++i) {
    const RegNode& tree = *parsed.roots[i];
    // A hive the text puts nothing into is skipped, so it is neither read nor given a file. The
    // second loop has to use the same test.
    if (tree.values.empty() && tree.children.empty()) continue;
    if (std::string why = CheckTree(tree, RegHiveName(hives[i])); !why.empty()) {
      return {RegStatus::InvalidArgument, why};
    }
    std::string error;
    // The tree is discarded; the read is a trial. Without it, a malformed second hive would be
    // noticed after the first had been written.
    if (!Store(hives[i])->Read(error)) return {RegStatus::HiveError, error};
  }
  RegMergeCounts total;
  for (size_t i = 0; i < 2; ++i) {
    const RegNode& tree = *parsed.roots[i];
    if (tree.values.empty() && tree.children.empty()) continue;
    auto merged = Merge(hives[i], tree, mode);
    // Each hive is its own edit, so a failure at this point does not undo a hive merged in an
    // earlier pass.
    if (!merged) return merged;
    total.written += merged->written;
    total.kept += merged->kept;
  }
  return total;
}

std::string RegistryKey::Path() const { return Join(components_); }

// The qualification is needed because the member of the same name hides the free function.
std::string RegistryKey::FullName() const { return qvn::platform::FullName(hive_, components_); }

RegResult<const RegNode*> RegistryKey::ReadNode(std::shared_ptr<const RegNode>& keep) const {
  std::string error;
  // The node returned points into this tree and is valid while `keep` holds it. Callers therefore
  // declare `keep` in their own scope and copy what they need before it ends.
  keep = store_->Read(error);
  if (!keep) return {RegStatus::HiveError, error};
  const RegNode* node = Resolve(*keep, components_);
  if (node == nullptr) return {RegStatus::NotFound, "key " + FullName() + " does not exist"};
  return node;
}

RegResult<const RegNamedValue*> RegistryKey::Lookup(std::string_view name,
                                                    std::shared_ptr<const RegNode>& keep) const {
  auto node = ReadNode(keep);
  if (!node) return {node.status(), node.message()};
  const RegNamedValue* nv = (*node)->Find(name);
  if (nv == nullptr) return {RegStatus::NotFound, "value " + Quoted(name) + " of " + FullName() + " does not exist"};
  return nv;
}

RegResult<RegValue> RegistryKey::GetValue(std::string_view name) const {
  std::shared_ptr<const RegNode> keep;
  auto nv = Lookup(name, keep);
  if (!nv) return {nv.status(), nv.message()};
  // Copies the value out while `keep` still owns the tree that nv points into.
  return (*nv)->value;
}

namespace {

// Common part of the typed getters. A failed read passes through with its status and message;
// otherwise `accept` decides on the type before `take` calls the accessor for it. T cannot be
// deduced from the arguments, so each caller names it.
template <class T, class Accept, class Take>
RegResult<T> Typed(const RegistryKey& key, RegResult<RegValue> v, std::string_view name, const char* wanted,
                   Accept accept, Take take) {
  if (!v) return {v.status(), v.message()};
  if (!accept(v->Type())) {
    return {RegStatus::WrongType, "value " + Quoted(name) + " of " + key.FullName() + " is " +
                                      RegTypeName(v->Type()) + ", not " + wanted};
  }
  return take(*v);
}

}  // namespace

RegResult<uint32_t> RegistryKey::GetDword(std::string_view name) const {
  return Typed<uint32_t>(
      *this, GetValue(name), name, "REG_DWORD", [](RegType t) { return t == RegType::Dword; },
      [](const RegValue& v) { return v.AsDword(); });
}

RegResult<uint64_t> RegistryKey::GetQword(std::string_view name) const {
  return Typed<uint64_t>(
      *this, GetValue(name), name, "REG_QWORD", [](RegType t) { return t == RegType::Qword; },
      [](const RegValue& v) { return v.AsQword(); });
}

RegResult<std::string> RegistryKey::GetString(std::string_view name) const {
  // Both text types are accepted, although a mismatch is reported as "not REG_SZ".
  return Typed<std::string>(
      *this, GetValue(name), name, "REG_SZ",
      [](RegType t) { return t == RegType::String || t == RegType::ExpandString; },
      [](const RegValue& v) { return v.AsText(); });
}

RegResult<std::vector<std::string>> RegistryKey::GetMultiString(std::string_view name) const {
  return Typed<std::vector<std::string>>(
      *this, GetValue(name), name, "REG_MULTI_SZ", [](RegType t) { return t == RegType::MultiString; },
      [](const RegValue& v) { return v.AsTexts(); });
}

RegResult<std::vector<uint8_t>> RegistryKey::GetBinary(std::string_view name) const {
  return Typed<std::vector<uint8_t>>(
      *this, GetValue(name), name, "REG_BINARY", [](RegType t) { return t == RegType::Binary; },
      [](const RegValue& v) { return v.AsBytes(); });
}

RegResult<uint32_t> RegistryKey::GetDataAsDword(std::string_view name) const {
  auto v = GetValue(name);
  if (!v) return {v.status(), v.message()};
  std::vector<uint8_t> data = v->Data();
  // The limit also keeps the shift below at 24 bits or less.
  if (data.size() > 4) {
    return {RegStatus::WrongType, "value " + Quoted(name) + " of " + FullName() + " is " + RegTypeName(v->Type()) +
                                      " of " + std::to_string(data.size()) + " bytes, more than 4"};
  }
  uint32_t out = 0;
  // The first byte is the lowest: {0x10, 0x27} gives 0x10 | 0x27 << 8 = 0x2710, or 10000, and no
  // data gives 0. The cast comes before the shift because a byte would otherwise be promoted to
  // signed int, and a high fourth byte would reach the sign bit.
  for (size_t i = 0; i < data.size(); ++i) out |= static_cast<uint32_t>(data[i]) << (8 * i);
  return out;
}

uint32_t RegistryKey::ReadDword(std::string_view name, uint32_t fallback) const {
  // The fallback replaces failures, not zeros: a stored 0 is returned as 0. ReadQword and
  // ReadString follow the same rule, the latter for a stored empty string.
  return GetDword(name).value_or(fallback);
}

uint64_t RegistryKey::ReadQword(std::string_view name, uint64_t fallback) const {
  return GetQword(name).value_or(fallback);
}

std::string RegistryKey::ReadString(std::string_view name, std::string_view fallback) const {
  return GetString(name).value_or(std::string(fallback));
}

RegOutcome RegistryKey::SetValue(std::string_view name, const RegValue& value) const {
  if (std::string why = CheckValueName(name); !why.empty()) {
    return {RegStatus::InvalidArgument, "value name " + Quoted(name) + ": " + why};
  }
  if (std::string why = CheckValue(value); !why.empty()) {
    return {RegStatus::InvalidArgument, "value " + Quoted(name) + " of " + FullName() + ": " + why};
  }
  HiveEdit edit = store_->Modify([&](RegNode& root) {
    RegNode* node = Resolve(root, components_);
    if (node == nullptr) return HiveEdit{RegStatus::NotFound, false, "key " + FullName() + " does not exist"};
    const RegNamedValue* old = node->Find(name);
    // Writing the value that is already there succeeds with the default HiveEdit, without calling
    // Put or reporting a change.
    if (old != nullptr && old->value == value) return HiveEdit{};
    node->Put(name, value);
    return HiveEdit{RegStatus::Ok, true, ""};
  });
  return {edit.status, edit.message};
}

RegOutcome RegistryKey::SetDword(std::string_view name, uint32_t v) const { return SetValue(name, RegValue::Dword(v)); }

RegOutcome RegistryKey::SetQword(std::string_view name, uint64_t v) const { return SetValue(name, RegValue::Qword(v)); }

RegOutcome RegistryKey::SetString(std::string_view name, std::string_view text) const {
  return SetValue(name, RegValue::String(std::string(text)));
}

RegOutcome RegistryKey::SetExpandString(std::string_view name, std::string_view text) const {
  return SetValue(name, RegValue::ExpandString(std::string(text)));
}

RegOutcome RegistryKey::SetMultiString(std::string_view name, std::vector<std::string> texts) const {
  return SetValue(name, RegValue::MultiString(std::move(texts)));
}

RegOutcome RegistryKey::SetBinary(std::string_view name, std::vector<uint8_t> bytes) const {
  return SetValue(name, RegValue::Binary(std::move(bytes)));
}

RegOutcome RegistryKey::DeleteValue(std::string_view name) const {
  HiveEdit edit = store_->Modify([&](RegNode& root) {
    RegNode* node = Resolve(root, components_);
    if (node == nullptr) return HiveEdit{RegStatus::NotFound, false, "key " + FullName() + " does not exist"};
    // An absent value is a failure, not a quiet success, so deleting the same name twice gives
    // NotFound the second time.
    if (!node->Remove(name)) {
      return HiveEdit{RegStatus::NotFound, false, "value " + Quoted(name) + " of " + FullName() + " does not exist"};
    }
    return HiveEdit{RegStatus::Ok, true, ""};
  });
  return {edit.status, edit.message};
}

RegResult<std::vector<std::string>> RegistryKey::SubKeyNames() const {
  std::shared_ptr<const RegNode> keep;
  auto node = ReadNode(keep);
  if (!node) return {node.status(), node.message()};
  std::vector<std::string> names;
  names.reserve((*node)->children.size());
  // The map key is the folded name, which gives the order; the name reported is the node's own.
  // Direct children are listed, not deeper keys.
  for (const auto& [folded, child] : (*node)->children) names.push_back(child->name);
  return names;
}

RegResult<std::vector<RegNamedValue>> RegistryKey::Values() const {
  std::shared_ptr<const RegNode> keep;
  auto node = ReadNode(keep);
  if (!node) return {node.status(), node.message()};
  // Returns a copy, so the list stays valid after `keep` is released.
  return (*node)->values;
}

RegResult<RegistryKey> RegistryKey::OpenSubKey(std::string_view name) const {
  // The hive is read before the name is checked, so an unreadable hive gives HiveError even for a
  // bad name, the reverse of Registry::OpenKey.
  std::string error;
  auto root = store_->Read(error);
  if (!root) return {RegStatus::HiveError, error};
  auto sub = SplitPath(name);
  if (!sub) return {sub.status(), sub.message()};
  // The walk starts at the root with both parts joined, so a deleted parent shows as NotFound too.
  // An empty name reopens this key.
  std::vector<std::string> all = components_;
  all.insert(all.end(), sub->begin(), sub->end());
  std::vector<std::string> spelled;
  if (Resolve(*root, all, &spelled) == nullptr) {
    return {RegStatus::NotFound, "key " + qvn::platform::FullName(hive_, all) + " does not exist"};
  }
  return RegistryKey(store_, hive_, std::move(spelled));
}

RegResult<RegistryKey> RegistryKey::CreateSubKey(std::string_view name) const {
  auto sub = SplitPath(name);
  if (!sub) return {sub.status(), sub.message()};
  // SplitPath limits the relative part alone, so the sum needs its own test. A key already at
  // kMaxKeyDepth still accepts "", which adds no level.
  if (components_.size() + sub->size() > kMaxKeyDepth) {
    return {RegStatus::InvalidArgument, "key would be deeper than " + std::to_string(kMaxKeyDepth) + " levels"};
  }
  std::vector<std::string> spelled;
  HiveEdit edit = store_->Modify([&](RegNode& root) {
    // Creation starts at this key's node. If that is gone the call fails, whereas
    // Registry::CreateKey would build the missing parents.
    RegNode* node = Resolve(root, components_);
    if (node == nullptr) return HiveEdit{RegStatus::NotFound, false, "key " + FullName() + " does not exist"};
    HiveEdit e;
    // CreatePath appends to the list, so it has to begin with this key's own path. Assigning it
    // here also resets the list should the callback run again.
    spelled = components_;
    e.changed = CreatePath(node, *sub, spelled);
    return e;
  });
  if (edit.status != RegStatus::Ok) return {edit.status, edit.message};
  return RegistryKey(store_, hive_, std::move(spelled));
}

RegOutcome RegistryKey::DeleteSubKey(std::string_view name) const {
  auto sub = SplitPath(name);
  if (!sub) return {sub.status(), sub.message()};
  // With no name to add, `all` would be this key's own path and the call below would delete the
  // key itself.
  if (sub->empty()) return {RegStatus::InvalidArgument, "no sub-key named"};
  std::vector<std::string> all = components_;
  all.insert(all.end(), sub->begin(), sub->end());
  // The store's file lies directly in the registry folder, so its parent path gives a Registry
  // over the same hives. DeleteKey splits the joined path again and so applies the depth limit to
  // the full path.
  return Registry(store_->File().parent_path()).DeleteKey(hive_, Join(all));
}

}  // namespace qvn::platform
