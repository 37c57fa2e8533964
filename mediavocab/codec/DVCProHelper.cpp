/*
 * Packs DIF frames down to their video blocks and rebuilds full frames around such blocks. Either
 * direction first settles a geometry (frame kind, channels, sequences per channel), from the byte
 * count of a server frame or from the ID and VAUX bytes of a standard one, and keeps it for the
 * frames that follow. Towards the standard layout, a template of headers, VAUX and silent audio is
 * built and each frame's video is copied into its gaps. The other way, the video runs are copied
 * out and their block IDs rewritten. m_frame holds the template in one direction and the packed
 * frame in the other.
 */
#include "mediavocab/codec/DVCProHelper.h"

#include <cstring>

#include "platform/sizes/PictureAspect.h"

namespace {

// A sequence is 150 blocks of 80 bytes; the servers keep 135 of them, nine runs of 15 video
// blocks: 9 * 1200 = 10800.
constexpr std::uint32_t kBlock = 80;
constexpr std::uint32_t kSequence = 12000;
constexpr std::uint32_t kServerSequence = 10800;
constexpr std::uint32_t kRun = 1200;
// Indexed by channel: bit 2 is set for channels 0 and 1, bit 3 for channels 1 and 3. ChannelRange
// and AnalyseDIFHeader tell channels apart by these bits.
constexpr std::uint8_t kChannelBits[4] = {0x04, 0x0C, 0x00, 0x08};

// Six header, subcode and VAUX blocks and the first audio block take 560 bytes; the runs then lie
// one audio block apart (1200 + 80). Group 8 starts at 10800 and ends with the sequence at 12000.
std::uint32_t VideoRunOffset(int group) { return 560 + 1280 * static_cast<std::uint32_t>(group); }

}  // namespace

// Channel 1, sequence 11 gives 0xB0 | 0x0C | 0x03 = 0xBF.
std::uint8_t MakeDIFBlockId1(int channel, int sequence) {
  return static_cast<std::uint8_t>(((sequence & 0x0F) << 4) | kChannelBits[channel & 3] | 0x03);
}

int GetDIFChannelPairFlag(const std::uint8_t* block) { return (block[1] >> 2) & 1; }

CVrkDVCProHelper::CVrkDVCProHelper(std::uint8_t videoSystem, std::uint8_t aspectRatio)
    : m_nVideoSystem(videoSystem), m_nAspectRatio(aspectRatio) {}

// A kind 6 server frame carries two of the four channels, 216000 bytes; the other kinds sum their
// channels, so kind 4 has 12 + 11 + 11 + 11 = 45 sequences, 486000 bytes.
std::uint32_t CVrkDVCProHelper::ServerSizeOfGeometry() const {
  if (m_nFrameKind == 6) return 2u * 10 * kServerSequence;
  std::uint32_t total = 0;
  for (int c = 0; c < m_nChannels; ++c) total += static_cast<std::uint32_t>(m_serverSequences[c]) * kServerSequence;
  return total;
}

bool CVrkDVCProHelper::AnalyseFrameSize(const std::uint8_t*, std::uint32_t n, std::uint8_t videoSystem,
                                        std::uint8_t aspectRatio) {
  // The system is stored before the size is judged: a refused size leaves the new system beside
  // the old geometry.
  if (videoSystem != kNoVideoSystem) m_nVideoSystem = videoSystem;
  else if (m_nVideoSystem == kNoVideoSystem) return false;
  if (aspectRatio != 0) m_nAspectRatio = aspectRatio;
  const int s = m_nVideoSystem;
  // The tests are lower bounds, so the largest comes first. Below 432000 the system decides:
  // 216000 bytes are kind 6 for system 6, kind 3 for system 4, and refused for system 3, which
  // needs 259200.
  if (n >= 486000) {
    m_nFrameKind = 4, m_nChannels = 4, m_nSequences = 12;
    const int seq[4] = {12, 11, 11, 11};
    std::memcpy(m_serverSequences, seq, sizeof seq);
  } else if (n >= 432000) {
    m_nFrameKind = 5, m_nChannels = 4, m_nSequences = 10;
    for (int& q : m_serverSequences) q = 10;
  } else if (s >= 6 && n >= 216000) {
    m_nFrameKind = 6, m_nChannels = 4, m_nSequences = s == 6 ? 12 : 10;
    for (int& q : m_serverSequences) q = 10;
  } else if ((s == 3 && n >= 259200) || ((s == 4 || s == 5) && n >= 216000)) {
    m_nFrameKind = 3, m_nChannels = 2, m_nSequences = s == 3 ? 12 : 10;
    m_serverSequences[0] = m_serverSequences[1] = m_nSequences;
    m_serverSequences[2] = m_serverSequences[3] = 0;
  } else {
    return false;
  }
  m_nServerFrameSize = ServerSizeOfGeometry();
  BuildTemplate();
  return true;
}

void CVrkDVCProHelper::BuildTemplate() {
  const std::uint32_t size = static_cast<std::uint32_t>(m_nChannels * m_nSequences) * kSequence;
  m_frame.assign(size, 0xFF);
  // The kind 6 buffer has room for all four channels, but one server frame fills two: with 10
  // sequences, 240000 of 480000 bytes are output.
  m_nOutputLength = m_nFrameKind == 6 ? size / 2 : size;
  m_pOutput = m_frame.data();
  std::uint8_t vauxSource[5] = {0x60, 0xFF, 0xFF, 0xF4, 0x7F};
  std::uint8_t vauxControl[5] = {0x61, 0x3F, 0xCA, 0xFC, 0xFF};
  std::uint8_t aauxSource[5] = {0x50, 0x58, 0x1F, 0xC3, 0xC0};
  const std::uint8_t aauxControl[5] = {0x51, 0x3C, 0xCF, 0xF8, 0xFF};
  // In even sequences this byte lands at offset 451, where AnalyseDIFHeader reads its low five
  // bits: 0x14 for kinds 4 and 5, 0x18 for kind 6.
  switch (m_nFrameKind) {
    case 4: vauxSource[3] = 0xF4; break;
    case 5: vauxSource[3] = 0xD4; break;
    case 6: vauxSource[3] = m_nVideoSystem == 6 ? 0xF8 : 0xD8; break;
    case 3: vauxSource[3] = m_nVideoSystem == 3 ? 0xE4 : 0xC4; break;
    default: break;
  }
  if (m_nFrameKind == 3 && m_nAspectRatio == 2) vauxControl[2] = 0xC8;
  if (m_nFrameKind == 3) aauxSource[3] &= 0xFE;
  if (m_nVideoSystem == 3 || m_nVideoSystem == 6) aauxSource[3] |= 0x20;
  for (int c = 0; c < m_nChannels; ++c) {
    for (int q = 0; q < m_nSequences; ++q) {
      std::uint8_t* seq = m_frame.data() + (static_cast<std::uint32_t>(c * m_nSequences + q)) * kSequence;
      const std::uint8_t i = MakeDIFBlockId1(c, q);
      const std::uint8_t header[8] = {0x1F, i, 0x00, static_cast<std::uint8_t>(m_nSequences == 10 ? 0x3F : 0xBF),
                                      0xF9, 0xF9, 0x79, 0xF9};
      std::memcpy(seq, header, 8);
      const std::uint8_t ids[5][3] = {{0x3F, i, 0}, {0x3F, i, 1}, {0x5F, i, 0}, {0x5F, i, 1}, {0x5F, i, 2}};
      for (int b = 0; b < 5; ++b) std::memcpy(seq + kBlock * static_cast<std::uint32_t>(b + 1), ids[b], 3);
      // Odd sequences take the packs at the start of the first VAUX block (240 + 3), even ones
      // from the tenth slot of the third (400 + 3 + 9 * 5).
      const std::uint32_t vaux = (q & 1) ? 243 : 448;
      std::memcpy(seq + vaux, vauxSource, 5);
      std::memcpy(seq + vaux + 5, vauxControl, 5);
      for (int g = 0; g < 9; ++g) {
        std::uint8_t* audio = seq + 480 + 1280 * static_cast<std::uint32_t>(g);
        audio[0] = 0x7F, audio[1] = i, audio[2] = static_cast<std::uint8_t>(g);
        std::memset(audio + 8, 0, 72);
        // Video blocks that no server frame supplies get their IDs here, such as sequence 11 of
        // channels 1 to 3 in kind 4. The others receive theirs with the copied blocks.
        if (q >= m_serverSequences[c]) {
          for (int k = 0; k < 15; ++k) {
            std::uint8_t* v = seq + VideoRunOffset(g) + kBlock * static_cast<std::uint32_t>(k);
            v[0] = 0x9F, v[1] = i, v[2] = static_cast<std::uint8_t>(15 * g + k);
          }
        }
      }
      const int sourceGroup = (q & 1) ? 0 : 3;
      std::memcpy(seq + 480 + 1280 * sourceGroup + 3, aauxSource, 5);
      std::memcpy(seq + 480 + 1280 * (sourceGroup + 1) + 3, aauxControl, 5);
    }
  }
}

bool CVrkDVCProHelper::ChannelRange(const std::uint8_t* data, int& first, int& last) const {
  first = 0;
  last = m_nChannels;
  // A kind 6 frame holds either channels 0 and 1 or channels 2 and 3; bit 2 of its first block's
  // second ID byte tells which.
  if (m_nFrameKind == 6) {
    if (data[1] & 0x04) last = 2;
    else first = 2;
  }
  return true;
}

bool CVrkDVCProHelper::ReorderDIFBlocks(const std::uint8_t* data, std::uint32_t size) {
  if (!data) return false;
  if (!GeometryKnown() && !AnalyseFrameSize(data, size, kNoVideoSystem, 0)) return false;
  if (m_frame.empty()) BuildTemplate();
  // Geometry is fixed by the stream's first frame: a shorter frame is refused.
  if (size < m_nServerFrameSize || size < 2) return false;
  int first = 0, last = 0;
  ChannelRange(data, first, last);
  // The second half of a kind 6 picture is output from its own place in the buffer, behind two
  // channels of sequences.
  m_pOutput = m_frame.data() + (first == 2 ? static_cast<std::uint32_t>(m_nSequences) * 2 * kSequence : 0);
  const std::uint8_t* src = data;
  for (int c = first; c < last; ++c) {
    std::uint8_t* dst = m_frame.data() + static_cast<std::uint32_t>(c * m_nSequences) * kSequence;
    for (int q = 0; q < m_serverSequences[c]; ++q) {
      // Just the video runs are overwritten, so the template's headers and audio serve frame after
      // frame.
      for (int g = 0; g < 9; ++g) std::memcpy(dst + VideoRunOffset(g), src + kRun * static_cast<std::uint32_t>(g), kRun);
      src += kServerSequence;
      dst += kSequence;
    }
  }
  return true;
}

// DESTINATION needs room for OutputLength() bytes; outLength is left alone on failure.
bool CVrkDVCProHelper::ConvertToStandardLayout(const std::uint8_t* data, std::uint32_t size, std::uint8_t* destination,
                                               std::uint32_t& outLength) {
  if (!destination || !ReorderDIFBlocks(data, size)) return false;
  std::memcpy(destination, m_pOutput, m_nOutputLength);
  outLength = m_nOutputLength;
  return true;
}

bool CVrkDVCProHelper::AnalyseDIFHeader(const std::uint8_t* data, std::uint32_t size, std::uint8_t) {
  if (!data || size < 456) return false;
  // Bit 7 is set in frames of 12 sequences per channel and clear in those of 10, as BuildTemplate
  // writes it.
  int system = (data[3] & 0x80) ? 3 : 4;
  if (const std::uint8_t own = qvn::platform::DvFrameAspectCode(data, size); own != qvn::platform::kAspectUnknown)
    m_nAspectRatio = own;
  const int stype = data[451] & 0x1F;
  int checked = 0;
  if (stype == 0x14) {
    m_nChannels = 4;
    checked = 4;
    if (system == 3 && size >= 576000) {
      m_nFrameKind = 4, m_nSequences = 12;
      const int seq[4] = {12, 11, 11, 11};
      std::memcpy(m_serverSequences, seq, sizeof seq);
      m_nServerFrameSize = 486000;
    } else if (system == 4 && size >= 480000) {
      m_nFrameKind = 5, m_nSequences = 10;
      for (int& q : m_serverSequences) q = 10;
      m_nServerFrameSize = 432000;
    } else {
      m_nChannels = 0;
      return false;
    }
  } else if (stype == 0x18) {
    // Systems 3 and 4 become 6 and 7. The size asked for is two channels: 2 * 12 * 12000 = 288000,
    // or 240000 with 10 sequences.
    system += 3;
    if ((system == 6 && size < 288000) || (system == 7 && size < 240000)) return false;
    m_nChannels = 4, checked = 2, m_nFrameKind = 6;
    m_nSequences = system == 6 ? 12 : 10;
    for (int& q : m_serverSequences) q = 10;
    m_nServerFrameSize = 216000;
  } else if ((system == 3 && size >= 288000 && (data[144001] & 0x08)) ||
             (system == 4 && size >= 240000 && (data[120001] & 0x08))) {
    // The byte tested above is the second ID byte of the block where channel 1 should start (12 *
    // 12000 = 144000). Bit 3 is clear for channel 0, so a following single-channel frame does not
    // pass as a second channel.
    m_nChannels = 2, checked = 2, m_nFrameKind = 3;
    m_nSequences = system == 3 ? 12 : 10;
    m_serverSequences[0] = m_serverSequences[1] = m_nSequences;
    m_serverSequences[2] = m_serverSequences[3] = 0;
    m_nServerFrameSize = static_cast<std::uint32_t>(m_nSequences) * 21600;
  } else {
    m_nFrameKind = 2;
    return false;
  }
  m_nVideoSystem = static_cast<std::uint8_t>(system);
  const std::uint32_t needed = static_cast<std::uint32_t>(checked * m_nSequences) * kSequence;
  bool ok = size >= needed;
  for (int c = 0; ok && c < checked; ++c)
    for (int q = 0; ok && q < m_serverSequences[c]; ++q) {
      const std::uint8_t* seq = data + static_cast<std::uint32_t>(c * m_nSequences + q) * kSequence;
      // Every block of a sequence repeats the channel and sequence byte of its first block; a
      // mismatch means the data is not laid out as assumed.
      for (std::uint32_t b = 1; ok && b < 150; ++b) ok = seq[b * kBlock + 1] == seq[1];
    }
  if (!ok) {
    m_nChannels = 0;
    // Zero sequences make GeometryKnown() false, so the next frame is analysed afresh.
    m_nSequences = 0;
    return false;
  }
  m_frame.assign(m_nServerFrameSize, 0);
  return true;
}

bool CVrkDVCProHelper::ExtractDIFSequences(const std::uint8_t* data, std::uint32_t size, std::uint8_t* destination,
                                           std::uint32_t* outSize) {
  if (!data) return false;
  if (!GeometryKnown() && !AnalyseDIFHeader(data, size, kNoVideoSystem)) return false;
  // Checked after the analysis, so a call without a destination still settles ServerFrameSize(),
  // though it returns false.
  if (!destination) return false;
  int first = 0, last = 0;
  ChannelRange(data, first, last);
  // The source is the frame (or, for 720p, the two-channel half it holds).
  const std::uint32_t needed = static_cast<std::uint32_t>((last - first) * m_nSequences) * kSequence;
  if (size < needed) return false;
  const std::uint8_t* src = data;
  std::uint8_t* dst = destination;
  for (int c = first; c < last; ++c) {
    for (int q = 0; q < m_nSequences; ++q) {
      // Sequences the servers do not keep are skipped in the source and leave no gap in the
      // destination: kind 4 goes from 48 sequences to 45.
      if (q < m_serverSequences[c]) {
        for (int g = 0; g < 9; ++g) {
          std::memcpy(dst, src + VideoRunOffset(g), kRun);
          // The IDs are rebuilt from the position in the frame, whatever the source blocks
          // carried.
          for (std::uint32_t k = 0; k < 15; ++k) dst[k * kBlock + 1] = MakeDIFBlockId1(c, q);
          dst += kRun;
        }
      }
      src += kSequence;
    }
  }
  if (outSize) *outSize = m_nServerFrameSize;
  return true;
}

// The result lies in FrameBuffer(), ServerFrameSize() bytes long, until the next conversion
// overwrites it.
bool CVrkDVCProHelper::ConvertToVrkLayout(const std::uint8_t* data, std::uint32_t size) {
  if (!GeometryKnown() && !AnalyseDIFHeader(data, size, kNoVideoSystem)) return false;
  if (m_frame.size() < m_nServerFrameSize) m_frame.assign(m_nServerFrameSize, 0);
  return ExtractDIFSequences(data, size, m_frame.data(), nullptr);
}
