// Constant and time-varying parameters of AAF operation groups, the
// definitions they need, the effect factory and the colour conversion.

#include <algorithm>
#include <cmath>
#include <string>

#include "nle/Avid/AvidEffect.h"
#include "nle/Avid/ComponentsAppender.h"
#include "nle/Avid/EffectParts.h"
#include "nle/Avid/MobParts.h"

namespace nle::avid {
namespace effects {
namespace {

constexpr uint16_t kDataDefinition = 0x0201;
constexpr uint16_t kOperation = 0x0B01;
constexpr uint16_t kInputSegments = 0x0B02;
constexpr uint16_t kTransitionGroup = 0x1801;
constexpr uint16_t kCutPoint = 0x1802;
constexpr uint16_t kOperationDataDef = 0x1E01;

bool Ok(aaf::Result r) { return r == aaf::res::kSuccess; }

void SetDataDefRef(aaf::Dictionary& dict, aaf::Object& o, const aaf::Auid& dataDef) {
  o.At(kDataDefinition, aaf::sf::kWeakRef).data = dict.WeakRefToDataDef(dataDef);
}

aaf::Ptr<aaf::Object> Create(aaf::Dictionary& dict, uint8_t number) {
  aaf::Ptr<aaf::Object> o;
  if (!Ok(dict.CreateInstance(Smpte(number), o))) return {};
  return o;
}

}  // namespace

aaf::Auid Smpte(uint8_t number) {
  aaf::Auid a = aaf::cls::Header();
  a.data3 = static_cast<uint16_t>(number << 8);
  return a;
}
aaf::Auid PictureDataDef() { return AuidFromText("{01030202-0100-0000-060E-2B3404010101}"); }
aaf::Auid SoundDataDef() { return AuidFromText("{01030202-0200-0000-060E-2B3404010101}"); }

bool FindDataDef(aaf::Dictionary& dict, const aaf::Auid& id) {
  aaf::Ptr<aaf::Object> def;
  return Ok(dict.LookupDataDef(id, def)) && Ok(dict.EnsureStored(def));
}

int EnsureOperationDef(aaf::Dictionary& dict, const aaf::Auid& id, std::u16string_view name,
                       const aaf::Auid& dataDef) {
  aaf::Ptr<aaf::Object> def;
  if (Ok(dict.LookupOperationDef(id, def))) return 0;
  if (!Ok(dict.CreateInstance(aaf::cls::OperationDefinition(), def)) ||
      !Ok(aaf::Dictionary::InitializeDefinition(*def, id, name, u"")))
    return -2;
  if (!Ok(dict.RegisterOperationDef(def))) return -3;
  def->At(kOperationDataDef, aaf::sf::kWeakRef).data = dict.WeakRefToDataDef(dataDef);
  return 0;
}

aaf::Ptr<aaf::Object> NewOperationGroup(aaf::Dictionary& dict, const aaf::Auid& dataDef, int64_t length,
                                        const aaf::Auid& operation) {
  aaf::Ptr<aaf::Object> group = Create(dict, 0x0A);
  if (!group) return {};
  SetDataDefRef(dict, *group, dataDef);
  SetLength(*group, length);
  group->At(kOperation, aaf::sf::kWeakRef).data =
      dict.WeakRefToDefinition(aaf::pid::kOperationDefinitions, operation);
  return group;
}

void AppendInputSegment(aaf::Object& group, const aaf::Ptr<aaf::Object>& segment) {
  AppendStrong(group, kInputSegments, "InputSegments", segment);
}

aaf::Ptr<aaf::Object> NewTransition(aaf::Dictionary& dict, const aaf::Auid& dataDef, int64_t length, int64_t cutPoint,
                                    const aaf::Ptr<aaf::Object>& group) {
  aaf::Ptr<aaf::Object> t = Create(dict, 0x17);
  if (!t || !group) return {};
  SetDataDefRef(dict, *t, dataDef);
  SetLength(*t, length);
  SetStrong(*t, kTransitionGroup, "OperationGroup", group);
  t->At(kCutPoint, aaf::sf::kData).data = LeValue(static_cast<uint64_t>(cutPoint), 8);
  return t;
}

aaf::Ptr<aaf::Object> NewFiller(aaf::Dictionary& dict, const aaf::Auid& dataDef, int64_t length) {
  aaf::Ptr<aaf::Object> f = Create(dict, 0x09);
  if (!f) return {};
  SetDataDefRef(dict, *f, dataDef);
  SetLength(*f, length);
  return f;
}

aaf::Ptr<aaf::Object> NewSequence(aaf::Dictionary& dict, const aaf::Auid& dataDef) {
  aaf::Ptr<aaf::Object> s = Create(dict, 0x0F);
  if (!s) return {};
  SetDataDefRef(dict, *s, dataDef);
  SetLength(*s, 0);
  return s;
}

}  // namespace effects

namespace {

using effects::Ok;

constexpr uint16_t kParameters = 0x0B03;
constexpr uint16_t kParameterType = 0x1F01;
constexpr uint16_t kParameterDefinition = 0x4C01;
constexpr uint16_t kConstantValue = 0x4D01;
constexpr uint16_t kInterpolation = 0x4E01;
constexpr uint16_t kPointList = 0x4E02;
constexpr uint16_t kPointValue = 0x1A02;
constexpr uint16_t kPointTime = 0x1A03;

aaf::Auid LinearInterpolation() { return AuidFromText("{5B6C85A4-0EDE-11D3-80A9-006008143E6F}"); }

// A new array type when the file lacks it: fixed with `count` elements, or
// variable for a count of 0.
int EnsureArrayType(aaf::Dictionary& dict, const ArrayType& type, const aaf::Auid& element, uint32_t count) {
  aaf::Ptr<aaf::Object> def, elementType;
  if (Ok(dict.LookupTypeDef(type.id, def))) return 0;
  if (!Ok(dict.LookupTypeDef(element, elementType))) return -2;
  const aaf::Auid meta = count ? aaf::cls::TypeDefinitionFixedArray() : aaf::cls::TypeDefinitionVariableArray();
  if (!Ok(dict.CreateMetaInstance(meta, def)) ||
      !Ok(dict.InitializeArrayTypeDef(*def, type.id, elementType, count, type.name)) || !Ok(dict.RegisterTypeDef(def)))
    return -4;
  return 0;
}

// The common start: the classes the value needs, then the parameter
// definition (registered with `type` when missing). The type of the
// definition found or made comes back in `stored`.
int Start(aaf::Object* group, aaf::Dictionary* dict, bool varying, const aaf::Auid& param, std::string_view name,
          const aaf::Auid& type, aaf::Auid& stored) {
  if (!group || !dict) return 1;
  aaf::Ptr<aaf::Object> cls;
  if (!Ok(dict->LookupClassDef(aaf::cls::ParameterDefinition(), cls))) return -2;
  for (uint8_t n : varying ? std::vector<uint8_t>{0x21, 0x3E, 0x19} : std::vector<uint8_t>{0x3D})
    if (!Ok(dict->LookupClassDef(effects::Smpte(n), cls))) return -2;
  aaf::Ptr<aaf::Object> def;
  if (Ok(dict->LookupParameterDef(param, def))) {
    const aaf::Property* t = def->Find(kParameterType);
    if (!t || !aaf::Dictionary::WeakRefKey(t->data, stored)) return -2;
    return 0;
  }
  aaf::Ptr<aaf::Object> typeDef;
  if (!Ok(dict->LookupTypeDef(type, typeDef))) return -2;
  const std::u16string wide = WidenBytes(name);
  if (!Ok(dict->CreateInstance(aaf::cls::ParameterDefinition(), def)) ||
      !Ok(aaf::Dictionary::InitializeDefinition(*def, param, wide, wide)))
    return -2;
  def->At(kParameterType, aaf::sf::kWeakRef).data = dict->WeakRefToType(type);
  if (!Ok(dict->RegisterParameterDef(def))) return -2;
  stored = type;
  return 0;
}

void AddParameter(aaf::Object& group, const aaf::Ptr<aaf::Object>& parameter) {
  AppendStrong(group, kParameters, "Parameters", parameter);
}

int AddConstant(aaf::Object* group, aaf::Dictionary* dict, std::string_view name, const aaf::Auid& param,
                const aaf::Auid& type, const std::vector<uint8_t>& bytes) {
  aaf::Auid stored;
  if (int r = Start(group, dict, false, param, name, type, stored)) return r;
  aaf::Ptr<aaf::Object> value;
  if (!Ok(dict->CreateInstance(effects::Smpte(0x3D), value))) return -2;
  value->At(kParameterDefinition, aaf::sf::kData).data = aaf::AuidBytes(param);
  value->At(kConstantValue, aaf::sf::kData).data = IndirectValue(stored, bytes.data(), bytes.size());
  AddParameter(*group, value);
  return 0;
}

int AddVarying(aaf::Object* group, aaf::Dictionary* dict, std::string_view name, const aaf::Auid& param,
               const aaf::Auid& type, const std::vector<aafRational_t>& times,
               const std::vector<std::vector<uint8_t>>& values, size_t points) {
  aaf::Auid stored;
  if (int r = Start(group, dict, true, param, name, type, stored)) return r;
  aaf::Ptr<aaf::Object> interpolation;
  if (!Ok(dict->LookupInterpolationDef(LinearInterpolation(), interpolation))) {
    if (!Ok(dict->CreateInstance(aaf::cls::InterpolationDefinition(), interpolation)) ||
        !Ok(aaf::Dictionary::InitializeDefinition(*interpolation, LinearInterpolation(), u"LinearInterp", u"")) ||
        !Ok(dict->RegisterInterpolationDef(interpolation)))
      return -2;
  }
  aaf::Ptr<aaf::Object> varying;
  if (!Ok(dict->CreateInstance(effects::Smpte(0x3E), varying))) return -2;
  varying->At(kParameterDefinition, aaf::sf::kData).data = aaf::AuidBytes(param);
  varying->At(kInterpolation, aaf::sf::kWeakRef).data =
      dict->WeakRefToDefinition(aaf::pid::kInterpolationDefinitions, LinearInterpolation());
  // The list exists even without points.
  aaf::Property& list = varying->At(kPointList, aaf::sf::kStrongRefVector);
  list.name = u"PointList-4e02";
  points = std::min({points, times.size(), values.size()});
  for (size_t i = 0; i < points; ++i) {
    aaf::Ptr<aaf::Object> point;
    if (!Ok(dict->CreateInstance(effects::Smpte(0x19), point))) return -2;
    point->At(kPointTime, aaf::sf::kData).data = RationalValue(times[i]);
    point->At(kPointValue, aaf::sf::kData).data = IndirectValue(stored, values[i].data(), values[i].size());
    AppendStrong(*varying, kPointList, "PointList", point);
  }
  AddParameter(*group, varying);
  return 0;
}

std::vector<std::vector<uint8_t>> RationalBytes(const std::vector<aafRational_t>& values) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& v : values) out.push_back(RationalValue(v));
  return out;
}

}  // namespace

int CVrkNLEAvidEffect::GenerateAAF(aaf::Dictionary*, aaf::Object*) { return -1; }

int AddConstantUInt32Parameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                               const aaf::Auid& param, uint32_t value) {
  return AddConstant(group, dict, name, param, AafTypeIdOf<uint32_t>(), LeValue(value, 4));
}

int AddConstantInt32Parameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                              const aaf::Auid& param, int32_t value, const aaf::Auid* type) {
  return AddConstant(group, dict, name, param, type ? *type : AafTypeIdOf<int32_t>(),
                     LeValue(static_cast<uint32_t>(value), 4));
}

int AddConstantUInt16Parameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                               const aaf::Auid& param) {
  return AddConstant(group, dict, name, param, AafTypeIdOf<uint16_t>(), LeValue(0x4949, 2));
}

int AddConstantInt8Parameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                             const aaf::Auid& param) {
  return AddConstant(group, dict, name, param, AafTypeIdOf<int8_t>(), {0});
}

int AddConstantRationalParameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                 const aaf::Auid& param, int32_t numerator, int32_t denominator) {
  return AddConstant(group, dict, name, param, AafTypeIdOf<aafRational_t>(),
                     RationalValue({numerator, denominator}));
}

int AddConstantByteArrayParameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                  const aaf::Auid& param, const std::array<uint8_t, 68>& value, const ArrayType& type) {
  if (!group || !dict) return 1;
  if (int r = EnsureArrayType(*dict, type, AafTypeIdOf<uint8_t>(), 68)) return r;
  return AddConstant(group, dict, name, param, type.id, std::vector<uint8_t>(value.begin(), value.end()));
}

int AddConstantUInt32ArrayParameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                    const aaf::Auid& param, const std::array<uint32_t, 16>& value,
                                    const ArrayType& type) {
  if (!group || !dict) return 1;
  if (int r = EnsureArrayType(*dict, type, AafTypeIdOf<uint32_t>(), 16)) return r;
  std::vector<uint8_t> bytes;
  for (uint32_t v : value) {
    const std::vector<uint8_t> b = LeValue(v, 4);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return AddConstant(group, dict, name, param, type.id, bytes);
}

int AddConstantByteStringParameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                   const aaf::Auid& param, const char* text, uint32_t size, const ArrayType& type) {
  if (!group || !dict || !text) return 1;
  if (int r = EnsureArrayType(*dict, type, AafTypeIdOf<uint8_t>(), 0)) return r;
  std::vector<uint8_t> bytes(size, 0);
  const size_t n = std::min<size_t>(std::char_traits<char>::length(text), size);
  std::copy(text, text + n, bytes.begin());
  return AddConstant(group, dict, name, param, type.id, bytes);
}

int AddVaryingRationalParameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                const aaf::Auid& param, const std::vector<aafRational_t>& times,
                                const std::vector<aafRational_t>& values) {
  return AddVarying(group, dict, name, param, AafTypeIdOf<aafRational_t>(), times, RationalBytes(values), 2);
}

int AddVaryingRationalParameterPoints(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                      const aaf::Auid& param, const std::vector<aafRational_t>& times,
                                      const std::vector<aafRational_t>& values, int count) {
  if (count < -1) return 1;
  const size_t points = count == -1 ? 0 : static_cast<size_t>(count);
  return AddVarying(group, dict, name, param, AafTypeIdOf<aafRational_t>(), times, RationalBytes(values), points);
}

int AddVaryingByteArrayParameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                 const aaf::Auid& param, const std::vector<aafRational_t>& times,
                                 const std::vector<std::array<uint8_t, 48>>& values, const ArrayType& type) {
  if (!group || !dict) return 1;
  if (int r = EnsureArrayType(*dict, type, AafTypeIdOf<uint8_t>(), 48)) return r;
  std::vector<std::vector<uint8_t>> bytes;
  for (const auto& v : values) bytes.emplace_back(v.begin(), v.end());
  return AddVarying(group, dict, name, param, type.id, times, bytes, 2);
}

Hsv RgbToHsv(int red, int green, int blue) {
  const double c[3] = {static_cast<double>(red), static_cast<double>(green), static_cast<double>(blue)};
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (c[i] > c[k]) k = i;
  const double value = c[k];
  const double minimum = std::min({c[0], c[1], c[2]});
  Hsv out;
  out.value = value;
  if (value == 0 || value == minimum) return out;
  out.saturation = (1.0 - minimum / value) * 255.0;
  const double c1 = c[(k + 1) % 3], c2 = c[(k + 2) % 3];
  out.hue = ((c1 - c2) / (value - minimum) + 2.0 * k) * 60.0;
  if (out.hue < 0) out.hue += 360.0;
  return out;
}

std::array<uint8_t, 3> AvidHsvBytes(uint32_t colour) {
  const Hsv hsv = RgbToHsv(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                           static_cast<int>((colour >> 16) & 0xFF));
  return {static_cast<uint8_t>(std::trunc(hsv.hue / 360.0 * 255.0)), static_cast<uint8_t>(std::trunc(hsv.saturation)),
          static_cast<uint8_t>(std::trunc(hsv.value))};
}

int64_t CutPoint(int32_t alignment, int64_t length) {
  if (alignment == 2) return 0;
  if (alignment == 1) return length;
  return length / 2;
}

std::shared_ptr<CVrkNLEEffect> CreateAvidEffect(int32_t kind) {
  switch (kind) {
    case kFxVideoWipe: return std::make_shared<CVrkNLEAvidEffect_VideoWipe>();
    case kFxVideoMix: return std::make_shared<CVrkNLEAvidEffect_VideoMix>();
    case kFxDipToColour: return std::make_shared<CVrkNLEAvidEffect_VideoTintDip>();
    case kFxColourFade: return std::make_shared<CVrkNLEAvidEffect_VideoTintFade>();
    case kFxAudioMix: return std::make_shared<CVrkNLEAvidEffect_AudioMix>();
    case kFxAudioFade: return std::make_shared<CVrkNLEAvidEffect_AudioFade>();
    case kFxHardCut: return std::make_shared<CVrkNLEAvidEffect_HardCut>();
    default: return nullptr;
  }
}

CVrkNLEAvidEffect* AvidSide(CVrkNLEEffect* effect) { return dynamic_cast<CVrkNLEAvidEffect*>(effect); }

}  // namespace nle::avid
