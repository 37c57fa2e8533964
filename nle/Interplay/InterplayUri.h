#pragma once

// Interplay URIs of clips and locators, made from a clip's material UMID
// (UMID text: 32 blank-separated two-digit hexadecimal octets) and from a
// locator's GUID.

#include <string>

namespace nle_interplay {

// The workgroup of a check-in folder URI: the text between "//" and the next
// "/" (interplay://WG1/Projects/ gives WG1); "" when there is no "//".
std::string WorkgroupOfFolderUri(const std::string& folderUri);

// "interplay://" + workgroup + "?mobid=" + the blank-free master id cut into
// groups of 26, 6, 16, 12 and 4 characters; "" when fewer than 60 characters
// remain after removing the blanks. The digits keep their case.
std::string MasterIDToUri(const std::string& masterId, const std::string& workgroup);

// The same URI from the 32 octets of the master id, as lower-case digits.
// Octets that do not read as hexadecimal count as 0.
void ConvertMasterIDToInterplayURI(const std::string& masterId, std::string& result, const std::string& workgroup);

// The locator URI of a GUID ("-" removed; at least 32 digits needed):
// "interplay://" + workgroup + "?locatorid=060a2b340101010101010f0013-000000-"
// + digits 0-15 "-" 16-27 "-" 28-31. Fewer digits leave `result` unchanged.
void ConvertHLVGUIDToInterplayURI(const std::string& guid, std::string& result, const std::string& workgroup);

// The locator colour name of a 0x00BBGGRR colour: each component above 160
// lights its bit (red 4, green 2, blue 1) of "Black" ... "White".
const char* LocatorColourName(unsigned int colour);

}  // namespace nle_interplay
