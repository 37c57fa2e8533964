// AAF images come from peers. Besides memory safety: whatever reads is
// written back to an image that reads to the same tree; and a file opened on
// the bytes has its stored definitions looked up, extended and saved again.
#include <cstdint>
#include <cstdlib>

#include "platform/aaf/Dictionary.h"

namespace {

void ExtendDefinitions(const uint8_t* data, size_t size) {
  aaf::Ptr<aaf::File> f;
  if (aaf::File::CreateOnImage(data, size, aaf::ProductIdentification{}, f) || f->Open()) return;
  aaf::Ptr<aaf::Dictionary> dict;
  if (f->GetDictionary(dict)) std::abort();
  aaf::Ptr<aaf::Object> cdci, type, prop, container;
  if (dict->LookupClassDef(aaf::cls::CDCIDescriptor(), cdci) || !cdci) std::abort();  // built in at least
  aaf::Auid int32, property;
  aaf::ParseAuid("{01010700-0000-0000-060E-2B3401040101}", int32);
  aaf::ParseAuid("{CE2ACA4D-51AB-11D3-A024-006094EB75CB}", property);
  if (dict->LookupTypeDef(int32, type)) std::abort();
  if (dict->LookupPropertyDef(cdci, property, prop))
    if (dict->RegisterOptionalPropertyDef(cdci, property, u"ResolutionID", type, prop)) return;
  std::vector<aaf::Ptr<aaf::Object>> mobs;
  if (f->GetMobs(aaf::MobKind::Source, mobs)) std::abort();
  for (const auto& mob : mobs) {
    (void)dict->IsA(*mob, aaf::cls::FileDescriptor());
    const int32_t v = 1;
    std::vector<uint8_t> value;
    if (aaf::Dictionary::CreateIntValue(*type, &v, 4, value) == 0) (void)dict->SetPropertyValue(*mob, *prop, value);
  }
  aaf::ParseAuid("{4B464142-000D-4D4F-060E-2B34010101FF}", property);
  if (dict->LookupContainerDef(property, container)) {
    aaf::Ptr<aaf::Object> def;
    if (dict->CreateInstance(aaf::cls::ContainerDefinition(), def) == 0 &&
        aaf::Dictionary::InitializeDefinition(*def, property, u"MXF", u"MXF") == 0)
      (void)dict->RegisterContainerDef(def);
  }
  if (f->Save()) return;  // a value too long to store again
  uint64_t saved = 0;
  if (f->Close() || f->GetSize(saved)) std::abort();
  std::vector<uint8_t> image(saved);
  if (f->ReadAt(image.data(), saved, 0)) std::abort();
  aaf::Ptr<aaf::Object> again;
  if (aaf::ReadImage(image.data(), image.size(), again) != aaf::res::kSuccess) std::abort();
  (void)aaf::Dump(*again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  aaf::Ptr<aaf::Object> root;
  if (aaf::ReadImage(data, size, root) != aaf::res::kSuccess) {
    if (root) std::abort();
    return 0;
  }
  std::string first = aaf::Dump(*root);
  std::vector<uint8_t> image;
  if (aaf::WriteImage(*root, image) != aaf::res::kSuccess) return 0;  // a value too long to store again
  aaf::Ptr<aaf::Object> again;
  if (aaf::ReadImage(image.data(), image.size(), again) != aaf::res::kSuccess) std::abort();
  if (aaf::Dump(*again) != first) std::abort();
  ExtendDefinitions(data, size);
  return 0;
}
