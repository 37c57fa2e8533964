#pragma once

// The graphics playout effect's parameters: which graphics page, the
// application mode, the duration, the picture geometry and video system,
// and the key-frame cache's reference id and folder; read from and written
// to the effect's parameter XML.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <log4cxx/logger.h>

#include "plugins/effects/fxframe/FxContract.h"
#include "toolbox/timecode/VideoSystem.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace mmeVideoFx::Orad::Mme {

enum ApplicationMode : int32_t {
  AppModeUndefined = -1,
  AppModeNle = 0,
  AppModeRendering = 1,
  AppModePlayout = 2,
};

class CGfxPlayoutData : public IFXProxyData {
 public:
  std::string m_sPageId;      // ANSI code page, as the graphics database knows it
  std::string m_sCacheRefId;
  std::string m_sCachePath = "C:\\temp\\";
  int32_t m_nVideoWidth = 352;
  int32_t m_nVideoHeight = 288;
  ApplicationMode m_eApplicationMode = AppModeUndefined;
  double m_dEffectDuration = 0.0;  // milliseconds
  VrkTbx::VideoSystem m_eVideoSystem = VrkTbx::VS_NONE;

  bool operator==(const CGfxPlayoutData&) const = default;
};

// What the mode objects read of the parameters.
class IGfxPlayoutConfig {
 public:
  virtual ~IGfxPlayoutConfig() = default;
  virtual const std::string& GetCacheRefId() const = 0;
  virtual const std::string& GetCachePath() const = 0;
  virtual int32_t GetVideoWidth() const = 0;
  virtual int32_t GetVideoHeight() const = 0;
  virtual VrkTbx::VideoSystem GetVideoSystem() const = 0;
  virtual double GetDuration() const = 0;
  virtual const std::string& GetPageId() const = 0;
  // "<cache path><ref id>_<width>x<height>.km", the path as the parameters
  // hold it (a Windows folder).
  virtual std::string GetCacheFileName() const = 0;
};

// The local key-frame cache file of the parameters: the cache path mapped
// onto the data root plus "<ref id>_<W>x<H>.km". Empty (caching off, with a
// warning) unless the ref id is a GUID text and the cache path a Windows
// drive or share path that maps.
std::optional<std::filesystem::path> CacheFileLocation(const IGfxPlayoutConfig& config,
                                                       const log4cxx::LoggerPtr& logger);

// True for the 8-4-4-4-12 hexadecimal form of a GUID.
bool IsGuidText(const std::string& text);

namespace Internal {

class CGfxPlayoutConfig : public CFXConfigProxy<CGfxPlayoutData>, public IGfxPlayoutConfig {
 public:
  CGfxPlayoutConfig() = default;
  CGfxPlayoutConfig(const CGfxPlayoutConfig&) = default;
  CGfxPlayoutConfig& operator=(const CGfxPlayoutConfig&) = default;
  ~CGfxPlayoutConfig() override = default;

  void Reset() override { ResetConfigurationData(); }
  // Throws std::runtime_error for text that does not parse or holds no
  // "config" element (after logging it).
  void ReadFromXML(const char* configXml) override;
  // A parameter set without a cache ref id gets a new GUID here, which it
  // keeps.
  std::string SaveToXML() const override;

  const std::string& GetCacheRefId() const override { return m_Data.m_sCacheRefId; }
  const std::string& GetCachePath() const override { return m_Data.m_sCachePath; }
  int32_t GetVideoWidth() const override { return m_Data.m_nVideoWidth; }
  int32_t GetVideoHeight() const override { return m_Data.m_nVideoHeight; }
  VrkTbx::VideoSystem GetVideoSystem() const override { return m_Data.m_eVideoSystem; }
  double GetDuration() const override { return m_Data.m_dEffectDuration; }
  const std::string& GetPageId() const override { return m_Data.m_sPageId; }
  std::string GetCacheFileName() const override;

  const ApplicationMode& GetApplicationMode() const { return m_Data.m_eApplicationMode; }
  void SetPageId(const std::string& pageId) { m_Data.m_sPageId = pageId; }
  void SetVideoWidth(int32_t width) { m_Data.m_nVideoWidth = width; }
  void SetVideoHeight(int32_t height) { m_Data.m_nVideoHeight = height; }
  void SetDuration(double durationMs) { m_Data.m_dEffectDuration = durationMs; }
  void SetVideoSystem(VrkTbx::VideoSystem system) { m_Data.m_eVideoSystem = system; }
  void SetApplicationMode(ApplicationMode mode) { m_Data.m_eApplicationMode = mode; }
  void ResetRefId() { m_Data.m_sCacheRefId.clear(); }

 private:
  static std::string GetGUID();
  static std::string GetPageIdFromXml(const MSXMLWrapper2::CXmlNode& config);
  static double GetEffectDurationFromXml(const MSXMLWrapper2::CXmlNode& config);
  static bool IsValidApplicationMode(int mode) { return static_cast<unsigned>(mode) < 3u; }
  void ResetConfigurationData();
};

}  // namespace Internal
}  // namespace mmeVideoFx::Orad::Mme
