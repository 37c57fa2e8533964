/*
 * Checks that a media path exists, runs a media tool client on it and copies the answer into the
 * object's public fields. GetInfos calls PathExists first, then Open and GetInfo on a client made
 * for that one call. The fields are written only after both returned 0, so a failed query leaves
 * the earlier values whole and gives its reason in the status code.
 */
#include "transcoder/mediatool/QvnFluxbench.h"

#include <glob.h>
#include <sys/stat.h>

#include <iomanip>
#include <sstream>

#include "jobs/model/XStatus.h"
#include "toolbox/log/Loggers.h"
#include "transcoder/mediatool/VrkFluxbench.h"

bool QvnFluxbench::PathExists(const std::string& path) {
  bool found = false;
  if (path.find_first_of("*?[") != std::string::npos) {
    // Zeroed first, so globfree is valid and gl_pathc reads 0 whatever glob returned.
    glob_t matches{};
    found = ::glob(path.c_str(), GLOB_NOSORT, nullptr, &matches) == 0 && matches.gl_pathc > 0;
    globfree(&matches);
  } else {
    struct stat st {};
    found = !path.empty() && ::stat(path.c_str(), &st) == 0;
  }
  if (!found) LOG4CXX_INFO(VrkTbx::Log::MainLog(), "path : " << path << " is not accessible");
  return found;
}

bool QvnFluxbench::GetInfos(const std::string& path, XStatusInterface& status) {
  if (!PathExists(path)) {
    status.SetCode(XStatus_SourceFileMissing);
    return false;
  }
  std::unique_ptr<VrkFluxbench> client =
      m_maker ? m_maker() : MakeVrkFluxbench(1, static_cast<int>(m_toolTimeOutMs));
  // Stays in force when the maker gives no client, so that case is reported like a failed tool.
  int r = VrkFluxbench::kToolFailed;
  VrkFluxbenchInfo info;
  if (client) {
    r = client->Open(path.c_str());
    if (r == 0) r = client->GetInfo(&info);
  }
  if (r != 0) {
    std::ostringstream hex;
    hex << std::hex << std::setw(8) << std::setfill('0') << static_cast<uint32_t>(r);
    LOG4CXX_ERROR(VrkTbx::Log::MainLog(), "FAILED to get Fluxbench return code [0x" << hex.str() << "] !!");
    status.SetCode(XStatus_MediaToolFailed);
    return false;
  }
  type = info.type;
  videoCodec = info.videoCodecName;
  for (size_t k = 0; k < 16; ++k) {
    audioCodecs[k] = info.audio[k].codecName;
    audioCodecTypes[k] = info.audio[k].codecCode;
  }
  tcIn = static_cast<uint32_t>(info.tcIn);
  duration = static_cast<uint32_t>(info.tcDuration);
  // One past the last field: tcIn 100 with duration 50 gives tcOut 150.
  tcOut = tcIn + duration;
  audioTrackCount = info.audioCount;
  videoSystem = static_cast<VrkTbx::VideoSystem>(info.systemCode);
  fileTypeId = qvn::media::MediaFileOf(info.fileTypeId);
  dataTypeId = qvn::media::VideoDataTypeOf(info.dataTypeId);
  aspectRatio = info.aspectRatio;
  videoResolution = info.videoResolution;
  scanMode = info.scanMode;
  return true;
}
