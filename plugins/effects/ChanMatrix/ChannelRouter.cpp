#include "plugins/effects/ChanMatrix/ChannelRouter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace chanmatrix {

namespace {

using V4 = float __attribute__((vector_size(16)));
using V8 = float __attribute__((vector_size(32)));

// The common routings (an output fed once or twice, a cross-fade, each after
// up to two block-wide gains) run in kernels unrolled for their shape.
constexpr size_t kFixedTerms = 2;
constexpr size_t kFixedGains = 3;

struct CPlan {
  size_t terms = 0;
  size_t gains = 0;  // multipliers of every term
  const float* from[kFixedTerms] = {};
  const float* gain[kFixedTerms][kFixedGains] = {};
};

template <class V>
[[gnu::always_inline]] inline void Load(V& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}

// Samples up to the last whole vector; returns how many. The plan's pointers
// are copied first: the stores could otherwise alias them.
template <class V, size_t T, size_t M>
[[gnu::always_inline]] inline size_t Fixed(float* to, const CPlan& plan, size_t samples) {
  constexpr size_t kLanes = sizeof(V) / sizeof(float);
  const float* from[T];
  const float* gain[T][M > 0 ? M : 1];
  for (size_t j = 0; j < T; ++j) {
    from[j] = plan.from[j];
    for (size_t m = 0; m < M; ++m) gain[j][m] = plan.gain[j][m];
  }
  const auto term = [&](V& v, size_t j, size_t k) {
    Load(v, from[j] + k);
    for (size_t m = 0; m < M; ++m) {
      V g;
      Load(g, gain[j][m] + k);
      v *= g;
    }
  };
  size_t k = 0;
  for (; k + kLanes <= samples; k += kLanes) {
    V sum;
    term(sum, 0, k);
    if constexpr (T == 2) {
      V v;
      term(v, 1, k);
      sum += v;
    }
    std::memcpy(to + k, &sum, sizeof sum);
  }
  return k;
}

template <class V>
[[gnu::always_inline]] inline size_t Vectors(float* to, const CPlan& plan, size_t samples) {
  switch (plan.terms * 8 + plan.gains) {
    case 8: return Fixed<V, 1, 0>(to, plan, samples);
    case 9: return Fixed<V, 1, 1>(to, plan, samples);
    case 10: return Fixed<V, 1, 2>(to, plan, samples);
    case 11: return Fixed<V, 1, 3>(to, plan, samples);
    case 16: return Fixed<V, 2, 0>(to, plan, samples);
    case 17: return Fixed<V, 2, 1>(to, plan, samples);
    case 18: return Fixed<V, 2, 2>(to, plan, samples);
    case 19: return Fixed<V, 2, 3>(to, plan, samples);
    default: return 0;
  }
}

// A group of outputs of one shape whose terms read the same gain runs (a
// cross-fade's outputs): each gain vector is loaded once for all of them.
// Every output's products and sums are Fixed's.
constexpr size_t kGroup = 4;

template <class V, size_t T, size_t M>
[[gnu::always_inline]] inline size_t FixedGroup(float* const* to, const CPlan* plans, size_t samples) {
  constexpr size_t kLanes = sizeof(V) / sizeof(float);
  constexpr size_t kGains = M > 0 ? M : 1;
  const float* from[kGroup][T];
  const float* gain[T][kGains];
  float* out[kGroup];
  for (size_t i = 0; i < kGroup; ++i) {
    out[i] = to[i];
    for (size_t j = 0; j < T; ++j) from[i][j] = plans[i].from[j];
  }
  for (size_t j = 0; j < T; ++j)
    for (size_t m = 0; m < M; ++m) gain[j][m] = plans[0].gain[j][m];
  size_t k = 0;
  for (; k + kLanes <= samples; k += kLanes) {
    V g[T][kGains];
    for (size_t j = 0; j < T; ++j)
      for (size_t m = 0; m < M; ++m) Load(g[j][m], gain[j][m] + k);
    // Each output's sum is stored before the next one is read (outputs are
    // no sources), whole: kept in registers by unrolling.
#pragma GCC unroll 4
    for (size_t i = 0; i < kGroup; ++i) {
      V sum;
      Load(sum, from[i][0] + k);
      for (size_t m = 0; m < M; ++m) sum *= g[0][m];
      if constexpr (T == 2) {
        V v;
        Load(v, from[i][1] + k);
        for (size_t m = 0; m < M; ++m) v *= g[1][m];
        sum += v;
      }
      std::memcpy(out[i] + k, &sum, sizeof sum);
    }
  }
  return k;
}

template <class V>
[[gnu::always_inline]] inline size_t GroupVectors(float* const* to, const CPlan* plans, size_t samples) {
  switch (plans[0].terms * 8 + plans[0].gains) {
    case 8: return FixedGroup<V, 1, 0>(to, plans, samples);
    case 9: return FixedGroup<V, 1, 1>(to, plans, samples);
    case 10: return FixedGroup<V, 1, 2>(to, plans, samples);
    case 11: return FixedGroup<V, 1, 3>(to, plans, samples);
    case 16: return FixedGroup<V, 2, 0>(to, plans, samples);
    case 17: return FixedGroup<V, 2, 1>(to, plans, samples);
    case 18: return FixedGroup<V, 2, 2>(to, plans, samples);
    case 19: return FixedGroup<V, 2, 3>(to, plans, samples);
    default: return 0;
  }
}

size_t VectorsSse(float* to, const CPlan& plan, size_t samples) { return Vectors<V4>(to, plan, samples); }
size_t GroupVectorsSse(float* const* to, const CPlan* plans, size_t samples) {
  return GroupVectors<V4>(to, plans, samples);
}

#if defined(__x86_64__)
// The same operations on eight lanes, for processors with AVX (chosen at run
// time): the routings are bound by their stores.
__attribute__((target("avx"))) size_t VectorsAvx(float* to, const CPlan& plan, size_t samples) {
  return Vectors<V8>(to, plan, samples);
}
__attribute__((target("avx"))) size_t GroupVectorsAvx(float* const* to, const CPlan* plans, size_t samples) {
  return GroupVectors<V8>(to, plans, samples);
}
bool HasAvx() {
  static const bool has = __builtin_cpu_supports("avx");
  return has;
}
#endif

size_t RunVectors(float* to, const CPlan& plan, size_t samples) {
#if defined(__x86_64__)
  return HasAvx() ? VectorsAvx(to, plan, samples) : VectorsSse(to, plan, samples);
#else
  return VectorsSse(to, plan, samples);
#endif
}

size_t RunGroupVectors(float* const* to, const CPlan* plans, size_t samples) {
#if defined(__x86_64__)
  return HasAvx() ? GroupVectorsAvx(to, plans, samples) : GroupVectorsSse(to, plans, samples);
#else
  return GroupVectorsSse(to, plans, samples);
#endif
}

// Whether an output's terms have a fixed kernel (all with a gain run of
// their own or none, at most kFixedTerms, at most kFixedGains multipliers);
// plan then holds its pointers.
bool MakePlan(const std::vector<CChannelRouter::CTerm>& terms, const std::vector<const float*>& from,
              const std::vector<const float*>& blockGains, CPlan& plan) {
  if (terms.empty() || terms.size() > kFixedTerms) return false;
  bool uniform = true;
  for (const CChannelRouter::CTerm& t : terms) uniform &= (t.gains != nullptr) == (terms[0].gains != nullptr);
  const size_t gains = blockGains.size() + (terms[0].gains != nullptr ? 1 : 0);
  if (!uniform || gains > kFixedGains) return false;
  plan = CPlan{};
  plan.terms = terms.size();
  plan.gains = gains;
  for (size_t j = 0; j < terms.size(); ++j) {
    plan.from[j] = from[terms[j].source];
    for (size_t m = 0; m < blockGains.size(); ++m) plan.gain[j][m] = blockGains[m];
    if (terms[j].gains != nullptr) plan.gain[j][blockGains.size()] = terms[j].gains;
  }
  return true;
}

// Whether two plans have one shape and read the same gain runs.
bool SameGains(const CPlan& a, const CPlan& b) {
  if (a.terms != b.terms || a.gains != b.gains) return false;
  for (size_t j = 0; j < a.terms; ++j)
    for (size_t m = 0; m < a.gains; ++m)
      if (a.gain[j][m] != b.gain[j][m]) return false;
  return true;
}

}  // namespace

void CChannelRouter::Reset(uint32_t outputs) {
  if (m_Terms.size() < outputs) m_Terms.resize(outputs);
  for (uint32_t o = 0; o < outputs; ++o) m_Terms[o].clear();
  m_Outputs = outputs;
  m_BlockGains.clear();
}

void CChannelRouter::AddBlockGains(const float* gains) {
  if (gains != nullptr) m_BlockGains.push_back(gains);
}

void CChannelRouter::Add(uint32_t output, uint32_t source, const float* gains) {
  if (output < m_Outputs) m_Terms[output].push_back(CTerm{source, gains});
}

void CChannelRouter::Write(float* to, const std::vector<CTerm>& terms, uint32_t samples) const {
  if (terms.empty()) {
    std::fill_n(to, samples, 0.0f);
    return;
  }
  if (terms.size() == 1 && terms[0].gains == nullptr && m_BlockGains.empty()) {
    const float* from = m_From[terms[0].source];
    if (from != to) std::copy_n(from, samples, to);
    return;
  }
  // Every term of a group of samples is read before the group is stored, so
  // an output may read its own channel.
  CPlan plan;
  const size_t k = MakePlan(terms, m_From, m_BlockGains, plan) ? RunVectors(to, plan, samples) : 0;
  Rest(to, terms, k, samples);
}

void CChannelRouter::Rest(float* to, const std::vector<CTerm>& terms, size_t k, uint32_t samples) const {
  // Any other shape, and the samples after the last whole vector.
  auto term = [&](const CTerm& t, auto lanes, size_t i) {
    using L = decltype(lanes);
    L v;
    Load(v, m_From[t.source] + i);
    for (const float* g : m_BlockGains) {
      L x;
      Load(x, g + i);
      v *= x;
    }
    if (t.gains != nullptr) {
      L x;
      Load(x, t.gains + i);
      v *= x;
    }
    return v;
  };
  for (; k + 4 <= samples; k += 4) {
    V4 sum = term(terms[0], V4{}, k);
    for (size_t j = 1; j < terms.size(); ++j) sum += term(terms[j], V4{}, k);
    std::memcpy(to + k, &sum, sizeof sum);
  }
  for (; k < samples; ++k) {
    float sum = term(terms[0], 0.0f, k);
    for (size_t j = 1; j < terms.size(); ++j) sum += term(terms[j], 0.0f, k);
    to[k] = sum;
  }
}

void CChannelRouter::Run(float* const* channels, uint32_t channelCount, uint32_t samples) {
  const uint32_t n = std::min(m_Outputs, channelCount);
  m_From.assign(channels, channels + channelCount);
  m_Readers.assign(n, 0);
  m_Done.assign(n, false);
  for (uint32_t o = 0; o < n; ++o)
    for (const CTerm& t : m_Terms[o])
      if (t.source < n && t.source != o) ++m_Readers[t.source];
  if (m_Saved.size() < static_cast<size_t>(n) * samples) m_Saved.resize(static_cast<size_t>(n) * samples);
  uint32_t saved = 0;
  for (uint32_t left = n; left > 0;) {
    bool wrote = false;
    for (uint32_t o = 0; o < n; ++o) {
      if (m_Done[o] || m_Readers[o] != 0) continue;
      Write(channels[o], m_Terms[o], samples);
      m_Done[o] = true;
      --left;
      wrote = true;
      for (const CTerm& t : m_Terms[o])
        if (t.source < n && t.source != o && m_Readers[t.source] > 0) --m_Readers[t.source];
    }
    if (wrote || left == 0) continue;
    // Every output left overwrites a channel another one still reads (a
    // cycle): set the first one's samples aside and read them from there.
    uint32_t o = 0;
    while (m_Done[o]) ++o;
    float* aside = m_Saved.data() + static_cast<size_t>(saved++) * samples;
    std::copy_n(channels[o], samples, aside);
    m_From[o] = aside;
    m_Readers[o] = 0;
  }
}

bool CChannelRouter::ReadsAcross() const {
  for (uint32_t o = 0; o < m_Outputs; ++o)
    for (const CTerm& t : m_Terms[o])
      if (t.source != o) return true;
  return false;
}

void CChannelRouter::RunInto(const float* const* sources, uint32_t sourceCount, float* const* outputs,
                             uint32_t samples) {
  m_From.assign(sources, sources + sourceCount);
  for (uint32_t o = 0; o < m_Outputs;) {
    CPlan plans[kGroup];
    size_t g = 0;
    while (g < kGroup && o + g < m_Outputs && MakePlan(m_Terms[o + g], m_From, m_BlockGains, plans[g]) &&
           SameGains(plans[g], plans[0]))
      ++g;
    if (g < kGroup) {
      Write(outputs[o], m_Terms[o], samples);
      ++o;
      continue;
    }
    const size_t k = RunGroupVectors(outputs + o, plans, samples);
    for (size_t i = 0; i < kGroup; ++i) Rest(outputs[o + i], m_Terms[o + i], k, samples);
    o += kGroup;
  }
}

}  // namespace chanmatrix
