#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "jobs/model/NLEStatus.h"
#include "nle/Avid/ClipAaf.h"

// The media toolkit's clip AAF, completed with a record's comments, locators
// and marks: any image is refused with an error or saved again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  static AvidNLEInfos* clip = [] {
    auto* c = new AvidNLEInfos();
    c->videoSystem = 3;
    c->markIn = 10;
    c->markLength = 20;
    c->duration = 50;
    c->comments.comments.emplace_back(L"Vrk_Comment", L"goal");
    c->locators.AddLocator(L"kick", L"0123456789ABCDEF0123456789ABCDEF", "#FF0000", 12, L"", L"", L"");
    return c;
  }();
  std::unique_ptr<uint8_t[]> out;
  uint32_t outSize = 0;
  bool marks = false;
  try {
    nle::avid::AmendClipAaf(data, static_cast<uint32_t>(size), *clip, out, outSize, marks);
  } catch (const std::exception&) {
    return 0;
  } catch (const NLEStatus&) {
    return 0;
  }
  if (outSize == 0 || !out) __builtin_trap();
  return 0;
}
