#pragma once

// Timecode-addressed access to an MPEG-1/MPEG-2 video stream in an
// elementary, program or transport stream: finds the sequence (GOP) of a
// timecode or byte position, decodes pictures into a target and gives each
// picture its timecode, from the GOP header and temporal reference or from the
// presentation time stamp.
//
// Results: 0 success, -1 end of stream (or a failed read), -2 start of
// stream, -3 an approach ran out of steps, -4 not open.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/decoders/M2VDecoder.h"
#include "formathandlers/decoders/M2VFrameInfo.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/extractors/MpegExtractor.h"
#include "vrkdatareader/targets/VideoTarget.h"

#define QVN_MPEG_NAVIGATOR_API __attribute__((visibility("default")))

// Timecodes of a decoded picture, attached to the target it computes them for.
class IVideoTargetTCCalcImp : public IVideoTargetAttachment {
 public:
  virtual int ComputeTimeCode(int64_t bitRate, int useStreamTc) = 0;
  virtual int ComputeSecondTimeCode(int64_t bitRate, int useStreamTc) = 0;
  virtual int ComputeThirdTimeCode(int64_t bitRate, int useStreamTc) = 0;
};

class QVN_MPEG_NAVIGATOR_API CVideoTargetM2VTCCalcImp : public IVideoTargetTCCalcImp {
 public:
  CVideoTargetM2VTCCalcImp(CVideoTarget* target, const CTimeCode& reference) : m_pTarget(target), m_reference(reference) {}
  int ComputeTimeCode(int64_t bitRate, int useStreamTc) override;
  int ComputeSecondTimeCode(int64_t bitRate, int useStreamTc) override;
  int ComputeThirdTimeCode(int64_t bitRate, int useStreamTc) override;

 private:
  CVideoTarget* m_pTarget;
  CTimeCode m_reference;
};

// The GOP rule: h:m:s:f plus OFFSET frames in VS; system 7 is counted as 8
// from REFERENCE; a result before REFERENCE lies a day later (midnight).
CTimeCode MpegGopTimeCode(int h, int m, int s, int f, int offsetFrames, VrkTbx::VideoSystem vs,
                          const CTimeCode& reference);
// The PTS rule: SECONDS after the origin, on a first field with field pairs.
CTimeCode MpegPtsTimeCode(double seconds, VrkTbx::VideoSystem vs);
// The video system of a sequence header's frame rate code.
VrkTbx::VideoSystem MpegVideoSystem(int frameRateCode, bool dropFrame);

class QVN_MPEG_NAVIGATOR_API CVideoMpegNavigator {
 public:
  static constexpr uint64_t kScanLimit = 20000000;
  static constexpr uint32_t kMaxAutoBuffer = 1500000;

  CVideoMpegNavigator();
  CVideoMpegNavigator(long bufferSize, long extractorParam1, unsigned long extractorParam2, std::string name);
  virtual ~CVideoMpegNavigator();
  CVideoMpegNavigator(const CVideoMpegNavigator&) = delete;
  CVideoMpegNavigator& operator=(const CVideoMpegNavigator&) = delete;

  bool Open(const std::string& path, int containerType, int syncPts);
  void Close();
  bool IsOpen() const;
  bool IsBof() const { return m_bBof; }
  bool IsEof() const { return m_bEof; }

  void SetDecodeMode(int mode) { m_decoder.SetReorderMode(mode); }
  void EnableMultiProcess(int on) { m_decoder.SetMultiProcess(on != 0, 255); }
  void CopyDecodedFrame(bool) {}
  void SetVideoTarget(CVideoTarget* target);
  CVideoTarget* GetVideoTarget() const { return m_pTarget; }
  CM2VFrameInfo* GetVideoTargetFrameInfos() const;

  VrkTbx::VideoSystem GetVideoSystem() const { return m_videoSystem; }
  int64_t GetFileRate() const { return m_bitRate; }
  const std::string& GetFileName() const { return m_fileName; }
  int GetFileSize(unsigned long long* size);
  int GetFileDuration(unsigned long* ms);
  int SetPid(int pid);
  int GetCurrentPid() const;
  void SetExtractorParameters(long bufferSize, unsigned long preload);
  void GetExtractorParameters(long* bufferSize, unsigned long* preload) const;
  void SetGuardBand(unsigned a, unsigned b) {
    m_guardBand[0] = a;
    m_guardBand[1] = b;
  }
  double FirstPts() const { return m_firstPts; }

  int NavigateFirstSeq();
  int NavigateLastSeq();
  int NavigateNextSeq(long count);
  int NavigatePreviousSeq(long count);
  int NavigateSeqAt(unsigned long long position);
  int NavigateSeqAt(CTimeCode tc, int useStreamTc, unsigned long long position);

  int DecodeNextPic(int mode, int flag);
  int DecodeFirstPic(int mode, int flag);
  int DecodeLastPic(int mode, int flag);
  int DecodeNextSeq(int mode, int flag, long count);
  int DecodePreviousSeq(int mode, int flag, long count);
  int DecodePicAt(CTimeCode tc, int useStreamTc, unsigned long long position, int mode, int flag);
  int DecodeSeqAt(CTimeCode tc, int useStreamTc, unsigned long long position, int mode, int flag);
  int FetchGOP(unsigned long long position);
  int FetchGOP(CTimeCode tc, int useStreamTc);
  int GetLastPlayablePic();

  CTimeCode TCFirst(int useStreamTc) const { return useStreamTc ? m_firstStreamTc : m_firstPtsTc; }
  CTimeCode TCFirstSeq(int useStreamTc);
  CTimeCode TCLastSeq(int useStreamTc);
  CTimeCode TCLast(int useStreamTc);

  // The sequence unit last read: its file position and timecode.
  uint64_t CurrentSequencePosition() const { return m_sequencePosition; }
  CTimeCode CurrentSequenceTimeCode(int useStreamTc) { return UnitTimeCode(useStreamTc, false); }
  // Passes of the coarse approach of the last NavigateSeqAt by timecode.
  int LastCoarsePasses() const { return m_lastCoarsePasses; }

  // Recomputes the target's timecodes with the calculator attached to it.
  void ComputeTargetTimeCodes(int useStreamTc);

 protected:
  virtual void OnFrameDecoded(bool /*topFieldFirst*/) {}
  CM2VDecoderMainConcept& Decoder() { return m_decoder; }

 private:
  // One unit into the data buffer; 0 or the extractor's code (flags kept up to date).
  int ReadUnit(int sequence, int picture);
  int SkipUnits(int count);
  int DecodeUnit();
  int Seek(uint64_t position);
  void ApplyPendingParameters();
  // The timecode of the sequence unit in the buffer (analysed), by the chosen kind.
  CTimeCode UnitTimeCode(int useStreamTc, bool rawPts);
  int64_t BytesOfFields(int64_t fields) const;

  std::string m_name;
  std::unique_ptr<CExtractor> m_pExtractor;
  CM2VDecoderMainConcept m_decoder;
  std::vector<uint8_t> m_data;
  bool m_autoBuffer = true;
  uint32_t m_unitLength = 0;
  uint64_t m_unitPosition = 0;
  uint64_t m_sequencePosition = 0;
  double m_unitPts = -1.0;
  bool m_endCode = false;
  // Read by a buffering source's host while its monitor decodes.
  std::atomic<bool> m_bEof{false};
  std::atomic<bool> m_bBof{false};
  CVideoTarget* m_pTarget = nullptr;
  double m_firstPts = 0.0;
  CTimeCode m_firstStreamTc;
  CTimeCode m_firstPtsTc;
  uint64_t m_firstSequencePosition = 0;
  VrkTbx::VideoSystem m_videoSystem = VrkTbx::VS_PAL;
  int64_t m_bitRate = 0;
  std::string m_fileName;
  unsigned m_guardBand[2] = {0, 0};
  long m_extractorBuffer = 262144;
  unsigned long m_extractorPreload = 0;
  bool m_parametersPending = true;
  int m_lastCoarsePasses = 0;
};
