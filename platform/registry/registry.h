#pragma once

// The registry of the system: one .reg text file per hive under
// <data root>/registry/ ("HKEY_LOCAL_MACHINE.reg", "HKEY_CURRENT_USER.reg").
// Key and value names match without regard to ASCII case and keep the
// spelling of their first writer. Every call sees the file as it is now:
// changes of other processes, or of an administrator's editor, show at once.
//
//   qvn::platform::Registry reg;
//   if (auto key = reg.OpenKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common")) {
//     uint32_t serial = key->ReadDword("Global Serial Number", 0);
//   }

#include "platform/registry/reg_file.h"
#include "platform/registry/reg_value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvn::platform {

class HiveStore;

enum class RegHive { LocalMachine, CurrentUser };

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
const char* RegHiveName(RegHive hive);

// Status and, on failure, a message naming the key, value or file.
class RegOutcome {
 public:
  RegOutcome() = default;
  RegOutcome(RegStatus status, std::string message) : status_(status), message_(std::move(message)) {}

  bool ok() const { return status_ == RegStatus::Ok; }
  explicit operator bool() const { return ok(); }
  RegStatus status() const { return status_; }
  const std::string& message() const { return message_; }

 private:
  RegStatus status_ = RegStatus::Ok;
  std::string message_;
};

template <class T>
class RegResult : public RegOutcome {
 public:
  RegResult(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  RegResult(RegStatus status, std::string message) : RegOutcome(status, std::move(message)) {}

  // Only when ok().
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }

  T value_or(T fallback) const { return value_ ? *value_ : std::move(fallback); }

 private:
  std::optional<T> value_;
};

class RegistryKey;

// How a merge treats a value that already exists.
enum class RegMergeMode {
  KeepExisting,  // never changed, whatever its data or type: only absent values are written
  Overwrite,     // replaced by the merged value
};

// What a merge did, counted in values.
struct RegMergeCounts {
  size_t written = 0;  // added or replaced
  size_t kept = 0;     // present already and left as they were
};

// The hives below one folder.
class Registry {
 public:
  // <DataRoot()>/registry, fixed when constructed.
  Registry();
  explicit Registry(std::filesystem::path folder);

  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path HiveFile(RegHive hive) const;
  // How many times this process has replaced a hive's file by an edit, of
  // any folder: a reader that keeps values of a hive knows without looking
  // at the file that this process wrote it.
  static uint64_t HivesReplaced();

  // Paths are key names separated by backslashes ("SOFTWARE\Vrk Systems\Common");
  // a trailing backslash is ignored and "" is the hive's root.
  RegResult<RegistryKey> OpenKey(RegHive hive, std::string_view path) const;
  // Opens the key, creating it and any missing key above it.
  RegResult<RegistryKey> CreateKey(RegHive hive, std::string_view path) const;
  // Deletes the key with all its sub-keys and values.
  RegOutcome DeleteKey(RegHive hive, std::string_view path) const;

  // Merges the keys and values of `tree` (a hive's root, as ParseRegText
  // gives it) into the hive in one edit under the hive's lock, creating the
  // keys that are missing. Nothing is written when a value of the tree
  // cannot be stored.
  RegResult<RegMergeCounts> Merge(RegHive hive, const RegNode& tree, RegMergeMode mode) const;
  // Merges .reg text whose keys lie under HKEY_LOCAL_MACHINE or
  // HKEY_CURRENT_USER into both hives. Nothing is written when the text does
  // not parse (InvalidArgument, "line N: why"), holds a value that cannot be
  // stored, or a hive it names cannot be read.
  RegResult<RegMergeCounts> Import(std::string_view regText, RegMergeMode mode) const;

 private:
  std::shared_ptr<HiveStore> Store(RegHive hive) const;

  std::filesystem::path folder_;
};

// An opened key. It names the key by its path: every call looks the key up
// afresh, so a key deleted meanwhile gives NotFound (and is not recreated by
// a write).
class RegistryKey {
 public:
  RegHive Hive() const { return hive_; }
  // The path in its stored spelling ("" for the hive's root).
  std::string Path() const;
  // "HKEY_LOCAL_MACHINE\SOFTWARE\Vrk Systems\Common", for messages.
  std::string FullName() const;

  // Value names: "" is the key's default value.
  RegResult<RegValue> GetValue(std::string_view name) const;
  // Typed reads: NotFound when the value is absent, WrongType (naming the
  // type found) when it has another type. GetString takes REG_SZ and
  // REG_EXPAND_SZ (unexpanded).
  RegResult<uint32_t> GetDword(std::string_view name) const;
  RegResult<uint64_t> GetQword(std::string_view name) const;
  RegResult<std::string> GetString(std::string_view name) const;
  RegResult<std::vector<std::string>> GetMultiString(std::string_view name) const;
  RegResult<std::vector<uint8_t>> GetBinary(std::string_view name) const;
  // The value's data read into a 4-byte number, whatever its type: data of 0
  // to 4 bytes little-endian (missing high bytes 0); WrongType for longer data.
  RegResult<uint32_t> GetDataAsDword(std::string_view name) const;

  // `fallback` when the value is absent, of another type, or the hive cannot
  // be read; use the Get forms to tell these apart.
  uint32_t ReadDword(std::string_view name, uint32_t fallback) const;
  uint64_t ReadQword(std::string_view name, uint64_t fallback) const;
  std::string ReadString(std::string_view name, std::string_view fallback) const;

  // Writes replace a value of the same name (whatever its type), keeping
  // its stored spelling. Texts must be valid UTF-8 without NUL; multi-string
  // items must not be empty.
  RegOutcome SetValue(std::string_view name, const RegValue& value) const;
  RegOutcome SetDword(std::string_view name, uint32_t v) const;
  RegOutcome SetQword(std::string_view name, uint64_t v) const;
  RegOutcome SetString(std::string_view name, std::string_view text) const;
  RegOutcome SetExpandString(std::string_view name, std::string_view text) const;
  RegOutcome SetMultiString(std::string_view name, std::vector<std::string> texts) const;
  RegOutcome SetBinary(std::string_view name, std::vector<uint8_t> bytes) const;
  RegOutcome DeleteValue(std::string_view name) const;

  // Names in their stored spelling; sub-keys in case-insensitive name order,
  // values in the order they were first written.
  RegResult<std::vector<std::string>> SubKeyNames() const;
  RegResult<std::vector<RegNamedValue>> Values() const;

  RegResult<RegistryKey> OpenSubKey(std::string_view name) const;
  RegResult<RegistryKey> CreateSubKey(std::string_view name) const;
  RegOutcome DeleteSubKey(std::string_view name) const;

 private:
  friend class Registry;
  RegistryKey(std::shared_ptr<HiveStore> store, RegHive hive, std::vector<std::string> components)
      : store_(std::move(store)), hive_(hive), components_(std::move(components)) {}

  // The key's node in the current tree (kept alive by keep), or the failure.
  RegResult<const RegNode*> ReadNode(std::shared_ptr<const RegNode>& keep) const;
  // The named value of the key's node, or the failure.
  RegResult<const RegNamedValue*> Lookup(std::string_view name, std::shared_ptr<const RegNode>& keep) const;

  std::shared_ptr<HiveStore> store_;
  RegHive hive_;
  std::vector<std::string> components_;
};

}  // namespace qvn::platform
