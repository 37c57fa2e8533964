/*
 * Defines the polymorphic value model: a Value pairs a kind number with virtual reading, writing,
 * naming, cloning and comparison, and the concrete classes add the data and its defaults. The
 * caller constructs the right class, places the reader on the start tag and calls Read; Write goes
 * the other way and emits the whole element. ValueOf supplies Clone, so a class that uses it has
 * to pass itself as the first template argument. Free functions beside some classes offer the same
 * text conversions without a Value object.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "edl/date_texts.h"
#include "edl/guid.h"
#include "edl/xml_conventions.h"
#include "toolbox/datetime/TcDate.h"

namespace vrkedl {

// Kind numbers follow the alphabetical order of the class names, Stereo last.
enum ValueKind : int32_t {
  // The kind names a class and not an element: kBool covers both the "true" and the "false"
  // element.
  kArray = 0,
  kBase64 = 1,
  kBins = 2,
  kBool = 3,
  kColor = 4,
  kDate = 5,
  kDateTime = 6,
  kDictionary = 7,
  kFillAndKey = 8,
  kGanged = 9,
  kInteger = 10,
  kIPAddress = 11,
  kIPAddressPort = 12,
  kKeywords = 13,
  kProfile = 14,
  kReal = 15,
  kRegion = 16,
  kString = 17,
  kTime = 18,
  kTimeCode = 19,
  kUserFields = 20,
  kVideoSystem = 21,
  kStereo = 22,
};

// A typed value: one XML element whose name says its kind.
class Value {
 public:
  explicit Value(int32_t kind) : kind_(kind) {}
  // Copying takes the kind along. Assigning through a Value reference would replace the kind and
  // leave the derived data, so assign only between objects of the same class.
  Value(const Value&) = default;
  Value& operator=(const Value&) = default;
  virtual ~Value() = default;

  // The reader stands on the value's start tag.
  virtual void Read(xmlpp::TextReader& reader, bool strict, bool pal) = 0;
  virtual void Write(std::ostream& out, int level, const char* prefix) const = 0;
  int32_t GetKind() const { return kind_; }
  virtual std::string_view GetNodeName() const = 0;
  // Computed from the current name at each call, so for a Bool it follows a change of value.
  uint32_t GetNodeId() const { return NodeNameHash(GetNodeName()); }
  virtual std::unique_ptr<Value> Clone() const = 0;
  // Content equality; kinds without one never compare equal.
  virtual bool Equals(const Value&) const { return false; }
  // For a class that doesn't override Equals this is true even when a value is compared with
  // itself, so it can't serve as a test for change there.
  bool NotEquals(const Value& other) const { return !Equals(other); }

 private:
  // Must name the object's real class, since the Equals overrides check this number and then use
  // static_cast without a further test. There is no setter, so constructors have to pass the right
  // constant.
  int32_t kind_;
};

using ValuePtr = std::unique_ptr<Value>;

// CRTP helper for Clone.
template <class Derived, class Base = Value>
class ValueOf : public Base {
 public:
  using Base::Base;
  // The cast is valid only if Derived is the class that inherits from this ValueOf. A class
  // derived further without its own ValueOf layer would be cloned as Derived and lose its extra
  // members.
  std::unique_ptr<Value> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

class String : public ValueOf<String> {
 public:
  String() : ValueOf(kString) {}
  explicit String(std::string text) : ValueOf(kString), text(std::move(text)) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "string"; }
  bool Equals(const Value& other) const override;
  std::string text;
};

class Base64 : public ValueOf<Base64> {
 public:
  Base64() : ValueOf(kBase64) {}
  explicit Base64(std::string text) : ValueOf(kBase64), text(std::move(text)) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "base64"; }
  std::string text;  // not decoded
};

class Bool : public ValueOf<Bool> {
 public:
  explicit Bool(bool value) : ValueOf(kBool), value(value) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return value ? "true" : "false"; }
  bool Equals(const Value& other) const override;
  bool value;
};

class Integer : public ValueOf<Integer> {
 public:
  Integer() : ValueOf(kInteger) {}
  explicit Integer(int64_t value) : ValueOf(kInteger), value(value) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "integer"; }
  bool Equals(const Value& other) const override;
  int64_t value = 0;
};

class Real : public ValueOf<Real> {
 public:
  Real() : ValueOf(kReal) {}
  explicit Real(double value) : ValueOf(kReal), value(value) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "real"; }
  // Real doesn't override Equals, so two objects holding the same number still compare as
  // different.
  double value = 0.0;
};

// Red, green, blue, alpha. Text form "#RRGGBB" or "#RRGGBBAA" (alpha only
// when it is not 255).
class Color : public ValueOf<Color> {
 public:
  Color() : ValueOf(kColor) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "color"; }
  // The defaults are opaque black, which is written as "#000000"; alpha 128 would give
  // "#00000080".
  uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};
// Accepts 7 to 9 characters starting with '#'; anything else leaves the colour.
bool ParseColor(std::string_view text, uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha);
bool ParseColor(std::string_view text, Color& color);
std::string ColorText(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
std::ostream& operator<<(std::ostream& out, const Color& color);

// The data lies in the vrkmd::Date base and the element handling in the ValueOf base, so the
// object can be passed to code that takes either.
class Date : public ValueOf<Date>, public vrkmd::Date {
 public:
  Date() : ValueOf(kDate) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "date"; }
};

class Time : public ValueOf<Time>, public vrkmd::Time {
 public:
  Time() : ValueOf(kTime) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "time"; }
};

class DateTime : public ValueOf<DateTime>, public vrkmd::DateTime {
 public:
  DateTime() : ValueOf(kDateTime) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "datetime"; }
};

class TimeCode : public ValueOf<TimeCode>, public TcDate {
 public:
  TimeCode() : ValueOf(kTimeCode) {}
  // The tagged binary forms of the date stay reachable beside the XML ones.
  using TcDate::Read;
  using TcDate::Write;
  // A function named Read or Write declared here hides the inherited ones of that name, which is
  // why the using lines above are needed. The pal flag goes on to ParseTimeCode.
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "timecode"; }
};

class IPAddress : public ValueOf<IPAddress>, public vrkmd::IPAddress {
 public:
  IPAddress() : ValueOf(kIPAddress) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "ipaddress"; }

 protected:
  // Lets a derived class store its own kind: IPAddressPort passes 12 through its ValueOf layer
  // instead of 11. Being protected, it keeps outside code from creating an address with a foreign
  // kind.
  explicit IPAddress(int32_t kind) : ValueOf(kind) {}
};

// IPAddress as the second template argument puts a new ValueOf layer on top of the address class,
// so Clone is overridden again and copies the port too. Without that layer the inherited Clone
// would return a plain IPAddress.
class IPAddressPort : public ValueOf<IPAddressPort, IPAddress> {
 public:
  IPAddressPort() : ValueOf(kIPAddressPort) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "ipaddressport"; }
  uint16_t port = 0;
};
// "a.b.c.d" then one separator and the port; false (port kept) without one.
bool ParseAddressAndPort(std::string_view text, vrkmd::IPAddress& address, uint16_t& port);

enum VideoSystemType : int32_t { kPal = 0, kNtsc = 1, kVideoSystemUndefined = 2 };
// Unknown text gives kVideoSystemUndefined, and VideoSystemName prints an unknown number as
// "undefined", so neither direction reports an error.
int32_t ParseVideoSystem(std::string_view text);
const char* VideoSystemName(int32_t system);

class VideoSystem : public ValueOf<VideoSystem> {
 public:
  VideoSystem() : ValueOf(kVideoSystem) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "videosystem"; }
  int32_t system = kVideoSystemUndefined;
};

enum StereoMixMode : int32_t {
  kStereoMix = 0,
  kLeft2Both, kRight2Both, kBoth2Left, kBoth2Right, kSwapLeftRight,
  kMuteLeft, kMuteRight, kMono, kSwapAndMuteLeft, kSwapAndMuteRight,
};
// A number outside 0 to 10 gives "stereo", never a null pointer.
const char* StereoMixModeName(int32_t mode);

class Stereo : public ValueOf<Stereo> {
 public:
  Stereo() : ValueOf(kStereo) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "stereomixmode"; }
  int32_t mode = kStereoMix;
};

class Region : public ValueOf<Region> {
 public:
  enum Shape : int32_t { kRectangle = 0, kEllipse = 1 };
  Region() : ValueOf(kRegion) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "region"; }
  int32_t tc = 0;
  int32_t shape = kRectangle;
  // Read makes width and height non-negative, but code that sets them directly gets no such
  // correction. Write prints all four to five significant digits, so 123.456 becomes 123.46.
  double x = 0, y = 0, width = 0, height = 0;
};

enum FillAndKeyType : int32_t { kFillAndKeyNone = 0, kFill = 1, kKey = 2 };

class FillAndKey : public ValueOf<FillAndKey> {
 public:
  FillAndKey() : ValueOf(kFillAndKey) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "fillandkey"; }
  vrkmd::Guid guid;
  // Read sets this again at each fillandkeytype child, so if there are several the last one
  // counts.
  int32_t type = kFillAndKeyNone;
};

class Ganged : public ValueOf<Ganged> {
 public:
  Ganged() : ValueOf(kGanged) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "ganged"; }
  vrkmd::Guid guid;
  uint32_t position = 0;
};

// A property whose content is one empty "true" or "false" element.
bool ReadBoolChild(xmlpp::TextReader& reader, bool strict);

}  // namespace vrkedl
