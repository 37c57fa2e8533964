#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "formathandlers/decoders/M2VFrameInfo.h"
#include "formathandlers/decoders/M2VHeader.h"
#include "imaging/frame/YUVFrame.h"
#include "vrkdatareader/targets/VideoTarget.h"

// An MPEG-1/MPEG-2 video decoder: one compressed picture in, planar 'YYUV'
// out in a borrowed target.
class IM2VDecoder {
 public:
  virtual ~IM2VDecoder() = default;
  // The picture coding type of the next picture of data, or 0 (-1 on an exception).
  virtual int AnalyseHeader(const uint8_t* data, uint32_t size) = 0;
  virtual CM2VHeader* GetHeaderInfo() = 0;
  // 0, or -1 when no picture could be delivered.
  virtual int DecodePicture(const uint8_t* data, uint32_t size, double time, int positionA, int positionB,
                            double extra) = 0;
  virtual void SetTarget(CVideoTarget* target) = 0;
  virtual int FlushHeldPicture() = 0;
  // Throws with enable 0.
  virtual void SetMultiProcess(int enable, int unused) = 0;
  virtual void Reset() = 0;
  virtual void Reserved(int value) = 0;
  virtual CM2VFrameInfo* GetFrameInfo() = 0;
  virtual CYUVFrame* GetTargetFrame() = 0;
  virtual CYUVFrame* GetHeldFrame() = 0;
  virtual CM2VFrameInfo* GetTargetFrameInfo() = 0;
  virtual CM2VFrameInfo* GetHeldFrameInfo() = 0;
  // 1 holds I and P pictures back one step, so pictures leave in display order.
  virtual void SetReorderMode(int mode) = 0;
  virtual int GetReorderMode() = 0;
};

class CM2VDecoderException : public std::exception {
 public:
  CM2VDecoderException(int code, std::string message) : m_nCode(code), m_sMessage(std::move(message)) {}
  const char* what() const noexcept override { return m_sMessage.c_str(); }
  int Code() const { return m_nCode; }

 private:
  int m_nCode;
  std::string m_sMessage;
};

// The MPEG-2 decoder over the codec layer's stream decoder.
class CM2VDecoderMainConcept : public IM2VDecoder {
 public:
  CM2VDecoderMainConcept();
  ~CM2VDecoderMainConcept() override;
  CM2VDecoderMainConcept(const CM2VDecoderMainConcept&) = delete;
  CM2VDecoderMainConcept& operator=(const CM2VDecoderMainConcept&) = delete;

  int AnalyseHeader(const uint8_t* data, uint32_t size) override;
  CM2VHeader* GetHeaderInfo() override;
  int DecodePicture(const uint8_t* data, uint32_t size, double time, int positionA, int positionB,
                    double extra) override;
  void SetTarget(CVideoTarget* target) override;
  int FlushHeldPicture() override;
  void SetMultiProcess(int enable, int unused) override;
  void Reset() override;
  void Reserved(int value) override;
  CM2VFrameInfo* GetFrameInfo() override;
  CYUVFrame* GetTargetFrame() override;
  CYUVFrame* GetHeldFrame() override;
  CM2VFrameInfo* GetTargetFrameInfo() override;
  CM2VFrameInfo* GetHeldFrameInfo() override;
  void SetReorderMode(int mode) override;
  int GetReorderMode() override;
  // The stream version of the current frame information. Unlike the frame
  // information, which belongs to the decoding thread, it may be read from any
  // thread while another one decodes.
  uint32_t StreamVersion() const;
  // Pictures put into the target so far (a held picture counts when it is
  // delivered): tells a call that gave a picture from one that gave none.
  uint32_t DeliveredPictures() const;

  struct M2VImpl;

 private:
  std::unique_ptr<M2VImpl> m_pImpl;
};
