#pragma once

// Comments, tagged values and marker colours on AAF mobs.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "nle/Avid/AafFiles.h"
#include "nle/Avid/ClipInfo.h"
#include "platform/aaf/Dictionary.h"

namespace nle::avid {

struct AvidRGBColor {
  uint16_t red = 0, green = 0, blue = 0;
  bool operator==(const AvidRGBColor&) const = default;
};

// The locator colour 0x00BBGGRR as an Avid marker colour: one of eight keys
// when every component is 0x00 or 0xFF, else red.
AvidRGBColor ConvertColorToAvidRGB(uint32_t colour);

// "\i<number>" (more than two characters) is an integer value, parsed as a
// 32-bit strtol would (blanks, sign, digits up to the first other character,
// none gives 0), saturating at the int32 limits.
bool IsTaggedInteger(std::u16string_view value);
int32_t ParseTaggedInteger(std::u16string_view value);

// The Avid database identifier of a 32-character locator identifier, else "".
std::string AvidDatabaseId(std::string_view identifier);

// An indirect value as the stand-in stores it: byte order, the value's type,
// then its bytes.
std::vector<uint8_t> IndirectValue(const aaf::Auid& type, const uint8_t* bytes, size_t size);

// A TaggedValue object holding name and value (Int32 or String by the rule above).
aaf::Ptr<aaf::Object> MakeTaggedValue(std::u16string_view name, std::u16string_view value);

// Appends each pair as a mob comment, each text cut to 31 characters.
void AppendMobComments(aaf::Object& mob, const std::vector<std::pair<std::u16string, std::u16string>>& comments);

// Registers, once per file (the caller's flag), the tagged-value reference
// type and the attribute-list properties of mobs, components and tagged
// values. 0, or -2 when a registration failed (the flag stays clear).
int RegisterAttributeLists(aaf::Dictionary& dict, bool& registered);
// Makes sure that components carry "ComponentAttributeList": 0, -1 without a
// dictionary or Component class, -2 when a registration fails.
int RegisterComponentAttributeList(aaf::Dictionary* dict);
// The component's whole "ComponentAttributeList" becomes the one tagged
// value (name, value); 0, or -2 when the list is not registered.
int SetComponentAttribute(aaf::Object& component, std::u16string_view name, std::u16string_view value,
                          aaf::Dictionary& dict);

// The timeline's comments, then one "Vrk_Keyword_<n>" comment per keyword
// (its first twelve bytes of UTF-8), as mob comments.
void AppendTimelineKeywords(aaf::Object& mob, const sTimeLineInfo& timeline);

// Appends one tagged value per name and value to the object's
// "MobAttributeList" (a mob) or "ComponentAttributeList" (anything else),
// after those already there; the new values come back in `created`. -1
// without change when the reference type is not registered.
int AppendAttributeList(const std::vector<std::u16string>& names, const std::vector<std::u16string>& values,
                        aaf::Dictionary& dict, aaf::Object& object, std::vector<aaf::Ptr<aaf::Object>>* created);
// Appends the tagged value to the object's attribute list as above; -1
// without change when the lists are not registered.
int AppendTaggedValue(aaf::Dictionary& dict, aaf::Object& object, const aaf::Ptr<aaf::Object>& tagged);
// The bundle's "TaggedValueAttributeList": a new list of the values,
// replacing what it held. Throws the empty-reference error when the
// property is not registered.
aaf::Result SetBundleAttributes(aaf::Dictionary& dict, aaf::Object& bundle, const std::vector<std::u16string>& names,
                                const std::vector<std::u16string>& values);
// "_IN" (mark-in from the file's start) and "_OUT" on the mob's attribute
// list; nothing when the lists cannot be registered (result -2).
int AddInOutAttributes(aaf::Dictionary& dict, aaf::Object& mob, const AvidNLEInfos& clip, bool& registered);

// Registers on the DescriptiveMarker class, when it lacks it,
// "CommentMarkerAttributeList" (and the tagged-value reference type and
// "TaggedValueAttributeList" it needs): 0, or -2 when the last registration
// made failed.
int RegisterCommentMarkerAttributeList(aaf::Dictionary& dict, const aaf::Ptr<aaf::Object>& descriptiveMarkerClass);
// The marker's "CommentMarkerAttributeList" becomes a new list of the seven
// tagged values (Int32 or String as above), which come back in `created`:
// the result of the store, or -1 without the marker, the output or the
// registered list.
aaf::Result SetCommentMarkerAttributes(const std::array<std::u16string, 7>& names,
                                       const std::array<std::u16string, 7>& values, aaf::Dictionary& dict,
                                       aaf::Object* marker, std::vector<aaf::Ptr<aaf::Object>>* created);

// One event mob slot of comment markers on the mob, one marker per locator
// in list order: slot id described slot + 999, the physical number given,
// the video system's edit rate; each marker with its comments, its seven
// "_ATN_CRM_" attributes (`now`, seconds since 1970, as their dates), its
// colour, user, date and time. Nothing for an empty list. Failures: the
// CheckAAFResult error; std::runtime_error for a null mob.
void AddLocatorsToMob(aaf::Dictionary& dict, aaf::Object* mob, const CVrkNLELocators& locators, int videoSystem,
                      uint32_t describedSlot, uint32_t physical, int64_t now);

// Type and class ids of the tagged values.
aaf::Auid TaggedValueClass();
aaf::Auid TypeIdString();
aaf::Auid TypeIdInt32();
aaf::Auid TaggedValueStrongReferenceType();
aaf::Auid TaggedValueStrongReferenceVectorType();
aaf::Auid MobAttributeListProperty();
aaf::Auid ComponentAttributeListProperty();
aaf::Auid TaggedValueAttributeListProperty();

}  // namespace nle::avid
