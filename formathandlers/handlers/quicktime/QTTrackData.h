#pragma once

// One track of a QuickTime source as the QuickTime handler reads it: the
// samples of its media track fetched through the handler's read cache, a
// reader of its own or a (possibly growing) reference file, and turned into
// server-layout video, server audio blocks or caption packets.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/codec/AVCIntraHelper.h"
#include "mediavocab/codec/DVCProHelper.h"
#include "formathandlers/handlers/FormatHandler.h"
#include "vrkdatareader/Vrk_QuickTime/QTMediaTrack.h"

class CFormatQTHandler;
class CVrkFileReader;

class CQTTrackData {
 public:
  CQTTrackData(CFormatQTHandler* pHandler, std::shared_ptr<CQTMediaTrack> pTrack, int32_t nIndex, uint32_t nCapacity);
  virtual ~CQTTrackData();
  CQTTrackData(const CQTTrackData&) = delete;
  CQTTrackData& operator=(const CQTTrackData&) = delete;

  // 0, or 100 when no sample lies at or before *TIME.
  virtual int SeekToTime(double* pTime) = 0;
  virtual bool InitializeTrackReader(uint32_t nGuardBand);

  uint64_t CurrentSampleOffset() const;
  // Reads from a reference file not yet known to be complete.
  bool IsGrowing() const { return m_pTrack && m_pTrack->IsExternalData() && !m_bComplete; }
  bool IsComplete() const { return m_bComplete; }
  uint64_t KnownSize() const { return m_nKnownSize; }
  const std::string& ReferencePath() const { return m_sReferencePath; }
  int32_t Index() const { return m_nIndex; }
  // Bytes the track's sample buffer holds.
  size_t BufferBytes() const { return m_buffer.size(); }

  // Why the track's reference file cannot be read (after a failed
  // InitializeTrackReader): the reference named, and what is wrong.
  const std::string& ReferenceFailure() const { return m_sReferenceFailure; }

 protected:
  int GetChunkData(bool bSlack);
  bool InitializeReferenceTrackReader();
  // The file can be taken as closed: no writer holds it.
  bool CheckFileWriteAccess(const std::string& sPath) const;
  void NextSample();
  uint32_t SampleSize() const { return m_pTrack->GetSampleSize(m_nChunk, m_nSample); }

  std::shared_ptr<CQTMediaTrack> m_pTrack;
  int32_t m_nIndex;
  uint32_t m_nChunk = 0;
  uint32_t m_nSample = 0;
  CFormatQTHandler* m_pHandler;
  uint32_t m_nBytesRead = 0;
  std::string m_sReferencePath;
  std::string m_sReferenceFailure;
  std::unique_ptr<CVrkFileReader> m_pReader;
  bool m_bComplete = false;
  uint64_t m_nKnownSize = 0;
  uint32_t m_nGuardBand = 0;
  // Grows to the samples read, never shrinks.
  std::vector<uint8_t> m_buffer;
  // The largest sample read; a larger one is refused.
  uint32_t m_nCapacity = 0;
  // No capacity: the buffer grows to any sample, as far as the file holds
  // it (sound and captions: their tables may claim chunks of any size).
  bool m_bFitToSamples = false;

 private:
  int ReadAt(uint64_t nOffset, uint32_t nSize);
  int WaitForGrowth(uint64_t nOffset, uint32_t nSize, bool bSlack);
};

class CQTVideoTrackData : public CQTTrackData {
 public:
  CQTVideoTrackData(CFormatQTHandler* pHandler, std::shared_ptr<CQTMediaTrack> pTrack, uint32_t nCapacity)
      : CQTTrackData(pHandler, std::move(pTrack), -1, nCapacity) {}

  int SeekToTime(double* pTime) override;
  virtual int GetEssenceHeader(void** /*ppHeader*/) { return -1; }
  virtual int GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool bTrim) = 0;
  virtual int GetFieldsPerFrame() const = 0;
  virtual bool GetVideoFormat(VrkMXFInfoEx* /*pInfo*/, int* /*pWidth*/, int* /*pHeight*/, int* /*pMaxFrame*/) {
    return false;
  }

 protected:
  int GetNextData(bool bAdvance);
  int VideoSystem() const;
  uint32_t m_nFieldIndex = 0;
};

class CQTIMXTrackData : public CQTVideoTrackData {
 public:
  CQTIMXTrackData(CFormatQTHandler* h, std::shared_ptr<CQTMediaTrack> t) : CQTVideoTrackData(h, std::move(t), 524288) {}
  int GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool bTrim) override;
  int GetFieldsPerFrame() const override { return 2; }
  bool GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) override;
  // The payload of an IMX sample: after its KLV key and length when it has
  // them, else the whole sample; false when the length passes the sample.
  static bool Payload(const uint8_t* p, uint32_t n, uint32_t* pStart, uint32_t* pSize);
  // The bit rate (Mbit/s) of the first sequence header inside [p, p+n); 0 without one.
  static int SequenceBitRate(const uint8_t* p, uint32_t n);
};

class CQTJPEGTrackData : public CQTVideoTrackData {
 public:
  CQTJPEGTrackData(CFormatQTHandler* h, std::shared_ptr<CQTMediaTrack> t) : CQTVideoTrackData(h, std::move(t), 2097152) {}
  int GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool bTrim) override;
  int GetFieldsPerFrame() const override;
  bool GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) override;
  // One JPEG image of [p, p+n) rewritten in place to the server form (start
  // marker, 134 bytes of the quantisation segment, then the image from its
  // start of frame); its new size, or -1 when the segments do not hold. An
  // image of its own tables (one table per segment, Huffman tables other
  // than the standard ones) keeps them: its size, unchanged.
  static int ToServerImage(uint8_t* p, uint32_t n);

 private:
  int ReadDescription();
  bool m_bDescribed = false;
  bool m_bSingleImage = true;
  int m_fieldMap[2] = {0, 1};
  uint32_t m_fieldSize[2] = {0, 0};
  uint32_t m_fieldStart[2] = {0, 0};
};

class CQTDNxHDTrackData : public CQTVideoTrackData {
 public:
  CQTDNxHDTrackData(CFormatQTHandler* h, std::shared_ptr<CQTMediaTrack> t) : CQTVideoTrackData(h, std::move(t), 1048576) {}
  int GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool bTrim) override;
  int GetFieldsPerFrame() const override { return 1; }
  bool GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) override;
  // The trimmed size of a DNxHD picture of SIZE bytes at P (its row table
  // entry rewritten in place).
  static uint32_t Trim(uint8_t* p, uint32_t nSize);

 private:
  int Probe();
  uint32_t m_nCompressionId = 0;
  int m_nPictures = 0;
  uint32_t m_nFieldSize = 0;
};

class CQTProResTrackData : public CQTVideoTrackData {
 public:
  CQTProResTrackData(CFormatQTHandler* h, std::shared_ptr<CQTMediaTrack> t) : CQTVideoTrackData(h, std::move(t), 1048576) {}
  int GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool bTrim) override;
  int GetFieldsPerFrame() const override { return 1; }
  bool GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) override;
  // Splits the frame at P (N bytes): header size and the two pictures; 0,
  // -1 for a frame that is not ProRes, -2 for one shorter than it says.
  static int ParseFrame(const uint8_t* p, uint32_t n, uint32_t* pHeader, int* pPictures, uint32_t size[2]);

 private:
  int m_nPictures = 1;
  uint32_t m_nHeader = 0;
  uint32_t m_pictureSize[2] = {0, 0};
};

class CQTDVCProTrackData : public CQTVideoTrackData, public CVrkDVCProHelper {
 public:
  CQTDVCProTrackData(CFormatQTHandler* h, std::shared_ptr<CQTMediaTrack> t, bool bHighDefinition)
      : CQTVideoTrackData(h, std::move(t), 1048576), m_bHighDefinition(bHighDefinition) {}
  bool InitializeTrackReader(uint32_t nGuardBand) override;
  int GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool bTrim) override;
  int GetFieldsPerFrame() const override { return GetFrameKind() == 6 ? 1 : 2; }
  bool GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) override;

 private:
  bool m_bHighDefinition;
  std::vector<uint8_t> m_output;
};

class CQTAVCIntraTrackData : public CQTVideoTrackData, public CVrkAVCIntraHelper {
 public:
  CQTAVCIntraTrackData(CFormatQTHandler* h, std::shared_ptr<CQTMediaTrack> t) : CQTVideoTrackData(h, std::move(t), 1048576) {}
  int GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool bTrim) override;
  int GetFieldsPerFrame() const override { return VideoSystem() < 6 ? 2 : 1; }
  bool GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) override;
};

// Long-GOP MPEG-2 (XDCAM HD): each stored picture handed out as the server's
// KLV essence element plus fill to a multiple of 512 bytes.
class CQTXDCAMHDTrackData : public CQTVideoTrackData {
 public:
  CQTXDCAMHDTrackData(CFormatQTHandler* h, std::shared_ptr<CQTMediaTrack> t) : CQTVideoTrackData(h, std::move(t), 1572864) {}
  int SeekToTime(double* pTime) override;
  int GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool bTrim) override;
  int GetFieldsPerFrame() const override { return VideoSystem() < 6 ? 2 : 1; }
  bool GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) override;

 private:
  std::vector<uint8_t> m_output;
};

class CQTSoundTrackData : public CQTTrackData {
 public:
  CQTSoundTrackData(CFormatQTHandler* h, std::shared_ptr<CQTMediaTrack> t, int32_t nIndex);
  int SeekToTime(double* pTime) override;
  bool IsStereo() const { return m_bStereo; }
  // The channels of the track's samples (a track of more than two is read
  // with its own count, one block per channel).
  int Channels() const { return m_nChannels; }
  // N samples of each channel as server audio blocks of BLOCKSIZE bytes
  // (two consecutive blocks for a stereo track).
  int GetNextAudioBlock(uint8_t* pDest, int n, int nBlockSize);

  // Sample decoders of the sample description (0 when none fits).
  enum Decoder { kNone, k16BE, k24BE, k16LE, k24LE };
  static Decoder ChooseDecoder(const uint8_t* desc, uint32_t n, uint32_t* pBytes);

 private:
  int ReadSamples(uint32_t nWanted, int nChannels);
  int32_t NextSample();

  uint32_t m_nSamplesLeft = 0;
  uint32_t m_nBytesPerSample = 2;
  uint32_t m_nSkip = 0;
  const uint8_t* m_pNext = nullptr;
  bool m_bStereo = false;
  int m_nChannels = 1;
  bool m_bDecoderChosen = false;
  Decoder m_decoder = kNone;
  std::vector<uint8_t> m_silence;
};

class CQTClosedCaptionsTrackData : public CQTTrackData {
 public:
  CQTClosedCaptionsTrackData(CFormatQTHandler* h, std::shared_ptr<CQTMediaTrack> t, int32_t nIndex)
      : CQTTrackData(h, std::move(t), nIndex, 0) {
    m_bFitToSamples = true;
  }
  int SeekToTime(double* pTime) override;
  int ReadAncillaryData(AncillarySampleList* pList);

 private:
  int GetNextPacket();
};
