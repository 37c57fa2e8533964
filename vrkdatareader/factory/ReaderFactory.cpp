#include "vrkdatareader/factory/ReaderFactory.h"

#include <log4cxx/logger.h>

#include <cctype>
#include <cstdio>
#include <typeinfo>
#include <utility>

#include "mediavocab/codec/MediaRegistry.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "vrkdatareader/factory/FileReaderTable.h"
#include "vrkdatareader/identify/MediaIdentifier.h"
#include "vrkdatareader/ovx/OvxClipLink.h"
// Built with QVN_READER_FACTORY_FILES_ONLY the factory makes no gateway
// reader (types 37, 38 and 41 are refused): the gateway readers bring the
// gateway client and its protobuf messages, which a library loaded into a
// program that registers them too must not carry.
#if !QVN_READER_FACTORY_FILES_ONLY
#include "vrkdatareader/ovx/OvxAudioReader.h"
#include "vrkdatareader/ovx/OvxDataReader.h"
#include "vrkdatareader/ovx/OvxVideoReader.h"
#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"
#endif

using qvn::media::Code;
using qvn::media::MediaFile;
using qvn::media::VideoDataType;

namespace VrkDataReader {

namespace {

using ReaderPtr = std::shared_ptr<CVrkDataReader>;

#if !QVN_READER_FACTORY_FILES_ONLY
VideoDataType ProbeOvxLink(const std::string& path) {
  COvxDataReader reader(path, MediaFile::kOvxXmlLink);
  VrkDataReader::VideoInfo info;
  if (reader.Initialize(1) == 0 && reader.GetVideoInfo(&info)) return info.videoDataType;
  return VideoDataType::kUnknown;
}

// Every program that makes readers through the factory identifies links fully.
[[maybe_unused]] const bool kOvxLinkProbeInstalled = (SetOvxLinkProbe(&ProbeOvxLink), true);
#endif

[[maybe_unused]] bool IsOneOf(VideoDataType v, std::initializer_list<VideoDataType> list) {
  for (VideoDataType x : list)
    if (x == v) return true;
  return false;
}

// Steps 2 to 6 of a request whose type is known.
ReaderPtr OpenKnownType(MediaInfo& info, int32_t kind, const std::string& name) {
  const MediaFileType type = info.mediaFileType;
  if (qvn::media::IsGatewayClip(type)) return CreateOvxGwDataReader(info, kind, name);
  if (type == MediaFile::kOvxFtp) {
#if QVN_READER_FACTORY_FILES_ONLY
    LOG4CXX_ERROR(VrkReaderLogger(), "*** FAILED to create DataReader - server clips are not read here");
    info.errorCode = 2;
    return nullptr;
#else
    if (kind != 1) return nullptr;
    // Made on the clip's URL, the reader opens the clip itself; a reader
    // handed out unopened would answer no limits and no data.
    auto clip = std::make_shared<COvxFTPDataReader>(1, info.path);
    clip->SetFlags(info.flags);
    if (const int32_t r = clip->Initialize(std::string()); r != 0) {
      LOG4CXX_ERROR(VrkReaderLogger(), "*** ERROR \tpDataReader->Open() returned " << r);
      info.errorCode = 3;
      return nullptr;
    }
    return clip;
#endif
  }
  CVrkFileReader* pFile = VrkAccessHandler::CreateFileReaderWithSettings(info.path.c_str(), 0, name);
  if (!pFile) return nullptr;
  ReaderPtr reader = CreateFileDataReader(info, kind, pFile, name);
  if (!reader) {
    LOG4CXX_ERROR(VrkReaderLogger(), "*** FAILED to Allocate DataReader");
    delete pFile;
    return nullptr;
  }
  reader->SetFlags(info.flags);
  if (reader->Open(pFile, 1) != 0) {
    info.errorCode = 4;
    return nullptr;
  }
  return reader;
}

}  // namespace

ReaderPtr CreateFileDataReader(MediaInfo& info, int32_t nDataKind, CVrkFileReader* pFileReader, std::string sName) {
  LOG4CXX_DEBUG(VrkReaderLogger(), "CreateFileDataReader:  MediaFileType=" << info.mediaFileType << ", MediaVideoType="
                                                                          << info.videoDataType
                                                                          << ", DType=" << nDataKind);
  if (info.mediaFileType == MediaFile::kOvxFtp) {
#if QVN_READER_FACTORY_FILES_ONLY
    return nullptr;
#else
    // The server-clip reader is made on the clip's URL.
    if (nDataKind != 1) return nullptr;
    ReaderPtr clip = std::make_shared<COvxFTPDataReader>(1, info.path);
    clip->SetFlags(info.flags);
    return clip;
#endif
  }
  bool unsupported = false;
  ReaderPtr reader = FileReaderOfType(info, nDataKind, pFileReader, sName, true, &unsupported);
  if (unsupported) {
    LOG4CXX_ERROR(VrkReaderLogger(), "*** FAILED to create DataReader - UNSUPORTED FileType");
    info.errorCode = 2;
    return nullptr;
  }
  if (reader) reader->SetFlags(info.flags);
  return reader;
}

ReaderPtr CreateOvxGwDataReader(MediaInfo& info, int32_t nDataKind, std::string sName) {
  (void)sName;  // the gateway readers take no name
  return ReaderPtr(OpenOvxGwDataReader(info, nDataKind));
}

std::unique_ptr<CVrkDataReader> OpenOvxGwDataReader(MediaInfo& info, int32_t nDataKind) {
#if QVN_READER_FACTORY_FILES_ONLY
  (void)nDataKind;
  LOG4CXX_ERROR(VrkReaderLogger(), "*** FAILED to create DataReader - gateway clips are not read here");
  info.errorCode = 2;
  return nullptr;
#else
  const VideoDataType video = info.videoDataType;
  const MediaFileType type = info.mediaFileType;
  std::unique_ptr<COvxDataReader> reader;
  if (nDataKind == 3) {
    if (video == VideoDataType::kHdv)
      reader = std::make_unique<COvxXDCamAudioReader>(info.path, type);
    else
      reader = std::make_unique<COvxAudioReader>(info.path, type);
  } else if (nDataKind == 2) {
    if (IsOneOf(video, {VideoDataType::kDvcPro50, VideoDataType::kDvcPro100, VideoDataType::kDvcPro720p}))
      reader = std::make_unique<COvxDVCProVideoReader>(info.path, type);
    else if (video == VideoDataType::kHdv)
      reader = std::make_unique<COvxXDCamVideoReader>(info.path, type);
    else if (IsOneOf(video, {VideoDataType::kDnxhd, VideoDataType::kDnxhdHigh, VideoDataType::kDnxhd10}))
      reader = std::make_unique<COvxDNxHDVideoReader>(info.path, type);
    else if (IsOneOf(video, {VideoDataType::kProRes, VideoDataType::kProResHigh, VideoDataType::kProResLt}))
      reader = std::make_unique<COvxProResVideoReader>(info.path, type);
    else if (IsOneOf(video, {VideoDataType::kAvcIntra100, VideoDataType::kAvcIntra50_1080i,
                             VideoDataType::kXavcIntra50, VideoDataType::kXavcIntra100}))
      reader = std::make_unique<COvxAVCVideoReader>(info.path, type);
    else
      return nullptr;
  } else {
    reader = std::make_unique<COvxVideoReader>(info.path, type);
  }
  if (info.gatewayTimeoutMs) reader->SetGatewayTimeout(*info.gatewayTimeoutMs);
  // The request's own flags (a source's super-motion switch among them) are
  // read as the reader initialises.
  reader->SetFlags(info.flags);
  const int32_t r = reader->Initialize(1);
  if (r != 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), "*** ERROR \tpDataReader->Open() returned " << r);
    info.errorCode = 3;
    return nullptr;
  }
  return reader;
#endif
}

ReaderPtr CreateDataReaderFromIdentifier(VrkMediaIdentifier& identifier, MediaInfo& info, int32_t nDataKind,
                                         std::string sName) {
  auto context = AsDataReaderContext(identifier.GetContextReader());
  const ReaderPtr& held = context ? context->Reader() : nullptr;
  if (held && sName.empty() && info.flags == CVrkDataReader::kInitialFlags && held->GetDataKind() == nDataKind &&
      held->FileReaderPtr()) {
    bool unsupported = false;
    ReaderPtr wanted = FileReaderOfType(info, nDataKind, nullptr, sName, false, &unsupported);
    const CVrkDataReader* wantedClass = wanted.get();
    const CVrkDataReader* heldClass = held.get();
    if (wantedClass && typeid(*wantedClass) == typeid(*heldClass) && held->GoToDataStart() == 0) {
      identifier.KeepFileForReaders();
      return context->TakeReader();
    }
  }
  return OpenKnownType(info, nDataKind, sName);
}

ReaderPtr CreateDataReader(MediaInfo& info, int32_t nDataKind, std::string sName) {
  if (info.mediaFileType == MediaFile::kUnknown) {
    const char* path = info.path.c_str();
    if (!IsOvxClipAddress(info.path) && !IsOvxFtpClipUrl(path)) {
      VrkMediaIdentifier identifier;
      identifier.SetFileName(info.path);
      MediaFileType type = MediaFile::kUnknown;
      _VideoDataType video = info.videoDataType;
      info.mediaFileType = identifier.Identify(&type, &video) == 0 ? type : MediaFile::kUnknown;
      info.videoDataType = video;
      if (info.mediaFileType == MediaFile::kUnknown) {
        LOG4CXX_ERROR(VrkReaderLogger(), "*** FAILED to create DataReader - UNKNOWN FileType");
        info.errorCode = 1;
        return nullptr;
      }
      return CreateDataReaderFromIdentifier(identifier, info, nDataKind, std::move(sName));
    }
    info.mediaFileType = IdentifyMediaFileType(path, &info.videoDataType);
  }
  return OpenKnownType(info, nDataKind, sName);
}

ReaderPtr CreateDataReaderFromPath(const char* pszPath, MediaFileType nMediaFileType, VideoDataType nVideoDataType,
                                   int32_t nDataKind, std::string sName, int32_t* pnErrorCode) {
  MediaInfo info;
  info.path = pszPath ? pszPath : "";
  info.mediaFileType = nMediaFileType;
  info.videoDataType = nVideoDataType;
  info.flags = CVrkDataReader::kInitialFlags;
  info.errorCode = 1;
  ReaderPtr reader = CreateDataReader(info, nDataKind, std::move(sName));
  if (pnErrorCode) *pnErrorCode = info.errorCode;
  return reader;
}

MediaFileType IdentifyMediaFileType(const char* pszPath, VideoDataType* pnVideoDataType) {
  if (!pszPath) {
    if (pnVideoDataType) *pnVideoDataType = VideoDataType::kUnknown;
    return MediaFile::kUnknown;
  }
  if (IsOvxClipAddress(pszPath)) {
#if !QVN_READER_FACTORY_FILES_ONLY
    if (pnVideoDataType) {
      COvxDataReader reader(pszPath, MediaFile::kOvxLink, 1);
      VrkDataReader::VideoInfo v;
      if (reader.Initialize(1) == 0 && reader.GetVideoInfo(&v)) *pnVideoDataType = v.videoDataType;
    }
#endif
    return MediaFile::kOvxLink;
  }
  if (IsOvxFtpClipUrl(pszPath)) return MediaFile::kOvxFtp;
  VrkMediaIdentifier identifier;
  identifier.SetFileName(pszPath);
  MediaFileType type = MediaFile::kUnknown;
  _VideoDataType local = VideoDataType::kUnknown;
  return identifier.Identify(&type, pnVideoDataType ? pnVideoDataType : &local) == 0 ? type : MediaFile::kUnknown;
}

}  // namespace VrkDataReader
