#include "qvn_lib/app/SourceMediaInfo.h"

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
  const bool known = source->GetTcIn(&in, &out, &flag) == 0 && in.IsValid() && out.IsValid();
  source->Close();
  // A range the plug-in does not know leaves the grab position unresolved.
  if (!known) return true;
  info.tcIn = in.GetFieldCount();
  info.tcOut = out.GetFieldCount();
  info.system = system;
  return true;
}

}  // namespace quorvane_app
