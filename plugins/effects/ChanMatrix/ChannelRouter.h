#pragma once

// Rewrites the channels of a block in place, each output channel the sum of
// terms read from the block as it was before the call: a source channel
// times the block-wide gain runs, then times the term's own gain run. A
// channel is saved aside only when an output would overwrite it while
// another output still has to read it (one channel per cycle of a
// permutation), so a routing costs about one pass over the samples it
// writes. Products and sums round as the same steps done one after the other
// on whole channels would.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace chanmatrix {

class CChannelRouter {
 public:
  struct CTerm {
    uint32_t source;
    const float* gains;
  };

  // Starts a routing of `outputs` channels, every one silent until given a
  // term, with no block-wide gains.
  void Reset(uint32_t outputs);
  // Every source sample k is first multiplied by gains[k], in the order the
  // runs were added: as if the whole block had been scaled by them before.
  void AddBlockGains(const float* gains);
  // Adds source channel `source` (then times gains[k] at sample k when gains
  // is not null) to output `output`; terms add up in the order given.
  void Add(uint32_t output, uint32_t source, const float* gains = nullptr);
  // Writes the outputs into channels[0 .. outputs - 1], `samples` each;
  // every source must be below `channelCount` and every buffer distinct.
  void Run(float* const* channels, uint32_t channelCount, uint32_t samples);
  // Whether an output reads a channel other than its own (else Run needs no
  // other buffers at all).
  bool ReadsAcross() const;
  // The same outputs written into outputs[0 .. outputs - 1] instead, read
  // from sources[0 .. sourceCount - 1]: no output buffer may be a source,
  // so nothing is set aside. The products and sums are Run's.
  void RunInto(const float* const* sources, uint32_t sourceCount, float* const* outputs, uint32_t samples);

 private:
  void Write(float* to, const std::vector<CTerm>& terms, uint32_t samples) const;
  // Samples k .. samples - 1 of an output, term by term.
  void Rest(float* to, const std::vector<CTerm>& terms, size_t k, uint32_t samples) const;

  std::vector<std::vector<CTerm>> m_Terms;  // per output; kept for their capacity
  std::vector<const float*> m_BlockGains;
  uint32_t m_Outputs = 0;
  std::vector<const float*> m_From;  // where each channel's first samples are now
  std::vector<uint32_t> m_Readers;   // per output channel: other outputs still to read it
  std::vector<bool> m_Done;
  std::vector<float> m_Saved;
};

}  // namespace chanmatrix
