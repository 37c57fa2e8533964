/*
 * Reads a clip field by field through a gateway, opened from a clip address or an XML link.
 * Initialize has to run first: it parses the link, creates the client and, where the link does not
 * suffice, asks the gateway for the clip's data. The read, skip and seek methods then move
 * m_nCurrentField between m_nStartField and m_nEndField, which are counted relative to
 * m_nStartOffset. For a growing clip the end is asked for again when a reader reaches it or wants
 * the limits. Requests share one client and one request object, both used under m_lock.
 */
#include "vrkdatareader/ovx/OvxDataReader.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "mediavocab/settings/MachineSettings.h"
#include "protocol/GbEthernetClient.h"
#include "protocol/GbEthernetMessages.h"
#include "toolbox/text/Utf16.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "vrkdatareader/ovx/OvxVideoFormat.h"

namespace {

constexpr const char* kSource = "OvxDataReader: ";
// Stands for a limit the gateway did not supply.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Maps the gateway's codes 1 to 3 to the reader's 0 to 2. Any other code becomes 1000, which
// SaveOvxLinkXml writes to the link as 0.
int MapAudioCodec(int gatewayCodec) {
  switch (gatewayCodec) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return 1000;
  }
}

// The VarID as UTF-8: UTF-16 little-endian units, or bytes up to the first 0.
std::string VarIdToUtf8(const uint8_t* bytes, size_t size, bool wide) {
  std::string out;
  if (!wide) {
    for (size_t i = 0; i < size && bytes[i] != 0; ++i) out.push_back(static_cast<char>(bytes[i]));
    return out;
  }
  std::u16string units;
  // Stopping at i + 1 < size ignores an odd byte at the end. The low byte comes first, so 0x41
  // 0x00 is 'A'.
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  return VrkTbx::Text::Utf16ToUtf8(units);
}

// Acts only on step 2, where a position must be the first field of a pair: 7 becomes 8, 8 stays.
// With step 1 the number is returned unchanged.
uint32_t RoundUpEven(uint32_t n, int step) { return (step == 2 && (n & 1)) ? n + 1 : n; }

}  // namespace

// Only stores its arguments and creates the request object; the link is parsed and the gateway
// contacted in Initialize.
COvxDataReader::COvxDataReader(std::string linkPath, MediaFileType mediaType, int32_t dataKind)
    : CVrkDataReader(dataKind, 0, "Ovx"),
      m_sLinkPath(std::move(linkPath)),
      m_pCommon(std::make_unique<GbEthernetProtocol::Message::CommonRequest>()),
      m_nMediaType(mediaType),
      m_nGatewayTimeoutMs(GbEthernetProtocol::Interfaces::kDefaultTimeoutMs) {}

COvxDataReader::~COvxDataReader() {
  LOG4CXX_DEBUG(VrkReaderLogger(), kSource << "- Destructor ...");
  // The client goes first, since its calls were handed a reference to the request object.
  m_pClient.reset();
  m_pCommon.reset();
}

// Moves the start of a train (clip number 0) halfway to its end, but by 15000 fields at most, and
// then to an even field. From 0 to 100000 the start becomes 15000; from 101 to 1101 it becomes 601
// and then 602. The difference is unsigned, so nOut must not be below nIn.
void COvxDataReader::AdvanceTrainIn(uint32_t& nIn, uint32_t nOut) {
  const uint32_t half = (nOut - nIn) / 2;
  nIn += std::min<uint32_t>(half, 15000);
  if (nIn & 1) ++nIn;
}

// Ten seconds before the end. At 50 fields per second, an end of 20000 gives 19500.
uint32_t COvxDataReader::GetTrainStartField() const {
  const CTimeCode tc = TcFromSeconds(10.0, VrkTbx::ClampVideoSystem(m_nVideoSystem), false);
  return m_nEndField - tc.GetFieldCount();
}

// Changing the step also returns the position to the start, as the old one might be an odd field.
// The rounding is not undone when the step goes back to 1; the limits stay even until they are
// next set.
void COvxDataReader::SetFieldStep(int nStep) {
  m_nFieldStep = nStep;
  if (nStep == 2) {
    m_nStartField = RoundUpEven(m_nStartField, 2);
    m_nEndField = RoundUpEven(m_nEndField, 2);
  }
  m_nCurrentField = m_nStartField;
}

// Both limits are relative to nOffset. The current position is left alone, so a refresh in the
// middle of reading does not move the reader.
void COvxDataReader::SetLimits(uint32_t nIn, uint32_t nOut, int nOffset) {
  m_nStartOffset = nOffset;
  m_nStartField = RoundUpEven(nIn, m_nFieldStep);
  m_nEndField = RoundUpEven(nOut, m_nFieldStep);
}

// Rounds the offset down to a whole step: with step 2 and start 100, offset 7 becomes 6 and the
// position 106. pnApplied reports the rounded offset. The end is not checked here; GoToFieldOffset
// does that before calling.
int32_t COvxDataReader::SetFieldOffset(int32_t nOffset, int32_t* pnApplied) {
  uint32_t offset = static_cast<uint32_t>(nOffset);
  if (m_nFieldStep > 0) offset -= offset % static_cast<uint32_t>(m_nFieldStep);
  m_nCurrentField = m_nStartField + offset;
  if (pnApplied) *pnApplied = static_cast<int32_t>(offset);
  return 0;
}

// Fills the one request object all calls share, so the caller must hold m_lock until the client is
// done with it. Values that are unknown are not set.
GbEthernetProtocol::Message::CommonRequest& COvxDataReader::BuildCommonRequest(bool bWait) {
  auto& common = *m_pCommon;
  if (m_nFtpAddress1 != 0) {
    common.SetServerIp1(m_nFtpAddress1);
    common.SetServerIp2(m_nFtpAddress2);
    common.SetServerLogin(m_sLogin);
    common.SetServerPassword(m_sPassword);
    common.SetServerPort(21);
  }
  if (m_nSerialNumber != 0) common.SetServerSerialNumber(static_cast<uint32_t>(m_nSerialNumber));
  if (m_nUserNumber != 0) common.SetServerUserNumber(static_cast<int16_t>(m_nUserNumber));
  if (!m_sUmid.empty()) common.SetUmid(m_sUmid);
  // Here -1 means unknown, while 0 is a real number, the train, and is sent.
  if (m_nClipNumber != -1) common.SetClipNumber(m_nClipNumber);
  if (m_cCamera != 0) common.SetCamera(m_cCamera);
  common.SetWait(bWait);
  common.SetEssenceType(m_nEssenceType);
  return common;
}

void COvxDataReader::ReadGatewayAddress() {
  // A link without a gateway falls back on the machine's setting. The cut to 256 characters
  // applies to that setting only.
  if (m_sGatewayHost.empty()) {
    m_sGatewayHost = qvn::settings::OvxGatewayAddress();
    if (m_sGatewayHost.size() > 256) m_sGatewayHost.resize(256);
  }
  bool wait = m_bWait;
  // The host text may still carry a port, as InitFromLinkXml appends one. This call has to come
  // before the client is created, which needs host and port apart.
  SplitGatewayAddress(m_sGatewayHost, m_nGatewayPort, wait);
  m_bWait = wait;
}

// Takes over the link file's values and sets bQuery when they do not suffice to open the clip
// without the gateway. False means the file cannot be loaded, does not identify a clip, or has a
// growing mode that is not accepted.
bool COvxDataReader::InitFromLinkXml(const std::string& path, bool& bQuery) {
  OvxLinkFile file;
  if (ParseOvxLinkXml(path, file) != 0) return false;
  m_nUserNumber = file.ovxNumber;
  m_nSerialNumber = file.ovxSerial;
  if (!file.gbeInterface1.empty() && !file.gbeLogin.empty()) {
    m_nFtpAddress1 = ::inet_addr(file.gbeInterface1.c_str());
    m_nFtpAddress2 = file.gbeInterface2.empty() ? 0 : ::inet_addr(file.gbeInterface2.c_str());
    m_sLogin = file.gbeLogin;
    m_sPassword = file.gbePassword;
  }
  m_nEssenceType = file.gbeEssenceType;
  m_sGatewayHost = file.host;
  // Joins again what ParseOvxLinkXml took apart, so that ReadGatewayAddress can treat both kinds
  // of link alike.
  if (file.port >= 0) m_sGatewayHost += ":" + std::to_string(file.port);
  m_sUmid = file.umid;
  m_nClipNumber = file.clipNumber;
  m_cCamera = static_cast<char>(std::toupper(static_cast<unsigned char>(file.cameraId)));
  m_nGrowingMode = file.growingMode;
  // A clip is identified by its UMID, or else by server number, clip number and camera together.
  if (m_sUmid.empty() && (file.ovxNumber == -1 || file.clipNumber == -1 || m_cCamera < 'A' || m_cCamera > 'Z')) {
    return false;
  }
  m_nStartOffset = file.offsetTC;
  // The link holds absolute positions, the reader relative ones: InTC 90100 with OffsetTC 90000
  // gives field 100. If one of them is missing, the result means nothing, but IsComplete then
  // fails and the gateway is asked for the limits.
  m_nStartField = RoundUpEven(static_cast<uint32_t>(file.inTC - file.offsetTC), m_nFieldStep);
  m_nEndField = RoundUpEven(static_cast<uint32_t>(file.outTC - file.offsetTC), m_nFieldStep);
  m_nShortIn = file.shortInTC;
  m_nShortOut = file.shortOutTC;
  m_nVideoChannels = file.nbVideoChannels;
  m_nVideoCodec = qvn::media::ClipCodecOf(file.videoCodec);
  m_nVideoFormat = static_cast<uint32_t>(file.videoFormat);
  m_nAudioChannels = file.nbAudioChannels;
  // The link stores these codecs with 10000 added, so 10001 becomes 1. Other values become 1000,
  // the same mark MapAudioCodec uses for an unknown codec.
  const int audio = file.audioCodec - 10000;
  m_nAudioCodec = (audio >= 0 && audio <= 2) ? audio : 1000;
  bQuery = !file.IsComplete();
  // A growing mode other than 0 must have bit 2 set: 2 and 3 pass, 1 is refused.
  if (m_nGrowingMode != 0 && (m_nGrowingMode & 2) == 0) return false;
  return true;
}

// Returns -1 for a link that cannot be used, -3 when the client cannot be created, and otherwise
// the result of the gateway query, or 0 if none was made.
int32_t COvxDataReader::Initialize(int32_t nQuery) {
  m_bWait = false;
  m_nGrowingMode = 0;
  m_nUserNumber = 0;
  m_nSerialNumber = 0;
  m_nEssenceType = 0;
  // Set before the link is parsed, because InitFromLinkXml rounds its limits by this step; with 1
  // they stay as the file gives them.
  m_nFieldStep = 1;
  bool query = false;
  if (m_nMediaType == kMediaOvxLink) {
    // The prefix is compared without case, as the reader factory identifies it.
    if (!IsOvxClipAddress(m_sLinkPath)) return -1;
    OvxClipLink link;
    if (!ParseClipLink(m_sLinkPath, link)) {
      LOG4CXX_ERROR(VrkReaderLogger(), kSource << "Invalid Ovx Link path ! " << m_sLinkPath);
      return -1;
    }
    m_nUserNumber = link.userNumber;
    m_nSerialNumber = link.serialNumber;
    m_bWait = link.wait;
    m_sUmid = link.umid;
    m_nClipNumber = link.clipNumber;
    m_cCamera = link.camera;
    m_nFtpAddress1 = link.ftp.address1;
    m_nFtpAddress2 = link.ftp.address2;
    m_sLogin = link.ftp.login;
    m_sPassword = link.ftp.password;
    m_nEssenceType = link.essenceType;
    m_sGatewayHost = link.gateway;
    // For a clip address the caller decides about the query. For an XML link nQuery has no
    // influence; the completeness of the file decides.
    query = nQuery != 0;
  } else if (m_nMediaType == kMediaOvxXmlLink) {
    if (!InitFromLinkXml(m_sLinkPath, query)) {
      LOG4CXX_ERROR(VrkReaderLogger(), kSource << "*** OvxXmlLink: " << m_sLinkPath << " parsing failed !");
      return -1;
    }
  } else {
    return -1;
  }
  ReadGatewayAddress();
  LOG4CXX_INFO(VrkReaderLogger(), kSource << "--- Connecting to Ovx-Gateway " << m_sGatewayHost << ":" << m_nGatewayPort);
  LOG4CXX_INFO(VrkReaderLogger(),
               kSource << "Ovx Ref: Opening Ovx Ref on IP " << m_sGatewayHost << ":" << m_nGatewayPort);
  try {
    // The old client is released before the new one is built, so the two do not exist side by
    // side.
    m_pClient.reset();
    m_pClient = std::make_unique<GbEthernetProtocol::Interfaces::Client>(GetReaderName(), m_sGatewayHost, m_nGatewayPort,
                                                                         m_nGatewayTimeoutMs);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << "Exception during creation of client: " << e.what());
    m_pClient.reset();
    return -3;
  }
  int32_t result = 0;
  if (query) {
    // True asks for the link to be rewritten with the answer, which happens for XML links only.
    // After a failure the client is kept and the values below are still derived, but the error is
    // returned.
    result = GetOvxGatewayClipInfo(true, false);
    if (result != 0) {
      LOG4CXX_ERROR(VrkReaderLogger(), kSource << "*** Failed to GetOvxGatewayClipInfo(true) [returned " << result << "] ***");
    }
  } else {
    // Without a query the link's own values count as valid; GetInOut and GetPictureFormat refuse
    // to answer until this is set.
    m_bClipInfoValid = true;
  }
  // The video system is held in bits 24 to 27 of the format word: 0x02000000 gives 2.
  m_nVideoSystem = static_cast<int>((m_nVideoFormat >> 24) & 0xF);
  // A train is entered ten seconds before its end, any other clip at its start.
  m_nCurrentField = m_nClipNumber == 0 ? GetTrainStartField() : m_nStartField;
  m_bAllChannels = m_nVideoChannels > 1 && (m_nFlags & kAllChannelsFlag) != 0;
  return result;
}

// Does the bare request under m_lock and changes no clip data of the reader. The other overload,
// which stores the answer, returns -3 for any failure here.
int COvxDataReader::GetOvxGatewayClipInfo(GbEthernetProtocol::Message::ClipInfo& info, bool bForceWait) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (!m_pClient) return 3;
  try {
    m_pClient->GetClipInfo(BuildCommonRequest(bForceWait || m_bWait), info);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << "GetClipInfo exception: " << e.what());
    return -3;
  }
  return 0;
}

int COvxDataReader::GetOvxGatewayClipInfo(bool bRegenerateLink, bool bForceWait) {
  if (!m_pClient) return 3;
  GbEthernetProtocol::Message::ClipInfo info;
  if (GetOvxGatewayClipInfo(info, bForceWait) != 0) return -3;
  const auto& clip = info.m_Clip;
  // When the gateway gives no full limit, the short one is used in its place.
  uint32_t in = clip.dwIn != kNone ? clip.dwIn : clip.dwShortIn;
  const uint32_t out = clip.dwOut != kNone ? clip.dwOut : clip.dwShortOut;
  if (clip.nClipNumber == 0) AdvanceTrainIn(in, out);
  SetLimits(in, out, clip.nTimecodeOffset);
  // Short limits are kept with the offset added, unlike m_nStartField and m_nEndField. SetLimits
  // must have run before this, as it stores the new offset.
  m_nShortIn = static_cast<int>(clip.dwShortIn) + m_nStartOffset;
  m_nShortOut = static_cast<int>(clip.dwShortOut) + m_nStartOffset;
  m_nPrimaryTimecode = clip.nPrimaryTimecode;
  m_nTimecodeType = static_cast<uint8_t>(clip.nTimecodeType);
  m_nVideoChannels = clip.nVideoTracks;
  m_nVideoCodec = info.m_nVideoCodec;
  m_nVideoFormat = info.GetVideoFormatWord();
  m_nAudioChannels = clip.nAudioTracks;
  m_nAudioCodec = MapAudioCodec(clip.anAudioCodecs[0]);
  // From here on, UMID, user number, clip number and camera are only filled in where the link left
  // them open; what the link states is kept.
  if (m_sUmid.empty()) m_sUmid = info.GetUmId();
  if (m_nUserNumber == -1) m_nUserNumber = clip.nServerUserNumber;
  if (m_nClipNumber == -1) m_nClipNumber = clip.nClipNumber;
  if (m_cCamera < 'A' || m_cCamera > 'Z') m_cCamera = clip.szCameraLetter[0];
  // Refreshed only if the link gave a serial number. Otherwise it stays 0, and SaveOvxLinkXml does
  // not write it.
  if (m_nSerialNumber != 0) m_nSerialNumber = info.m_nServerSerialNumber;
  m_bVarIdWide = clip.bVarIdWide != 0;
  // Cleared first, so a shorter VarID leaves no bytes of a longer earlier one behind.
  std::memset(m_abVarId, 0, sizeof m_abVarId);
  // Keeps the copy within 32 bytes and turns a negative length into 0.
  const int length = std::clamp(clip.nVarIdLength, 0, 32);
  std::memcpy(m_abVarId, clip.abVarId, static_cast<size_t>(length));
  if (info.m_nGrowingMode != m_nGrowingMode) {
    const int from = m_nGrowingMode;
    const int to = info.m_nGrowingMode;
    // A change that drops bit 2 and has bit 1 set is ignored, so 2 to 1 keeps 2. A change from 2
    // to 0 or to 3 is taken over.
    if ((from & 2) && (to & 1) && !(to & 2)) {
      LOG4CXX_WARN(VrkReaderLogger(), kSource << "IGNORING Growing Mode change from " << from << " to " << to);
    } else {
      LOG4CXX_INFO(VrkReaderLogger(), kSource << "Growing Mode changed from " << from << " to " << to);
      m_nGrowingMode = to;
      // The link file records the growing mode, so a change has it rewritten even when the caller
      // did not ask for that.
      bRegenerateLink = true;
    }
  }
  m_bClipInfoValid = true;
  if (bRegenerateLink && m_nMediaType == kMediaOvxXmlLink) {
    LOG4CXX_INFO(VrkReaderLogger(), kSource << "Generating Ovx Ref XML content ...");
    const int result = GenerateOvxRefXml();
    if (result != 0) return result;
  }
  LOG4CXX_INFO(VrkReaderLogger(), kSource << "- [" << (static_cast<int64_t>(m_nStartOffset) + m_nStartField) << ", "
                                          << (static_cast<int64_t>(m_nStartOffset) + m_nEndField) << "] - Growing "
                                          << m_nGrowingMode);
  return 0;
}

// Hands over start and end relative to the offset; SaveOvxLinkXml adds the offset when it writes
// InTC and OutTC.
int COvxDataReader::GenerateOvxRefXml() {
  OvxClipDescription d;
  d.umid = m_sUmid;
  d.userNumber = m_nUserNumber;
  d.serialNumber = m_nSerialNumber;
  d.clipNumber = m_nClipNumber;
  d.camera = m_cCamera;
  d.startOffset = m_nStartOffset;
  d.startField = static_cast<int>(m_nStartField);
  d.endField = static_cast<int>(m_nEndField);
  d.shortIn = m_nShortIn;
  d.shortOut = m_nShortOut;
  d.videoChannels = m_nVideoChannels;
  d.audioChannels = m_nAudioChannels;
  d.videoCodec = qvn::media::Code(m_nVideoCodec);
  d.videoFormat = static_cast<int>(m_nVideoFormat);
  d.audioCodec = m_nAudioCodec;
  d.growingMode = m_nGrowingMode;
  d.varIdUtf8 = VarIdToUtf8(m_abVarId, 32, m_bVarIdWide);
  std::ostringstream who;
  // The object's address tells several readers apart in the log lines.
  who << static_cast<const void*>(this);
  return SaveOvxLinkXml(m_sLinkPath, d, who.str());
}

// Asks the gateway for the current limits, at most once a second. A call within that second
// returns 0 and leaves the limits as they were.
int COvxDataReader::GetOvxGatewayLimits() {
  const auto now = m_timing.now();
  if (m_bLimitsTimerStarted && now - m_lastLimits < std::chrono::milliseconds(1000)) return 0;
  if (!m_pClient) return 3;
  m_bLimitsTimerStarted = true;
  // Noted before the request is sent, so a failing gateway is not asked more often than a working
  // one.
  m_lastLimits = now;
  bool growing = false;
  uint32_t in = kNone;
  uint32_t out = kNone;
  {
    // The guard ends with this block, before GetOvxGatewayClipInfo below takes the same lock for
    // its own request.
    VrkTbx::CScopeCriticalSection guard(&m_lock);
    try {
      m_pClient->UpdateLimits(BuildCommonRequest(m_bWait), growing, in, out);
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(VrkReaderLogger(), kSource << "UpdateLimits exception: " << e.what());
      return -3;
    }
  }
  // One missing limit discards both, and the previous limits stay in force.
  if (in == kNone || out == kNone) {
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << "UpdateLimits: FieldIn=" << static_cast<int32_t>(in) << " FieldOut="
                                             << static_cast<int32_t>(out) << " FAILED --> Aborting");
    return -4;
  }
  if (m_nClipNumber == 0) AdvanceTrainIn(in, out);
  SetLimits(in, out, m_nStartOffset);
  // The clip has stopped growing since the last look. The full data is fetched, with waiting
  // forced, and that call is what updates m_nGrowingMode and rewrites an XML link.
  if (m_nGrowingMode != 0 && !growing) {
    LOG4CXX_INFO(VrkReaderLogger(), kSource << "_GrowingMode was " << m_nGrowingMode << " and stillGrowing is " << growing
                                            << " --> Growing mode changed --> call GetOvxGatewayClipInfo..");
    const int result = GetOvxGatewayClipInfo(false, true);
    if (result != 0) {
      LOG4CXX_ERROR(VrkReaderLogger(), kSource << "GetOvxGatewayClipInfo FAILED --> " << result);
      return -5;
    }
    // Only logged: while the mode is not 0, GetInOut goes on calling here and the question is put
    // again.
    if (m_nGrowingMode != 0) {
      LOG4CXX_INFO(VrkReaderLogger(), kSource << "_GrowingMode=" << m_nGrowingMode << " not updated by GetOvxGatewayClipInfo ! ");
    }
  }
  LOG4CXX_INFO(VrkReaderLogger(), kSource << "- [" << (static_cast<int64_t>(m_nStartOffset) + m_nStartField) << ", "
                                          << (static_cast<int64_t>(m_nStartOffset) + m_nEndField) << "] - Growing "
                                          << growing);
  return 0;
}

// For a finished clip the end is final. For a growing one the gateway is asked first: at position
// 500 with end 500, a new end of 550 makes this false and reading goes on. If the request fails,
// the limits are unchanged and the end stands.
bool COvxDataReader::RefreshAtEnd() {
  if (!IsAtEnd()) return false;
  if (m_nGrowingMode == 0) return true;
  GetOvxGatewayClipInfo(false, false);
  return IsAtEnd();
}

bool COvxDataReader::IsEndOfData() { return RefreshAtEnd(); }

int32_t COvxDataReader::GetEssenceHeader(void** ppHeader) {
  if (!ppHeader) return -1;
  // Four 32-bit words, 16 bytes in all. The memory comes from malloc and passes to the caller, who
  // must release it with free.
  auto* header = static_cast<uint32_t*>(std::malloc(16));
  if (!header) return -1;
  header[0] = static_cast<uint32_t>(qvn::media::Code(m_nVideoCodec));
  header[1] = m_nVideoFormat;
  header[2] = static_cast<uint32_t>(m_nAudioCodec);
  header[3] = static_cast<uint32_t>(m_nAudioChannels);
  *ppHeader = header;
  return 16;
}

bool COvxDataReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  if (!pInfo) return false;
  return FillVideoInfoFromFormatWord(*pInfo, m_nVideoFormat, m_nVideoCodec);
}

int32_t COvxDataReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  if (!m_bClipInfoValid) return -1;
  if (m_nGrowingMode != 0) {
    LOG4CXX_DEBUG(VrkReaderLogger(), kSource << "--- Growing Clip refresh ....");
    // A failed refresh is only logged; the caller then gets the last known limits.
    const int result = GetOvxGatewayLimits();
    if (result != 0) LOG4CXX_WARN(VrkReaderLogger(), kSource << "GetOvxGatewayLimits FAILED --> " << result);
  }
  // Returned as absolute positions: offset 90000 and start field 100 give 90100.
  if (pIn) *pIn = static_cast<uint32_t>(m_nStartOffset) + m_nStartField;
  if (pOut) *pOut = static_cast<uint32_t>(m_nStartOffset) + m_nEndField;
  if (pVideoSystem) *pVideoSystem = m_nVideoSystem;
  return 0;
}

VrkDataReader::RationalTime COvxDataReader::GetStartOffset() {
  VrkDataReader::RationalTime t;
  t.count = m_nStartOffset;
  return t;
}

int32_t COvxDataReader::GetPictureFormat(int32_t*, int32_t* pUnitSize, uint8_t* pAspect) {
  if (!m_bClipInfoValid) return -1;
  VrkDataReader::VideoInfo info;
  FillVideoInfoFromFormatWord(info, m_nVideoFormat, m_nVideoCodec);
  if (pAspect) *pAspect = info.aspect;
  if (pUnitSize) *pUnitSize = 1;
  return 1;
}

double COvxDataReader::FieldsToSeconds(int64_t nFields, int nHundredths) const {
  // The timecode is built from an unsigned count, so the sign is taken off here and put back on
  // the result: at 50 fields per second, -50 becomes -1.0.
  const uint32_t magnitude = static_cast<uint32_t>(nFields < 0 ? -nFields : nFields);
  const CTimeCode tc(magnitude, VrkTbx::ClampVideoSystem(m_nVideoSystem), nHundredths);
  const double seconds = TcToSeconds(tc);
  return nFields < 0 ? -seconds : seconds;
}

// Moves by one step without looking at the limits; ReadNextData and ReadPrevData check them
// beforehand.
void COvxDataReader::StepPosition(bool bForward) {
  if (bForward) {
    m_nCurrentField += static_cast<uint32_t>(m_nFieldStep);
  } else {
    m_nCurrentField -= static_cast<uint32_t>(m_nFieldStep);
  }
}

namespace {

// Warns about a gateway read slower than 100 ms.
class SlowReadTimer {
 public:
  SlowReadTimer(const OvxReaderTiming& timing, const char* label) : m_timing(timing), m_label(label), m_start(timing.now()) {}
  // Measures from construction to the end of the enclosing block, so the block's extent decides
  // what is timed. It keeps a reference to the timing object, which must outlive it.
  ~SlowReadTimer() {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(m_timing.now() - m_start);
    if (took.count() > 100) LOG4CXX_WARN(VrkReaderLogger(), kSource << m_label << " took " << took.count() << " ms");
  }

 private:
  const OvxReaderTiming& m_timing;
  const char* m_label;
  std::chrono::steady_clock::time_point m_start;
};

}  // namespace

int32_t COvxDataReader::ReadNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                                     OvxAncillaryTarget* pAnc) {
  if (RefreshAtEnd()) return kVrkNoMoreData;
  int32_t result;
  {
    SlowReadTimer timer(m_timing, "Ovx GetNextData");
    result = GetData(ppData, nCapacity, pnSize, pTime, pAnc);
  }
  // Moves on only after success, so a failed read can be repeated at the same position.
  if (result == 0) StepPosition(true);
  return result;
}

int32_t COvxDataReader::ReadPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                                     OvxAncillaryTarget* pAnc) {
  if (m_nCurrentField <= m_nStartField) return kVrkNoMoreData;
  // Steps back first and then reads, leaving the position on the data just delivered. After
  // ReadNextData has read field 10 and moved to 11, this delivers field 10 again.
  StepPosition(false);
  SlowReadTimer timer(m_timing, "Ovx GetPrevData");
  return GetData(ppData, nCapacity, pnSize, pTime, pAnc);
}

int32_t COvxDataReader::SkipNextData() {
  if (RefreshAtEnd()) return kVrkNoMoreData;
  ++m_nCurrentField;
  return 0;
}

int32_t COvxDataReader::SkipPrevData() {
  if (m_nCurrentField <= m_nStartField) return kVrkNoMoreData;
  --m_nCurrentField;
  return 0;
}

int32_t COvxDataReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  // A negative field becomes a very large unsigned number and so fails the range check below.
  const uint32_t offset = static_cast<uint32_t>(nField);
  if (offset > m_nEndField - m_nStartField) {
    if (m_nGrowingMode == 0) return kVrkNoMoreData;
    // The target may have been recorded since the last refresh. The result is not looked at,
    // because the limits are compared again: without new ones the target remains out of range.
    GetOvxGatewayClipInfo(false, false);
    if (offset >= m_nEndField - m_nStartField) return kVrkNoMoreData;
  }
  return SetFieldOffset(nField, pnReached);
}

// Negative times count as 0. At 50 fields per second, 2.0 seconds leads to offset 100.
int32_t COvxDataReader::GoToTimeOffset(double* pSeconds) {
  if (!pSeconds) return -1;
  const double seconds = *pSeconds < 0 ? 0.0 : *pSeconds;
  const CTimeCode tc = TcFromSeconds(seconds, VrkTbx::ClampVideoSystem(m_nVideoSystem), false);
  return GoToFieldOffset(static_cast<int32_t>(tc.GetFieldCount()), nullptr);
}

int32_t COvxDataReader::GoToDataStart() {
  m_nCurrentField = m_nStartField;
  return 0;
}

int32_t COvxDataReader::GoToDataEnd() {
  // Fetches the latest end first, so that the jump does not stop at an outdated one. The position
  // is then the end itself, from which ReadPrevData steps back to the last data.
  if (m_nGrowingMode != 0) GetOvxGatewayClipInfo(false, false);
  m_nCurrentField = RoundUpEven(m_nEndField, m_nFieldStep);
  return 0;
}
