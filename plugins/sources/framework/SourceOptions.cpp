/*
 * Turns a source's option text into a table of names and values, reads that table into the numeric
 * output record, and uses the record's scan type to align timecodes and dates to picture pairs.
 * Reading is lenient: a bad token or value makes the result -1, but the ones after it are still
 * read. ReadOutputOptions looks names up in the double-dash, lower-case form under which
 * ParseOptionText stores them.
 */
#include "plugins/sources/framework/SourceOptions.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "imaging/frame/FourCC.h"

namespace {

using Opt = CAVSourceHelper::OutputOptions;
constexpr int32_t kUnset = CAVSourceHelper::kUnset;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The table's text for the name, empty when absent.
const std::string& Value(const SourceOptionTable& table, const char* name) {
  // A static, because the function returns a reference that must stay valid when the name is
  // absent.
  static const std::string empty;
  auto it = table.find(name);
  return it == table.end() ? empty : it->second;
}

// A whole base-10 integer; false for anything after the number or out of int32_t.
bool ParseInt(const std::string& text, int32_t& out) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// A whole decimal number, no exponent text beyond what strtod reads.
bool ParseNumber(std::string_view text, double& out) {
  // strtod needs a terminating null, which a view into a longer text does not have; hence the
  // copy.
  const std::string copy(text);
  if (copy.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  // The self-comparison fails for NaN, which strtod accepts as text.
  if (end == copy.c_str() || *end != '\0' || !(v == v)) return false;
  out = v;
  return true;
}

// Integers: not set when empty; a value with a tail leaves it not set and
// fails; a number outside [lo, hi] (or odd when even is asked) is kept and fails.
bool ReadInt(const std::string& text, int32_t lo, int32_t hi, bool even, int32_t& field) {
  field = kUnset;
  if (text.empty()) return true;
  int32_t v = 0;
  if (!ParseInt(text, v)) return false;
  field = v;
  return v >= lo && v <= hi && (!even || v % 2 == 0);
}

// An aspect ratio as ratio x 100000: a number ("177777") or "W:H" as the mixer
// writes it (W / H x 100000).
bool ReadAspect(const std::string& text, int32_t& field) {
  field = kUnset;
  if (text.empty()) return true;
  double ratio = 0;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    if (!ParseNumber(text, ratio)) return false;
  } else {
    double w = 0;
    double h = 0;
    if (!ParseNumber(std::string_view(text).substr(0, colon), w) ||
        !ParseNumber(std::string_view(text).substr(colon + 1), h) || h == 0) {
      return false;
    }
    // "16:9" gives 177777.7..., which the cast below cuts to 177777, the same value as the plain
    // number form.
    ratio = w / h * 100000.0;
  }
  // Tested before the cast, since converting a double outside the range of int32_t is undefined. A
  // negative ratio is kept in the field but reported as a failure.
  if (ratio > INT32_MAX || ratio < INT32_MIN) return false;
  field = static_cast<int32_t>(ratio);
  return field >= 0;
}

struct Word {
  const char* text;
  int32_t value;
};

template <size_t N>
bool ReadWord(const std::string& text, const Word (&words)[N], int32_t& field) {
  field = kUnset;
  if (text.empty()) return true;
  // The match is exact, case included: ParseOptionText lower-cases names but not values, so "uyvy"
  // does not match "UYVY".
  for (const Word& w : words) {
    if (text == w.text) {
      field = w.value;
      return true;
    }
  }
  return false;
}

CTimeCode Step(const CAVSourceHelper& helper, const CTimeCode& tc, bool progressive, bool forward) {
  CTimeCode out = helper.ConvertTimeCode(tc, progressive);
  // The system tested is that of the input timecode, the field that of the converted one. Forward
  // moves from a second field to the first field of the next frame, backward to the first field of
  // the same frame.
  if (helper.ownOptions[Opt::kScan] == 0 && tc.IsValid() && tc.GetVideoSystem() > VrkTbx::VS_NTSC &&
      out.IsValid() && out.IsSecondField()) {
    if (forward) {
      out.AddFields(1);
    } else {
      out.SubtractFields(1);
    }
  }
  return out;
}

TcDate StepDate(const CAVSourceHelper& helper, const TcDate& date, VrkTbx::VideoSystem vs, bool forward) {
  TcDate out(date);
  // An odd count is a second field: 101 becomes 102 going forward and 100 going backward, while
  // 100 stays as it is.
  if (helper.ownOptions[Opt::kScan] == 0 && vs > VrkTbx::VS_NTSC && (out.GetTotalFields() & 1u) != 0) {
    if (forward) {
      out.AddFields(1);
    } else {
      out.SubtractFields(1);
    }
  }
  return out;
}

}  // namespace

int ParseOptionText(const char* text, SourceOptionTable* table) {
  if (text == nullptr || table == nullptr) return -1;
  int result = 0;
  const std::string_view all(text);
  size_t i = 0;
  while (i < all.size()) {
    while (i < all.size() && IsBlank(all[i])) ++i;
    if (i >= all.size()) break;
    size_t end = i;
    while (end < all.size() && !IsBlank(all[end])) ++end;
    const std::string_view token = all.substr(i, end - i);
    i = end;
    const size_t eq = token.find('=');
    // The name ends at the first "=", so a value may itself contain "=". Without one, substr takes
    // the whole token as the name and the value is empty.
    std::string name(token.substr(0, eq));
    const std::string value(eq == std::string_view::npos ? std::string_view() : token.substr(eq + 1));
    if (name.size() < 2 || name[0] != '-' || name == "--") {
      result = -1;
      continue;
    }
    // "-Framing=panscan" becomes "--framing" with the value "panscan"; a name that already has two
    // dashes is just lower-cased.
    if (name[1] != '-') name.insert(name.begin(), '-');
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    table->emplace(std::move(name), value);
  }
  return result;
}

int ReadOutputOptions(const SourceOptionTable& table, CAVSourceHelper::OutputOptions& o) {
  static constexpr Word kFormats[] = {{"YV16", static_cast<int32_t>(fourcc::YYUV)},
                                      {"UYVY", static_cast<int32_t>(fourcc::UYVY)},
                                      {"YUYV", static_cast<int32_t>(fourcc::YUY2)}};
  static constexpr Word kFramings[] = {{"fullscreen", 0}, {"letterbox", 1}, {"panscan", 2}};
  static constexpr Word kScans[] = {{"i", 0}, {"p", 1}};
  static constexpr Word kResizings[] = {{"bilinear", 1}, {"bicubic", 2}, {"fast_bilinear", 3}, {"fast_bicubic", 4}};
  bool ok = true;
  // The &= does not short-circuit as && would, so each option is read and its field written even
  // after an earlier one failed. A height of 97 is stored, yet makes the result -1 because it is
  // odd.
  ok &= ReadInt(Value(table, "--outputheight"), 96, 2160, true, o[Opt::kHeight]);
  ok &= ReadInt(Value(table, "--outputwidth"), 128, 3840, true, o[Opt::kWidth]);
  ok &= ReadWord(Value(table, "--outputformat"), kFormats, o[Opt::kFourCC]);
  ok &= ReadAspect(Value(table, "--inputaspectratio"), o[Opt::kSourceAspect]);
  ok &= ReadAspect(Value(table, "--outputaspectratio"), o[Opt::kOutputAspect]);
  ok &= ReadWord(Value(table, "--framing"), kFramings, o[Opt::kFraming]);
  ok &= ReadInt(Value(table, "--framingoffset"), 0, 10000, false, o[Opt::kFramingOffset]);
  o[Opt::kSourceColor] = kUnset;
  {
    const std::string& text = Value(table, "--outputcolorspace");
    int32_t v = 0;
    o[Opt::kOutputColor] = kUnset;
    if (!text.empty()) {
      if (ParseInt(text, v) && (v == 601 || v == 709)) {
        o[Opt::kOutputColor] = v;
      } else {
        ok = false;
      }
    }
  }
  ok &= ReadWord(Value(table, "--outputscantype"), kScans, o[Opt::kScan]);
  {
    const std::string& text = Value(table, "--resizing");
    if (!ReadWord(text, kResizings, o[Opt::kResizeMethod])) ok = false;
    // Applies to an unknown word as well as to an absent option: the unknown word still fails the
    // call, but the record holds a usable method.
    if (o[Opt::kResizeMethod] == kUnset) o[Opt::kResizeMethod] = 2;
  }
  return ok ? 0 : -1;
}

CTimeCode ConvertTimeCodeForward(const CAVSourceHelper& helper, const CTimeCode& tc, bool progressive) {
  return Step(helper, tc, progressive, true);
}

CTimeCode ConvertTimeCodeBackward(const CAVSourceHelper& helper, const CTimeCode& tc, bool progressive) {
  return Step(helper, tc, progressive, false);
}

TcDate ConvertTcDateForward(const CAVSourceHelper& helper, const TcDate& date, VrkTbx::VideoSystem vs) {
  return StepDate(helper, date, vs, true);
}

TcDate ConvertTcDateBackward(const CAVSourceHelper& helper, const TcDate& date, VrkTbx::VideoSystem vs) {
  return StepDate(helper, date, vs, false);
}
