/*
 * Lets the readers fill requests and read answers without touching the generated protobuf classes.
 * The request wrappers write straight into a message they own, and the answer wrappers read from
 * one that is filled through MutableProtocolMessage. Clip information takes another path: Assign
 * copies it into a flat record with fixed-size arrays, so cutting, narrowing and the choice
 * between 8-bit and UTF-16 text happen there. The video format word is later computed from that
 * record.
 */
#include "protocol/GbEthernetMessages.h"

#include "toolbox/datetime/TcDate.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/text/Utf16.h"

#include "CommonMessages.pb.h"

#include <algorithm>
#include <cstring>

namespace GbEthernetProtocol {

// The parts are or-ed in without masks, so the system must lie in 0 to 15 and the aspect ratio in
// 0 to 7, or they spill into neighbouring bits. For example, 1080 interlaced with system 1 and
// aspect ratio 2 gives 0x30000000 | 0x01000000 | 0x00020000 = 0x31020000; the progressive form
// adds bit 22 and gives 0x31420000.
uint32_t MakeVideoFormatWord(int32_t nStandard, int32_t nSystem, bool bInterlaced, int32_t nAspectRatio) {
  uint32_t nStandardCode = 0;
  switch (nStandard) {
    case Protocol::VideoStandard_SD_625: nStandardCode = 1; break;
    case Protocol::VideoStandard_HD_720: nStandardCode = 2; break;
    case Protocol::VideoStandard_HD_1080: nStandardCode = 3; break;
    // An unknown standard keeps code 0, and the other parts are still packed.
    default: break;
  }
  uint32_t nWord = nStandardCode << 28;
  nWord |= static_cast<uint32_t>(nSystem) << 24;
  if (!bInterlaced) {
    nWord |= 0x400000u;
  }
  nWord |= static_cast<uint32_t>(nAspectRatio) << 16;
  return nWord;
}

namespace Message {

namespace {

// The pointer leads into the string's own storage, so it holds until the message is changed or
// destroyed.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Keeps the standard and the date of the packed value; the field of the day
// is counted from the time labels in the value's own standard.
ClipDateTimecode ToClipDateTimecode(uint64_t qwPacked) {
  TcDateParts parts;
  TcDate(qwPacked).GetDateTime(parts);
  ClipDateTimecode out;
  // Set fills the standard and the field number but not the date, which the next three lines carry
  // over.
  out.Set(parts.standard, parts.hours, parts.minutes, parts.seconds, parts.frames, parts.field != 0);
  out.nYear = static_cast<int16_t>(parts.year);
  out.nMonth = parts.month;
  out.nDay = parts.day;
  return out;
}

}  // namespace

VideoRequest::VideoRequest() : m_pMessage(std::make_unique<Protocol::VideoRequest>()) {}
VideoRequest::~VideoRequest() = default;
// An unknown value is dropped without a sign to the caller, and the earlier frame type stays in
// force.
void VideoRequest::SetFrameType(int32_t nFrameType) {
  // An out-of-range value would trip the generated setter's assertion.
  if (Protocol::FrameType_IsValid(nFrameType)) {
    m_pMessage->set_frametype(static_cast<Protocol::FrameType>(nFrameType));
  }
}
void VideoRequest::SetVideoFieldIndex(int32_t nIndex) { m_pMessage->set_videofieldindex(nIndex); }
void VideoRequest::SetTransferVanc(bool bTransfer) { m_pMessage->set_transfervanc(bTransfer); }
int32_t VideoRequest::GetFrameType() const { return m_pMessage->frametype(); }

AudioRequest::AudioRequest() : m_pMessage(std::make_unique<Protocol::AudioRequest>()) {
  // The wire field is signed: -1 has all 32 bits set, the same pattern that
  // SetAudioMask(0xFFFFFFFF) stores.
  m_pMessage->set_audiomask(-1);
}
AudioRequest::~AudioRequest() = default;
void AudioRequest::SetAudioMask(uint32_t nMask) { m_pMessage->set_audiomask(static_cast<int32_t>(nMask)); }

CommonRequest::CommonRequest() : m_pMessage(std::make_unique<Protocol::CommonRequest>()) {}
CommonRequest::~CommonRequest() = default;
void CommonRequest::SetWait(bool bWait) { m_pMessage->set_wait(bWait); }
// Ignores a value outside the enum, as SetFrameType does.
void CommonRequest::SetEssenceType(int32_t nEssenceType) {
  if (Protocol::EssenceType_IsValid(nEssenceType)) {
    m_pMessage->set_essencetype(static_cast<Protocol::EssenceType>(nEssenceType));
  }
}
// mutable_ovx creates the server part of the message on first use, so one of these setters is
// enough to make that part present, with the fields not set at their defaults.
void CommonRequest::SetServerUserNumber(int16_t nUserNumber) { m_pMessage->mutable_ovx()->set_usernumber(nUserNumber); }
void CommonRequest::SetServerSerialNumber(uint32_t nSerialNumber) {
  m_pMessage->mutable_ovx()->set_serialnumber(static_cast<int32_t>(nSerialNumber));
}
void CommonRequest::SetServerIp1(uint32_t nIp) { m_pMessage->mutable_ovx()->set_ip1(static_cast<int32_t>(nIp)); }
void CommonRequest::SetServerIp2(uint32_t nIp) { m_pMessage->mutable_ovx()->set_ip2(static_cast<int32_t>(nIp)); }
void CommonRequest::SetServerPort(int16_t nPort) { m_pMessage->mutable_ovx()->set_port(nPort); }
void CommonRequest::SetServerLogin(const std::string& sLogin) { m_pMessage->mutable_ovx()->set_login(sLogin); }
void CommonRequest::SetServerPassword(const std::string& sPassword) {
  m_pMessage->mutable_ovx()->set_password(sPassword);
}
void CommonRequest::SetClipNumber(int32_t nClipNumber) { m_pMessage->mutable_clip()->set_clipnumber(nClipNumber); }
void CommonRequest::SetCamera(char cCamera) {
  // Going through signed char gives the same number whether plain char is signed or not: 0xE9 is
  // sent as -23. ClipInfo::Assign undoes this with & 0xFF, which turns -23 back into 0xE9.
  m_pMessage->mutable_clip()->set_camera(static_cast<signed char>(cCamera));
}
void CommonRequest::SetUmid(const std::string& sUmid) { m_pMessage->mutable_clip()->set_umid(sUmid); }

VideoField::VideoField() : m_pMessage(std::make_unique<Protocol::VideoField>()) {}
VideoField::~VideoField() = default;
const uint8_t* VideoField::GetFieldsBuffer() const { return Bytes(m_pMessage->fieldsbuffer()); }
size_t VideoField::GetFieldsBufferSize() const { return m_pMessage->fieldsbuffer().size(); }
uint32_t VideoField::GetFieldNumber() const { return m_pMessage->fieldnumber(); }
uint64_t VideoField::GetUserTimeCode() const { return m_pMessage->metadata().usertimecode(); }
uint64_t VideoField::GetTODTimeCode() const { return m_pMessage->metadata().todtimecode(); }

VancField::VancField() : m_pMessage(std::make_unique<Protocol::VancField>()) {}
VancField::~VancField() = default;
size_t VancField::GetVancDataCount() const { return static_cast<size_t>(m_pMessage->datas_size()); }
const uint8_t* VancField::GetBuffer(size_t i) const { return Bytes(m_pMessage->datas(static_cast<int>(i)).buffer()); }
size_t VancField::GetBufferSize(size_t i) const { return m_pMessage->datas(static_cast<int>(i)).buffer().size(); }
uint16_t VancField::GetLineNumber(size_t i) const {
  return static_cast<uint16_t>(m_pMessage->datas(static_cast<int>(i)).linenumber());
}
uint8_t VancField::GetDataId(size_t i) const {
  return static_cast<uint8_t>(m_pMessage->datas(static_cast<int>(i)).dataid());
}
uint8_t VancField::GetSecondDataId(size_t i) const {
  return static_cast<uint8_t>(m_pMessage->datas(static_cast<int>(i)).seconddataid());
}
int32_t VancField::GetWrappingType(size_t i) const {
  int32_t nType = m_pMessage->datas(static_cast<int>(i)).wrappingtype();
  return nType >= 1 && nType <= 4 ? nType : 0;
}

AudioField::AudioField() : m_pMessage(std::make_unique<Protocol::AudioField>()) {}
AudioField::~AudioField() = default;
size_t AudioField::GetAudioCount() const { return static_cast<size_t>(m_pMessage->audio_size()); }
int32_t AudioField::GetCodec(size_t i) const { return m_pMessage->audio(static_cast<int>(i)).codec(); }
const uint8_t* AudioField::GetSamples(size_t i) const { return Bytes(m_pMessage->audio(static_cast<int>(i)).samples()); }
size_t AudioField::GetSamplesSize(size_t i) const { return m_pMessage->audio(static_cast<int>(i)).samples().size(); }
int32_t AudioField::GetNbSamples(size_t i) const { return m_pMessage->audio(static_cast<int>(i)).nbsamples(); }

// A part absent from INFO reads as protobuf's defaults, so its scalars overwrite the record with
// those defaults.
void ClipInfo::Assign(const Protocol::ClipInfo& info) {
  const Protocol::ClipInfo_Limits& limits = info.limits();
  m_Clip.nTimecodeType = limits.tctype();
  m_Clip.todTimecode = ToClipDateTimecode(limits.todtimecode());
  m_Clip.userTimecode = ToClipDateTimecode(limits.usertimecode());
  m_Clip.nPrimaryTimecode = static_cast<uint8_t>(limits.primarytimecode());
  m_Clip.dwIn = limits.in();
  m_Clip.dwShortIn = limits.shortin();
  m_Clip.dwShortOut = limits.shortout();
  m_Clip.dwOut = limits.out();
  m_dwFinalOut = limits.finalout();
  m_Clip.nTimecodeOffset = limits.offsettc();

  const Protocol::ClipInfo_OvxIdentifier& ovx = info.ovxidentifier();
  m_Clip.nServerUserNumber = ovx.usernumber();
  m_nServerSerialNumber = ovx.serialnumber();
  m_nServerIp1 = ovx.ip1();
  m_nServerIp2 = ovx.ip2();

  const Protocol::ClipInfo_ClipIdentifier& clip = info.clipidentifier();
  m_Clip.nClipNumber = clip.clipnumber();
  m_Clip.szCameraLetter[0] = static_cast<char>(clip.camera() & 0xFF);
  m_Clip.szCameraLetter[1] = '\0';
  m_Clip.SetUmID(clip.umid());

  const Protocol::VideoField_Metadata& video = info.videometadata();
  m_nVideoCodec = qvn::media::ClipCodecOf(video.codec());
  m_Clip.nAspectRatio = video.aspectratio();
  // The wire says interlaced and the record says progressive, so the flag is turned round here and
  // back again in GetVideoFormatWord.
  m_Clip.bProgressive = video.interlaced() ? 0 : 1;
  m_Clip.nVideoStandard = video.standard();
  m_Clip.nVideoSystem = video.system();

  m_Clip.nVideoTracks = info.nbvideo();
  // The array holds 16 codecs and further ones are dropped. nAudioTracks comes from its own wire
  // field, not from the number of codecs copied.
  const int nCodecs = std::min(info.audiocodec_size(), 16);
  for (int i = 0; i < nCodecs; ++i) {
    m_Clip.anAudioCodecs[i] = info.audiocodec(i);
  }
  m_Clip.nAudioTracks = info.nbaudio();
  m_nGrowingMode = info.growingmode();

  // No terminator is written, so nVarIdLength tells how many bytes count. A 40-byte value is cut
  // to the array's 34 and the length becomes 34; after a shorter one, the bytes behind the length
  // are left from before.
  const size_t nVarId = std::min(info.varid().size(), sizeof m_Clip.abVarId);
  std::memcpy(m_Clip.abVarId, info.varid().data(), nVarId);
  m_Clip.nVarIdLength = static_cast<int32_t>(nVarId);
  m_Clip.bVarIdWide = info.varidunicode() ? 1 : 0;
  m_Clip.nTimecodeVideoSystem = info.tcsystem();
  m_Clip.nBitrateMbps = static_cast<int32_t>(info.bitratembps());
  m_Clip.nEncodingDepth = info.encodingdepth();

  // ASCII names go into the 8-bit array, which takes 24 characters; others become UTF-16 and get
  // 12 units, so a 20-letter name with one accented letter is cut to 12. The flag the setter
  // writes tells which array is current, since the other keeps its old text.
  if (IsAsciiString(clip.clipname())) {
    m_Clip.SetName(clip.clipname());
  } else {
    m_Clip.SetNameW(VrkTbx::Text::Utf8ToUtf16(clip.clipname()));
  }

  // The bound matches kKeywordCount. The form is chosen per keyword, so one clip can mix 8-bit and
  // wide ones.
  const int nKeywords = std::min(info.keywords_size(), 5);
  for (int i = 0; i < nKeywords; ++i) {
    const std::string& sKeyword = info.keywords(i);
    if (IsAsciiString(sKeyword)) {
      m_Clip.SetKeyword(i, sKeyword);
    } else {
      m_Clip.SetKeywordW(i, VrkTbx::Text::Utf8ToUtf16(sKeyword));
    }
  }

  m_Clip.nRating = static_cast<uint8_t>(info.ratinginfo() & 0xFF);
}

// Works on the record, not the message, so a change made to m_Clip after Assign shows in the word.
uint32_t ClipInfo::GetVideoFormatWord() const {
  return MakeVideoFormatWord(m_Clip.nVideoStandard, m_Clip.nVideoSystem, m_Clip.bProgressive == 0,
                             m_Clip.nAspectRatio);
}

std::string ClipInfo::GetUmId() const { return m_Clip.GetUmID(); }

}  // namespace Message
}  // namespace GbEthernetProtocol
