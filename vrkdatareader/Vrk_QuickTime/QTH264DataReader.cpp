#include "vrkdatareader/Vrk_QuickTime/QTH264DataReader.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include <log4cxx/logger.h>

#include "formathandlers/codec/CodecHelpers.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "zok/core/parsers/h264_parser.h"

std::shared_ptr<zok::IBuffer> MakeNalLengthPrefix(uint32_t value, uint32_t n) {
  auto b = zok::CreateBuffer();
  b->Allocate(n);
  uint8_t bytes[4] = {};
  for (uint32_t i = 0; i < n && i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
  b->SetData(bytes, n);
  return b;
}

std::shared_ptr<zok::IBuffer> BuildParameterSetHeader(const std::shared_ptr<QTReader::VideoSampleDescriptionExtensionAvcc>& avcc) {
  auto out = zok::CreateBuffer();
  const uint32_t n = avcc->GetNalLengthSize();
  auto add = [&](const QTReader::ParameterSetList& list) {
    if (list.empty()) return;
    const auto& set = list.front();
    auto prefix = MakeNalLengthPrefix(set->GetDataSize(), n);
    out->Reserve(out->GetDataSize() + set->GetDataSize() + prefix->GetDataSize());
    out->Append(prefix);
    out->Append(set);
  };
  add(avcc->GetSequenceParameterSets());
  add(avcc->GetPictureParameterSets());
  return out;
}

namespace {

[[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(text + "\n"); }

template <class F>
uint32_t WalkNalUnits(uint32_t size, uint32_t n, const uint8_t* data, F&& onPrefix) {
  uint64_t p = 0;
  if (size <= 4) return 0;
  do {
    if (size - p < n) Fail("Buffer too small to read NAL Unit Length");
    uint64_t len = 0;
    for (uint32_t i = 0; i < n; ++i) len = (len << 8) | data[p + i];
    const uint64_t end = p + n + len;
    if (end > size) {
      std::ostringstream s;
      s << "Invalid Nal lenght, outside buffer (" << end << " > " << size << ")";
      Fail(s.str());
    }
    onPrefix(p);
    p = end;
  } while (size - p > 4);
  return static_cast<uint32_t>(p);
}

}  // namespace

uint32_t GetWholeNalUnitsSize(const uint8_t* data, uint32_t size, uint32_t n) {
  return WalkNalUnits(size, n, data, [](uint64_t) {});
}

void ConvertNalLengthPrefixesToStartCodes(uint8_t* data, uint32_t size, uint32_t n) {
  if (n < 3 || n > 4) Fail("Not ready for this size of nalUnitLength");
  static const uint8_t kStart[4] = {0, 0, 0, 1};
  // The prefixes are read before they are overwritten.
  std::vector<uint64_t> at;
  WalkNalUnits(size, n, data, [&](uint64_t p) { at.push_back(p); });
  for (uint64_t p : at) std::memcpy(data + p, kStart + (4 - n), n);
}

int32_t CQTH264DataReader::Initialize(int32_t nMode) {
  const int32_t r = CQTDataReader::Initialize(nMode);
  if (r != 0) return r;
  m_bLongGop = false;
  return ReadSampleDescription();
}

int32_t CQTH264DataReader::ReadSampleDescription() {
  try {
    if (!m_pActiveTrack || !m_pActiveTrack->IsHandler("vide")) return 0;
    const void* data = nullptr;
    uint32_t size = 0;
    if (!m_pActiveTrack->GetSampleDescriptionData(&data, &size)) return 6;
    QTReader::SampleDescriptionList list;
    QTReader::ParseSampleDescriptionList(static_cast<const uint8_t*>(data), size, list);
    if (list.size() != 1) return 6;
    auto* video = dynamic_cast<QTReader::CVideoSampleDescription*>(list[0].get());
    if (!video) return 6;
    auto it = video->extensions.find(QTFourCC("avcC"));
    if (it == video->extensions.end()) return 7;
    auto avcc = std::dynamic_pointer_cast<QTReader::VideoSampleDescriptionExtensionAvcc>(it->second);
    if (!avcc) return 7;
    // The scan mode comes from the first SPS: a movie without a readable one
    // cannot say what it holds.
    const auto sps = avcc->GetSequenceParameterSets();
    if (sps.empty()) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CQTH264DataReader::ReadSampleDescription QTH264DataReader avcC holds no SPS");
      return 7;
    }
    m_pSps = sps.front();
    m_nScanMode = 0;
    try {
      zok::H264Parser parser;
      zok::h264_header_struct header;
      parser.AnalyseSequenceParametersSets(m_pSps->GetInnerBuffer(), m_pSps->GetDataSize(), header);
      m_nScanMode = header.interlaced ? 1 : 2;
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CQTH264DataReader::ReadSampleDescription QTH264DataReader the SPS of avcC cannot be read: "
                                           << e.what());
      return 7;
    }
    m_nNalLengthSize = avcc->GetNalLengthSize();
    m_pHeader = BuildParameterSetHeader(avcc);
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTH264DataReader::ReadSampleDescription QTH264DataReader " << e.what());
    return 6;
  }
}

int32_t CQTH264DataReader::GetFrameHeader(uint8_t* pDest) {
  if (!m_pHeader || m_pHeader->GetDataSize() == 0) return 0;
  if (pDest) std::memcpy(pDest, m_pHeader->GetInnerBuffer(), m_pHeader->GetDataSize());
  return static_cast<int32_t>(m_pHeader->GetDataSize());
}

int32_t CQTH264DataReader::Convert(uint8_t* data, uint32_t* pnSize, const char* where) {
  try {
    const uint32_t s = *pnSize;
    *pnSize = GetWholeNalUnitsSize(data, s, m_nNalLengthSize);
    ConvertNalLengthPrefixesToStartCodes(data, s, m_nNalLengthSize);
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), where << " QTH264DataReader " << e.what());
    return -1;
  }
}

int32_t CQTH264DataReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  uint32_t size = 0;
  const int32_t r = CQTDataReader::GetNextData(ppData, nCapacity, &size, pTime);
  if (pnSize) *pnSize = size;
  if (r != 0) return r;
  const int32_t c = Convert(*ppData, &size, "CQTH264DataReader::GetNextData");
  if (pnSize) *pnSize = size;
  return c;
}

int32_t CQTH264DataReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  uint32_t size = 0;
  const int32_t r = CQTDataReader::GetPrevData(ppData, nCapacity, &size, pTime);
  if (pnSize) *pnSize = size;
  if (r != 0) return r;
  const int32_t c = Convert(*ppData, &size, "CQTH264DataReader::GetPrevData");
  if (pnSize) *pnSize = size;
  return c;
}

bool CQTH264DataReader::IsProgressive() {
  // Known once a video track is open; before that, as the video system says.
  if (m_nScanMode == 0) return CQTDataReader::IsProgressive();
  return m_nScanMode == 2;
}

zok::TimeLimits CQTH264DataReader::GetTimeLimits() {
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  if (GetInOut(&in, &out, &vs) != 0) throw std::runtime_error("[Failed to get tc in ou sys] \n");
  const Rational rate = MakeRateFromVideoSystem(static_cast<VrkTbx::VideoSystem>(vs), false, 1);
  return zok::TimeLimits(int64_t(in), rate.numerator, rate.denominator, int64_t(out) - int64_t(in));
}
