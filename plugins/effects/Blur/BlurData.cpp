/*
 * Reads the blur's limits from the registry and moves its parameters between a record and XML
 * text. A record takes its defaults from a limits provider, and the config object parses into that
 * record and writes it out again. Registry failures become fallbacks or result codes, while XML
 * text that cannot be used raises an exception.
 */
#include "plugins/effects/Blur/BlurData.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "platform/registry/registry.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"

using qvn::platform::RegHive;
using qvn::platform::Registry;

namespace blurreg {

namespace {
// The key as the registry layer names it (no trailing separator).
std::string KeyPath() {
  std::string key = kKey;
  key.pop_back();
  return key;
}
}  // namespace

int ReadInt(const char* name, int fallback) {
  try {
    auto key = Registry().OpenKey(RegHive::CurrentUser, KeyPath());
    if (!key) return fallback;
    auto text = key->GetString(name);
    if (!text) return fallback;
    int v = 0;
    // A leading number is enough: "12px" reads as 12, while "px" gives the fallback.
    return std::sscanf(text->c_str(), "%d", &v) == 1 ? v : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

bool ValueExists(const std::string& name) {
  try {
    auto key = Registry().OpenKey(RegHive::CurrentUser, KeyPath());
    return key && key->GetValue(name).ok();
  } catch (const std::exception&) {
    return false;
  }
}

int WriteString(const std::string& name, const std::string& text) {
  if (name.size() >= 4090) return -1;
  try {
    auto key = Registry().CreateKey(RegHive::CurrentUser, KeyPath());
    if (!key) return -2;
    return key->SetString(name, text) ? 1 : -3;
  } catch (const std::exception&) {
    return -2;
  }
}

}  // namespace blurreg

// ---- limits -------------------------------------------------------------------

void CDefaultParametersProvider::Load() {
  // The members' initial values serve as fallbacks, so a missing maxFeather leaves 50. A provider
  // that has loaded does not see later registry changes; a new one does.
  if (m_bLoaded) return;
  m_bLoaded = true;
  m_nNbSteps = blurreg::ReadInt("nbSteps", m_nNbSteps);
  m_nMaxBlurAmount = blurreg::ReadInt("maxBlurAmount", m_nMaxBlurAmount);
  m_nMaxFeather = blurreg::ReadInt("maxFeather", m_nMaxFeather);
}

int CDefaultParametersProvider::GetDefaultNbSteps() {
  Load();
  return m_nNbSteps;
}
int CDefaultParametersProvider::GetMaxBlurAmount() {
  Load();
  return m_nMaxBlurAmount;
}
int CDefaultParametersProvider::GetMaxFeather() {
  Load();
  return m_nMaxFeather;
}

// ---- record -------------------------------------------------------------------

CBlurData::CBlurData() {
  CDefaultParametersProvider limits;
  defaultAmount = limits.GetMaxBlurAmount();
  defaultFeather = limits.GetMaxFeather();
  Reset();
}

CBlurData::CBlurData(int amount_, int feather_) : defaultAmount(amount_), defaultFeather(feather_) { Reset(); }

// defaultAmount and defaultFeather stay as they are, so a later Reset returns to this record's own
// values. The comparison includes them, so two records can still be unequal after an assignment.
CBlurData& CBlurData::operator=(const CBlurData& other) {
  regions = other.regions;
  regions2 = other.regions2;
  amount = other.amount;
  size = other.size;
  feather = other.feather;
  return *this;
}

void CBlurData::Reset() {
  regions.clear();
  regions2.clear();
  feather = defaultFeather;
  amount = defaultAmount;
  size = 3;
}

CBlurConfig::CBlurConfig() {
  CDefaultParametersProvider limits;
  m_dMaxAmount = limits.GetMaxBlurAmount();
  m_nMaxFeather = limits.GetMaxFeather();
}

void CBlurConfig::Reset() { m_Data.Reset(); }

void CBlurConfig::ReadFromXML(const char* configXml) {
  // Runs before the check, so refused text leaves the defaults in the record and not the previous
  // values.
  Reset();
  MSXMLWrapper::CXml xml;
  if (configXml == nullptr || *configXml == '\0' || !xml.LoadXml(configXml))
    throw std::runtime_error("CBlurConfig::ReadFromXML - No valid config_string");
  // On false, out is untouched and the value assigned just before the lookup stands.
  auto text = [&xml](const char* path, std::string& out) {
    MSXMLWrapper::CXmlNodePtr node = xml.SelectSingleNode(path);
    if (node->IsNull()) return false;
    out = node->GetTextContent();
    return true;
  };
  std::string t;
  m_Data.amount = m_dMaxAmount;
  if (text("//config[1]/amount", t)) m_Data.amount = std::strtod(t.c_str(), nullptr);
  // strtod accepts "inf" and "nan", and yields 0 for text without a number. No upper limit is
  // applied, so an amount above the registry's maximum is kept.
  if (!std::isfinite(m_Data.amount) || m_Data.amount < 0) m_Data.amount = 0;
  m_Data.size = 13;
  if (text("//config[1]/size", t)) m_Data.size = static_cast<int>(std::strtol(t.c_str(), nullptr, 10));
  m_Data.feather = m_nMaxFeather;
  if (text("//config[1]/feather", t)) m_Data.feather = static_cast<int>(std::strtol(t.c_str(), nullptr, 10));
  if (m_Data.feather < 0) m_Data.feather = 0;
  m_Data.regions.ReadFromXML(configXml);
  m_Data.regions2.ReadFromXML(configXml);
}

std::string CBlurConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  // An empty string is how the caller learns that no document could be made.
  if (!xml.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = xml.CreateRootNode("config");
  std::ostringstream amount;
  // Default stream formatting keeps six significant digits, so 12.5 is written as "12.5".
  amount << m_Data.amount;
  root->AddChild("amount")->SetText(amount.str().c_str());
  root->AddChild("size")->SetUIntValue(static_cast<unsigned>(m_Data.size));
  root->AddChild("feather")->SetUIntValue(static_cast<unsigned>(m_Data.feather));
  return AppendToConfig(xml.GetConfigText(), {m_Data.regions.SaveToXML(), m_Data.regions2.SaveToXML()});
}
