#pragma once

#include <cstdint>
#include <memory>

#include "imaging/frame/VideoTargetView.h"
#include "imaging/frame/YUVFrame.h"
#include "toolbox/timecode/TimeCode.h"

// The coding facts of one decoded picture. Derived records (the MPEG-2 one)
// clone themselves into their own class.
class CVideoFrameInfos : public IVideoFrameInfosView {
 public:
  CVideoFrameInfos() = default;
  ~CVideoFrameInfos() override = default;
  virtual void Reset();
  virtual CVideoFrameInfos* Clone() const;
  virtual int CopyFrom(const CVideoFrameInfos& other);

  void SetChromaFormat(int32_t nChromaFormat) override { chromaFormat = nChromaFormat; }
  void SetAspectCode(uint8_t nAspectCode) override { aspectCode = nAspectCode; }
  void SetMatrixCode(int32_t nMatrixCode) override { matrixCoefficients = nMatrixCode; }
  void SetFieldStructure(int32_t nFieldStructure) override { pictureStructure = nFieldStructure; }

  int32_t chromaFormat = 0;        // 2 4:2:2, 3 4:4:4, 0 not given
  uint8_t aspectCode = 0;          // 1 square, 2 4:3, 3 16:9, 4 2.21:1
  uint8_t frameRateCode = 0;       // MPEG-2 frame_rate_code, 0 unknown
  int32_t matrixCoefficients = 5;  // MPEG-2 matrix_coefficients
  double time = 0.0;               // seconds of the picture's timecode
  int32_t pictureStructure = 3;    // 1 top field, 2 bottom field, 3 frame
  int64_t spare = -1;
};

class CVideoTarget;

// An object a target carries for its filler; the target may own it.
class IVideoTargetAttachment {
 public:
  virtual ~IVideoTargetAttachment() = default;
  virtual void Reset() {}
  // Set by the target that takes the object.
  void SetTarget(CVideoTarget* target) { m_pTarget = target; }
  CVideoTarget* GetTarget() const { return m_pTarget; }

 protected:
  CVideoTarget* m_pTarget = nullptr;
};

// One decoded picture with its frame information and three timecodes.
class CVideoTarget : public IVideoTargetView {
 public:
  static constexpr size_t kTimeCodeExtensionSize = 16;

  // Takes ownership of infos (may be null).
  explicit CVideoTarget(CVideoFrameInfos* infos);
  ~CVideoTarget() override;
  CVideoTarget(const CVideoTarget&) = delete;
  CVideoTarget& operator=(const CVideoTarget&) = delete;

  virtual void Reset();
  // Back to a new target's state for reuse from a pool, keeping the picture's
  // memory (and so its bytes) for the next filler.
  void ResetForReuse();
  // -1 without a frame, else the result of the picture copy.
  int32_t CopyFrom(const CVideoTarget& other);
  int32_t SetFrame(const CYUVFrame* frame, const CVideoFrameInfos* infos, bool reset);
  CYUVFrame* SetAspectRatioCode(uint8_t code);

  CVideoFrameInfos* GetInfos() { return m_pInfos; }
  const CVideoFrameInfos* GetInfos() const { return m_pInfos; }
  const CYUVFrame* GetFrame() const { return m_pFrame; }

  // The picture's display size: 16:9 (aspect code 3) or else 4:3 of its
  // height, both shifted right by the reduction shift. Either output may be
  // null; nothing is written without a picture.
  void GetDisplaySize(int* width, int* height) const;
  // A picture with memory.
  bool HasPicture() const { return m_pFrame != nullptr && m_pFrame->buffer != nullptr; }
  // The picture's code, else the frame information's, else 0.
  uint8_t GetAspectRatio() const;
  void SetAspectRatio(uint8_t code) { SetAspectRatioCode(code); }
  // The display code (2 4:3, 3 16:9) of the picture and its frame
  // information; read back with the frame information's as the fallback.
  void SetColorimetry(uint8_t code) { SetAspectRatioCode(code); }
  uint8_t GetColorimetry() const { return GetAspectRatio(); }
  // A new default record in place of the frame information, when there is one.
  void ResetFrameInfos();

  // Attachments: deleted with the target when owned. Taking a new object
  // deletes the owned one it replaces; the object learns its target.
  IVideoTargetAttachment* AttachFirst(IVideoTargetAttachment* p, bool owned);
  IVideoTargetAttachment* AttachSecond(IVideoTargetAttachment* p, bool owned);
  void SetFirstAttachment(IVideoTargetAttachment* p, bool owned) { AttachFirst(p, owned); }
  void SetSecondAttachment(IVideoTargetAttachment* p, bool owned) { AttachSecond(p, owned); }
  IVideoTargetAttachment* GetFirstAttachment() const { return m_pAttach1; }
  IVideoTargetAttachment* GetSecondAttachment() const { return m_pAttach2; }

  // IVideoTargetView
  CYUVFrame* GetFrame() override { return m_pFrame; }
  IVideoFrameInfosView* GetFrameInfos() override { return m_pInfos; }
  void CopyFrameInfosFrom(IVideoTargetView& src) override;
  void ResetTimeCodes() override;
  void CopyTimeCodesFrom(IVideoTargetView& src) override;
  CTimeCode& GetTimeCode() override { return timeCode; }

  // The fields present (1 first, 2 second, 3 both) are mode value 2.
  int32_t FieldMask() const { return modeValue2; }
  void SetFieldMask(int32_t mask) { modeValue2 = mask; }
  // The range of the data unit a reader filled, kept in the timecode extension.
  void SetDataRange(int64_t first, int64_t last);
  void GetDataRange(int64_t& first, int64_t& last) const;

  CTimeCode timeCode;
  uint8_t timeCodeExtension[kTimeCodeExtensionSize] = {};
  CTimeCode secondTimeCode;
  CTimeCode thirdTimeCode;
  int32_t modeValue1 = 3;
  int32_t modeValue2 = 3;
  uint8_t spareFlag = 0;
  // Times the mixer composed the target into its output.
  uint32_t useCount = 0;
  // Frame geometry of the picture's placement (left, top, width, height).
  int32_t geometry[4] = {0, 0, 0, 0};
  // Size reduction of the picture as a right shift (0: full size).
  uint8_t reductionShift = 0;

 private:
  void CopyInfos(const CVideoFrameInfos* other);
  void CopyTimeCodes(const CVideoTarget& other);

  CYUVFrame* m_pFrame = nullptr;
  CVideoFrameInfos* m_pInfos = nullptr;
  IVideoTargetAttachment* m_pAttach1 = nullptr;
  uint8_t m_bOwnAttach1 = 0;
  IVideoTargetAttachment* m_pAttach2 = nullptr;
  uint8_t m_bOwnAttach2 = 0;
};
