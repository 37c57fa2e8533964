#pragma once

// The aspect-ratio converter with two conversions, for 625-line fields in
// place: a 216-row band enlarged to 288 rows (4:3 -> 16:9), or the whole
// field reduced to 216 rows between 36-row bars (16:9 -> 4:3 letterbox),
// through the fixed-geometry kernels. The work buffers live with the
// effect: no picture allocates.

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/effects/Aspect2/kernels/ScaleKernels.h"
#include "plugins/effects/Aspect4/Aspect4.h"

class CAspect2Data : public IFXProxyData {
 public:
  int32_t cvt = 0;  // 0 4:3->16:9, 1 16:9->4:3 letterbox, 2 (pan-scan) nothing
  int32_t voffs = 36;
  int32_t hoffs = 0;
  int32_t gui_no_cvt_chng = 0;

  bool operator==(const CAspect2Data&) const = default;
};

inline constexpr char kAspect2ConfigName[] = "CAspect2Config";
class CAspect2Config : public TAspectConfig<CAspect2Data, kAspect2ConfigName> {};

class CAspect2_586 : public IMMEVideoFx {
 public:
  static constexpr size_t kLumaWork = 720u * 292u;
  static constexpr size_t kChromaWork = 720u * 290u;

  CAspect2_586();
  CAspect2_586(const CAspect2_586&) = delete;
  CAspect2_586& operator=(const CAspect2_586&) = delete;

  void SelfDelete() override { delete this; }
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // 'YYUV' 720 x 288 (4:2:2, 4:2:0) and 352 x 288 (4:2:0) fields; throws for
  // any other picture before a byte of it changes.
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CAspect2_586();

  // The band from row firstRow (0 .. 72) enlarged to the whole field.
  void Convert_4_3_To_16_9(CYUVFrame* frame, int firstRow);
  // The field reduced between bars of barRows rows.
  void Convert_16_9_To_4_3(CYUVFrame* frame, unsigned barRows);

  CAspect2Config& GetConfig() { return m_Config; }

 protected:
  CAspect2_586(const aspect2kernels::CKernels& kernels, const char* className);

 private:
  struct CLayout;
  CLayout LayoutOf(const CYUVFrame& f, const char* operation) const;

  CAspect2Config m_Config;
  const aspect2kernels::CKernels& m_Kernels;
  const char* m_pszClass;
  uint8_t* m_pLuma = nullptr;
  uint8_t* m_pChroma = nullptr;
};

class CAspect2_sse2 : public CAspect2_586 {
 public:
  CAspect2_sse2();
  ~CAspect2_sse2() override = default;
};

// The dialog's model; on a window host the controls are the window's
// (Aspect4/AspectView.h).
class CAspect2ConfigBox : public TAspectWindowedBox<CAspect2Config> {
 public:
  std::string GetConfigString() override;
  // Reads the XML (exceptions pass) and binds the record; the controls'
  // visibility changes only on the next UpdateControls.
  void SetConfigString(const char* configXml) override;

  void ClickConversion(int cvt) override;
  void ScrollVertical(int position);
  // The horizontal slider has no handler: its position reaches the record
  // only with the next full read of the controls.
  void ScrollHorizontal(int position) { m_nHorizontalSlider = position; }
  void Confirm() override;

  bool IsVisible(unsigned control) const;
  void UpdateControls() override;

 protected:
  const fxframe::FxDialogTemplate& DialogTemplate() const override;
  void Exchange(bool read) override;
  bool IsConversionButton(int id) const override;
  // No handler for the horizontal trackbar: its position is read with the
  // next full read of the controls.
  bool HandlesScroll(bool vertical) const override { return vertical; }
  void Scrolled() override { ScrollVertical(m_Config.GetData()->voffs); }

 private:
  void ReadControls();
  bool m_bBound = false;
  int m_nHorizontalSlider = 0;
  // 21002 (pan-scan) is made hidden.
  bool m_bVisible[8] = {true, true, false, true, true, true, true, true};
};
