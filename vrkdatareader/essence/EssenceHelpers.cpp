/*
 * Prepares compressed video fields and frames for storage and for decoders. DNxHD fields can be
 * trimmed of their padding, with the trimmed length noted in the field itself, and later padded
 * back to full size from that note. ProRes pictures that arrive one field at a time are joined
 * into a single frame container, with the progress kept in the helper between calls. Whole frames
 * can also be wrapped in a KLV packet that is filled up to a multiple of 512 bytes, and the header
 * of such a packet can be read back.
 */
#include "vrkdatareader/essence/EssenceHelpers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "mediavocab/codec/CodecHelpers.h"
#include "platform/mxf/MxfDictionary.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

namespace {

constexpr uint8_t kEndMarker[4] = {0x60, 0x0D, 0xC0, 0xDE};

void WriteUInt32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The comparison is strict, so a marker with no data in front of it does not count.
bool EndsWithMarker(const uint8_t* bytes, size_t end) {
  return end > 4 && std::memcmp(bytes + end - 4, kEndMarker, 4) == 0;
}

}  // namespace

namespace {
constexpr Vrk_Mxf::Dictionary::UL kPictureElement = Vrk_Mxf::Dictionary::ElementKey(0x15, 0x01, 0x05, 0x00);
}  // namespace
// Both pointers refer to constants with static storage and stay valid for the whole run. Their
// users rely on 16 bytes behind each.
const uint8_t* const kKlvPictureElementKey = kPictureElement.data();
const uint8_t* const kKlvFillKey = Vrk_Mxf::Dictionary::kFillKeyV1.data();

// Lets the codec library parse the header and returns true only for a non-zero compression ID. If
// parsing fails, only quality and compressionId are cleared and the other members of info keep
// their old values; empty input leaves info untouched.
bool ParseDNxHDFrameHeader(const uint8_t* bytes, size_t length, DNxHDEssenceInfo& info) {
  if (bytes == nullptr || length == 0) return false;
  auto buffer = zok::CreateBuffer();
  // The sample only reads the header; attaching avoids copying the field.
  buffer->Attach(const_cast<uint8_t*>(bytes), static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX)),
                 static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX)));
  auto params = zok::CreateVideoParameters(zok::VCodecFamily_VC3);
  auto sample = zok::CreateVideoSample(params, nullptr, buffer, zok::TimeLimits());
  auto vc3 = std::dynamic_pointer_cast<zok::VC3VideoParameters>(sample->GetParameters());
  try {
    CompleteFrameParameters(sample);
  } catch (const std::exception&) {
    // Dropping the pointer sends a header that cannot be parsed down the same path as parameters
    // of the wrong type.
    vc3.reset();
  }
  if (!vc3) {
    info.quality = 0;
    info.compressionId = 0;
    return false;
  }
  const int32_t quality = vc3->getDNxQuality();
  info.quality = (quality >= 1 && quality <= 3) ? quality : 0;
  info.compressionId = vc3->getCompressionId();
  info.fieldsPerFrame = vc3->GetScanMode() == zok::scan_mode_Interlaced ? 2 : 1;
  try {
    // An unknown field size is not a failure: it becomes 0, and the function can still return
    // true.
    info.fieldSize = info.compressionId != 0 ? static_cast<int32_t>(vc3->getDNxFieldSize()) : 0;
  } catch (const std::exception&) {
    info.fieldSize = 0;
  }
  info.height = static_cast<int32_t>(vc3->GetVideoHeight());
  info.width = static_cast<int32_t>(vc3->GetVideoWidth());
  return info.compressionId != 0;
}

bool CDNxHDFieldPadding::ReadFrameHeader(const uint8_t* bytes, size_t length) {
  return ParseDNxHDFrameHeader(bytes, length, m_info);
}

// Cuts the end marker and the zero padding, but keeps one zero byte, as the data itself may end in
// zero. For 5 0 0 0 plus the marker, end goes from 8 to 4 and then to 2. Returns the new length;
// the buffer is not shortened.
size_t CDNxHDFieldPadding::TrimField(uint8_t* bytes, size_t length) {
  size_t end = length;
  if (end >= 4 && std::memcmp(bytes + end - 4, kEndMarker, 4) == 0) end -= 4;
  if (end > 0 && bytes[end - 1] == 0) {
    while (end > 1 && bytes[end - 2] == 0) --end;
  }
  if (length > kRowCountOffset) {
    const int rows = bytes[kRowCountOffset];
    // Entries 0 to rows - 1 belong to the rows, so the next one is free to hold the trimmed length
    // without the header. GetFieldPadding looks for it there. The test on end keeps the
    // subtraction from wrapping below zero.
    const size_t entry = kRowTableOffset + size_t(rows) * 4;
    if (rows < kMaxRows && entry + 4 <= length && end >= kHeaderSize)
      WriteUInt32BE(bytes + entry, static_cast<uint32_t>(end - kHeaderSize));
  }
  return end;
}

// Pads a stored field in place and returns its full size. The size is parsed from the first field
// and then reused; a negative m_fieldSize means not parsed yet, and 0 means unknown, in which case
// no padding is written.
int32_t CDNxHDFieldPadding::GetFieldPadding(uint8_t* field, size_t storedLength, size_t capacity) {
  if (m_fieldSize < 0) {
    DNxHDEssenceInfo info;
    m_fieldSize = ParseDNxHDFrameHeader(field, storedLength, info) ? info.fieldSize : 0;
    if (m_fieldSize > 0) m_info = info;
  }
  const size_t fieldSize = static_cast<size_t>(m_fieldSize);
  // The field is still untouched here, so the caller can provide the returned size and call again.
  if (fieldSize > capacity) return m_fieldSize;
  uint32_t entryValue = 0;
  uint8_t* entry = nullptr;
  if (storedLength > kRowCountOffset) {
    const int rows = field[kRowCountOffset];
    const size_t at = kRowTableOffset + size_t(rows) * 4;
    if (rows < kMaxRows && at + 4 <= storedLength) {
      entry = field + at;
      entryValue = ReadUInt32BE(entry);
    }
  }
  size_t dataEnd;
  if (entryValue != 0) {
    // The note is removed once read, so the entry is zero again in the padded field.
    WriteUInt32BE(entry, 0);
    dataEnd = size_t(entryValue) + kHeaderSize;
    if (dataEnd >= fieldSize) return m_fieldSize;
  } else {
    dataEnd = storedLength;
    if (dataEnd == 0 || dataEnd >= fieldSize) return m_fieldSize;
  }
  // An old marker has to go before the zeros are written, or it would remain in the middle of the
  // field.
  if (EndsWithMarker(field, dataEnd)) dataEnd -= 4;
  if (fieldSize < 4) return m_fieldSize;
  std::memset(field + dataEnd, 0, fieldSize - dataEnd);
  std::memcpy(field + fieldSize - 4, kEndMarker, 4);
  return m_fieldSize;
}

// The first successful call fixes picture count and maximum size from the header; later calls keep
// them and do not look at field. Every successful call marks the frame as complete, which makes
// the next AppendField start a new one.
bool CVrkProResHelper::ReadFrameHeader(const uint8_t* field, size_t fieldSize) {
  if (m_picturesPerFrame == 0) {
    // Byte 12 is the last one read, hence at least 13 bytes.
    if (field == nullptr || fieldSize < 13) return false;
    // Bits 2 and 3 hold the mode: 0x88 gives 2, so two pictures per frame.
    m_interlaceMode = (field[12] >> 2) & 3;
    m_picturesPerFrame = m_interlaceMode == 0 ? 1 : 2;
    const uint16_t width = ReadUInt16BE(field + 8);
    const uint16_t height = ReadUInt16BE(field + 10);
    if (height == 720)
      m_maxFrameSize = width == 1280 ? 0x7E000 : 0x6C000;
    else
      m_maxFrameSize = width == 1920 ? 0xFC000 : 0xD8000;
  }
  if (!m_work) {
    m_workSize = size_t(m_maxFrameSize) * 2;
    m_work = std::make_unique_for_overwrite<uint8_t[]>(m_workSize);
    std::memcpy(m_work.get() + 4, "icpf", 4);
  }
  m_picturesGathered = m_picturesPerFrame;
  return true;
}

// Adds one picture to the container in output, which starts with a 4-byte size and "icpf". All
// checks come before the first write and the members change last, so a refused field leaves the
// frame gathered so far intact and its reason in m_lastError.
bool CVrkProResHelper::AppendField(const uint8_t* field, size_t fieldSize, uint8_t* output, size_t capacity,
                                   uint32_t& outputSize) {
  try {
    if (capacity < 8) throw std::runtime_error("Output buffer too small for a frame container");
    uint32_t frameSize = m_frameSize;
    uint32_t gathered = m_picturesGathered;
    if (gathered == 0 || gathered >= m_picturesPerFrame) {
      frameSize = 8;
      gathered = 0;
    }
    if (fieldSize < 2) throw std::runtime_error("Invalid frame header size retrived from buffer [0]");
    const uint32_t headerSize = ReadUInt16BE(field);
    if (headerSize == 0)
      throw std::runtime_error("Invalid frame header size retrived from buffer [" + std::to_string(headerSize) + "]");
    // The picture size is four bytes starting one byte after the header. A 148-byte header puts it
    // at bytes 149 to 152, so 153 are needed.
    if (fieldSize < size_t(headerSize) + 5)
      throw std::runtime_error("Invalid header size, out of frame, headerSize=[" + std::to_string(headerSize) +
                               "], frameSize=[" + std::to_string(fieldSize) + "]");
    const uint32_t pictureSize = ReadUInt32BE(field + headerSize + 1);
    if (fieldSize < uint64_t(pictureSize) + headerSize)
      throw std::runtime_error("Invalid picture size retrived, picture size=[" + std::to_string(pictureSize) +
                               "], headerSize=[" + std::to_string(headerSize) + "], frameSize=[" +
                               std::to_string(fieldSize) + "]");
    // Only the first picture brings the frame header along. With a 148-byte header and pictures of
    // 100000 and 90000 bytes, the size is 8 + 148 + 100000 = 100156 and then 190156.
    const uint8_t* from = gathered == 0 ? field : field + headerSize;
    const uint64_t copy = gathered == 0 ? uint64_t(headerSize) + pictureSize : pictureSize;
    if (uint64_t(frameSize) + copy > capacity)
      throw std::runtime_error("Joined frame exceeds the output buffer, size=[" + std::to_string(frameSize + copy) +
                               "], capacity=[" + std::to_string(capacity) + "]");
    std::memcpy(output + 4, "icpf", 4);
    std::memcpy(output + frameSize, from, size_t(copy));
    frameSize += static_cast<uint32_t>(copy);
    WriteUInt32BE(output, frameSize);
    m_frameSize = frameSize;
    m_picturesGathered = gathered + 1;
    // Every byte of the frame so far went into this output, from its start.
    m_frameInWork = output == m_work.get() && (gathered == 0 || m_frameInWork);
    outputSize = frameSize;
    return true;
  } catch (const std::exception& e) {
    m_lastError = e.what();
    return false;
  }
}

bool CVrkProResHelper::ParseFrame(const uint8_t* field, size_t fieldSize) {
  // The header is read only until the set-up is done. Reading it for each field would restart the
  // frame every time, and a second picture would never be joined.
  if (m_picturesPerFrame == 0 && !ReadFrameHeader(field, fieldSize)) return false;
  if (!m_work && !ReadFrameHeader(field, fieldSize)) return false;
  uint32_t size = 0;
  return AppendField(field, fieldSize, m_work.get(), m_workSize, size);
}

// Gives out the work buffer itself, and only when all pictures are in; the next ParseFrame
// overwrites it.
const uint8_t* CVrkProResHelper::GetFrame(uint32_t& size) const {
  // A frame joined into a caller's buffer is not in the work buffer.
  if (m_picturesPerFrame != 0 && m_picturesGathered >= m_picturesPerFrame && m_work && m_frameInWork) {
    size = m_frameSize;
    return m_work.get();
  }
  size = 0;
  return nullptr;
}

// Moves pos past key and length only on success; otherwise pos and length stay as they were.
bool ReadKlvHeader(const uint8_t*& pos, size_t available, uint64_t& length) {
  if (pos == nullptr || available < 17 || std::memcmp(pos, kKlvPictureElementKey, 16) != 0) return false;
  const uint8_t first = pos[16];
  size_t headerSize = 17;
  uint64_t value = 0;
  if (first < 0x80) {
    value = first;
  } else {
    // In the long form the low seven bits count the length bytes: 83 00 02 00 means three bytes
    // with value 512, and a header of 20 bytes.
    const size_t count = first & 0x7F;
    if (count > 8 || available < 17 + count) return false;
    for (size_t i = 0; i < count; ++i) value = (value << 8) | pos[17 + i];
    headerSize += count;
  }
  length = value;
  pos += headerSize;
  return true;
}

// Always uses the long form, with three bytes up to 0xFFFFFF and four above: 512 becomes 83 00 02
// 00.
std::vector<uint8_t> EncodeBerLength(uint32_t value) {
  const size_t count = value > 0xFFFFFF ? 4 : 3;
  std::vector<uint8_t> bytes(count + 1);
  bytes[0] = uint8_t(0x80 | count);
  for (size_t i = 0; i < count; ++i) bytes[count - i] = uint8_t(value >> (8 * i));
  return bytes;
}

std::vector<uint8_t> WrapKlvFrame(const uint8_t* frame, size_t size) {
  if (size > UINT32_MAX) throw std::runtime_error("Frame too large for KLV wrapping");
  const std::vector<uint8_t> ber = EncodeBerLength(static_cast<uint32_t>(size));
  const size_t lengthBytes = ber.size() - 1;
  // The 37 are two 16-byte keys, the first length byte and the 4-byte fill length. For 1000 bytes,
  // 1040 % 512 = 16 gives a fill of 496 and 1536 in total. An already even size gets a full 512,
  // so the fill is never empty.
  const size_t fill = 512 - ((size + lengthBytes + 37) % 512);
  std::vector<uint8_t> out;
  out.reserve(16 + ber.size() + size + 16 + 4 + fill);
  out.insert(out.end(), kKlvPictureElementKey, kKlvPictureElementKey + 16);
  out.insert(out.end(), ber.begin(), ber.end());
  out.insert(out.end(), frame, frame + size);
  out.insert(out.end(), kKlvFillKey, kKlvFillKey + 16);
  const std::vector<uint8_t> fillBer = {0x83, uint8_t(fill >> 16), uint8_t(fill >> 8), uint8_t(fill)};
  out.insert(out.end(), fillBer.begin(), fillBer.end());
  out.insert(out.end(), fill, 0);
  return out;
}

// The wrapped copy is complete before the destination is written, and the source data is only
// read.
void WriteKlvWrappedFrame(const std::shared_ptr<const zok::IVideoSample>& source,
                          const std::shared_ptr<zok::IVideoSample>& destination) {
  auto in = source->GetData();
  const std::vector<uint8_t> wrapped = WrapKlvFrame(in->GetInnerBuffer(), in->GetDataSize());
  auto out = destination->GetData();
  out->Reserve(static_cast<uint32_t>(wrapped.size()));
  out->SetData(wrapped.data(), static_cast<uint32_t>(wrapped.size()));
  out->SetDataSize(static_cast<uint32_t>(wrapped.size()));
  destination->GetParameters()->SetCodecVariant(static_cast<zok::CodecVariant>(1));
}
