/*
 * Decodes QuickTime Animation and TGA samples into one BGRA picture that lives as long as the
 * movie is open. Initialize picks the decoder from the track's description and allocates the
 * picture; GetNextData and GetPrevData choose a sample, and DecodeSample reads it and applies it.
 * Animation samples may change only part of the picture, so the result depends on the samples
 * decoded before.
 */
#include "plugins/sources/vsrc_bitmap/QTRLEVideoReader.h"

#include <algorithm>
#include <cstring>

#include "vrkdatareader/fileio/VrkFileReader.h"
#include "plugins/sources/vsrc_bitmap/StillLoaders.h"

using qvn::media::VideoDataType;

namespace qvn::stills {
namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

int DecodeAnimationSample(const uint8_t* s, size_t size, int depth, uint8_t* picture, int width, int height) {
  if (s == nullptr || picture == nullptr || size <= 8 || width <= 0 || height <= 0) return 0;
  const uint16_t header = Be16(s + 4);
  // With the 0x0008 flag the sample names its lines; without it, it codes
  // the whole picture from the first line (key frames are written so).
  int startLine = 0;
  int count = height;
  size_t at = 6;
  if ((header & 0x0008) != 0) {
    // The longer header ends at byte 14: start line at 6, line count at 10, each followed by two
    // bytes that are not used.
    if (size < 14) return 0;
    startLine = Be16(s + 6);
    count = Be16(s + 10);
    at = 14;
  }
  const int lines = std::min(count, height - std::min(startLine, height));
  const size_t bpp = depth == 24 ? 3 : 4;
  auto byte = [&](uint8_t& v) {
    if (at >= size) return false;
    v = s[at++];
    return true;
  };
  auto pixel = [&](uint8_t out[4]) {
    // The position never passes size, so this unsigned subtraction cannot wrap.
    if (size - at < bpp) return false;
    const uint8_t* p = s + at;
    at += bpp;
    if (bpp == 4) {  // alpha, red, green, blue
      out[0] = p[3], out[1] = p[2], out[2] = p[1], out[3] = p[0];
    } else {  // red, green, blue
      out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 0;
    }
    return true;
  };
  for (int line = 0; line < lines; ++line) {
    uint8_t skip = 0;
    if (!byte(skip) || skip == 0) return 0;
    uint8_t* row = picture + static_cast<size_t>(startLine + line) * static_cast<size_t>(width) * 4;
    // Signed: skips may only move forward, so x never falls below -1.
    int64_t x = int64_t{skip} - 1;
    // A pixel outside the row is dropped but x still moves on, so a run that crosses the right
    // edge is read to its end and the codes after it stay in step.
    auto put = [&](const uint8_t px[4]) {
      if (x >= 0 && x < width) std::memcpy(row + x * 4, px, 4);
      ++x;
    };
    for (;;) {
      uint8_t raw = 0;
      if (!byte(raw)) return 0;
      const auto code = static_cast<int8_t>(raw);
      if (code == -1) break;
      if (code == 0) {
        if (!byte(skip)) return 0;
        x += int64_t{skip} - 1;
      } else if (code < 0) {
        // One pixel repeated: byte 0xFD is -3, so a single pixel is read and written three times.
        uint8_t px[4];
        if (!pixel(px)) return 0;
        for (int i = 0; i < -code; ++i) put(px);
      } else {
        for (int i = 0; i < code; ++i) {
          uint8_t px[4];
          if (!pixel(px)) return 0;
          put(px);
        }
      }
    }
  }
  return 0;
}

int DecodeTgaSample(const uint8_t* sample, size_t size, uint8_t* picture, int width, int height) {
  if (sample == nullptr || picture == nullptr) return 3;
  StillPicture image;
  if (DecodeTga({sample, size}, image) != 0) return 3;
  // The two row lengths differ, so rows are copied one by one. A 100x50 image in a 200x40 picture
  // fills the left 100 pixels of all 40 rows; the rest keeps its earlier content.
  const int w = std::min(width, image.width);
  const int h = std::min(height, image.height);
  for (int y = 0; y < h; ++y)
    std::memcpy(picture + static_cast<size_t>(y) * width * 4, image.bgra.data() + static_cast<size_t>(y) * image.width * 4,
                static_cast<size_t>(w) * 4);
  return 0;
}

}  // namespace qvn::stills

CQTRLEVideoReader::~CQTRLEVideoReader() = default;

int32_t CQTRLEVideoReader::OpenMovie(const std::string& path) {
  auto* file = new CLocalFileReader();
  if (file->OpenFile(path.c_str(), 0) != 0) {
    // Deleted here only when the file does not open; afterwards the object is handed on to Open.
    delete file;
    return 1;
  }
  return Open(file, 1);
}

int32_t CQTRLEVideoReader::Initialize(int32_t mode) {
  // Cleared first, so after any failure below DecodeSample answers -1 instead of using an earlier
  // movie's decoder.
  m_decoder = kNone;
  const int32_t base = CQTDataReader::Initialize(mode);
  if (base != 0) return base;
  VrkDataReader::VideoInfo info;
  if (!GetVideoInfo(&info) || (info.videoDataType != VideoDataType::kRleGraphical && info.videoDataType != VideoDataType::kTga)) return -1;
  // The limit also keeps the picture's size within 32 bits: 8192 x 8192 x 4 is 268435456 bytes.
  if (info.width == 0 || info.height == 0 || info.width > 8192 || info.height > 8192) return -1;
  m_width = static_cast<int>(info.width);
  m_height = static_cast<int>(info.height);
  if (info.videoDataType == VideoDataType::kTga) {
    m_decoder = kTga;
  } else {
    // The first video sample description of the "stsd" atom (size, type,
    // version and flags, count, then the entries) and its depth field.
    const void* data = nullptr;
    uint32_t size = 0;
    // The entry starts at byte 16 and its depth is in its bytes 82 and 83, so 84 bytes of it must
    // be there.
    if (m_pActiveTrack && m_pActiveTrack->GetSampleDescriptionData(&data, &size) && size >= 16 + 84) {
      const auto* stsd = static_cast<const uint8_t*>(data);
      const uint8_t* entry = stsd + 16;
      const uint32_t entrySize = (uint32_t{entry[0]} << 24) | (uint32_t{entry[1]} << 16) |
                                 (uint32_t{entry[2]} << 8) | entry[3];
      if (entrySize > 99 && entrySize <= size - 16) {
        const int depth = (entry[82] << 8) | entry[83];
        if (depth == 32) m_decoder = kAnimation32;
        if (depth == 24) m_decoder = kAnimation24;
      }
    }
  }
  if (m_decoder == kNone) return -2;
  m_picture.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4, 0);
  return 0;
}

int32_t CQTRLEVideoReader::DecodeSample(uint32_t chunk, uint32_t sample, uint8_t** data, uint32_t capacity,
                                        uint32_t* size, double* time) {
  if (m_decoder == kNone || !m_pActiveTrack) return -1;
  // Set before the checks below, so a caller refused with 102 learns the size its buffer needs.
  if (size != nullptr) *size = PictureSize();
  if (time != nullptr) *time = m_pActiveTrack->GetSampleTime(chunk, sample);
  const uint32_t bytes = m_pActiveTrack->GetSampleSize(chunk, sample);
  // Checked before the resize, so a damaged size cannot cause a huge allocation.
  if (bytes > kMaxSampleSize) return 106;
  if (data != nullptr && *data != nullptr && capacity < PictureSize()) return 102;
  m_sample.resize(bytes);
  uint32_t written = 0;
  // An empty sample skips the read; for Animation it then leaves the picture as it was and the
  // same picture is handed out again.
  if (bytes != 0 &&
      ReadBytesAt(m_sample.data(), bytes, m_pActiveTrack->GetSampleOffset(chunk, sample), bytes, &written) != 0) {
    return 100;
  }
  if (written != bytes) return 100;
  int rc = 0;
  if (m_decoder == kTga)
    rc = qvn::stills::DecodeTgaSample(m_sample.data(), bytes, m_picture.data(), m_width, m_height);
  else
    rc = qvn::stills::DecodeAnimationSample(m_sample.data(), bytes, m_decoder == kAnimation24 ? 24 : 32,
                                            m_picture.data(), m_width, m_height);
  if (rc != 0) return 3;
  if (data != nullptr) {
    // The reader's own buffer: the next decode changes it and Close frees it.
    if (*data == nullptr)
      *data = m_picture.data();
    else
      std::memcpy(*data, m_picture.data(), m_picture.size());
  }
  return 0;
}

int32_t CQTRLEVideoReader::GetNextData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) {
  if (!m_pActiveTrack || m_nChunk >= m_pActiveTrack->GetChunkCount()) return 100;
  const int32_t rc = DecodeSample(m_nChunk, m_nSample, data, capacity, size, time);
  // The position moves only on success, so after 102 the same sample can be asked again with a
  // larger buffer.
  if (rc == 0) AdvancePosition();
  return rc;
}

int32_t CQTRLEVideoReader::GetPrevData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) {
  if (!m_pActiveTrack) return 100;
  uint32_t chunk = m_nChunk;
  uint32_t sample = m_nSample;
  if (!StepBack(&chunk, &sample)) return 100;
  // The position stays on this sample, even if decoding it fails, so a following GetNextData hands
  // out the same one again.
  m_nChunk = chunk;
  m_nSample = sample;
  return DecodeSample(chunk, sample, data, capacity, size, time);
}

int32_t CQTRLEVideoReader::Close() {
  m_picture.clear();
  m_picture.shrink_to_fit();
  m_decoder = kNone;
  return CQTDataReader::Close();
}
