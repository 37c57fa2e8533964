#pragma once

// DVCPRO 50 and DVCPRO HD frames between the standard DIF layout and the
// servers' layout (the video DIF blocks of each sequence only).

#include <cstdint>
#include <vector>

class CVrkDVCProHelper {
 public:
  static constexpr std::uint8_t kNoVideoSystem = 255;

  explicit CVrkDVCProHelper(std::uint8_t videoSystem = kNoVideoSystem, std::uint8_t aspectRatio = 0);
  virtual int GetVideoCodecFamily() const { return 3; }
  virtual ~CVrkDVCProHelper() = default;

  // Geometry from a server frame's size, and the standard frame template.
  bool AnalyseFrameSize(const std::uint8_t* data, std::uint32_t size, std::uint8_t videoSystem, std::uint8_t aspectRatio);
  // Server layout to standard, into the helper's buffer (OutputStart/Length).
  // A frame shorter than the geometry's server size is refused.
  bool ReorderDIFBlocks(const std::uint8_t* data, std::uint32_t size);
  bool ConvertToStandardLayout(const std::uint8_t* data, std::uint32_t size, std::uint8_t* destination,
                               std::uint32_t& outLength);
  // Geometry from a standard DIF frame.
  bool AnalyseDIFHeader(const std::uint8_t* data, std::uint32_t size, std::uint8_t videoSystem);
  // Standard to server layout into DESTINATION (server frame size bytes).
  bool ExtractDIFSequences(const std::uint8_t* data, std::uint32_t size, std::uint8_t* destination, std::uint32_t* outSize);
  bool ConvertToVrkLayout(const std::uint8_t* data, std::uint32_t size);

  int GetFrameKind() const { return m_nFrameKind; }
  const std::uint8_t* OutputStart() const { return m_pOutput; }
  std::uint32_t OutputLength() const { return m_nOutputLength; }
  std::uint32_t ServerFrameSize() const { return m_nServerFrameSize; }
  const std::uint8_t* FrameBuffer() const { return m_frame.data(); }
  bool GeometryKnown() const { return m_nSequences != 0; }

 private:
  void BuildTemplate();
  std::uint32_t ServerSizeOfGeometry() const;
  bool ChannelRange(const std::uint8_t* data, int& first, int& last) const;

  std::uint8_t m_nVideoSystem;
  std::uint8_t m_nAspectRatio;
  int m_nFrameKind = 0;
  std::vector<std::uint8_t> m_frame;
  const std::uint8_t* m_pOutput = nullptr;
  std::uint32_t m_nOutputLength = 0;
  std::uint32_t m_nServerFrameSize = 0;
  int m_nChannels = 0;
  int m_nSequences = 0;
  int m_serverSequences[4] = {0, 0, 0, 0};
};

// Second byte of a block ID: (sequence << 4) | channel bits | 3.
std::uint8_t MakeDIFBlockId1(int channel, int sequence);
// Bit 2 of the block's second ID byte: 1 for channels 0 and 1.
int GetDIFChannelPairFlag(const std::uint8_t* block);
