// Reads arbitrary text as a Vrk EDL document with the recording handler.
// Reading never throws and never reports success; a failure carries one of
// the reader's codes; text that is no EDL makes no handler call. The size its
// sources are in is one of the picture formats a clip tells, or the edit's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mmemixer/editreaders/VrkEdlParser.h"
#include "mmemixer/editreaders/tests/RecordingEditHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CRecordingEditHandler handler(1);
  CVrkEdlParser parser(qvn::media::EditPictureFormatOf(static_cast<int32_t>(size % 6)), &handler);
  if (parser.ParseXML(text)) std::abort();
  if (parser.m_error != 0 && parser.m_error != 10 && parser.m_error != 11 && parser.m_error != 15) std::abort();
  if (text.find("edl") == std::string::npos && !handler.calls.empty()) std::abort();
  if (parser.m_error == 0 && !parser.m_errorText.empty()) std::abort();
  using qvn::media::EditPictureFormat;
  switch (CVrkEdlParser::SourcesTargetFormat(text.empty() ? std::string(" ") : text, nullptr)) {
    case EditPictureFormat::kAsEdit:
    case EditPictureFormat::kSd:
    case EditPictureFormat::kHd1080i:
    case EditPictureFormat::kHd720p:
    case EditPictureFormat::kHd1080p:
      break;
    default:
      std::abort();
  }
  return 0;
}
