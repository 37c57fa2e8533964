#pragma once

// The key-mix effect: lays the pictures of a key-mix file over the video
// through their alpha keys, field after field, looping the file, with an
// optional fade-in and fade-out; its parameters, its windowless dialog and
// the library's process-wide cache of loaded key-mix data.

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/processors/ImageProcessor.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/Keyblend/KeyMixCache.h"
#include "plugins/effects/fxframe/FxConfigBox.h"
#include "plugins/effects/fxframe/FxContract.h"

class CKeyblendData : public IFXProxyData {
 public:
  std::string filename;
  int32_t fadeenable = 0;
  int32_t fadein = 0;   // frames
  int32_t fadeout = 0;  // frames

  bool operator==(const CKeyblendData&) const = default;
};

class CKeyblendConfig : public CFXConfigProxy<CKeyblendData> {
 public:
  void Reset() override;
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;
};

// The library's cache of key-mix data (one per process).
using CKeyblendMap = keymix::TKeyMixCache<KMDatas>;
CKeyblendMap& KeyblendMap();
// Drops the entries no effect holds any more.
void ClearKeyblendMap(CKeyblendMap& map);
// The library's flush: ClearKeyblendMap between its two log lines.
void FlushKeyblendCache();

class CKeyblend_586 : public IMMEVideoFx {
 public:
  CKeyblend_586() = default;
  CKeyblend_586(const CKeyblend_586&) = delete;
  CKeyblend_586& operator=(const CKeyblend_586&) = delete;

  void SelfDelete() override { delete this; }
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CKeyblend_586();

  // Throws when the effect cannot key that picture.
  void Check(const CYUVFrame& picture) const;
  // 0 to 255 at a position in ms.
  int GetFadeOpacity(double positionMs) const;

  // With the cache lock held: the first entry of that name and layout whose
  // field 0 is width x height (0 matches any), or null.
  static std::shared_ptr<KMDatas> FindInCache(const std::string& fileName, unsigned int width, unsigned int height,
                                              uint32_t layout = 0x56555959u);
  // With the cache lock held: the file read in that layout, resized when
  // width and height are both given, and cached.
  static std::shared_ptr<KMDatas> LoadIntoCache(const std::string& fileName, unsigned int width, unsigned int height,
                                                VrkTbx::VideoSystem videoSystem, uint32_t layout = 0x56555959u);

  const CKeyblendConfig& GetConfig() const { return m_Config; }
  const std::shared_ptr<KMDatas>& Datas(uint32_t layout) const;

 private:
  std::shared_ptr<KMDatas> Take(uint32_t layout);

  CKeyblendConfig m_Config;
  std::shared_ptr<KMDatas> m_pYYUV;
  std::shared_ptr<KMDatas> m_pYUY2;
  double m_dDurationMs = 0.0;
  VrkTbx::VideoSystem m_VideoSystem = VrkTbx::VideoSystem(0);
  int m_nWidth = 0;
  int m_nHeight = 0;
  CImageProcessor m_Processor;
};

// The dialog: the controls' values ("Fades", "In", "Out", "Link") are kept
// beside the parameters and exchanged by the messages the dialog answers
// (1025 with 1: controls to parameters, 0: parameters to controls; 1026:
// enabling); the control operations do what clicking and typing do, and a
// change of the fades or Enter posts 1280 to the host. On a window host the
// values are the window's controls (KeyblendView.h).
class CKeyblendConfigBox
    : public fxframe::TFxWindowedBox<IMMEVideoFxConfigBox, CKeyblendConfig, kVideoFxChangedMessage> {
 public:
  static constexpr unsigned kEnableMessage = 1026;
  struct CControls {
    bool fades = false;
    int in = 0;
    int out = 0;
    bool link = true;
    bool inOutLinkEnabled = false;
  };

  HWND InitConfigBox(HWND parent) override;
  void SetConfigString(const char* configXml) override;
  std::string GetConfigString() override;

  // The dialog's message handler.
  void SendMessage(unsigned message, int wParam);
  void ClickFades(bool checked);
  void ClickLink(bool checked);
  void ChangeIn(int frames);
  void ChangeOut(int frames);
  void Ok() { PostChanged(); }
  void Cancel() {}

  const CControls& Controls() const { return m_Controls; }

 protected:
  const fxframe::FxDialogTemplate& DialogTemplate() const override;
  void OnFxEvent(HWND window, const fxframe::FxEvent& event) override;

 private:
  CControls m_Controls;
  bool m_bConfigSet = false;
};
