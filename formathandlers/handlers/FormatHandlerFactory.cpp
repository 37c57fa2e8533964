/*
 * Turns a path into an opened format handler, or into null with a reason in words. The path goes
 * through a fixed chain: a reader is opened, the identifier names the file and video type,
 * ChooseHandler maps that pair to a kind, MakeHandler builds it, and the handler opens the reader.
 * The identifier is one replaceable function shared by the whole process and guarded by a mutex.
 * FormatHandlerClassFor gives the same choice by name without touching a file, and an empty name
 * means no handler.
 */
#include "formathandlers/handlers/FormatHandlerFactory.h"

#include <log4cxx/logger.h>

#include <exception>
#include <memory>
#include <mutex>

#include "formathandlers/HandlerLog.h"
#include "formathandlers/handlers/avi_p2/FormatAVIHandler.h"
#include "formathandlers/handlers/avi_p2/FormatP2Handler.h"
#include "formathandlers/handlers/mxf/FormatMXFHandler.h"
#include "formathandlers/handlers/opatom/FormatOPAtomHandler.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "formathandlers/handlers/quicktime/FormatQTHandler.h"
#include "formathandlers/handlers/raw/RawHandlers.h"
#include "formathandlers/handlers/toolkit/FormatTrimlockHandler.h"
#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/identify/MediaIdentifier.h"

using qvn::media::Code;
using qvn::media::MediaFile;
using qvn::media::VideoDataType;

namespace {

std::mutex& IdentifierLock() {
  // A function-local static is built on first use, so the lock also works for calls made during
  // static initialisation elsewhere.
  static std::mutex m;
  return m;
}

// The media identifier of the readers, unless another is installed.
bool IdentifyWithReaders(const std::string& path, MediaIdentification& out) {
  VrkMediaIdentifier identifier;
  if (identifier.SetFileName(path) != 0) return false;
  MediaFileType type = MediaFile::kUnknown;
  VrkDataReader::_VideoDataType video = VideoDataType::kUnknown;
  // A type left unknown counts as a failure even when the call reports success. OUT is filled only
  // when the answer is true.
  if (identifier.Identify(&type, &video) != 0 || type == MediaFile::kUnknown) return false;
  out.mediaFileType = type;
  out.videoDataType = video;
  return true;
}

// Hands out a reference to the shared function itself, so callers hold IdentifierLock while they
// read or replace it.
MediaIdentifierFn& Identifier() {
  static MediaIdentifierFn fn = &IdentifyWithReaders;
  return fn;
}

enum class Kind { None, Vrk, Mxf, P2, Dif, Avi, QuickTime, Toolkit0, Toolkit2, OPAtom, RawImx };

// Decides from the two types alone. None means the file was identified but is not taken, which
// CreateFormatHandler reports differently from an unrecognised file.
Kind ChooseHandler(MediaFileType t, VrkDataReader::_VideoDataType v) {
  switch (t) {
    case MediaFile::kMjpeg:
    case MediaFile::kVrkImx:
    case MediaFile::kVrkDnxhd:
    case MediaFile::kVrkMpegField:
    case MediaFile::kVrkProRes:
    case MediaFile::kVrkMpegHd:
    case MediaFile::kVrkDvcPro:
    case MediaFile::kVrkAvcIntra: return Kind::Vrk;
    case MediaFile::kP2:
      // P2 lists the video types it takes, so a new one is refused until added. The AVI DV case
      // below works the other way round and lists those it refuses.
      return (v == VideoDataType::kDvcPro50 || v == VideoDataType::kDvcPro100 || v == VideoDataType::kDvcPro720p ||
              v == VideoDataType::kAvcIntra100 || v == VideoDataType::kAvcIntra50_1080i)
                 ? Kind::P2
                 : Kind::None;
    case MediaFile::kRawDv: return Kind::Dif;
    case MediaFile::kAviDv: return (v == VideoDataType::kDv25 || v == VideoDataType::kDvcPro25) ? Kind::None : Kind::Avi;
    case MediaFile::kAviImx:
    case MediaFile::kAviMatroxHd: return Kind::Avi;
    case MediaFile::kQtDv:
    case MediaFile::kQtJpg:
    case MediaFile::kQtImx:
    case MediaFile::kQtDvHd:
    case MediaFile::kQtDnxhd:
    case MediaFile::kQtRefDv:
    case MediaFile::kQtRefImx:
    case MediaFile::kQtRefDvHd:
    case MediaFile::kQtRefDnxhd:
    case MediaFile::kQtAvcIntra:
    case MediaFile::kQtRefAvcIntra:
    case MediaFile::kQtHdv: return Kind::QuickTime;
    case MediaFile::kQtProRes:
    case MediaFile::kQtRefProRes: return v == VideoDataType::kProResProxy ? Kind::None : Kind::QuickTime;
    case MediaFile::kHdXdcam:
    case MediaFile::kXdcamSxs:
    case MediaFile::kLowLatency: return Kind::Toolkit0;
    case MediaFile::kOpAtom:
    case MediaFile::kOpAtomAudio:
      // The order matters only by result: HDV goes to the toolkit, three types are refused, and
      // whatever remains, including an unknown video type, goes to the OP-Atom handler.
      if (v == VideoDataType::kHdv) return Kind::Toolkit2;
      if (v == VideoDataType::kDv25 || v == VideoDataType::kDvcPro25 || v == VideoDataType::kMpeg2) return Kind::None;
      return Kind::OPAtom;
    case MediaFile::kRawImx: return Kind::RawImx;
    default: {
      // The MXF OP1a files the IMX readers read, but Sony's DV: the readers
      // play it, no format handler takes it.
      const qvn::media::MediaFileRow* row = qvn::media::FindMediaFile(t);
      // Types with a case of their own never get here, whatever their table row says. A type
      // without a row is refused.
      if (row != nullptr && row->mxfOp1a && t != MediaFile::kSonyDv) return Kind::Mxf;
      return Kind::None;
    }
  }
}

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Vrk: return "CFormatVrkHandler";
    case Kind::Mxf: return "CFormatMXFHandler";
    case Kind::P2: return "CFormatP2Handler";
    case Kind::Dif: return "CFormatDIFHandler";
    case Kind::Avi: return "CFormatAVIHandler";
    case Kind::QuickTime: return "CFormatQTHandler";
    case Kind::Toolkit0:
    // Both toolkit kinds share one class and differ only in the first constructor argument in
    // MakeHandler. A new kind needs an entry in both switches.
    case Kind::Toolkit2: return "CFormatTrimlockHandler";
    case Kind::OPAtom: return "CFormatOPAtomHandler";
    case Kind::RawImx: return "CFormatRawIMXHandler";
    case Kind::None: break;
  }
  return "";
}

// Handlers of the kinds this build has; the others are not made.
std::unique_ptr<CFormatHandler> MakeHandler(Kind k, MediaFileType type, VrkDataReader::_VideoDataType video,
                                            int nOpenMode) {
  switch (k) {
    case Kind::Vrk: return std::make_unique<CFormatVrkHandler>(type, nOpenMode);
    case Kind::Mxf: return std::make_unique<CFormatMXFHandler>(type, nOpenMode);
    case Kind::Dif: return std::make_unique<CFormatDIFHandler>(type);
    case Kind::RawImx:
      return std::make_unique<CFormatRawIMXHandler>();
    case Kind::OPAtom: return std::make_unique<CFormatOPAtomHandler>(type);
    case Kind::Avi: return std::make_unique<CFormatAVIHandler>(video, type);
    case Kind::P2: return std::make_unique<CFormatP2Handler>(video, type);
    case Kind::QuickTime: return std::make_unique<CFormatQTHandler>(type, nOpenMode);
    case Kind::Toolkit0: return std::make_unique<CFormatTrimlockHandler>(0, type, nOpenMode);
    case Kind::Toolkit2: return std::make_unique<CFormatTrimlockHandler>(2, type, nOpenMode);
    // Kind::None ends here, and the caller turns the null into its "no format handler" reason.
    default:
      return nullptr;
  }
}

}  // namespace

void SetFormatHandlerIdentifier(MediaIdentifierFn identify) {
  std::lock_guard lock(IdentifierLock());
  // An empty function puts the readers' identifier back, so the shared one is never left empty.
  Identifier() = identify ? std::move(identify) : MediaIdentifierFn(&IdentifyWithReaders);
}

std::string FormatHandlerClassFor(MediaFileType type, VrkDataReader::_VideoDataType videoType) {
  return KindName(ChooseHandler(type, videoType));
}

CFormatHandler* CreateFormatHandler(const char* pszPath, int nOpenMode) {
  std::string reason;
  return CreateFormatHandler(pszPath, nOpenMode, reason);
}

CFormatHandler* CreateFormatHandler(const char* pszPath, int nOpenMode, std::string& reason) {
  // Cleared first so that text from an earlier call does not survive a success.
  reason.clear();
  if (pszPath == nullptr) {
    reason = "no source path";
    return nullptr;
  }
  try {
    std::string failure;
    // Opened before identification, so a file that cannot be read is reported as such and not as
    // an unknown format.
    std::unique_ptr<CVrkFileReader> reader(VrkAccessHandler::CreateFileReaderWithSettings(pszPath, 0, "", &failure));
    if (!reader) {
      reason = "the file cannot be opened for reading";
      if (!failure.empty()) reason += ": " + failure;
      return nullptr;
    }
    MediaIdentifierFn identify;
    {
      std::lock_guard lock(IdentifierLock());
      // Copied under the lock but called outside it. A slow identification therefore does not hold
      // up other threads, and an identifier installed meanwhile does not disturb this call.
      identify = Identifier();
    }
    MediaIdentification id;
    if (!identify || !identify(pszPath, id)) {
      LOG4CXX_ERROR(FormatHelperLogger(), "CreateFormatHandler (FormatHandler): file not identified [" << pszPath << "]");
      reason = "the file's format is not one the readers recognise";
      return nullptr;
    }
    // Built ahead of the handler because both refusals below quote it.
    const std::string type = GetMediaFileTypeName(id.mediaFileType) + " with " +
                             VrkDataReader::GetVideoDataTypeName(id.videoDataType) + " video (file type " +
                             std::to_string(Code(id.mediaFileType)) + ", video type " +
                             std::to_string(Code(id.videoDataType)) + ")";
    std::unique_ptr<CFormatHandler> handler = MakeHandler(ChooseHandler(id.mediaFileType, id.videoDataType),
                                                          id.mediaFileType, id.videoDataType, nOpenMode);
    if (!handler) {
      reason = "no format handler takes " + type;
      return nullptr;
    }
    // OpenSrc takes ownership of the reader even when it fails, so it is released here; keeping it
    // in the unique_ptr would free it twice.
    if (const int r = handler->OpenSrc(reader.release()); r != 0) {
      reason = "the " + FormatHandlerClassFor(id.mediaFileType, id.videoDataType) + " handler refused " + type +
               " (" + std::to_string(r) + ")";
      // Read before the return, which destroys the refused handler and its text with it.
      if (!handler->OpenFailure().empty()) reason += ": " + handler->OpenFailure();
      return nullptr;
    }
    // From here the caller owns the handler and has to delete it.
    return handler.release();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), "CreateFormatHandler (FormatHandler): " << e.what() << " [" << pszPath << "]");
    // The unique_ptrs have already freed what they still held, so an exception leaves the caller
    // only null and this text.
    reason = e.what();
    return nullptr;
  }
}

CFormatHandler* CreateFormatHandlerFromPath(const char* pszPath, bool bAllElements) {
  return CreateFormatHandler(pszPath, bAllElements ? 1 : 0);
}
