#include "nle/Avid/ComponentsAppender.h"

#include <climits>

namespace nle::avid {
namespace {

constexpr size_t kCommentChars = 31;

std::vector<uint8_t> AuidBytes(const aaf::Auid& a) {
  std::vector<uint8_t> v;
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(a.data1 >> (8 * i)));
  for (uint16_t x : {a.data2, a.data3}) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  }
  v.insert(v.end(), a.data4.begin(), a.data4.end());
  return v;
}

aaf::Auid TypeId(uint32_t d1) {
  aaf::Auid a;
  a.data1 = d1;
  a.data4 = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01};
  return a;
}

}  // namespace

aaf::Auid TaggedValueClass() {
  aaf::Auid a = aaf::cls::Header();
  a.data3 = 0x3F00;
  return a;
}
aaf::Auid TypeIdString() { return TypeId(0x01100200); }
aaf::Auid TypeIdInt32() { return TypeId(0x01010700); }

AvidRGBColor ConvertColorToAvidRGB(uint32_t colour) {
  static constexpr AvidRGBColor kByKey[8] = {
      {0x0000, 0x0000, 0x0000}, {0x3333, 0x3333, 0xCCCC}, {0x3333, 0xCCCC, 0x3333}, {0x3333, 0xCCCC, 0xCCCC},
      {0xA1FF, 0x2F66, 0x19A4}, {0xCCCC, 0x3333, 0xCCCC}, {0xE665, 0xE665, 0x1999}, {0xFFFE, 0xFFFF, 0xFFFF}};
  const uint8_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  auto pure = [](uint8_t c) { return c == 0 || c == 0xFF; };
  if (!pure(r) || !pure(g) || !pure(b)) return kByKey[4];
  return kByKey[(r == 0xFF ? 4 : 0) + (g == 0xFF ? 2 : 0) + (b == 0xFF ? 1 : 0)];
}

bool IsTaggedInteger(std::u16string_view value) {
  return value.size() > 2 && value[0] == u'\\' && value[1] == u'i';
}

int32_t ParseTaggedInteger(std::u16string_view value) {
  size_t i = 2;
  while (i < value.size() && (value[i] == u' ' || (value[i] >= u'\t' && value[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == u'+' || value[i] == u'-')) negative = value[i++] == u'-';
  int64_t n = 0;
  for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
    n = n * 10 + (value[i] - u'0');
    if (n > static_cast<int64_t>(INT32_MAX) + 1) break;  // saturated either way
  }
  if (negative) n = -n;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

std::string AvidDatabaseId(std::string_view id) {
  if (id.size() != 32) return {};
  std::string out = "060a2b340101010101010f0013-000000-";
  out.append(id.substr(0, 16)).append("-").append(id.substr(16, 12)).append("-").append(id.substr(28, 4));
  return out;
}

aaf::Ptr<aaf::Object> MakeTaggedValue(std::u16string_view name, std::u16string_view value) {
  auto tv = aaf::Ptr<aaf::Object>(std::make_shared<aaf::Object>());
  tv->classId = TaggedValueClass();
  tv->At(aaf::pid::kTaggedName, aaf::sf::kData).data = aaf::StringValue(name);
  // An indirect value: byte order, the value's type, then its bytes.
  std::vector<uint8_t> v{0x4C};
  if (IsTaggedInteger(value)) {
    std::vector<uint8_t> t = AuidBytes(TypeIdInt32());
    v.insert(v.end(), t.begin(), t.end());
    const auto n = static_cast<uint32_t>(ParseTaggedInteger(value));
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(n >> (8 * i)));
  } else {
    std::vector<uint8_t> t = AuidBytes(TypeIdString());
    v.insert(v.end(), t.begin(), t.end());
    std::vector<uint8_t> s = aaf::StringValue(value);
    v.insert(v.end(), s.begin(), s.end());
  }
  tv->At(aaf::pid::kTaggedValue, aaf::sf::kData).data = std::move(v);
  return tv;
}

void AppendMobComments(aaf::Object& mob, const std::vector<std::pair<std::u16string, std::u16string>>& comments) {
  if (comments.empty()) return;
  aaf::Property& list = mob.At(aaf::pid::kUserComments, aaf::sf::kStrongRefVector);
  if (list.name.empty()) list.name = u"UserComments-4406";
  for (const auto& [name, value] : comments) {
    list.elements.push_back(MakeTaggedValue(std::u16string_view(name).substr(0, kCommentChars),
                                            std::u16string_view(value).substr(0, kCommentChars)));
    list.localKeys.push_back(list.highWaterMark++);
  }
}

}  // namespace nle::avid
