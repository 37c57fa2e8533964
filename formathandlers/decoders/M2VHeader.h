#pragma once

#include <array>
#include <cstdint>

// Big-endian bit reader over a borrowed buffer. Bytes past the end of the
// buffer read as zero; the reader never touches memory outside it.
class CBitsWorker {
 public:
  virtual ~CBitsWorker() = default;

  void Start(const uint8_t* data, uint32_t size);
  // The next n bits (1 to 24).
  uint32_t GetBits(int n);
  void ByteAlign();
  // True while at least 4 bytes are left after the read position.
  bool HasData() const { return static_cast<uint64_t>(m_nSize) >= static_cast<uint64_t>(m_nPos) + 4; }
  // Byte-aligned look at the next 32 bits, and their skip.
  uint32_t PeekWord();
  void SkipWord();

  const uint8_t* Data() const { return m_pData; }
  uint32_t Size() const { return m_nSize; }
  // Offset of the next byte to load into the bit buffer.
  uint32_t ReadPosition() const { return m_nPos; }

 protected:
  void Refill();

  const uint8_t* m_pData = nullptr;
  uint32_t m_nSize = 0;
  uint32_t m_nPos = 0;
  int32_t m_nBitCount = -8;  // -8 when 32 bits are loaded
  uint32_t m_nBitBuffer = 0;
};

// Start-code scanner.
class CM2VStream : public CBitsWorker {
 public:
  // Value (0x00 to 0xFF) of the next start code, leaving the reader after it;
  // 0xB5 when the data runs out.
  int32_t NextStartCode();
  int32_t StartCode() const { return m_nStartCode; }

 private:
  int32_t m_nStartCode = -1;
};

// The values read by CM2VHeader, with their defaults.
struct M2VHeaderValues {
  // Sequence header
  uint16_t horizontal_size = 0;
  uint16_t vertical_size = 0;
  uint8_t aspect_ratio_information = 2;
  uint8_t frame_rate_code = 3;
  uint8_t frame_rate = 25;
  uint32_t bit_rate_value = 0;
  uint32_t vbv_buffer_size_value = 0;
  const uint16_t* intra_quantiser_matrix = nullptr;
  const uint16_t* non_intra_quantiser_matrix = nullptr;
  const uint16_t* chroma_intra_quantiser_matrix = nullptr;
  const uint16_t* chroma_non_intra_quantiser_matrix = nullptr;
  std::array<std::array<uint16_t, 64>, 4> matrices{};  // intra, non-intra, chroma intra, chroma non-intra

  // Group of pictures
  uint32_t drop_frame_flag = 0;
  uint32_t closed_gop = 0;
  uint32_t broken_link = 0;
  uint32_t time_code_hours = 0;
  uint32_t time_code_minutes = 0;
  uint32_t time_code_seconds = 0;
  uint32_t time_code_pictures = 0;

  // Picture header
  uint16_t temporal_reference = 0;
  uint8_t picture_coding_type = 1;
  uint32_t vbv_delay = 0;
  uint32_t full_pel_forward_vector = 0;
  uint32_t forward_f_code = 0;
  uint32_t full_pel_backward_vector = 0;
  uint32_t backward_f_code = 0;

  // Sequence extension
  uint8_t profile_and_level_escape = 0;
  uint8_t level = 0;
  uint8_t chroma_format = 1;
  uint8_t progressive_sequence = 1;
  uint8_t low_delay = 0;
  uint8_t frame_rate_extension_n = 0;
  uint8_t frame_rate_extension_d = 0;

  // Sequence display extension
  uint8_t video_format = 1;
  uint8_t colour_description = 0;
  uint8_t colour_primaries = 0;
  uint8_t transfer_characteristics = 0;
  uint8_t matrix_coefficients = 0;
  uint16_t display_horizontal_size = 0;
  uint16_t display_vertical_size = 0;

  // Picture coding extension
  uint8_t f_code[2][2] = {};
  uint8_t intra_dc_precision = 0;
  uint8_t picture_structure = 3;
  uint32_t top_field_first = 1;
  uint32_t frame_pred_frame_dct = 1;
  uint32_t concealment_motion_vectors = 0;
  uint32_t q_scale_type = 0;
  uint32_t intra_vlc_format = 0;
  uint32_t alternate_scan = 0;
  uint32_t repeat_first_field = 0;
  uint32_t chroma_420_type = 0;
  uint32_t progressive_frame = 1;
  uint32_t composite_display_flag = 0;
  uint32_t v_axis = 0;
  uint32_t field_sequence = 0;
  uint32_t sub_carrier = 0;
  uint32_t burst_amplitude = 0;
  uint32_t sub_carrier_phase = 0;

  // Picture spatial scalable extension
  uint32_t spatial_scalable_present = 0;
  uint32_t lower_layer_temporal_reference = 0;
  uint32_t lower_layer_horizontal_offset = 0;
  uint32_t lower_layer_vertical_offset = 0;
  uint32_t spatial_temporal_weight_code_table_index = 0;
  uint32_t lower_layer_progressive_frame = 0;
  uint32_t lower_layer_deinterlaced_field_select = 0;

  // Derived and bookkeeping values
  uint32_t sequence_header_seen = 0;
  uint32_t gop_header_seen = 0;
  uint32_t user_timecode_seen = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t bit_rate = 0;
  uint32_t vbv_buffer_size = 0;
  uint32_t mpeg_version = 1;

};

// The headers of one MPEG-1/MPEG-2 video picture and of whatever precedes it
// in the buffer. Values not carried by the current buffer keep those of
// earlier pictures.
class CM2VHeader : public M2VHeaderValues {
 public:
  explicit CM2VHeader(CM2VStream* stream);
  virtual ~CM2VHeader() = default;
  CM2VHeader(const CM2VHeader&) = delete;
  CM2VHeader& operator=(const CM2VHeader&) = delete;

  // Picture coding type (1 I, 2 P, 3 B) of the next picture, or 0.
  int GetHeader();
  // Restores every default.
  void Init();
  CM2VStream* Stream() const { return m_pStream; }

 private:
  void ReadSequenceHeader();
  void ApplyMpeg1Defaults();
  void ReadSequenceExtension();
  void GetExtHeader();
  void ReadGopHeader();
  void ReadPictureHeader();
  void ReadUserTimecode();
  void ReadMatrix(int index);

  CM2VStream* m_pStream;
};
