/*
 * Builds the XML event elements that CChanSwapFx::Config reads, as strings that the caller joins
 * and wraps in one config element.
 */
#pragma once
// ChanSwap configuration events as the tests write them.

#include <string>

namespace chanswaptest {

inline std::string Swap(double offset, double duration, const std::string& map) {
  return "<swap><offset>" + std::to_string(offset) + "</offset><duration>" + std::to_string(duration) +
         "</duration><audio_map>" + map + "</audio_map></swap>";
}
// A nonzero on fades from 0 down to -60 dB, and 0 fades from -60 back up to 0.
inline std::string Mute(int on, double offset, double duration) {
  return "<mute on=\"" + std::to_string(on) + "\"><offset>" + std::to_string(offset) + "</offset><duration>" +
         std::to_string(duration) + "</duration></mute>";
}
inline std::string Level(double offset, int db) {
  return "<level><offset>" + std::to_string(offset) + "</offset><db>" + std::to_string(db) + "</db></level>";
}

}  // namespace chanswaptest
