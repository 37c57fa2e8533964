#pragma once

// Colour correction: chroma gains relative to green, brightness, contrast
// and black and white levels, the same for every picture, spread over the
// library's one worker pool in slices of whole lines.

#include <cstdint>
#include <string>

#include "plugins/effects/fxframe/FxConfigBox.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "toolbox/threads/MultiThreads.h"
#include "toolbox/threads/Runnable.h"

class CTintCorrectData : public IFXProxyData {
 public:
  int32_t red = 0;
  int32_t green = 0;
  int32_t blue = 0;
  int32_t brightness = 0;
  int32_t contrast = 0;
  int32_t blackLevel = 0;
  int32_t whiteLevel = 255;

  bool operator==(const CTintCorrectData&) const = default;
};

class CTintCorrectConfig : public CFXConfigProxy<CTintCorrectData> {
 public:
  void Reset() override;
  // Levels are held to 0..255, the other values to -255..255.
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;
};

// The level table, [blackLevel][whiteLevel][luma], filled on first use.
const uint8_t* TintCorrectLevelTable();
inline uint8_t TintCorrectLevel(const uint8_t* table, int black, int white, int luma) {
  return table[(static_cast<size_t>(black) << 16) | (static_cast<size_t>(white) << 8) | static_cast<size_t>(luma)];
}

class CTintCorrect_586 : public IMMEVideoFx {
 public:
  // One slice of a picture for one worker.
  class CTintCorrectContext : public VrkTbx::Thread::IRunnable {
   public:
    void Run() override;

    uint8_t* y = nullptr;
    uint8_t* cb = nullptr;
    uint8_t* cr = nullptr;
    size_t lumaCount = 0;
    size_t chromaCount = 0;
    uint32_t fourCC = 0;
    CTintCorrect_586* runner = nullptr;
  };
  using Pool = VrkTbx::Thread::TMultiThreadsWithContext<CTintCorrectContext>;

  CTintCorrect_586();
  CTintCorrect_586(const CTintCorrect_586&) = delete;
  CTintCorrect_586& operator=(const CTintCorrect_586&) = delete;

  void SelfDelete() override { delete this; }
  // Reads the parameters (reset values after a failure, which passes).
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // 'YYUV' or 'YUY2' in place; others throw, unchanged.
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CTintCorrect_586();

  // Planes of `lumaCount` and `chromaCount` samples.
  virtual void CorrectPlanar(uint8_t* y, uint8_t* cb, uint8_t* cr, size_t lumaCount, size_t chromaCount);
  // Y0 Cb Y1 Cr bytes from y = cb - 1 = cr - 3.
  virtual void CorrectPacked(uint8_t* y, uint8_t* cb, uint8_t* cr, size_t lumaCount, size_t chromaCount);

  CTintCorrectConfig& GetConfig() { return m_Config; }

 protected:
  CTintCorrectConfig m_Config;
  const uint8_t* m_pLevels;

 private:
  Pool* m_pPool = nullptr;
};

// Fixed point of 7 fractional bits on aligned 16-byte blocks, lower bound 0;
// bytes after a slice's last whole block stay (the planar level lookup still
// visits every luma sample).
class CTintCorrect_sse2 : public CTintCorrect_586 {
 public:
  CTintCorrect_sse2() = default;
  ~CTintCorrect_sse2() override = default;
  void CorrectPlanar(uint8_t* y, uint8_t* cb, uint8_t* cr, size_t lumaCount, size_t chromaCount) override;
  void CorrectPacked(uint8_t* y, uint8_t* cb, uint8_t* cr, size_t lumaCount, size_t chromaCount) override;
};

// Users of the library's pool (the effect objects alive).
int TintCorrectPoolUsers();

// The dialog's model: seven edit fields with their sliders. Leaving a field
// clamps it to its slider's range; the white-level slider stops at the black
// level and the black-level slider at the white level. Every change posts
// 1280.
class CTintCorrectConfigBox
    : public fxframe::TFxConfigBox<IMMEVideoFxConfigBox, CTintCorrectConfig, kVideoFxChangedMessage> {
 public:
  enum EField { kRed, kGreen, kBlue, kBrightness, kContrast, kBlackLevel, kWhiteLevel };

  void SetConfigString(const char* configXml) override { m_Config.ReadFromXML(configXml); }
  void EnterField(EField field, int value);
  void MoveSlider(EField field, int pos);
  int Field(EField field) const;
};
