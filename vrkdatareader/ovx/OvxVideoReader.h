#pragma once

// The video of a server clip through the gateway, one field (or frame) a
// read, with the clip's VANC packets as ancillary samples. Subclasses turn
// the server's stored form of a codec back into its standard bitstream.

#include <memory>
#include <vector>

#include "vrkdatareader/essence/EssenceHelpers.h"
#include "vrkdatareader/ovx/OvxDataReader.h"

namespace GbEthernetProtocol::Message {
class VideoRequest;
class VideoField;
class VancField;
}  // namespace GbEthernetProtocol::Message

namespace zok {
class ITrack;
}

// The picture width of a server M-JPEG field, or 0 when its start is not one
// the server writes (SIZE must exceed 1023).
uint32_t ProbeServerJpegWidth(const uint8_t* data, size_t size);

// Appends one ancillary sample per VANC entry to TARGET, on TRACK.
void AppendVancSamples(const GbEthernetProtocol::Message::VancField& vanc, OvxAncillaryTarget& target,
                       const std::shared_ptr<const zok::ITrack>& track);

class COvxVideoReader : public COvxDataReader {
 public:
  COvxVideoReader(std::string linkPath, MediaFileType mediaType);
  ~COvxVideoReader() override;

  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  // The field into the container's first one-channel video sample (or, with
  // none, only its ancillary data), its VANC samples added to the container.
  int32_t GetNextSample(std::shared_ptr<zok::ISampleContainer> container) override;
  int32_t GetPrevSample(std::shared_ptr<zok::ISampleContainer> container) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
  void AddFlags(uint32_t nFlags) override;
  void RemoveFlags(uint32_t nFlags) override;
  int32_t Initialize(int32_t nQuery) override;
  int32_t GetData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                  OvxAncillaryTarget* pAnc) override;
  std::string GetReaderName() const override { return "Ovx Video Reader"; }
  void StepPosition(bool bForward) override;
  virtual int GetRequestFrameType() const { return 2; }

  uint32_t AlignPosition();
  double GetPositionSeconds() const;
  int ChannelIndex() const { return m_nChannelIndex; }
  const std::shared_ptr<const zok::ITrack>& PrivateDataTrack() const { return m_pPrivateTrack; }

 protected:
  // The gateway request of GetData alone, retried once after 250 ms: 0, or
  // -1 after two errors in a row.
  int32_t RequestField(std::string* pError = nullptr);
  // The current field's essence after the private data blocks (valid until
  // the next request), or false when a block is malformed.
  bool FieldEssence(const uint8_t*& data, uint32_t& size);
  int32_t FillSample(const std::shared_ptr<zok::ISampleContainer>& container, bool bNext);
  // The next (or previous) stored field read into BUFFER (CAPACITY bytes);
  // its size in SIZE.
  int32_t ReadStoredField(bool bNext, uint8_t* buffer, uint32_t capacity, uint32_t& size, double* pTime,
                          OvxAncillaryTarget* pAnc);
  // A converted frame copied into the caller's buffer, or handed out.
  static void HandOutFrame(uint8_t** ppData, uint8_t* frame, uint32_t size);

  std::unique_ptr<GbEthernetProtocol::Message::VideoRequest> m_pVideoRequest;
  std::unique_ptr<GbEthernetProtocol::Message::VideoField> m_pVideoField;
  std::unique_ptr<GbEthernetProtocol::Message::VancField> m_pVancField;
  int m_nChannelIndex = 0;
  std::shared_ptr<const zok::ITrack> m_pPrivateTrack;
  std::vector<uint8_t> m_handOut;  // what a read without a caller buffer points to
};

// Both fields of a frame, each padded back to the full VC-3 field size.
class COvxDNxHDVideoReader : public COvxVideoReader, public CDNxHDFieldPadding {
 public:
  // The bytes of the reader's own buffer: two fields of any VC-3 compression the server stores.
  static constexpr uint32_t kOwnBufferSize = 4u << 20;

  using COvxVideoReader::COvxVideoReader;
  // 0, the base reader's errors, or 101 with the size needed when the frame
  // does not fit the caller's capacity; the reader then stays where it was.
  int32_t ReadNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                       OvxAncillaryTarget* pAnc) override {
    return ReadJoined(true, ppData, nCapacity, pnSize, pTime, pAnc);
  }
  int32_t ReadPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                       OvxAncillaryTarget* pAnc) override {
    return ReadJoined(false, ppData, nCapacity, pnSize, pTime, pAnc);
  }

 private:
  int32_t ReadJoined(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                     OvxAncillaryTarget* pAnc);
  // One field read into DEST and padded there: 0 and its padded size, or
  // 101 and the size needed with the reader where it was.
  int32_t ReadPadded(bool bNext, uint8_t* dest, uint32_t capacity, uint32_t& size, double* pTime,
                     OvxAncillaryTarget* pAnc, bool& singleField);
  // Steps back over COUNT fields read in direction bNext.
  void Undo(bool bNext, uint32_t count);

  std::vector<uint8_t> m_joined;  // the frame joined when the caller gives no buffer
};

// The stored fields of a frame joined into one standard ProRes frame.
class COvxProResVideoReader : public COvxVideoReader, public CVrkProResHelper {
 public:
  static constexpr uint32_t kReadBufferSize = 0xFC000;
  using COvxVideoReader::COvxVideoReader;
  int32_t Initialize(int32_t nQuery) override;
  int32_t ReadNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                       OvxAncillaryTarget* pAnc) override;
  int32_t ReadPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                       OvxAncillaryTarget* pAnc) override;

 private:
  std::vector<uint8_t> m_readBuffer;
};

// The readers that rebuild every stored frame into a standard one: the
// stored frame is read into a buffer of the codec's largest stored size,
// then converted by the codec's part.
class COvxFrameConvertingReader : public COvxVideoReader {
 public:
  // The clip opened and its first stored frame read, then taken by the codec's part.
  int32_t Initialize(int32_t nQuery) override;
  int32_t ReadNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                       OvxAncillaryTarget* pAnc) override {
    return Convert(true, ppData, nCapacity, pnSize, pTime, pAnc);
  }
  int32_t ReadPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                       OvxAncillaryTarget* pAnc) override {
    return Convert(false, ppData, nCapacity, pnSize, pTime, pAnc);
  }

 protected:
  COvxFrameConvertingReader(std::string linkPath, MediaFileType mediaType, uint32_t readBufferSize);

  // The first stored frame (SIZE bytes in the read buffer) and INFO, the
  // video info of the clip's format word: 0, or the error.
  virtual int32_t TakeFirstFrame(const VrkDataReader::VideoInfo& info, uint32_t size) = 0;
  // The next (previous) stored frame into the read buffer.
  int32_t ReadStored(bool bNext, uint32_t& size, double* pTime, OvxAncillaryTarget* pAnc) {
    return ReadStoredField(bNext, m_read.data(), static_cast<uint32_t>(m_read.size()), size, pTime, pAnc);
  }
  // The next (previous) frame read and converted into m_frame, then handed out.
  virtual int32_t Convert(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                          OvxAncillaryTarget* pAnc) = 0;

  std::vector<uint8_t> m_read;
  std::vector<uint8_t> m_frame;
};

// DVCPRO 50 and DVCPRO HD: the DIF blocks reordered into the standard layout.
class COvxDVCProVideoReader : public COvxFrameConvertingReader {
 public:
  static constexpr uint32_t kReadBufferSize = 576000;
  COvxDVCProVideoReader(std::string linkPath, MediaFileType mediaType);

 private:
  int32_t TakeFirstFrame(const VrkDataReader::VideoInfo& info, uint32_t size) override;
  int32_t Convert(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                  OvxAncillaryTarget* pAnc) override;
  uint32_t m_nFrameSize = 0;
  int m_nAspect = 0;
};

// AVC-Intra and XAVC-Intra: the frame with its frame header rebuilt.
class COvxAVCVideoReader : public COvxFrameConvertingReader {
 public:
  static constexpr uint32_t kReadBufferSize = 0x8AE00;
  COvxAVCVideoReader(std::string linkPath, MediaFileType mediaType);
  int FormatIndex() const { return m_nFormatIndex; }

 private:
  int32_t TakeFirstFrame(const VrkDataReader::VideoInfo& info, uint32_t size) override;
  int32_t Convert(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                  OvxAncillaryTarget* pAnc) override;
  int m_nFormatIndex = 22;
  bool m_bOutsideTable = true;
};

// True when the MPEG-2 frame at DATA opens a closed GOP.
bool IsMpeg2GopStartFrame(const uint8_t* data, size_t size);

// Long-GOP MPEG-2 stored as KLV-wrapped frames: the wrapper removed,
// positions on GOP starts, times in display order.
class COvxXDCamVideoReader : public COvxVideoReader {
 public:
  using COvxVideoReader::COvxVideoReader;
  int32_t Initialize(int32_t nQuery) override;
  // Compared signed: one frame more than the clip is read, and fields 0 and
  // 1 and the pre-roll before the start are not the end.
  bool IsAtEnd() override {
    return static_cast<int64_t>(static_cast<int32_t>(m_nCurrentField)) - 2 >= static_cast<int32_t>(m_nEndField);
  }
  int32_t ReadNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                       OvxAncillaryTarget* pAnc) override;
  int32_t ReadPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                       OvxAncillaryTarget* pAnc) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToDataStart() override;
  int GetRequestFrameType() const override { return m_nFrameType; }

  int32_t UpdateFieldPosToGopLimit(int32_t* pnOffset);
  // 0, or 308 when the frame lacks its KLV head.
  int32_t ProcessXDCamFrame(uint8_t* data, uint32_t& size, double* pTime);
  int GetDisplayOffset(const uint8_t* data, size_t size);
  void ShiftRangeTimecodes(int nFrames);

 private:
  // The next (previous) stored frame, its KLV wrapper removed.
  int32_t ReadUnwrapped(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                        OvxAncillaryTarget* pAnc);

  int m_nFrameType = 0;
  int m_nFramesSinceI = 0;
};
