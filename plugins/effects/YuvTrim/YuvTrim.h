#pragma once

// YCbCr adjust: a constant offset added to each of the three components,
// the result kept inside the video range.

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/effects/fxframe/FxConfigBox.h"
#include "plugins/effects/fxframe/FxContract.h"

class CYuvTrimConfig {
 public:
  virtual ~CYuvTrimConfig() = default;
  void Reset();
  // Reset first; missing elements stay 0.
  void ReadFromXML(const char* configXml);
  std::string SaveToXML() const;

  int32_t offsety = 0;
  int32_t offsetcb = 0;
  int32_t offsetcr = 0;
};

class CYuvTrim_586 : public IMMEVideoFx {
 public:
  CYuvTrim_586() = default;
  CYuvTrim_586(const CYuvTrim_586&) = delete;
  CYuvTrim_586& operator=(const CYuvTrim_586&) = delete;

  void SelfDelete() override { delete this; }
  // Reads the offsets; the other arguments are not used.
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // 'YYUV' or 'YUY2', clamped to 16..235; other layouts throw, unchanged.
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CYuvTrim_586() = default;

  const CYuvTrimConfig& GetConfig() const { return m_Config; }

 protected:
  // The picture, when its layout is one of the two; else throws "<name>::Process : ...".
  static CYUVFrame* Picture(CVideoTarget* target, const char* name);
  CYuvTrimConfig m_Config;
};

// Blocks of 8 (MMX) or 16 (SSE2) bytes, saturated to 0..255 and limited to
// 235: the lower bound is 0. Bytes after the last whole block stay.
class CYuvTrim_mmx : public CYuvTrim_586 {
 public:
  CYuvTrim_mmx() = default;
  ~CYuvTrim_mmx() override = default;
  void Process(CVideoTarget* target, double positionMs) override;

 protected:
  void ProcessBlocks(CVideoTarget* target, const char* name, size_t block) const;
};

class CYuvTrim_sse2 : public CYuvTrim_mmx {
 public:
  CYuvTrim_sse2() = default;
  ~CYuvTrim_sse2() override = default;
  void Process(CVideoTarget* target, double positionMs) override;
};

// The dialog's model: three edit fields clamped to -255..255 and their
// sliders; leaving a field or moving a slider posts 1280.
class CYuvTrimConfigBox : public fxframe::TFxConfigBox<IMMEVideoFxConfigBox, CYuvTrimConfig, kVideoFxChangedMessage> {
 public:
  enum EField { kY, kCb, kCr };
  static constexpr int kMin = -255, kMax = 255;

  void SetConfigString(const char* configXml) override { m_Config.ReadFromXML(configXml); }
  // A value typed into a field and the field left (or Return).
  void EnterField(EField field, int value);
  // A slider moved to pos (its range bounds it).
  void MoveSlider(EField field, int pos) { EnterField(field, pos); }
  int Field(EField field) const;

 private:
  int32_t& Value(EField field);
};
