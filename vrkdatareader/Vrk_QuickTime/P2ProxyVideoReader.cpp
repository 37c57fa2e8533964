/*
 * Adapts CQTDataReader to MPEG-4 proxy video. The base class finds the samples and asks
 * GetFrameHeader for the bytes to put in front of the first unit, and Initialize loads those bytes
 * into m_config after the base has chosen its track. Units read forwards or backwards then pass
 * through DropEndCode.
 */
#include "vrkdatareader/Vrk_QuickTime/P2ProxyVideoReader.h"

#include <cstring>

#include "vrkdatareader/Vrk_QuickTime/QTSampleDescription.h"

using qvn::media::VideoDataType;

namespace {

// Shortens the size and leaves the bytes alone: 1004 bytes ending in 00 00 01 B1 become 1000.
void DropEndCode(uint8_t* data, uint32_t* size) {
  if (*size >= 4 && std::memcmp(data + *size - 4, "\x00\x00\x01\xB1", 4) == 0) *size -= 4;
}

}  // namespace

int32_t CP2ProxyVideoReader::Initialize(int32_t nMode) {
  const int32_t r = CQTDataReader::Initialize(nMode);
  if (r != 0) return r;
  m_bHeaderPending = true;
  const int32_t c = ReadDecoderConfig();
  // Done before the result is looked at, so the reader stands at the first sample even when the
  // configuration was not found.
  Seek(m_pActiveTrack->GetSampleOffset(0, 0));
  return c;
}

int32_t CP2ProxyVideoReader::ReadDecoderConfig() {
  if (!m_pActiveTrack || !m_pActiveTrack->IsHandler("vide")) return 0;
  const void* data = nullptr;
  uint32_t size = 0;
  if (!m_pActiveTrack->GetSampleDescriptionData(&data, &size)) return 6;
  try {
    QTReader::SampleDescriptionList list;
    QTReader::ParseSampleDescriptionList(static_cast<const uint8_t*>(data), size, list);
    // Just one sample description, and of the MPEG-4 kind, is accepted; anything else gives 6.
    if (list.size() != 1) return 6;
    auto* mp4v = dynamic_cast<QTReader::CMP4VSampleDescription*>(list[0].get());
    if (!mp4v) return 6;
    m_config = mp4v->decoderSpecificInfo;
    return 0;
  } catch (const std::exception&) {
    return 6;
  }
}

// A null destination asks for the size alone; the base class makes that call first to check the
// capacity.
int32_t CP2ProxyVideoReader::GetFrameHeader(uint8_t* pDest) {
  if (pDest && !m_config.empty()) std::memcpy(pDest, m_config.data(), m_config.size());
  return static_cast<int32_t>(m_config.size());
}

int32_t CP2ProxyVideoReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  const int32_t r = CQTDataReader::GetNextData(ppData, nCapacity, pnSize, pTime);
  if (r == 0 && pnSize) DropEndCode(*ppData, pnSize);
  return r;
}

int32_t CP2ProxyVideoReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  const int32_t r = CQTDataReader::GetPrevData(ppData, nCapacity, pnSize, pTime);
  if (r == 0 && pnSize) DropEndCode(*ppData, pnSize);
  return r;
}

bool CP2ProxyVideoReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  if (!pInfo) return false;
  const bool pal = m_nVideoSystem == VrkTbx::VS_PAL;
  pInfo->videoDataType = VideoDataType::kMp4Art;
  pInfo->resolution = pal ? qvn::media::ResolutionCode::kLow625 : qvn::media::ResolutionCode::kLow525;
  pInfo->aspect = 2;
  pInfo->progressive = 1;
  pInfo->width = 352;
  pInfo->height = pal ? 288 : 240;
  return true;
}
