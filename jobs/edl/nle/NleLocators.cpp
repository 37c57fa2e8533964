#include "jobs/edl/nle/NleTimeline.h"

void CVrkNLELocators::AddLocator(const std::wstring& comment, const std::wstring& guid, const std::string& colour,
                                 int32_t position, const std::wstring& name, const std::wstring& date,
                                 const std::wstring& time) {
  items.push_back({comment, guid, colour, position, name, date, time});
}
