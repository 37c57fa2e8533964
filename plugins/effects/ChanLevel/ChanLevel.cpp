/*
 * Turns a small XML record into a gain and multiplies the selected channels of audio blocks by it.
 * Config parses the record and picks a gain object, constant or ramp; Process hands the block to
 * that object together with the record's channel mask. The ramp derives its gains from the block's
 * position, so blocks do not depend on one another. Until a first Config succeeds, blocks pass
 * unchanged.
 */
#include "plugins/effects/ChanLevel/ChanLevel.h"

#include <stdexcept>

#include "plugins/effects/ChanLevel/DbTable.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"

namespace {

// The mask repeats every 32 channels: channel 33 uses bit 1. The modulo also keeps the shift below
// the width of the mask, past which it would be undefined.
bool Selected(unsigned mask, uint32_t channel) { return ((mask >> (channel % 32)) & 1u) != 0; }

}  // namespace

// ---- parameters -------------------------------------------------------------------

void CChanLevelConfig::Reset() { m_Data = CChanLevelData(); }

void CChanLevelConfig::ReadFromXML(const char* configXml) {
  // Resets first, so refused text leaves the defaults and not the former values.
  Reset();
  MSXMLWrapper::CXml xml;
  if (configXml == nullptr || !xml.LoadXml(configXml))
    throw std::runtime_error("CChanLevelConfig::ReadFromXML - No valid config_string");
  MSXMLWrapper::CXmlNodePtr config = xml.SelectSingleNode("//config[1]");
  if (config->IsNull()) throw std::runtime_error("CChanLevelConfig::ReadFromXML - No Result from xpath search");
  CChanLevelData d;
  if (auto n = xml.SelectSingleNode("//config[1]/db_start"); !n->IsNull()) d.db_start = n->GetIntValue(0);
  if (auto n = xml.SelectSingleNode("//config[1]/db_stop"); !n->IsNull()) d.db_stop = n->GetIntValue(0);
  // An absent filter keeps the default and an empty one falls back to the same value, every
  // channel.
  if (auto n = xml.SelectSingleNode("//config[1]/channelfilter"); !n->IsNull())
    d.channelfilter = n->GetUIntValue(0xFFFFFFFFu);
  m_Data = d;
}

std::string CChanLevelConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = xml.CreateRootNode("config");
  root->AddChild("db_start")->SetIntValue(m_Data.db_start);
  root->AddChild("db_stop")->SetIntValue(m_Data.db_stop);
  root->AddChild("channelfilter")->SetUIntValue(m_Data.channelfilter);
  return xml.GetConfigText();
}

// ---- levels -------------------------------------------------------------------------

void CChanLevelStaticImp::Process(CAudioTarget* target, double /*positionMs*/, unsigned channelMask) {
  const float gain = static_cast<float>(m_dGain);
  for (uint32_t c = 0; c < target->channelsInUse; ++c) {
    float* s = target->Channel(c);
    if (s != nullptr && Selected(channelMask, c)) chanlevel::Scale(s, target->_nSamples, gain);
  }
}

// The slope uses m_dStart and m_dStop, which are declared, and so initialized, before it. The
// duration must be above 0, which Config ensures. From -60 to 0 dB over 1000 ms the gain goes from
// 0 to 1 at 0.001 per ms, so it is 0.5 halfway.
CChanLevelLinearImp::CChanLevelLinearImp(int dbStart, int dbStop, double durationMs)
    : m_dStart(chanlevel::DbToGain(dbStart)),
      m_dStop(chanlevel::DbToGain(dbStop)),
      m_dSlope((m_dStop - m_dStart) / durationMs),
      m_dDurationMs(durationMs) {}

void CChanLevelLinearImp::Process(CAudioTarget* target, double positionMs, unsigned channelMask) {
  if (target->sampleRate == 0) return;
  const double dt = 1000.0 / target->sampleRate;
  const double step = m_dSlope * dt;
  const double limit = m_dDurationMs + 0.5;
  // Every channel starts at the same time and gain: one run of gains for all.
  m_Gains.clear();
  double t = positionMs;
  double g = m_dStart + m_dSlope * positionMs;
  // For a duration of 1000 ms the limit is 1000.5, so a block starting at 1000.6 gets no gains.
  for (uint32_t i = 0; i < target->_nSamples && t <= limit; ++i) {
    m_Gains.push_back(static_cast<float>(g));
    g += step;
    t += dt;
  }
  for (uint32_t c = 0; c < target->channelsInUse; ++c) {
    float* s = target->Channel(c);
    // Takes the number of gains, not of samples, so samples after the ramp's end keep their value.
    if (s != nullptr && Selected(channelMask, c)) chanlevel::Scale(s, m_Gains.size(), m_Gains.data());
  }
}

// ---- effect ---------------------------------------------------------------------------

void CChanLevel_586::Config(double fxDurationMs, const char* configXml) {
  m_Config.ReadFromXML(configXml);
  const CChanLevelData& d = *m_Config.GetData();
  // Written as a negation so that a duration that is not a number also takes the constant gain.
  // ReadFromXML throws before m_pImp is replaced.
  if (d.db_start == d.db_stop || !(fxDurationMs > 0.0))
    m_pImp = std::make_unique<CChanLevelStaticImp>(chanlevel::DbToGain(d.db_stop));
  else
    m_pImp = std::make_unique<CChanLevelLinearImp>(d.db_start, d.db_stop, fxDurationMs);
}

void CChanLevel_586::Process(CAudioTarget* target, double positionMs) {
  if (m_pImp != nullptr && target != nullptr) m_pImp->Process(target, positionMs, m_Config.GetData()->channelfilter);
}
