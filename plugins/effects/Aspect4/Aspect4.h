#pragma once

// The aspect-ratio converter with four conversions: pan-scan bands and
// windows stretched by the resizer's tent filter, letterbox and pillarbox
// with bars of luma 22, and the new aspect mark on the picture.

#include <cstdint>
#include <string>

#include "plugins/effects/fxframe/FxConfigBox.h"
#include "plugins/effects/fxframe/FxContract.h"

class CAspect4Data : public IFXProxyData {
 public:
  int32_t cvt = 0;      // 0 4:3->16:9 PS, 1 16:9->4:3 LB, 2 16:9->4:3 PS, 3 4:3->16:9 LB
  int32_t voffs = 36;   // band top in rows of a 288-row picture
  int32_t hoffs = 90;   // window left in pixels of a 720-pixel row
  int32_t gui_no_cvt_chng = 0;

  bool operator==(const CAspect4Data&) const = default;
};

// The reader and writer shared by both converters' records (the field names
// and the writer are theirs alike; the defaults and texts are each one's).
namespace aspectxml {
struct CAspectFields {
  int32_t* cvt;
  int32_t* voffs;
  int32_t* hoffs;
  int32_t* gui_no_cvt_chng;
};
struct CAspectDefaults {
  int32_t cvt, voffs, hoffs, gui_no_cvt_chng;
};
// Throws "<owner>::::ReadFromXML - No valid config_string" or "... - No
// Result from xpath search"; a missing or empty child gives its default,
// text reads as atoi reads it.
void Read(const char* configXml, const CAspectFields& fields, const CAspectDefaults& defaults, const char* owner);
// config: gui_no_cvt_chng, cvt, then voffs (cvt 0) or hoffs (cvt 2).
std::string Save(int32_t cvt, int32_t voffs, int32_t hoffs, int32_t gui_no_cvt_chng);
}  // namespace aspectxml

// The proxy of either converter's record; Owner names it in the texts.
template <class Data, const char* Owner>
class TAspectConfig : public CFXConfigProxy<Data> {
 public:
  void Reset() override { this->m_Data = Data(); }
  void ReadFromXML(const char* configXml) override {
    Reset();
    const Data d;
    Data& m = this->m_Data;
    aspectxml::Read(configXml, {&m.cvt, &m.voffs, &m.hoffs, &m.gui_no_cvt_chng},
                    {d.cvt, d.voffs, d.hoffs, d.gui_no_cvt_chng}, Owner);
  }
  std::string SaveToXML() const override {
    const Data& m = this->m_Data;
    return aspectxml::Save(m.cvt, m.voffs, m.hoffs, m.gui_no_cvt_chng);
  }
};

inline constexpr char kAspect4ConfigName[] = "CAspect4Config";
class CAspect4Config : public TAspectConfig<CAspect4Data, kAspect4ConfigName> {};

// The rectangles of one conversion of a W x H picture.
struct CAspect4Geometry {
  struct CRect {
    uint32_t x = 0, y = 0, w = 0, h = 0;  // all 0: the whole picture
    bool operator==(const CRect&) const = default;
  };
  bool convert = false;  // false: cvt unknown, the picture stays
  CRect source;
  CRect target;
  int newHeight = 0;     // the picture's new height (cvt 1), else 0
  bool bars = false;     // the target is filled with the bar colour first
  uint8_t mark = 0;      // the aspect code afterwards
};

class CAspect4_586 : public IMMEVideoFx {
 public:
  CAspect4_586() = default;
  CAspect4_586(const CAspect4_586&) = delete;
  CAspect4_586& operator=(const CAspect4_586&) = delete;

  void SelfDelete() override { delete this; }
  // Reads the parameters; the other arguments are not used.
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // Converts 'YYUV' and 'YUY2' pictures in place and marks them; throws for
  // other layouts and when the resize fails (the picture and its mark are
  // then as they were).
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CAspect4_586() = default;

  static CAspect4Geometry GeometryOf(const CAspect4Data& data, int width, int height);

  CAspect4Config& GetConfig() { return m_Config; }

 private:
  CAspect4Config m_Config;
};

// The dialog's controls.
enum EAspectControl : unsigned {
  kAspectButton0 = 21000,  // cvt 0
  kAspectButton1 = 21001,  // cvt 1
  kAspectButton2 = 21002,  // cvt 2
  kAspectVSlider = 21003,
  kAspectVGroup = 21004,
  kAspectHGroup = 21005,
  kAspectHSlider = 21006,
  kAspectButton3 = 21007,  // cvt 3
};

// The slider ranges of both converters' dialogs (a scroll outside them
// cannot happen on a real slider).
struct CAspectSlider {
  int min = 0, max = 0, line = 0, page = 0, tick = 0;
};
inline constexpr CAspectSlider kAspectVSliderSetup{0, 72, 1, 18, 18};
inline constexpr CAspectSlider kAspectHSliderSetup{0, 180, 1, 45, 45};

namespace aspectview {
// Ranges, steps and ticks of both trackbars.
void SetUpSliders(fxframe::IFxWindowHost& host, HWND window);
}  // namespace aspectview

// What both converters' boxes do with a window: the trackbars are set up on
// the first exchange after the window is made, which shows the record and
// then updates the controls.
template <class Config>
class TAspectWindowedBox : public fxframe::TFxWindowedBox<IMMEVideoFxConfigBox, Config, kVideoFxChangedMessage> {
  using Base = fxframe::TFxWindowedBox<IMMEVideoFxConfigBox, Config, kVideoFxChangedMessage>;

 public:
  HWND InitConfigBox(HWND parent) override {
    m_bSliderSetUp = false;
    return Base::InitConfigBox(parent);
  }
  virtual void UpdateControls() = 0;
  virtual void ClickConversion(int cvt) = 0;
  virtual void Confirm() = 0;

 protected:
  // The window's controls and the record (read: controls to record).
  virtual void Exchange(bool read) = 0;
  virtual bool IsConversionButton(int id) const = 0;
  // Whether the box handles a move of that trackbar; Scrolled runs with the
  // controls read, and the record is written back after it.
  virtual bool HandlesScroll(bool /*vertical*/) const { return true; }
  virtual void Scrolled() = 0;

  void OnWindowCreated() override {
    Exchange(false);
    UpdateControls();
  }
  void OnFxEvent(HWND /*window*/, const fxframe::FxEvent& event) override {
    using fxframe::FxEventKind;
    switch (event.kind) {
      case FxEventKind::Command:
        if (!IsConversionButton(event.id)) break;
        Exchange(true);
        ClickConversion(this->m_Config.GetData()->cvt);
        break;
      case FxEventKind::VScroll:
      case FxEventKind::HScroll:
        if (!HandlesScroll(event.kind == FxEventKind::VScroll)) break;
        Exchange(true);
        Scrolled();
        Exchange(false);
        break;
      case FxEventKind::Ok:
        Exchange(true);
        Confirm();
        break;
      case FxEventKind::Message:
        if (event.message == kDataExchangeMessage) Exchange(event.wParam == 1);
        break;
      default:  // Escape: the dialog stays
        break;
    }
  }
  // True when a window's controls are to be exchanged with a bound record;
  // the trackbars are set up first.
  bool PrepareExchange(bool bound) {
    if (!this->HasWindow()) return false;
    if (!m_bSliderSetUp) {
      aspectview::SetUpSliders(this->Host(), this->Window());
      m_bSliderSetUp = true;
    }
    return bound;
  }

 private:
  bool m_bSliderSetUp = false;
};

// The dialog's model: which controls show, what the controls hold, and the
// notices of the user's changes; on a window host the controls are the
// window's (AspectView.h).
class CAspect4ConfigBox : public TAspectWindowedBox<CAspect4Config> {
 public:
  // Reads the XML (exceptions pass), binds the record, shows it.
  void SetConfigString(const char* configXml) override;
  std::string GetConfigString() override;

  // The user's actions.
  void ClickConversion(int cvt) override;
  void ScrollVertical(int position);
  void ScrollHorizontal(int position);
  void Confirm() override;

  bool IsVisible(unsigned control) const;
  bool IsBound() const { return m_bBound; }
  void UpdateControls() override;

 protected:
  const fxframe::FxDialogTemplate& DialogTemplate() const override;
  void Exchange(bool read) override;
  bool IsConversionButton(int id) const override;
  void Scrolled() override { PostChanged(); }

 private:
  bool m_bBound = false;
  bool m_bVisible[8] = {true, true, true, true, true, true, true, true};
};
