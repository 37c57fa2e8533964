#pragma once

// A clip's AAF file made elsewhere (the media toolkit's), completed with
// what the clip record knows: its comments, its locators and its marks.

#include <cstdint>
#include <memory>

#include "nle/Avid/ClipInfo.h"

namespace nle::avid {

// Opens the image, adds to its first master mob the record's comments, its
// locators (on the record's video system) and the "_IN"/"_OUT" marks, and
// saves the file to a new image; `marksAdded` tells whether the marks could
// be added. Runs under the generator lock. Failures: std::runtime_error
// ("NULL buffer" for an empty image, the AAF error text), NLEStatus 25825
// when the file cannot be saved.
void AmendClipAaf(const uint8_t* data, uint32_t size, const AvidNLEInfos& clip, std::unique_ptr<uint8_t[]>& out,
                  uint32_t& outSize, bool& marksAdded);

}  // namespace nle::avid
