#include "plugins/effects/ChanSwap/ChanSwap.h"

#include <immintrin.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "plugins/effects/ChanLevel/DbTable.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

// A run that holds level b for n samples.
const float* Constant(int b, uint32_t n, std::vector<float>& gains) {
  gains.assign(n, static_cast<float>(chanlevel::DbToGain(b)));
  return gains.data();
}

// Whether all n sample times o0 + i dt (as the lanes compute them, rising
// with i) fall before `span`: the lanes then skip the choice of the end
// level.
bool Within(double o0, double dt, uint32_t n, double span) { return n > 0 && o0 + (n - 1) * dt < span; }
// The choice where it is known to fall on `yes`.
#define QVN_KEEP(no, yes, mask) ((void)(no), (void)(mask), (yes))

// Gain i of a ramp: from ga, h per ms, at o0 + i dt ms from its start; gb
// from `span` on. Each gain is computed from its own time (no running sum to
// wait on, nor to drift): n at a time in double lanes, then one by one.
#define QVN_RAMP_LANES(Set1, Mul, Add, ToDoubles, LessThan, Select, ToFloats, Store, lanes)                   \
  const auto vo0 = Set1(o0), vdt = Set1(dt), vga = Set1(ga), vh = Set1(h), vspan = Set1(span), vend = Set1(gb); \
  const __m128i step = _mm_set1_epi32(lanes);                                                                   \
  for (__m128i index = _mm_set_epi32(3, 2, 1, 0); i + (lanes) <= n; i += (lanes)) {                            \
    const auto o = Add(vo0, Mul(ToDoubles(index), vdt));                                                        \
    Store(g + i, ToFloats(Select(vend, Add(vga, Mul(vh, o)), LessThan(o, vspan))));                             \
    index = _mm_add_epi32(index, step);                                                                         \
  }

// The sample numbers count in 32-bit lanes (no chain of double additions to
// wait on); n is a block's sample count, far below 2^31.
uint32_t RampSse2(float* g, uint32_t n, double ga, double gb, double h, double o0, double dt, double span,
                  bool whole) {
  uint32_t i = 0;
  const auto select = [](__m128d no, __m128d yes, __m128d mask) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
  };
  const auto store = [](float* to, __m128 two) { _mm_storel_pi(reinterpret_cast<__m64*>(to), two); };
  if (whole) {
    QVN_RAMP_LANES(_mm_set1_pd, _mm_mul_pd, _mm_add_pd, _mm_cvtepi32_pd, _mm_cmplt_pd, QVN_KEEP, _mm_cvtpd_ps, store, 2)
  } else {
    QVN_RAMP_LANES(_mm_set1_pd, _mm_mul_pd, _mm_add_pd, _mm_cvtepi32_pd, _mm_cmplt_pd, select, _mm_cvtpd_ps, store, 2)
  }
  return i;
}

#if defined(__x86_64__)
__attribute__((target("avx"))) uint32_t RampAvx(float* g, uint32_t n, double ga, double gb, double h, double o0,
                                                double dt, double span, bool whole) {
  uint32_t i = 0;
#define QVN_AVX_LESS(a, b) _mm256_cmp_pd(a, b, _CMP_LT_OQ)
#define QVN_AVX_SELECT(no, yes, mask) _mm256_or_pd(_mm256_and_pd(mask, yes), _mm256_andnot_pd(mask, no))
  if (whole) {
    QVN_RAMP_LANES(_mm256_set1_pd, _mm256_mul_pd, _mm256_add_pd, _mm256_cvtepi32_pd, QVN_AVX_LESS, QVN_KEEP,
                   _mm256_cvtpd_ps, _mm_storeu_ps, 4)
  } else {
    QVN_RAMP_LANES(_mm256_set1_pd, _mm256_mul_pd, _mm256_add_pd, _mm256_cvtepi32_pd, QVN_AVX_LESS, QVN_AVX_SELECT,
                   _mm256_cvtpd_ps, _mm_storeu_ps, 4)
  }
#undef QVN_AVX_SELECT
#undef QVN_AVX_LESS
  return i;
}
#endif
#undef QVN_RAMP_LANES

// Gains from level a at t0 to level b at t1 for the n samples from time x on,
// one sample every dt; b after t1. False, with gains untouched, when there is
// no span.
bool FillRamp(int a, int b, double t0, double t1, double x, double dt, uint32_t n, std::vector<float>& gains) {
  const double ga = chanlevel::DbToGain(a), gb = chanlevel::DbToGain(b);
  const double span = t1 - t0;
  if (!(span > 0.0)) return false;
  const float end = static_cast<float>(gb);
  const double h = (gb - ga) / span;
  const double o0 = x - t0;
  const bool whole = Within(o0, dt, n, span);
  gains.resize(n);
  float* g = gains.data();
#if defined(__x86_64__)
  static const bool avx = __builtin_cpu_supports("avx");
  uint32_t i = avx ? RampAvx(g, n, ga, gb, h, o0, dt, span, whole) : RampSse2(g, n, ga, gb, h, o0, dt, span, whole);
#else
  uint32_t i = RampSse2(g, n, ga, gb, h, o0, dt, span, whole);
#endif
  for (; i < n; ++i) {
    const double o = o0 + i * dt;
    g[i] = o < span ? static_cast<float>(ga + h * o) : end;
  }
  return true;
}

// Without a span, the run holds b.
const float* Ramp(int a, int b, double t0, double t1, double x, double dt, uint32_t n, std::vector<float>& gains) {
  return FillRamp(a, b, t0, t1, x, dt, n, gains) ? gains.data() : Constant(b, n, gains);
}

// The two runs of a cross-fade `span` ms (> 0) long, from x ms in, one
// sample every dt: `out` falls from 1 to 0 and `in` rises from 0 to 1 (0 and
// 1 from `span` on), each then times the stage runs in their order. They are
// the floats Ramp(0, -60, ...) and Ramp(-60, 0, ...) scaled by the stages
// give, made in one pass: with q = h o, h = 1 / span, those ramps are
// 1 + (-h) o = 1 - q and 0 + h o = 0 + q, exactly.
#define QVN_FADE_LANES(Set1, Mul, Add, Sub, ToDoubles, LessThan, Select, ToFloats, MulFloats, LoadFloats, Store, lanes) \
  const auto vx = Set1(x), vdt = Set1(dt), vh = Set1(h), vspan = Set1(span), vzero = Set1(0.0), vone = Set1(1.0); \
  const __m128i step = _mm_set1_epi32(lanes);                                                                     \
  for (__m128i index = _mm_set_epi32(3, 2, 1, 0); i + (lanes) <= n; i += (lanes)) {                              \
    const auto o = Add(vx, Mul(ToDoubles(index), vdt));                                                          \
    const auto q = Mul(vh, o);                                                                                    \
    auto falling = ToFloats(Select(vzero, Sub(vone, q), LessThan(o, vspan)));                                     \
    auto rising = ToFloats(Select(vone, Add(vzero, q), LessThan(o, vspan)));                                      \
    for (size_t s = 0; s < staged; ++s) {                                                                         \
      const auto g = LoadFloats(stages[s] + i);                                                                   \
      falling = MulFloats(falling, g);                                                                            \
      rising = MulFloats(rising, g);                                                                              \
    }                                                                                                             \
    Store(out + i, falling);                                                                                      \
    Store(in + i, rising);                                                                                        \
    index = _mm_add_epi32(index, step);                                                                           \
  }

uint32_t FadeSse2(float* out, float* in, uint32_t n, double x, double dt, double h, double span,
                  const float* const* stages, size_t staged, bool whole) {
  uint32_t i = 0;
  const auto select = [](__m128d no, __m128d yes, __m128d mask) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
  };
  const auto load = [](const float* from) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(from))); };
  const auto store = [](float* to, __m128 two) { _mm_storel_pi(reinterpret_cast<__m64*>(to), two); };
  if (whole) {
    QVN_FADE_LANES(_mm_set1_pd, _mm_mul_pd, _mm_add_pd, _mm_sub_pd, _mm_cvtepi32_pd, _mm_cmplt_pd, QVN_KEEP,
                   _mm_cvtpd_ps, _mm_mul_ps, load, store, 2)
  } else {
    QVN_FADE_LANES(_mm_set1_pd, _mm_mul_pd, _mm_add_pd, _mm_sub_pd, _mm_cvtepi32_pd, _mm_cmplt_pd, select,
                   _mm_cvtpd_ps, _mm_mul_ps, load, store, 2)
  }
  return i;
}

#if defined(__x86_64__)
__attribute__((target("avx"))) uint32_t FadeAvx(float* out, float* in, uint32_t n, double x, double dt, double h,
                                                double span, const float* const* stages, size_t staged, bool whole) {
  uint32_t i = 0;
#define QVN_AVX_LESS(a, b) _mm256_cmp_pd(a, b, _CMP_LT_OQ)
#define QVN_AVX_SELECT(no, yes, mask) _mm256_or_pd(_mm256_and_pd(mask, yes), _mm256_andnot_pd(mask, no))
  if (whole) {
    QVN_FADE_LANES(_mm256_set1_pd, _mm256_mul_pd, _mm256_add_pd, _mm256_sub_pd, _mm256_cvtepi32_pd, QVN_AVX_LESS,
                   QVN_KEEP, _mm256_cvtpd_ps, _mm_mul_ps, _mm_loadu_ps, _mm_storeu_ps, 4)
  } else {
    QVN_FADE_LANES(_mm256_set1_pd, _mm256_mul_pd, _mm256_add_pd, _mm256_sub_pd, _mm256_cvtepi32_pd, QVN_AVX_LESS,
                   QVN_AVX_SELECT, _mm256_cvtpd_ps, _mm_mul_ps, _mm_loadu_ps, _mm_storeu_ps, 4)
  }
#undef QVN_AVX_SELECT
#undef QVN_AVX_LESS
  return i;
}
#endif
#undef QVN_FADE_LANES
#undef QVN_KEEP

void FillFade(double x, double dt, double span, uint32_t n, const float* const* stages, size_t staged,
              std::vector<float>& outGains, std::vector<float>& inGains) {
  const double h = 1.0 / span;
  outGains.resize(n);
  inGains.resize(n);
  float* out = outGains.data();
  float* in = inGains.data();
#if defined(__x86_64__)
  const bool whole = Within(x, dt, n, span);
  static const bool avx = __builtin_cpu_supports("avx");
  uint32_t i = avx ? FadeAvx(out, in, n, x, dt, h, span, stages, staged, whole)
                   : FadeSse2(out, in, n, x, dt, h, span, stages, staged, whole);
#else
  uint32_t i = FadeSse2(out, in, n, x, dt, h, span, stages, staged, Within(x, dt, n, span));
#endif
  for (; i < n; ++i) {
    const double o = x + i * dt;
    const double q = h * o;
    float falling = o < span ? static_cast<float>(1.0 - q) : 0.0f;
    float rising = o < span ? static_cast<float>(0.0 + q) : 1.0f;
    for (size_t s = 0; s < staged; ++s) {
      falling *= stages[s][i];
      rising *= stages[s][i];
    }
    out[i] = falling;
    in[i] = rising;
  }
}

// Every used channel of t times the run of gains (one run serves all: every
// channel starts at the same time).
void ScaleBlock(CAudioTarget& t, const float* gains) {
  for (uint32_t c = 0; c < t.channelsInUse; ++c)
    if (float* s = t.Channel(c)) chanlevel::Scale(s, t._nSamples, gains);
}

// The channels a mapping leaves in t: one per entry, at most 16 and the
// layout's.
uint32_t MappedCount(const CAudioTarget& t, const std::vector<int32_t>& map) {
  return static_cast<uint32_t>(std::min<size_t>({map.size(), 16, t.layout.GetChannelCount()}));
}

// Whether t can take a mapping where it is: its buffers are exactly the
// mapped channels, read through an identity map, and the list fits them.
bool InPlace(const CAudioTarget& t, const std::vector<int32_t>& map) {
  const uint32_t count = MappedCount(t, map);
  if (count == 0 || count != std::min<size_t>(map.size(), 16) || t._nReservedChannels != count ||
      t.channelMap.size() < count)
    return false;
  for (uint32_t c = 0; c < count; ++c)
    if (t.channelMap[c] != static_cast<int32_t>(c) || t.Channel(c) == nullptr) return false;
  return true;
}

// Output i of t's mapped channels: input map[i] times gains, when the input
// is one of t's channels.
void AddMapped(chanmatrix::CChannelRouter& router, const CAudioTarget& t, const std::vector<int32_t>& map,
               const float* gains) {
  for (uint32_t i = 0; i < MappedCount(t, map); ++i)
    if (map[i] >= 0 && static_cast<uint32_t>(map[i]) < t.channelsInUse)
      router.Add(i, static_cast<uint32_t>(map[i]), gains);
}

// Runs the router on t's channel buffers, which become the used channels.
void Route(chanmatrix::CChannelRouter& router, CAudioTarget& t) {
  float* channels[16];
  const uint32_t count = std::min<uint32_t>(t._nReservedChannels, 16);
  for (uint32_t c = 0; c < count; ++c) channels[c] = t.Channel(c);
  router.Run(channels, count, t._nSamples);
  t.channelsInUse = count;
}

// Runs the router's `outputs` outputs from t's channel buffers into the
// spare block's, which t then takes over (its old buffers become the
// spare's): no channel needs to be set aside. The outputs become t's used
// channels. A routing where each output reads only its own channel, a block
// without samples, or outputs that are not all of t's buffers run in place.
void RouteIntoSpare(chanmatrix::CChannelRouter& router, uint32_t outputs, CAudioTarget& t, CAudioTarget& spare) {
  const uint32_t count = std::min<uint32_t>(t._nReservedChannels, 16);
  if (outputs != count || t._nSamples == 0 || !router.ReadsAcross()) return Route(router, t);
  spare.Allocate(count, t._nSamples);
  if (spare._nReservedChannels != count) return Route(router, t);
  const float* from[16];
  float* to[16];
  for (uint32_t c = 0; c < count; ++c) {
    from[c] = t.Channel(c);
    to[c] = spare.Channel(c);
  }
  router.RunInto(from, count, to, t._nSamples);
  t.SwapBuffers(spare);
  t.channelsInUse = count;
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
  const uint32_t samples = t._nSamples;

  // The mute's and the level's gain runs, in that order. They scale the
  // block now, or, when the mapping rewrites it in place, in that pass.
  const float* stages[2];
  size_t staged = 0;
  const auto scale = [&] {
    for (size_t i = 0; i < staged; ++i) ScaleBlock(t, stages[i]);
  };

  if (!m_Mutes.empty()) {
    auto it = m_Mutes.upper_bound(d);
    if (it != m_Mutes.begin()) {
      const auto& [offset, mute] = *std::prev(it);
      if (d < offset + mute.durationMs) {
        stages[staged++] = Ramp(mute.startDb, mute.endDb, offset, offset + mute.durationMs, p, dt, samples, m_MuteGains);
      } else if (mute.endDb != 0) {
        stages[staged++] = Constant(mute.endDb, samples, m_MuteGains);
        if (mute.endDb < -59) return scale();
      }
    }
  }

  if (!m_Levels.empty()) {
    const auto next = m_Levels.upper_bound(d);
    const auto prev = next == m_Levels.begin() ? next : std::prev(next);
    if (next != m_Levels.end() && next->second != prev->second) {
      stages[staged++] = Ramp(prev->second, next->second, prev->first, next->first, p, dt, samples, m_LevelGains);
    } else if (prev->second != 0) {
      stages[staged++] = Constant(prev->second, samples, m_LevelGains);
      if (prev->second < -59) return scale();
    }
  }

  if (m_Swaps.empty() || m_Swaps.begin()->first > d) return scale();
  auto r = m_Swaps.begin();
  for (auto n = std::next(r); n != m_Swaps.end() && n->first + n->second.durationMs <= d; n = std::next(r)) r = n;
  const auto n = std::next(r);
  const std::vector<int32_t>& from = r->second.map;
  // A block of the mapped channels' buffers is routed, in one pass with the
  // gains, into spare buffers that it then takes over; any other goes
  // through copies of it.
  const bool inPlace = InPlace(t, from);
  const auto route = [&](uint32_t outputs) {
    m_Router.Reset(outputs);
    for (size_t i = 0; i < staged; ++i) m_Router.AddBlockGains(stages[i]);
  };
  // A cross-fade's falling and rising runs, `span` ms long and x ms in,
  // with the stages' gains folded in: each term then reads one run (the
  // product rounds once more, within a float step).
  const auto fade = [&](double x, double span) {
    FillFade(x, dt, span, samples, stages, staged, m_Gains, m_GainsIn);
    return std::pair<const float*, const float*>(m_Gains.data(), m_GainsIn.data());
  };
  if (n != m_Swaps.end() && n->first <= d && d < n->first + n->second.durationMs) {
    const std::vector<int32_t>& to = n->second.map;
    const double x = p - n->first, span = n->second.durationMs;
    if (inPlace && t.sourceChannelSelection == 0 && MappedCount(t, to) == MappedCount(t, from) && InPlace(t, to)) {
      const auto [out, in] = fade(x, span);
      const uint32_t outputs = MappedCount(t, from);
      m_Router.Reset(outputs);
      AddMapped(m_Router, t, from, out);
      AddMapped(m_Router, t, to, in);
      return RouteIntoSpare(m_Router, outputs, t, m_Spare);
    }
    scale();
    CAudioTarget& incoming = m_Incoming;
    incoming = t;
    Map(t, from, m_Work);
    Map(incoming, to, m_Work);
    ScaleBlock(t, Ramp(0, -60, 0.0, span, x, dt, samples, m_Gains));
    ScaleBlock(incoming, Ramp(-60, 0, 0.0, span, x, dt, samples, m_Gains));
    t.MixFrom(incoming, incoming._nSamples);
  } else if (d < r->first + r->second.durationMs) {
    const double x = p - r->first, span = r->second.durationMs;
    if (inPlace && t.sourceChannelSelection == 0 && MappedCount(t, from) == t.channelsInUse) {
      const auto [out, in] = fade(x, span);
      const uint32_t outputs = t.channelsInUse;
      m_Router.Reset(outputs);
      for (uint32_t c = 0; c < outputs; ++c) m_Router.Add(c, c, out);
      AddMapped(m_Router, t, from, in);
      return RouteIntoSpare(m_Router, outputs, t, m_Spare);
    }
    scale();
    CAudioTarget& incoming = m_Incoming;
    incoming = t;
    Map(incoming, from, m_Work);
    ScaleBlock(t, Ramp(0, -60, 0.0, span, x, dt, samples, m_Gains));
    ScaleBlock(incoming, Ramp(-60, 0, 0.0, span, x, dt, samples, m_Gains));
    t.MixFrom(incoming, t._nSamples);
  } else if (inPlace) {
    const uint32_t outputs = MappedCount(t, from);
    route(outputs);
    AddMapped(m_Router, t, from, nullptr);
    RouteIntoSpare(m_Router, outputs, t, m_Spare);
  } else {
    scale();
    Map(t, from, m_Work);
  }
}
