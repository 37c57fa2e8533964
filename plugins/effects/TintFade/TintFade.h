#pragma once

// The colour fade: a clip fades in from a colour at its start, out to a
// colour at its end, or both, or hides behind a colour, through XBlend's
// cross-fades (linked beside this plug-in).

#include <cstdint>
#include <string>

#include "plugins/effects/fxframe/FxConfigBox.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "plugins/effects/fxframe/FxPreparedEffect.h"

class CTintFadeData : public IFXProxyData {
 public:
  int32_t fadeIn = 0;
  int32_t fadeOut = 0;
  int32_t fadeInLength = 12;   // frames
  int32_t fadeOutLength = 12;  // frames
  uint32_t fadeInColor = 0;    // colour reference, red in the lowest byte
  uint32_t fadeOutColor = 0;
  int32_t hide = 0;
  uint32_t hideColor = 0;

  bool operator==(const CTintFadeData&) const = default;
};

class CTintFadeConfig : public CFXConfigProxy<CTintFadeData> {
 public:
  void Reset() override;
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;
};

class CTintFade_586 : public fxframe::TPreparedEffect<IMMEVideoFx, CTintFade_586, CTintFadeConfig> {
 public:
  CTintFade_586();
  CTintFade_586(const CTintFade_586&) = delete;
  CTintFade_586& operator=(const CTintFade_586&) = delete;

  void SelfDelete() override { delete this; }
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CTintFade_586();

 private:
  friend class fxframe::TPreparedEffect<IMMEVideoFx, CTintFade_586, CTintFadeConfig>;
  void Release();
  void Prepare(const CYUVFrame& like);

  IMMEVideoTransitionFx* m_pFadeIn = nullptr;
  IMMEVideoTransitionFx* m_pFadeOut = nullptr;
  double m_dFadeInMs = 0.0;
  double m_dFadeOutMs = 0.0;
  CVideoTarget m_Colour1;  // fade-in or hide colour
  CVideoTarget m_Colour2;  // fade-out colour
};

// The dialog's model: two groups (check box, length in frames, colour), each
// group's controls enabled with its check box. Every change posts 1280.
class CTintFadeConfigBox
    : public fxframe::TFxConfigBox<IMMEVideoFxConfigBox, CTintFadeConfig, kVideoFxChangedMessage> {
 public:
  void SetConfigString(const char* configXml) override;

  void SetFadeIn(bool on);
  void SetFadeOut(bool on);
  // Lengths below 0 are taken as 0.
  void SetFadeInLength(int frames);
  void SetFadeOutLength(int frames);
  void SetFadeInColor(uint32_t colour);
  void SetFadeOutColor(uint32_t colour);
  void Ok() { PostChanged(); }
  bool FadeInGroupEnabled() const { return m_Config.GetData()->fadeIn != 0; }
  bool FadeOutGroupEnabled() const { return m_Config.GetData()->fadeOut != 0; }
};
