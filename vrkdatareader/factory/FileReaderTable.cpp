/*
 * Maps a media file type and a numeric kind to a newly made reader object, handed to the caller as
 * a shared pointer. One switch decides: kind 3 leads to the audio readers and kind 1 to the video
 * readers, while some types also serve kind 2 or 4 or hand the kind on to the reader. Types
 * without a case of their own fall to the media registry. A null result has two meanings, which
 * the unsupported flag tells apart.
 */
#include "vrkdatareader/factory/FileReaderTable.h"

#include <cstdio>

#include "mediavocab/codec/MediaRegistry.h"
#include "vrkdatareader/Vrk_QuickTime/P2ProxyVideoReader.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"
#include "vrkdatareader/Vrk_QuickTime/QTH264DataReader.h"
#include "vrkdatareader/dif/DVDataReader.h"
#include "vrkdatareader/dif/RawIMXDataReader.h"
#include "vrkdatareader/dif/SDIDataReader.h"
#include "vrkdatareader/mxf/IMXReaders.h"
#include "vrkdatareader/opatom/OPAtomReaders.h"
#include "vrkdatareader/p2/P2Readers.h"
#include "vrkdatareader/proxy/IMXProxyReaders.h"
#include "vrkdatareader/proxy/MPEG4Op1aReaders.h"
#include "vrkdatareader/proxy/MXFMPAudioReader.h"
#include "vrkdatareader/proxy/QTProxyReaders.h"
#include "vrkdatareader/riff/AVIDataReader.h"
#include "vrkdatareader/riff/WaveDataReader.h"
#include "vrkdatareader/tarro/TarroAudioReader.h"
#include "vrkdatareader/tarro/TarroCodecReaders.h"
#include "vrkdatareader/tarro/TarroVideoReader.h"
#include "vrkdatareader/toolkit/MXFReaderTrimlock.h"

using qvn::media::Code;
using qvn::media::MediaFile;
using qvn::media::VideoDataType;

namespace VrkDataReader {

// pUnsupported is written without a check and must point to a bool. pFileReader may be null: it is
// used for one type only, and is otherwise ignored. A null return with the flag false means that
// the type is known but gives no reader here, either for this kind or because opening failed.
std::shared_ptr<CVrkDataReader> FileReaderOfType(const MediaInfo& info, int32_t kind, CVrkFileReader* pFileReader,
                                                 const std::string& name, bool bLog, bool* pUnsupported) {
  const MediaFileType type = info.mediaFileType;
  const VideoDataType video = info.videoDataType;
  *pUnsupported = false;
  switch (type) {
    case MediaFile::kWave: return kind == 3 ? std::make_shared<CWaveDataReader>(name) : nullptr;
    case MediaFile::kMjpeg:
    case MediaFile::kVrkImx:
    case MediaFile::kVrkMpegField:
    case MediaFile::kVrkMpegHd:
      // Only kind 3 is singled out, so kinds 1, 2 and 4 all get the video reader.
      if (kind == 3) return std::make_shared<CTarroAudioReader>(name);
      return std::make_shared<CTarroVideoReader>(name);
    case MediaFile::kP2:
      if (kind == 4) return std::make_shared<CP2XMLVideoReader>(name);
      // Kind 1 needs the caller's file reader, since the path in info names an XML file and the
      // picture data is in another file that the XML points to. Without a file reader the result
      // is null.
      if (kind == 1 && pFileReader) {
        CP2XMLParser parser;
        if (parser.OpenXmlFile(info.path) != 0) return nullptr;
        // On success the caller's file reader is left open on the video file, a side effect no
        // other case has. The path belongs to the local parser, so it has to be used before this
        // block ends.
        if (pFileReader->OpenFile(parser.videoPath.c_str(), 0) != 0) return nullptr;
        return std::make_shared<CP2VideoReader>(name);
      }
      return nullptr;
    case MediaFile::kP2Video:
    case MediaFile::kDnxhdVideo: return kind == 1 ? std::make_shared<CP2VideoReader>(name) : nullptr;
    case MediaFile::kP2Audio: return kind == 3 ? std::make_shared<CP2AudioReader>(name) : nullptr;
    case MediaFile::kRawDv:
      if (kind == 1) return std::make_shared<CDVVideoReader>(name);
      if (kind == 3) return std::make_shared<CDVAudioReader>(name);
      return nullptr;
    case MediaFile::kSdi:
      if (kind == 1) return std::make_shared<CSDIVideoReader>(name);
      if (kind == 3) return std::make_shared<CSDIAudioReader>(name);
      return nullptr;
    case MediaFile::kImxProxy:
      if (kind == 1) return std::make_shared<CIMXProxyVideoReader>(name);
      if (kind == 3) return std::make_shared<CIMXProxyAudioReader>(name);
      return nullptr;
    case MediaFile::kP2Proxy:
      if (kind == 1) return std::make_shared<CP2ProxyVideoReader>(name);
      if (kind == 3) return std::make_shared<CP2ProxyAudioReader>(name);
      return nullptr;
    case MediaFile::kAviDv:
    case MediaFile::kAviImx:
    // The kind is passed on unchecked, so this case returns a reader whatever the kind is.
    case MediaFile::kAviMatroxHd: return std::make_shared<CAVIDataReader>(kind, name);
    case MediaFile::kMxfMpegEs:
      if (kind == 1) {
        // The container type alone doesn't settle the video reader: MPEG-2 data goes to the
        // Trimlock reader, and any other data type to the IMX one.
        if (video == VideoDataType::kMpeg2) return std::make_shared<CMXFVideoReaderTrimlock>(0, name);
        return std::make_shared<CIMXVideoReader>(name);
      }
      if (kind == 3) return std::make_shared<CMXFAudioReaderTrimlock>(name);
      return nullptr;
    // The kind isn't looked at here; every request gets the audio reader.
    case MediaFile::kMxfMpegAudioEs: return std::make_shared<CMXFMPAudioReader>(name);
    case MediaFile::kHdXdcam:
      if (kind == 3) return std::make_shared<CMXFAudioReaderTrimlock>(name);
      return std::make_shared<CMXFVideoReaderTrimlock>(0, name);
    case MediaFile::kQtImx:
    case MediaFile::kQtRefImx:
      // Only kind 1 has a special reader; the others go to the general QuickTime reader, which is
      // told the kind.
      if (kind == 1) return std::make_shared<CQTIMXDataReader>(name);
      return std::make_shared<CQTDataReader>(kind, name);
    case MediaFile::kVrkDnxhd:
      if (kind == 3) return std::make_shared<CTarroAudioReader>(name);
      // Kind 2 selects the reader made for this codec, while kind 1 gets the general video reader.
      // The ProRes, DVCPro and AVC-Intra cases below split the same way.
      if (kind == 2) return std::make_shared<CTarroDNxHDVideoReader>(kind, name);
      return std::make_shared<CTarroVideoReader>(name);
    case MediaFile::kVrkProRes:
      if (kind == 3) return std::make_shared<CTarroAudioReader>(name);
      if (kind == 2) return std::make_shared<CTarroProResVideoReader>(kind, name);
      return std::make_shared<CTarroVideoReader>(name);
    case MediaFile::kOpAtom:
      if (kind == 1) {
        // HDV data inside this container goes to the Trimlock reader, with 2 as first argument
        // where the other cases pass 0.
        if (video == VideoDataType::kHdv) return std::make_shared<CMXFVideoReaderTrimlock>(2, name);
        return std::make_shared<COPAtomVideoReader>(name);
      }
      if (kind == 3) return std::make_shared<COPAtomAudioReader>(type, false, name);
      return nullptr;
    case MediaFile::kOpAtomAudio:
      // The type is passed along because the same audio reader class also serves kOpAtom above.
      return kind == 3 ? std::make_shared<COPAtomAudioReader>(type, false, name) : nullptr;
    case MediaFile::kVrkDvcPro:
      if (kind == 3) return std::make_shared<CTarroAudioReader>(name);
      if (kind == 2) return std::make_shared<CTarroDVCProVideoReader>(kind, name);
      return std::make_shared<CTarroVideoReader>(name);
    case MediaFile::kHdXdcamEx:
      if (kind == 1) return std::make_shared<CXDCamEXVideoReader>();
      if (kind == 3) return std::make_shared<CQTDataReader>(3, "");
      return nullptr;
    case MediaFile::kRawImx:
      if (kind == 1) return std::make_shared<CRawIMXVideoReader>(name);
      if (kind == 3) return std::make_shared<CRawIMXAudioReader>(name);
      return nullptr;
    case MediaFile::kQtH264:
    case MediaFile::kMp4:
      if (kind == 1) return std::make_shared<CQTH264DataReader>(1, name);
      return std::make_shared<CQTDataReader>(kind, name);
    case MediaFile::kVrkAvcIntra:
      if (kind == 3) return std::make_shared<CTarroAudioReader>(name);
      if (kind == 2) return std::make_shared<CTarroAVCIntraVideoReader>(kind, name);
      return std::make_shared<CTarroVideoReader>(name);
    case MediaFile::kMxfOp1aMpeg4:
      if (kind == 1) return std::make_shared<CMPEG4Op1aVideoReader>(name);
      if (kind == 3) return std::make_shared<CMPEG4Op1aAudioReader>(name);
      return nullptr;
    case MediaFile::kXdcamSxs:
    case MediaFile::kLowLatency:
      // bLog changes only the printed line, not the reader chosen. Every kind but 3 ends at the
      // video reader.
      if (kind == 3) {
        if (bLog) std::printf("Audio data reader: TLKMXFTK File Interface\n");
        return std::make_shared<CMXFAudioReaderTrimlock>(name);
      }
      if (bLog) std::printf("Video data reader: TLKMXFTK File Interface\n");
      return std::make_shared<CMXFVideoReaderTrimlock>(0, name);
    case MediaFile::kQtDv:
    case MediaFile::kQtJpg:
    case MediaFile::kQtDvHd:
    case MediaFile::kQtDnxhd:
    case MediaFile::kQtProRes:
    case MediaFile::kQtRefDv:
    case MediaFile::kQtRefDvHd:
    case MediaFile::kQtRefDnxhd:
    case MediaFile::kQtRefProRes:
    case MediaFile::kQtGraphical:
    case MediaFile::kQtAvcIntra:
    case MediaFile::kQtRefAvcIntra:
    case MediaFile::kQtHdv: return std::make_shared<CQTDataReader>(kind, name);
    default:
      // The registry is asked only for types with no case above, so adding a case overrides its
      // row. The null test must stay ahead of the mxfOp1a test, as a type may have no row.
      if (const qvn::media::MediaFileRow* row = qvn::media::FindMediaFile(type); row != nullptr && row->mxfOp1a) {
        if (kind == 1) return std::make_shared<CIMXVideoReader>(name);
        if (kind == 3) return std::make_shared<CIMXAudioReader>(name);
        return nullptr;
      }
      // MPEG streams return before the flag is set: they get no reader from this function, yet
      // aren't reported as unsupported. Moving this below the assignment would make them look like
      // unknown types.
      if (qvn::media::IsMpegStream(type)) return nullptr;
      *pUnsupported = true;
      return nullptr;
  }
}

}  // namespace VrkDataReader
