#pragma once

// Film motion from interlaced video: of each pair of fields the first is
// shown again in place of the second; whole frames pass unchanged and start
// a new pairing.

#include "plugins/effects/fxframe/FxContract.h"

class CFilmLook_586 : public IMMEVideoFx {
 public:
  CFilmLook_586() = default;
  CFilmLook_586(const CFilmLook_586&) = delete;
  CFilmLook_586& operator=(const CFilmLook_586&) = delete;

  void SelfDelete() override { delete this; }
  // Starts a new pairing; the arguments are not read.
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CFilmLook_586() = default;

 private:
  CYUVFrame m_Held;
  int m_nPhase = 0;
};
