// FTP URLs and server lists from job requests and settings.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ftp/FtpParsers.h"
#include "toolbox/text/Secrets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string server, path;
  VrkFtpClient::SplitFtpUrl(text, server, path);
  for (const FtpServer& s : VrkFtpClient::ParseServerList(server.empty() ? text : server))
    if (s.host.empty()) std::abort();
  const std::string masked = VrkTbx::MaskSecrets(std::string(text), VrkTbx::BareServers::kWhole);
  // The masked text keeps no password: parsing it gives the mask or nothing in their place.
  for (const FtpServer& s : VrkFtpClient::ParseServerList(masked))
    if (!s.password.empty() && s.password != "*****") std::abort();
  VrkFtpClient::IsSafeCommandLine("RETR " + path + "\r\n");
  return 0;
}
