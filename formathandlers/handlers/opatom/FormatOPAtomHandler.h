#pragma once

// The handler of MXF OP-Atom clips: the video file read edit unit by edit
// unit (the codec told by the constant size of its edit units and, where
// that is ambiguous, by the first frame) and one mono audio file per
// channel beside it; files still written are followed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/codec/AVCIntraHelper.h"
#include "mediavocab/codec/DVCProHelper.h"
#include "mediavocab/codec/MediaCodes.h"
#include "formathandlers/handlers/FormatHandler.h"
#include "toolbox/file/FileIoCommon.h"
#include "vrkdatareader/opatom/OPAtomReaders.h"

// What an edit-unit size says of the essence (before the first frame is seen).
enum class OPAtomEssence { Unknown, Imx, DvSd720, DvHd1080, DnxHd, AvcIntra };
struct OPAtomEditUnitClass {
  OPAtomEssence essence = OPAtomEssence::Unknown;
  int bitRate = 0;      // IMX only
  int videoSystem = 0;  // DVCPRO only: 4 or 3 (the SD reading), 4 or 3 for 1080
};
OPAtomEditUnitClass ClassifyOPAtomEditUnit(uint32_t nEditUnitSize);

// Trailing zeros and 60 0D C0 DE fillers of a frame of SIZE bytes: the size
// up to its last byte of picture data (at least 4).
uint32_t TrimOPAtomFrame(const uint8_t* p, uint32_t nSize);

// The first sound item (AES3 or generic sound element) among the KLV items
// of a content package of N bytes: 1 with its value and length, 0 when there
// is none, -1 when an item runs past the package.
int FindOPAtomSoundElement(const uint8_t* p, uint64_t n, const uint8_t** ppValue, uint64_t* pLength);

class CFormatOPAtomHandler : public CFormatHandler, public COPAtomVideoReader {
 public:
  static constexpr uint32_t kFrameBufferBytes = 3072000;
  static constexpr uint32_t kAudioReadBytes = 7680;
  using Sleeper = std::function<void(int)>;
  // Whether nobody writes the file any more.
  using ClosedTest = std::function<bool(const std::string&)>;

  explicit CFormatOPAtomHandler(qvn::media::MediaFile nFileType);
  ~CFormatOPAtomHandler() override;

  int OpenSrc(CVrkFileReader* pReader) override;
  int OpenSrc(const char* pszPath) override;
  void CloseSrc() override;
  using COPAtomVideoReader::GetInOut;
  QVN_CFORMATHANDLER_OVERRIDES
  uint8_t* GetNextVideoFrame(int* pSize) override;
  // The sound of the next content package from the read position (an AES3 or
  // generic sound element in the video file itself), without its 4-byte
  // element header; SIZE receives its bytes. Each package is handed out once;
  // a seek starts again at the package of the field. Null when none is left.
  uint8_t* GetAudioBuffer(int* pSize) override;
  bool IsSrcClosed() override { return !FollowsFileSize(); }

  int32_t Initialize(int32_t nMode) override;
  int OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) override;

  void SetWaitHooks(Sleeper sleep, ClosedTest closed);
  int AudioFileCount() const { return static_cast<int>(m_audio.size()); }
  int AudioChannels() const { return m_nAudioChannels; }
  int AudioBits() const { return m_nAudioBits; }
  // Samples per channel of the embedded sound in the buffer last handed out.
  int EmbeddedSamples() const { return static_cast<int>(m_nEmbeddedSamples); }
  const std::vector<std::string>& AudioFiles() const { return m_audioPaths; }

 private:
  struct AudioEntry {
    std::string path;
    std::unique_ptr<COPAtomAudioReader> reader;
    std::vector<uint8_t> buffer;
    uint32_t position = 0;
    uint32_t left = 0;
  };

  bool IsFileClosed(const std::string& sPath) const { return m_closed(sPath); }
  int ReadFirstFrame(uint32_t* pSize);
  int NextAudioSample(AudioEntry& e, int32_t* pValue);
  int DescriptorBitRate() const;
  int ExtractEmbeddedSound();
  void ResetEmbeddedSound();
  uint64_t PackageStart() const;

  VrkTbx::CZeroedBuffer m_frame;
  std::vector<uint8_t> m_dvOut;
  uint8_t* m_pFrameData = nullptr;
  uint32_t m_nFrameSize = 0;
  int32_t m_nReadSize = -1;
  bool m_bFieldReads = false;
  uint32_t m_nFieldHalf = 0;
  int32_t m_nAudioBits = 0;
  int32_t m_nAudioChannels = 0;
  qvn::media::OvxVideoCodec m_nCompression = qvn::media::OvxVideoCodec::kNotSet;  // the record codec it reads as
  int32_t m_nWidth = 0;
  int32_t m_nLinesPerField = 0;
  int32_t m_nAspect = 2;
  int32_t m_nVideoSystemUsed = 3;
  int32_t m_nFieldsPerFrameOut = 2;
  // Embedded sound: read through a byte reader of its own, so that it never
  // moves the video window.
  std::unique_ptr<CVrkFileReader> m_pEmbeddedReader;
  std::vector<uint8_t> m_embeddedUnit;
  std::vector<uint8_t> m_embedded;
  uint32_t m_nEmbeddedBytes = 0;
  uint32_t m_nEmbeddedSamples = 0;
  bool m_bEmbeddedHandedOut = false;
  uint64_t m_nEmbeddedPos = 0;
  std::vector<AudioEntry> m_audio;
  std::vector<std::string> m_audioPaths;
  std::vector<uint8_t> m_audioOut;
  bool m_bDvAnalysed = false;
  uint32_t m_nEditUnit = 0;
  uint64_t m_nLastSize = 0;
  std::string m_sVideoPath;
  CVrkAVCIntraHelper m_avc;
  CVrkDVCProHelper m_dv{255, 0};
  Sleeper m_sleep;
  ClosedTest m_closed;
};
