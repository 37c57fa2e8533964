/*
 * Converts the effect's parameters from and to XML and derives the key-frame cache file name from
 * them. ReadFromXML starts from the defaults and overwrites what the text supplies; SaveToXML
 * writes the mode, ref id, page id and duration. Picture size and video system are not part of the
 * XML, so they have to be set after reading, which puts them back to their defaults.
 * CacheFileLocation needs a ref id, which comes from the XML that was read or from the first save.
 */
#include "plugins/effects/GfxPlayout/core/GfxPlayoutConfig.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>
#include <stdexcept>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "platform/paths/paths.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "toolbox/log/CodePage.h"

namespace mmeVideoFx::Orad::Mme {

// Accepts upper and lower case digits but no surrounding braces. The expression is compiled once,
// on first use.
bool IsGuidText(const std::string& text) {
  static const std::regex kGuid("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$");
  return std::regex_match(text, kGuid);
}

std::optional<std::filesystem::path> CacheFileLocation(const IGfxPlayoutConfig& config,
                                                       const log4cxx::LoggerPtr& logger) {
  const std::string& path = config.GetCachePath();
  const std::string& refId = config.GetCacheRefId();
  if (path.empty()) {
    LOG4CXX_WARN(logger, "cache path is empty");
    return std::nullopt;
  }
  if (refId.empty()) {
    LOG4CXX_WARN(logger, "refId is empty");
    return std::nullopt;
  }
  // The ref id becomes part of a file name: only the form SaveToXML makes.
  if (!IsGuidText(refId)) {
    LOG4CXX_WARN(logger, "Key-frame cache off: the cache ref id '" << refId << "' is not a GUID");
    return std::nullopt;
  }
  // The length test comes first so that the three indexes exist. "C:\temp\" passes; "C:temp" fails
  // because its third character is no slash.
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                     (path[2] == '\\' || path[2] == '/');
  const bool share = path.rfind("\\\\", 0) == 0;
  if (!drive && !share) {
    LOG4CXX_WARN(logger, "Key-frame cache off: the cache path '" << path
                                                                 << "' is not a Windows drive or share folder");
    return std::nullopt;
  }
  try {
    // With the default size the name ends in "_352x288.km", so each picture size has its own file.
    // Only PathError turns the cache off here; other exceptions reach the caller.
    return qvn::platform::MapWindowsPath(path) /
           (refId + "_" + std::to_string(config.GetVideoWidth()) + "x" + std::to_string(config.GetVideoHeight()) +
            ".km");
  } catch (const qvn::platform::PathError& e) {
    LOG4CXX_WARN(logger, "Key-frame cache off: the cache path '" << path << "' cannot be used: " << e.what());
    return std::nullopt;
  }
}

namespace Internal {

// Leaves the page id as it is; ReadFromXML assigns that itself once the text has parsed.
void CGfxPlayoutConfig::ResetConfigurationData() {
  m_Data.m_eApplicationMode = AppModeUndefined;
  m_Data.m_sCacheRefId.clear();
  m_Data.m_nVideoWidth = 352;
  m_Data.m_nVideoHeight = 288;
  m_Data.m_sCachePath = "C:\\temp\\";
  m_Data.m_dEffectDuration = 0.0;
  m_Data.m_eVideoSystem = VrkTbx::VS_NONE;
}

std::string CGfxPlayoutConfig::GetPageIdFromXml(const MSXMLWrapper2::CXmlNode& config) {
  MSXMLWrapper2::CXmlNodePtr node = config.SelectSingleNode("pageId");
  if (node->IsNull()) return std::string();
  // The document's text is UTF-8; the page id is held in the ANSI code page
  // (SaveToXML converts it back).
  return Utf8ToAnsi(node->GetText(""));
}

double CGfxPlayoutConfig::GetEffectDurationFromXml(const MSXMLWrapper2::CXmlNode& config) {
  MSXMLWrapper2::CXmlNodePtr node = config.SelectSingleNode("effectDuration");
  return node->IsNull() ? 0.0 : static_cast<double>(node->GetIntValue(0));
}

// The reset comes before parsing, so settings the text lacks do not survive from an earlier read.
// A failure is logged and thrown on, leaving the defaults plus whatever was read before it.
void CGfxPlayoutConfig::ReadFromXML(const char* configXml) {
  const log4cxx::LoggerPtr logger = EffectLogger();
  ResetConfigurationData();
  try {
    LOG4CXX_INFO(logger, "Read following config :\n" << (configXml ? configXml : ""));
    MSXMLWrapper2::CXml xml;
    if (!xml.LoadXml(configXml))
      throw std::runtime_error("CGfxPlayoutConfig::::ReadFromXML - No valid config_string : " + xml.GetLastError());
    MSXMLWrapper2::CXmlNodePtr config = xml.SelectSingleNode("//config[1]");
    if (config->IsNull()) throw std::runtime_error("CGfxPlayoutConfig::::ReadFromXML - No Result from xpath search");

    // A missing mode reads as -1. IsValidApplicationMode compares as unsigned, where -1 becomes a
    // huge number, so one test against 3 rejects negative and too large values alike.
    const int mode = config->GetChild("app_mode")->GetIntValue(-1);
    m_Data.m_eApplicationMode = IsValidApplicationMode(mode) ? static_cast<ApplicationMode>(mode) : AppModeUndefined;

    m_Data.m_sPageId = GetPageIdFromXml(*config);
    LOG4CXX_INFO(logger, "unique ID = " << m_Data.m_sPageId);
    // Without a page id the duration stays at the 0.0 set by the reset.
    if (!m_Data.m_sPageId.empty()) m_Data.m_dEffectDuration = GetEffectDurationFromXml(*config);

    m_Data.m_sCacheRefId = config->SelectSingleNode("cache/refId")->GetText("");
    MSXMLWrapper2::CXmlNodePtr path = config->SelectSingleNode("cache/path");
    if (path->IsNull())
      LOG4CXX_WARN(logger, "No cache path defined -> fallback on local cache");
    else
      m_Data.m_sCachePath = path->GetText(m_Data.m_sCachePath.c_str());
    LOG4CXX_INFO(logger, "Cache path = " << m_Data.m_sCachePath);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(logger, "failed to read xml error = " << e.what());
    throw;
  }
}

std::string CGfxPlayoutConfig::SaveToXML() const {
  MSXMLWrapper2::CXml xml;
  xml.CreateDocument();
  MSXMLWrapper2::CXmlNodePtr root = xml.CreateRootNode("config");
  // An undefined mode gets no element; ReadFromXML turns the absence back into AppModeUndefined.
  if (m_Data.m_eApplicationMode != AppModeUndefined) root->AddChild("app_mode")->SetIntValue(m_Data.m_eApplicationMode);
  if (m_Data.m_sCacheRefId.empty()) {
    // The new id stays with the parameters: later cache file names use it.
    const_cast<CGfxPlayoutData&>(m_Data).m_sCacheRefId = GetGUID();
  }
  root->AddChild("cache")->AddChild("refId")->SetText(m_Data.m_sCacheRefId.c_str());
  if (!m_Data.m_sPageId.empty()) {
    root->AddChild("pageId")->SetText(ToUtf8(m_Data.m_sPageId, CP_ACP).c_str());
    // Whole milliseconds, so that the integer reader gets the value back.
    const double d = m_Data.m_dEffectDuration;
    // Infinity and NaN are written as 0, since converting them to an integer is undefined. Finite
    // values are clamped to int and lose their fraction: 1999.7 becomes 1999, and 3000000000
    // becomes 2147483647.
    long long ms = 0;
    if (std::isfinite(d))
      ms = static_cast<long long>(std::clamp(d, static_cast<double>(std::numeric_limits<int>::min()),
                                             static_cast<double>(std::numeric_limits<int>::max())));
    root->AddChild("effectDuration")->SetInt64Value(ms);
  }
  std::string text = xml.parser->document->write_to_string_formatted();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// Each thread has its own generator, because one must not be used by several threads at once. On
// failure the result is empty, so the ref id stays empty and the next SaveToXML tries again.
std::string CGfxPlayoutConfig::GetGUID() {
  try {
    static thread_local boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
  } catch (const std::exception&) {
    return std::string();
  }
}

// Joins the parts without adding a separator, so the cache path must end in one, as the default
// "C:\temp\" does. The size text needs at most 28 bytes with its terminator, even for two negative
// ten-digit numbers.
std::string CGfxPlayoutConfig::GetCacheFileName() const {
  char size[32];
  std::snprintf(size, sizeof(size), "_%dx%d.km", GetVideoWidth(), GetVideoHeight());
  return GetCachePath() + GetCacheRefId() + size;
}

}  // namespace Internal
}  // namespace mmeVideoFx::Orad::Mme
