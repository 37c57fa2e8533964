#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mediavocab/codes/QvnJobType.h"

// Texts of dropped clips and files and of the drop settings' server target:
// what a dropped text becomes as a job source, the server destination code
// typed in the settings and its advance after each job, and the "Restore Srv"
// address with its credentials.
namespace qvn::drop {

// Modifier keys of a drop.
inline constexpr uint32_t kShift = 0x4;
inline constexpr uint32_t kControl = 0x8;
inline constexpr uint32_t kAlt = 0x20;

struct DroppedSource {
  std::string source;
  QvnJobType jobType = QvnJobType::kNone;  // Backup, Copy, Rewrap or Transcode
  bool toServer = false;
};

// Reads one dropped item: an ingest tool's description (an "OvxFTP" clip), a
// clip URL of a video server ("ftp://host/Folder/name") or a file path (a
// drive "X:\", a share "\\" or a POSIX absolute path). std::nullopt for any
// other text, for control characters and for an FTP address whose host or
// port does not parse.
std::optional<DroppedSource> ParseDroppedText(std::string_view text, uint32_t keyState);

// The text between the first "<tag>" and the next "</tag>" after it; empty
// when either is missing.
std::string GetTagValue(std::string_view text, std::string_view tag);

// The authority of an "ftp://" address ([user[:password]@]host[:port]) is
// well formed: a host name, IPv4 or bracketed IPv6 host and a port of 1 to
// 65535 when one is given.
bool IsValidFtpAuthority(std::string_view authority);

// The server destination code of the settings' Destination box ("12b" gives
// "000012B", "" gives "010A") and the form that box shows for a code.
std::string FormatServerDestination(std::string_view text);
std::string ServerDestinationDisplay(std::string_view code);

// The next server destination after a job ("010A" becomes "000011A", numbers
// skip the first ten of each hundred and wrap after 1000). false, and the
// text unchanged, for a text with '[' or '?' or not starting with a number
// and a character.
bool AdvanceRestoreDest(std::string& dest);

// The parts of the "Restore Srv" address that the settings show.
struct RestoreServer {
  std::string user;
  std::string password;
  std::string host;
};

// Reads "ftp://[user[:password]@]host/...": "%" and two hex digits are
// decoded in user and password, any other "%" kept. std::nullopt when the
// text is not an "ftp://" address.
std::optional<RestoreServer> DecodeRestoreSrv(std::string_view url);
// "ftp://user:password@host/Seq/" with user and password percent-encoded;
// no credentials without a user, no ":" without a password; empty without a
// host.
std::string BuildRestoreSrv(const RestoreServer& server);

// The Destination box's text at opening: the stored code in display form
// when "Restore Srv" is an address, else "010?".
std::string RestoreDestForDisplay(std::string_view restoreSrv, std::string_view restoreDest);

// RFC 3986 percent-encoding of everything but the unreserved characters, and
// its lenient inverse (a "%" not followed by two hex digits stays).
std::string PercentEncode(std::string_view text);
std::string PercentDecode(std::string_view text);

// The items of a text/uri-list: a file:// URL of this machine becomes its
// local path (percent-decoded), other URLs stay as they are; comments, blank
// lines and file URLs of other hosts are skipped.
std::vector<std::string> UriListItems(const std::string& uriList);

// The folders of a destinations template ("*.dst.xml"): the "Path" of each
// "Dest" element under the root "Dests", in order, at most
// kMaxTemplateDestinations; paths empty, longer than 1024 bytes or holding
// control characters are skipped. std::nullopt when the text does not parse
// or names no usable folder.
inline constexpr size_t kMaxTemplateDestinations = 64;
inline constexpr size_t kMaxTemplateBytes = 1 << 20;
std::optional<std::vector<std::string>> DestinationsTemplateFolders(const std::string& xml);

}  // namespace qvn::drop
