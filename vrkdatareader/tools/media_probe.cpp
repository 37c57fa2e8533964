// media_probe PATH...
// Opens each path through the reader factory and prints one line:
//   type=<code> <name> video=<code> <name> in=<n> out=<n> system=<n>
// A path no reader opens prints "error=<code>" in place of in, out and system. The exit status
// is 0 when every path opened, 1 otherwise, 2 without a path.

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/logger.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/factory/ReaderFactory.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: media_probe PATH...\n");
    return 2;
  }
  // Reader logs stay out of the output unless asked for.
  if (!std::getenv("MEDIA_PROBE_LOG")) log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  else log4cxx::BasicConfigurator::configure();
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    VrkDataReader::MediaInfo info;
    info.path = argv[i];
    info.errorCode = 1;
    auto reader = VrkDataReader::CreateDataReader(info, VrkDataReader::kDataKindVideo, "");
    std::printf("type=%d %s video=%d %s", qvn::media::Code(info.mediaFileType),
                GetMediaFileTypeName(info.mediaFileType).c_str(), qvn::media::Code(info.videoDataType),
                VrkDataReader::GetVideoDataTypeName(info.videoDataType).c_str());
    if (!reader) {
      std::printf(" error=%d\n", info.errorCode);
      status = 1;
      continue;
    }
    uint32_t in = 0, out = 0;
    int32_t system = 0;
    reader->GetInOut(&in, &out, &system);
    std::printf(" in=%u out=%u system=%d\n", in, out, system);
  }
  return status;
}
