/*
 * Joins the server's handler interface to an MXF reader and leaves the codec work to small nested
 * classes. One video handler and one sound handler are made per opened file; the outer class finds
 * the edit units and passes their bytes on, and the nested classes turn them into pictures and
 * field blocks. The cursors, byte counts and known end are shared by all fetch, seek and refill
 * methods and must change together.
 */
#pragma once

// The handler of MXF OP1a and D-10 files with frame-wrapped essence in one
// generic container: IMX, DVCPRO 50 / HD, DNxHD and AVC-Intra video, PCM or
// AES3 sound, 436M ancillary data. It walks the KLV items of each edit unit
// with two cursors into the reader's buffer (video and sound), and follows
// files that are still being written.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/codec/AVCIntraHelper.h"
#include "mediavocab/codec/DVCProHelper.h"
#include "formathandlers/handlers/FormatHandler.h"
#include "toolbox/file/FileIoCommon.h"
#include "vrkdatareader/mxf/IMXReaders.h"

// CFormatHandler supplies the calls made by the server side, CIMXVideoReader the buffer, file
// position and edit unit size. The cursors point into that inherited buffer, so code that loads
// more data has to go through RefillBuffer or set them again.
class CFormatMXFHandler : public CFormatHandler, public CIMXVideoReader {
 public:
  // Upper limit of one picture element; longer ones are cut to it when copied.
  static constexpr uint32_t kFrameBufferBytes = 1000000;
  static constexpr uint32_t k436mBufferBytes = 500000;
  static constexpr uint32_t kOutputBufferBytes = 1500000;
  // At 500 ms a poll this is a wait of about 30 seconds before a growing file is checked for
  // completion.
  static constexpr int kGrowthPolls = 61;

  // ---- Per-codec video work ----
  class CMXFVideoHandler {
   public:
    // The owner is not owned here: it holds this handler and destroys it when the source closes or
    // is initialized again.
    explicit CMXFVideoHandler(CFormatMXFHandler* pOwner) : m_pOwner(pOwner) {}
    virtual ~CMXFVideoHandler() = default;
    // Fills the picture part of INFO from the first frame; fields per
    // hand-out (1 or 2), negative on failure. May throw.
    virtual int GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pFrameSize, const uint8_t* pFrame,
                               int nSize) = 0;
    // *PPDATA holds the frame buffer on entry.
    virtual int ProcessVideoFrame(uint8_t* pFrame, int nSize, uint8_t** ppData, int* pSize, bool bExact) = 0;
    // False tells GetNextVideoData to process the loaded frame once more instead of reading the
    // next edit unit.
    virtual bool StartsNewFrame() { return true; }

   protected:
    CFormatMXFHandler* m_pOwner;
  };

  class CMXFIMXHandler : public CMXFVideoHandler {
   public:
    using CMXFVideoHandler::CMXFVideoHandler;
    int GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pFrameSize, const uint8_t* pFrame,
                       int nSize) override;
    int ProcessVideoFrame(uint8_t* pFrame, int nSize, uint8_t** ppData, int* pSize, bool bExact) override;

   private:
    int m_nFrameRateCode = 0;
    int m_nFrameSize = 0;
    int m_nPaddedFrameSize = -1;
  };

  class CMXFDVCProHandler : public CMXFVideoHandler, public CVrkDVCProHelper {
   public:
    explicit CMXFDVCProHandler(CFormatMXFHandler* pOwner) : CMXFVideoHandler(pOwner) {}
    int GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pFrameSize, const uint8_t* pFrame,
                       int nSize) override;
    int ProcessVideoFrame(uint8_t* pFrame, int nSize, uint8_t** ppData, int* pSize, bool bExact) override;

   private:
    int m_nHelperVideoSystem = 0;
    int m_nFrameSize = 0;
    bool m_bHelperReady = false;
  };

  class CMXFDNxHDHandler : public CMXFVideoHandler {
   public:
    CMXFDNxHDHandler(CFormatMXFHandler* pOwner, int nVideoSystem) : CMXFVideoHandler(pOwner), m_nVideoSystem(nVideoSystem) {}
    int GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pFrameSize, const uint8_t* pFrame,
                       int nSize) override;
    int ProcessVideoFrame(uint8_t* pFrame, int nSize, uint8_t** ppData, int* pSize, bool bExact) override;
    // False between the two fields of a frame, so both come from one loaded edit unit.
    bool StartsNewFrame() override { return !m_bSecondField; }

   private:
    int m_nVideoSystem;
    int m_nFrameSize = 0;
    int m_nFieldsPerFrame = 2;
    bool m_bSecondField = false;
  };

  class CMXFAVCIntraHandler : public CMXFVideoHandler {
   public:
    using CMXFVideoHandler::CMXFVideoHandler;
    int GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pFrameSize, const uint8_t* pFrame,
                       int nSize) override;
    int ProcessVideoFrame(uint8_t* pFrame, int nSize, uint8_t** ppData, int* pSize, bool bExact) override;

   private:
    int m_nFrameSize = 0;
    CVrkAVCIntraHelper m_helper;
  };

  // ---- Sound of the edit units into server audio field blocks ----
  class CMXFAudioHandler {
   public:
    explicit CMXFAudioHandler(CFormatMXFHandler* pOwner) : m_pOwner(pOwner) {}
    virtual ~CMXFAudioHandler() = default;
    // Receives the whole edit unit, not just its sound elements. A nonzero result ends the
    // caller's fetch and leaves the sound cursor on that unit.
    virtual int LoadNextSamples(const uint8_t* pEditUnit, uint32_t nEditUnitSize) = 0;
    // The destination is one field's block, with nBlockBytes reserved for each server channel
    // whatever the sample count.
    virtual int FillAudioField(uint8_t* pDestination, int nSamples, int nBlockBytes) = 0;
    // Compared with the cadence's sample count to decide whether another edit unit must be loaded
    // first.
    virtual int GetAvailableSamples() const = 0;

   protected:
    CFormatMXFHandler* m_pOwner;
  };

  class CMXFPCMHandler : public CMXFAudioHandler {
   public:
    static constexpr uint32_t kChannelBufferBytes = 8192;
    CMXFPCMHandler(CFormatMXFHandler* pOwner, int nChannelsPerTrack, int nSoundTracks, int nQuantizationBits);
    int LoadNextSamples(const uint8_t* pEditUnit, uint32_t nEditUnitSize) override;
    int FillAudioField(uint8_t* pDestination, int nSamples, int nBlockBytes) override;
    int GetAvailableSamples() const override { return m_nBuffered; }

   private:
    int32_t ReadSample(const uint8_t* p) const;

    int m_nBytesPerSample;
    int m_nChannels;
    std::vector<std::vector<int32_t>> m_channels;  // 24-bit values, kChannelBufferBytes worth each
    int m_nCapacity;                                // samples a channel buffer holds
    int m_nBuffered = 0;
    int m_nChannelsPerTrack;
    int m_nSoundTracks;
  };

  class CMXFAES3Handler : public CMXFAudioHandler {
   public:
    static constexpr uint32_t kBufferBytes = 131072;
    CMXFAES3Handler(CFormatMXFHandler* pOwner, int nChannels, int nQuantizationBits);
    int LoadNextSamples(const uint8_t* pEditUnit, uint32_t nEditUnitSize) override;
    int FillAudioField(uint8_t* pDestination, int nSamples, int nBlockBytes) override;
    int GetAvailableSamples() const override { return m_nBuffered; }

   private:
    int32_t ReadSample(const uint8_t* p) const;

    int m_nBytesPerSample;
    int m_nChannels;
    std::vector<uint8_t> m_buffer;
    uint32_t m_nBufferedBytes = 0;
    int m_nBuffered = 0;
  };

  using Sleeper = std::function<void(std::chrono::milliseconds)>;
  // Says whether a writer still holds the file at a path.
  using WriterProbe = std::function<bool(const std::string&)>;

  CFormatMXFHandler(qvn::media::MediaFile nFileType, int nOpenMode);
  ~CFormatMXFHandler() override;

  int OpenSrc(CVrkFileReader* pReader) override;
  using CFormatHandler::OpenSrc;
  void CloseSrc() override;
  using CIMXDataReader::GetInOut;
  // Declares the overrides not spelled out here, such as InitVrkData, GoToSrcFieldOffset and
  // GetNextAudioData, which the .cpp defines.
  QVN_CFORMATHANDLER_OVERRIDES
  uint8_t* GetNextVideoFrame(int* pSize) override;
  bool IsSrcClosed() override;

  // Reader hooks.
  int32_t Initialize(int32_t nMode) override;
  // The base class calls both descriptor hooks while it initializes, before the codec handlers
  // exist; they only collect values.
  int OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) override;
  int OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength) override;

  // Growth waits sleep through SLEEPER (500 ms a poll by default).
  void SetSleeper(Sleeper sleeper) { m_sleep = std::move(sleeper); }
  // An empty probe is allowed and counts as a writer still holding the file.
  void SetWriterProbe(WriterProbe probe) { m_writerProbe = std::move(probe); }

  // The file's own total after Initialize, but 0, 4, 8 or 16 once InitVrkData has rounded it.
  int AudioChannels() const { return m_nAudioChannels; }
  // File offset where usable essence ends, or 0 when unknown. It moves forward while the file
  // grows.
  uint64_t KnownEnd() const;

 private:
  // Passing false keeps the cursor in place, which lets the format be read without using up the
  // first frame.
  int FindNextVideoFrame(bool bAdvance);
  int RefillBuffer();
  int FillMxfData(uint64_t nPosition, bool& bGrowing);
  // The growing flag goes in and out: it is cleared when a footer is found.
  int WaitMxfGrowingFile(uint64_t nPosition, uint32_t nEditUnitSize, bool& bGrowing);
  bool WaitForFileSize(CVrkFileReader* pReader, uint64_t nTarget, uint64_t& nSize);
  bool CheckMxfHeader(const std::string& sPath, uint64_t& nFooter, bool& bGrowing);
  bool GetWriteFileSize(const std::string& sPath, uint64_t& nSize);
  void SetKnownEnd(uint64_t nEnd, uint32_t nEditUnitSize);
  uint32_t AvailableFrom(const uint8_t* pCursor) const;
  bool HasAudio() const { return m_nAudioChannels > 0; }
  void FreeBuffers();

  // Points into the reader's buffer and owns nothing; refills and seeks replace it.
  uint8_t* m_pVideoCursor = nullptr;
  // Usable bytes from the video cursor, kept in step with it; below one edit unit a refill
  // follows.
  uint32_t m_nVideoAvailable = 0;
  int m_nAudioFieldsPerFrame = 2;
  VrkTbx::CZeroedBuffer m_frameBuffer;
  // -1 after Initialize until a frame has been looked for, then the size of the picture in the
  // frame buffer.
  int m_nFrameSize = 0;
  VrkTbx::CZeroedBuffer m_436mBuffer;
  VrkTbx::CZeroedBuffer m_outputBuffer;
  // Nonzero only while ancillary data of the current frame waits to be handed out.
  uint32_t m_n436mSize = 0;
  uint8_t* m_pAudioCursor = nullptr;
  uint32_t m_nAudioAvailable = 0;
  int m_nQuantizationBits = 0;
  // Taken from the last sound descriptor read, not a sum over the tracks.
  int m_nChannelsPerTrack = 0;
  int m_nSoundTracks = 0;
  int m_nAudioChannels = 0;
  // Two field blocks handed out by pointer, so the next sound call overwrites what the caller got.
  std::vector<uint8_t> m_serverAudio;
  // Once set, the file counts as complete: refills stop waiting and the known end becomes a hard
  // limit.
  bool m_bFooterFound = false;
  qvn::media::MediaFile m_nMxfFileType;
  bool m_bKeepAncillary;
  int m_nWidth = 0;
  int m_nHeight = 0;
  // Null before a successful Initialize and after CloseSrc; the fetch methods test for that.
  std::unique_ptr<CMXFAudioHandler> m_pAudioHandler;
  std::unique_ptr<CMXFVideoHandler> m_pVideoHandler;
  std::vector<uint8_t> m_essenceContainerLabel;  // of the picture descriptor
  Sleeper m_sleep;
  WriterProbe m_writerProbe;

  friend class CMXFIMXHandler;
};
