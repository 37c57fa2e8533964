#include "qvn_lib/app/SourceMediaInfo.h"

#include <filesystem>

#include "jobs/model/XStatus.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "qvn_lib/settings/Settings.h"
#include "tools/fluxbench/sourceplugins/SourcePlugins.h"
#include "transcoder/mediatool/VrkFluxbench.h"

namespace quorvane_app {

bool DescribeBySourcePlugin(const std::string& path, BitmapMediaInfo& info, CBitmapExtractor::CCodecLoader& decoders) {
  info = BitmapMediaInfo();
  info.videoCodec = qvn::sourceplugins::ChooseSourcePlugin(path).plugin;
  if (info.videoCodec.empty()) return true;
  IVideoSource* source = decoders.CreateVideoSource(info.videoCodec);
  if (source == nullptr) return false;
  struct Owner {
    IVideoSource* s;
    ~Owner() { s->SelfDelete(); }
  } owner{source};
  if (!source->Open(path.c_str(), nullptr)) return false;
  const auto system = static_cast<VrkTbx::VideoSystem>(source->GetVideoSystem());
  CTimeCode in;
  CTimeCode out;
  bool flag = false;
  const bool known = source->GetTcIn(&in, &out, &flag) == 0 && in.IsValid() && out.IsValid();
  source->Close();
  // A range the plug-in does not know leaves the grab position unresolved.
  if (!known) return true;
  info.tcIn = in.GetFieldCount();
  info.tcOut = out.GetFieldCount();
  info.system = system;
  return true;
}

bool DescribeTranscodeSource(const std::string& path, XStatusInterface& status, MediaDescription& out,
                             CBitmapExtractor::CCodecLoader& decoders) {
  std::error_code ec;
  if (std::filesystem::exists(VrkFluxbenchIPCClient::ToolFolder() / "fluxbench", ec))
    return DescribeWithMediaTool(path, status, out, qvn::Settings::GetTCExtTimeOutMs());
  if (!std::filesystem::exists(path, ec)) {
    status.SetCode(XStatus_SourceFileMissing);
    return false;
  }
  BitmapMediaInfo info;
  if (!DescribeBySourcePlugin(path, info, decoders) || info.videoCodec.empty() || info.tcIn == 0xFFFFFFFFu ||
      info.tcOut == 0xFFFFFFFFu || info.tcOut < info.tcIn) {
    status.SetCode(XStatus_MediaToolFailed);
    return false;
  }
  out = MediaDescription();
  out.type = 0;
  out.videoCodec = info.videoCodec;
  out.audioCodecs[0].clear();
  out.tcIn = info.tcIn;
  out.tcOut = info.tcOut;
  out.duration = info.tcOut - info.tcIn;
  out.videoSystem = static_cast<int>(info.system);
  return true;
}

}  // namespace quorvane_app
