/*
 * Keeps the state that the gateway readers of one clip share: connection details, codec and format
 * facts, and a position counted in absolute field numbers between a start and an end field. Public
 * calls such as GetNextData lead to the virtual ReadNextData and ReadPrevData, while the essence
 * itself comes from GetData, which a subclass has to override, and StepPosition moves the
 * position. Initialize has to come first, because it connects to the gateway. Subclasses use the
 * protected members directly, so a change to the position or the field step reaches them too.
 */
#pragma once

// The reader of a clip on an Ovx server, through the gateway: identifies the
// clip (address or link file), connects, follows a growing clip and keeps the
// field position. The video and audio readers fetch the essence (GetData).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/threads/CriticalSection.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/ovx/OvxClipLink.h"

namespace GbEthernetProtocol {
namespace Interfaces {
class Client;
}
namespace Message {
class CommonRequest;
class ClipInfo;
}  // namespace Message
}  // namespace GbEthernetProtocol

namespace zok {
class IAncillarySample;
}

// What the gateway readers wait on: the clock of the limits timer and the
// pause before a retry. Tests replace both.
struct OvxReaderTiming {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
};

using OvxAncillaryTarget = std::vector<std::shared_ptr<zok::IAncillarySample>>;

class COvxDataReader : public CVrkDataReader {
 public:
  static constexpr MediaFileType kMediaOvxLink = MediaFileType::kOvxLink;
  static constexpr MediaFileType kMediaOvxXmlLink = MediaFileType::kOvxXmlLink;
  // The video reader tests this bit in m_nFlags: while it is set, reading visits the video
  // channels of a field one after another before it moves to the next field.
  static constexpr uint32_t kAllChannelsFlag = 0x10000000;

  COvxDataReader(std::string linkPath, MediaFileType mediaType, int32_t dataKind = 1);
  // Defined outside the header because unique_ptr members point to classes that are only forward
  // declared here, and deleting those needs the complete types.
  ~COvxDataReader() override;

  bool IsEndOfData() override;
  bool IsOpen() override { return m_bClipInfoValid; }
  int32_t GetEssenceHeader(void** ppHeader) override;
  bool GetDataDescriptor(void**, int32_t*) override { return false; }
  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  // Sample containers are not served at this level; the video reader answers both sample calls
  // through its FillSample.
  int32_t GetNextSample(std::shared_ptr<zok::ISampleContainer>) override { return -1; }
  int32_t GetPrevSample(std::shared_ptr<zok::ISampleContainer>) override { return -1; }
  // Passes a null ancillary target, so plain and ancillary reads share one virtual path and a
  // subclass changes both by overriding ReadNextData.
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override {
    return ReadNextData(ppData, nCapacity, pnSize, pTime, nullptr);
  }
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override {
    return ReadPrevData(ppData, nCapacity, pnSize, pTime, nullptr);
  }
  int32_t SkipNextData() override;
  int32_t SkipPrevData() override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;
  VrkDataReader::RationalTime GetStartOffset() override;
  // The video reader stores two timecodes here, time of day and user, of the field it fetched, so
  // do not assume that the first value is below the second.
  void SetRange(int64_t a, int64_t b) override {
    m_nRange1 = a;
    m_nRange2 = b;
  }
  void GetRange(int64_t* a, int64_t* b) override {
    if (a) *a = m_nRange1;
    if (b) *b = m_nRange2;
  }
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;
  int32_t Initialize(int32_t nQuery) override;

  virtual int32_t ReadNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                               OvxAncillaryTarget* pAnc);
  // The end field is exclusive: with an end of 200 the last readable field is 199. While the end
  // still holds its initial 0xFFFFFFFF, an ordinary position does not count as the end.
  virtual bool IsAtEnd() { return m_nCurrentField >= m_nEndField; }
  virtual int32_t ReadPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                               OvxAncillaryTarget* pAnc);
  // The answer of a reader without essence: -1, with the outputs left untouched.
  virtual int32_t GetData(uint8_t**, uint32_t, uint32_t*, double*, OvxAncillaryTarget*) { return -1; }
  virtual std::string GetReaderName() const { return "Ovx Reader"; }
  // Virtual because a step need not change the field: the video reader may move to another channel
  // of the same field instead.
  virtual void StepPosition(bool bForward);

  int GetOvxGatewayClipInfo(bool bRegenerateLink, bool bForceWait);
  int GetOvxGatewayClipInfo(GbEthernetProtocol::Message::ClipInfo& info, bool bForceWait);
  int GetOvxGatewayLimits();
  GbEthernetProtocol::Message::CommonRequest& BuildCommonRequest(bool bWait);
  void ReadGatewayAddress();
  bool InitFromLinkXml(const std::string& path, bool& bQuery);
  uint32_t GetTrainStartField() const;
  void SetFieldStep(int nStep);
  void SetLimits(uint32_t nIn, uint32_t nOut, int nOffset);
  int32_t SetFieldOffset(int32_t nOffset, int32_t* pnApplied);
  int GenerateOvxRefXml();

  // The sleep function must hold a target, since Pause calls it untested and an empty
  // std::function throws.
  void SetTiming(OvxReaderTiming timing) { m_timing = std::move(timing); }
  // How long each request waits for the gateway's answer (milliseconds, 0:
  // for ever); read when Initialize connects.
  void SetGatewayTimeout(uint32_t nTimeoutMs) { m_nGatewayTimeoutMs = nTimeoutMs; }
  uint32_t GatewayTimeout() const { return m_nGatewayTimeoutMs; }

  // State, for the subclasses and tests.
  uint32_t CurrentField() const { return m_nCurrentField; }
  uint32_t StartField() const { return m_nStartField; }
  uint32_t EndField() const { return m_nEndField; }
  int StartOffset() const { return m_nStartOffset; }
  int FieldStep() const { return m_nFieldStep; }
  int GrowingMode() const { return m_nGrowingMode; }
  qvn::media::ClipCodec VideoCodec() const { return m_nVideoCodec; }
  uint32_t VideoFormatWord() const { return m_nVideoFormat; }
  int VideoChannelCount() const { return m_nVideoChannels; }
  int AudioChannelCount() const { return m_nAudioChannels; }
  int AudioCodec() const { return m_nAudioCodec; }
  int VideoSystem() const { return m_nVideoSystem; }
  bool AllChannels() const { return m_bAllChannels; }
  const std::string& GatewayHost() const { return m_sGatewayHost; }
  uint16_t GatewayPort() const { return m_nGatewayPort; }
  bool WaitFlag() const { return m_bWait; }
  int ClipNumber() const { return m_nClipNumber; }
  char Camera() const { return m_cCamera; }
  const std::string& Umid() const { return m_sUmid; }

  // Train position: in moves half way to out, at most 15000 fields, even.
  static void AdvanceTrainIn(uint32_t& nIn, uint32_t nOut);

 protected:
  // Lends the pointer only; m_pClient keeps ownership, and the result is null while it is empty.
  GbEthernetProtocol::Interfaces::Client* ClientPtr() const { return m_pClient.get(); }
  // Waits for the retry pause (tests shorten it).
  void Pause(std::chrono::milliseconds d) { m_timing.sleep(d); }
  double FieldsToSeconds(int64_t nFields, int nHundredths = 0) const;

  std::string m_sGatewayHost;
  uint16_t m_nGatewayPort = 6837;
  int m_nUserNumber = -1;
  int m_nSerialNumber = 0;
  uint32_t m_nFtpAddress1 = 0;
  uint32_t m_nFtpAddress2 = 0;
  std::string m_sLogin;
  std::string m_sPassword;
  std::string m_sUmid;
  std::string m_sLinkPath;
  int m_nClipNumber = -1;
  char m_cCamera = 0;
  std::unique_ptr<GbEthernetProtocol::Message::CommonRequest> m_pCommon;
  std::unique_ptr<GbEthernetProtocol::Interfaces::Client> m_pClient;
  // Guards the client together with the request objects. The video reader holds it for one
  // exchange and releases it before a retry pause.
  VrkTbx::CCriticalSectionLock m_lock;
  // An absolute field number, not an offset; offsets handed to callers are this value minus
  // m_nStartField.
  uint32_t m_nCurrentField = 0;
  uint32_t m_nStartField = 0xFFFFFFFFu;
  uint32_t m_nEndField = 0xFFFFFFFFu;
  int m_nShortIn = 0;
  int m_nShortOut = 0;
  int m_nVideoChannels = -1;
  qvn::media::ClipCodec m_nVideoCodec = qvn::media::ClipCodec::kNone;
  uint32_t m_nVideoFormat = 0xFFFFFFFFu;
  int m_nAudioChannels = -1;
  int m_nAudioCodec = 1000;
  bool m_bClipInfoValid = false;
  // The video reader lowers 6 to 8 by 3 for the gateway's low-resolution MJPEG, so this can differ
  // from what the base class found.
  int m_nVideoSystem = 0;
  // Fields moved per step: 1 by default, 2 where the video reader finds a format that advances by
  // field pairs. It also serves as modulus and divisor, so code using it that way has to guard
  // against zero.
  int m_nFieldStep = 1;
  int m_nGrowingMode = 0;
  uint8_t m_abVarId[34] = {};
  bool m_bVarIdWide = false;
  bool m_bWait = false;
  uint8_t m_nPrimaryTimecode = 0;
  uint8_t m_nTimecodeType = 255;
  int64_t m_nRange1 = 0;
  int64_t m_nRange2 = 0;
  // Mirrors kAllChannelsFlag in m_nFlags. The video reader recomputes it whenever flags are added
  // or removed, so a value set here alone would be lost.
  bool m_bAllChannels = false;
  bool m_bLimitsTimerStarted = false;
  std::chrono::steady_clock::time_point m_lastLimits;
  int m_nStartOffset = 0;
  int m_nEssenceType = 0;
  MediaFileType m_nMediaType = MediaFileType::kUnknown;
  OvxReaderTiming m_timing;

 private:
  uint32_t m_nGatewayTimeoutMs;
  bool RefreshAtEnd();
};
