#pragma once

// Audio level: the samples of the selected channels multiplied by a gain in
// decibels, constant or moving linearly in amplitude from a start level to a
// stop level over the effect's duration.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/effects/fxframe/FxContract.h"

class CChanLevelData : public IFXProxyData {
 public:
  int32_t db_start = 0;
  int32_t db_stop = 0;
  uint32_t channelfilter = 0xFFFFFFFFu;  // bit c (mod 32) selects channel c

  bool operator==(const CChanLevelData&) const = default;
};

class CChanLevelConfig : public CFXConfigProxy<CChanLevelData> {
 public:
  void Reset() override;
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;
};

class IChanLevel {
 public:
  virtual void Process(CAudioTarget* target, double positionMs, unsigned channelMask) = 0;
  virtual ~IChanLevel() = default;
};

class CChanLevelStaticImp : public IChanLevel {
 public:
  explicit CChanLevelStaticImp(double gain) : m_dGain(gain) {}
  void Process(CAudioTarget* target, double positionMs, unsigned channelMask) override;

 private:
  double m_dGain;
};

// From the start gain at 0 ms to the stop gain at the duration, and half a
// millisecond on; later samples stay. A rate of 0 leaves the block.
class CChanLevelLinearImp : public IChanLevel {
 public:
  CChanLevelLinearImp(int dbStart, int dbStop, double durationMs);
  void Process(CAudioTarget* target, double positionMs, unsigned channelMask) override;

 private:
  double m_dStart;
  double m_dStop;
  double m_dSlope;  // gain per millisecond
  double m_dDurationMs;
  std::vector<float> m_Gains;  // of the block being processed
};

class CChanLevel_586 : public IMMEAudioFx {
 public:
  CChanLevel_586() = default;
  CChanLevel_586(const CChanLevel_586&) = delete;
  CChanLevel_586& operator=(const CChanLevel_586&) = delete;

  void SelfDelete() override { delete this; }
  // Equal levels, or a duration of 0 or less: the constant gain of the stop
  // level; else the ramp. A failure keeps the previous level.
  void Config(double fxDurationMs, const char* configXml) override;
  void Process(CAudioTarget* target, double positionMs) override;
  virtual ~CChanLevel_586() = default;

 private:
  CChanLevelConfig m_Config;
  std::unique_ptr<IChanLevel> m_pImp;
};
