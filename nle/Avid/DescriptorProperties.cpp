#include "nle/Avid/DescriptorProperties.h"

#include <stdexcept>

#include "nle/Avid/ComponentsAppender.h"
#include "nle/Avid/PictureFormat.h"

namespace nle::avid {
namespace {

constexpr char kModule[] = "Avid\\VrkNLEAvidDescriptorProperties";

}  // namespace

aaf::Auid ResolutionIdProperty() { return Id("{CE2ACA4D-51AB-11D3-A024-006094EB75CB}"); }
aaf::Auid FrameSampleSizeProperty() { return Id("{CE2ACA50-51AB-11D3-A024-006094EB75CB}"); }
aaf::Auid OffsetToFrameIndexesProperty() { return Id("{9D15FCA3-54C5-11D3-A029-006094EB75CB}"); }
aaf::Auid OffsetToFrameIndexes64Property() { return Id("{298EB260-30B6-4E30-8C90-CF63AA793C34}"); }
aaf::Auid BitRateProperty() { return Id("{04020403-0102-0000-060E-2B340101010A}"); }
aaf::Auid Mpeg2SoundDescriptorClass() { return Id("{0D010101-0101-5E00-060E-2B3402060101}"); }
aaf::Auid Mpeg2SoundDescriptorCodec() { return Id("{FE29488E-0CBC-4278-AEFD-0577B9866783}"); }
aaf::Auid TypeIdInt64() { return Id("{01010800-0000-0000-060E-2B3401040101}"); }

void SetAvidIntegerProperty(aaf::Dictionary& dict, const aaf::Ptr<aaf::Object>& classDef, aaf::Object& descriptor,
                            const aaf::Auid& property, std::u16string_view name, const aaf::Auid& type,
                            const void* value) {
  aaf::Ptr<aaf::Object> typeDef, propDef;
  CheckAAFResult(dict.LookupTypeDef(type, typeDef), kModule, __LINE__);
  // Not found: the property is not registered in this file yet.
  if (dict.LookupPropertyDef(classDef, property, propDef) != aaf::res::kSuccess)
    CheckAAFResult(dict.RegisterOptionalPropertyDef(classDef, property, name, typeDef, propDef), kModule, __LINE__);
  const uint32_t size = type == TypeIdInt64() ? 8 : 4;
  std::vector<uint8_t> bytes;
  CheckAAFResult(aaf::Dictionary::CreateIntValue(*typeDef, value, size, bytes), kModule, __LINE__);
  CheckAAFResult(dict.SetPropertyValue(descriptor, *propDef, std::move(bytes)), kModule, __LINE__);
}

void SetOffsetToFrameIndexes(aaf::Dictionary& dict, const aaf::Ptr<aaf::Object>& cdciClass, aaf::Object& descriptor,
                             const aaf::Auid& property, const int32_t* value) {
  SetAvidIntegerProperty(dict, cdciClass, descriptor, property, u"OffsetToFrameIndexes", TypeIdInt32(), value);
}

void SetOffsetToFrameIndexes64(aaf::Dictionary& dict, const aaf::Ptr<aaf::Object>& cdciClass, aaf::Object& descriptor,
                               const aaf::Auid& property, const int64_t* value) {
  SetAvidIntegerProperty(dict, cdciClass, descriptor, property, u"OffsetToFrameIndexes64", TypeIdInt64(), value);
}

void EnsureMxfContainerDefs(CVrkNLEAvidGeneratorImpl& generator) {
  aaf::Dictionary& dict = generator.Dictionary();
  for (const aaf::Auid& id : {MxfContainerDefA(), MxfContainerDefB()}) {
    aaf::Ptr<aaf::Object> found;
    if (dict.LookupContainerDef(id, found) == aaf::res::kSuccess) continue;
    aaf::Ptr<aaf::Object> containerClass, def;
    CheckAAFResult(dict.LookupClassDef(aaf::cls::ContainerDefinition(), containerClass), kModule, __LINE__);
    dict.CreateInstance(containerClass, def);
    // An empty creation throws the empty-reference error here.
    aaf::Dictionary::InitializeDefinition(*def, id, u"MXF", u"MXF");
    dict.RegisterContainerDef(def);
  }
}

void EnsureMpeg2SoundDescriptor(CVrkNLEAvidGeneratorImpl& generator, aaf::Ptr<aaf::Object>& classDef) {
  aaf::Dictionary& dict = generator.Dictionary();
  if (dict.LookupClassDef(Mpeg2SoundDescriptorClass(), classDef) != aaf::res::kSuccess) {
    aaf::Ptr<aaf::Object> created, parent;
    CheckAAFResult(dict.CreateMetaInstance(aaf::cls::ClassDefinition(), created), kModule, __LINE__);
    CheckAAFResult(dict.LookupClassDef(aaf::cls::SoundDescriptor(), parent), kModule, __LINE__);
    CheckAAFResult(dict.InitializeClassDef(*created, Mpeg2SoundDescriptorClass(), parent, u"MPEG2SoundDescriptor", true),
                   kModule, __LINE__);
    CheckAAFResult(dict.RegisterClassDef(created), kModule, __LINE__);
    CheckAAFResult(dict.LookupClassDef(Mpeg2SoundDescriptorClass(), classDef), kModule, __LINE__);
  }
  aaf::Ptr<aaf::Object> codec;
  if (dict.LookupCodecDef(Mpeg2SoundDescriptorCodec(), codec) != aaf::res::kSuccess) {
    aaf::Ptr<aaf::Object> sound;
    CheckAAFResult(dict.CreateInstance(aaf::cls::CodecDefinition(), codec), kModule, __LINE__);
    CheckAAFResult(aaf::Dictionary::InitializeDefinition(*codec, Mpeg2SoundDescriptorCodec(), u"MPEG2SoundDescriptor",
                                                         u""),
                   kModule, __LINE__);
    CheckAAFResult(dict.LookupDataDef(Id("{01030202-0200-0000-060E-2B3404010101}"), sound), kModule, __LINE__);
    CheckAAFResult(dict.AddEssenceKind(*codec, sound), kModule, __LINE__);
    CheckAAFResult(dict.SetFileDescriptorClass(*codec, classDef), kModule, __LINE__);
    CheckAAFResult(dict.RegisterCodecDef(codec), kModule, __LINE__);
  }
}

namespace {

// The long GOP codecs, whose descriptors carry the frame-index offsets.
bool HasFrameIndexOffsets(qvn::media::OvxVideoCodec codec) {
  switch (codec) {
    case qvn::media::OvxVideoCodec::kXdcamHd:
    case qvn::media::OvxVideoCodec::kH264:
      return true;
    default:
      return false;
  }
}

}  // namespace

void SetFrameIndexOffsets(CVrkNLEAvidGeneratorImpl& generator, aaf::Object& descriptor, qvn::media::OvxVideoCodec codec,
                          const std::vector<int64_t>& offsets, size_t n) {
  if (!HasFrameIndexOffsets(codec) || offsets.size() <= n) return;
  const int64_t offset = offsets[n];
  const auto low = static_cast<int32_t>(static_cast<uint32_t>(offset));  // truncated, not range-checked
  aaf::Dictionary& dict = generator.Dictionary();
  const aaf::Ptr<aaf::Object>& cdci = generator.GetClassDef(CVrkNLEAvidGeneratorImpl::kCDCIDescriptor);
  SetOffsetToFrameIndexes(dict, cdci, descriptor, OffsetToFrameIndexesProperty(), &low);
  SetOffsetToFrameIndexes64(dict, cdci, descriptor, OffsetToFrameIndexes64Property(), &offset);
}

}  // namespace nle::avid
