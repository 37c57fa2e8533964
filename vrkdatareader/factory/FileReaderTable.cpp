#include "vrkdatareader/factory/FileReaderTable.h"

#include <cstdio>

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

namespace VrkDataReader {

std::shared_ptr<CVrkDataReader> FileReaderOfType(const MediaInfo& info, int32_t kind, CVrkFileReader* pFileReader,
                                                 const std::string& name, bool bLog, bool* pUnsupported) {
  const int32_t type = info.mediaFileType;
  const int32_t video = info.videoDataType;
  *pUnsupported = false;
  switch (type) {
    case 1: return kind == 3 ? std::make_shared<CWaveDataReader>(name) : nullptr;
    case 11: case 31: case 39: case 50:
      if (kind == 3) return std::make_shared<CTarroAudioReader>(name);
      return std::make_shared<CTarroVideoReader>(name);
    case 12: case 20: case 21: case 47: case 60: case 61: case 65: case 68: case 75:
      if (kind == 1) return std::make_shared<CIMXVideoReader>(name);
      if (kind == 3) return std::make_shared<CIMXAudioReader>(name);
      return nullptr;
    case 13:
      if (kind == 4) return std::make_shared<CP2XMLVideoReader>(name);
      if (kind == 1 && pFileReader) {
        CP2XMLParser parser;
        if (parser.OpenXmlFile(info.path) != 0) return nullptr;
        if (pFileReader->OpenFile(parser.videoPath.c_str(), 0) != 0) return nullptr;
        return std::make_shared<CP2VideoReader>(name);
      }
      return nullptr;
    case 14: case 34: return kind == 1 ? std::make_shared<CP2VideoReader>(name) : nullptr;
    case 15: return kind == 3 ? std::make_shared<CP2AudioReader>(name) : nullptr;
    case 16:
      if (kind == 1) return std::make_shared<CDVVideoReader>(name);
      if (kind == 3) return std::make_shared<CDVAudioReader>(name);
      return nullptr;
    case 17:
      if (kind == 1) return std::make_shared<CSDIVideoReader>(name);
      if (kind == 3) return std::make_shared<CSDIAudioReader>(name);
      return nullptr;
    case 18:
      if (kind == 1) return std::make_shared<CIMXProxyVideoReader>(name);
      if (kind == 3) return std::make_shared<CIMXProxyAudioReader>(name);
      return nullptr;
    case 19:
      if (kind == 1) return std::make_shared<CP2ProxyVideoReader>(name);
      if (kind == 3) return std::make_shared<CP2ProxyAudioReader>(name);
      return nullptr;
    case 23: case 32: case 40: return std::make_shared<CAVIDataReader>(kind, name);
    case 27:
      if (kind == 1) {
        if (video == 16) return std::make_shared<CMXFVideoReaderTrimlock>(0, name);
        return std::make_shared<CIMXVideoReader>(name);
      }
      if (kind == 3) return std::make_shared<CMXFAudioReaderTrimlock>(name);
      return nullptr;
    case 28: return std::make_shared<CMXFMPAudioReader>(name);
    case 29:
      if (kind == 3) return std::make_shared<CMXFAudioReaderTrimlock>(name);
      return std::make_shared<CMXFVideoReaderTrimlock>(0, name);
    case 30: case 53:
      if (kind == 1) return std::make_shared<CQTIMXDataReader>(name);
      return std::make_shared<CQTDataReader>(kind, name);
    case 35:
      if (kind == 3) return std::make_shared<CTarroAudioReader>(name);
      if (kind == 2) return std::make_shared<CTarroDNxHDVideoReader>(kind, name);
      return std::make_shared<CTarroVideoReader>(name);
    case 43:
      if (kind == 3) return std::make_shared<CTarroAudioReader>(name);
      if (kind == 2) return std::make_shared<CTarroProResVideoReader>(kind, name);
      return std::make_shared<CTarroVideoReader>(name);
    case 45:
      if (kind == 1) {
        if (video == 13) return std::make_shared<CMXFVideoReaderTrimlock>(2, name);
        return std::make_shared<COPAtomVideoReader>(name);
      }
      if (kind == 3) return std::make_shared<COPAtomAudioReader>(type, false, name);
      return nullptr;
    case 46: return kind == 3 ? std::make_shared<COPAtomAudioReader>(type, false, name) : nullptr;
    case 51:
      if (kind == 3) return std::make_shared<CTarroAudioReader>(name);
      if (kind == 2) return std::make_shared<CTarroDVCProVideoReader>(kind, name);
      return std::make_shared<CTarroVideoReader>(name);
    case 57:
      if (kind == 1) return std::make_shared<CXDCamEXVideoReader>();
      if (kind == 3) return std::make_shared<CQTDataReader>(3, "");
      return nullptr;
    case 58:
      if (kind == 1) return std::make_shared<CRawIMXVideoReader>(name);
      if (kind == 3) return std::make_shared<CRawIMXAudioReader>(name);
      return nullptr;
    case 62: case 76:
      if (kind == 1) return std::make_shared<CQTH264DataReader>(1, name);
      return std::make_shared<CQTDataReader>(kind, name);
    case 63:
      if (kind == 3) return std::make_shared<CTarroAudioReader>(name);
      if (kind == 2) return std::make_shared<CTarroAVCIntraVideoReader>(kind, name);
      return std::make_shared<CTarroVideoReader>(name);
    case 67:
      if (kind == 1) return std::make_shared<CMPEG4Op1aVideoReader>(name);
      if (kind == 3) return std::make_shared<CMPEG4Op1aAudioReader>(name);
      return nullptr;
    case 69: case 70:
      if (kind == 3) {
        if (bLog) std::printf("Audio data reader: TLKMXFTK File Interface\n");
        return std::make_shared<CMXFAudioReaderTrimlock>(name);
      }
      if (bLog) std::printf("Video data reader: TLKMXFTK File Interface\n");
      return std::make_shared<CMXFVideoReaderTrimlock>(0, name);
    case 25: case 26: case 33: case 36: case 42: case 52: case 54: case 55: case 56: case 59: case 64: case 66:
    case 74:
      return std::make_shared<CQTDataReader>(kind, name);
    default:
      if (type >= 2 && type <= 10) return nullptr;
      *pUnsupported = true;
      return nullptr;
  }
}

}  // namespace VrkDataReader
