#pragma once

// The media tool as the job side uses it: the tool program run on a file
// (QvnFluxbench) behind the interfaces of the metadata jobs, the EDL handler
// and the bitmap grabs.

#include <memory>
#include <string>

#include "jobs/edl/EDLHandler.h"
#include "jobs/processors/generic/GenericProcessor.h"
#include "transcoder/grabs/BitmapExtractor.h"
#include "transcoder/mediatool/QvnFluxbench.h"

namespace quorvane_app {

class ProgramMediaTool : public QvnGeneric::IMediaTool {
 public:
  explicit ProgramMediaTool(QvnFluxbench::ClientMaker maker = {}) : m_maker(std::move(maker)) {}
  QvnGeneric::MediaToolInfo GetInfos(const std::string& path, XStatusHolder& status) override;

 private:
  QvnFluxbench::ClientMaker m_maker;
};

class ProgramEdlMediaTool : public qvn::jobedl::IMediaTool {
 public:
  explicit ProgramEdlMediaTool(QvnFluxbench::ClientMaker maker = {}) : m_maker(std::move(maker)) {}
  bool GetInfos(const std::string& path, qvn::jobedl::MediaToolInfo& info) override;

 private:
  QvnFluxbench::ClientMaker m_maker;
};

// A grab's source as the tool tells it: the video source plug-in (empty when
// no plug-in decodes the file), its first and end fields and video system.
// False when the tool cannot describe the file.
bool DescribeByMediaTool(const std::string& path, BitmapMediaInfo& info);

}  // namespace quorvane_app
