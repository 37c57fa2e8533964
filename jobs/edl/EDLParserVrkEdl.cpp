/*
 * Turns the markers of one element into locators on a job clip, one locator per marker and in
 * marker order. Colour, rating and creation date are worked into the texts that AddLocator takes,
 * and a missing colour or date becomes an empty string.
 */
#include "jobs/edl/EDLParserVrkEdl.h"

#include <cstdio>

#include "edl/track_item.h"
#include "edl/track_items.h"
#include "edl/values.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "toolbox/log/CodePage.h"

namespace {

constexpr const char* kNullElement = "Received invalid (NULL) pointer to VRKEDL::Element.";

std::wstring Wide(const std::string& text) { return Utf8ToWide(text); }

}  // namespace

int COvxGbMetaProcEDLParser_VRKEDL::GetEDLLocatorsFromVRKEDLElement(const vrkedl::Element* element,
                                                                    qvn::jobedl::CEDLElement& clip,
                                                                    bool frameCounted) {
  static constexpr const char* kPrefix =
      "*** COvxGbMetaProcEDLParser_VRKEDL::GetEDLLocatorsFromVRKEDLElement() :";
  if (element == nullptr) return SetError(kPrefix, XStatus_EdlConversionError, -1, "%s", kNullElement);
  for (const auto& marker : element->markers) {
    std::string colour;
    if (marker->metadata) {
      if (const auto* value = dynamic_cast<const vrkedl::String*>(marker->metadata->Find("AvidColour")))
        colour = value->text;
    }
    // Integer halving drops the odd field: insertion 101 becomes frame 50.
    const int32_t position = frameCounted ? marker->insertion : marker->insertion / 2;
    std::string name = marker->name;
    // 255 stands for no rating and leaves the name bare; an interest of 3 turns "Shot" into "Shot
    // - Rating 3".
    if (marker->interest != 255) name += " - Rating " + std::to_string(marker->interest);
    std::string date, time;
    const auto& when = marker->creationDate;
    // Day 0 means the marker has no creation date, and date and time then stay empty. Month,
    // minute and second are not padded: 5 March 2024 at 09:05:07 gives "05-3-2024" and "09:5:7".
    if (when.day != 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%02u-%u-%04u", unsigned{when.day}, unsigned{when.month},
                    unsigned{when.year});
      date = text;
      std::snprintf(text, sizeof text, "%02u:%u:%u", unsigned{when.hour}, unsigned{when.minute},
                    unsigned{when.second});
      time = text;
    }
    clip.locators.AddLocator(Wide(marker->description), Wide(marker->GetGuid().ToString()), colour, position,
                             Wide(name), Wide(date), Wide(time));
  }
  return 0;
}
