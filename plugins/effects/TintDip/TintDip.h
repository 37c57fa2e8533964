#pragma once

// The dip to colour: A fades into a colour, the colour shows alone, then the
// colour fades into B, through two cross-fades of the XBlend library found
// beside this plug-in.

#include <cstdint>
#include <string>

#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "plugins/effects/fxframe/FxConfigBox.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "plugins/effects/fxframe/FxPreparedEffect.h"

class CTintDipData : public IFXProxyData {
 public:
  double partIn = 0.5;   // fractions of the transition
  double partOut = 0.5;
  uint32_t color = 0;    // colour reference, red in the lowest byte

  bool operator==(const CTintDipData&) const = default;
};

class CTintDipConfig : public CFXConfigProxy<CTintDipData> {
 public:
  void Reset() override;
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;

  // The dialog's view: the transition's length and the two parts in frames.
  unsigned totalFrames = 12;
  int inFrames = 6;
  int outFrames = 6;
  // The frame counts from the parts and totalFrames.
  void DeriveFrames();
};

class CTintDip_586 : public fxframe::TPreparedEffect<IMMEVideoTransitionFx, CTintDip_586, CTintDipConfig> {
 public:
  CTintDip_586();
  CTintDip_586(const CTintDip_586&) = delete;
  CTintDip_586& operator=(const CTintDip_586&) = delete;

  void SelfDelete() override { delete this; }
  void Process(CVideoTarget* a, CVideoTarget* b, double positionMs) override;
  virtual ~CTintDip_586();

  // A part of the transition as whole frames of frameMs (nearest, an exact
  // half down), in milliseconds.
  static double PartMs(double part, double durationMs, double frameMs);

 private:
  friend class fxframe::TPreparedEffect<IMMEVideoTransitionFx, CTintDip_586, CTintDipConfig>;
  void Release();
  void Prepare(const CYUVFrame& like);

  double m_dInMs = 0.0;
  double m_dOutMs = 0.0;
  CVideoTarget m_Colour;
  CMMEVideoTransitionFxProxy m_In;
  CMMEVideoTransitionFxProxy m_Out;
};

// The dialog's model: the parts as frame counts of the transition's length.
// Every accepted change posts 1281.
class CTintDipConfigBox
    : public fxframe::TFxConfigBox<IMMEVideoTransitionFxConfigBox, CTintDipConfig, kTransitionFxChangedMessage> {
 public:
  void SetConfigString(const char* configXml, unsigned totalFrames) override;
  // Validates first; throws "Please enter an integer between %d and %d".
  std::string GetConfigString() override;

  // The two edits and the swatch.
  void SetInFrames(int frames) { m_Config.inFrames = frames; }
  void SetOutFrames(int frames) { m_Config.outFrames = frames; }
  void SetColor(uint32_t colour);
  // Validates and posts 1281; false (with the text in `error`) when the
  // frame counts are out of range.
  bool Ok(std::string& error);

 private:
  void Validate();
  bool m_bConfigSet = false;
};
