/*
 * Describes the two converter dialogs and moves values between their controls and a record through
 * the window host. The templates and button lists share one set of control ids, so the same slider
 * setup and exchange code fits either dialog. The box class calls SetUpSliders before its first
 * Exchange, and ShowControls whenever visibility changes.
 */
#include "plugins/effects/Aspect4/AspectView.h"

namespace aspectview {

using fxframe::FxControlKind;
using fxframe::kFxCentred;
using fxframe::kFxHidden;
using fxframe::kFxTicksBoth;
using fxframe::kFxVertical;

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The two offset groups occupy the same rectangle, which is why UpdateControls shows at
// most one of them.
const fxframe::FxDialogTemplate& Aspect4Template() {
  static const fxframe::FxDialogTemplate dialog{
      150, 121, "MS Shell Dlg", 8, "",
      {
          {kAspectButton0, FxControlKind::RadioButton, "4:3 -> 16:9 (PS)", 10, 7, 130, 10, 0, "Pan-scan of a band"},
          {kAspectButton1, FxControlKind::RadioButton, "16:9 -> 4:3 (LB)", 10, 19, 130, 10, 0, "Letterbox"},
          {kAspectButton2, FxControlKind::RadioButton, "16:9 -> 4:3 (PS)", 10, 31, 130, 10, 0, "Pan-scan of a window"},
          {kAspectButton3, FxControlKind::RadioButton, "4:3 -> 16:9 (LB)", 10, 43, 130, 10, 0, "Pillarbox"},
          {kAspectVGroup, FxControlKind::GroupBox, "Vertical Offset", 7, 57, 136, 58, 0, ""},
          {kAspectVSlider, FxControlKind::Trackbar, "", 62, 66, 26, 46, kFxVertical, "Top row of the band"},
          {kAspectHGroup, FxControlKind::GroupBox, "Horizontal Offset", 7, 57, 136, 58, 0, ""},
          {kAspectHSlider, FxControlKind::Trackbar, "", 14, 76, 122, 22, 0, "Left column of the window"},
      }};
  return dialog;
}

// Has no kAspectButton3, and kAspectButton2 starts hidden.
const fxframe::FxDialogTemplate& Aspect2Template() {
  static const fxframe::FxDialogTemplate dialog{
      154, 121, "MS Shell Dlg", 8, "",
      {
          {kAspectButton0, FxControlKind::RadioButton, "4:3 -> 16:9", 10, 7, 134, 10, 0, ""},
          {kAspectButton1, FxControlKind::RadioButton, "16:9 -> 4:3 (LetterBox)", 10, 19, 134, 10, 0, ""},
          {kAspectVSlider, FxControlKind::Trackbar, "", 64, 56, 26, 54, kFxVertical | kFxTicksBoth, ""},
          {kAspectVGroup, FxControlKind::GroupBox, "Vertical Offset", 7, 45, 140, 70, kFxCentred, ""},
          {kAspectButton2, FxControlKind::RadioButton, "16:9 -> 4:3 (PanScan)", 10, 31, 134, 10, kFxHidden, ""},
          {kAspectHGroup, FxControlKind::GroupBox, "Horizontal Offset", 7, 45, 140, 70, 0, ""},
          {kAspectHSlider, FxControlKind::Trackbar, "", 14, 68, 126, 24, kFxTicksBoth, ""},
      }};
  return dialog;
}

// A list is needed because ids do not follow cvt: index 3 is kAspectButton3, 21007, while 21003 is
// a slider.
const std::vector<int>& Aspect4Buttons() {
  static const std::vector<int> buttons{kAspectButton0, kAspectButton1, kAspectButton2, kAspectButton3};
  return buttons;
}

const std::vector<int>& Aspect2Buttons() {
  static const std::vector<int> buttons{kAspectButton0, kAspectButton1, kAspectButton2};
  return buttons;
}

// PrepareExchange runs this once per window, ahead of the first SetPos, so that positions meet the
// ranges 0 to 72 and 0 to 180.
void SetUpSliders(fxframe::IFxWindowHost& host, HWND window) {
  auto setUp = [&](int id, const CAspectSlider& s) {
    host.SetRange(window, id, s.min, s.max);
    host.SetSteps(window, id, s.line, s.page);
    host.SetTicks(window, id, s.tick);
  };
  setUp(kAspectVSlider, kAspectVSliderSetup);
  setUp(kAspectHSlider, kAspectHSliderSetup);
}

void Exchange(fxframe::IFxWindowHost& host, HWND window, bool read, const CValues& values,
              const std::vector<int>& buttons) {
  // If several buttons were on, the last would win. Both offsets are overwritten, even that of a
  // hidden slider, so an offset from XML gives way to whatever position its slider holds.
  if (read) {
    *values.cvt = -1;
    for (size_t i = 0; i < buttons.size(); ++i)
      if (host.GetCheck(window, buttons[i])) *values.cvt = static_cast<int32_t>(i);
    *values.voffs = host.GetPos(window, kAspectVSlider);
    *values.hoffs = host.GetPos(window, kAspectHSlider);
    return;
  }
  // Every button is set or cleared, so a stale check cannot remain: cvt 2 turns on only the third,
  // and -1 clears them all.
  for (size_t i = 0; i < buttons.size(); ++i)
    host.SetCheck(window, buttons[i], static_cast<int32_t>(i) == *values.cvt);
  host.SetPos(window, kAspectVSlider, *values.voffs);
  host.SetPos(window, kAspectHSlider, *values.hoffs);
}

void ShowControls(fxframe::IFxWindowHost& host, HWND window, const bool (&visible)[8]) {
  // Here the index is the distance from kAspectButton0, not cvt: visible[3] belongs to the
  // vertical slider and visible[7] to kAspectButton3.
  for (int i = 0; i < 8; ++i) host.Show(window, static_cast<int>(kAspectButton0) + i, visible[i]);
}

}  // namespace aspectview
