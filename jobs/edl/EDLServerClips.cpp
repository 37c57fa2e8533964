#include "jobs/edl/EDLServerClips.h"

#include <memory>
#include <string>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobProcessor.h"
#include "jobs/handler/OvxJobAdapters.h"
#include "jobs/handler/ProcessorMedia.h"

namespace qvn::jobedl {

namespace {

// Connection failures are the handler's to report (6724); they must not
// become the meta job's code first.
class QuietStatus : public OvxFtpClient::IOvxStatusHolder {
 public:
  void SetCode(int code) override { last = code; }
  int last = 0;
};

}  // namespace

FileAndServerMediaInfo::ServerClipFetch OvxServerClips(COvxGbJobProcessor& processor, ServerClipFetchOptions options) {
  return [&processor, options](const SourceMedia& media, VrkMXFInfoEx& info) -> int {
    OvxProcessorContext context(processor);
    QuietStatus status;
    COvxFtpInterface::Waiter waiter;
    if (options.wait) waiter = options.wait;
    auto iface = std::make_shared<COvxFtpInterface>(context.Context(), &status, waiter);
    COvxFtpClientEx client(iface, OvxJobSettings::FromSnapshot(processor.GetHandler()->CurrentSettings()));
    if (options.prepareClient) options.prepareClient(client);
    if (!client.JobConnectToOvx(0, media.path)) return IEDLMediaInfoSource::kUnreachable;
    // The clip table is read for a job of its own, so the meta job keeps its
    // clip information.
    QUORVANE_JOB reading;
    std::string xml;
    if (!ProcessorMedia::LoadClipTableXml(reading, client, xml) || reading.xStatus.IsError())
      return IEDLMediaInfoSource::kFailed;
    VrkMXFInfoEx read;
    if (!VrkMXFInfoEx::LoadFromCClipXmlString(xml, read)) return IEDLMediaInfoSource::kFailed;
    info = read;
    return IEDLMediaInfoSource::kOk;
  };
}

}  // namespace qvn::jobedl
