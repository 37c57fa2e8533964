#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edl/values.h"

namespace vrkedl {

enum DictionaryType : int32_t {
  kPlainDictionary = 0,
  kMetadataDictionary = 1,
  kParametersDictionary = 2,
  kGraphicInfoDictionary = 3,
};

// Names to values, ordered by the bytes of the keys. The type fixes the
// element name it is read and written under.
class Dictionary : public Value {
 public:
  explicit Dictionary(int32_t type = kPlainDictionary) : Value(vrkedl::kDictionary), type_(type) {}
  Dictionary(const Dictionary& other);
  Dictionary& operator=(const Dictionary&) = delete;

  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "dictionary"; }
  std::unique_ptr<Value> Clone() const override { return std::make_unique<Dictionary>(*this); }
  bool Equals(const Value& other) const override;

  int32_t GetType() const { return type_; }
  const char* ElementName() const;
  // "position": 1 before, 2 center(ed), 3 after, 0 otherwise.
  int GetPosition() const;
  // The low 32 bits of an integer entry; -1 for anything else.
  int32_t GetInteger(const std::string& name) const;
  const Value* Find(const std::string& name) const;
  // Replaces (and releases) an entry of the same key.
  void Set(const std::string& name, ValuePtr value);

  std::map<std::string, ValuePtr> entries;

 private:
  int32_t type_;
};

std::unique_ptr<Dictionary> CreateDictionary(int32_t type);

class Array : public Value {
 public:
  Array() : Value(kArray) {}
  Array(const Array& other);
  Array& operator=(const Array&) = delete;

  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "array"; }
  std::unique_ptr<Value> Clone() const override { return std::make_unique<Array>(*this); }
  bool Equals(const Value& other) const override;

  std::vector<ValuePtr> values;
};

ValuePtr CreateValue(uint32_t nodeId);
bool IsValueNode(uint32_t nodeId);
ValuePtr CreateValueByName(std::string_view name);

// Reads an optional dictionary child into `slot`; a second one is refused
// with `strict` ("node " + holder + duplicateText + name) and passed over
// otherwise.
void ReadDictionaryChild(xmlpp::TextReader& reader, bool strict, bool pal, std::unique_ptr<Dictionary>& slot,
                         int32_t type, std::string_view holder, std::string_view duplicateText);

}  // namespace vrkedl
