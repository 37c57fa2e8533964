#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One group of pictures handed to VrkMXFBlockWriter::AddGOP. With the
// owns-copies flag the data and header setters copy the bytes; without it
// they keep the caller's pointers, which must outlive the call.
class GOPBufferDesc {
 public:
  explicit GOPBufferDesc(bool bOwnsCopies = false) : m_bOwnsCopies(bOwnsCopies) {}
  GOPBufferDesc(const GOPBufferDesc&) = delete;
  GOPBufferDesc& operator=(const GOPBufferDesc&) = delete;
  virtual ~GOPBufferDesc() = default;

  void SetData(const uint8_t* p, size_t n);
  void SetHeader(const uint8_t* p, size_t n);
  const uint8_t* GetData() const { return m_pData; }
  size_t GetDataLength() const { return m_nData; }
  const uint8_t* GetHeader() const { return m_pHeader; }
  size_t GetHeaderLength() const { return m_nHeader; }

  // Types of the pictures of the group (2 bits each in the record).
  int GetPictureType(int i) const { return i >= 0 && i < m_nPictureCount && i < 48 ? m_PictureTypes[i] : 0; }
  void SetPictureType(int i, int v) {
    if (i >= 0 && i < 48) m_PictureTypes[i] = v;
  }
  uint8_t GetGroupByteA() const { return m_byGroupA; }
  void SetGroupByteA(uint8_t v) { m_byGroupA = v; }
  uint8_t GetFlagA() const { return m_byFlagA; }
  void SetFlagA(uint8_t v) { m_byFlagA = v; }
  uint8_t GetFlagB() const { return m_byFlagB; }
  void SetFlagB(uint8_t v) { m_byFlagB = v; }
  uint8_t GetFlagC() const { return m_byFlagC; }
  int GetPictureCount() const { return m_nPictureCount; }
  void SetPictureCount(int n) { m_nPictureCount = n; }
  uint32_t GetTimecode() const { return m_dwTimecode; }
  void SetTimecode(uint32_t v) { m_dwTimecode = v; }
  uint8_t GetGroupByte() const { return m_byGroup; }
  void SetGroupByte(uint8_t v) { m_byGroup = v; }

 protected:
  uint8_t m_byGroupA = 0;
  uint8_t m_byFlagA = 0;
  uint8_t m_byFlagB = 0;
  uint8_t m_byFlagC = 0;

 private:
  int m_nPictureCount = 0;
  uint32_t m_dwTimecode = 0;
  uint8_t m_byGroup = 0;
  int m_PictureTypes[48] = {};
  bool m_bOwnsCopies;
  const uint8_t* m_pData = nullptr;
  size_t m_nData = 0;
  const uint8_t* m_pHeader = nullptr;
  size_t m_nHeader = 0;
  std::vector<uint8_t> m_Data, m_Header;
};

// The audio of one picture for AddGOP: a buffer per field, or one for the
// whole frame. Setting either form drops all three buffers first.
class AudioBufferDesc {
 public:
  explicit AudioBufferDesc(bool bOwnsCopies = false) : m_bOwnsCopies(bOwnsCopies) {}
  AudioBufferDesc(const AudioBufferDesc& other);
  AudioBufferDesc& operator=(const AudioBufferDesc& other);
  virtual ~AudioBufferDesc() = default;

  int GetChannelFormat(int i) const { return i >= 0 && i < 16 ? m_ChannelFormats[i] : 0; }
  void SetChannelFormat(int i, int v) {
    if (i >= 0 && i < 16) m_ChannelFormats[i] = v;
  }
  uint32_t m_dwValue1 = 0;
  uint32_t m_dwValue2 = 0;

  void SetFields(const uint8_t* pFirst, size_t nFirst, const uint8_t* pSecond, size_t nSecond);
  void SetFrame(const uint8_t* p, size_t n);
  // 0 first field, 1 second field, 2 whole frame.
  const uint8_t* GetBuffer(int i) const { return i >= 0 && i < 3 ? m_pBuf[i] : nullptr; }
  size_t GetLength(int i) const { return i >= 0 && i < 3 ? m_nBuf[i] : 0; }

 private:
  void Drop();
  void Store(int i, const uint8_t* p, size_t n);

  int m_ChannelFormats[16] = {};
  bool m_bOwnsCopies;
  const uint8_t* m_pBuf[3] = {};
  size_t m_nBuf[3] = {};
  std::vector<uint8_t> m_Copies[3];
};

// The field data of one picture for AddGOP: 144-byte field records for the
// first field, the second field and the whole frame.
struct GOPFieldDataDesc {
  const uint8_t* pFirst = nullptr;
  size_t nFirst = 0;
  const uint8_t* pSecond = nullptr;
  size_t nSecond = 0;
  const uint8_t* pFrame = nullptr;
  size_t nFrame = 0;
};
