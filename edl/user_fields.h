/*
 * Holds metadata records as plain structs in vrkmd, and gives bins, user fields, profiles and
 * keywords a second form in vrkedl that can sit wherever a Value is expected. Each wrapper adds a
 * kind number and a node name and keeps its data in a public member: three hold a vector directly,
 * while vrkedl::Profile owns one heap record. The structs store enumerations as int32_t, so a
 * field can hold a number outside its enumeration.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "edl/guid.h"
#include "edl/values.h"
#include "toolbox/datetime/TcDate.h"

namespace vrkmd {

struct Bin {
  Guid guid;
  std::string owner;
  std::vector<std::string> publishedGroups;
  std::string name;

  // One entry in publishedGroups makes the bin non-empty, even if that entry is itself an empty
  // string, because only the vector's size counts.
  bool IsEmpty() const { return guid.IsNull() && owner.empty() && publishedGroups.empty() && name.empty(); }
  void Write(std::ostream& out, int level, const char* prefix) const;
  void Read(xmlpp::TextReader& reader);
};

enum UserFieldKind : int32_t { kText = 0, kMemo, kCombo, kDateField, kTc, kNumber, kBoolean, kUserFieldUnset };
const char* UserFieldKindName(int32_t kind);
int32_t UserFieldKindFromName(std::string_view name);

struct UserField {
  std::string header;
  // Starts at 7, the enumerator after kBoolean, so a field whose type was never set differs from
  // kText, which is 0.
  int32_t type = kUserFieldUnset;
  std::string description;
  int16_t maxLength = -1;
  int16_t maxOccurrence = -1;
  std::string setText;
  std::vector<std::string> values;

  // Element "AutomaticKeyword" when `automatic`, else "UserField".
  void Write(std::ostream& out, int level, const char* prefix, bool automatic, bool attributeForm) const;
  void WriteValues(std::ostream& out, int level, const char* prefix) const;
  void Read(xmlpp::TextReader& reader, bool strict);
};

enum KeywordType : int32_t { kKeyword = 0, kParticipant = 1 };

struct Keyword {
  int32_t type = kKeyword;
  std::string text;
  void Write(std::ostream& out, int level, const char* prefix) const;
  void Read(xmlpp::TextReader& reader);
};

struct ProfileHeader {
  std::string name;
  std::string description;
  void Write(std::ostream& out, int level, const char* prefix) const;
  void Read(xmlpp::TextReader& reader, bool strict);
};

struct Profile {
  Guid guid;
  ProfileHeader header;
  std::vector<UserField> userFields;

  static std::unique_ptr<Profile> Create() { return std::make_unique<Profile>(); }
  // Copies the whole record by value, so the clone shares no strings or user fields with the
  // source.
  std::unique_ptr<Profile> Clone() const { return std::make_unique<Profile>(*this); }
  // `elementName` replaces prefix + "Profile" when not empty.
  void Write(std::ostream& out, int level, const char* prefix, const std::string& elementName) const;
  void Read(xmlpp::TextReader& reader, bool strict);
  void ReadUserFields(xmlpp::TextReader& reader, bool strict);
};

enum TimecodeKind : int32_t { kTod = 0, kUser = 1, kTimecodeUndefined = 2 };
const char* TimecodeKindName(int32_t kind);
int32_t TimecodeKindFromName(std::string_view name);
int32_t ClampTimecodeKind(int32_t kind);

enum UserTimecodeType : int32_t { kHancVitc = 0, kHancLtc = 1, kAnalLtc = 2, kUserTimecodeUndefined = 3 };
const char* UserTimecodeTypeName(int32_t type);
int32_t UserTimecodeTypeFromName(std::string_view name);
int32_t ClampUserTimecodeType(int32_t type);

struct InTimecodes {
  // The number 2 equals kTimecodeUndefined, while userType has its own undefined value, 3; the two
  // enumerations can't be exchanged.
  int32_t primary = 2;
  TcDate ltc;
  int32_t userType = kUserTimecodeUndefined;
  TcDate user;
  static InTimecodes Create() { return InTimecodes{}; }
};

}  // namespace vrkmd

namespace vrkedl {

class Bins : public ValueOf<Bins> {
 public:
  Bins() : ValueOf(kBins) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "bins"; }
  std::vector<vrkmd::Bin> bins;
};

class UserFields : public ValueOf<UserFields> {
 public:
  explicit UserFields(bool automatic = false) : ValueOf(kUserFields), automatic(automatic) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  // The flag picks the element name, and through GetNodeId the hash, but the kind stays
  // kUserFields either way. Code that must tell the two apart has to look at automatic or the
  // name.
  std::string_view GetNodeName() const override { return automatic ? "automatickeywords" : "userfields"; }
  bool automatic;
  std::vector<vrkmd::UserField> fields;
};

class Profile : public Value {
 public:
  Profile() : Value(kProfile), profile(vrkmd::Profile::Create()) {}
  // The unique_ptr member can't be copied, so the record is cloned and both values own separate
  // data. The source's profile must not be null, because it is dereferenced here. Copy assignment
  // is not available, for the same reason.
  Profile(const Profile& other) : Value(other), profile(other.profile->Clone()) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "profile"; }
  std::unique_ptr<Value> Clone() const override { return std::make_unique<Profile>(*this); }
  std::unique_ptr<vrkmd::Profile> profile;
};

class Keywords : public ValueOf<Keywords> {
 public:
  Keywords() : ValueOf(kKeywords) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "keywords"; }
  std::vector<vrkmd::Keyword> keywords;
};

}  // namespace vrkedl
