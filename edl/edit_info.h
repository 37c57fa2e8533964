/*
 * Holds the descriptive data of an edit as plain public fields, with a reader and a writer for its
 * XML form.
 */
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "edl/date_texts.h"
#include "edl/dictionary.h"
#include "edl/element_details.h"
#include "edl/guid.h"

namespace vrkedl {

class EditInfo {
 public:
  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level, const char* prefix) const;
  // False for an undefined system as well, so callers treat undefined like PAL.
  bool IsNtsc() const { return videoSystem == kNtsc; }

  std::string applicationName;
  std::string applicationVersion;
  std::string name;
  std::string id;
  vrkmd::Guid guid;
  std::string varid;
  std::string umid;
  int32_t videoType = 2;   // 0 "highres", 1 "lowres", 2 "undefined"
  int32_t videoRatio = 0;  // aspect-ratio code
  // Read before the metadata, whose time format depends on it.
  int32_t videoSystem = kVideoSystemUndefined;
  AudioLayout audioLayout;
  vrkmd::DateTime creationDate;
  std::vector<std::string> cameras;
  std::string description;
  // Owned here; null means that Write emits no metadata.
  std::unique_ptr<Dictionary> metadata;
};

}  // namespace vrkedl
