#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "edl/edit.h"
#include "edl/exception.h"

// An edit decision list: the root "edl" and its edits.
class EDL {
 public:
  EDL() = default;
  EDL(const EDL&) = delete;
  EDL& operator=(const EDL&) = delete;

  // Each answers a new document or throws vrkmd::Exception; nothing is left
  // behind on failure.
  static std::unique_ptr<EDL> parse(const std::string& path, bool strict);
  static std::unique_ptr<EDL> parse(const char* buffer, unsigned size, bool strict);
  static std::unique_ptr<EDL> parse(xmlpp::TextReader& reader, bool strict);

  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level, const char* prefix, bool declareNamespaces) const;
  void Clear();

  int32_t version = 0;
  std::vector<std::unique_ptr<vrkedl::Edit>> edits;
};

// The XML declaration and the document.
std::ostream& operator<<(std::ostream& out, const EDL& edl);
