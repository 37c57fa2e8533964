/*
 * Runs the media tool on a file and copies its findings into the record type the caller uses. Each
 * call makes its own QvnFluxbench, with the time-out read from the settings at that moment, so
 * calls share no tool state.
 */
#include "qvn_lib/app/MediaToolWiring.h"

#include "jobs/model/StatusHolders.h"
#include "qvn_lib/settings/Settings.h"

namespace quorvane_app {
namespace {

// A template because the two info records are unrelated types that happen to have the same field
// names.
template <typename Info>
void CopyCommon(const QvnFluxbench& tool, Info& info) {
  info.firstTimecode = tool.tcIn;
  info.duration = tool.duration;
  info.videoSystem = tool.videoSystem;
  info.audioChannels = tool.audioTrackCount;
  info.fileFormat = tool.fileTypeId;
  info.videoFormat = tool.dataTypeId;
  info.standard = tool.videoResolution;
  info.aspect = tool.aspectRatio;
  info.scan = tool.scanMode;
  for (size_t k = 0; k < 16; ++k) info.audioTypes[k] = tool.audioCodecTypes[k];
}

}  // namespace

QvnGeneric::MediaToolInfo ProgramMediaTool::GetInfos(const std::string& path, XStatusHolder& status) {
  QvnFluxbench tool(m_maker, qvn::Settings::GetTCExtTimeOutMs());
  QvnGeneric::MediaToolInfo info;
  // On failure the caller gets a default record, and the reason is in status.
  if (tool.GetInfos(path, status)) CopyCommon(tool, info);
  return info;
}

bool ProgramEdlMediaTool::GetInfos(const std::string& path, qvn::jobedl::MediaToolInfo& info) {
  QvnFluxbench tool(m_maker, qvn::Settings::GetTCExtTimeOutMs());
  CJobStatus status;
  // The status is local, so the caller learns only that it failed, and info is left untouched.
  if (!tool.GetInfos(path, status)) return false;
  CopyCommon(tool, info);
  return true;
}

bool DescribeByMediaTool(const std::string& path, BitmapMediaInfo& info) {
  // Cleared first, so a failed call leaves no values of an earlier file.
  info = BitmapMediaInfo();
  QvnFluxbench tool({}, qvn::Settings::GetTCExtTimeOutMs());
  CJobStatus status;
  if (!tool.GetInfos(path, status)) return false;
  // "none": no plug-in decodes the file.
  info.videoCodec = tool.videoCodec == "none" || tool.videoCodec == "Undefined" ? std::string() : tool.videoCodec;
  info.tcIn = tool.tcIn;
  info.tcOut = tool.tcOut;
  info.system = tool.videoSystem;
  return true;
}

}  // namespace quorvane_app
