#pragma once

// Black and white: every chroma sample becomes 128, luma stays.

#include <cstddef>
#include <cstdint>

#include "plugins/effects/fxframe/FxContract.h"

class CGrey_586 : public IMMEVideoFx {
 public:
  CGrey_586() = default;
  CGrey_586(const CGrey_586&) = delete;
  CGrey_586& operator=(const CGrey_586&) = delete;

  void SelfDelete() override { delete this; }
  // No parameters.
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // 'YYUV' or 'YUY2'; other layouts throw and stay unchanged.
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CGrey_586() = default;

  // The bytes at odd offsets below count become 128.
  virtual void ClearChroma(uint8_t* bytes, size_t count);
};

class CGrey_sse2 : public CGrey_586 {
 public:
  CGrey_sse2() = default;
  ~CGrey_sse2() override = default;
  // Whole 16-byte blocks only; the bytes after the last one stay.
  void ClearChroma(uint8_t* bytes, size_t count) override;
};
