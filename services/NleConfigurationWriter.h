#pragma once

#include <sstream>
#include <string>

#include "JobUnit.h"
struct QUORVANE_JOB;

namespace jobsv2 {

// Builds the "<NLE>" configuration text of one destination's referencing.
// Paths are expanded for the job; every attribute value and path taken from
// the request is XML-escaped.
class NleConfigurationWriter {
 public:
  NleConfigurationWriter(QUORVANE_JOB& job, int encodingMode);
  std::string GetText() const { return m_out.str(); }

  std::ostringstream& Stream() { return m_out; }
  // Empty when the text is empty or an invalid format string.
  std::string ExpandPath(const std::string& text, int context, int encodingMode) const;
  std::string ExpandPath(const std::string& text, int context) const {
    return ExpandPath(text, context, m_encodingMode);
  }

 private:
  QUORVANE_JOB& m_job;
  int m_encodingMode;
  std::ostringstream m_out;
};

// Appends one NLE element, or throws ParsingError. destPolicy is a
// vrktyp:FilenameCollisionPolicy code.
void WriteReferencing(NleConfigurationWriter& writer, const job::ns2__ReferencingAbstract* referencing,
                      const std::string& trailer, const std::string& destPath, int destPolicy);
void CheckEDLTargetPathPolicy(int destPolicy, const job::ns2__EDLTargetPath& target);
// FILEEXTENSION (".aaf"): the extension of the editing system's files; a
// target path of its own that ends with it, with no file name, names that
// file rather than a folder.
void WriteEDLTargetPath(NleConfigurationWriter& writer, const job::ns2__EDLTargetPath* target,
                        const std::string& destPath, int destPolicy, const std::string& fileExtension = {});
void WritePathsToMap(NleConfigurationWriter& writer, const job::ns2__PathMappingTable* table,
                     const std::string& defaultCompatibility);
void WriteFieldsToMap(NleConfigurationWriter& writer, const job::vrktyp__FieldsToMap* fields);

}  // namespace jobsv2
