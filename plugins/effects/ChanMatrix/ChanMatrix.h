#pragma once

// Audio channel matrix: every one of 16 output channels is the sum of the
// input channels connected to it.

#include <cstdint>
#include <map>
#include <string>

#include "plugins/effects/ChanMatrix/ChannelRouter.h"
#include "plugins/effects/fxframe/FxConfigBox.h"
#include "plugins/effects/fxframe/FxContract.h"

class CChanMatrixData : public IFXProxyData {
 public:
  // Output channel to input channel; equal outputs keep their order, and a
  // pair listed twice counts twice. Default: 0 from 0, 1 from 1.
  std::multimap<int32_t, int32_t> connections{{0, 0}, {1, 1}};

  bool operator==(const CChanMatrixData&) const = default;
};

class CChanMatrixConfig : public CFXConfigProxy<CChanMatrixData> {
 public:
  void Reset() override;
  // Empties the list first; a connect with one of in/out routes that channel
  // to itself, one with neither is skipped.
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;
};

class CChanMatrix_586 : public IMMEAudioFx {
 public:
  static constexpr uint32_t kOutputs = 16;

  CChanMatrix_586() = default;
  CChanMatrix_586(const CChanMatrix_586&) = delete;
  CChanMatrix_586& operator=(const CChanMatrix_586&) = delete;

  void SelfDelete() override { delete this; }
  void Config(double fxDurationMs, const char* configXml) override;
  // The block leaves with 16 channels in 8 stereo pairs; connections outside
  // them or the input's channels are skipped.
  void Process(CAudioTarget* target, double positionMs) override;
  virtual ~CChanMatrix_586() = default;

  const CChanMatrixConfig& GetConfig() const { return m_Config; }

 private:
  // Whether the block's 16 channel buffers, read through an identity map,
  // can take the outputs where they are.
  static bool InPlace(const CAudioTarget& target);

  CChanMatrixConfig m_Config;
  CAudioLayout m_Pairs;  // the outputs' 8 stereo pairs
  chanmatrix::CChannelRouter m_Router;
  CAudioTarget m_Work;  // kept from block to block
};

// The dialog's model: a 2 x 2 grid of check boxes, rows inputs 0 and 1,
// columns outputs 0 and 1 (21001: 0 from 0, 21002: 1 from 0, 21003: 0 from 1,
// 21004: 1 from 1). A click rebuilds the list from the grid, which drops
// every connection of another channel, and posts 1281.
class CChanMatrixConfigBox
    : public fxframe::TFxConfigBox<IMMEAudioFxConfigBox, CChanMatrixConfig, kTransitionFxChangedMessage> {
 public:
  static constexpr int kFirstCheck = 21001;

  void SetConfigString(const char* configXml) override;
  void Click(int id);
  void Ok() { PostChanged(); }
  bool Checked(int id) const { return m_Checks[id - kFirstCheck] != 0; }

 private:
  void ControlsFromData();
  void DataFromControls();

  int m_Checks[4] = {0, 0, 0, 0};
  bool m_bEditing = false;
};
