// Reads arbitrary text as a Vrk EDL document with the recording handler.
// Reading never throws and never reports success; a failure carries one of
// the reader's codes; text that is no EDL makes no handler call. The size its
// sources are in is one of the target formats, or 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mmemixer/editreaders/VrkEdlParser.h"
#include "mmemixer/editreaders/tests/RecordingEditHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CRecordingEditHandler handler(1);
  CVrkEdlParser parser(static_cast<int>(size % 6), &handler);
  if (parser.ParseXML(text)) std::abort();
  if (parser.m_error != 0 && parser.m_error != 10 && parser.m_error != 11 && parser.m_error != 15) std::abort();
  if (text.find("edl") == std::string::npos && !handler.calls.empty()) std::abort();
  if (parser.m_error == 0 && !parser.m_errorText.empty()) std::abort();
  const int sources = CVrkEdlParser::SourcesTargetFormat(text.empty() ? std::string(" ") : text, nullptr);
  if (sources < 0 || sources > 5 || sources == 2) std::abort();
  return 0;
}
