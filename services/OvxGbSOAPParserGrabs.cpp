#include "ftp/jobio/FileNameText.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"
#include "services/RequestText.h"

namespace jobsv2 {

void COvxGbSOAPParser::ProcessGrabDestinations(const job::qvn__GrabJob& grab, QUORVANE_JOB& job,
                                               const QUORVANE_DESTINATION& templ) {
  if ((grab.Media == nullptr) == (grab.MultipleMedia == nullptr))
    throw ParsingError(XStatus_InvalidRequestValue, "Medias",
                       "for grabs, one and only one of those tags must be specified : Media, MultipleMedias");
  if (grab.Media != nullptr) {
    QUORVANE_DESTINATION dest(templ);
    AddGrabDestination(grab.Media->filename, dest, job, grab.Media->path);
    return;
  }
  for (const job::entities__ComplexMediaDestGrab* media : grab.MultipleMedia->Media) {
    if (media == nullptr) continue;
    QUORVANE_DESTINATION dest;
    if (const auto* views = dynamic_cast<const job::entities__Media3DDestGrab*>(media)) {
      dest.view3D = 2;
      if (views->Views3D != nullptr && *views->Views3D == job::entities__Views3D__Left) dest.view3D = 0;
      if (views->Views3D != nullptr && *views->Views3D == job::entities__Views3D__Right) dest.view3D = 1;
    } else if (const auto* multi = dynamic_cast<const job::entities__MultiViewMediaDestGrab*>(media)) {
      if (multi->ViewSelection != nullptr)
        dest.viewIndex = *multi->ViewSelection == job::entities__ViewSelection__View2 ? 1 : 0;
    } else {
      throw ParsingError(XStatus_UpdateNotAllowed, "ComplexMediaDestGrab", "");
    }
    AddGrabDestination(media->filename, dest, job, media->path);
  }
}

void COvxGbSOAPParser::AddGrabDestination(const std::string* fileName, QUORVANE_DESTINATION& dest, QUORVANE_JOB& job,
                                          const std::string& folder) {
  dest.bDestIsClip = false;
  dest.qzlId.clear();
  std::string path = folder;
  NormaliseFolderPath(path);
  std::string mask;
  SplitFileNameFolder(path, fileName, mask);
  const qvn::platform::RequestPath confined = RequestFilePath(path, "Media/@path");
  dest.szPath = CDestPath(confined);
  dest.szMediaPath = CDestMediaPath(confined);
  dest.szFileNameFormat = mask;
  if (dest.szFileNameFormat.empty()) {
    if (job.source.code != kSourceCodeGrabOfClip && job.source.code != kSourceCodeGrabOfFile)
      throw ParsingError("Job has invalid JobTypeOriginal value for a Grabfield job");
    dest.szFileNameFormat = qvn::jobio::GetDefaultDestinationNameMask(4);
  }
  job.AddDestination(dest);
}

}  // namespace jobsv2
