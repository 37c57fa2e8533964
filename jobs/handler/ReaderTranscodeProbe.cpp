#include "jobs/handler/ReaderTranscodeProbe.h"

#include <string>

#include "jobs/model/QvnJob.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/factory/ReaderFactory.h"

using qvn::media::MediaFile;

namespace {

bool EndsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

class CReaderTranscodeProbe : public ITranscodeSourceProbe {
 public:
  // An Ovx clip or train reached over FTP.
  bool IsOvxFtpClipPath(const std::string& path) override {
    return VrkDataReader::IsOvxFtpClipUrl(path.c_str()) && (EndsWith(path, ".CLP") || EndsWith(path, ".TRN"));
  }

  // Clip descriptions do not name their essence type here yet, so the file
  // at the source path tells it.
  std::optional<qvn::media::VideoDataType> VideoDataType(const QUORVANE_JOB& job) override {
    const std::string path = job.source.path.GetLocalPath();
    if (path.empty()) return std::nullopt;
    qvn::media::VideoDataType video = qvn::media::VideoDataType::kUnknown;
    const MediaFileType type = VrkDataReader::IdentifyMediaFileType(path.c_str(), &video);
    // No format handler reads Ovx clips through the gateway: they are never
    // rewrapped, whatever their codec, but played by a source plug-in.
    if (type == MediaFile::kUnknown || qvn::media::IsGatewayClip(type)) return std::nullopt;
    return video;
  }

  // HDV can be rewrapped when its reader says 2 in the last field of its
  // video information.
  bool IsRewrappableHdv(const std::string& path) override {
    VrkDataReader::MediaInfo info;
    info.path = path;
    const auto reader = VrkDataReader::CreateDataReader(info, 1, "");
    if (!reader) return false;
    VrkDataReader::VideoInfo video;
    return reader->GetVideoInfo(&video) && video.fieldLayout == 2;
  }
};

}  // namespace

std::shared_ptr<ITranscodeSourceProbe> MakeReaderTranscodeProbe() { return std::make_shared<CReaderTranscodeProbe>(); }
