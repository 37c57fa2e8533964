#pragma once

// The region blur's parameters (amount, feather, a block size kept for the
// XML, the two lists of region maps) and its machine-wide limits and
// switches, read from the user's registry key of the blur.

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/effects/fxframe/FxContract.h"
#include "plugins/effects/regionmap/RegionMap.h"

namespace blurreg {
// HKEY_CURRENT_USER\Software\Vrk Systems\Velmacut Suite\Blur
inline constexpr const char* kKey = "Software\\Vrk Systems\\Velmacut Suite\\Blur\\";
// The value's text read as "%d"; fallback when the key or value is missing,
// empty or holds no number.
int ReadInt(const char* name, int fallback);
bool ValueExists(const std::string& name);
// Creates the key when needed: 1 written, -1 for a name of 4090 characters
// or more, -2 when the key cannot be had, -3 when the value cannot be set.
int WriteString(const std::string& name, const std::string& text);
}  // namespace blurreg

class IDefaultParametersProvider {
 public:
  virtual ~IDefaultParametersProvider() = default;
  virtual int GetDefaultNbSteps() = 0;
  virtual int GetMaxBlurAmount() = 0;
  virtual int GetMaxFeather() = 0;
};

// The three limits, read from the registry once, on the first question.
class CDefaultParametersProvider : public IDefaultParametersProvider {
 public:
  int GetDefaultNbSteps() override;
  int GetMaxBlurAmount() override;
  int GetMaxFeather() override;

 private:
  void Load();
  bool m_bLoaded = false;
  int m_nNbSteps = 2;
  int m_nMaxBlurAmount = 12;
  int m_nMaxFeather = 50;
};

class CBlurData : public IFXProxyData {
 public:
  // The defaults from the registry's limits.
  CBlurData();
  CBlurData(int defaultAmount, int defaultFeather);
  CBlurData(const CBlurData&) = default;
  // The lists, amount, size and feather; the record keeps its own defaults.
  CBlurData& operator=(const CBlurData& other);
  // Empty lists, the default amount and feather, size 3.
  void Reset();
  bool operator==(const CBlurData&) const = default;

  CMMERegionMapList regions;
  CMMERegionMap2List regions2;
  double amount = 0;
  int size = 3;
  int feather = 0;
  int defaultAmount = 12;
  int defaultFeather = 50;
};

class CBlurConfig : public CFXConfigProxy<CBlurData> {
 public:
  CBlurConfig();
  void Reset() override;
  // Throws "CBlurConfig::ReadFromXML - No valid config_string" for text
  // that does not parse; absent values take the limits (size 13). An
  // amount that is negative or not finite, and a negative feather, read as 0.
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;

 private:
  double m_dMaxAmount;
  int m_nMaxFeather;
};
