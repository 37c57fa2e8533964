#pragma once

// The contract of an effect plug-in: a MODULE library exporting (C linkage)
// one creator per kind of effect it offers. A creator is given one
// pointer-sized argument that no plug-in reads (hosts pass null) and answers
// a new object owned by the caller, or null. Objects are destroyed only
// through their SelfDelete, never through the interface (none of them has a
// virtual destructor), and before their library is unloaded. Effects report
// failures by throwing std::exception with a text naming the class and the
// operation.

#include "toolbox/timecode/VideoSystem.h"
#include "vrkdatareader/targets/AudioTarget.h"
#include "vrkdatareader/targets/VideoTarget.h"

// A video effect, applied in place to one picture.
class IMMEVideoFx {
 public:
  virtual void SelfDelete() = 0;
  // The element's duration, its parameter XML (may be empty), the mixer's
  // output size and video system.
  virtual void Config(double fxDurationMs, const char* configXml, int width, int height,
                      VrkTbx::VideoSystem videoSystem) = 0;
  // positionMs: the time since the element's start, any value.
  virtual void Process(CVideoTarget* target, double positionMs) = 0;

 protected:
  ~IMMEVideoFx() = default;
};

// A video transition: mixes A (outgoing, also the result) with B (incoming).
class IMMEVideoTransitionFx {
 public:
  virtual void SelfDelete() = 0;
  virtual void Config(double fxDurationMs, const char* configXml, int width, int height,
                      VrkTbx::VideoSystem videoSystem) = 0;
  virtual void Process(CVideoTarget* aAndOut, CVideoTarget* b, double positionMs) = 0;

 protected:
  ~IMMEVideoTransitionFx() = default;
};

// An audio effect, applied in place to one block.
class IMMEAudioFx {
 public:
  virtual void SelfDelete() = 0;
  virtual void Config(double fxDurationMs, const char* configXml) = 0;
  virtual void Process(CAudioTarget* target, double positionMs) = 0;

 protected:
  ~IMMEAudioFx() = default;
};

// A field interpolator: rebuilds the target's picture in place to serve as
// the wanted field. pictureStructure is the target's (1 or 2 one field, 3 a
// whole frame); when it equals wantedField the picture is left unchanged.
class IMMEVideoInterpolator {
 public:
  virtual void SelfDelete() = 0;
  virtual void Process(CVideoTarget* target, int pictureStructure, int wantedField) = 0;

 protected:
  ~IMMEVideoInterpolator() = default;
};

// The creators.
using CreateVideoFxFn = IMMEVideoFx* (*)(void* unused);
using CreateVideoTransitionFxFn = IMMEVideoTransitionFx* (*)(void* unused);
using CreateAudioFxFn = IMMEAudioFx* (*)(void* unused);
using CreateVideoInterpolatorFn = IMMEVideoInterpolator* (*)(void* unused);
inline constexpr const char* kCreateVideoFxExport = "CreateVideoFx";
inline constexpr const char* kCreateVideoTransitionFxExport = "CreateVideoTransitionFx";
inline constexpr const char* kCreateAudioFxExport = "CreateAudioFx";
inline constexpr const char* kCreateVideoInterpolatorExport = "CreateVideoInterpolator";
