#include "plugins/effects/ChanSwap/ChanSwap.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "plugins/effects/ChanLevel/DbTable.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

void ConstantGain(CAudioTarget& t, int db) {
  const float g = static_cast<float>(chanlevel::DbToGain(db));
  for (uint32_t c = 0; c < t.channelsInUse; ++c)
    if (float* s = t.Channel(c)) chanlevel::Scale(s, t._nSamples, g);
}

// From level a at t0 to level b at t1, from time x on; b after t1. Every
// channel starts at the same time and gain: one run of gains serves all.
void GainRamp(CAudioTarget& t, int a, int b, double t0, double t1, double x, double dt, std::vector<float>& gains) {
  const double ga = chanlevel::DbToGain(a), gb = chanlevel::DbToGain(b);
  const double span = t1 - t0;
  const float end = static_cast<float>(gb);
  if (!(span > 0.0)) {
    ConstantGain(t, b);
    return;
  }
  const double h = (gb - ga) / span, m = h * dt;
  gains.resize(t._nSamples);
  double o = x - t0;
  double g = ga + h * o;
  for (uint32_t i = 0; i < t._nSamples; ++i, o += dt) {
    if (o < span) {
      gains[i] = static_cast<float>(g);
      g += m;
    } else {
      gains[i] = end;
    }
  }
  for (uint32_t c = 0; c < t.channelsInUse; ++c)
    if (float* s = t.Channel(c)) chanlevel::Scale(s, t._nSamples, gains.data());
}

// Output i of t from its input map[i]; silent outside its channels. w: the
// work block, a new target's layout.
void Map(CAudioTarget& t, const std::vector<int32_t>& map, CAudioTarget& w) {
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(map.size(), UINT32_MAX));
  w.layout.Clear();
  for (int g = 0; g < 8; ++g) w.layout.AddGroup(CAudioLayout::kStereo);
  w.ResetChannelMap();
  w.Allocate(n, t._nSamples);
  w.AppendSilence(n, t._nSamples);
  w.CopyFormat(t);
  for (uint32_t i = 0; i < std::min(n, w.channelsInUse); ++i) {
    const int32_t from = map[i];
    if (from < 0 || static_cast<uint32_t>(from) >= t.channelsInUse) continue;
    const float* in = t.Channel(static_cast<uint32_t>(from));
    float* out = w.Channel(i);
    if (in != nullptr && out != nullptr) std::copy_n(in, t._nSamples, out);
  }
  t = w;
}

}  // namespace

std::vector<int32_t> ReadChannelList(const std::string& text) {
  std::string clean = text;
  for (char& ch : clean)
    if (std::strchr("0123456789 -", ch) == nullptr || ch == '\0') ch = ' ';
  std::vector<int32_t> list;
  const char* p = clean.c_str();
  const char* end = p + clean.size();
  while (p < end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    char* next = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &next, 10);
    if (next == p) {  // a '-' without digits
      ++p;
      continue;
    }
    if (errno == 0 && v >= INT32_MIN && v <= INT32_MAX) list.push_back(static_cast<int32_t>(v));
    p = next;
  }
  return list;
}

void CChanSwapFx::Config(double /*fxDurationMs*/, const char* configXml) {
  m_Swaps.clear();
  m_Mutes.clear();
  m_Levels.clear();
  MSXMLWrapper2::CXml xml;
  if (configXml == nullptr || !xml.LoadXml(configXml))
    throw std::runtime_error("CChanSwapFx::Config - No valid config_string");
  MSXMLWrapper2::CXmlNodePtr config = xml.SelectSingleNode("//config[1]");
  if (config == nullptr || config->IsNull()) throw std::runtime_error("CChanSwapFx::Config - No Result from xpath search");
  MSXMLWrapper2::CXmlNodeListPtr children = config->GetChildNodes();
  for (size_t i = 0; children != nullptr && i < children->GetLength(); ++i) {
    MSXMLWrapper2::CXmlNodePtr e = children->GetItem(i);
    const std::string& name = e->GetNodeName();
    const double offset = e->GetChild("offset", true)->GetDoubleValue(0.0);
    if (name == "swap") {
      CSwap s;
      s.durationMs = e->GetChild("duration", true)->GetDoubleValue(0.0);
      s.map = ReadChannelList(e->GetChild("audio_map", true)->GetText(""));
      m_Swaps.emplace(offset, std::move(s));
    } else if (name == "mute") {
      const bool on = e->GetAttributeInt("on", 1) != 0;
      m_Mutes.emplace(offset, CMute{on ? 0 : -60, on ? -60 : 0, e->GetChild("duration", true)->GetDoubleValue(0.0)});
    } else if (name == "level") {
      m_Levels.emplace(offset, e->GetChild("db", true)->GetIntValue(0));
    }
  }
}

void CChanSwapFx::Process(CAudioTarget* target, double positionMs) {
  if (target == nullptr || target->sampleRate == 0) return;
  CAudioTarget& t = *target;
  const double p = positionMs;
  const double dt = 1000.0 / t.sampleRate;
  const double d = p + dt;

  if (!m_Mutes.empty()) {
    auto it = m_Mutes.upper_bound(d);
    if (it != m_Mutes.begin()) {
      const auto& [offset, mute] = *std::prev(it);
      if (d < offset + mute.durationMs) {
        GainRamp(t, mute.startDb, mute.endDb, offset, offset + mute.durationMs, p, dt, m_Gains);
      } else if (mute.endDb != 0) {
        ConstantGain(t, mute.endDb);
        if (mute.endDb < -59) return;
      }
    }
  }

  if (!m_Levels.empty()) {
    const auto next = m_Levels.upper_bound(d);
    const auto prev = next == m_Levels.begin() ? next : std::prev(next);
    if (next != m_Levels.end() && next->second != prev->second) {
      GainRamp(t, prev->second, next->second, prev->first, next->first, p, dt, m_Gains);
    } else if (prev->second != 0) {
      ConstantGain(t, prev->second);
      if (prev->second < -59) return;
    }
  }

  if (m_Swaps.empty() || m_Swaps.begin()->first > d) return;
  auto r = m_Swaps.begin();
  for (auto n = std::next(r); n != m_Swaps.end() && n->first + n->second.durationMs <= d; n = std::next(r)) r = n;
  const auto n = std::next(r);
  if (n != m_Swaps.end() && n->first <= d && d < n->first + n->second.durationMs) {
    CAudioTarget& incoming = m_Incoming;
    incoming = t;
    Map(t, r->second.map, m_Work);
    Map(incoming, n->second.map, m_Work);
    GainRamp(t, 0, -60, 0.0, n->second.durationMs, p - n->first, dt, m_Gains);
    GainRamp(incoming, -60, 0, 0.0, n->second.durationMs, p - n->first, dt, m_Gains);
    t.MixFrom(incoming, incoming._nSamples);
  } else if (d < r->first + r->second.durationMs) {
    CAudioTarget& incoming = m_Incoming;
    incoming = t;
    Map(incoming, r->second.map, m_Work);
    GainRamp(t, 0, -60, 0.0, r->second.durationMs, p - r->first, dt, m_Gains);
    GainRamp(incoming, -60, 0, 0.0, r->second.durationMs, p - r->first, dt, m_Gains);
    t.MixFrom(incoming, t._nSamples);
  } else {
    Map(t, r->second.map, m_Work);
  }
}
