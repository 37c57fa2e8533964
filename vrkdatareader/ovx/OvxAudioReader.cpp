/*
 * Fetches the audio of one field from the gateway and lays it into the caller's buffer, channel
 * after channel. GetData builds the request and has the client fill m_pAudioField while it holds
 * the lock, then lets ConvertOvxAudioField turn that into bytes. Failures come back as codes, a
 * std::exception from the client included, and the caller's size and time are written only on
 * success. GetData does not advance the current field itself.
 */
#include "vrkdatareader/ovx/OvxAudioReader.h"

#include <algorithm>
#include <cstring>

#include "protocol/GbEthernetClient.h"
#include "protocol/GbEthernetMessages.h"
#include "vrkdatareader/base/ReaderLog.h"

namespace {

constexpr const char* kSource = "OvxAudioReader: ";

// The gateway's audio codecs whose entries are handed on as they come:
// Dolby E and MPEG-1 layer II. Everything else is 24-bit PCM, most
// significant byte first on the wire.
bool IsCopiedUnchanged(int32_t gatewayCodec) {
  return gatewayCodec == Protocol::AudioCodec_DolbyE || gatewayCodec == Protocol::AudioCodec_Mpeg1L2;
}

}  // namespace

int32_t ConvertOvxAudioField(const GbEthernetProtocol::Message::AudioField& field, int channels, uint8_t* out,
                             uint32_t capacity, uint32_t& size) {
  size = 0;
  const size_t count = field.GetAudioCount();
  uint64_t total = 0;
  uint64_t write = 0;
  const size_t n = static_cast<size_t>(std::max(channels, 0));
  for (size_t i = 0; i < n && i < count; ++i) {
    const uint8_t* samples = field.GetSamples(i);
    const size_t bytes = field.GetSamplesSize(i);
    if (samples == nullptr || bytes == 0) continue;
    total += bytes;
    // Tested before the copy, so write cannot pass capacity. With two entries of 2880 bytes and
    // 5000 of room, the second brings the total to 5760: the result is 101, size stays 0 and the
    // first entry is already in the buffer.
    if (total > capacity) return 101;
    if (IsCopiedUnchanged(field.GetCodec(i))) {
      std::memcpy(out + write, samples, bytes);
      write += bytes;
      continue;
    }
    // One cursor for both kinds; a sample count above what the entry holds
    // or what is left of the buffer is cut.
    uint64_t k = static_cast<uint64_t>(std::max(field.GetNbSamples(i), 0));
    k = std::min<uint64_t>({k, bytes / 3, (capacity - write) / 3});
    for (uint64_t s = 0; s < k; ++s) {
      out[write + 0] = samples[s * 3 + 2];
      out[write + 1] = samples[s * 3 + 1];
      out[write + 2] = samples[s * 3 + 0];
      write += 3;
    }
  }
  // The channels the gateway did not send. Their count comes from the clip
  // information: the loop ends once nothing more can be written.
  for (size_t i = std::min(n, count); i < n && write < capacity; ++i) {
    // With no entry at all there is no length to copy for a silent channel, so the rest of the
    // buffer is cleared; size remains 0.
    if (count == 0) {
      std::memset(out + write, 0, capacity - write);
      write = capacity;
      break;
    }
    if (IsCopiedUnchanged(field.GetCodec(0))) break;  // no zeros for any of them
    // A lacking channel gets as much silence as the first entry has samples: 960 samples make 2880
    // zero bytes, or less if the room runs out.
    const uint64_t zeros =
        std::min<uint64_t>(static_cast<uint64_t>(std::max(field.GetNbSamples(0), 0)) * 3, capacity - write);
    if (zeros == 0) break;
    std::memset(out + write, 0, zeros);
    write += zeros;
  }
  size = static_cast<uint32_t>(total);
  return 0;
}

COvxAudioReader::COvxAudioReader(std::string linkPath, MediaFileType mediaType)
    : COvxDataReader(std::move(linkPath), mediaType, 3),
      m_pAudioRequest(std::make_unique<GbEthernetProtocol::Message::AudioRequest>()),
      m_pAudioField(std::make_unique<GbEthernetProtocol::Message::AudioField>()) {}

COvxAudioReader::~COvxAudioReader() = default;

int32_t COvxAudioReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  // A count not known yet, which is -1, or one above 15 is reported as 16.
  const int32_t count = (m_nAudioChannels < 0 || m_nAudioChannels > 15) ? 16 : m_nAudioChannels;
  for (int32_t i = 0; pChannels && i < std::min(nCapacity, count); ++i) pChannels[i] = 1;
  return count;
}

int32_t COvxAudioReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  const int32_t count = GetAudioChannels(nullptr, 0);
  formats.assign(static_cast<size_t>(count), VrkDataReader::AudioFormat{});
  for (auto& f : formats) {
    f.sampleRate = 48000;
    f.bitsPerSample = 0;
    f.channels = 1;
    f.formatCode = m_nAudioCodec;
  }
  return count;
}

int32_t COvxAudioReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t*) {
  if (pRate) *pRate = 48000;
  if (pUnitSize) *pUnitSize = 4;
  return 0;
}

int32_t COvxAudioReader::Initialize(int32_t nQuery) {
  const int32_t result = COvxDataReader::Initialize(nQuery);
  // Looked at whatever the base class returned; that result is handed on unchanged.
  if (m_nVideoCodec == qvn::media::ClipCodec::kGatewayLowResMjpeg420) SetFieldStep(2);
  return result;
}

int32_t COvxAudioReader::GetData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                                 OvxAncillaryTarget*) {
  if (!m_bClipInfoValid || !m_pClient) return -1;
  if (!ppData || !*ppData) return kVrkNoBuffer;
  {
    VrkTbx::CScopeCriticalSection guard(&m_lock);
    auto& common = BuildCommonRequest(m_bWait);
    const int n = m_nAudioChannels;
    // One bit per channel, so 4 gives 0xF. An unknown count asks for all of them, and from 32 up
    // the shift would be undefined, hence the full mask.
    m_pAudioRequest->SetAudioMask(n < 0 || n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1);
    if (!m_pClient) return -2;
    try {
      m_pClient->GetAudioField(common, *m_pAudioRequest, m_nCurrentField, *m_pAudioField);
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(VrkReaderLogger(), kSource << "OvxG Exception: " << e.what());
      return -3;
    }
  }
  int n = m_nAudioChannels;
  if (n == -1) {
    LOG4CXX_WARN(VrkReaderLogger(), kSource << "_nbAudioChannels not initialized using nChans from OvxG=" << n << " !");
    // The request asked for every channel, so the number of entries received decides, up to 16.
    n = static_cast<int>(std::min<size_t>(m_pAudioField->GetAudioCount(), 16));
  }
  if (n <= 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << "nChans = 0");
    return -6;
  }
  uint32_t size = 0;
  const int32_t result = ConvertOvxAudioField(*m_pAudioField, n, *ppData, nCapacity, size);
  if (result != 0) return result;
  if (pnSize) *pnSize = size;
  // The difference is taken as signed, so a field before the start gives a negative number of
  // fields.
  if (pTime) *pTime = FieldsToSeconds(static_cast<int32_t>(m_nCurrentField - m_nStartField));
  return 0;
}
