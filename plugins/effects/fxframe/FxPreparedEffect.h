#pragma once

// The frame of the effects that prepare what they mix with (colour
// pictures, cross-fades of XBlend) on their first Process: Config drops the
// preparation and reads the parameters; Process prepares, under the
// effect's lock, for the first picture and again for a picture of another
// size, chroma format or layout than the one prepared for. Derived provides
// Release() and Prepare(const CYUVFrame&) (a failed preparation is released).

#include <mutex>

#include "plugins/effects/fxframe/FxContract.h"
#include "plugins/effects/fxframe/FxPictures.h"

namespace fxframe {

template <class Interface, class Derived, class ConfigClass>
class TPreparedEffect : public Interface {
 public:
  // The parameters' errors pass; the parameters are then the defaults.
  void Config(double fxDurationMs, const char* configXml, int /*width*/, int /*height*/,
              VrkTbx::VideoSystem videoSystem) override {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      Self().Release();
    }
    m_dDurationMs = fxDurationMs;
    m_VideoSystem = videoSystem;
    m_Config.ReadFromXML(configXml);
  }

 protected:
  // `prepared`: the picture made by the last preparation.
  void EnsurePrepared(const CYUVFrame& picture, const CYUVFrame& prepared) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_bPrepared && SameLayout(prepared, picture)) return;
    try {
      Self().Prepare(picture);
      m_bPrepared = true;
    } catch (...) {
      Self().Release();
      throw;
    }
  }

  ConfigClass m_Config;
  double m_dDurationMs = 0.0;
  VrkTbx::VideoSystem m_VideoSystem = VrkTbx::VS_PAL;
  bool m_bPrepared = false;
  std::mutex m_Lock;

 private:
  Derived& Self() { return static_cast<Derived&>(*this); }
};

}  // namespace fxframe
