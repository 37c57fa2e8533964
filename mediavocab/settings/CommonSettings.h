#pragma once

// The values of the machine-wide key HKLM "SOFTWARE\Vrk Systems\Common" that
// the libraries read, one reader each. A reader looks at the registry as it
// is when called: a module calls it at the moment it takes the value (when a
// reader is made, in a parser's constructor, ...), never caching it itself.
// Each reader returns the value's default when the key or value is missing.

#include <string>

namespace qvn::settings {

// "Ovx Gateway IP": the server gateway's address, "host" or "host:port"
// (a leading '!' asks to wait); the stored text as it is, "127.0.0.1" when
// missing or empty.
inline constexpr const char* kDefaultOvxGatewayAddress = "127.0.0.1";
std::string OvxGatewayAddress();

// "Ovx Ftp Port": the FTP port of the video servers; 21 when missing or
// outside 1..65535.
int OvxFtpPort();

}  // namespace qvn::settings
