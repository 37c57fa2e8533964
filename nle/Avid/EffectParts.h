#pragma once

// The AAF objects the effects are made of, over the AAF stand-in: operation
// definitions, operation groups, transitions and fillers.

#include <cstdint>
#include <string_view>

#include "platform/aaf/Dictionary.h"

namespace nle::avid::effects {

aaf::Auid Smpte(uint8_t number);  // {0D010101-0101-<nn>00-060E-2B3402060101}
aaf::Auid PictureDataDef();
aaf::Auid SoundDataDef();

// A data definition found and stored in the file; false when missing.
bool FindDataDef(aaf::Dictionary& dict, const aaf::Auid& id);
// The file's operation definition, registered now when missing (name, empty
// description, data definition): 0, -3 when the registration is refused,
// -2 for any other failure.
int EnsureOperationDef(aaf::Dictionary& dict, const aaf::Auid& id, std::u16string_view name, const aaf::Auid& dataDef);
// An operation group of the data kind, length and operation; null on failure.
aaf::Ptr<aaf::Object> NewOperationGroup(aaf::Dictionary& dict, const aaf::Auid& dataDef, int64_t length,
                                        const aaf::Auid& operation);
void AppendInputSegment(aaf::Object& group, const aaf::Ptr<aaf::Object>& segment);
// A transition over the group; null on failure.
aaf::Ptr<aaf::Object> NewTransition(aaf::Dictionary& dict, const aaf::Auid& dataDef, int64_t length, int64_t cutPoint,
                                    const aaf::Ptr<aaf::Object>& group);
aaf::Ptr<aaf::Object> NewFiller(aaf::Dictionary& dict, const aaf::Auid& dataDef, int64_t length);
aaf::Ptr<aaf::Object> NewSequence(aaf::Dictionary& dict, const aaf::Auid& dataDef);

}  // namespace nle::avid::effects
