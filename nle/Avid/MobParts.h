#pragma once

// The pieces mobs are made of, built over the AAF stand-in: objects of the
// generator's classes, sequences, source clips, timecode, timeline slots,
// mob ids and names. Every failing creation raises the CheckAAFResult error
// under the generator's module name and the caller's line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nle/Avid/AvidGeneratorImpl.h"

namespace nle::avid {

inline constexpr char kGeneratorModule[] = "Avid\\VrkNLEAvidGeneratorImpl";

// Mob and selector properties the generator sets.
inline constexpr uint16_t kMobUsageCode = 0x4408;
inline constexpr uint16_t kSelectorSelected = 0x0F01;
inline constexpr uint16_t kSelectorAlternates = 0x0F02;

// Each byte of the text becomes the character of the same code.
std::u16string WidenBytes(std::string_view text);

// Little-endian value of n bytes, as the stand-in stores numbers.
std::vector<uint8_t> LeValue(uint64_t value, size_t n);
std::vector<uint8_t> RationalValue(const aafRational_t& rate);

aaf::Ptr<aaf::Object> CreateObject(CVrkNLEAvidGeneratorImpl& g, CVrkNLEAvidGeneratorImpl::ClassDef which, int line);
aaf::Ptr<aaf::Object> CreateObject(CVrkNLEAvidGeneratorImpl& g, const aaf::Ptr<aaf::Object>& classDef, int line);

// Appends an element to a strong reference vector, naming the vector's
// storage on first use.
void AppendStrong(aaf::Object& owner, uint16_t pid, const char* name, const aaf::Ptr<aaf::Object>& element);
void SetStrong(aaf::Object& owner, uint16_t pid, const char* name, const aaf::Ptr<aaf::Object>& child);

void SetDataDef(CVrkNLEAvidGeneratorImpl& g, aaf::Object& component, CVrkNLEAvidGeneratorImpl::DataDef kind, int line);
// An empty sequence of the kind.
aaf::Ptr<aaf::Object> NewSequence(CVrkNLEAvidGeneratorImpl& g, CVrkNLEAvidGeneratorImpl::DataDef kind, int line);
// Sets a component's length (a sequence's too, whatever it holds).
void SetLength(aaf::Object& component, int64_t length);
// Appends the component; the sequence's length grows by the component's (shrinks by a transition's, which overlaps its neighbours).
void AppendComponent(aaf::Object& sequence, const aaf::Ptr<aaf::Object>& component);
// A source clip of the kind and length over the source reference.
aaf::Ptr<aaf::Object> NewSourceClip(CVrkNLEAvidGeneratorImpl& g, CVrkNLEAvidGeneratorImpl::DataDef kind,
                                    int64_t length, const aafSourceRef_t& source, int line);
aaf::Ptr<aaf::Object> NewTimecode(CVrkNLEAvidGeneratorImpl& g, int64_t length, int64_t start, uint16_t fps, bool drop,
                                  int line);
// Appends a timeline slot over the segment and hands it back.
aaf::Ptr<aaf::Object> AppendNewTimelineSlot(CVrkNLEAvidGeneratorImpl& g, aaf::Object& mob, const aafRational_t& rate,
                                            const aaf::Ptr<aaf::Object>& segment, uint32_t slotId,
                                            std::u16string_view name, int64_t origin, int line);
void SetSlotID(aaf::Object& slot, uint32_t slotId);
void SetPhysicalNum(aaf::Object& slot, uint32_t physical);
void SetMobName(aaf::Object& mob, std::u16string_view name);
// Sets the mob id; kDuplicateMobId when the file already holds a mob of that id.
aaf::Result SetMobID(CVrkNLEAvidGeneratorImpl& g, aaf::Object& mob, const aafMobID_t& id);
// The clip record's UMID as the mob id the file stores.
aafMobID_t MobIdOf(const std::array<uint8_t, 32>& umid);

}  // namespace nle::avid
