#pragma once

// AVI files read chunk by chunk through their index ("idx1", or the OpenDML
// super and standard indexes): one video chunk, one audio chunk, or the two
// 16-bit channels of the audio inside the DV frames of an "iavs" stream.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vrkdatareader/base/VrkDataReader.h"

class CAVIDataReader : public CVrkDataReader {
 public:
  static constexpr uint32_t kUnknownChunkId = 0xFFFFFFFFu;

  struct IndexEntry {
    uint64_t offset = 0;
    uint32_t length = 0;
  };
  struct SuperIndexEntry {
    uint64_t offset = 0;
    uint32_t size = 0;
  };
  struct StreamRecord {
    uint16_t ordinal = 0;
    uint32_t type = 0;  // fccType as stored ("vids", "auds", "iavs" ...)
    uint32_t chunkId = kUnknownChunkId;
    uint32_t largest = 0;
    std::array<uint8_t, 40> bitmapInfo{};
    std::array<uint8_t, 40> waveFormat{};  // WAVEFORMATEX, and the extensible form's sub-format
    std::vector<IndexEntry> entries;
    std::vector<SuperIndexEntry> superIndex;

    bool Is(const char* fourcc) const;
    uint16_t Channels() const { return static_cast<uint16_t>(waveFormat[2] | (waveFormat[3] << 8)); }
    uint16_t BitsPerSample() const { return static_cast<uint16_t>(waveFormat[14] | (waveFormat[15] << 8)); }
    // The sample format: the format tag (1 integer PCM, 3 floating point,
    // 0x50 MPEG audio ...), or the sub-format's of the extensible form (0xFFFE).
    uint16_t SampleFormat() const {
      const uint16_t tag = static_cast<uint16_t>(waveFormat[0] | (waveFormat[1] << 8));
      return tag == 0xFFFE ? static_cast<uint16_t>(waveFormat[24] | (waveFormat[25] << 8)) : tag;
    }
    int32_t Width() const;
    int32_t Height() const;
    uint32_t Compression() const;
  };

  CAVIDataReader(int32_t nDataKind, std::string sName);

  QVN_VRKDATAREADER_FILE_OVERRIDES

  const std::vector<StreamRecord>& Streams() const { return m_streams; }
  uint8_t IndexKind() const { return m_nIndexKind; }
  bool HasIdx1() const { return m_bHasIdx1 != 0; }
  uint64_t MoviPosition() const { return m_nMoviPosition; }
  uint64_t BaseOffset() const { return m_nBaseOffset; }
  uint32_t EntryIndex() const { return m_nEntryIndex; }
  uint32_t FieldsPerEntry() const { return m_nFieldsPerEntry; }
  uint32_t TotalFields() const { return m_nTotalFields; }
  int32_t VideoSystem() const { return m_nVideoSystem; }
  double FieldRate() const { return m_dFieldRate; }
  bool HasDVAudio() const { return m_bDVAudio; }

  // Offsets, in 16-bit words from the start of the DV frame, of each sample of
  // the two channels (first, second, first, ...) for 50 or 59.94 fields.
  static std::vector<int32_t> BuildDVAudioTable(bool b50Fields);
  // Samples of the audio in a DV frame by its AAUX source pack (1600, 1602 or 1920).
  static uint32_t DVAudioSamples(const uint8_t* pFrame);

 private:
  bool ReadRange(uint64_t nOffset, uint32_t nSize);
  void ParseStreamList(const uint8_t* p, uint32_t nSize, uint16_t nOrdinal);
  void ReadStandardIndexes();
  void ReadIdx1(uint64_t nFrom);
  uint64_t ChunkPos(const StreamRecord& s, uint32_t nEntry) const;
  // The payload length of entry N of S (a 0 length is read from the chunk header); false when it cannot be told.
  bool PayloadLength(const StreamRecord& s, uint32_t nEntry, uint32_t* pnLength);
  int32_t Needed(uint32_t nEntry, uint32_t* pnNeeded);
  int32_t ReadEntry(uint32_t nEntry, uint8_t* pDest, uint32_t* pnLength);
  int32_t SeekEntry(uint32_t nEntry);
  bool SelectByIndex(int32_t nIndex);
  double EntryTime(uint32_t nEntry) const;

  std::vector<StreamRecord> m_streams;
  std::vector<StreamRecord*> m_selected;
  int32_t m_nVideoSystem = 0;
  double m_dFieldRate = 50.0;
  uint32_t m_nTotalFields = 0;
  uint32_t m_nStreamCount = 0;
  uint8_t m_nIndexKind = 0;
  uint8_t m_bHasIdx1 = 0;
  uint64_t m_nMoviPosition = 0;
  uint64_t m_nBaseOffset = 0;
  uint32_t m_nEntryIndex = 0;
  uint32_t m_nFieldsPerEntry = 2;
  bool m_bDVAudio = false;
  std::vector<int32_t> m_dvAudioTable;
  uint64_t m_nFileSize = 0;
};
