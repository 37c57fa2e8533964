#pragma once

// The message wrappers the server-clip readers fill and read instead of the
// protocol messages themselves.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "protocol/OvxClipRecord.h"

namespace Protocol {
class VideoRequest;
class AudioRequest;
class CommonRequest;
class VideoField;
class VancField;
class AudioField;
class ClipInfo;
}  // namespace Protocol

namespace GbEthernetProtocol {

// (standard, system, interlaced, aspect ratio) of the gateway's enums packed
// as the readers' video format word: standard code in bits 28-31, system in
// 24-27, progressive in bit 22, aspect ratio in 16-18.
uint32_t MakeVideoFormatWord(int32_t nStandard, int32_t nSystem, bool bInterlaced, int32_t nAspectRatio);

namespace Message {

class VideoRequest {
 public:
  VideoRequest();
  virtual ~VideoRequest();
  VideoRequest(const VideoRequest&) = delete;
  VideoRequest& operator=(const VideoRequest&) = delete;

  void SetFrameType(int32_t nFrameType);
  void SetVideoFieldIndex(int32_t nIndex);
  void SetTransferVanc(bool bTransfer);
  int32_t GetFrameType() const;

  const Protocol::VideoRequest& GetProtocolMessage() const { return *m_pMessage; }
  Protocol::VideoRequest* MutableProtocolMessage() { return m_pMessage.get(); }

 private:
  std::unique_ptr<Protocol::VideoRequest> m_pMessage;
};

class AudioRequest {
 public:
  // Every channel (mask 0xFFFFFFFF).
  AudioRequest();
  virtual ~AudioRequest();
  AudioRequest(const AudioRequest&) = delete;
  AudioRequest& operator=(const AudioRequest&) = delete;

  void SetAudioMask(uint32_t nMask);

  const Protocol::AudioRequest& GetProtocolMessage() const { return *m_pMessage; }
  Protocol::AudioRequest* MutableProtocolMessage() { return m_pMessage.get(); }

 private:
  std::unique_ptr<Protocol::AudioRequest> m_pMessage;
};

class CommonRequest {
 public:
  CommonRequest();
  virtual ~CommonRequest();
  CommonRequest(const CommonRequest&) = delete;
  CommonRequest& operator=(const CommonRequest&) = delete;

  void SetWait(bool bWait);
  void SetEssenceType(int32_t nEssenceType);
  void SetServerUserNumber(int16_t nUserNumber);
  void SetServerSerialNumber(uint32_t nSerialNumber);
  void SetServerIp1(uint32_t nIp);
  void SetServerIp2(uint32_t nIp);
  void SetServerPort(int16_t nPort);
  void SetServerLogin(const std::string& sLogin);
  void SetServerPassword(const std::string& sPassword);
  void SetClipNumber(int32_t nClipNumber);
  void SetCamera(char cCamera);
  void SetUmid(const std::string& sUmid);

  const Protocol::CommonRequest& GetProtocolMessage() const { return *m_pMessage; }
  Protocol::CommonRequest* MutableProtocolMessage() { return m_pMessage.get(); }

 private:
  std::unique_ptr<Protocol::CommonRequest> m_pMessage;
};

// Indexes of the answer wrappers count from 0 and must be below the count.
class VideoField {
 public:
  VideoField();
  virtual ~VideoField();
  VideoField(const VideoField&) = delete;
  VideoField& operator=(const VideoField&) = delete;

  const uint8_t* GetFieldsBuffer() const;
  size_t GetFieldsBufferSize() const;
  uint32_t GetFieldNumber() const;
  uint64_t GetUserTimeCode() const;
  uint64_t GetTODTimeCode() const;

  const Protocol::VideoField& GetProtocolMessage() const { return *m_pMessage; }
  Protocol::VideoField* MutableProtocolMessage() { return m_pMessage.get(); }

 private:
  std::unique_ptr<Protocol::VideoField> m_pMessage;
};

class VancField {
 public:
  VancField();
  virtual ~VancField();
  VancField(const VancField&) = delete;
  VancField& operator=(const VancField&) = delete;

  size_t GetVancDataCount() const;
  const uint8_t* GetBuffer(size_t i) const;
  size_t GetBufferSize(size_t i) const;
  uint16_t GetLineNumber(size_t i) const;
  uint8_t GetDataId(size_t i) const;
  uint8_t GetSecondDataId(size_t i) const;
  // 1 frame, 2 field 1, 3 field 2, 4 progressive frame; 0 for anything else.
  int32_t GetWrappingType(size_t i) const;

  const Protocol::VancField& GetProtocolMessage() const { return *m_pMessage; }
  Protocol::VancField* MutableProtocolMessage() { return m_pMessage.get(); }

 private:
  std::unique_ptr<Protocol::VancField> m_pMessage;
};

class AudioField {
 public:
  AudioField();
  ~AudioField();
  AudioField(const AudioField&) = delete;
  AudioField& operator=(const AudioField&) = delete;

  size_t GetAudioCount() const;
  int32_t GetCodec(size_t i) const;
  const uint8_t* GetSamples(size_t i) const;
  size_t GetSamplesSize(size_t i) const;
  int32_t GetNbSamples(size_t i) const;

  const Protocol::AudioField& GetProtocolMessage() const { return *m_pMessage; }
  Protocol::AudioField* MutableProtocolMessage() { return m_pMessage.get(); }

 private:
  std::unique_ptr<Protocol::AudioField> m_pMessage;
};

// The flat clip record of the readers (OvxClipRecord.h).
using ClipDateTimecode = OvxTimecodeSlot;
using ClipRecord = OvxClipRecord;

class ClipInfo {
 public:
  ClipInfo() = default;
  virtual ~ClipInfo() = default;

  // Fills the record and the fields below from INFO. Does not clear first:
  // audio codecs, keywords and name forms that INFO does not reach keep
  // their previous values.
  void Assign(const Protocol::ClipInfo& info);

  uint32_t GetVideoFormatWord() const;
  bool IsGrowingModeBit0() const { return (m_nGrowingMode & 1) != 0; }
  bool IsGrowingModeBit1() const { return (m_nGrowingMode & 2) != 0; }
  std::string GetUmId() const;

  ClipRecord m_Clip;
  int32_t m_nServerSerialNumber = 0;
  int32_t m_nServerIp1 = 0;
  int32_t m_nServerIp2 = 0;
  qvn::media::ClipCodec m_nVideoCodec = qvn::media::ClipCodec::kUndefined;  // the wire's Protocol::VideoCodec
  int32_t m_nGrowingMode = 0;
  uint32_t m_dwFinalOut = 0;
};

}  // namespace Message
}  // namespace GbEthernetProtocol
