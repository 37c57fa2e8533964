/*
 * Builds the dialog's layout once and moves values between its window and the box's CControls
 * through IFxWindowHost. Read fills the controls from the window, Write does the reverse, and both
 * handle the link box before they test `bound`, so an unbound dialog exchanges nothing else.
 * WriteEnabling is separate and uses only inOutLinkEnabled, so a caller that changes that flag has
 * to call it for the window to follow.
 */
#include "plugins/effects/Keyblend/KeyblendView.h"

#include <charconv>
#include <string>

namespace keyblendview {

using fxframe::FxControlKind;

const fxframe::FxDialogTemplate& Template() {
  static const fxframe::FxDialogTemplate dialog{
      140, 71, "MS Shell Dlg", 8, "",
      {
          {kFades, FxControlKind::CheckBox, "Fades", 18, 6, 34, 11, 0, ""},
          {fxframe::kFxNoId, FxControlKind::GroupBox, "", 7, 7, 126, 57, 0, ""},
          {fxframe::kFxNoId, FxControlKind::Static, "In :", 17, 22, 15, 12, 0, ""},
          {kIn, FxControlKind::Edit, "", 35, 22, 28, 12, fxframe::kFxAutoHScroll, ""},
          {fxframe::kFxNoId, FxControlKind::Static, "frames   \\", 65, 22, 32, 12, 0, ""},
          {fxframe::kFxNoId, FxControlKind::Static, "Out :", 17, 40, 15, 12, 0, ""},
          {kOut, FxControlKind::Edit, "", 35, 40, 28, 12, fxframe::kFxAutoHScroll, ""},
          {fxframe::kFxNoId, FxControlKind::Static, "frames   /", 65, 40, 32, 12, 0, ""},
          {kLink, FxControlKind::CheckBox, "Link", 96, 30, 27, 13, 0, "Same fade-in and fade-out"},
      }};
  return dialog;
}

namespace {
// An edit box's integer; text that is no number keeps the value.
void ReadInt(const std::string& text, int& value) {
  // from_chars takes no leading blanks, so they are skipped here; empty or blank text leaves the
  // value as it was.
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return;
  int parsed = 0;
  auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), parsed);
  // Parsing stops at the first character that is no digit, so "12abc" gives 12. A number too large
  // for int sets an error and the old value stays.
  if (error == std::errc() && end != text.data() + start) value = parsed;
}
}  // namespace

void Read(fxframe::IFxWindowHost& host, HWND window, CKeyblendConfigBox::CControls& controls, bool bound) {
  controls.link = host.GetCheck(window, kLink);
  if (!bound) return;
  controls.fades = host.GetCheck(window, kFades);
  ReadInt(host.GetText(window, kIn), controls.in);
  ReadInt(host.GetText(window, kOut), controls.out);
}

void Write(fxframe::IFxWindowHost& host, HWND window, const CKeyblendConfigBox::CControls& controls, bool bound) {
  host.SetCheck(window, kLink, controls.link);
  if (!bound) return;
  host.SetCheck(window, kFades, controls.fades);
  host.SetText(window, kIn, std::to_string(controls.in));
  host.SetText(window, kOut, std::to_string(controls.out));
}

void WriteEnabling(fxframe::IFxWindowHost& host, HWND window, const CKeyblendConfigBox::CControls& controls) {
  // Both edits and the link box share one flag; the fades box stays out of it, since it has to
  // remain clickable to turn them on.
  for (int id : {kIn, kOut, kLink}) host.Enable(window, id, controls.inOutLinkEnabled);
}

}  // namespace keyblendview
