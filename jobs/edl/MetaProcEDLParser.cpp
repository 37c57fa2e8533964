/*
 * Turns an argument that may be EDL text or a file path into a parser ready for Parse. Tag tests
 * pick the raw-text attempt, and when that attempt fails the same string is retried as a path.
 * Text that loads under the older tag ends the search with null.
 */
#include "jobs/edl/MetaProcEDLParser.h"

#include <cstring>

#include "jobs/edl/EDLParserVrkEdl.h"
#include "toolbox/xmlpp/xmlwrapper.h"

using qvn::jobedl::EdlLog;

std::unique_ptr<COvxGbMetaProcEDLParser> COvxGbMetaProcEDLParser::CreateEDLParser(
    const char* sourceEdl, const VrkMXFInfoEx* targetClipInfo, XStatusInterface* jobStatus) {
  if (sourceEdl == nullptr || *sourceEdl == '\0') {
    LOG4CXX_ERROR(EdlLog(), "Invalid source EDL (NULL)");
    return nullptr;
  }
  std::unique_ptr<COvxGbMetaProcEDLParser> parser;
  // Case-sensitive matches anywhere in the string; a plain path contains neither tag and falls
  // through to the file attempt.
  if (std::strstr(sourceEdl, "<vrkedl:edl") != nullptr || std::strstr(sourceEdl, "<edl") != nullptr) {
    LOG4CXX_INFO(EdlLog(), "Trying to open raw XML data with VRKEDL parser...");
    try {
      parser = std::make_unique<COvxGbMetaProcEDLParser_VRKEDL>(
          EDL::parse(sourceEdl, static_cast<unsigned>(std::strlen(sourceEdl)), false));
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(EdlLog(), "VRKEDL parser failed [" << e.what() << "].");
    }
  } else if (std::strstr(sourceEdl, "<VRKEDL") != nullptr) {
    LOG4CXX_INFO(EdlLog(), "Trying to open raw XML data with MSXMLParser...");
    MSXMLWrapper2::CXml xml;
    if (xml.LoadXml(sourceEdl)) {
      LOG4CXX_ERROR(EdlLog(), "VRKEDL documents of the older format are not supported any more (temporary).");
      return nullptr;
    }
    LOG4CXX_ERROR(EdlLog(), "MSXMLParser failed to open data.");
  } else {
    LOG4CXX_ERROR(EdlLog(), "No parser found for RAW XML data");
  }
  // Also reached after a raw-text failure, so broken XML is tried as a file name and can log a
  // second error.
  if (!parser) {
    LOG4CXX_INFO(EdlLog(), "Trying to open XML file with VRKEDL parser...");
    try {
      parser = std::make_unique<COvxGbMetaProcEDLParser_VRKEDL>(EDL::parse(std::string(sourceEdl), false));
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(EdlLog(), "VRKEDL parser failed. [" << e.what() << "].");
      return nullptr;
    }
  }
  // The status stays a borrowed pointer that must outlive its use here, while the clip info is
  // copied.
  parser->jobStatus = jobStatus;
  if (targetClipInfo != nullptr) parser->targetClipInfo = *targetClipInfo;
  return parser;
}
