/*
 * Adds two small steps to the QuickTime reader. The video class reads single samples through the
 * base reader with the track's sync table switched off, and switches it on for seeks, for the
 * first forward read after one and for reading backward. The audio class finds the AAC bit rate in
 * the sample description on opening and builds an ADIF header from it, failing to open without
 * one.
 */
#include "vrkdatareader/proxy/QTProxyReaders.h"

#include <log4cxx/logger.h>

#include "vrkdatareader/base/ReaderLog.h"

// ---- XDCAM EX video ----

void CXDCamEXVideoReader::SyncTable(bool bOn) {
  if (m_pActiveTrack) m_pActiveTrack->SetHasSyncTable(bOn && m_bTrackHasSyncTable);
}

int32_t CXDCamEXVideoReader::Initialize(int32_t nMode) {
  const int32_t r = CQTDataReader::Initialize(nMode);
  if (r != 0) return r;
  // Taken before SyncTable changes the flag on the track, as this copy is what later lets the
  // table be switched back on.
  m_bTrackHasSyncTable = m_pActiveTrack->HasSyncTable();
  SyncTable(false);  // the base reads single samples
  m_bPositioned = false;
  return 0;
}

bool CXDCamEXVideoReader::SetActiveTrack(const std::shared_ptr<CQTMediaTrack>& track) {
  if (!CQTDataReader::SetActiveTrack(track)) return false;
  track->RebaseSampleTimes();
  return true;
}

int32_t CXDCamEXVideoReader::GoToTimeOffset(double* pSeconds) {
  if (!m_pActiveTrack || !pSeconds) return 104;
  SyncTable(true);
  m_bPositioned = true;
  if (!(*pSeconds >= 0)) *pSeconds = 0;
  uint32_t c = 0, s = 0;
  const bool found = m_pActiveTrack->FindSampleAtTime(*pSeconds, &c, &s);
  if (!found || BeforeLowerBound(c, s)) {
    SyncTable(false);
    return 100;
  }
  m_nChunk = c;
  m_nSample = s;
  m_dLastTime = (c == 0 && s == 0) ? m_pActiveTrack->GetSampleSeekTime(0, 0) : m_pActiveTrack->GetSampleTime(c, s);
  *pSeconds = m_dLastTime;
  SyncTable(false);
  return 0;
}

int32_t CXDCamEXVideoReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  SyncTable(true);
  m_bPositioned = true;
  const int32_t r = CQTDataReader::GoToFieldOffset(nField, pnReached);
  SyncTable(false);
  if (r != 0) return r;
  if (pnReached && m_nChunk == 0 && m_nSample == 0) *pnReached = 0;
  return 0;
}

int32_t CXDCamEXVideoReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pActiveTrack) return 104;
  if (m_nChunk >= m_pActiveTrack->GetChunkCount()) return 100;
  if (!ppData || !*ppData) return 102;
  // The first read after a seek moves on to a sync sample if the position is not on one. The flag
  // is then cleared, or each later read would skip the pictures between sync samples.
  if (m_bPositioned) {
    SyncTable(true);
    const bool sync = m_pActiveTrack->IsSyncSample(m_nChunk, m_nSample);
    const int32_t r = sync ? 0 : GoToNextSyncData();
    SyncTable(false);
    if (r != 0) return 100;
    m_bPositioned = false;
  }
  m_dLastTime = m_pActiveTrack->GetSampleTime(m_nChunk, m_nSample);
  const int32_t r = GetSyncData(*ppData, nCapacity, pnSize);
  if (r != 0) return r;
  if (pTime) *pTime = m_dLastTime;
  return 0;
}

int32_t CXDCamEXVideoReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pActiveTrack) return 104;
  if (m_nChunk == 0 && m_nSample == 0) return 100;
  // The position may be past the last chunk once the data has run out; the walk then starts just
  // after the last sample.
  uint32_t c = std::min(m_nChunk, m_pActiveTrack->GetChunkCount());
  uint32_t s = c == m_nChunk ? m_nSample : 0;
  // Back to the sync sample before the position; the base then reads it.
  SyncTable(true);
  bool found = false;
  while (StepBack(&c, &s)) {
    if (m_pActiveTrack->IsSyncSample(c, s)) {
      found = true;
      break;
    }
  }
  SyncTable(false);
  if (!found) return 100;
  const uint32_t keepChunk = m_nChunk, keepSample = m_nSample;
  // The base reads the sample before the position, so the position goes one past the sync sample:
  // sample 9 of a chunk of 10 becomes sample 0 of the next chunk.
  m_nChunk = c;
  m_nSample = s + 1;
  if (m_nSample >= m_pActiveTrack->GetSampleCount(c)) {
    ++m_nChunk;
    m_nSample = 0;
  }
  const int32_t r = CQTDataReader::GetPrevData(ppData, nCapacity, pnSize, pTime);
  if (r != 0) {
    m_nChunk = keepChunk;
    m_nSample = keepSample;
  }
  return r;
}

// ---- P2 proxy AAC audio ----

namespace {

// An MPEG-4 descriptor length: 1 to 4 bytes of 7 bits.
bool Expandable(const uint8_t*& p, const uint8_t* end, uint32_t* n) {
  *n = 0;
  // The top bit says another byte follows: 81 00 gives 128. After four bytes the length is taken
  // as it stands.
  for (int i = 0; i < 4; ++i) {
    if (p >= end) return false;
    const uint8_t b = *p++;
    *n = (*n << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return true;
}

}  // namespace

bool CP2ProxyAudioReader::EsdsMaxBitrate(const uint8_t* pBox, uint32_t nSize, uint32_t* pnMaxBitrate) {
  if (nSize < 12) return false;
  const uint8_t* p = pBox + 12;  // size, type, version and flags
  const uint8_t* end = pBox + nSize;
  while (p + 2 <= end) {
    const uint8_t tag = *p++;
    uint32_t len = 0;
    if (!Expandable(p, end, &len) || len > uint32_t(end - p)) return false;
    // This descriptor is entered, not skipped, as the one with tag 4 lies inside it.
    if (tag == 3) {
      // ES_ID and flags, then the optional fields the flags announce, then the nested descriptors.
      if (len < 3) return false;
      const uint8_t flags = p[2];
      p += 3;
      if (flags & 0x80) p += 2;
      if ((flags & 0x40) && p < end) p += 1 + *p;
      if (flags & 0x20) p += 2;
      // The optional skips are not checked one by one, so this catches a move past the end.
      if (p > end) return false;
      continue;
    }
    if (tag == 4) {
      // One byte of object type, one of stream type and three of buffer size come before
      // maxBitrate, hence offset 5; the average rate makes up the 13.
      if (len < 13) return false;
      *pnMaxBitrate = ReadUInt32BE(p + 5);
      return true;
    }
    if (tag == 5) return false;
    p += len;
  }
  return false;
}

int32_t CP2ProxyAudioReader::Initialize(int32_t nMode) {
  const int32_t r = CQTDataReader::Initialize(nMode);
  if (r != 0) return r;
  m_bHeaderPending = true;
  m_pActiveTrack->MarkAllSync();
  m_nAdifLength = 0;
  const void* data = nullptr;
  uint32_t size = 0;
  bool ok = false;
  if (m_pActiveTrack->IsHandler("soun") && m_pActiveTrack->GetSampleDescriptionData(&data, &size) && size > 13) {
    const auto* p = static_cast<const uint8_t*>(data);
    const uint32_t count = size >= 16 ? ReadUInt32BE(p + 12) : 0;
    uint64_t at = 16;
    for (uint32_t i = 0; i < count && at + 8 <= size; ++i) {
      const uint32_t entry = ReadUInt32BE(p + at);
      // An entry smaller than its own header could stall the walk, and one longer than the rest
      // would lead past the data.
      if (entry < 8 || entry > size - at) break;
      uint32_t maxBitrate = 0;
      // The audio sample entry takes 36 bytes, so a box right behind it has its size at 36 and its
      // type at 40.
      if (ReadUInt32BE(p + at + 4) == QTFourCC("mp4a") && entry >= 48 && ReadUInt32BE(p + at + 40) == QTFourCC("esds")) {
        const uint32_t box = ReadUInt32BE(p + at + 36);
        if (box <= entry - 36 && EsdsMaxBitrate(p + at + 36, box, &maxBitrate)) {
          ok = true;
          m_adif.fill(0);
          m_adif[0] = 'A', m_adif[1] = 'D', m_adif[2] = 'I', m_adif[3] = 'F';
          m_adif[4] = 0x40;  // original copy; constant rate; bit rate bits 22-19 zero
          // A rate of 64000 is 0xFA00, shifted to 0x1F4000, so the three bytes are 1F 40 00.
          const uint32_t bits = (maxBitrate & 0x7FFFF) << 5;  // then 4 bits of program config count
          m_adif[5] = uint8_t(bits >> 16), m_adif[6] = uint8_t(bits >> 8), m_adif[7] = uint8_t(bits);
          m_adif[11] = 0xB0;
          m_adif[12] = 0x80, m_adif[13] = 0x00, m_adif[14] = 0x04, m_adif[15] = 0x00;
          m_nAdifLength = kAdifHeaderSize;
          break;
        }
      }
      at += entry;
    }
  }
  if (!ok) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CP2ProxyAudioReader::Initialize no readable AAC description in " << m_sFileName);
    return 6;
  }
  Seek(m_pActiveTrack->GetSampleOffset(0, 0));
  return 0;
}

int32_t CP2ProxyAudioReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  const int32_t r = CQTDataReader::GetAudioFormats(formats);
  // Replaces the rate the base reported in each format; the result returned is still the base's.
  for (auto& f : formats) f.sampleRate = 24000;
  return r;
}
