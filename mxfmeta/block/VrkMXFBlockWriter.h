#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/BlockBufferDesc.h"
#include "mediavocab/clipmeta/common/VrkMXFLog.h"

// Lays compressed pictures, audio and per-field timecodes into caller-owned
// server blocks and keeps each block's description current: a TBL2K table
// (type 1) or a BAVD descriptor (types 2 and 3; modes 1 pictures, 2 pictures
// with compressed audio frames, 3 groups of pictures). Results are 0 or a
// VRKMXFERR_ code; every failure is logged with the operation's name.
class VrkMXFBlockWriter : public VrkMXFLog {
 public:
  static constexpr int kMaxPictures = 10;
  static constexpr int kMaxAudioItems = 3;
  static constexpr int kMaxFieldData = 2;
  static constexpr uint32_t kPictureInfoWords = 6;  // format, size, width, height, 2 unused
  static constexpr uint32_t kAudioInfoWords = 19;   // 16 channel formats, size, channels, 1 unused
  static constexpr uint32_t kFieldDataSize = 144;
  static constexpr uint32_t kMaxPictureSize = 0x3FFFC0;
  static constexpr uint32_t kMaxGopDataSize = 0x600000;

  VrkMXFBlockWriter();
  ~VrkMXFBlockWriter() override;

  uint32_t SetBlockType(int nType);
  int GetBlockType() const { return m_nBlockType; }
  uint32_t GetBlockSize() const { return m_dwBlockSize; }
  uint32_t SetBlockBuffer(uint8_t* pBuffer, size_t nSize, int nIndex);
  uint32_t ShiftBlockBuffers();

  uint32_t SetBlockMode(int nMode);
  uint32_t SetBavdBootStrapVersion(uint16_t v);
  uint32_t SetBavdHeaderVersion(uint16_t v);
  uint32_t SetBavdElemFieldVersion(uint16_t v);
  uint32_t SetBavdElemRecordVersion(uint16_t v);
  uint32_t SetBlockLayout(uint8_t byLayout);

  // Configuration; each setter marks its bit in the configuration mask.
  void SetVideoSystem(int nVideoSystem);
  void SetVideoStandard(int nInfoStandard);
  void SetAspectRatio(int n);
  void SetProgressive(bool b);
  void SetVideoFlag(bool b);
  void SetDualLink(bool b);
  void SetSimultaneousCount(int n);
  void SetSimultaneous(bool b) { SetSimultaneousCount(b ? 2 : 1); }
  // The server video codec of the pictures (the blocks' video format).
  void SetVideoFormat(qvn::media::OvxVideoCodec codec);
  void SetAudioFormat(int nChannel, int nFormat);
  void Set296LineFlag(bool b);
  void SetVideoChannelCount(int n);
  void SetAudioGroupCount(int n);
  void SetLowResolution(int n);
  void SetVc3Quality(int n);
  void SetProResQuality(int n);
  void SetAfd(int n);
  void SetQuadLinkMode(int n);
  uint32_t GetConfigMask() const { return m_dwConfigMask; }

  // Checks of the field numbers given or reached (on by default).
  void SetFieldNumberCheck(bool b) { m_bFieldCheck = b; }
  // Keeps the synthetic timecode counter from being aligned on the field parity.
  void SetParityLock(bool b) { m_bParityLock = b; }
  void SetTimecodeCounter(uint32_t v) { m_dwTcCounter = v; }
  uint32_t GetTimecodeCounter() const { return m_dwTcCounter; }
  // Mode 2: audio samples per picture; -1 follows the video system.
  void SetSamplesPerPicture(int n) { m_nSamplesOverride = n; }

  uint32_t SetFirstField(uint32_t dwField);
  uint32_t GetFirstField() const { return m_dwFirstField; }
  uint32_t GetCurrentField() const { return m_dwCurrentField; }
  uint32_t GetFieldCount() const { return m_dwCurrentField - m_dwFirstField; }
  uint32_t GetHighestBlockIndex() const;
  uint32_t GetFormatWord() const;
  uint32_t CheckConfig();
  // Mode 2 bookkeeping.
  uint32_t GetAudioFrameCounter() const { return m_dwAudioFrameCounter; }
  uint32_t GetSampleRemainder() const { return m_dwSampleRemainder; }
  const Bavd* GetDescriptor(int i) const { return i == 0 || i == 1 ? m_pBavd[i].get() : nullptr; }

  // Adds one picture (per video channel) with its audio and field data. The
  // data areas hold the items one after another and must be at least as long
  // as the descriptions say. ppInBlock (optional, nPictures entries) receives
  // where each picture was copied.
  uint32_t AddPicture(uint32_t nPictures, const uint32_t* pVideoInfo, const uint8_t* pVideoData, size_t nVideoData,
                      uint32_t nAudio, const uint32_t* pAudioInfo, const uint8_t* pAudioData, size_t nAudioData,
                      uint32_t nFieldData, const uint32_t* pFieldDataSizes, const uint8_t* pFieldData,
                      size_t nFieldDataBytes, const uint8_t** ppInBlock = nullptr);

  // Adds one group of pictures (block type 3, mode 3, layout 1). pAudio holds
  // one description per picture (needed with audio groups); pFieldData one
  // per picture, or null for synthetic timecodes.
  uint32_t AddGOP(const GOPBufferDesc* pGop, const AudioBufferDesc* pAudio, size_t nAudio,
                  const GOPFieldDataDesc* pFieldData, size_t nFieldData);

 private:
  struct Items {
    uint32_t nPictures = 0;
    const uint32_t* pVideoInfo = nullptr;
    const uint8_t* pVideo[kMaxPictures] = {};
    uint32_t nAudio = 0;
    const uint32_t* pAudioInfo = nullptr;
    const uint8_t* pAudio[kMaxAudioItems] = {};
    uint32_t nFieldData = 0;
    const uint32_t* pFieldDataSizes = nullptr;
    const uint8_t* pFieldData[kMaxFieldData] = {};
  };

  uint32_t AddPictureAccessor(Items& it);
  uint32_t AddPictureTBL2K_2MB(Items& it);
  // Checks of the picture and sound descriptions that both picture paths make.
  uint32_t CheckPictureInfos(const Items& it, const char* pszOp);
  uint32_t CheckAudioInfos(const Items& it, uint32_t dwGroupBytes, const char* pszOp);

  uint32_t ResetPositions(int nIndex, const char* pszOp);
  uint32_t ValidatePictureConfig(const char* pszOp);
  void PushConfig(bool bPicturePath);
  int FieldsPerPicture() const;
  uint32_t PerFieldAudioSize() const;
  uint32_t FieldsPerDay() const;
  uint32_t SamplesOfPicture() const;
  void AlignCounterOnParity();
  void FillSyntheticField(BavdFieldElement& e, uint32_t i) const;
  static void FillFieldFromData(BavdFieldElement& e, const uint8_t* pData);
  uint32_t SaveDescriptors(const char* pszOp);

  int m_nBlockType = 0;
  uint32_t m_dwBlockSize = 0;
  std::unique_ptr<Bavd> m_pBavd[2];
  uint8_t* m_pBuffer[2] = {};
  uint32_t m_dwPicPos[2] = {};
  uint32_t m_dwAudPos[2] = {};
  uint32_t m_dwTblEntries = 0;
  uint32_t m_dwTblPicPos = 0;
  uint32_t m_dwTblAudPos = 0;
  uint32_t m_dwFirstField = 1000;
  uint32_t m_dwCurrentField = 1000;
  uint32_t m_dwTcCounter = 0;
  bool m_bFieldCheck = true;
  bool m_bParityLock = false;
  bool m_bConfigDirty = true;

  // Mode 2.
  uint32_t m_dwAudioFrameCounter = 0;
  uint32_t m_dwSampleRemainder = 0;
  int m_nSamplesOverride = -1;
  bool m_bPending = false;
  uint32_t m_dwPendingIndex = 0;
  std::vector<uint8_t> m_Pending;

  // Configuration.
  uint32_t m_dwConfigMask = 0;
  int m_nVideoSystem = 0;
  int m_nFamily = 0;
  int m_nVideoStandard = 0;
  int m_nAspectRatio = 0;
  bool m_bProgressive = false;
  bool m_bVideoFlag = false;
  bool m_bDualLink = false;
  int m_nSimultaneous = 1;
  qvn::media::OvxVideoCodec m_nVideoFormat = qvn::media::OvxVideoCodec::kNotSet;
  int m_AudioFormats[16] = {};
  bool m_b296Line = false;
  int m_nVideoChannels = 0;
  int m_nAudioGroups = 0;
  bool m_bLowRes = false;
  int m_nVc3Quality = 0;
  int m_nProResQuality = 0;
  int m_nAfd = 0;
  int m_nQuadLinkMode = 0;
};
