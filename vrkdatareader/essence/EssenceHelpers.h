#pragma once

// Conversions between the standard bitstreams and the forms servers and
// archive files store: DNxHD fields trimmed of their padding, interlaced
// ProRes frames split into two fields, XDCAM HD frames wrapped in KLV.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zok {
class IVideoSample;
}

// What a VC-3 frame header says (named apart from the DNxHD engine's frame
// record: one name for two layouts broke the programs that link both).
struct DNxHDEssenceInfo {
  int32_t quality = 0;
  int32_t fieldsPerFrame = 0;
  int32_t fieldSize = 0;
  int32_t compressionId = 0;
  int32_t height = 0;
  int32_t width = 0;
};

// True when the VC-3 header of BYTES names a known compression id.
bool ParseDNxHDFrameHeader(const uint8_t* bytes, size_t length, DNxHDEssenceInfo& info);

class CDNxHDFieldPadding {
 public:
  static constexpr size_t kHeaderSize = 640;
  static constexpr size_t kRowCountOffset = 0x16D;
  static constexpr size_t kRowTableOffset = 0x170;
  static constexpr int kMaxRows = 68;

  CDNxHDFieldPadding() = default;
  virtual ~CDNxHDFieldPadding() = default;

  bool ReadFrameHeader(const uint8_t* bytes, size_t length);
  // Standard field -> stored form, in place; returns the new length.
  size_t TrimField(uint8_t* bytes, size_t length);
  // Stored field -> standard form, in place. Returns the full field size;
  // when that exceeds CAPACITY nothing is changed and the caller reports it.
  int32_t GetFieldPadding(uint8_t* field, size_t storedLength, size_t capacity);

  int32_t FieldSize() const { return m_fieldSize; }
  const DNxHDEssenceInfo& FrameInfo() const { return m_info; }

 private:
  int32_t m_fieldSize = -1;
  DNxHDEssenceInfo m_info;
};

class CVrkProResHelper {
 public:
  CVrkProResHelper() = default;
  virtual ~CVrkProResHelper() = default;
  virtual int Kind() const { return 2; }

  bool ReadFrameHeader(const uint8_t* field, size_t fieldSize);
  // Appends one stored field to the frame being built in OUTPUT (CAPACITY
  // bytes). False, with nothing copied, on a malformed field or when the
  // frame would not fit.
  bool AppendField(const uint8_t* field, size_t fieldSize, uint8_t* output, size_t capacity, uint32_t& outputSize);
  bool ParseFrame(const uint8_t* field, size_t fieldSize);
  // The joined frame once all its fields are in, else null and SIZE 0.
  const uint8_t* GetFrame(uint32_t& size) const;

  uint32_t InterlaceMode() const { return m_interlaceMode; }
  uint32_t PicturesPerFrame() const { return m_picturesPerFrame; }
  uint32_t MaxFrameSize() const { return m_maxFrameSize; }
  size_t WorkBufferSize() const { return m_workSize; }
  const std::string& LastError() const { return m_lastError; }

 private:
  uint32_t m_interlaceMode = 0;
  uint32_t m_picturesPerFrame = 0;
  uint32_t m_picturesGathered = 0;
  uint32_t m_frameSize = 0;
  uint32_t m_maxFrameSize = 0;
  // The frame being joined. Not cleared when allocated: GetFrame hands it
  // out only when every field of the frame was joined into it.
  std::unique_ptr<uint8_t[]> m_work;
  size_t m_workSize = 0;
  bool m_frameInWork = false;
  std::string m_lastError;
};

// The MPEG picture element key and the fill key (16 bytes each).
extern const uint8_t* const kKlvPictureElementKey;
extern const uint8_t* const kKlvFillKey;

// Checks the picture element key at POS (AVAILABLE bytes), reads the BER
// length after it and advances POS past both. POS is left as is on failure.
bool ReadKlvHeader(const uint8_t*& pos, size_t available, uint64_t& length);
// Long-form BER length: 0x83 + 3 bytes, or 0x84 + 4 bytes above 0xFFFFFF.
std::vector<uint8_t> EncodeBerLength(uint32_t value);
// The stored XDCAM HD form of FRAME: a multiple of 512 bytes.
std::vector<uint8_t> WrapKlvFrame(const uint8_t* frame, size_t size);
// The server layout of a standard MPEG-2 picture of an XDCAM HD stream: the
// same stored form as WrapKlvFrame.
inline std::vector<uint8_t> ConvertXDCamHDToVrkLayout(const uint8_t* picture, size_t size) {
  return WrapKlvFrame(picture, size);
}
void WriteKlvWrappedFrame(const std::shared_ptr<const zok::IVideoSample>& source,
                          const std::shared_ptr<zok::IVideoSample>& destination);
