#pragma once

#include <string>

#include "edl/vrk_namespaces.h"

namespace jobsv2 {

// The maker's namespaces of the SOAP schemas, on the one shared web host.
inline const std::string kStatusSchemaNamespace = std::string(vrk::kMakerWebHost) + "/XMLSchema/Status/";
inline const std::string kConfigSchemaNamespace = std::string(vrk::kMakerWebHost) + "/XMLSchema/QvnConfig/";

// The configuration schema version this program speaks, and the pattern of
// the versions it accepts (same text before the last ".").
inline constexpr const char* kConfigSchemaVersion = "1.04.00";
inline constexpr const char* kConfigSchemaVersionPattern = "1.04.*";

}  // namespace jobsv2
