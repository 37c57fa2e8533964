/*
 * Reads the headers of an MPEG-1 or MPEG-2 video buffer up to and including those of the next
 * picture. CBitsWorker keeps a 32-bit window on the bytes with the next unread bit on top,
 * CM2VStream moves that window from start code to start code, and CM2VHeader::GetHeader picks a
 * reader by the code found and stores the fields in its base struct. The stream is shared by
 * pointer and must have been given its data with Start before GetHeader is called. Fields that a
 * buffer does not carry keep their earlier values until Init.
 */
#include "formathandlers/decoders/M2VHeader.h"

#include "formathandlers/decoders/M2VLog.h"

namespace {

// Entry i is the raster position of the i-th matrix value in the stream: the third value read
// (entry 2) goes to position 8, which is row 1, column 0.
constexpr uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr uint16_t kDefaultIntra[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                        19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                        22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                        26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

constexpr uint16_t kDefaultNonIntra[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                           16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                           16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                           16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

// Whole pictures per second by frame rate code, with the 1000/1001 rates rounded up: code 4
// (29.97) gives 30. Code 0 and the codes from 9 up give 0.
constexpr uint8_t kFrameRates[16] = {0, 24, 24, 25, 30, 30, 50, 60, 60, 0, 0, 0, 0, 0, 0, 0};

// Decodes two BCD digits and drops the top bit, so the tens digit is at most 7: 0x59 gives 9 + 50
// = 59, and so does 0xD9.
uint32_t Bcd7(uint32_t byte) { return (byte & 0x0F) + 10 * ((byte >> 4) & 0x07); }

}  // namespace

void CBitsWorker::Start(const uint8_t* data, uint32_t size) {
  m_pData = data;
  m_nSize = data != nullptr ? size : 0;
  m_nPos = 0;
  m_nBitBuffer = 0;
  // The bit count is the shift at which the next byte enters the window, so 24 - m_nBitCount bits
  // are loaded: none at 24, all 32 at -8.
  m_nBitCount = 24;
  Refill();
}

void CBitsWorker::Refill() {
  while (m_nBitCount >= 0) {
    const uint32_t byte = m_nPos < m_nSize ? m_pData[m_nPos] : 0u;
    m_nBitBuffer |= byte << m_nBitCount;
    // Past the end the position still moves, so HasData turns false.
    if (m_nPos < UINT32_MAX) ++m_nPos;
    m_nBitCount -= 8;
  }
}

uint32_t CBitsWorker::GetBits(int n) {
  // Zero bits must return here, because the shift by 32 - n below would then be a shift by 32,
  // which is undefined.
  if (n <= 0) return 0;
  // After the refill check the count is at most -1, so at least 25 bits are loaded and a request
  // for 24 can be met without a second refill.
  if (n > 24) n = 24;
  if (m_nBitCount >= 0) Refill();
  const uint32_t result = m_nBitBuffer >> (32 - n);
  m_nBitBuffer <<= n;
  m_nBitCount += n;
  return result;
}

// The low three bits of the count are zero exactly on a byte boundary, for negative counts too.
// After 12 bits from a full window the count is 4, and four more bits are dropped.
void CBitsWorker::ByteAlign() {
  while ((m_nBitCount & 7) != 0) GetBits(1);
}

// Once aligned, the count is a multiple of 8, so it is either -8 (full) or not negative, in which
// case the refill fills the window. The result therefore holds 32 loaded bits, and nothing past
// the alignment is consumed.
uint32_t CBitsWorker::PeekWord() {
  ByteAlign();
  if (m_nBitCount >= 0) Refill();
  return m_nBitBuffer;
}

void CBitsWorker::SkipWord() {
  // Aligns and fills the window first, so that clearing it drops exactly 32 bits.
  PeekWord();
  m_nBitBuffer = 0;
  m_nBitCount = 24;
  Refill();
}

// The result 0xB5 is also a real code, so a caller has to ask HasData to tell an extension from
// the end of the data. StartCode keeps the last code really found.
int32_t CM2VStream::NextStartCode() {
  ByteAlign();
  constexpr int32_t kDefault = 0xB5;
  if (!HasData()) return kDefault;
  while (HasData()) {
    if (m_nBitCount >= 0) Refill();
    if ((m_nBitBuffer >> 8) == 0x000001u) {
      // Drops the 00 00 01 prefix; the next 8 bits are the code. The bytes 00 00 01 B3 thus return
      // 0xB3, with the reader just behind them.
      m_nBitBuffer <<= 24;
      m_nBitCount += 24;
      m_nStartCode = static_cast<int32_t>(GetBits(8));
      return m_nStartCode;
    }
    // Start codes are byte-aligned, so the window moves on by one byte.
    GetBits(8);
  }
  return kDefault;
}

CM2VHeader::CM2VHeader(CM2VStream* stream) : m_pStream(stream) { Init(); }

// Also sets the four matrix pointers back to null; the next sequence header sets them again.
void CM2VHeader::Init() { static_cast<M2VHeaderValues&>(*this) = M2VHeaderValues(); }

void CM2VHeader::ReadMatrix(int index) {
  auto& table = matrices[static_cast<size_t>(index)];
  for (int i = 0; i < 64; ++i) table[kZigZag[i]] = static_cast<uint16_t>(m_pStream->GetBits(8));
}

void CM2VHeader::ReadSequenceHeader() {
  CM2VStream& s = *m_pStream;
  horizontal_size = static_cast<uint16_t>(s.GetBits(12));
  vertical_size = static_cast<uint16_t>(s.GetBits(12));
  aspect_ratio_information = static_cast<uint8_t>(s.GetBits(4));
  frame_rate_code = static_cast<uint8_t>(s.GetBits(4));
  frame_rate = kFrameRates[frame_rate_code & 15];
  bit_rate_value = s.GetBits(18);
  // A marker bit; the single bit after the buffer size is the constrained-parameters flag. Both
  // are read just to keep the reader in step.
  s.GetBits(1);
  vbv_buffer_size_value = s.GetBits(10);
  s.GetBits(1);
  if (s.GetBits(1) != 0) {
    ReadMatrix(0);
    // The pointers refer either to this object's own tables or to the constant defaults, so they
    // must not outlive the object.
    intra_quantiser_matrix = matrices[0].data();
  } else {
    intra_quantiser_matrix = kDefaultIntra;
  }
  // Chroma shares the luma matrix until a quantiser matrix extension brings its own.
  chroma_intra_quantiser_matrix = intra_quantiser_matrix;
  if (s.GetBits(1) != 0) {
    ReadMatrix(1);
    non_intra_quantiser_matrix = matrices[1].data();
  } else {
    non_intra_quantiser_matrix = kDefaultNonIntra;
  }
  chroma_non_intra_quantiser_matrix = non_intra_quantiser_matrix;
}

// Serves a sequence header that has no sequence extension behind it: the picture is then taken as
// a progressive 4:2:0 frame whose size is the 12-bit size of the header.
void CM2VHeader::ApplyMpeg1Defaults() {
  width = horizontal_size;
  height = vertical_size;
  progressive_sequence = 1;
  progressive_frame = 1;
  picture_structure = 3;
  frame_pred_frame_dct = 1;
  chroma_format = 1;
  low_delay = 0;
  // The header counts in units of 400 bit/s: 3750 stands for 1,500,000.
  bit_rate = bit_rate_value * 400u;
  vbv_buffer_size = vbv_buffer_size_value;
  mpeg_version = 1;
}

void CM2VHeader::ReadSequenceExtension() {
  CM2VStream& s = *m_pStream;
  profile_and_level_escape = static_cast<uint8_t>(s.GetBits(4));
  level = static_cast<uint8_t>(s.GetBits(4));
  progressive_sequence = static_cast<uint8_t>(s.GetBits(1));
  chroma_format = static_cast<uint8_t>(s.GetBits(2));
  const uint32_t hExt = s.GetBits(2);
  const uint32_t vExt = s.GetBits(2);
  const uint32_t rateExt = s.GetBits(12);
  s.GetBits(1);
  const uint32_t vbvExt = s.GetBits(8);
  low_delay = static_cast<uint8_t>(s.GetBits(1));
  frame_rate_extension_n = static_cast<uint8_t>(s.GetBits(2));
  frame_rate_extension_d = static_cast<uint8_t>(s.GetBits(5));
  // The extension supplies the two bits above the header's 12: an extension of 1 and a header
  // value of 3584 make 7680. This needs the sequence header to have been read before.
  width = static_cast<uint16_t>(hExt * 4096u + horizontal_size);
  height = static_cast<uint16_t>(vExt * 4096u + vertical_size);
  // The extension bits stand above the 18-bit header value, and 104857600 is 2^18 times the unit
  // of 400 bit/s.
  bit_rate = rateExt * 104857600u + bit_rate_value * 400u;
  vbv_buffer_size = vbvExt * 1024u + vbv_buffer_size_value;
  // Whole-number scaling that cuts off the fraction: a rate of 30 with n = 1 and d = 0 becomes 60.
  frame_rate = static_cast<uint8_t>(static_cast<uint32_t>(frame_rate) * (frame_rate_extension_n + 1u) /
                                    (frame_rate_extension_d + 1u));
}

// The first four bits name the extension. Whatever a case leaves unread, such as the bodies of 5,
// 7 and 10, is passed over by the next start-code search.
void CM2VHeader::GetExtHeader() {
  CM2VStream& s = *m_pStream;
  switch (s.GetBits(4)) {
    case 1:
      ReadSequenceExtension();
      break;
    case 2:
      video_format = static_cast<uint8_t>(s.GetBits(3));
      colour_description = static_cast<uint8_t>(s.GetBits(1));
      if (colour_description != 0) {
        colour_primaries = static_cast<uint8_t>(s.GetBits(8));
        transfer_characteristics = static_cast<uint8_t>(s.GetBits(8));
        matrix_coefficients = static_cast<uint8_t>(s.GetBits(8));
      }
      display_horizontal_size = static_cast<uint16_t>(s.GetBits(14));
      s.GetBits(1);
      display_vertical_size = static_cast<uint16_t>(s.GetBits(14));
      break;
    case 3:
      if (s.GetBits(1) != 0) {
        ReadMatrix(0);
        intra_quantiser_matrix = matrices[0].data();
      }
      if (s.GetBits(1) != 0) {
        ReadMatrix(1);
        non_intra_quantiser_matrix = matrices[1].data();
      }
      if (s.GetBits(1) != 0) {
        ReadMatrix(2);
        chroma_intra_quantiser_matrix = matrices[2].data();
      } else {
        // Runs after the luma flags, so a luma matrix loaded by this same extension also serves
        // chroma.
        chroma_intra_quantiser_matrix = intra_quantiser_matrix;
      }
      if (s.GetBits(1) != 0) {
        ReadMatrix(3);
        chroma_non_intra_quantiser_matrix = matrices[3].data();
      } else {
        chroma_non_intra_quantiser_matrix = non_intra_quantiser_matrix;
      }
      break;
    case 5:
    case 7:
    case 10:
      break;
    case 8:
      // The first index is the direction (0 forward, 1 backward), the second the component (0
      // horizontal, 1 vertical).
      f_code[0][0] = static_cast<uint8_t>(s.GetBits(4));
      f_code[0][1] = static_cast<uint8_t>(s.GetBits(4));
      f_code[1][0] = static_cast<uint8_t>(s.GetBits(4));
      f_code[1][1] = static_cast<uint8_t>(s.GetBits(4));
      intra_dc_precision = static_cast<uint8_t>(s.GetBits(2));
      picture_structure = static_cast<uint8_t>(s.GetBits(2));
      top_field_first = s.GetBits(1);
      frame_pred_frame_dct = s.GetBits(1);
      concealment_motion_vectors = s.GetBits(1);
      q_scale_type = s.GetBits(1);
      intra_vlc_format = s.GetBits(1);
      alternate_scan = s.GetBits(1);
      repeat_first_field = s.GetBits(1);
      chroma_420_type = s.GetBits(1);
      progressive_frame = s.GetBits(1);
      composite_display_flag = s.GetBits(1);
      if (composite_display_flag != 0) {
        v_axis = s.GetBits(1);
        field_sequence = s.GetBits(3);
        sub_carrier = s.GetBits(1);
        burst_amplitude = s.GetBits(7);
        sub_carrier_phase = s.GetBits(8);
      }
      break;
    case 9:
      spatial_scalable_present = 1;
      lower_layer_temporal_reference = s.GetBits(10);
      s.GetBits(1);
      lower_layer_horizontal_offset = s.GetBits(15);
      s.GetBits(1);
      lower_layer_vertical_offset = s.GetBits(15);
      spatial_temporal_weight_code_table_index = s.GetBits(2);
      lower_layer_progressive_frame = s.GetBits(1);
      lower_layer_deinterlaced_field_select = s.GetBits(1);
      break;
    default:
      M2VLog(DecoderLogLevel::Error, "M2VHeader", "CM2VHeader::GetExtHeader",
             "CM2VHeader::GetExtHeader -  invalid extension code");
      break;
  }
}

void CM2VHeader::ReadGopHeader() {
  CM2VStream& s = *m_pStream;
  drop_frame_flag = s.GetBits(1);
  time_code_hours = s.GetBits(5);
  time_code_minutes = s.GetBits(6);
  s.GetBits(1);
  time_code_seconds = s.GetBits(6);
  time_code_pictures = s.GetBits(6);
  closed_gop = s.GetBits(1);
  broken_link = s.GetBits(1);
}

void CM2VHeader::ReadPictureHeader() {
  CM2VStream& s = *m_pStream;
  temporal_reference = static_cast<uint16_t>(s.GetBits(10));
  picture_coding_type = static_cast<uint8_t>(s.GetBits(3));
  vbv_delay = s.GetBits(16);
  // P and B pictures carry the forward pair, B pictures the backward pair as well. For other types
  // the old values stay.
  if (picture_coding_type == 2 || picture_coding_type == 3) {
    full_pel_forward_vector = s.GetBits(1);
    forward_f_code = s.GetBits(3);
  }
  if (picture_coding_type == 3) {
    full_pel_backward_vector = s.GetBits(1);
    backward_f_code = s.GetBits(3);
  }
}

// Takes a time code from user data in place of the one in the GOP header. Each early return leaves
// the words already skipped consumed, and the caller goes on with the next start-code search.
void CM2VHeader::ReadUserTimecode() {
  CM2VStream& s = *m_pStream;
  // Compares under a mask: the bits outside it may have any value.
  if ((s.PeekWord() & 0x00540053u) != 0x00540053u) return;
  s.SkipWord();
  const uint32_t q = s.PeekWord();
  if ((q & 0x004C0000u) != 0x004C0000u) return;
  s.SkipWord();
  if ((q & 0xFFu) < 16) return;
  user_timecode_seen = 1;
  s.SkipWord();
  if (s.GetBits(8) != 1) return;
  s.GetBits(24);
  // Hours, minutes, seconds and pictures are BCD bytes with one skipped byte between each two.
  const uint32_t hours = s.GetBits(8);
  s.GetBits(8);
  const uint32_t minutes = s.GetBits(8);
  s.GetBits(8);
  const uint32_t seconds = s.GetBits(8);
  s.GetBits(8);
  const uint32_t pictures = s.GetBits(8);
  time_code_hours = Bcd7(hours);
  time_code_minutes = Bcd7(minutes);
  time_code_seconds = Bcd7(seconds);
  time_code_pictures = Bcd7(pictures);
  // For user data behind the picture header this replaces the temporal reference just read; for
  // user data ahead of it the picture header sets the value again.
  temporal_reference = 0;
}

// The three seen flags tell what this call met, so they start at zero, while the other fields
// carry over from earlier calls.
int CM2VHeader::GetHeader() {
  sequence_header_seen = 0;
  gop_header_seen = 0;
  user_timecode_seen = 0;
  CM2VStream& s = *m_pStream;
  int32_t code = s.NextStartCode();
  while (s.HasData()) {
    bool haveNext = false;
    switch (code) {
      case 0x00:
        ReadPictureHeader();
        if (picture_coding_type < 1 || picture_coding_type > 3) return 0;
        // Takes in the extensions and user data behind the picture header and stops at the first
        // other code, usually the first slice. That code is already consumed, but the stream's
        // StartCode still returns it.
        for (code = s.NextStartCode(); s.HasData() && (code == 0xB5 || code == 0xB2); code = s.NextStartCode()) {
          if (code == 0xB5)
            GetExtHeader();
          else
            ReadUserTimecode();
        }
        return picture_coding_type;
      case 0xB2:
        ReadUserTimecode();
        break;
      case 0xB3:
        sequence_header_seen = 1;
        ReadSequenceHeader();
        // The code behind the sequence header decides the version: a sequence extension means
        // MPEG-2, anything else MPEG-1.
        code = s.NextStartCode();
        if (code != 0xB5) {
          ApplyMpeg1Defaults();
          // The code in hand is not an extension and still has to be handled. Without the flag the
          // search at the loop's end would pass over it, for example a GOP header (0xB8).
          haveNext = true;
        } else if (s.GetBits(4) == 1) {
          // The extension number has just been read, so the reader is called directly;
          // GetExtHeader would take four more bits for it.
          ReadSequenceExtension();
          mpeg_version = 2;
        } else {
          ApplyMpeg1Defaults();
        }
        break;
      case 0xB5:
        GetExtHeader();
        break;
      // The sequence end code: no picture follows in this sequence.
      case 0xB7:
        return 0;
      case 0xB8:
        gop_header_seen = 1;
        ReadGopHeader();
        break;
      default:
        break;
    }
    if (!haveNext) code = s.NextStartCode();
  }
  M2VLog(DecoderLogLevel::Error, "M2VHeader", "CM2VHeader::GetHeader",
         "No bytes left in buffer - Abort finding picture");
  return 0;
}
