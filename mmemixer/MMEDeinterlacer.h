#pragma once

#include "imaging/processors/ImageProcessor.h"

class CVideoTarget;

// Turns a first field, a second field and an output target into one picture.
class IMMEDeinterlacer {
 public:
  virtual ~IMMEDeinterlacer() = default;
  virtual void Copy(CVideoTarget* src, CVideoTarget* dst) = 0;
  // Either field may be null; bWholeFrame says that the first target already
  // holds both fields.
  virtual void Deinterlace(CVideoTarget* first, CVideoTarget* second, CVideoTarget* out, bool bWholeFrame) = 0;
  // Field mask the deinterlacer needs; -1 when it does not say.
  virtual int GetRequiredFields() { return -1; }
};

// Interleaves the lines of the two fields without filtering; a missing field
// leaves its lines of the output as they were.
class CMMEDeinterlacerWeave : public IMMEDeinterlacer {
 public:
  CMMEDeinterlacerWeave() = default;
  ~CMMEDeinterlacerWeave() override = default;
  void Copy(CVideoTarget* src, CVideoTarget* dst) override;
  void Deinterlace(CVideoTarget* first, CVideoTarget* second, CVideoTarget* out, bool bWholeFrame) override;
  int GetRequiredFields() override { return 3; }

 private:
  CImageProcessor m_processor;
};
