#pragma once

// What the smart-rendering library's CreateSmartTranscoder hands back (as a
// void*, an ISmartTranscoder*): one object with a transcoder face, an edit
// handler face and a control face. DeleteSmartTranscoder takes it back.

#include "mmemixer/editreaders/EditHandler.h"
#include "transcoder/transcoders/ITranscoder.h"

class ISmartTranscoder_ctrl {
 public:
  // A destination (by module id) that takes copied compressed frames.
  virtual void EnableSmartTarget(int moduleId, bool enable) = 0;
  // Before the render starts; negative: the render cannot start.
  virtual int PrepareSmart(int mode) = 0;
  virtual void ResetSmart() = 0;
  // The length of the edit as the library rendered it, milliseconds.
  virtual double GetSmartDuration() = 0;

 protected:
  ~ISmartTranscoder_ctrl() = default;
};

class ISmartTranscoder {
 public:
  virtual ITranscoder* TranscoderFace() = 0;
  virtual IEditHandler* EditHandlerFace() = 0;
  virtual ISmartTranscoder_ctrl* ControlFace() = 0;

 protected:
  virtual ~ISmartTranscoder() = default;
};
