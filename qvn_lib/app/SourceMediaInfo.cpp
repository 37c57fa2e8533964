#include "qvn_lib/app/SourceMediaInfo.h"

#include <cmath>

#include "toolbox/timecode/VideoSystemTable.h"
#include "tools/fluxbench/sourceplugins/SourcePlugins.h"

namespace quorvane_app {

bool DescribeBySourcePlugin(const std::string& path, BitmapMediaInfo& info) {
  info = BitmapMediaInfo();
  info.videoCodec = qvn::sourceplugins::ChooseSourcePlugin(path).plugin;
  if (info.videoCodec.empty()) return true;
  IVideoSource* source = CBitmapExtractor::CCodecLoader::Get().CreateVideoSource(info.videoCodec);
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
  if (source->GetTcIn(&in, &out, &flag) != 0 || in == CTimeCode() || out == CTimeCode()) {
    // A plug-in that does not know its range: its first frame and its duration.
    in = CTimeCode();
    out = CTimeCode();
    const double fieldSeconds = TcGetFieldDuration(system);
    if (source->GotoStart(&in) == 0 && in != CTimeCode() && fieldSeconds > 0) {
      out = in;
      out.AddFields(static_cast<int32_t>(std::lround(source->GetDuration() / 1000.0 / fieldSeconds)));
    }
  }
  source->Close();
  if (in == CTimeCode() || out == CTimeCode()) return true;
  info.tcIn = in.GetFieldCount();
  info.tcOut = out.GetFieldCount();
  info.system = system;
  return true;
}

}  // namespace quorvane_app
