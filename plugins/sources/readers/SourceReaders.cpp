#include "plugins/sources/readers/SourceReaders.h"

#include <dlfcn.h>

#include <cstring>

#include "mediavocab/codec/MediaRegistry.h"
#include "plugins/sources/framework/SourceLog.h"
#include "vrkdatareader/factory/FileReaderTable.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/identify/MediaIdentifier.h"
#include "vrkdatareader/ovx/OvxClipLink.h"
#include "vrkdatareader/ovxftp/OvxFTPCodecFrameReader.h"
#include "vrkdatareader/ovxftp/OvxFtpClipUrl.h"

using qvn::media::MediaFile;
using qvn::media::VideoDataType;

namespace qvn::sources {
namespace {

using ReaderPtr = std::shared_ptr<CVrkDataReader>;

// The FTP URL of a server clip: an FTP clip URL as it is, a clip address
// carrying the server's FTP login as the clip's place on that server; else
// empty.
std::string ServerClipUrl(const std::string& path) {
  if (VrkDataReader::IsOvxFtpClipUrl(path.c_str())) return path;
  std::string address;
  if (!IsOvxClipAddress(path) || !FtpAddressOfClipLink(path, address)) return {};
  return "ftp://" + address;
}

// An initialised gateway reader for INFO through the program's entry; null
// without the entry (logged) or when the reader does not open.
ReaderPtr OpenGatewayReader(const VrkDataReader::MediaInfo& info, int32_t kind) {
  const OpenGatewayReaderFn open = FindGatewayReaderEntry();
  if (open == nullptr) {
    LOG4CXX_ERROR(SourceLogger(), "Ovx clip " << LoggedMedia(info.path) << " (file type " << info.mediaFileType
                                              << ") cannot be read: this process has no gateway reader ("
                                              << kOpenGatewayReaderSymbol << " not found); gateway clips are read "
                                              << "only inside the program");
    return nullptr;
  }
  VrkDataReader::MediaInfo request = info;
  CVrkDataReader* reader = open(&request, kind);
  if (reader == nullptr) {
    LOG4CXX_ERROR(SourceLogger(), "Ovx clip " << LoggedMedia(info.path) << ": no gateway reader opened (error "
                                              << request.errorCode << ")");
    return nullptr;
  }
  return ReaderPtr(reader);
}

// The video kind the gateway gives the clip of PATH (a gateway clip); 0 without
// the gateway entry or an answer.
VideoDataType GatewayVideoKind(const std::string& path, MediaFileType type) {
  const OpenGatewayReaderFn open = FindGatewayReaderEntry();
  if (open == nullptr) return VideoDataType::kUnknown;
  VrkDataReader::MediaInfo info;
  info.path = path;
  info.mediaFileType = type;
  const ReaderPtr reader(open(&info, VrkDataReader::kDataKindVideo));
  VrkDataReader::VideoInfo video;
  return reader && reader->GetVideoInfo(&video) ? video.videoDataType : VideoDataType::kUnknown;
}

}  // namespace

OpenGatewayReaderFn FindGatewayReaderEntry() {
  // The program's own symbols are in the global scope; a plug-in's are not.
  return reinterpret_cast<OpenGatewayReaderFn>(dlsym(RTLD_DEFAULT, kOpenGatewayReaderSymbol));
}

uint32_t ReaderFlagsForOptions(const char* options) {
  uint32_t flags = CVrkDataReader::kInitialFlags | kReaderSuperMotion;
  if (options == nullptr) return flags;
  if (std::strstr(options, "-NoSM") != nullptr) flags &= ~kReaderSuperMotion;
  if (std::strstr(options, "-ForceLegacy") != nullptr) flags |= kReaderForceLegacy;
  return flags;
}

MediaFileType IdentifySourceFile(const std::string& path, VideoDataType* videoKind) {
  VideoDataType local = VideoDataType::kUnknown;
  VideoDataType* kind = videoKind != nullptr ? videoKind : &local;
  *kind = VideoDataType::kUnknown;
  // Server clips are told by their address, not by their bytes: through the
  // gateway where the process has it, else over FTP when the address
  // carries the server's login.
  if (IsOvxClipAddress(path)) {
    if (FindGatewayReaderEntry() == nullptr)
      return ServerClipUrl(path).empty() ? MediaFile::kOvxLink : MediaFile::kOvxFtp;
    *kind = GatewayVideoKind(path, MediaFile::kOvxLink);
    return MediaFile::kOvxLink;
  }
  if (!ServerClipUrl(path).empty()) return MediaFile::kOvxFtp;
  VrkMediaIdentifier identifier;
  identifier.SetFileName(path);
  MediaFileType type = MediaFile::kUnknown;
  if (identifier.Identify(&type, kind) != 0) return MediaFile::kUnknown;
  // A clip-link file that does not describe its clip: the gateway does.
  if (type == MediaFile::kOvxXmlLink && *kind == VideoDataType::kUnknown) *kind = GatewayVideoKind(path, MediaFile::kOvxXmlLink);
  return type;
}

ReaderPtr NewSourceReader(const VrkDataReader::MediaInfo& info, int32_t kind, CVrkFileReader* file,
                          const std::string& name) {
  // Gateway clips and server clips are no files: OpenSourceReader makes theirs.
  if (qvn::media::IsGatewayClip(info.mediaFileType) || info.mediaFileType == MediaFile::kOvxFtp) return nullptr;
  bool unsupported = false;
  return VrkDataReader::FileReaderOfType(info, kind, file, name, false, &unsupported);
}

ReaderPtr OpenSourceReader(const VrkDataReader::MediaInfo& info, int32_t kind, const std::string& name) {
  if (qvn::media::IsGatewayClip(info.mediaFileType))
    return OpenGatewayReader(info, kind);  // the gateway readers take no name
  if (info.mediaFileType == MediaFile::kOvxFtp) {
    // The server-clip reader opens the clip itself, on its URL; in the
    // codec's frame form a DNxHD frame's two field units come joined and a
    // DVCPRO frame in the standard DIF layout.
    const std::string url = ServerClipUrl(info.path);
    if (url.empty()) return nullptr;
    std::shared_ptr<COvxFTPDataReader> clip = kind == 2 ? std::make_shared<COvxFTPCodecFrameReader>(url)
                                                        : std::make_shared<COvxFTPDataReader>(1, url);
    clip->SetFlags(info.flags);
    if (clip->Initialize(std::string()) != 0) return nullptr;
    return clip;
  }
  CVrkFileReader* file = VrkAccessHandler::CreateFileReaderWithSettings(info.path.c_str(), 0, name);
  if (file == nullptr) return nullptr;
  ReaderPtr reader = NewSourceReader(info, kind, file, name);
  if (!reader) {
    delete file;
    return nullptr;
  }
  reader->SetFlags(info.flags);
  if (reader->Open(file, 1) != 0) return nullptr;  // the reader owns the file reader
  return reader;
}

}  // namespace qvn::sources
