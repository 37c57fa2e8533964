#pragma once

#include <string>

#include "toolbox/xmlpp/xmlpp.h"

namespace qvn::clipinfo {

// "Ovx_IP_Address1" (and "Ovx_IP_Address2" for a "|" pair) of an FTP
// address: hosts without credentials, ports or path.
void AddIpAddressTags(xmlpp::Document& doc, const std::string& sAddress);

// Waits between attempts to save a side file; tests set their own.
void SetSideFileWait(void (*pWait)(int nMilliseconds));
void SideFileWait(int nMilliseconds);

}  // namespace qvn::clipinfo
