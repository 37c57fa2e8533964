// FTP clip addresses from job and configuration text: an accepted address
// holds no control character and its credentials cannot add hosts or paths.
// Server lists and the password masker read the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mediavocab/paths/QvnJobHelpers.h"
#include "mediavocab/paths/fuzz/FuzzFields.h"

using fuzzfields::Field;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  // Any text as a server list and as a log line: the servers part stays
  // inside the text, and masking twice changes nothing more.
  const QvnJobHelpers::ServerList list = QvnJobHelpers::ParseServerList(in);
  if (list.authorityEnd > in.size() || list.authorityBegin > list.authorityEnd) std::abort();
  for (const QvnJobHelpers::ServerAddress& s : list.servers)
    if (s.hasPassword && (s.passwordBegin > s.passwordEnd || s.passwordEnd > in.size())) std::abort();
  const VrkTbx::BareServers bare = size % 3 == 0   ? VrkTbx::BareServers::kNone
                                   : size % 3 == 1 ? VrkTbx::BareServers::kWhole
                                                   : VrkTbx::BareServers::kWords;
  const std::string masked = VrkTbx::MaskSecrets(in, bare);
  if (VrkTbx::MaskSecrets(masked, bare) != masked) std::abort();
  QvnJobHelpers::OvxClipRequest r;
  r.sPrimaryHost = Field(in, 0);
  r.sSecondaryHost = Field(in, 1);
  r.sLouthId = Field(in, 2);
  r.sVarId = Field(in, 3);
  r.nSequence = size % 3 == 0 ? -1 : static_cast<int>(size);
  r.cCamera = size > 0 ? static_cast<char>(data[0]) : 0;
  QvnJobHelpers::OvxClipPorts ports{Field(in, 4), Field(in, 5)};
  QvnJobHelpers::OvxClipUser user{Field(in, 6), Field(in, 7)};
  std::string out;
  QvnJobHelpers::FormatOvxClipPath(r, ports, user, out);
  if (out.empty()) return 0;
  if (out.rfind("ftp://", 0) != 0) std::abort();
  size_t at = 0, bars = 0;
  for (unsigned char c : out) {
    if (c < 0x20 || c == 0x7F || c == ' ') std::abort();
    at += c == '@';
    bars += c == '|';
  }
  // One "@" per host at most, one "|" between two hosts at most.
  if (at > 2 || bars > 1) std::abort();
  return 0;
}
