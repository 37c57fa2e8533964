#pragma once

// How the server finds a clip by the names a client gives it. A clip is
// filed in /Seq/ under its location ("000111A", six digits and the camera
// letter), which a writer may follow with the clip's Louth id and name
// ("000111A_<id, 8>_<name>"); it is found again by "/Seq/" and the location
// (the number with or without its leading zeros), by "/Id/Louth/" and the
// Louth id (padded with blanks to 8), or by "/Id/Var/" and its variable id,
// each with the extension of the part asked (".CLP", ".XML", ".TRN", case
// ignored).

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ovxftp {

struct ClipFileName {
  std::string location;  // "000111A"
  std::string louthId;   // without its padding; "" when the name has none
  std::string extension; // upper case, without the dot
};

// The parts of a clip path of /Seq/ (nullopt for any other path).
std::optional<ClipFileName> ParseSeqClipPath(const std::string& path);

// The path among STORED that ASKED names: ASKED itself when stored, else the
// clip it names by location, Louth id or variable id (VARIDS: stored path ->
// variable id); "" when none.
std::string ResolveClipPath(const std::string& asked, const std::vector<std::string>& stored,
                            const std::map<std::string, std::string>& varIds = {});

}  // namespace ovxftp
