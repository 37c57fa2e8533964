#pragma once

// Audio channel swap: a timeline of channel re-mappings cross-faded from the
// previous mapping, mute and un-mute fades, and a level envelope, each event
// at an offset on the effect's time axis.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugins/effects/ChanMatrix/ChannelRouter.h"
#include "plugins/effects/fxframe/FxContract.h"

// The numbers of a channel list: characters other than digits, blanks and
// '-' count as blanks; what does not read as a number is skipped.
std::vector<int32_t> ReadChannelList(const std::string& text);

class CChanSwapFx : public IMMEAudioFx {
 public:
  struct CSwap {
    double durationMs = 0.0;
    std::vector<int32_t> map;  // entry i: the input channel of output i
  };
  struct CMute {
    int32_t startDb = 0;
    int32_t endDb = -60;
    double durationMs = 0.0;
  };

  CChanSwapFx() = default;
  CChanSwapFx(const CChanSwapFx&) = delete;
  CChanSwapFx& operator=(const CChanSwapFx&) = delete;

  void SelfDelete() override { delete this; }
  // Replaces the three lists (an event at an offset already read is
  // dropped); throws for text that is no XML or has no config element, the
  // lists then empty.
  void Config(double fxDurationMs, const char* configXml) override;
  // Mute, then level, then swap; a stage that silences the block for good
  // ends the call. A block without a sample rate is left.
  void Process(CAudioTarget* target, double positionMs) override;
  virtual ~CChanSwapFx() = default;

  const std::map<double, CSwap>& Swaps() const { return m_Swaps; }
  const std::map<double, CMute>& Mutes() const { return m_Mutes; }
  const std::map<double, int32_t>& Levels() const { return m_Levels; }

 private:
  std::map<double, CSwap> m_Swaps;
  std::map<double, CMute> m_Mutes;
  std::map<double, int32_t> m_Levels;
  // Work blocks, gain runs and the router kept from call to call.
  CAudioTarget m_Work;
  CAudioTarget m_Incoming;
  CAudioTarget m_Spare;  // buffers a routed block is written into, then swapped in
  std::vector<float> m_MuteGains;
  std::vector<float> m_LevelGains;
  std::vector<float> m_Gains;  // a cross-fade's outgoing mapping
  std::vector<float> m_GainsIn;
  chanmatrix::CChannelRouter m_Router;
};
