/*
 * Drives one whole EDL backup job per input: the bytes become the EDL text, the factory picks a
 * parser, and the handler passes the result to a recording processor in memory. The source media
 * are processed only after a successful parse, and the source EDL is updated last, since it draws
 * on the handler that both steps have filled.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "jobs/edl/EDLHandler.h"
#include "jobs/edl/EDLParserVrkEdl.h"
#include "jobs/edl/tests/RecordingNle.h"
#include "testsupport/RequestPaths.h"

// EDL texts parsed through the handler into the recording processor, then
// the source EDL updated. Every media answers as a 25i file or server clip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The parser gets a C string, so a text with an embedded zero byte would be cut short there and
  // is left out.
  if (text.find('<') == std::string::npos || std::strlen(text.c_str()) != text.size()) return 0;
  QUORVANE_JOB job;
  job.jobType = QvnJobType::kEdlBackup;
  // The input's length picks the backup mode, so the same text with one more space runs under
  // another of the values 0 to 3.
  job.edlBackupMode = static_cast<int32_t>(size % 4);
  qvn::jobedl::testing::RecordingNle nle;
  nle.selectiveProfile = "<VrkEncoder><VrkEncoderCfg><FileType>MXFOP1a</FileType></VrkEncoderCfg></VrkEncoder>";
  QUORVANE_DESTINATION dest;
  dest.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("/out/"));
  dest.nleProcessor = &nle;
  job.AddDestination(dest);
  qvn::jobedl::testing::FakeMediaInfo media;
  media.anyServerClip = qvn::jobedl::testing::FakeMediaInfo::Entry{
      qvn::jobedl::testing::FakeMediaInfo::Info(3, 1, 2, 0, 5000)};
  media.anyFile = media.anyServerClip;
  auto parser = COvxGbMetaProcEDLParser::CreateEDLParser(text.c_str(), nullptr, &job.xStatus);
  if (!parser) return 0;
  if (auto* vrk = dynamic_cast<COvxGbMetaProcEDLParser_VRKEDL*>(parser.get()))
    vrk->serverLogin = COvxGbMetaProcEDLParser_VRKEDL::ServerLogin{"vrk", "pw"};
  COvxGbMetaProcEDLHandler handler(&job, nullptr, &media);
  qvn::jobedl::testing::CountingIds ids;
  handler.idGenerator = &ids;
  if (parser->Parse(&handler, 1) == 0) {
    handler.SmartProcessSourceMediaList();
    parser->UpdateSourceEDL(&handler);
  }
  return 0;
}
